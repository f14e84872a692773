/*
 * These tests cover the path from a pressed key to a started clip. Combos are laid into a tree
 * with one node per key; selecting a key steps from the current node to a child and yields a clip
 * whose condition holds, and the phase is then read from that clip's curve at the time since the
 * attack started. Some tests drive the tree or the combo system directly and set the start time by
 * hand. The others press keys on a fighter and step the world, where a key waits in the input
 * buffer until it is used or grows too old.
 */
#include <gtest/gtest.h>

#include "melee/combo.h"
#include "melee_fixture.h"
#include "platform/engine/log.h"
#include "platform/framework/hooks.h"

using namespace melee_test;

namespace {

using Node = TreeCombo<ActionKey, int>;

class MeleeCombo : public MeleeWorld {
protected:
    // Records the clips the fighter starts.
    std::vector<std::string> attacks;
    // Handlers add to one shared list, so a test that makes several fighters in turn has to clear
    // it between them.
    void Record(CharacterMelee& melee) {
        melee.EventAttack.Add([this](MeleeClip* clip) { attacks.push_back(clip->name); });
    }
};

}  // namespace

TEST(MeleeTreeCombo, KeepsDataInOrderAndPrintsAnOutline) {
    Node root(ActionKey::A);
    // The parent takes ownership and hands back a plain pointer, which is good only while the tree
    // holds the node.
    Node* b = root.AddChild(std::make_unique<Node>(ActionKey::B, 1));
    ASSERT_NE(b, nullptr);
    // Setting data appends: the 1 from the constructor stays in front of the 2.
    b->SetData(2);
    b->AddChild(std::make_unique<Node>(ActionKey::C));
    root.AddChild(std::make_unique<Node>(ActionKey::A));
    EXPECT_EQ(b->GetData(), (std::vector<int>{1, 2}));
    EXPECT_EQ(b->Parent(), &root);
    // One space of indent per level. The child A was added after B but prints first, so children
    // are ordered by key, not by insertion.
    EXPECT_EQ(root.ToString(), "A\n A\n B\n  C\n");
}

TEST(MeleeTreeCombo, RefusesTakenKeysAndMissingChildren) {
    platform::LogCapture log;
    Node root(ActionKey::A);
    root.AddChild(std::make_unique<Node>(ActionKey::B, 1));
    // A taken key is refused with null, and the node already there keeps its data.
    EXPECT_EQ(root.AddChild(std::make_unique<Node>(ActionKey::B, 2)), nullptr);
    EXPECT_EQ(root.GetChild(ActionKey::B)->GetData(), std::vector<int>{1});
    EXPECT_EQ(root.GetChild(ActionKey::F), nullptr);
    // One entry for the refused child and one for the missing F; the lookup of B that succeeded
    // adds none.
    EXPECT_EQ(log.Entries().size(), 2u);
}

TEST(MeleeTreeCombo, MovingANodeDetachesItFromItsOldParent) {
    Node root(ActionKey::A);
    Node* b = root.AddChild(std::make_unique<Node>(ActionKey::B));
    Node* c = b->AddChild(std::make_unique<Node>(ActionKey::C, 7));
    // This overload moves the node itself rather than a copy: the address and the data stay, and
    // ownership passes from b to the root.
    Node* moved = root.AddChild(*c);
    ASSERT_EQ(moved, c);
    EXPECT_FALSE(b->HasChild(ActionKey::C));
    EXPECT_EQ(c->Parent(), &root);
    EXPECT_EQ(root.ToString(), "A\n B\n C\n");
}

TEST_F(MeleeCombo, BuildsOneNodePerKeyAndSharesEndNodes) {
    auto slash = MakeClip("Slash", 0.6f);
    Combo empty = MakeCombo({}, slash);
    ComboSystem system(nullptr, {MakeCombo({ActionKey::A}, slash), MakeCombo({ActionKey::A, ActionKey::B}, slash),
                                 MakeCombo({ActionKey::A}, nullptr, ComboCondition::OnAir), empty});
    // The first A is the root and the indented one is the first step. Both combos on A share that
    // node, A B hangs below it, and the combo without keys adds no node.
    EXPECT_EQ(system.Root().ToString(), "A\n A\n  B\n");
    // The two entries are the plain combo and the one for the air, which is kept although it has
    // no clip.
    EXPECT_EQ(system.Root().GetChild(ActionKey::A)->GetData().size(), 2u);
    EXPECT_EQ(system.GetCurrentPhase(), -1);
}

TEST_F(MeleeCombo, PhaseRoundsHalvesToTheEvenNeighbour) {
    auto clip = MakeClip("Ramp", 10.0f);
    // Curve time is seconds since the start, not a share of the clip: the ramp is over after 4 s
    // of a 10 s clip.
    clip->attackPhase = platform::AnimationCurve::Linear(0.0f, 0.0f, 4.0f, 4.0f);  // phase value = elapsed
    ComboSystem system(nullptr, {MakeCombo({ActionKey::A}, clip)});
    // The phase belongs to the selected clip, so a selection must come before the start time is
    // moved by hand.
    ASSERT_EQ(system.Select(ActionKey::A), clip.get());
    const struct {
        double elapsed;
        int phase;
    } cases[] = {{0.25, 0}, {0.5, 0}, {0.75, 1}, {1.5, 2}, {2.5, 2}, {3.5, 4}};
    for (const auto& c : cases) {
        system.startAttackTime = Now() - c.elapsed;
        EXPECT_EQ(system.GetCurrentPhase(), c.phase) << "elapsed " << c.elapsed;
    }
    // The end is exclusive here: at exactly the clip's length the phase is already -1.
    system.startAttackTime = Now() - 10.0;  // the clip has run out
    EXPECT_EQ(system.GetCurrentPhase(), -1);
}

TEST_F(MeleeCombo, DefaultCurveGivesAnticipationStrikeAndRecovery) {
    auto clip = MakeClip("Slash", 1.0f);
    ComboSystem system(nullptr, {MakeCombo({ActionKey::A}, clip)});
    system.Select(ActionKey::A);
    const struct {
        double elapsed;
        int phase;
    } cases[] = {{0.0, 0}, {0.125, 0}, {0.140625, 1}, {0.375, 2}, {0.359375, 1}, {0.984375, 2}};
    for (const auto& c : cases) {
        system.startAttackTime = Now() - c.elapsed;
        EXPECT_EQ(system.GetCurrentPhase(), c.phase) << "elapsed " << c.elapsed;
    }
}

TEST_F(MeleeCombo, PressingATwiceChainsAndAfterTheClipStartsOver) {
    auto first = MakeClip("First", 0.6f), second = MakeClip("Second", 0.6f);
    CharacterMelee& hero = MakeFighter("Hero");
    DrawNow(hero, MakeSword({MakeCombo({ActionKey::A}, first), MakeCombo({ActionKey::A, ActionKey::A}, second)}));
    Record(hero);

    hero.Execute(ActionKey::A);
    Step();
    ASSERT_EQ(attacks, std::vector<std::string>{"First"});
    // Phase 2 is the recovery, in which a waiting key may continue the chain.
    ASSERT_TRUE(StepUntil([&] { return hero.GetCurrentPhase() == 2; }));
    hero.Execute(ActionKey::A);  // in the recovery of the first clip
    Step();
    EXPECT_EQ(attacks, (std::vector<std::string>{"First", "Second"}));

    // The tree has no third A below the second, so First can only come from a chain begun again at
    // the root.
    ASSERT_TRUE(StepUntil([&] { return hero.GetCurrentPhase() == -1; }));
    Step();
    hero.Execute(ActionKey::A);  // after the clip has ended: a new chain
    Step();
    EXPECT_EQ(attacks, (std::vector<std::string>{"First", "Second", "First"}));
}

TEST_F(MeleeCombo, ASecondStepWithoutAFirstCanNeverBeReached) {
    CharacterMelee& hero = MakeFighter("Hero");
    DrawNow(hero, MakeSword({MakeCombo({ActionKey::A, ActionKey::B}, MakeClip("Cross", 0.6f))}));
    Record(hero);

    // The node for A exists only as a way to B and carries no clip, so the key selects nothing and
    // stays in the buffer.
    hero.Execute(ActionKey::A);
    StepSeconds(0.25);
    EXPECT_TRUE(hero.inputBuffer.HasInput());  // offered again every frame
    StepSeconds(0.125);
    EXPECT_FALSE(hero.inputBuffer.HasInput());  // older than 0.35 s: dropped
    // Had the failed A moved the chain on to its node, this B would start Cross. From the root
    // there is no B to find.
    hero.Execute(ActionKey::B);
    StepSeconds(0.5);
    EXPECT_TRUE(attacks.empty());
    EXPECT_EQ(hero.GetCurrentPhase(), -1);
}

TEST_F(MeleeCombo, AfterBlockWinsOnlyInsideItsWindowAndAnySelectionSpendsIt) {
    auto riposte = MakeClip("Riposte", 0.5f), plain = MakeClip("Plain", 0.5f);
    ComboSystem system(nullptr, {MakeCombo({ActionKey::A}, riposte, ComboCondition::AfterBlock),
                                 MakeCombo({ActionKey::A}, plain)});
    system.OnBlock();
    StepSeconds(0.5);
    EXPECT_EQ(system.Select(ActionKey::A), riposte.get());
    // Stopping returns the chain to the root. Without it the next A would be looked up below the
    // first A, where there is no step.
    system.Stop();
    // No time has passed since the riposte, so the block is still recent; only its having been
    // spent explains the plain clip.
    EXPECT_EQ(system.Select(ActionKey::A), plain.get());  // the note was spent

    system.Stop();
    // The first note is gone, so a new block is needed to test the window's far end.
    system.OnBlock();
    StepSeconds(0.75);  // now = block time + 0.75: no longer strictly inside
    EXPECT_EQ(system.Select(ActionKey::A), plain.get());
}

TEST_F(MeleeCombo, AKeyWaitsThroughTheStrikeOnlyWhileItIsYoungEnough) {
    // The strike lasts from the start to 1 s; the recovery begins at 65/64 s.
    auto longStrike = MakeClip("Long", 3.0f);
    // The two last keys lie so close together that the curve jumps from 1 to 2 between frame 64,
    // at exactly 1 s, and frame 65.
    longStrike->attackPhase = platform::AnimationCurve::Flat({{0.0f, 1.0f}, {1.0f, 1.0f}, {1.0001f, 2.0f}});
    auto next = MakeClip("Next", 0.5f);
    const struct {
        int pressFrame;  // frames after the attack started
        bool chained;
    } cases[] = {{46, true}, {39, false}};  // 0.296875 s and 0.40625 s before the recovery
    for (const auto& c : cases) {
        CharacterMelee& hero = MakeFighter("Hero");
        DrawNow(hero, MakeSword({MakeCombo({ActionKey::A}, longStrike), MakeCombo({ActionKey::A, ActionKey::A}, next)}));
        attacks.clear();
        Record(hero);
        hero.Execute(ActionKey::A);
        Step();  // the attack starts in this frame
        Step(c.pressFrame - 1);
        hero.Execute(ActionKey::A);
        // The two waits always add up to 65 frames: 45 + 20 for the press at 46, 38 + 27 for the
        // press at 39. Both cases therefore end on the first frame of the recovery.
        Step(65 - c.pressFrame + 1);
        EXPECT_EQ(attacks.size() == 2 && attacks[1] == "Next", c.chained) << "pressed at frame " << c.pressFrame;
        world->Destroy(hero.Owner());
    }
}

TEST_F(MeleeCombo, BusyLocomotionStopsNewChainsButNotTheRecovery) {
    auto first = MakeClip("First", 0.6f), second = MakeClip("Second", 0.6f);
    CharacterMelee& hero = MakeFighter("Hero");
    DrawNow(hero, MakeSword({MakeCombo({ActionKey::A}, first), MakeCombo({ActionKey::A, ActionKey::A}, second)}));
    Record(hero);
    hero.Character()->characterLocomotion.isBusy = true;
    hero.Execute(ActionKey::A);
    // Four frames are 0.0625 s, well within the key's life, so this same press starts the first
    // clip once the fighter is free.
    Step(4);
    EXPECT_TRUE(attacks.empty());

    hero.Character()->characterLocomotion.isBusy = false;
    Step();
    ASSERT_EQ(attacks.size(), 1u);
    ASSERT_TRUE(StepUntil([&] { return hero.GetCurrentPhase() == 2; }));
    hero.Character()->characterLocomotion.isBusy = true;
    hero.Execute(ActionKey::A);
    Step();
    EXPECT_EQ(attacks, (std::vector<std::string>{"First", "Second"}));
}

TEST_F(MeleeCombo, AngleConditionsAtTheirBounds) {
    ComboSystem system(nullptr, {});
    using C = ComboCondition;
    // Forward and backwards include their bounds, 20 and 160 degrees either way. Left and right
    // exclude theirs, so exactly 60 or 120 is neither. The value 1000 stands for no direction and
    // must fail even the backwards test, though it is above 160.
    const struct {
        C condition;
        float angle;
        bool holds;
    } cases[] = {
        {C::InputForward, 20.0f, true},      {C::InputForward, -20.0f, true},   {C::InputForward, 20.5f, false},
        {C::InputBackwards, 160.0f, true},   {C::InputBackwards, -160.0f, true}, {C::InputBackwards, 159.0f, false},
        {C::InputBackwards, 1000.0f, false}, {C::InputRight, 60.0f, false},      {C::InputRight, 120.0f, false},
        {C::InputRight, 90.0f, true},        {C::InputLeft, -60.0f, false},      {C::InputLeft, -120.0f, false},
        {C::InputLeft, -90.0f, true},        {C::InputForward, 1000.0f, false},  {C::InputLeft, 1000.0f, false},
    };
    for (const auto& c : cases) {
        // The running angle comes first and the input angle second. The one not under test is set
        // to 1000, so it cannot make the condition hold.
        EXPECT_EQ(system.ConditionHolds(c.condition, 1000.0f, c.angle), c.holds)
            << static_cast<int>(c.condition) << " at " << c.angle;
        // The running conditions read the same bounds from the running angle.
        const C running = c.condition == C::InputForward     ? C::RunningForward
                          : c.condition == C::InputBackwards ? C::RunningBackwards
                                                             : C::None;
        if (running != C::None) {
            EXPECT_EQ(system.ConditionHolds(running, c.angle, 1000.0f), c.holds);
        }
    }
}

TEST_F(MeleeCombo, InputAngleFollowsTheCameraAndIgnoresASmallStick) {
    CharacterMelee& hero = MakeFighter("Hero");  // faces +Z
    DrawNow(hero, MakeSword());
    const ComboSystem& system = *hero.comboSystem;

    platform::Input::SetAxis("Horizontal", 1.0f);
    Step();
    // Angles are measured from the character's facing, positive to its right.
    EXPECT_NEAR(system.InputAngle(), 90.0f, 1e-3f);  // no camera: the world frame

    platform::SceneObject& camera = world->CreateObject("Camera");
    camera.AddComponent<platform::CameraHook>();
    // The pitch has to be flattened out of the push, or part of it would point into the ground and
    // not count as direction.
    camera.SetEulerAngles({30.0f, -90.0f, 0.0f});  // looks towards -X, pitched down
    platform::Input::SetAxis("Horizontal", 0.0f);
    platform::Input::SetAxis("Vertical", 1.0f);
    Step();
    EXPECT_NEAR(system.InputAngle(), -90.0f, 1e-3f);  // the stick pushes to the character's left

    // 0.3 squared is 0.09, under the limit even before flattening, which can only shorten the
    // push.
    platform::Input::SetAxis("Vertical", 0.3f);  // squared length of the flattened push <= 0.1
    Step();
    EXPECT_EQ(system.InputAngle(), ComboSystem::NO_ANGLE);
}

TEST_F(MeleeCombo, RunningAngleOnlyWhileRunning) {
    CharacterMelee& hero = MakeFighter("Hero");
    DrawNow(hero, MakeSword());
    const ComboSystem& system = *hero.comboSystem;
    EXPECT_EQ(system.RunningAngle(), ComboSystem::NO_ANGLE);

    // The direction is along +Z, which is where the fighter faces, so the angle is 0.
    hero.Character()->characterLocomotion.SetDirectionalDirection({0.0f, 0.0f, 1.0f});
    Step(4);
    EXPECT_NEAR(system.RunningAngle(), 0.0f, 1e-3f);
    EXPECT_TRUE(system.ConditionHolds(ComboCondition::RunningForward, system.RunningAngle(), 1000.0f));
}
