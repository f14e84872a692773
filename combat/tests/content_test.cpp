// Authored combat bindings read through the framework's registry.
#include "combat/homing_projectile.h"
#include "combat/weapon_stash.h"
#include "combat_fixture.h"
#include "melee/melee_content.h"
#include "melee/melee_weapon.h"
#include "platform/framework/registry.h"

using namespace combat_test;

namespace {

// Parses the text and has the action registry build the object named by its "type" member, then
// casts it to the type the test expects. Unparsable text gives null, and problems are collected in
// `errors` for the caller to check.
template <class T>
std::unique_ptr<T> ReadAction(const char* text, platform::ContentErrors& errors) {
    auto json = platform::Content::ParseText(text, "test.json", errors);
    if (!json) return nullptr;
    std::unique_ptr<platform::Action> read;
    {
        platform::ContentReader reader(*json, "test.json", errors);
        read = platform::Registry::Actions().Read(reader, "action");
    }
    return std::unique_ptr<T>(dynamic_cast<T*>(read.release()));
}

}  // namespace

TEST_F(CombatWorld, AuthoredBindingsReadTheirFields) {
    RegisterCombatTypes();
    auto sword = std::make_shared<Korvane::Melee::MeleeWeapon>();
    sword->name = "Sword";
    // Authored text refers to a weapon by this key, not by the asset's own name "Sword".
    Korvane::Melee::MeleeAssets::Shared().weapons["CombatSword"] = sword;

    platform::ContentErrors errors;
    auto give = ReadAction<GiveMeleeWeaponAction>(
        R"({"type": "GiveMeleeWeaponAction", "weaponWielder": "invoker", "meleeWeapon": "CombatSword",
            "meleeWeaponSettings": {"initialMeleeActionKey": "C"}})",
        errors);
    ASSERT_NE(give, nullptr);
    EXPECT_TRUE(errors.Empty());
    EXPECT_EQ(give->meleeWeapon, sword);
    EXPECT_EQ(give->weaponWielder.type, platform::ObjectSelector::Type::Invoker);
    ASSERT_NE(give->meleeWeaponSettings, nullptr);
    EXPECT_EQ(give->meleeWeaponSettings->InitialMeleeActionKey(), MeleeActionKey::C);

    // The same error list is reused, so it must still be empty after this read for the typo below
    // to be what fills it.
    auto cycle = ReadAction<CycleToNextTargetAction>(R"({"type": "CycleToNextTargetAction", "reverseSelection": true})", errors);
    ASSERT_NE(cycle, nullptr);
    EXPECT_TRUE(cycle->reverseSelection);
    EXPECT_TRUE(errors.Empty());

    // A typo and a wrong key are reported, not passed over.
    ReadAction<CycleToNextTargetAction>(R"({"type": "CycleToNextTargetAction", "reverse": true})", errors);
    EXPECT_FALSE(errors.Empty());
    // A fresh list is needed, since the first one already holds the typo's error and would pass
    // this check by itself.
    platform::ContentErrors keyErrors;
    ReadAction<GiveMeleeWeaponAction>(
        R"({"type": "GiveMeleeWeaponAction", "meleeWeaponSettings": {"initialMeleeActionKey": "Q"}})", keyErrors);
    EXPECT_FALSE(keyErrors.Empty());
    // The asset table is shared beyond this test, so the entry is taken out again.
    Korvane::Melee::MeleeAssets::Shared().weapons.erase("CombatSword");
}
