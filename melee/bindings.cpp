/*
 * Connects melee characters to a system of actions, conditions and triggers. Each binding resolves
 * its CharacterMelee through a selector when it runs, then forwards one request or reads one
 * state. Actions finish at once and report true even if no such character is found, while
 * conditions have a defined answer for that case. Triggers work the other way round: an attack
 * made or received starts Execute with the character's object as target.
 */
#include "melee/bindings.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "melee/melee_content.h"
#include "platform/engine/world.h"
#include "platform/framework/registry.h"
#include "platform/framework/singleton.h"

namespace Korvane::Melee {

// The invoker is handed to the selector as context for its choice. The result may be null, and
// callers here check for that.
CharacterMelee* ResolveMelee(const platform::CharacterSelector& selector, platform::SceneObject* invoker) {
    return selector.GetComponent<CharacterMelee>(invoker);
}

// Tests value against reference in that order, so Less means value < reference.
bool Compare(Comparison comparison, float value, float reference) {
    switch (comparison) {
        case Comparison::Equal:
            // Equality allows a relative error of one millionth of the larger magnitude: near 100
            // the tolerance is about 0.0001. The tiny lower bound is needed for two zeros, where
            // the relative part is 0 and the strict < would fail.
            return std::abs(reference - value) <
                   std::max(0.000001f * std::max(std::abs(value), std::abs(reference)),
                            8.0f * std::numeric_limits<float>::denorm_min());
        // Both sides are rounded first. In the default rounding mode halves go to the even
        // neighbour, so 1.5 and 2.5 both become 2 and compare equal.
        case Comparison::EqualInteger: return std::nearbyint(value) == std::nearbyint(reference);
        case Comparison::Less: return value < reference;
        case Comparison::LessOrEqual: return value <= reference;
        case Comparison::Greater: return value > reference;
        case Comparison::GreaterOrEqual: return value >= reference;
    }
    // Reached only if comparison holds a value outside the enumerators above.
    return false;
}

// ---- Actions ----

bool ActionMeleeAttack::InstantExecute(platform::SceneObject* target) {
    if (CharacterMelee* melee = ResolveMelee(character, target)) melee->Execute(key);
    return true;
}

bool ActionMeleeBlock::InstantExecute(platform::SceneObject* target) {
    if (CharacterMelee* melee = ResolveMelee(character, target)) {
        if (blocking == Block::StartBlocking) melee->StartBlocking();
        else melee->StopBlocking();
    }
    return true;
}

bool ActionMeleeDraw::InstantExecute(platform::SceneObject* target) {
    if (CharacterMelee* melee = ResolveMelee(character, target)) {
        // Weapon and shield are taken as local copies, so the moves below empty the locals and
        // leave the character's and the action's own fields intact.
        MeleeWeaponRef weapon = drawPreviousWeapon ? melee->previousWeapon : meleeWeapon;
        MeleeShieldRef shield = drawPreviousWeapon ? melee->previousShield : meleeShield;
        // Draw is a routine handed to the host to run; the action returns without waiting for the
        // weapon to be drawn.
        platform::RoutineHost::Run(melee->Draw(std::move(weapon), std::move(shield)));
    }
    return true;
}

bool ActionMeleeSheathe::InstantExecute(platform::SceneObject* target) {
    // As with drawing, the routine is left to the host and the action does not wait for it to end.
    if (CharacterMelee* melee = ResolveMelee(character, target)) platform::RoutineHost::Run(melee->Sheathe());
    return true;
}

bool ActionMeleeChangeShield::InstantExecute(platform::SceneObject* target) {
    if (CharacterMelee* melee = ResolveMelee(character, target)) melee->EquipShield(shield);
    return true;
}

// Adds to the present value, so a negative amount lowers it: a defense of 10 with an amount of -4
// passes 6 to SetDefense.
bool ActionMeleeAddDefense::InstantExecute(platform::SceneObject* target) {
    if (CharacterMelee* melee = ResolveMelee(character, target))
        melee->SetDefense(amount.GetValue(target) + melee->Defense());
    return true;
}

bool ActionMeleeAddPoise::InstantExecute(platform::SceneObject* target) {
    if (CharacterMelee* melee = ResolveMelee(character, target)) melee->SetPoise(amount.GetValue(target) + melee->Poise());
    return true;
}

bool ActionMeleeSetInvincible::InstantExecute(platform::SceneObject* target) {
    if (CharacterMelee* melee = ResolveMelee(character, target)) melee->SetInvincibility(duration.GetValue(target));
    return true;
}

// Sets or releases the focus target. The focus stays as it was if the value gives no object, gives
// the character itself or gives an object without TargetMelee.
bool ActionMeleeFocusTarget::InstantExecute(platform::SceneObject* targetObject) {
    CharacterMelee* melee = ResolveMelee(character, targetObject);
    if (!melee) return true;
    // Handled before the value is read, since releasing needs no target object.
    if (target == Target::ReleaseTarget) {
        melee->ReleaseTargetFocus();
        return true;
    }
    platform::SceneObject* chosen = value.Get(targetObject);
    if (!chosen || chosen == &melee->Owner()) return true;
    if (TargetMelee* focus = chosen->GetComponent<TargetMelee>()) melee->SetTargetFocus(focus);
    return true;
}

// ---- Conditions ----

bool ConditionMeleeArmed::Check(platform::SceneObject* target) const {
    const CharacterMelee* melee = ResolveMelee(character, target);
    // An object without melee counts as unarmed, so IsUnarmed holds and IsArmed does not. The
    // focus, attack and block conditions follow the same pattern.
    if (!melee) return condition == Armed::IsUnarmed;
    const bool armed = melee->currentWeapon != nullptr;
    return condition == Armed::IsArmed ? armed : !armed;
}

bool ConditionMeleeCompareDefense::Check(platform::SceneObject* target) const {
    const CharacterMelee* melee = ResolveMelee(character, target);
    // Without a character there is no number to compare, so the result is false for every
    // comparison, Less and LessOrEqual included.
    if (!melee) return false;
    return Compare(comparison, melee->Defense(), compareTo.GetValue(target));
}

bool ConditionMeleeComparePoise::Check(platform::SceneObject* target) const {
    const CharacterMelee* melee = ResolveMelee(character, target);
    if (!melee) return false;
    return Compare(comparison, melee->Poise(), compareTo.GetValue(target));
}

bool ConditionMeleeFocusing::Check(platform::SceneObject* target) const {
    const CharacterMelee* melee = ResolveMelee(character, target);
    if (!melee) return condition == Focus::IsNotFocused;
    return condition == Focus::IsFocused ? melee->HasFocusTarget() : !melee->HasFocusTarget();
}

bool ConditionMeleeIsAttacking::Check(platform::SceneObject* target) const {
    const CharacterMelee* melee = ResolveMelee(character, target);
    if (!melee) return attacking == Attacking::IsNotAttacking;
    return attacking == Attacking::IsAttacking ? melee->IsAttacking() : !melee->IsAttacking();
}

bool ConditionMeleeIsBlocking::Check(platform::SceneObject* target) const {
    const CharacterMelee* melee = ResolveMelee(character, target);
    if (!melee) return blocking == Blocking::IsNotBlocking;
    return blocking == Blocking::IsBlocking ? melee->IsBlocking() : !melee->IsBlocking();
}

// ---- Triggers ----

void IgniterMeleeOnAttack::Start() {
    // A second subscription would run the trigger twice for each attack.
    if (subscribed) return;
    subscribed = true;
    CharacterMelee* melee = ResolveMelee(character, &Owner());
    if (!melee) return;
    // The callback holds this reference instead of a raw this, so it can tell when the trigger no
    // longer exists.
    platform::Ref<IgniterMeleeOnAttack> self(this);
    subscribedTo = melee;
    handle = melee->EventAttack.Add([self](MeleeClip*) {
        IgniterMeleeOnAttack* trigger = self.Get();
        if (!trigger) return;  // the trigger is gone; its subscription stays harmless
        // The selector is evaluated again at each attack, so Execute gets the object it picks at
        // that moment.
        CharacterMelee* now = ResolveMelee(trigger->character, &trigger->Owner());
        if (now) trigger->Execute(&now->Owner());
    });
}

void IgniterMeleeOnAttack::OnDestroy() {
    // The reference is null if Start found no character or the character is gone; then there is
    // nothing to remove.
    if (CharacterMelee* melee = subscribedTo.Get()) melee->EventAttack.Remove(handle);
}

// Reacts only to the one hit result set in type. The attacker may be null, in which case a null
// object is stored and passed on.
void IgniterMeleeOnReceiveAttack::OnReceiveAttack(CharacterMelee* attacker, MeleeClip* attack, HitResult hitResult) {
    (void)attack;
    if (hitResult != type) return;
    platform::SceneObject* attackerObject = attacker ? &attacker->Owner() : nullptr;
    // Stored before Execute so that whatever the trigger starts can already read the attacker from
    // the variable.
    if (storeAttacker.IsSet()) storeAttacker.Set(platform::VariableValue(attackerObject), &Owner());
    Execute(attackerObject);
}

}  // namespace Korvane::Melee
