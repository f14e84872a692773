// The camera controller follows its current motor, blends between motors
// over the transition time and smooths unless the motor asks for none.
#include "platform/character/camera.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/input.h"
#include "platform/engine/log.h"
#include "platform/engine/world.h"
#include "platform/framework/hooks.h"

using namespace platform;

namespace {

// A power of two is exact in binary, so frame counts add up to exact times: 32 frames are 0.5 s,
// the transition time used below.
constexpr double kFrame = 1.0 / 64.0;

// A fixed camera that notes its enable and disable calls.
class NotingMotorType : public CameraMotorTypeFixed {
public:
    // Not owned. Both motors write into the fixture's one list, so the order of calls between them
    // can be compared. The overrides below dereference it unchecked, so it must be set before the
    // controller enables the motor.
    std::vector<std::string>* notes = nullptr;
    std::string tag;
    bool smooth = true;
    void EnableMotor() override { notes->push_back(tag + ":enable"); }
    void DisableMotor() override { notes->push_back(tag + ":disable"); }
    bool UseSmoothPosition() const override { return smooth; }
    bool UseSmoothRotation() const override { return smooth; }
};

// Members are initialised in declaration order, so world must stay first: the objects are created
// from it, then the motors on them, then the types on the motors.
struct CameraFixture : ::testing::Test {
    World world;
    std::vector<std::string> notes;
    SceneObject& cameraObject = world.CreateObject("Main Camera");
    SceneObject& a = world.CreateObject("Motor A");
    SceneObject& b = world.CreateObject("Motor B");
    CameraMotor& motorA = a.AddComponent<CameraMotor>();
    CameraMotor& motorB = b.AddComponent<CameraMotor>();
    NotingMotorType& typeA = motorA.SetMotorType<NotingMotorType>();
    NotingMotorType& typeB = motorB.SetMotorType<NotingMotorType>();
    CameraController* controller = nullptr;

    void SetUp() override {
        // Must come before the first world step, where the controller enables motor A and so
        // writes the first note.
        typeA.notes = typeB.notes = &notes;
        typeA.tag = "A";
        typeB.tag = "B";
        // The motors differ by 8 in x and by 90 degrees of yaw, so an even blend stands at x = 4
        // and looks along 45 degrees.
        a.SetPosition({0.0f, 2.0f, -4.0f});
        b.SetPosition({8.0f, 2.0f, -4.0f});
        b.SetRotation(AngleAxis(90.0f, {0, 1, 0}));
        cameraObject.AddComponent<CameraHook>();
        controller = &cameraObject.AddComponent<CameraController>();
        // The controller takes this up in the first step, so each test starts on motor A after
        // stepping once.
        controller->initialCameraMotor = &motorA;
    }
};

}  // namespace

TEST_F(CameraFixture, ChangesMotorOverItsTransition) {
    world.Step(kFrame);
    EXPECT_EQ(CameraController::Main(), controller);
    EXPECT_EQ(controller->CurrentCameraMotor(), &motorA);
    EXPECT_EQ(typeA.Motor(), &motorA);
    EXPECT_EQ(notes, std::vector<std::string>{"A:enable"});
    EXPECT_EQ(cameraObject.Position(), a.Position());  // the first frame takes the pose at once

    // The old motor is disabled before the new one is enabled, and both happen inside this call,
    // without waiting for a step.
    controller->ChangeCameraMotor(&motorB, 0.5f);
    EXPECT_EQ(notes, (std::vector<std::string>{"A:enable", "A:disable", "B:enable"}));
    EXPECT_TRUE(controller->IsTransitioning());
    world.StepFrames(16, kFrame);  // half the transition: the eased blend is at its middle
    EXPECT_NEAR(cameraObject.Position().x, 4.0f, 1e-4f);
    EXPECT_NEAR(glm::degrees(std::atan2(cameraObject.Forward().x, cameraObject.Forward().z)), 45.0f, 0.05f);
    // 20 of 32 frames: past the middle, but not yet at motor B.
    world.StepFrames(4, kFrame);
    EXPECT_GT(cameraObject.Position().x, 4.0f);
    EXPECT_LT(cameraObject.Position().x, 8.0f);
    // 16 + 4 + 12 = 32 frames, exactly the 0.5 s transition, so the camera must have arrived.
    world.StepFrames(12, kFrame);
    EXPECT_FALSE(controller->IsTransitioning());
    EXPECT_NEAR(glm::length(cameraObject.Position() - b.Position()), 0.0f, 1e-4f);
    EXPECT_NEAR(glm::dot(cameraObject.Forward(), glm::vec3(1, 0, 0)), 1.0f, 1e-5f);

    // The current motor again, or none: nothing changes.
    LogCapture log;
    controller->ChangeCameraMotor(&motorB, 0.5f);
    controller->ChangeCameraMotor(nullptr, 0.5f);
    EXPECT_EQ(notes.size(), 3u);
    // The two calls above leave one log entry between them, and the three notes are still those
    // from before.
    EXPECT_EQ(log.Entries().size(), 1u);
    EXPECT_FALSE(controller->IsTransitioning());

    // No transition time: the next frame is at the new motor.
    controller->ChangeCameraMotor(&motorA, 0.0f);
    world.Step(kFrame);
    EXPECT_EQ(cameraObject.Position(), a.Position());
}

TEST_F(CameraFixture, SmoothsTowardAMovingMotorUnlessItAsksForNone) {
    // Set before the first step, which places the camera on motor A without smoothing. Only the
    // move after it is smoothed.
    controller->smoothPositionDuration = 0.1f;
    world.Step(kFrame);
    a.SetPosition({0.0f, 2.0f, 0.0f});  // 4 m ahead
    world.Step(kFrame);
    const float afterOne = cameraObject.Position().z;
    EXPECT_GT(afterOne, -4.0f);
    EXPECT_LT(afterOne, 0.0f);
    float previous = afterOne;
    // 64 frames are 1 s, ten times the smoothing duration. In every frame the camera may only move
    // forward and may not pass the motor at z = 0.
    for (int i = 0; i < 64; ++i) {
        world.Step(kFrame);
        EXPECT_GE(cameraObject.Position().z, previous);
        EXPECT_LE(cameraObject.Position().z, 0.0f);
        previous = cameraObject.Position().z;
    }
    EXPECT_NEAR(cameraObject.Position().z, 0.0f, 1e-3f);

    // Both smoothing queries now return false, so a jump of 5 m is taken in a single frame and the
    // positions compare exactly equal.
    typeA.smooth = false;
    a.SetPosition({0.0f, 2.0f, 5.0f});
    world.Step(kFrame);
    EXPECT_EQ(cameraObject.Position(), a.Position());
}

TEST_F(CameraFixture, FollowMotorTracksItsTarget) {
    SceneObject& followObject = world.CreateObject("Follow");
    CameraMotor& follow = followObject.AddComponent<CameraMotor>();
    auto& type = follow.SetMotorType<CameraMotorTypeFollow>();
    SceneObject& hero = world.CreateObject("Hero");
    // The expected position is the sum of three parts: hero (0, 0, 0), target offset (0, 1, 0) and
    // motor offset (0, 0, -3) give (0, 1, -3).
    type.target = CameraTarget::Following(&hero, {0.0f, 1.0f, 0.0f});
    type.offset = {0.0f, 0.0f, -3.0f};
    world.Step(kFrame);
    controller->ChangeCameraMotor(&follow, 0.0f);
    world.Step(kFrame);
    EXPECT_NEAR(glm::length(cameraObject.Position() - glm::vec3(0, 1, -3)), 0.0f, 1e-5f);
    EXPECT_NEAR(glm::dot(cameraObject.Forward(), glm::vec3(0, 0, 1)), 1.0f, 1e-5f);

    // A fixed-position target, as the targeter writes one.
    type.target = CameraTarget::At({10.0f, 0.0f, 0.0f});
    ASSERT_TRUE(type.target.Get().has_value());
    world.StepFrames(64, kFrame);
    EXPECT_NEAR(glm::length(cameraObject.Position() - glm::vec3(10, 0, -3)), 0.0f, 1e-3f);

    // Its object gone, a following target resolves to nothing and the motor stays.
    type.target = CameraTarget::Following(&hero);
    // The hero goes after the target was made, so the target still refers to an object that no
    // longer exists when it is resolved.
    world.Destroy(hero);
    EXPECT_FALSE(type.target.Get().has_value());
    world.StepFrames(4, kFrame);
    EXPECT_NEAR(glm::length(cameraObject.Position() - glm::vec3(10, 0, -3)), 0.0f, 1e-3f);
}

TEST(CameraSettings, OrbitRectangleAndInputModes) {
    // The rectangle is shared static state. It is kept here and put back below so that later tests
    // see the original one.
    const ScreenRect rect = CameraSettings::MobileOrbitRect();
    const ScreenRect pixels = rect.Scaled(1000.0f, 500.0f);
    struct Case {
        glm::vec2 point;
        bool inside;
    } cases[] = {{{500.0f, 0.0f}, true},    // lower bounds inclusive
                 {{999.9f, 499.9f}, true},  {{1000.0f, 100.0f}, false},  // upper bounds exclusive
                 {{700.0f, 500.0f}, false}, {{499.9f, 100.0f}, false}};  // the left half moves the hero
    for (const Case& c : cases) EXPECT_EQ(pixels.Contains(c.point), c.inside) << c.point.x << "," << c.point.y;

    // A negative width is stored as 0.
    CameraSettings::SetMobileOrbitRect({0.0f, 0.0f, -1.0f, 1.0f});
    EXPECT_EQ(CameraSettings::MobileOrbitRect().width, 0.0f);
    CameraSettings::SetMobileOrbitRect(rect);

    World world;
    Input::Reset();
    Input::Press(KeyCode::Mouse1);
    world.Step(kFrame);
    EXPECT_TRUE(IsOrbitInputActive(OrbitInput::MouseMove));
    EXPECT_TRUE(IsOrbitInputActive(OrbitInput::HoldRightButton));
    EXPECT_FALSE(IsOrbitInputActive(OrbitInput::HoldLeftButton));
    EXPECT_FALSE(IsOrbitInputActive(OrbitInput::HoldMiddleButton));
    // Input is global too, so the pressed button must not carry over into other tests.
    Input::Reset();
}
