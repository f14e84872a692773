// Registration of the combat layer's actions, conditions and triggers by name.
#include "combat/homing_projectile.h"
#include "combat/spawning.h"
#include "combat/weapon_stash.h"
#include "melee/melee_content.h"
#include "platform/framework/object_asset.h"
#include "platform/framework/registry.h"

namespace Brastoke::Combat {

namespace {

using platform::ContentReader;

// The spellings content may use for a key; a new MeleeActionKey value can be written in content
// only once it is listed here.
const platform::EnumNames<MeleeActionKey> kMeleeActionKeyNames{{{"A", MeleeActionKey::A},
                                                                {"B", MeleeActionKey::B},
                                                                {"C", MeleeActionKey::C},
                                                                {"D", MeleeActionKey::D},
                                                                {"E", MeleeActionKey::E},
                                                                {"F", MeleeActionKey::F}}};

// An absent key counts as success and leaves `out` as the action was constructed, so the field is
// optional. The other Read helpers here keep the same rule.
bool ReadWeapon(ContentReader& r, const char* key, Korvane::Melee::MeleeWeaponRef& out) {
    if (!r.Has(key)) return true;
    ContentReader c = r.Child(key);
    return Korvane::Melee::ReadWeaponName(c, out);
}

// {"initialMeleeActionKey": "C"}
bool ReadSettings(ContentReader& r, const char* key, std::shared_ptr<MeleeWeaponSettings>& out) {
    if (!r.Has(key)) return true;
    ContentReader c = r.Child(key);
    if (!c.IsObject()) return c.Expected("an object of melee weapon settings");
    auto settings = std::make_shared<MeleeWeaponSettings>();
    // The result is held back until `out` is set, so a bad key name gives a false return together
    // with a settings object, not a null pointer.
    const bool ok = c.Field("initialMeleeActionKey", settings->initialMeleeActionKey, kMeleeActionKeyNames);
    out = std::move(settings);
    return ok;
}

// A template registered with the melee assets by name, or an authored object.
bool ReadTemplate(ContentReader& r, const char* key, platform::Template& out) {
    if (!r.Has(key)) return true;
    ContentReader c = r.Child(key);
    // The value's type alone picks the branch: a string is taken as a template name, and anything
    // else goes to the object reader.
    if (c.Value().is_string()) {
        const std::string& name = c.Value().get_ref<const std::string&>();
        // The lookup happens while content is being read, so the melee templates must be
        // registered before any content that names them.
        const auto& templates = Korvane::Melee::MeleeAssets::Shared().templates;
        const auto it = templates.find(name);
        if (it == templates.end()) return c.Expected("the name of a registered template");
        out = it->second;
        return true;
    }
    c.ConsumeAll();
    // Read gets this reader's own file and error list, so its problems are reported along with
    // those of the surrounding content. On failure `out` keeps its earlier value.
    auto asset = platform::ObjectAsset::Read(c.Value(), c.File(), c.Errors());
    if (!asset) return false;
    out = asset->ToTemplate();
    return true;
}

// The Targetable on an object found by name.
bool ReadTargetable(ContentReader& r, const char* key, platform::Ref<Targetable>& out) {
    if (!r.Has(key)) return true;
    ContentReader c = r.Child(key);
    platform::Ref<platform::SceneObject> object;
    if (!c.ReadObjectName(object)) return false;
    // The component is looked up now, not when the trigger runs, so the object must already carry
    // it. An empty reference after a successful read ends in the same error as an object without a
    // Targetable.
    Targetable* t = object ? object->GetComponent<Targetable>() : nullptr;
    if (!t) return c.Expected("the name of an object with a Targetable");
    out = t;
    return true;
}

// For actions that read nothing but targetObject. An action with more fields needs its own
// registration below, since this one would leave them at their defaults.
template <class A>
void RegisterTargeterAction(const char* name) {
    platform::Registry::Actions().Register<A>(name, [](A& a, ContentReader& r) { r.Field("targetObject", a.targetObject); });
}

}  // namespace

// Makes the combat types known to the three registries. An entry pairs a name with a function that
// fills a new object from its ContentReader. The names and field keys are part of the content
// format: renaming one breaks content written with the old spelling.
void RegisterCombatTypes() {
    static bool done = false;
    if (done) return;
    // Set before the registrations rather than after, so a nested call during them returns at once
    // instead of registering the names twice.
    done = true;
    auto& actions = platform::Registry::Actions();
    auto& conditions = platform::Registry::Conditions();
    auto& triggers = platform::Registry::Triggers();

    // Weapon stash.
    actions.Register<GiveMeleeWeaponAction>("GiveMeleeWeaponAction", [](GiveMeleeWeaponAction& a, ContentReader& r) {
        r.Field("weaponWielder", a.weaponWielder);
        // The bool results of the helpers are dropped, so a weapon that cannot be read does not
        // stop the settings after it from being read.
        ReadWeapon(r, "meleeWeapon", a.meleeWeapon);
        ReadSettings(r, "meleeWeaponSettings", a.meleeWeaponSettings);
    });
    actions.Register<TakeMeleeWeaponAction>("TakeMeleeWeaponAction", [](TakeMeleeWeaponAction& a, ContentReader& r) {
        r.Field("weaponWielder", a.weaponWielder);
        ReadWeapon(r, "meleeWeapon", a.meleeWeapon);
    });
    actions.Register<TakeCurrentWeaponAction>(
        "TakeCurrentWeaponAction", [](TakeCurrentWeaponAction& a, ContentReader& r) { r.Field("weaponWielder", a.weaponWielder); });
    actions.Register<DrawMeleeWeaponFromStashAction>(
        "DrawMeleeWeaponFromStashAction",
        [](DrawMeleeWeaponFromStashAction& a, ContentReader& r) { r.Field("weaponWielder", a.weaponWielder); });
    actions.Register<CycleToNextWeaponAction>("CycleToNextWeaponAction", [](CycleToNextWeaponAction& a, ContentReader& r) {
        r.Field("targetObject", a.targetObject);
        r.Field("reverseSelection", a.reverseSelection);
    });
    actions.Register<CycleToNextAmmoAction>("CycleToNextAmmoAction", [](CycleToNextAmmoAction& a, ContentReader& r) {
        r.Field("targetObject", a.targetObject);
        r.Field("reverseSelection", a.reverseSelection);
    });
    actions.Register<CycleToNextFireModeAction>("CycleToNextFireModeAction",
                                                [](CycleToNextFireModeAction& a, ContentReader& r) {
                                                    r.Field("targetObject", a.targetObject);
                                                    r.Field("reverseSelection", a.reverseSelection);
                                                });
    RegisterTargeterAction<AttackWithEquippedWeaponAction>("AttackWithEquippedWeaponAction");
    RegisterTargeterAction<StopAttackingWithEquippedWeaponAction>("StopAttackingWithEquippedWeaponAction");

    // Spawning.
    RegisterTargeterAction<SpawnAction>("SpawnAction");
    RegisterTargeterAction<DespawnAction>("DespawnAction");

    // Targeting.
    RegisterTargeterAction<AcquireInitialTargetAction>("AcquireInitialTargetAction");
    actions.Register<CycleToNextTargetAction>("CycleToNextTargetAction", [](CycleToNextTargetAction& a, ContentReader& r) {
        r.Field("targetObject", a.targetObject);
        r.Field("reverseSelection", a.reverseSelection);
    });
    actions.Register<SetCurrentTargetAction>("SetCurrentTargetAction", [](SetCurrentTargetAction& a, ContentReader& r) {
        r.Field("targetObject", a.targetObject);
        r.Field("currentTargetVariable", a.currentTargetVariable);
    });
    actions.Register<SetTargetingEnabledAction>("SetTargetingEnabledAction",
                                                [](SetTargetingEnabledAction& a, ContentReader& r) {
                                                    r.Field("targetObject", a.targetObject);
                                                    r.Field("isEnabled", a.isEnabled);
                                                });
    RegisterTargeterAction<ToggleTargetingEnabledAction>("ToggleTargetingEnabledAction");
    RegisterTargeterAction<StartAimingAtCurrentTargetAction>("StartAimingAtCurrentTargetAction");
    RegisterTargeterAction<StopAimingAtCurrentTargetAction>("StopAimingAtCurrentTargetAction");
    actions.Register<ReplaceObjectAction>("ReplaceObjectAction", [](ReplaceObjectAction& a, ContentReader& r) {
        r.Field("targetObject", a.targetObject);
        // Takes a registered name or a nested object; when the key is absent or the value fails to
        // read, objectToInstantiate stays as constructed.
        ReadTemplate(r, "objectToInstantiate", a.objectToInstantiate);
    });
    conditions.Register<HasTargetCondition>(
        "HasTargetCondition", [](HasTargetCondition& c, ContentReader& r) { r.Field("targetObject", c.targetObject); });
    conditions.Register<IsAimingAtCurrentTargetCondition>(
        "IsAimingAtCurrentTargetCondition",
        [](IsAimingAtCurrentTargetCondition& c, ContentReader& r) { r.Field("targetObject", c.targetObject); });
    // Registered without a reader function, so this trigger and the next take no fields from
    // content.
    triggers.Register<OnTargetChangedTrigger>("OnTargetChangedTrigger");
    triggers.Register<OnContinuingToBeTargetedTrigger>("OnContinuingToBeTargetedTrigger");
    // Content gives an object's name here; ReadTargetable turns it into a reference to that
    // object's component at read time, so the trigger starts out with one fixed Targetable.
    triggers.Register<OnTargetBecomeUntargetableTrigger>(
        "OnTargetBecomeUntargetableTrigger",
        [](OnTargetBecomeUntargetableTrigger& t, ContentReader& r) { ReadTargetable(r, "targetable", t.targetable); });
}

}  // namespace Brastoke::Combat
