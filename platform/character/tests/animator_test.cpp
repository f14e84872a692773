// The animation part records states per layer, gestures and their timing,
// and looks up bones of its humanoid rig.
#include "platform/character/animator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/character/character.h"
#include "platform/engine/log.h"
#include "platform/engine/world.h"

using namespace platform;

namespace {

// A power of two is exact in binary, so adding up frames gives no rounding error and the tests can
// compare times closely: 8 frames are 0.125 s.
constexpr double kFrame = 1.0 / 64.0;

std::shared_ptr<const AnimationClip> Clip(const char* name, float length) {
    return std::make_shared<const AnimationClip>(AnimationClip{name, length});
}

// Gives each test its own world with one animated object. The world is declared first because the
// references below are initialised from it, in declaration order. One state has enter and exit
// clips, the other has neither, so both cases are covered.
struct AnimatorFixture : ::testing::Test {
    World world;
    SceneObject& hero = world.CreateObject("Hero");
    CharacterAnimator& animator = hero.AddComponent<CharacterAnimator>();
    std::shared_ptr<const AvatarMask> upperBody = std::make_shared<const AvatarMask>(AvatarMask{"UpperBody"});
    std::shared_ptr<const CharacterState> stance = std::make_shared<const CharacterState>(
        CharacterState{"SwordStance", Clip("SwordDraw", 0.8f), Clip("SwordSheathe", 0.6f)});
    std::shared_ptr<const CharacterState> guard =
        std::make_shared<const CharacterState>(CharacterState{"Guard", nullptr, nullptr});
};

}  // namespace

// Sets states on two layers, ends one by a reset and the other by setting a null state, then
// checks the history left behind. Rejected layer numbers come last, so the earlier count of four
// records shows that they add nothing.
TEST_F(AnimatorFixture, StatesPerLayerAreRecordedWithTheirTiming) {
    EXPECT_TRUE(stance->HasEnterClip());
    EXPECT_FLOAT_EQ(stance->EnterLength(), 0.8f);
    EXPECT_FLOAT_EQ(stance->ExitLength(), 0.6f);
    EXPECT_FALSE(guard->HasEnterClip());
    EXPECT_FLOAT_EQ(guard->ExitLength(), 0.0f);

    // Time moves on first, so that a recorded start of 0.125 differs from a zero default.
    world.StepFrames(8, kFrame);  // t = 0.125
    animator.SetState(stance, upperBody, 0, 1.0f, 0.4f, 1.0f);
    animator.SetState(guard, nullptr, 2, 3.0f, 0.15f, 1.0f);  // weight clamped to 1
    EXPECT_EQ(animator.GetState(0), stance);
    EXPECT_EQ(animator.GetStateMask(0), upperBody);
    EXPECT_EQ(animator.GetState(2), guard);
    EXPECT_FLOAT_EQ(animator.GetStateWeight(2), 1.0f);
    EXPECT_EQ(animator.GetState(1), nullptr);

    world.StepFrames(32, kFrame);  // t = 0.625
    // Set at 0.125 and read at 0.625, hence 0.5.
    EXPECT_DOUBLE_EQ(animator.GetStateElapsed(0), 0.5);
    animator.ResetState(2, 0.25f);
    EXPECT_EQ(animator.GetState(2), nullptr);
    EXPECT_DOUBLE_EQ(animator.GetStateElapsed(2), 0.0);
    EXPECT_EQ(animator.GetState(0), stance);  // other layers untouched
    animator.SetState(nullptr, nullptr, 0, 1.0f, 0.3f, 1.0f);  // no state: resets the layer
    EXPECT_EQ(animator.GetState(0), nullptr);

    const auto& r = animator.Records();
    // Ending a state keeps its record and fills in its end time; the reset adds a record of its
    // own whose start and end are equal. Stopping here on a wrong size keeps the loop below within
    // bounds.
    ASSERT_EQ(r.size(), 4u);
    using K = AnimationRecord::Kind;
    struct Expected {
        K kind;
        int layer;
        const char* name;
        const char* mask;
        float transition;
        double start, end;
    } expected[] = {
        {K::State, 0, "SwordStance", "UpperBody", 0.4f, 0.125, 0.625},
        {K::State, 2, "Guard", "", 0.15f, 0.125, 0.625},
        {K::ResetLayer, 2, "", "", 0.25f, 0.625, 0.625},
        {K::ResetLayer, 0, "", "", 0.3f, 0.625, 0.625},
    };
    for (size_t i = 0; i < r.size(); ++i) {
        EXPECT_EQ(r[i].kind, expected[i].kind) << i;
        EXPECT_EQ(r[i].layer, expected[i].layer) << i;
        EXPECT_EQ(r[i].name, expected[i].name) << i;
        EXPECT_EQ(r[i].mask, expected[i].mask) << i;
        EXPECT_FLOAT_EQ(r[i].transition, expected[i].transition) << i;
        EXPECT_DOUBLE_EQ(r[i].startTime, expected[i].start) << i;
        EXPECT_DOUBLE_EQ(r[i].endTime, expected[i].end) << i;
    }

    // The layer count is one past the last valid layer and -1 is below the first. Each call logs
    // one entry and records nothing.
    LogCapture log;
    animator.SetState(stance, nullptr, CharacterAnimator::kLayerCount, 1.0f, 0.1f, 1.0f);
    animator.ResetState(-1, 0.1f);
    EXPECT_EQ(log.Entries().size(), 2u);
    EXPECT_EQ(animator.Records().size(), 4u);
    EXPECT_EQ(animator.GetState(-1), nullptr);
}

// Follows one gesture interrupted by another, then a stop near the end of a clip, and finally a
// null clip. The gesture's end time is checked after each change, since stopping shortens it and
// the next cross-fade replaces it.
TEST_F(AnimatorFixture, GesturesCrossFadeEndAndStopWithAFade) {
    EXPECT_FALSE(animator.IsPlayingGesture());
    animator.StopGesture(0.1f);  // nothing playing: nothing recorded
    EXPECT_TRUE(animator.Records().empty());

    // A 1 s clip at speed 2 plays for 0.5 s.
    animator.CrossFadeGesture(Clip("Slash", 1.0f), 2.0f, nullptr, 0.25f, 0.25f);
    EXPECT_DOUBLE_EQ(animator.GestureEndTime(), 0.5);
    world.StepFrames(16, kFrame);  // 0.25
    ASSERT_NE(animator.CurrentGesture(), nullptr);
    EXPECT_EQ(animator.CurrentGesture()->name, "Slash");

    // Stop-then-cross-fade, as a clip that interrupts another is played.
    auto mask = std::make_shared<const AvatarMask>(AvatarMask{"Arms"});
    animator.StopGesture(0.1f);
    // The stop at 0.25 with a 0.1 s fade moves the end from 0.5 to 0.35. The tolerance absorbs the
    // rounding of 0.1f.
    EXPECT_NEAR(animator.GestureEndTime(), 0.35, 1e-6);
    animator.CrossFadeGesture(Clip("Parry", 0.75f), 1.0f, mask, 0.1f, 0.2f);
    EXPECT_EQ(animator.CurrentGesture()->name, "Parry");
    // Starts at 0.25 and lasts 0.75 s at speed 1.
    EXPECT_DOUBLE_EQ(animator.GestureEndTime(), 1.0);

    const auto& r = animator.Records();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].kind, AnimationRecord::Kind::Gesture);
    // The end moved twice: the stop brought it from 0.5 to 0.35, then the new gesture starting at
    // 0.25 cut the rest of the fade.
    EXPECT_DOUBLE_EQ(r[0].endTime, 0.25);  // cut when the next gesture came
    EXPECT_EQ(r[1].kind, AnimationRecord::Kind::StopGesture);
    EXPECT_FLOAT_EQ(r[1].transition, 0.1f);
    EXPECT_EQ(r[2].name, "Parry");
    EXPECT_EQ(r[2].mask, "Arms");
    EXPECT_FLOAT_EQ(r[2].speed, 1.0f);
    EXPECT_FLOAT_EQ(r[2].transition, 0.1f);
    EXPECT_FLOAT_EQ(r[2].transitionOut, 0.2f);
    EXPECT_DOUBLE_EQ(r[2].startTime, 0.25);
    EXPECT_DOUBLE_EQ(r[2].endTime, 1.0);

    // A longer fade than the time left does not prolong it; it ends by itself.
    world.StepFrames(32, kFrame);  // 0.75
    // From 0.75 a 5 s fade would reach 5.75, but the clip's own end at 1.0 is earlier and wins.
    animator.StopGesture(5.0f);
    EXPECT_DOUBLE_EQ(animator.GestureEndTime(), 1.0);
    world.StepFrames(16, kFrame);  // 1.0
    // The end time is exclusive: at exactly 1.0 the gesture no longer plays.
    EXPECT_FALSE(animator.IsPlayingGesture());
    EXPECT_EQ(animator.CurrentGesture(), nullptr);

    LogCapture log;
    // A null clip logs one entry and starts no gesture.
    animator.CrossFadeGesture(nullptr, 1.0f, nullptr, 0.1f, 0.1f);
    EXPECT_EQ(log.Entries().size(), 1u);
    EXPECT_FALSE(animator.IsPlayingGesture());
}

// Checks bone lookup before a rig exists, on the built skeleton, after a bone is destroyed, with
// the humanoid flag cleared and with a bone set by hand.
TEST_F(AnimatorFixture, HumanoidBonesByNumber) {
    Character& character = hero.AddComponent<Character>();
    EXPECT_EQ(character.GetCharacterAnimator(), &animator);
    EXPECT_FALSE(character.IsHumanoid());
    EXPECT_EQ(animator.GetBoneTransform(HumanBone::Chest), nullptr);

    // Moved before the skeleton is built, so the chest check below shows that the bones follow the
    // character's position and not the world's origin.
    hero.SetPosition({2.0f, 0.0f, 0.0f});
    animator.BuildHumanoidSkeleton();
    EXPECT_TRUE(character.IsHumanoid());
    struct Case {
        // Plain numbers instead of enumerators pin the numbering itself, so reordering the enum
        // would fail here.
        int bone;
        const char* name;
    } cases[] = {{0, "Hips"},      {5, "LeftFoot"},      {6, "RightFoot"},     {8, "Chest"},
                 {15, "LeftLowerArm"}, {16, "RightLowerArm"}, {17, "LeftHand"}, {18, "RightHand"},
                 {54, "UpperChest"}};
    for (const Case& c : cases) {
        SceneObject* bone = animator.GetBoneTransform(c.bone);
        // An assertion, because the lines below dereference the bone.
        ASSERT_NE(bone, nullptr) << c.bone;
        EXPECT_EQ(bone->Name(), c.name);
        EXPECT_EQ(HumanBoneName(c.bone), std::string(c.name));
        EXPECT_TRUE(bone->IsChildOf(hero));
    }
    // Placed on the character: the chest at chest height above it.
    EXPECT_NEAR(glm::length(animator.GetBoneTransform(HumanBone::Chest)->Position() - glm::vec3(2.0f, 1.3f, 0.0f)),
                0.0f, 1e-5f);
    // Hands hang from the lower arms.
    EXPECT_EQ(animator.GetBoneTransform(HumanBone::RightHand)->Parent(),
              animator.GetBoneTransform(HumanBone::RightLowerArm));
    // Unmapped, out of range, destroyed, or a generic rig: none.
    EXPECT_EQ(animator.GetBoneTransform(HumanBone::LeftThumbDistal), nullptr);
    EXPECT_EQ(animator.GetBoneTransform(-1), nullptr);
    EXPECT_EQ(animator.GetBoneTransform(kHumanBoneCount), nullptr);
    // The lookup gives null right after the destruction, with no frame stepped in between.
    world.Destroy(*animator.GetBoneTransform(HumanBone::LeftHand));
    EXPECT_EQ(animator.GetBoneTransform(HumanBone::LeftHand), nullptr);
    // Clearing the flag hides the chest although its object still exists.
    animator.isHumanoid = false;
    EXPECT_EQ(animator.GetBoneTransform(HumanBone::Chest), nullptr);
    EXPECT_FALSE(character.IsHumanoid());

    // A bone mapped by hand.
    SceneObject& sword = world.CreateObject("Socket", &hero);
    animator.SetBone(HumanBone::RightHand, &sword);
    // Setting a bone turned the flag on again; number 18 is the right hand, whose mapping now
    // gives the socket.
    EXPECT_TRUE(animator.isHumanoid);
    EXPECT_EQ(animator.GetBoneTransform(18), &sword);
}

// Overfills the history to check that the oldest entries go first and that later changes still
// reach the right entry once positions have shifted.
TEST_F(AnimatorFixture, TheRecordKeepsTheNewestEntriesUpToItsLimit) {
    animator.SetState(guard, nullptr, 1, 1.0f, 0.0f, 1.0f);  // entry 0, dropped below
    // One state and total - 1 gestures make 44 entries too many. The state and g1 to g43 are
    // dropped, which leaves g44 in front.
    const size_t total = CharacterAnimator::kRecordLimit + 44;
    for (size_t i = 1; i < total; ++i) {
        // A step before each gesture gives it a start time of its own. The clips last 10 s, so
        // each is cut by its successor long before its natural end.
        world.Step(kFrame);
        animator.CrossFadeGesture(Clip(("g" + std::to_string(i)).c_str(), 10.0f), 1.0f, nullptr, 0.0f, 0.0f);
    }
    const auto& r = animator.Records();
    ASSERT_EQ(r.size(), CharacterAnimator::kRecordLimit);
    EXPECT_EQ(r.front().name, "g44");
    EXPECT_EQ(r.back().name, "g" + std::to_string(total - 1));
    // Each gesture was ended by the next; the newest is still playing.
    EXPECT_DOUBLE_EQ(r[r.size() - 2].endTime, r.back().startTime);
    // Entries found by their index after the drops: the state's, long gone,
    // changes nothing; the playing gesture's gets its stop.
    animator.SetState(stance, nullptr, 1, 1.0f, 0.0f, 1.0f);
    animator.StopGesture(0.5f);
    ASSERT_EQ(r.size(), CharacterAnimator::kRecordLimit);
    // The new state and the stop added two entries, pushing out g44 and g45 and leaving the last
    // gesture third from the end.
    EXPECT_EQ(r.front().name, "g46");
    EXPECT_EQ(r[r.size() - 3].name, "g" + std::to_string(total - 1));
    // The 0.5 s fade is shorter than the time left in the 10 s clip, so it sets the end.
    EXPECT_DOUBLE_EQ(r[r.size() - 3].endTime, world.GameTime() + 0.5);
    EXPECT_EQ(r[r.size() - 2].name, "SwordStance");
    EXPECT_EQ(r.back().kind, AnimationRecord::Kind::StopGesture);
}
