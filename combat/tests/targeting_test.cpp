/*
 * Runs a targeter inside a small simulated world and checks which object it holds, which change
 * events it raises and when. The tests build a player and candidates, call Step to let frames
 * pass, then compare the held target with the names collected in changes. Tracking, distance
 * measuring and release belong to the frame update, so the order of taps, edits and steps is part
 * of what is tested. The later tests add a camera, a melee component or action lists to see what a
 * held target sets off.
 */
#include "combat/cameras.h"
#include "combat/homing_projectile.h"
#include "combat_fixture.h"
#include "melee/character_melee.h"
#include "platform/engine/application.h"
#include "platform/framework/action_list.h"
#include "platform/presentation/ui.h"

using namespace combat_test;

namespace {

// Takes the world, the changes list and the Make helpers from CombatWorld. The test framework
// builds a new fixture object for each TEST_F, so fixture members start anew every time.
class Targeting : public CombatWorld {
protected:
    // The player at the origin with an enabled targeter that needs no camera.
    Targeter& MakeTargeter() {
        SceneObject& p = MakePlayer();
        Targeter& t = p.AddComponent<Targeter>();
        t.isTargetingEnabled = true;
        t.onlyTargetVisibleToCamera = false;
        // The targeter also writes the held target to this global variable; tests read it back as
        // an object, or as null after a release.
        t.currentTargetVariable = platform::VariableReference::Global("target");
        return t;
    }
    // Gives the name of the held target, or "-" when there is none, the same mark that changes
    // uses for an event carrying nothing.
    static std::string Current(const Targeter& t) {
        SceneObject* o = t.GetCurrentTarget();
        return o ? o->Name() : "-";
    }
};

}  // namespace

// An index outside the range is refused and the old one stays. A new layer starts at 0, so 32 and
// -3 both leave index 0 and the mask 1 shifted by 0, which is 1. The layer holding 7 still holds 7
// after being given 40.
TEST(PhysicsLayer, IndexOnlyInsideOneToThirtyOne) {
    struct Case {
        int set;
        int index;
        // An int, like the value of Mask(). Bit 31 is the sign bit, so the last row shifts an
        // unsigned 1 and casts the result.
        int mask;
    } cases[] = {{5, 5, 1 << 5}, {0, 0, 1}, {32, 0, 1}, {-3, 0, 1}, {31, 31, static_cast<int>(1u << 31)}};
    for (const Case& c : cases) {
        PhysicsLayer layer(c.set);
        EXPECT_EQ(layer.LayerIndex(), c.index) << c.set;
        EXPECT_EQ(layer.Mask(), c.mask) << c.set;
    }
    PhysicsLayer kept(7);
    kept.Set(40);
    EXPECT_EQ(kept.LayerIndex(), 7);
}

// The distances from the origin are 3, 3 and 6. A wins the tie with B because it was added first,
// and the one pick raises one event.
TEST_F(Targeting, InitialPickIsNearestAndTiesKeepTableOrder) {
    Targeter& t = MakeTargeter();
    MakeCandidate("A", {3.0f, 0.0f, 0.0f});
    MakeCandidate("B", {-3.0f, 0.0f, 0.0f});  // same distance, added later
    MakeCandidate("C", {6.0f, 0.0f, 0.0f});
    Step();
    EXPECT_EQ(Current(t), "A");
    EXPECT_EQ(changes, std::vector<std::string>{"A"});
    EXPECT_EQ(platform::GlobalVariables::GetObject("target")->Name(), "A");

    // Forward skips the equal one, goes to C, then wraps to the nearest (A).
    const struct {
        // Backward from A finds nothing nearer and wraps to the farthest, C. Backward from C meets
        // A and B at the same distance and takes A, so B is not reached in these four calls.
        bool reverse;
        const char* expected;
    } cycles[] = {{false, "C"}, {false, "A"}, {true, "C"}, {true, "A"}};
    for (const auto& c : cycles) {
        t.CycleToNextTarget(c.reverse);
        EXPECT_EQ(Current(t), c.expected) << c.reverse;
    }
    EXPECT_EQ(changes, (std::vector<std::string>{"A", "C", "A", "C", "A"}));
}

// Separates the automatic pick from a requested one. The flag stops both the pick made in a frame
// and the one cycling would make with no target, while a direct AcquireInitialTarget still works.
TEST_F(Targeting, CyclingByKeysAndWithoutATarget) {
    Targeter& t = MakeTargeter();
    t.isAcquireInitialTargetEnabled = false;
    MakeCandidate("A", {2.0f, 0.0f, 0.0f});
    MakeCandidate("B", {4.0f, 0.0f, 0.0f});
    Step(3);
    EXPECT_FALSE(t.HasTarget());
    t.CycleToNextTarget(false);  // no target, no initial pick allowed: nothing
    EXPECT_FALSE(t.HasTarget());
    t.AcquireInitialTarget();  // allowed on request
    EXPECT_EQ(Current(t), "A");
    platform::Input::Tap(platform::KeyCode::Z);  // backward from the nearest wraps to the farthest
    Step();
    EXPECT_EQ(Current(t), "B");
    // Forward from B, the farthest at 4, wraps round to A at 2. The tap is read in the Step that
    // follows it.
    platform::Input::Tap(platform::KeyCode::C);
    Step();
    EXPECT_EQ(Current(t), "A");
    EXPECT_EQ(changes, (std::vector<std::string>{"A", "B", "A"}));
}

// With a single candidate both directions wrap back to the object already held. Choosing the held
// target again raises no event, so the list keeps its one entry.
TEST_F(Targeting, OneCandidateHeldRaisesNothingWhenCycled) {
    Targeter& t = MakeTargeter();
    MakeCandidate("A", {2.0f, 0.0f, 0.0f});
    Step();
    t.CycleToNextTarget(false);
    t.CycleToNextTarget(true);
    Step(2);
    EXPECT_EQ(Current(t), "A");
    EXPECT_EQ(changes, std::vector<std::string>{"A"});
}

// A candidate enters the proximity list even while targeting is disabled, but its distance stays 0
// until an enabled frame measures it. The pick passes over a distance of 0; otherwise a new object
// would look like the nearest of all.
TEST_F(Targeting, NewCandidateHasNoDistanceUntilRefreshed) {
    Targeter& t = MakeTargeter();
    t.isTargetingEnabled = false;  // the frame's work stops before distances are refreshed
    MakeCandidate("A", {2.0f, 0.0f, 0.0f});
    Step();
    ASSERT_EQ(t.ProximityTargets().size(), 1u);
    EXPECT_EQ(t.ProximityTargets()[0]->DistanceToTarget, 0.0f);
    t.AcquireInitialTarget();
    EXPECT_FALSE(t.HasTarget());
    t.SetTargetingEnabled(true);
    Step();
    EXPECT_EQ(Current(t), "A");
}

// A direct choice is accepted when the targeter is enabled and already tracks the object. At 80
// units Far is not tracked, so choosing it changes nothing and raises no event.
TEST_F(Targeting, SetCurrentTargetOnlyForTrackedObjectsWhileEnabled) {
    Targeter& t = MakeTargeter();
    t.isAcquireInitialTargetEnabled = false;
    MakeCandidate("A", {2.0f, 0.0f, 0.0f});
    SceneObject& outside = MakeCandidate("Far", {80.0f, 0.0f, 0.0f}).Owner();
    Step();
    t.SetCurrentTarget(&outside);
    EXPECT_FALSE(t.HasTarget());
    // A is tracked at this point, so the refusal that follows comes from the disabled state alone.
    t.SetTargetingEnabled(false);
    t.SetCurrentTarget(world->Find("A"));
    EXPECT_FALSE(t.HasTarget());
    t.SetTargetingEnabled(true);
    t.SetCurrentTarget(world->Find("A"));
    EXPECT_EQ(Current(t), "A");
    t.SetCurrentTarget(world->Find("A"));  // the same again: no second event
    EXPECT_EQ(changes, std::vector<std::string>{"A"});

    // Disabling releases in the next frame with one event carrying nothing.
    t.ToggleTargetingEnabled();
    EXPECT_TRUE(t.HasTarget());
    Step();
    EXPECT_FALSE(t.HasTarget());
    EXPECT_EQ(changes, (std::vector<std::string>{"A", "-"}));
    EXPECT_EQ(platform::GlobalVariables::GetObject("target"), nullptr);
}

TEST_F(Targeting, RangeIsStrictAndLostTargetsAreReleased) {
    struct Case {
        float x;
        bool targeted;
    } cases[] = {{30.5f, true}, {31.0f, false}};
    for (const Case& c : cases) {
        // Both cases build their own player and candidate and destroy them at the end, so the
        // second case does not find the A of the first.
        Targeter& t = MakeTargeter();
        Targetable& a = MakeCandidate("A", {c.x, 0.0f, 0.0f}, 1.5f);
        // Two steps give a borderline candidate time to be picked in one frame and dropped in the
        // next, which the event count would reveal.
        Step(2);
        EXPECT_EQ(t.HasTarget(), c.targeted) << c.x;
        EXPECT_EQ(changes.size(), c.targeted ? 1u : 0u) << c.x;  // never locked and released in turn
        changes.clear();
        world->Destroy(a.Owner());
        world->Destroy(t.Owner());
    }
    changes.clear();

    // Untargetable through the variable: pruned, then released; back when allowed again.
    Targeter& t = MakeTargeter();
    Targetable& a = MakeCandidate("A", {2.0f, 0.0f, 0.0f});
    a.canBeTargeted = platform::VariableReference::Local("allowed");
    // The variable has not been set yet and A is picked all the same: an unset condition does not
    // exclude a candidate.
    Step();
    ASSERT_EQ(Current(t), "A");
    platform::LocalVariables::Set(&a.Owner(), "allowed", false);
    Step(2);
    EXPECT_FALSE(t.HasTarget());
    EXPECT_TRUE(t.ProximityTargets().empty());
    platform::LocalVariables::Set(&a.Owner(), "allowed", true);
    Step(2);
    EXPECT_EQ(Current(t), "A");
    // Destroying the held object ends like losing it: the next frame releases it and records "-"
    // once.
    world->Destroy(a.Owner());
    Step();
    EXPECT_FALSE(t.HasTarget());
    EXPECT_EQ(changes, (std::vector<std::string>{"A", "-", "A", "-"}));
}

// Camera, player and the first candidates lie along z, with the camera at -10 looking towards
// positive z. The player at the origin stands on the line to a candidate at z 3, so the
// line-of-sight test has to ignore the player's layer.
TEST_F(Targeting, LockKeyWithNothingVisibleAndLineOfSight) {
    SceneObject& camera = MakeCamera({0.0f, 0.0f, -10.0f});
    Targeter& t = MakeTargeter();
    t.Owner().SetLayer(8);  // the ignore list becomes the player's layer
    t.isTargetingEnabled = false;
    t.onlyTargetVisibleToCamera = true;
    t.onlyTargetNonOccluded = true;
    Targetable& behind = MakeCandidate("Behind", {0.0f, 0.0f, -20.0f + 0.0f});
    behind.Owner().SetPosition({0.0f, 0.0f, -12.0f});  // behind the camera, inside the sphere
    Step();
    // The lock key switches targeting on although the one candidate cannot be picked. No event is
    // raised, because the target was empty and stays empty.
    platform::Input::Tap(platform::KeyCode::Q);
    Step();
    EXPECT_TRUE(t.isTargetingEnabled);
    EXPECT_FALSE(t.HasTarget());
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(t.layersToIgnoreForVisibilityOcclusion.size(), 1u);

    // A nearer candidate whose child collider stands in the line from the camera is skipped.
    Targetable& hidden = MakeCandidate("Hidden", {0.0f, 0.0f, 3.0f});
    SceneObject& shield = world->CreateObject("Shield", &hidden.Owner());
    // Local z -1 puts the shield at z 2, between the camera and its parent at z 3. Hidden is 3
    // away from the player and Open about 6.3, so by distance alone Hidden would win.
    shield.SetLocalPosition({0.0f, 0.0f, -1.0f});
    shield.AddComponent<platform::BoxCollider>().size = {1.0f, 1.0f, 0.1f};
    MakeCandidate("Open", {2.0f, 0.0f, 6.0f});
    Step();
    EXPECT_EQ(Current(t), "Open");
    world->Destroy(shield);
    // No Step runs after the shield is destroyed, so cycling has to test the line of sight afresh.
    // Backward from Open, the nearer candidate is Hidden.
    t.CycleToNextTarget(true);
    EXPECT_EQ(Current(t), "Hidden");
    (void)camera;
}

// In mouse mode a click picks the candidate under the cursor, and a click on the held one lets it
// go. A lies straight ahead of the camera, so it appears at the centre of a 1920 by 1080 screen.
TEST_F(Targeting, MouseClickSelectsAndClickOnTargetReleases) {
    SceneObject& camera = MakeCamera({0.0f, 0.0f, -10.0f});
    (void)camera;
    Targeter& t = MakeTargeter();
    t.targetingType = TargetingType::Mouse;
    MakeCandidate("A", {0.0f, 0.0f, 5.0f});
    Step();
    EXPECT_FALSE(t.HasTarget());  // no automatic pick in this mode
    const glm::vec2 centre(960.0f, 540.0f);
    platform::Input::SetMousePosition(centre);
    platform::Input::Tap(platform::KeyCode::Mouse0);
    Step();
    EXPECT_EQ(Current(t), "A");
    platform::Input::Tap(platform::KeyCode::Mouse0);
    Step();
    EXPECT_FALSE(t.HasTarget());
    EXPECT_EQ(changes, (std::vector<std::string>{"A", "-"}));
}

TEST_F(Targeting, TargetableIndicatorAndActionLists) {
    Targeter& t = MakeTargeter();
    Targetable& a = MakeCandidate("A", {2.0f, 0.0f, 0.0f});
    Targetable& b = MakeCandidate("B", {4.0f, 0.0f, 0.0f});
    a.indicatorTextContent = platform::VariableReference::Local("label");
    platform::LocalVariables::Set(&a.Owner(), "label", std::string("Hedef"));
    // B counts the changes that do not select it.
    SceneObject& listObject = world->CreateObject("Lists");
    auto& notActive = listObject.AddComponent<platform::ActionList>();
    b.onNotActiveTargetActions = &notActive;
    int runs = 0;
    // Added before the first Step, since the pick of A in that Step is the change to be counted.
    notActive.EventFinished.Add([&runs] { ++runs; });
    Step();
    ASSERT_EQ(Current(t), "A");
    SceneObject* shown = a.ActiveTargetIndicator();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->LocalPosition(), glm::vec3(0.0f, 2.1f, 0.0f));
    EXPECT_EQ(shown->GetComponent<platform::Text>()->text, "Hedef");
    EXPECT_EQ(runs, 1);
    ASSERT_NE(a.MouseHoverIndicator(), nullptr);
    EXPECT_FALSE(a.MouseHoverIndicator()->ActiveSelf());

    t.CycleToNextTarget(false);
    EXPECT_EQ(a.ActiveTargetIndicator(), nullptr);
    EXPECT_NE(b.ActiveTargetIndicator(), nullptr);
    EXPECT_EQ(runs, 1);  // B became the target: its not-active list does not run

    // A number shown in the indicator is written in the device's format.
    b.indicatorTextContent = platform::VariableReference::Local("distance");
    // B already shows an indicator here, so the new text needs a new selection: the first cycle
    // goes to A, the second comes back to B and its indicator is filled again.
    platform::LocalVariables::Set(&b.Owner(), "distance", 2.5);
    platform::Application::SetSystemLanguage(platform::SystemLanguage::Turkish);
    t.CycleToNextTarget(false);
    t.CycleToNextTarget(false);
    // Reset ahead of the ASSERT, which leaves the test at once on failure and would otherwise
    // carry the Turkish setting into later tests.
    platform::Application::ResetSystemLanguage();
    ASSERT_NE(b.ActiveTargetIndicator(), nullptr);
    EXPECT_EQ(b.ActiveTargetIndicator()->GetComponent<platform::Text>()->text, "2,5");
}

// With a CharacterMelee on the player before the first Step, the targeter works through the melee
// strategy. A lock gives the character a focus on an object that carries TargetMelee, and the
// release takes the focus away.
TEST_F(Targeting, MeleeStrategyFocusesTheMeleeCharacter) {
    Targeter& t = MakeTargeter();
    t.Owner().AddComponent<platform::Character>();
    auto& melee = t.Owner().AddComponent<Korvane::Melee::CharacterMelee>();
    MakeCandidate("A", {2.0f, 0.0f, 0.0f});
    Step();
    ASSERT_EQ(Current(t), "A");
    EXPECT_NE(dynamic_cast<Brastoke::MeleeCombat::Core::TargetingStrategies::MeleeTargetingStrategy*>(
                  t.GetTargetingStrategy()),
              nullptr);
    EXPECT_TRUE(melee.HasFocusTarget());
    EXPECT_NE(world->Find("A")->GetComponent<Korvane::Melee::TargetMelee>(), nullptr);
    EXPECT_TRUE(t.GetTargetingStrategy()->HasTargetFocus());
    t.SetTargetingEnabled(false);
    Step();
    EXPECT_FALSE(melee.HasFocusTarget());
}

TEST_F(Targeting, CameraSwitchesToTheTargetingMotorWhileLocked) {
    SceneObject& camera = MakeCamera();
    auto& controller = camera.AddComponent<platform::CameraController>();
    SceneObject& mainObject = world->CreateObject("Main motor");
    auto& mainMotor = mainObject.AddComponent<platform::CameraMotor>();
    mainMotor.SetMotorType<platform::CameraMotorTypeFixed>();
    controller.initialCameraMotor = &mainMotor;
    SceneObject& lockObject = world->CreateObject("Lock motor");
    auto& lockMotor = lockObject.AddComponent<platform::CameraMotor>();
    auto& lockType = lockMotor.SetMotorType<CameraMotorTypeTargeting>();
    Step();  // the controller starts on the main motor

    Targeter& t = MakeTargeter();
    t.targetingCameraMotor = &lockMotor;
    t.isTargetingEnabled = false;
    MakeCandidate("A", {2.0f, 0.0f, 4.0f});
    Step();
    // The motor in use before the lock is remembered as the main one, because the camera has to
    // return to it after the release.
    EXPECT_EQ(t.MainCameraMotor(), &mainMotor);
    t.SetTargetingEnabled(true);
    Step(2);
    EXPECT_EQ(controller.CurrentCameraMotor(), &lockMotor);
    EXPECT_EQ(lockType.target.Get().value(), glm::vec3(2.0f, 0.0f, 4.0f));
    // The lock motor follows the object from frame to frame instead of keeping the point where the
    // lock began.
    world->Find("A")->SetPosition({3.0f, 0.0f, 4.0f});
    Step();
    EXPECT_EQ(lockType.target.Get().value(), glm::vec3(3.0f, 0.0f, 4.0f));
    t.SetTargetingEnabled(false);
    Step(2);
    EXPECT_EQ(controller.CurrentCameraMotor(), &mainMotor);
}

// Sixteen frames make 0.25 s, so a frame is 1/64 s, which a float holds exactly and sums without
// rounding. The frame of the pick counts as the first, 14 more make 15, and the next one fires.
TEST_F(Targeting, StillTargetedEventAtItsPeriod) {
    Targeter& t = MakeTargeter();
    t.broadcastContinuingToBeTargetedInSeconds = 0.25f;
    Targetable& a = MakeCandidate("A", {2.0f, 0.0f, 0.0f});
    SceneObject& lists = world->CreateObject("Lists");
    auto& still = lists.AddComponent<platform::ActionList>();
    int runs = 0;
    still.EventFinished.Add([&runs] { ++runs; });
    a.onContinuingToBeTargetedActions = &still;
    auto& trigger = world->CreateObject("Watcher").AddComponent<OnContinuingToBeTargetedTrigger>();
    std::vector<SceneObject*> fired;
    trigger.EventFired.Add([&fired](SceneObject* o) { fired.push_back(o); });
    Step();  // acquired: the timer restarts and takes this frame's step
    Step(14);
    EXPECT_TRUE(fired.empty());
    Step();  // the 16th frame: 0.25 s
    EXPECT_EQ(fired, std::vector<SceneObject*>{&a.Owner()});
    EXPECT_EQ(runs, 1);
    Step(16);
    EXPECT_EQ(fired.size(), 2u);
    t.SetTargetingEnabled(false);
    // Forty frames cover two full periods, enough for a timer that was still running to show
    // itself.
    Step(40);
    EXPECT_EQ(fired.size(), 2u);  // nothing while no target is held
}
