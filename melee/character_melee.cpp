/*
 * Runs a character's melee fighting. Each Update recovers poise and defense, steps the combo
 * system and turns a buffered key into a played clip; LateUpdate then lets the blade look for
 * struck objects and hands each blow to the defender's OnReceiveAttack, whose result goes to the
 * receive triggers. Draw and Sheathe are routines that build and drop the combo system, the models
 * and the blade, and their flags, with the stagger window, hold attacks back meanwhile. Clips,
 * events and actions may destroy the character, so a Ref to itself is tested again after many of
 * those calls.
 */
#include "melee/character_melee.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "melee/blade.h"
#include "melee/bindings.h"
#include "platform/engine/log.h"
#include "platform/engine/random.h"
#include "platform/engine/world.h"
#include "platform/framework/general_settings.h"
#include "platform/framework/object_pool.h"
#include "platform/framework/sound.h"
#include "platform/physics/rigidbody.h"

namespace Korvane::Melee {

namespace {
// The stagger, invincibility, uninterruptable and perfect-block times are all set and tested on
// this one clock.
double Now() { return platform::Time::GameTime(); }

// Unsigned angle in degrees between two directions; 0 when either is zero.
float UnsignedAngle(const glm::vec3& a, const glm::vec3& b) {
    const float lengths = glm::length(a) * glm::length(b);
    // Written as a negation so that a NaN length also gives 0. The clamp below keeps a rounded
    // cosine such as 1.0000001 from making acos return NaN.
    if (!(lengths > 1e-15f)) return 0.0f;
    return glm::degrees(std::acos(glm::clamp(glm::dot(a, b) / lengths, -1.0f, 1.0f)));
}
}  // namespace

// ---- TargetMelee ----

void TargetMelee::SetTracker(CharacterMelee& melee) {
    // Keyed by the ID of the tracker's object, which is also what ReleaseTracker erases by.
    trackers.emplace(melee.Owner().GetInstanceID(), platform::Ref<CharacterMelee>(&melee));
}

void TargetMelee::ReleaseTracker(CharacterMelee& melee) { trackers.erase(melee.Owner().GetInstanceID()); }

void TargetMelee::OnDisable() {
    // Taken out before the loop, because ReleaseTargetFocus raises EventFocus and a subscriber may
    // add or remove trackers meanwhile. A moved-from container has no guaranteed content, hence
    // the clear.
    auto held = std::move(trackers);
    trackers.clear();
    for (auto& [id, ref] : held) {
        CharacterMelee* tracker = ref.Get();
        // An entry can be out of date: ReleaseTargetFocus does not remove it, and the tracker may
        // have focused another target since. Only a tracker still focused on this target is
        // released.
        if (tracker && tracker->HasFocusTarget() && tracker->FocusTarget() == this) tracker->ReleaseTargetFocus();
    }
}

// ---- CharacterMelee: lifecycle ----

void CharacterMelee::Awake() { ResolveCharacter(); }

// Again at the first run, for a melee component added before its character.
void CharacterMelee::Start() { ResolveCharacter(); }

void CharacterMelee::OnDestroy() { DestroyModels(); }

// Fills only what is still empty, so it can be called repeatedly, as Awake, Start, Sheathe and
// Draw do. An animator on the object itself wins over the one the character names.
void CharacterMelee::ResolveCharacter() {
    if (!character) character = Owner().GetComponent<platform::Character>();
    if (!characterAnimator) {
        platform::CharacterAnimator* found = Owner().GetComponent<platform::CharacterAnimator>();
        if (!found && character) found = character->GetCharacterAnimator();
        characterAnimator = found;
    }
}

platform::CharacterLocomotion* CharacterMelee::Locomotion() const {
    platform::Character* c = character.Get();
    return c ? &c->characterLocomotion : nullptr;
}

// Without a character nothing is ever busy, so drawing and sheathing still work.
bool CharacterMelee::IsBusy() const {
    const platform::CharacterLocomotion* locomotion = Locomotion();
    return locomotion && locomotion->isBusy;
}

// No character counts as grounded, which selects the ground reactions.
bool CharacterMelee::IsGrounded() const {
    const platform::Character* c = character.Get();
    return !c || c->IsGrounded();
}

void CharacterMelee::Update() {
    const float dt = static_cast<float>(GetWorld().DeltaTime());
    UpdatePoise(dt);
    if (currentShield) UpdateDefense(dt);
    if (!comboSystem) return;
    // Stepped before Select, so the key is matched against this frame's phase.
    comboSystem->Update();
    if (!CanAttack()) return;
    if (!inputBuffer.HasInput()) return;
    MeleeClip* clip = comboSystem->Select(inputBuffer.key);
    if (!clip) return;  // the key waits for a selectable phase while it is young enough
    inputBuffer.ConsumeInput();
    // A new attack may strike the objects the last one struck; StrikeCheck skips whatever is in
    // this set.
    targetsEvaluated.clear();
    platform::Ref<CharacterMelee> self(this);
    clip->Play(*this);
    if (self) EventAttack.Raise(clip);
}

void CharacterMelee::LateUpdate() { StrikeCheck(); }

// Recovery begins once the delay has run out, and the frame in which it does counts in full. With
// a rate of 2 and dt 0.5, a poise of 3 becomes 4. The min also pulls poise down when maxPoise has
// dropped below it.
void CharacterMelee::UpdatePoise(float dt) {
    poiseDelayCooldown = std::max(0.0f, poiseDelayCooldown - dt);
    if (poiseDelayCooldown > 0.0f) return;
    poise = std::min(poise + poiseRecoveryRate.GetValue(&Owner()) * dt, maxPoise.GetValue(&Owner()));
}

// Needs a current shield, which Update tests first. It works as UpdatePoise does, with the
// shield's delay, rate and maximum.
void CharacterMelee::UpdateDefense(float dt) {
    defenseDelayCooldown = std::max(0.0f, defenseDelayCooldown - dt);
    if (defenseDelayCooldown > 0.0f) return;
    defense = std::min(defense + currentShield->defenseRecoveryRate.GetValue(&Owner()) * dt,
                       currentShield->maxDefense.GetValue(&Owner()));
}

// Gates buffered input as well as Execute, Draw and Sheathe. A key buffered before a stagger
// therefore stays in the buffer while the stagger lasts.
bool CharacterMelee::CanAttack() const { return !isSheathing && !isDrawing && !IsStaggered(); }

// ---- The strike check ----

void CharacterMelee::StrikeCheck() {
    // Worked out anew in each check, so StartBlocking, Draw and Sheathe see the value of the
    // latest LateUpdate. Any phase from 0 up counts as attacking, but only phase 1 strikes.
    isAttacking = false;
    if (!comboSystem) return;
    const int phase = comboSystem->GetCurrentPhase();
    isAttacking = phase >= 0;
    if (phase != 1) return;
    BladeComponent* bladeNow = blade.Get();
    if (!bladeNow) return;

    // Held as references: the actions a hit starts may destroy what was struck.
    // The list's storage is kept for the next strike check (taken out while
    // in use, so a strike check started from a hit's actions gets its own).
    struct Borrowed {
        platform::Ref<CharacterMelee> owner;
        // Must stay declared after owner: members are initialised in that order and this one reads
        // owner.
        std::vector<platform::Ref<platform::SceneObject>> list = std::move(owner->struckBuffer);
        // Runs on every way out of the check. Clearing drops the references but keeps the
        // capacity, and the storage goes back only if the component still exists.
        ~Borrowed() {
            list.clear();
            if (owner) owner->struckBuffer = std::move(list);
        }
    };
    Borrowed borrowed{platform::Ref<CharacterMelee>(this)};
    std::vector<platform::Ref<platform::SceneObject>>& struck = borrowed.list;
    struck.clear();
    // Copied because CaptureHits returns the blade's own buffer, which another capture during a
    // hit's actions would overwrite.
    for (platform::SceneObject* o : bladeNow->CaptureHits()) struck.emplace_back(o);

    platform::Ref<CharacterMelee> self(this);
    for (const auto& ref : struck) {
        if (!self) return;
        platform::SceneObject* o = ref.Get();
        if (!o || o->IsBeingDestroyed()) continue;
        const int id = o->GetInstanceID();
        // The strike phase can span many frames, and sphere mode can list an object once per
        // collider; this set limits an object to one blow per attack.
        if (targetsEvaluated.count(id)) continue;
        if (o->IsChildOf(Owner())) continue;  // its own object or anything beneath it

        CharacterMelee* defender = o->GetComponent<CharacterMelee>();
        platform::Ref<CharacterMelee> defenderRef(defender);
        MeleeClip* attack = comboSystem ? comboSystem->GetCurrentClip() : nullptr;
        // Holds the combo's clip through the calls below, which may stop the combo or replace the
        // combo system.
        MeleeClipRef attackHold = comboSystem && comboSystem->GetCurrentCombo()
                                      ? comboSystem->GetCurrentCombo()->meleeClip
                                      : nullptr;
        // An object without a melee component, or a blow without a clip, counts as ReceiveDamage.
        const HitResult result =
            defender && attack ? defender->OnReceiveAttack(this, *attack) : HitResult::ReceiveDamage;
        // A perfect block plays a reaction on this attacker, so it may be gone by now.
        if (!self) return;

        // Collected as references before the first one fires, since one trigger's actions may
        // destroy another. The struck object may itself have gone during its reaction.
        std::vector<platform::Ref<IgniterMeleeOnReceiveAttack>> triggers;
        if (ref && IgniterMeleeOnReceiveAttack::Instances() > 0)
            for (IgniterMeleeOnReceiveAttack* t : ref->GetComponentsInChildren<IgniterMeleeOnReceiveAttack>(false))
                triggers.emplace_back(t);
        // The clip's on-hit actions run only for an object that has a receive trigger on or
        // beneath it and a melee component that still exists. The result is not tested, so a
        // blocked blow runs them too.
        if (!triggers.empty()) {
            for (const auto& trigger : triggers)
                if (trigger) trigger->OnReceiveAttack(this, attack, result);
            if (!self) return;
            if (attack && defenderRef && ref) attack->ExecuteActionsOnHit(ImpactPosition(), ref.Get());
        }

        // The push does not depend on the result or on the distance. From (0,0,0) to a body at
        // (0,0,2), a pushForce of 5 gives the impulse (0,0,5). Coinciding positions give a zero
        // direction instead of a division by zero.
        if (attack && attack->pushForce > 0.0f && ref) {
            const glm::vec3 from = Owner().Position();
            for (platform::Rigidbody* body : ref->GetComponents<platform::Rigidbody>()) {
                const glm::vec3 delta = body->Owner().Position() - from;
                const float distance = glm::length(delta);
                const glm::vec3 direction = distance > 0.00001f ? delta / distance : glm::vec3(0.0f);
                body->AddForce(direction * attack->pushForce, platform::ForceMode::Impulse);
            }
        }
        targetsEvaluated.insert(id);
    }
}

// ---- Receiving an attack ----

HitResult CharacterMelee::OnReceiveAttack(CharacterMelee* attacker, MeleeClip& attack) {
    // Reactions come from the weapon, so an unarmed character answers here, before invincibility,
    // blocking or poise are considered.
    if (!currentWeapon) return HitResult::ReceiveDamage;
    if (IsInvincible()) return HitResult::Ignore;
    if (!blade) {
        platform::Log::Error("No BladeComponent found. Add one in your Weapon Asset");
        return HitResult::Ignore;
    }
    MeleeWeaponRef weapon = currentWeapon;  // kept alive through the reactions below
    MeleeShieldRef shield = currentShield;
    platform::Ref<CharacterMelee> attackerRef(attacker);
    platform::Ref<CharacterMelee> self(this);

    // Compares facings, not positions: 180 when the two look at each other, 0 when both look the
    // same way, as in a blow from behind. A missing attacker also gives 0.
    const float angle = attacker ? UnsignedAngle(attacker->Owner().Forward(), Owner().Forward()) : 0.0f;
    const float cover = shield ? shield->defenseAngle.GetValue(&Owner()) : 0.0f;

    // With a defenseAngle of 120 the half is 60: an angle of 130 is blocked (50 < 60), one of 110
    // is not (70). An angle of 0 in the shield blocks nothing, as the comparison is strict.
    if (shield && attack.isBlockable && isBlocking && (180.0f - angle) < cover / 2.0f) {
        // The cost is paid before the outcome is known, for a perfect block too. From a defense of
        // 10, a defenseDamage of 9 leaves 1 and the block holds; 10 leaves 0 and breaks it.
        SetDefense(defense - attack.defenseDamage);
        if (defense > 0.0f) {
            // Blocking since 10.0 with a window of 0.25, a blow at 10.2 is a perfect block and one
            // at 10.25 an ordinary one.
            if (Now() < startBlockingTime + shield->perfectBlockWindow) {
                if (attackerRef) {
                    MeleeClip* reaction = IsGrounded() ? shield->groundPerfectBlockReaction.get()
                                                       : shield->airbornPerfectBlockReaction.get();
                    if (reaction) reaction->Play(*attackerRef);
                }
                if (!self) return HitResult::PerfectBlock;
                if (shield->perfectBlockClip) shield->perfectBlockClip->Play(*this);
                if (!self) return HitResult::PerfectBlock;
                ExecuteEffects(ImpactPosition(), shield->audioPerfectBlock, shield->effectImpactPerfectBlock);
                if (comboSystem) comboSystem->OnPerfectBlock();
                return HitResult::PerfectBlock;
            }
            if (MeleeClip* reaction = shield->GetBlockReaction()) reaction->Play(*this);
            if (!self) return HitResult::AttackBlock;
            ExecuteEffects(ImpactPosition(), shield->audioBlock, shield->effectImpactBlock);
            if (comboSystem) comboSystem->OnBlock();
            return HitResult::AttackBlock;
        }
        defense = 0.0f;
        // Blocking ends before EventBreakDefense, so its subscribers find the guard down. The blow
        // then goes on as an unblocked one, costing poise and playing a hit reaction.
        StopBlocking();
        EventBreakDefense.Raise();
        if (!self) return HitResult::ReceiveDamage;
    }

    SetPoise(poise - attack.poiseDamage);
    // SetPoise never leaves a negative value, so this in effect asks whether poise ran out. From
    // 5, a poiseDamage of 5 is a knockback and 4 is not. With a maxPoise of 0 it is always a
    // knockback.
    const bool isKnockback = poise <= std::numeric_limits<float>::denorm_min();
    // An angle of 90 or more means the two face against each other, a blow from the front.
    MeleeClip* reaction = weapon->GetHitReaction(IsGrounded(), angle >= 90.0f, isKnockback);

    // Impact sound and effect come from the attacker's weapon; without one there are none.
    if (attackerRef && attackerRef->currentWeapon) {
        const MeleeWeapon& theirs = *attackerRef->currentWeapon;
        ExecuteEffects(attackerRef->ImpactPosition(), isKnockback ? theirs.audioImpactKnockback : theirs.audioImpactNormal,
                       isKnockback ? theirs.effectImpactKnockback : theirs.effectImpactNormal);
    }
    attack.ExecuteHitPause();
    // Only the reaction is spared: poise, effects and the hit pause have already taken place.
    if (IsUninterruptable()) return HitResult::ReceiveDamage;
    if (reaction) reaction->Play(*this);
    return HitResult::ReceiveDamage;
}

// ---- Poise, defense, posture, windows ----

void CharacterMelee::SetPoise(float value) {
    // Any change, a raise included, restarts the recovery delay. The value is kept within 0 and
    // maxPoise: with a maximum of 10, -3 becomes 0 and 12 becomes 10.
    poiseDelayCooldown = delayPoise.GetValue(&Owner());
    poise = value < 0.0f ? 0.0f : std::min(value, maxPoise.GetValue(&Owner()));
}

void CharacterMelee::SetDefense(float value) {
    // Delay and maximum belong to the shield, so without one the call changes nothing.
    if (!currentShield) return;
    defenseDelayCooldown = currentShield->delayDefense.GetValue(&Owner());
    defense = value < 0.0f ? 0.0f : std::min(value, currentShield->maxDefense.GetValue(&Owner()));
}

float CharacterMelee::MaxDefenseValue() {
    return currentShield ? currentShield->maxDefense.GetValue(&Owner()) : 0.0f;
}

void CharacterMelee::SetPosture(MeleeClip::Posture posture, float duration) {
    const bool stagger = posture == MeleeClip::Posture::Stagger;
    // Read before the flag and end time are overwritten. A stagger renewed while it lasts only
    // moves its end: 1 s at 5.0 and again at 5.5 ends at 6.5, with one combo reset and one event.
    // Any other posture ends the stagger at once.
    const bool begins = stagger && !IsStaggered();
    isStaggered = stagger;
    staggerEndtime = Now() + duration;
    if (begins) {
        ResetCombo();
        EventStagger.Raise();
    }
}

void CharacterMelee::SetInvincibility(float duration) {
    isInvincible = true;
    // The new end replaces the old one, even an earlier one: 3 s set at 0 and then 1 s set at 1
    // ends at 2. SetUninterruptable does the same.
    invincibilityEndTime = Now() + duration;
}

void CharacterMelee::SetUninterruptable(float duration) {
    isUninterruptable = true;
    uninterruptableEndTime = Now() + duration;
}

// Nothing clears the flag when time runs out; the end time closes the window. The end is
// inclusive, so a duration of 0 is open while the clock still reads the same.
bool CharacterMelee::WindowOpen(bool flag, double end) { return flag && Now() <= end; }
bool CharacterMelee::IsStaggered() const { return WindowOpen(isStaggered, staggerEndtime); }
bool CharacterMelee::IsInvincible() const { return WindowOpen(isInvincible, invincibilityEndTime); }
bool CharacterMelee::IsUninterruptable() const { return WindowOpen(isUninterruptable, uninterruptableEndTime); }

void CharacterMelee::ResetCombo() {
    if (comboSystem) comboSystem->Stop();
}

// ---- Attack input and blocking ----

void CharacterMelee::Execute(ActionKey actionKey) {
    if (!currentWeapon || !CanAttack()) return;
    // The guard drops as soon as the key is accepted, though the clip plays only when Update finds
    // one for it.
    StopBlocking();
    inputBuffer.AddInput(actionKey);
}

void CharacterMelee::StopAttack() { ResetCombo(); }

// Without a combo system this is -1, the value BladeComponent::Update takes as the end of an
// attack.
int CharacterMelee::GetCurrentPhase() const { return comboSystem ? comboSystem->GetCurrentPhase() : -1; }

void CharacterMelee::StartBlocking() {
    if (IsBusy() || isDrawing || isSheathing || IsStaggered() || isAttacking || !currentShield) return;
    if (currentShield->defendState)
        if (platform::CharacterAnimator* animator = characterAnimator.Get())
            animator->SetState(currentShield->defendState, currentShield->defendMask, LAYER_DEFEND, 1.0f, TRANSITION,
                               1.0f);
    // A call while already blocking restarts the perfect-block window but raises no second event.
    const bool begins = !isBlocking;
    startBlockingTime = Now();
    isBlocking = true;
    if (begins) EventBlock.Raise(true);
}

void CharacterMelee::StopBlocking() {
    if (!isBlocking) return;
    isBlocking = false;  // before the event, so a subscriber that stops again does nothing
    if (platform::CharacterAnimator* animator = characterAnimator.Get()) animator->ResetState(LAYER_DEFEND, 0.25f);
    EventBlock.Raise(false);
}

// ---- Shield, effects, sounds, states ----

void CharacterMelee::EquipShield(MeleeShieldRef shield) {
    // Null keeps the present shield, so this cannot be used to take one off.
    if (!shield) return;
    if (platform::SceneObject* old = modelShield.Get(); old && !old->IsBeingDestroyed()) GetWorld().Destroy(*old);
    modelShield = shield->EquipShield(characterAnimator.Get());
    currentShield = std::move(shield);
}

BladeComponent* CharacterMelee::Blade() const { return blade.Get(); }

// Without a blade the blow is placed at the character's own position.
glm::vec3 CharacterMelee::ImpactPosition() const {
    if (const BladeComponent* b = blade.Get()) return b->GetImpactPosition();
    return Owner().Position();
}

// The position applies to the effect only; PlayAudio places the sound at the blade's object, or at
// the character without a blade.
void CharacterMelee::ExecuteEffects(const glm::vec3& position, const SoundClip& audio,
                                    const platform::Template& effect) {
    PlayAudio(audio);
    if (effect) platform::ObjectPool::Current().Take(effect, position, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
}

void CharacterMelee::PlayAudio(const SoundClip& clip) {
    if (!clip) return;
    const BladeComponent* b = blade.Get();
    const glm::vec3 position = b ? b->Owner().Position() : Owner().Position();
    const float pitch = platform::Random::Range(MIN_RAND_PITCH, MAX_RAND_PITCH);
    platform::SoundPlayer::Play3D(clip.name, position, pitch, 1.0f, 1.0f,
                                  platform::GeneralSettings::Get().soundMixerGroup);
}

float CharacterMelee::ChangeState(const std::shared_ptr<const platform::CharacterState>& state,
                                  const std::shared_ptr<const platform::AvatarMask>& mask, int layer) {
    if (!state) return TRANSITION;
    // Half the clip, because Draw and Sheathe wait this long twice, before and after the model
    // changes. An enter clip of 1.2 s, if longer than TRANSITION, gives 0.6; a shorter clip or
    // none gives half of TRANSITION.
    const float t = std::max(state->HasEnterClip() ? state->EnterLength() : TRANSITION, TRANSITION) * 0.5f;
    if (platform::CharacterAnimator* animator = characterAnimator.Get())
        animator->SetState(state, mask, layer, 1.0f, t, 1.0f);
    return t;
}

float CharacterMelee::ResetState(const std::shared_ptr<const platform::CharacterState>& state, int layer) {
    if (!state) return TRANSITION;
    // Halved as in ChangeState, with the exit clip. The time is returned even when there is no
    // animator to play it.
    const float t = std::max(state->HasExitClip() ? state->ExitLength() : TRANSITION, TRANSITION) * 0.5f;
    if (platform::CharacterAnimator* animator = characterAnimator.Get()) animator->ResetState(layer, t);
    return t;
}

void CharacterMelee::DestroyModels() {
    // A model already on its way (it was below a destroyed object) is left to that.
    for (platform::SceneObject* model : {modelWeapon.Get(), modelShield.Get()})
        if (model && !model->IsBeingDestroyed()) GetWorld().Destroy(*model);
    // Dropped here so that Blade() gives null at once, whenever the destruction itself takes
    // effect.
    modelWeapon.Reset();
    modelShield.Reset();
    blade.Reset();
}

// ---- Focus ----

void CharacterMelee::SetTargetFocus(TargetMelee* target) {
    if (!target) return;
    if (platform::CharacterLocomotion* locomotion = Locomotion())
        locomotion->SetFaceDirectionOverride(platform::FaceDirection::Target,
                                             platform::TargetPosition::Following(&target->Owner()));
    // Registers with the target, so that disabling it releases this focus through
    // TargetMelee::OnDisable.
    target->SetTracker(*this);
    focusTarget = target;
    hasFocusTarget = true;
    EventFocus.Raise(true);
}

void CharacterMelee::ReleaseTargetFocus() {
    if (!hasFocusTarget) return;
    // Kept apart from the reference, so a focus whose target was destroyed can still be released
    // and the facing override cleared. Lowered before the event, so a subscriber that releases
    // again does nothing.
    hasFocusTarget = false;
    focusTarget.Reset();
    if (platform::CharacterLocomotion* locomotion = Locomotion()) locomotion->ClearFaceDirectionOverride();
    EventFocus.Raise(false);
}

// ---- Draw and sheathe ----

platform::Routine CharacterMelee::Sheathe() {
    // Lives in the routine's own frame, so it can be tested after each wait, when the component
    // may be gone.
    platform::Ref<CharacterMelee> self(this);
    ResolveCharacter();
    if (IsBusy() || !CanAttack() || isAttacking) co_return;
    ReleaseTargetFocus();
    float wait = 0.0f;
    if (currentWeapon) {
        platform::CharacterAnimator* animator = characterAnimator.Get();
        if (currentWeapon->characterState && animator && animator->GetState(LAYER_STANCE))
            wait = ResetState(animator->GetState(LAYER_STANCE), LAYER_STANCE);
        PlayAudio(currentWeapon->audioSheathe);
    }
    // Also shuts out a second Draw or Sheathe, as both give up while the character is busy.
    if (platform::CharacterLocomotion* locomotion = Locomotion()) locomotion->isBusy = true;
    isSheathing = true;
    co_await platform::Wait(wait);
    if (!self) co_return;

    // Raised while the models still exist. An unarmed character gets here too, with no wait time,
    // and its subscribers receive null.
    EventSheatheWeapon.Raise(currentWeapon.get());
    if (!self) co_return;
    DestroyModels();
    OnSheatheWeapon();
    co_await platform::Wait(wait);
    if (!self) co_return;

    isSheathing = false;
    comboSystem.reset();
    // Remembered before the current ones are cleared. Draw takes its weapon by value, so changing
    // these fields does not affect what it is about to draw.
    previousWeapon = currentWeapon;
    previousShield = currentShield;
    currentWeapon = nullptr;
    currentShield = nullptr;
    if (platform::CharacterLocomotion* locomotion = Locomotion()) locomotion->isBusy = false;
}

platform::Routine CharacterMelee::Draw(MeleeWeaponRef weapon, MeleeShieldRef shield) {
    platform::Ref<CharacterMelee> self(this);
    ResolveCharacter();
    if (IsBusy() || isAttacking || !CanAttack()) co_return;
    // Puts away whatever is held first; with a null weapon that is all Draw does.
    co_await Sheathe();
    if (!self || !weapon) co_return;

    currentWeapon = weapon;
    EquipShield(shield ? shield : weapon->defaultShield);
    comboSystem = std::make_unique<ComboSystem>(this, weapon->combos);
    float wait = 0.0f;
    if (weapon->characterState) {
        const float t = ChangeState(weapon->characterState, weapon->characterMask, LAYER_STANCE);
        // Stays 0 without an enter clip, although ChangeState still returns a blend time then.
        if (weapon->characterState->HasEnterClip()) wait = t;
    }
    PlayAudio(weapon->audioDraw);
    // Raised again because Sheathe lowered it when it finished.
    if (platform::CharacterLocomotion* locomotion = Locomotion()) locomotion->isBusy = true;
    isDrawing = true;
    co_await platform::Wait(wait);
    if (!self) co_return;

    EventDrawWeapon.Raise(currentWeapon.get());
    if (!self) co_return;
    // The model appears between the two waits, halfway through the enter clip.
    modelWeapon = weapon->EquipWeapon(characterAnimator.Get());
    platform::SceneObject* model = modelWeapon.Get();
    blade = model ? model->GetComponentInChildren<BladeComponent>() : nullptr;
    // Without a wielder the blade's Update returns at once, raising no phase events and running no
    // trail.
    if (BladeComponent* b = blade.Get()) b->SetMelee(this);
    OnDrawWeapon();
    co_await platform::Wait(wait);
    if (!self) co_return;

    isDrawing = false;
    if (platform::CharacterLocomotion* locomotion = Locomotion()) locomotion->isBusy = false;
}

}  // namespace Korvane::Melee
