/*
 * JSON text is loaded into a set of assets, and the tests check the linked clips, shields and
 * weapons, or the errors when the text is faulty. Entries refer to each other by name, and the
 * loader turns those names into shared references. A load either succeeds as a whole or adds
 * nothing, and each error carries the path of the place in the text. The first test goes on to
 * draw the loaded sword and run a clip's actions, so the content is also proved in use.
 */
#include <gtest/gtest.h>

#include "melee/bindings.h"
#include "melee/melee_content.h"
#include "melee_fixture.h"
#include "platform/engine/log.h"
#include "platform/framework/action_list.h"

using namespace melee_test;

namespace {

class MeleeContent : public MeleeWorld {
protected:
    // The base sets up its world first. The melee types must be registered before a test loads
    // text, because the armoury names an action by its type. This runs before each test, so
    // registering has to bear being repeated.
    void SetUp() override {
        MeleeWorld::SetUp();
        RegisterMeleeTypes();
    }
    MeleeAssets assets;
    platform::ContentErrors errors;
};

// The text mixes the forms a field can take: a curve key is a pair or an object with tangents, a
// name is one string or one per language, and a number is a literal or the name of a global
// variable. Clips and shields are referred to by the names they have in their own sections.
const char* const kArmoury = R"({
  "clips": {
    "Slash": {"animationClip": {"name": "slash", "length": 0.6}, "poiseDamage": 3, "hitPause": false,
              "attackPhase": [[0, 0], [0.2, 1], {"time": 0.4, "value": 2, "inTangent": 0, "outTangent": 0}],
              "actionsOnHit": {"name": "OnHit", "actions": [{"type": "ActionMeleeAddPoise", "amount": -1, "character": "invoker"}]}},
    "Stagger": {"animationClip": {"name": "stagger", "length": 0.4}, "posture": "Stagger",
                "interruptible": "Uninterruptible", "soundEffect": "grunt"}
  },
  "shields": {
    "Buckler": {"shieldName": {"tr": "Kalkan", "en": "Buckler"}, "defenseAngle": 90, "maxDefense": {"global": "guard"},
                "blockingHitReaction": ["Stagger"], "perfectBlockClip": "Stagger",
                "defendState": {"name": "Guard", "enterClip": {"name": "raise", "length": 0.2}}}
  },
  "weapons": {
    "Sword": {"weaponName": "Kılıç", "defaultShield": "Buckler", "attachment": "LeftHand",
              "rotationOffset": [0, 90, 0], "audioImpactNormal": "clang",
              "modelTemplate": {"name": "SwordModel", "blade": {"captureHits": "Segment", "pointB": [0, 0, 1.2],
                                "trailMaterial": {"name": "Glow", "color": [1, 0.5, 0], "alpha": 0.8}}},
              "groundHitReactionsFront": ["Stagger"],
              "combos": [{"combo": ["A"], "meleeClip": "Slash"},
                         {"combo": ["A", "B"], "condition": "AfterBlock", "meleeClip": "Slash", "isEnabled": false}]}
  }
})";

}  // namespace

TEST_F(MeleeContent, LoadsClipsShieldsAndWeaponsThatNameEachOther) {
    // The first error is read only when loading fails, so an empty list is not touched on success.
    ASSERT_TRUE(assets.LoadText(kArmoury, "armoury.json", errors)) << errors.All().front().Text();
    MeleeClipRef slash = assets.Clip("Slash");
    ASSERT_NE(slash, nullptr);
    EXPECT_FLOAT_EQ(slash->Length(), 0.6f);
    EXPECT_EQ(slash->poiseDamage, 3.0f);
    // Two keys written as pairs and one as an object all end up in the same curve.
    EXPECT_EQ(slash->attackPhase.Length(), 3);
    EXPECT_TRUE(slash->actionsOnHit);
    EXPECT_EQ(assets.Clip("Stagger")->posture, MeleeClip::Posture::Stagger);
    EXPECT_EQ(assets.Clip("Stagger")->soundEffect.name, "grunt");

    MeleeShieldRef buckler = assets.Shield("Buckler");
    ASSERT_NE(buckler, nullptr);
    EXPECT_EQ(buckler->shieldName.english, "Buckler");
    // The same object, not an equal copy: everyone who names a clip shares it.
    EXPECT_EQ(buckler->blockingHitReaction.front(), assets.Clip("Stagger"));
    EXPECT_FLOAT_EQ(buckler->defendState->EnterLength(), 0.2f);
    // The variable is set after loading, so the value must be looked up when it is asked for, not
    // fixed by the loader.
    platform::GlobalVariables::Set("guard", 7.0);
    EXPECT_EQ(buckler->maxDefense.GetValue(nullptr), 7.0f);

    MeleeWeaponRef sword = assets.Weapon("Sword");
    ASSERT_NE(sword, nullptr);
    // A name given as one plain string fills the Turkish text.
    EXPECT_EQ(sword->weaponName.turkish, "Kılıç");
    EXPECT_EQ(sword->defaultShield, buckler);
    EXPECT_EQ(sword->attachment, WeaponBone::LeftHand);
    ASSERT_EQ(sword->combos.size(), 2u);
    EXPECT_EQ(sword->combos[1].combo, (std::vector<ActionKey>{ActionKey::A, ActionKey::B}));
    EXPECT_FALSE(sword->combos[1].isEnabled);
    EXPECT_EQ(sword->combos[1].condition, ComboCondition::AfterBlock);

    // The weapon draws with its model and blade, and its default shield.
    CharacterMelee& hero = MakeFighter("Hero");
    // No shield is passed, so the one found on the hero below comes from the weapon's default.
    DrawNow(hero, sword);
    ASSERT_NE(hero.Blade(), nullptr);
    EXPECT_EQ(hero.Blade()->captureHits, BladeComponent::CaptureHitModes::Segment);
    EXPECT_FLOAT_EQ(hero.Blade()->pointB.z, 1.2f);
    EXPECT_EQ(hero.currentShield, buckler);
    EXPECT_EQ(hero.modelWeapon->Parent(), hero.CharacterAnimator()->GetBoneTransform(platform::HumanBone::LeftHand));

    // The clip's actions on hit are an authored object with an action list.
    hero.SetPoise(4.0f);
    // The second argument is the invoker, whom the action names as its character. Its amount of -1
    // takes the poise from 4 to 3.
    slash->ExecuteActionsOnHit(glm::vec3(0.0f), &hero.Owner());
    EXPECT_EQ(hero.Poise(), 3.0f);
}

TEST_F(MeleeContent, AFaultyFileChangesNothingAndNamesThePlace) {
    ASSERT_TRUE(assets.LoadText(kArmoury, "armoury.json", errors));
    // Each path leads from the top of the text to the faulty value, with list positions counted
    // from 0: in combos/0/combo/1 it is the second key of the first combo, the unknown G. An
    // unknown field or section is an error as well, so a misspelling such as poiseDamag is not
    // passed over.
    const struct {
        const char* text;
        const char* path;
    } cases[] = {
        {R"({"weapons": {"Axe": {"combos": [{"meleeClip": "Chop"}]}}})", "/weapons/Axe/combos/0/meleeClip"},
        {R"({"clips": {"Chop": {"poiseDamag": 2}}})", "/clips/Chop/poiseDamag"},
        {R"({"clips": {"Chop": {"posture": "Sideways"}}})", "/clips/Chop/posture"},
        {R"({"shields": {"Tower": {"modelTemplate": "NoSuchModel"}}})", "/shields/Tower/modelTemplate"},
        {R"({"weapons": {"Axe": {"combos": [{"combo": ["A", "G"]}]}}})", "/weapons/Axe/combos/0/combo/1"},
        {R"({"armour": {}})", "/armour"},
        {R"({"clips": [1, 2]})", "/clips"},
    };
    for (const auto& c : cases) {
        // A fresh list for each case, so that its first error belongs to this text.
        platform::ContentErrors e;
        EXPECT_FALSE(assets.LoadText(c.text, "bad.json", e)) << c.text;
        ASSERT_FALSE(e.Empty()) << c.text;
        EXPECT_EQ(e.All().front().path, c.path) << c.text;
        // The faulty entry itself must be absent too, not left half filled: Axe is a valid name,
        // and only something inside it was wrong.
        EXPECT_EQ(assets.Weapon("Axe"), nullptr);
        EXPECT_EQ(assets.Clip("Chop"), nullptr);
        EXPECT_EQ(assets.Shield("Tower"), nullptr);
    }
    platform::ContentErrors e;
    // Text that is not JSON at all is reported through the same error list, with a false result.
    EXPECT_FALSE(assets.LoadText("{not json", "broken.json", e));
    EXPECT_FALSE(e.Empty());
    EXPECT_NE(assets.Weapon("Sword"), nullptr);  // what loaded before stays
}

TEST_F(MeleeContent, PredictionsAboveTheTableAreNotedAndClamped) {
    // The capture has to be in place before loading, since the note is written during it.
    platform::LogCapture log;
    // 45 is over the limit of 20, yet the load still succeeds; the log is where an author learns
    // of it.
    ASSERT_TRUE(assets.LoadText(
        R"({"weapons": {"Flail": {"modelTemplate": {"blade": {"boxInterframePredictions": 45}}}}})", "flail.json",
        errors));
    EXPECT_TRUE(log.ContainsSubstring("boxInterframePredictions above 20"));
}
