// Melee bindings of the visual-scripting framework: actions that command a
// character's melee component, conditions that test it, and triggers that
// start an action list when a character attacks or an object is struck.
//
// Each resolves its character through a character selector (default: the
// player) with the object it runs for as the invoker. No character or no
// melee component: an action does nothing and finishes; a condition answers
// what its row says for that case. Every action is instant.
#pragma once

#include "melee/character_melee.h"
#include "melee/melee_types.h"
#include "platform/engine/event.h"
#include "platform/framework/action.h"
#include "platform/framework/condition.h"
#include "platform/framework/properties.h"
#include "platform/framework/selectors.h"
#include "platform/framework/trigger.h"
#include "platform/framework/variables.h"

namespace Korvane::Melee {

// The character's melee component as the selector finds it for `invoker`; null without one.
CharacterMelee* ResolveMelee(const platform::CharacterSelector& selector, platform::SceneObject* invoker);

// How a compare condition compares the character's value v with the reference r.
enum class Comparison { Equal = 0, EqualInteger = 1, Less = 2, LessOrEqual = 3, Greater = 4, GreaterOrEqual = 5 };
// Equal: approximately equal; EqualInteger: equal once both are rounded (halves to even).
bool Compare(Comparison comparison, float value, float reference);

// ---- Actions ----

class ActionMeleeAttack : public platform::ActionBase<ActionMeleeAttack> {
public:
    platform::CharacterSelector character;
    ActionKey key = ActionKey::A;
    bool InstantExecute(platform::SceneObject* target) override;
};

class ActionMeleeBlock : public platform::ActionBase<ActionMeleeBlock> {
public:
    enum class Block { StartBlocking = 0, StopBlocking = 1 };
    platform::CharacterSelector character;
    Block blocking = Block::StartBlocking;
    bool InstantExecute(platform::SceneObject* target) override;
};

// Starts the draw on the framework's routine host and does not wait for it.
class ActionMeleeDraw : public platform::ActionBase<ActionMeleeDraw> {
public:
    platform::CharacterSelector character;
    bool drawPreviousWeapon = false;
    MeleeWeaponRef meleeWeapon;
    MeleeShieldRef meleeShield;
    bool InstantExecute(platform::SceneObject* target) override;
};

class ActionMeleeSheathe : public platform::ActionBase<ActionMeleeSheathe> {
public:
    platform::CharacterSelector character;
    bool InstantExecute(platform::SceneObject* target) override;
};

class ActionMeleeChangeShield : public platform::ActionBase<ActionMeleeChangeShield> {
public:
    platform::CharacterSelector character;
    MeleeShieldRef shield;
    bool InstantExecute(platform::SceneObject* target) override;
};

class ActionMeleeAddDefense : public platform::ActionBase<ActionMeleeAddDefense> {
public:
    platform::CharacterSelector character;
    platform::NumberProperty amount{10.0};
    bool InstantExecute(platform::SceneObject* target) override;
};

class ActionMeleeAddPoise : public platform::ActionBase<ActionMeleeAddPoise> {
public:
    platform::CharacterSelector character;
    platform::NumberProperty amount{10.0};
    bool InstantExecute(platform::SceneObject* target) override;
};

class ActionMeleeSetInvincible : public platform::ActionBase<ActionMeleeSetInvincible> {
public:
    platform::CharacterSelector character;
    platform::NumberProperty duration{1.0};  // s
    bool InstantExecute(platform::SceneObject* target) override;
};

class ActionMeleeFocusTarget : public platform::ActionBase<ActionMeleeFocusTarget> {
public:
    enum class Target { SetTarget = 0, ReleaseTarget = 1 };
    platform::CharacterSelector character;
    Target target = Target::SetTarget;
    platform::ObjectSelector value{platform::ObjectSelector::Type::Object};
    bool InstantExecute(platform::SceneObject* targetObject) override;
};

// ---- Conditions ----

class ConditionMeleeArmed : public platform::ConditionBase<ConditionMeleeArmed> {
public:
    enum class Armed { IsArmed = 0, IsUnarmed = 1 };
    platform::CharacterSelector character;
    Armed condition = Armed::IsArmed;
    bool Check(platform::SceneObject* target) const override;
};

class ConditionMeleeCompareDefense : public platform::ConditionBase<ConditionMeleeCompareDefense> {
public:
    using Comparison = Korvane::Melee::Comparison;
    platform::CharacterSelector character;
    Comparison comparison = Comparison::GreaterOrEqual;
    platform::NumberProperty compareTo{0.0};
    bool Check(platform::SceneObject* target) const override;
};

class ConditionMeleeComparePoise : public platform::ConditionBase<ConditionMeleeComparePoise> {
public:
    using Comparison = Korvane::Melee::Comparison;
    platform::CharacterSelector character;
    Comparison comparison = Comparison::GreaterOrEqual;
    platform::NumberProperty compareTo{0.0};
    bool Check(platform::SceneObject* target) const override;
};

class ConditionMeleeFocusing : public platform::ConditionBase<ConditionMeleeFocusing> {
public:
    enum class Focus { IsFocused = 0, IsNotFocused = 1 };
    platform::CharacterSelector character;
    Focus condition = Focus::IsFocused;
    bool Check(platform::SceneObject* target) const override;
};

class ConditionMeleeIsAttacking : public platform::ConditionBase<ConditionMeleeIsAttacking> {
public:
    enum class Attacking { IsAttacking = 0, IsNotAttacking = 1 };
    platform::CharacterSelector character;
    Attacking attacking = Attacking::IsAttacking;
    bool Check(platform::SceneObject* target) const override;
};

class ConditionMeleeIsBlocking : public platform::ConditionBase<ConditionMeleeIsBlocking> {
public:
    enum class Blocking { IsBlocking = 0, IsNotBlocking = 1 };
    platform::CharacterSelector character;
    Blocking blocking = Blocking::IsBlocking;
    bool Check(platform::SceneObject* target) const override;
};

// ---- Triggers ----

// Fires with the character's object as the invoker at every attack start of
// that character (subscribed at the trigger's first run, once its fields are set).
class IgniterMeleeOnAttack : public platform::Trigger {
public:
    platform::CharacterSelector character;

protected:
    void Start() override;
    void OnDestroy() override;

private:
    bool subscribed = false;
    platform::Ref<CharacterMelee> subscribedTo;
    platform::EventHandle handle = 0;
};

// On a strikable object or beneath it: fires with the attacker's object as
// the invoker when a blow's result equals `type`, after storing the attacker
// in `storeAttacker` (when set). Authored content names the result filter
// "result", since "type" names the trigger kind there.
class IgniterMeleeOnReceiveAttack : public platform::Trigger {
public:
    IgniterMeleeOnReceiveAttack() { ++instances; }
    ~IgniterMeleeOnReceiveAttack() override { --instances; }
    // How many exist (in any world): while there are none, a hit need not look for them.
    static int Instances() { return instances; }

    HitResult type = HitResult::ReceiveDamage;
    platform::VariableReference storeAttacker;

    void OnReceiveAttack(CharacterMelee* attacker, MeleeClip* attack, HitResult hitResult);

private:
    inline static int instances = 0;
};

// Registers every action, condition and trigger above with the framework's
// registry under its class name, and makes the melee assets of
// MeleeAssets::Shared() (melee_content.h) nameable in their fields. Calling it again does nothing.
void RegisterMeleeTypes();

}  // namespace Korvane::Melee
