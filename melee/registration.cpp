/*
 * Makes the melee actions, conditions and triggers available to authored content.
 * RegisterMeleeTypes gives the platform registries a type name and a reader for each; when content
 * names that type, the reader fills the new object's fields from the JSON. Enumerations go through
 * the tables of names.h or through a table local to the reader, and weapons and shields are looked
 * up by name in the shared assets. Those assets must therefore be loaded before content that
 * refers to them.
 */
#include "melee/bindings.h"
#include "melee/melee_content.h"
#include "melee/names.h"
#include "platform/framework/registry.h"

namespace Korvane::Melee {

namespace {

using platform::ContentReader;

// Builds a name table for an enumeration used by a single reader. The pairs are copied into a
// vector because the array behind an initializer list does not outlive the call; the names
// themselves are string literals, so keeping their pointers is fine.
template <class E>
platform::EnumNames<E> Names(std::initializer_list<std::pair<const char*, E>> names) {
    return platform::EnumNames<E>{std::vector<std::pair<const char*, E>>(names)};
}

// Reads an optional weapon name. A missing key counts as success and leaves the field as the
// object was constructed; a name that is not among the shared weapons is reported through the
// reader's errors, which is why the callers below can drop the result.
bool ReadWeaponField(ContentReader& r, const char* key, MeleeWeaponRef& out) {
    if (!r.Has(key)) return true;
    // The child reader needs a variable of its own, since ReadWeaponName takes a non-const
    // reference, which cannot bind to a temporary.
    ContentReader c = r.Child(key);
    return ReadWeaponName(c, out);
}

// The shield counterpart of ReadWeaponField, with the same treatment of a missing key.
bool ReadShieldField(ContentReader& r, const char* key, MeleeShieldRef& out) {
    if (!r.Has(key)) return true;
    ContentReader c = r.Child(key);
    return ReadShieldName(c, out);
}

}  // namespace

// Can be called repeatedly: the flag lets only the first call reach the registries, so no type is
// registered twice. The strings given to Register are what content writes as "type", and renaming
// one breaks the files that use it.
void RegisterMeleeTypes() {
    static bool done = false;
    if (done) return;
    done = true;
    auto& actions = platform::Registry::Actions();
    auto& conditions = platform::Registry::Conditions();
    auto& triggers = platform::Registry::Triggers();

    actions.Register<ActionMeleeAttack>("ActionMeleeAttack", [](ActionMeleeAttack& a, ContentReader& r) {
        r.Field("character", a.character);
        r.Field("key", a.key, kActionKeyNames);
    });
    actions.Register<ActionMeleeBlock>("ActionMeleeBlock", [](ActionMeleeBlock& a, ContentReader& r) {
        // A static local table is built at the first read of this type and reused by later ones.
        static const auto names = Names<ActionMeleeBlock::Block>(
            {{"StartBlocking", ActionMeleeBlock::Block::StartBlocking}, {"StopBlocking", ActionMeleeBlock::Block::StopBlocking}});
        r.Field("character", a.character);
        // When "blocking" is left out the action keeps its default, which raises the guard.
        r.Field("blocking", a.blocking, names);
    });
    actions.Register<ActionMeleeDraw>("ActionMeleeDraw", [](ActionMeleeDraw& a, ContentReader& r) {
        r.Field("character", a.character);
        r.Field("drawPreviousWeapon", a.drawPreviousWeapon);
        // The name is resolved now, while reading, and the action then holds a shared reference.
        // It keeps that weapon even if the shared assets are cleared later.
        ReadWeaponField(r, "meleeWeapon", a.meleeWeapon);
        ReadShieldField(r, "meleeShield", a.meleeShield);
    });
    actions.Register<ActionMeleeSheathe>("ActionMeleeSheathe",
                                         [](ActionMeleeSheathe& a, ContentReader& r) { r.Field("character", a.character); });
    actions.Register<ActionMeleeChangeShield>("ActionMeleeChangeShield", [](ActionMeleeChangeShield& a, ContentReader& r) {
        r.Field("character", a.character);
        ReadShieldField(r, "shield", a.shield);
    });
    actions.Register<ActionMeleeAddDefense>("ActionMeleeAddDefense", [](ActionMeleeAddDefense& a, ContentReader& r) {
        r.Field("character", a.character);
        // The amount need not be a plain number: {"global": "bonus"} is accepted too and is looked
        // up when the action runs.
        r.Field("amount", a.amount);
    });
    actions.Register<ActionMeleeAddPoise>("ActionMeleeAddPoise", [](ActionMeleeAddPoise& a, ContentReader& r) {
        r.Field("character", a.character);
        r.Field("amount", a.amount);
    });
    actions.Register<ActionMeleeSetInvincible>("ActionMeleeSetInvincible",
                                               [](ActionMeleeSetInvincible& a, ContentReader& r) {
                                                   r.Field("character", a.character);
                                                   r.Field("duration", a.duration);
                                               });
    actions.Register<ActionMeleeFocusTarget>("ActionMeleeFocusTarget", [](ActionMeleeFocusTarget& a, ContentReader& r) {
        static const auto names = Names<ActionMeleeFocusTarget::Target>(
            {{"SetTarget", ActionMeleeFocusTarget::Target::SetTarget},
             {"ReleaseTarget", ActionMeleeFocusTarget::Target::ReleaseTarget}});
        r.Field("character", a.character);
        // Despite its name, "target" chooses between setting and releasing the focus; the object
        // to focus on comes from "value".
        r.Field("target", a.target, names);
        r.Field("value", a.value);
    });

    conditions.Register<ConditionMeleeArmed>("ConditionMeleeArmed", [](ConditionMeleeArmed& c, ContentReader& r) {
        static const auto names = Names<ConditionMeleeArmed::Armed>(
            {{"IsArmed", ConditionMeleeArmed::Armed::IsArmed}, {"IsUnarmed", ConditionMeleeArmed::Armed::IsUnarmed}});
        r.Field("character", c.character);
        // The key for the wanted state differs between the conditions: "condition" here and for
        // focusing, but "attacking" and "blocking" for the two below.
        r.Field("condition", c.condition, names);
    });
    conditions.Register<ConditionMeleeCompareDefense>("ConditionMeleeCompareDefense",
                                                      [](ConditionMeleeCompareDefense& c, ContentReader& r) {
                                                          r.Field("character", c.character);
                                                          // The character's value stands on the left of the
                                                          // comparison: "Less" with a compareTo of 3 holds for
                                                          // a poise or defense of 2.
                                                          r.Field("comparison", c.comparison, kComparisonNames);
                                                          r.Field("compareTo", c.compareTo);
                                                      });
    conditions.Register<ConditionMeleeComparePoise>("ConditionMeleeComparePoise",
                                                    [](ConditionMeleeComparePoise& c, ContentReader& r) {
                                                        r.Field("character", c.character);
                                                        r.Field("comparison", c.comparison, kComparisonNames);
                                                        r.Field("compareTo", c.compareTo);
                                                    });
    conditions.Register<ConditionMeleeFocusing>("ConditionMeleeFocusing", [](ConditionMeleeFocusing& c, ContentReader& r) {
        static const auto names = Names<ConditionMeleeFocusing::Focus>(
            {{"IsFocused", ConditionMeleeFocusing::Focus::IsFocused},
             {"IsNotFocused", ConditionMeleeFocusing::Focus::IsNotFocused}});
        r.Field("character", c.character);
        r.Field("condition", c.condition, names);
    });
    conditions.Register<ConditionMeleeIsAttacking>("ConditionMeleeIsAttacking",
                                                   [](ConditionMeleeIsAttacking& c, ContentReader& r) {
                                                       static const auto names = Names<ConditionMeleeIsAttacking::Attacking>(
                                                           {{"IsAttacking", ConditionMeleeIsAttacking::Attacking::IsAttacking},
                                                            {"IsNotAttacking",
                                                             ConditionMeleeIsAttacking::Attacking::IsNotAttacking}});
                                                       r.Field("character", c.character);
                                                       r.Field("attacking", c.attacking, names);
                                                   });
    conditions.Register<ConditionMeleeIsBlocking>("ConditionMeleeIsBlocking",
                                                  [](ConditionMeleeIsBlocking& c, ContentReader& r) {
                                                      static const auto names = Names<ConditionMeleeIsBlocking::Blocking>(
                                                          {{"IsBlocking", ConditionMeleeIsBlocking::Blocking::IsBlocking},
                                                           {"IsNotBlocking",
                                                            ConditionMeleeIsBlocking::Blocking::IsNotBlocking}});
                                                      r.Field("character", c.character);
                                                      r.Field("blocking", c.blocking, names);
                                                  });

    triggers.Register<IgniterMeleeOnAttack>("IgniterMeleeOnAttack",
                                            [](IgniterMeleeOnAttack& t, ContentReader& r) { r.Field("character", t.character); });
    // A trigger is a component, so the registry adds it to a scene object before this reader fills
    // it.
    triggers.Register<IgniterMeleeOnReceiveAttack>("IgniterMeleeOnReceiveAttack",
                                                   [](IgniterMeleeOnReceiveAttack& t, ContentReader& r) {
                                                       // "type" names the trigger kind in content, so the result is "result".
                                                       r.Field("result", t.type, kHitResultNames);
                                                       r.Field("storeAttacker", t.storeAttacker);
                                                   });
}

}  // namespace Korvane::Melee
