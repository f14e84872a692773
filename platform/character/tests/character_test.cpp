// Kinematic locomotion: moving to a point, curve-driven movement, the busy
// flag, the face-direction override and the dash action, by stepping frames.
#include "platform/character/character.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/character/animator.h"
#include "platform/character/dash.h"
#include "platform/engine/log.h"
#include "platform/engine/world.h"
#include "platform/framework/action_list.h"
#include "platform/framework/content.h"
#include "platform/framework/registry.h"

using namespace platform;

namespace {

constexpr double kFrame = 1.0 / 64.0;  // exact in binary floating point

struct CharacterFixture : ::testing::Test {
    World world;
    SceneObject& hero = world.CreateObject("Hero");
    Character& character = hero.AddComponent<Character>();
    CharacterLocomotion& locomotion = character.characterLocomotion;
};

float YawOf(const SceneObject& o) {
    const glm::vec3 f = o.Forward();
    return glm::degrees(std::atan2(f.x, f.z));
}

}  // namespace

TEST_F(CharacterFixture, MovesToAPointAndReportsArrival) {
    int arrived = 0, abandoned = 0;
    locomotion.MoveTo({4.0f, 3.0f, 0.0f}, 0.05f, [&](bool ok) { ok ? ++arrived : ++abandoned; });
    world.StepFrames(32, kFrame);
    // 4 m/s for half a second; the point's height is ignored and the character stays grounded.
    EXPECT_NEAR(hero.Position().x, 2.0f, 1e-5f);
    EXPECT_FLOAT_EQ(hero.Position().y, 0.0f);
    EXPECT_TRUE(character.IsGrounded());
    EXPECT_TRUE(locomotion.IsMovingToPoint());
    // Turned to face the way it moves (540 degrees per second reaches 90 well within the half second).
    EXPECT_NEAR(YawOf(hero), 90.0f, 1e-3f);
    EXPECT_NEAR(glm::length(locomotion.MovementDirection() - glm::vec3(1, 0, 0)), 0.0f, 1e-5f);
    EXPECT_NEAR(locomotion.ForwardSpeed().z, 4.0f, 1e-3f);  // in its own axes: straight ahead
    EXPECT_NEAR(locomotion.ForwardSpeed().x, 0.0f, 1e-3f);

    world.StepFrames(40, kFrame);
    EXPECT_EQ(arrived, 1);
    EXPECT_EQ(abandoned, 0);
    EXPECT_FALSE(locomotion.IsMovingToPoint());
    EXPECT_NEAR(hero.Position().x, 4.0f, 0.05f);
    EXPECT_EQ(glm::length(locomotion.Velocity()), 0.0f);

    // A new move replaces the one in progress, which reports that it did not arrive.
    locomotion.MoveTo({10.0f, 0.0f, 0.0f}, 0.05f, [&](bool ok) { ok ? ++arrived : ++abandoned; });
    locomotion.MoveTo({4.0f, 0.0f, 10.0f});
    EXPECT_EQ(abandoned, 1);
    locomotion.canRun = false;  // walks at 2 m/s
    world.StepFrames(64, kFrame);
    EXPECT_NEAR(hero.Position().z, 2.0f, 1e-4f);
}

TEST_F(CharacterFixture, CurveDrivenMovementFollowsItsCurvesForItsDuration) {
    const AnimationCurve one = AnimationCurve::Flat({{0.0f, 1.0f}, {1.0f, 1.0f}});
    const AnimationCurve zero = AnimationCurve::Flat({{0.0f, 0.0f}, {1.0f, 0.0f}});
    hero.SetRotation(AngleAxis(90.0f, {0, 1, 0}));  // facing +X
    world.Step(kFrame);                              // wakes; standing still keeps the facing

    struct Case {
        float multiplier, duration;
        const AnimationCurve *forward, *sides;
        glm::vec3 moved;
    } cases[] = {
        {2.0f, 0.5f, &one, &zero, {1.0f, 0.0f, 0.0f}},    // 2 m/s forward for 0.5 s
        {1.0f, 0.25f, &zero, &one, {0.0f, 0.0f, -0.25f}},  // to its right (-Z when facing +X)
        {3.0f, 0.0f, &one, &one, {0.0f, 0.0f, 0.0f}},     // no duration: no movement
    };
    for (const Case& c : cases) {
        const glm::vec3 start = hero.Position();
        locomotion.RootMovement(c.multiplier, c.duration, 1.0f, *c.forward, *c.sides, zero);
        world.StepFrames(64, kFrame);
        EXPECT_FALSE(locomotion.IsRootMoving());
        EXPECT_NEAR(glm::length(hero.Position() - start - c.moved), 0.0f, 1e-4f) << c.duration;
    }

    // Zero at both keys but not between them (its tangents): 4s(1-s) m/s along its
    // forward, a third of a metre over half a second.
    const AnimationCurve bump({Keyframe{0.0f, 0.0f, 0.0f, 4.0f}, Keyframe{1.0f, 0.0f, -4.0f, 0.0f}});
    const glm::vec3 beforeBump = hero.Position();
    locomotion.RootMovement(1.0f, 0.5f, 1.0f, bump, zero, zero);
    world.StepFrames(64, kFrame);
    EXPECT_NEAR(hero.Position().x - beforeBump.x, 1.0f / 3.0f, 0.01f);

    // An upward curve lifts the character off the ground; gravity brings it back.
    const AnimationCurve up = AnimationCurve::Flat({{0.0f, 3.0f}, {1.0f, 3.0f}});
    locomotion.RootMovement(1.0f, 0.25f, 1.0f, zero, zero, up);
    world.StepFrames(8, kFrame);
    EXPECT_FALSE(character.IsGrounded());
    EXPECT_GT(hero.Position().y, 0.2f);
    world.StepFrames(128, kFrame);
    EXPECT_TRUE(character.IsGrounded());
    EXPECT_FLOAT_EQ(hero.Position().y, 0.0f);
}

TEST_F(CharacterFixture, BusyCharacterIgnoresDirectionalInput) {
    locomotion.isBusy = true;
    locomotion.SetDirectionalDirection({0, 0, 1});
    world.StepFrames(16, kFrame);
    EXPECT_EQ(hero.Position(), glm::vec3(0.0f));

    locomotion.isBusy = false;
    locomotion.SetDirectionalDirection({0, 0, 2});  // longer than 1 counts as 1
    world.StepFrames(16, kFrame);
    EXPECT_NEAR(hero.Position().z, 1.0f, 1e-5f);

    // Becoming busy stops the held input, and it does not come back by itself.
    locomotion.isBusy = true;
    world.StepFrames(4, kFrame);
    locomotion.isBusy = false;
    world.StepFrames(4, kFrame);
    EXPECT_NEAR(hero.Position().z, 1.0f, 1e-5f);
}

TEST_F(CharacterFixture, FaceDirectionOverrideFollowsAMovingTarget) {
    SceneObject& foe = world.CreateObject("Foe");
    foe.SetPosition({5.0f, 0.0f, 0.0f});
    locomotion.SetFaceDirectionOverride(FaceDirection::Target, TargetPosition::Following(&foe));
    EXPECT_EQ(locomotion.CurrentFaceDirection(), FaceDirection::Target);
    world.StepFrames(4, kFrame);
    // 540 degrees per second: 8.4375 degrees per frame.
    EXPECT_NEAR(YawOf(hero), 4 * 8.4375f, 1e-3f);
    world.StepFrames(30, kFrame);
    EXPECT_NEAR(YawOf(hero), 90.0f, 1e-3f);

    foe.SetPosition({0.0f, 0.0f, -5.0f});  // behind: turns the shorter way round
    world.StepFrames(30, kFrame);
    EXPECT_NEAR(std::abs(YawOf(hero)), 180.0f, 1e-3f);

    // Walking sideways, it keeps facing the target.
    locomotion.SetDirectionalDirection({1, 0, 0});
    world.StepFrames(8, kFrame);
    const glm::vec3 toFoe = glm::normalize(foe.Position() - hero.Position());
    EXPECT_NEAR(glm::dot(hero.Forward(), toFoe), 1.0f, 1e-4f);
    EXPECT_NEAR(hero.Position().x, 0.5f, 1e-5f);

    // Without the override the character faces the way it moves again.
    locomotion.ClearFaceDirectionOverride();
    world.StepFrames(30, kFrame);
    EXPECT_NEAR(YawOf(hero), 90.0f, 1e-3f);

    // A target whose object is gone leaves the facing as it was.
    locomotion.SetDirectionalDirection({0, 0, 0});
    locomotion.SetFaceDirectionOverride(FaceDirection::Target, TargetPosition::Following(&foe));
    world.Destroy(foe);
    world.StepFrames(8, kFrame);
    EXPECT_NEAR(YawOf(hero), 90.0f, 1e-3f);
}

TEST_F(CharacterFixture, DashActionBurstsAlongTheChosenDirection) {
    SceneObject& listObject = world.CreateObject("Evade");
    ActionList& list = listObject.AddComponent<ActionList>();
    auto& dash = list.Add<ActionCharacterDash>();
    dash.character = CharacterSelector::Of(&hero);
    dash.direction = ActionCharacterDash::Direction::CharacterBackward;
    dash.impulse = 8.0;
    dash.duration = 0.25;
    dash.drag = 0.0;
    world.Step(kFrame);

    bool finished = false;
    list.Execute(nullptr, [&] { finished = true; });
    EXPECT_TRUE(finished);  // instant: the character dashes over the next frames
    EXPECT_TRUE(locomotion.IsDashing());
    world.StepFrames(32, kFrame);
    EXPECT_FALSE(locomotion.IsDashing());
    EXPECT_NEAR(hero.Position().z, -2.0f, 1e-5f);  // 8 m/s for 0.25 s, backwards

    // Drag slows it: less distance over the same time.
    EXPECT_NEAR(YawOf(hero), 0.0f, 1e-4f);  // a dash does not turn the character
    dash.drag = 5.0;
    list.Execute(nullptr);
    world.StepFrames(32, kFrame);
    const float travelled = -2.0f - hero.Position().z;
    EXPECT_GT(travelled, 1.0f);
    EXPECT_LT(travelled, 2.0f);

    // No character: nothing happens and the list goes on.
    dash.character = CharacterSelector::Of(nullptr);
    finished = false;
    list.Execute(nullptr, [&] { finished = true; });
    EXPECT_TRUE(finished);
    EXPECT_FALSE(locomotion.IsDashing());
}

TEST(ActionCharacterDash, ReadsFromContent) {
    RegisterCharacterTypes();
    RegisterCharacterTypes();  // once only
    ASSERT_TRUE(Registry::Actions().Has("ActionCharacterDash"));
    const auto json = nlohmann::json::parse(
        R"({"type": "ActionCharacterDash", "character": "invoker", "direction": "CharacterLeft", "impulse": 6})");
    ContentErrors errors;
    std::unique_ptr<Action> made;
    {
        ContentReader reader(json, "dash.json", errors);
        ASSERT_TRUE(reader.Read(made));
    }
    EXPECT_TRUE(errors.Empty());
    auto* dash = dynamic_cast<ActionCharacterDash*>(made.get());
    ASSERT_NE(dash, nullptr);
    EXPECT_EQ(dash->direction, ActionCharacterDash::Direction::CharacterLeft);
    EXPECT_EQ(dash->character.type, CharacterSelector::Type::Invoker);
    EXPECT_FLOAT_EQ(dash->impulse.GetValue(nullptr), 6.0f);
    EXPECT_FLOAT_EQ(dash->duration.GetValue(nullptr), 0.2f);
}
