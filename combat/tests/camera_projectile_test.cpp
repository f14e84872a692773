/*
 * Drives aiming cameras, the wall probe, the field-of-view tween, homing shots and the targeting
 * bindings through small simulated worlds. Each test builds its objects with the helpers, advances
 * the world in frames of 1/64 s and compares component fields, positions or recorded events.
 * Several expected values are worked out from that frame length, so changing it shifts the
 * propulsion results. Input axes and global variables are shared state that the fixture clears in
 * SetUp, which keeps one test's input out of the next.
 */
#include <cmath>

#include "combat/cameras.h"
#include "combat/homing_projectile.h"
#include "combat/spawning.h"
#include "combat/weapon_stash.h"
#include "combat_fixture.h"
#include "platform/engine/log.h"
#include "platform/framework/registry.h"

using namespace combat_test;

namespace {

// A routine host.
class Host : public platform::Component {};

// The helpers return references to objects that the world owns, so a reference must not be used
// after its object is destroyed or the world is rebuilt.
class Cameras : public CombatWorld {
protected:
    // A camera whose controller starts on an aiming motor around the player.
    CameraMotorTypeAiming& MakeAimingCamera() {
        MakePlayer();
        SceneObject& camera = MakeCamera();
        auto& controller = camera.AddComponent<platform::CameraController>();
        SceneObject& motorObject = world->CreateObject("Aim");
        auto& motor = motorObject.AddComponent<platform::CameraMotor>();
        auto& type = motor.SetMotorType<CameraMotorTypeAiming>();
        // The motor sits on its own object, and this assignment is what links the camera to it.
        controller.initialCameraMotor = &motor;
        return type;
    }
    SceneObject& MakeWall(float z, SceneObject* parent = nullptr) {
        SceneObject& wall = world->CreateObject("Wall", parent);
        // The box is 0.1 thick and its centre lies 0.05 beyond z, so the near face is exactly at
        // z: for z = 2 the wall spans 2.0 to 2.1.
        wall.SetPosition({0.0f, 0.0f, z + 0.05f});
        wall.AddComponent<platform::BoxCollider>().size = {10.0f, 10.0f, 0.1f};
        return wall;
    }
};

float YawOf(const SceneObject& o) {
    const glm::vec3 f = o.Forward();
    // The x component goes first, so yaw is 0 along +z and grows towards +x: a forward of (1, 0,
    // 0) gives 90 degrees.
    return glm::degrees(std::atan2(f.x, f.z));
}

}  // namespace

TEST_F(Cameras, AimingMotorClampsPitchAndZoom) {
    CameraMotorTypeAiming& aim = MakeAimingCamera();
    // The first step starts the motor, which makes its own pivot object; the assertions below stop
    // the test before a null pivot is dereferenced.
    Step();
    ASSERT_TRUE(aim.motorEnabled);
    ASSERT_NE(aim.pivot.Get(), nullptr);
    EXPECT_EQ(aim.pivot->Name(), "Aim Pivot");
    // One axis unit turns the pitch by 10 degrees and the range ends at 60 either way: 3 gives 30,
    // while 7 would give 70 and is held at 60.
    struct Case {
        float axis;
        float pitch;
    } cases[] = {{3.0f, 30.0f}, {7.0f, 60.0f}, {-7.0f, -60.0f}};
    for (const Case& c : cases) {
        // The pitch accumulates over steps, so it is put back to zero to make each case
        // independent of the one before.
        aim.targetRotationY = 0.0f;
        platform::Input::SetAxis("Mouse Y", c.axis);
        Step();
        EXPECT_FLOAT_EQ(aim.targetRotationY, c.pitch) << c.axis;
    }
    platform::Input::SetAxis("Mouse Y", 0.0f);
    EXPECT_EQ(aim.desiredZoom, 3.0f);
    platform::Input::SetAxis("Mouse ScrollWheel", 1.0f);
    Step();
    EXPECT_EQ(aim.desiredZoom, 1.0f);
    // The current zoom reaches the desired one within the same step; there is no easing to wait
    // for here.
    EXPECT_EQ(aim.currentZoom, 1.0f);
}

// The first pitch is the target's, taken as a signed angle: a target pitched
// 10 degrees (350 in its Euler angles) starts the camera at -10, not at the
// top of its range.
TEST_F(Cameras, AimingMotorStartsAtTheTargetsSignedPitch) {
    struct Case {
        float pitch, expected;
    } cases[] = {{-10.0f, -10.0f}, {25.0f, 25.0f}, {-80.0f, -60.0f}};
    for (const Case& c : cases) {
        // The first case uses the world that gtest has already set up, so only later cases rebuild
        // it. The last world is left for gtest's own TearDown. The cases cannot share a world,
        // because the starting pitch is taken once.
        if (&c != cases) {  // a fresh world for each case
            TearDown();
            SetUp();
        }
        CameraMotorTypeAiming& aim = MakeAimingCamera();
        world->Find("Player", true)->SetRotation(platform::FromEuler({c.pitch, 0.0f, 0.0f}));
        Step();
        Step();
        EXPECT_NEAR(aim.targetRotationY, c.expected, 1e-3f) << c.pitch;
    }
}

// The result is the distance to the nearest wall face less 0.4, held between the limits 1 and 10.
// A face at 2.0 gives 1.6, and one at 6.0 gives 5.6. No step runs between the changes and the
// probes, so moved and destroyed walls must show in the very next query.
TEST_F(Cameras, WallProbeTakesTheNearestHitWithinTheLimits) {
    WallDetector probe;
    const glm::vec3 origin(0.0f), forward(0.0f, 0.0f, 1.0f);
    EXPECT_EQ(probe.GetDistance(1.0f, 10.0f, 0.4f, kWallClipLayers, forward, origin, nullptr), 10.0f);  // no camera hook
    MakeCamera({50.0f, 0.0f, 0.0f});
    // The farther wall is made first, so returning whichever wall was created first would fail the
    // next check.
    SceneObject& far = MakeWall(6.0f);
    SceneObject& wall = MakeWall(2.0f);
    EXPECT_NEAR(probe.GetDistance(1.0f, 10.0f, 0.4f, kWallClipLayers, forward, origin, nullptr), 1.6f, 1e-3f);
    // The centre is set directly here, which puts the face at 1.2; less 0.4 that is 0.8, below the
    // near limit of 1.
    wall.SetPosition({0.0f, 0.0f, 1.25f});
    EXPECT_EQ(probe.GetDistance(1.0f, 10.0f, 0.4f, kWallClipLayers, forward, origin, nullptr), 1.0f);  // the near limit
    world->Destroy(wall);
    EXPECT_NEAR(probe.GetDistance(1.0f, 10.0f, 0.4f, kWallClipLayers, forward, origin, nullptr), 5.6f, 1e-3f);
    // A wall that belongs to the target does not count.
    SceneObject& target = world->CreateObject("Target");
    far.SetParent(&target);
    EXPECT_EQ(probe.GetDistance(1.0f, 10.0f, 0.4f, kWallClipLayers, forward, origin, &target), 10.0f);
    // The same wall counts again once no target is given, so the exclusion depends on the target
    // argument and not on the wall having a parent.
    EXPECT_NEAR(probe.GetDistance(1.0f, 10.0f, 0.4f, kWallClipLayers, forward, origin, nullptr), 5.6f, 1e-3f);
}

TEST_F(Cameras, FieldOfViewTween) {
    Host& host = world->CreateObject("Host").AddComponent<Host>();
    {
        platform::LogCapture log;
        // The routine must cope with there being no camera yet: it logs and leaves nothing for the
        // later tweens to trip over.
        host.StartRoutine(CameraManager::ChangeFieldOfView(40.0f, 0.5f));
        EXPECT_TRUE(log.ContainsSubstring("no camera is registered with the camera hook"));
    }
    platform::Camera* camera = MakeCamera().GetComponent<platform::Camera>();
    host.StartRoutine(CameraManager::ChangeFieldOfView(40.0f, 0.0f));
    EXPECT_EQ(camera->fieldOfView, 40.0f);  // at once, in the same frame

    platform::RoutineHandle tween = host.StartRoutine(CameraManager::ChangeFieldOfView(80.0f, 0.5f));
    // 16 frames are 0.25 s, half of the tween, so the value must lie strictly between both ends
    // whatever the easing curve.
    Step(16);
    EXPECT_GT(camera->fieldOfView, 40.0f);
    EXPECT_LT(camera->fieldOfView, 80.0f);
    ASSERT_TRUE(world->StepUntil([&] { return !tween.IsRunning(); }, kFrame, 2.0));
    // Exact equality is intended: the tween has to finish on the requested value, not merely close
    // to it.
    EXPECT_EQ(camera->fieldOfView, 80.0f);
}

// The target stands at a yaw of 25 degrees and the shot turns at most 10 per step, so it passes 10
// and 20, then turns only the remaining 5 and stays at 25 without overshooting.
TEST_F(Cameras, HomingTurnsByTheMaximumAngleEachStep) {
    SceneObject& target = world->CreateObject("Target");
    const float a = glm::radians(25.0f);
    target.SetPosition({10.0f * std::sin(a), 0.0f, 10.0f * std::cos(a)});
    SceneObject& shot = world->CreateObject("Shot");
    auto& body = shot.AddComponent<platform::Rigidbody>();
    body.useGravity = false;
    auto& homing = shot.AddComponent<HomingProjectile>();
    homing.targetMode = HomingProjectile::TargetingMode::Target;
    homing.targetObject = platform::ObjectSelector::Of(&target);
    homing.secondsToWaitBeforePropelling = 0.0f;
    homing.velocity = 0.0f;  // stays where it is, so the goal does not move
    const float expected[] = {10.0f, 20.0f, 25.0f, 25.0f};
    for (float yaw : expected) {
        Step();
        EXPECT_NEAR(YawOf(shot), yaw, 1e-3f);
    }
}

TEST_F(Cameras, HomingPropulsionWindowAndMissingTarget) {
    Targeter& targeter = MakePlayer().AddComponent<Targeter>();  // holds no target
    (void)targeter;
    SceneObject& target = world->CreateObject("Target");
    target.SetPosition({0.0f, 0.0f, 1000.0f});
    SceneObject& shot = world->CreateObject("Shot");
    shot.AddComponent<platform::Rigidbody>().useGravity = false;
    auto& homing = shot.AddComponent<HomingProjectile>();
    // 40 frames are longer than the 0.5 s wait before propulsion, so a timer that ran without a
    // target would show up here.
    Step(40);
    EXPECT_EQ(homing.propulsionTimer, 0.0f);  // no target: the window is not used up
    EXPECT_EQ(homing.ammoRigidbody->Velocity(), glm::vec3(0.0f));

    homing.targetMode = HomingProjectile::TargetingMode::Target;
    homing.targetObject = platform::ObjectSelector::Of(&target);
    // 31 frames are 0.484 s, just short of the wait. The 32nd makes 0.5 s and adds the first push:
    // 25 * 100 / 64 = 39.06 along z.
    Step(31);
    EXPECT_EQ(homing.ammoRigidbody->Velocity(), glm::vec3(0.0f));
    Step();  // 0.5 s
    EXPECT_NEAR(homing.ammoRigidbody->Velocity().z, 25.0f * 100.0f / 64.0f, 1e-3f);
    // With the 32 frames already run this makes 640, which is 10 s at 1/64 s each and the end of
    // the window.
    Step(64 * 10 - 32);  // 10 s after the first step with a target
    EXPECT_FLOAT_EQ(homing.propulsionTimer, 10.0f);
    // The target is moved straight to the side of the shot's present position, so a shot still
    // homing would turn clearly within three steps.
    target.SetPosition(shot.Position() + glm::vec3(1000.0f, 0.0f, 0.0f));
    const float yaw = YawOf(shot);
    Step(3);
    EXPECT_NEAR(YawOf(shot), yaw, 1e-4f);  // past the window: no more turning
}

TEST_F(Cameras, TargetingBindings) {
    // The types have to be registered before the registry is asked for them by name.
    RegisterCombatTypes();
    for (const char* name : {"AcquireInitialTargetAction", "CycleToNextTargetAction", "SetCurrentTargetAction",
                             "SetTargetingEnabledAction", "ToggleTargetingEnabledAction",
                             "StartAimingAtCurrentTargetAction", "StopAimingAtCurrentTargetAction",
                             "ReplaceObjectAction", "SpawnAction", "DespawnAction", "GiveMeleeWeaponAction",
                             "TakeMeleeWeaponAction", "TakeCurrentWeaponAction", "DrawMeleeWeaponFromStashAction",
                             "CycleToNextWeaponAction", "CycleToNextAmmoAction", "CycleToNextFireModeAction",
                             "AttackWithEquippedWeaponAction", "StopAttackingWithEquippedWeaponAction"})
        EXPECT_TRUE(platform::Registry::Actions().Has(name)) << name;
    EXPECT_TRUE(platform::Registry::Conditions().Has("HasTargetCondition"));
    EXPECT_TRUE(platform::Registry::Conditions().Has("IsAimingAtCurrentTargetCondition"));
    for (const char* name : {"OnTargetChangedTrigger", "OnContinuingToBeTargetedTrigger", "OnTargetBecomeUntargetableTrigger"})
        EXPECT_TRUE(platform::Registry::Triggers().Has(name)) << name;

    Targeter& t = MakePlayer().AddComponent<Targeter>();
    t.isTargetingEnabled = true;
    // Automatic acquisition is off so that only the action below can choose a target, and the
    // visibility check is off because this test makes no camera.
    t.isAcquireInitialTargetEnabled = false;
    t.onlyTargetVisibleToCamera = false;
    Targetable& a = MakeCandidate("A", {2.0f, 0.0f, 0.0f});
    SceneObject& watcher = world->CreateObject("Watcher");
    auto& changed = watcher.AddComponent<OnTargetChangedTrigger>();
    std::vector<SceneObject*> fired;
    changed.EventFired.Add([&fired](SceneObject* o) { fired.push_back(o); });
    auto& untargetable = watcher.AddComponent<OnTargetBecomeUntargetableTrigger>();
    untargetable.targetable = &a;
    int lost = 0;
    untargetable.EventFired.Add([&lost](SceneObject*) { ++lost; });
    Step();

    SetCurrentTargetAction set;
    set.currentTargetVariable = platform::VariableReference::Global("chosen");
    // The return value says whether the action is finished: true ends it in this frame, false
    // keeps it until the next.
    EXPECT_TRUE(set.InstantExecute(nullptr));  // nothing in the variable: ends at once
    EXPECT_FALSE(t.HasTarget());
    platform::GlobalVariables::Set("chosen", &a.Owner());
    EXPECT_FALSE(set.InstantExecute(nullptr));  // acted; completes in the next frame
    EXPECT_TRUE(t.IsCurrentTarget(&a.Owner()));
    HasTargetCondition has;
    EXPECT_TRUE(has.Check(nullptr));
    EXPECT_EQ(fired, std::vector<SceneObject*>{&a.Owner()});

    // The untargetable trigger fires once per change to untargetable.
    for (int round = 1; round <= 2; ++round) {
        a.Owner().SetActive(false);
        // Three steps pass while the object stays inactive, so a trigger that fired on each frame
        // instead of on the change would count too high.
        Step(3);
        EXPECT_EQ(lost, round);
        a.Owner().SetActive(true);
        Step(2);
    }
    // The second round adds no event, because the target was released in the first and becoming
    // active again does not select it.
    EXPECT_EQ(fired, (std::vector<SceneObject*>{&a.Owner(), nullptr}));  // released once when it went
    EXPECT_FALSE(has.Check(nullptr));

    // Replacing an object makes the instance where it stood and destroys it.
    ReplaceObjectAction replace;
    replace.objectToInstantiate = platform::Template{"Debris", [](SceneObject&) {}};
    SceneObject& crate = world->CreateObject("Crate");
    crate.SetPosition({4.0f, 0.0f, 1.0f});
    // The crate is passed as the invoker, and no other object to replace is named. The step that
    // follows lets its destruction take effect before the search by name.
    replace.InstantExecute(&crate);
    Step();
    EXPECT_EQ(world->Find("Crate"), nullptr);
    ASSERT_NE(world->Find("Debris"), nullptr);
    EXPECT_EQ(world->Find("Debris")->Position(), glm::vec3(4.0f, 0.0f, 1.0f));
}
