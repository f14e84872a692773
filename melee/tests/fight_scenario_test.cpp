// A fight you can watch: two castle guards face each other in a headless
// world. Aldric attacks with a three-step combo; Berin raises his shield in
// time for the first blow (a perfect block), lowers it, takes the second
// blow and is knocked back by the third. Receive-attack triggers on Berin
// count what each blow came to, as a scene's authored action lists would.
//
// Read this first to see how melee fits together: assets authored as
// content, the draw, poise gathering over time, buffered key presses
// becoming combo steps in the recovery phase, the blade finding its target
// in the strike phase, and the defender's decision.
#include <gtest/gtest.h>

#include <map>

#include "melee/bindings.h"
#include "melee/melee_content.h"
#include "melee_fixture.h"

using namespace melee_test;

namespace {

// What the designers wrote: three swings chained on the key A, a shield, and
// the reactions the sword gives whoever holds it when they are hit.
const char* const kArmoury = R"({
  "clips": {
    "Slash":     {"animationClip": {"name": "slash", "length": 0.6}},
    "Backhand":  {"animationClip": {"name": "backhand", "length": 0.6}},
    "Finisher":  {"animationClip": {"name": "finisher", "length": 0.8}, "poiseDamage": 4},
    "Recoil":    {"animationClip": {"name": "recoil", "length": 0.3}},
    "Flinch":    {"animationClip": {"name": "flinch", "length": 0.4}, "posture": "Stagger"},
    "Knockdown": {"animationClip": {"name": "knockdown", "length": 0.8}, "posture": "Stagger",
                  "movementForward": [[0, -2], [1, -2]]}
  },
  "shields": {
    "Kite": {"groundPerfectBlockReaction": "Recoil"}
  },
  "weapons": {
    "Arming sword": {
      "modelTemplate": {"name": "Blade", "blade": {"captureHits": "Box"}},
      "groundHitReactionsFront": ["Flinch"],
      "knockbackReaction": ["Knockdown"],
      "combos": [{"combo": ["A"], "meleeClip": "Slash"},
                 {"combo": ["A", "A"], "meleeClip": "Backhand"},
                 {"combo": ["A", "A", "A"], "meleeClip": "Finisher"}]
    }
  }
})";

class MeleeFight : public MeleeWorld {
protected:
    std::vector<std::string> chronicle;  // what a spectator sees, in order
    std::map<HitResult, int> results;    // counted by Berin's receive-attack triggers

    void Say(std::string line) { chronicle.push_back(std::move(line)); }

    // A trigger on the defender for one kind of result.
    void CountResults(CharacterMelee& defender, HitResult kind) {
        auto& trigger = defender.Owner().AddComponent<IgniterMeleeOnReceiveAttack>();
        trigger.type = kind;
        trigger.EventFired.Add([this, kind](platform::SceneObject* attacker) {
            ++results[kind];
            Say(attacker->Name() + "'s blow: " + HitResultName(kind));
        });
    }
};

}  // namespace

TEST_F(MeleeFight, AThreeStepComboAgainstARaisedShield) {
    MeleeAssets armoury;
    platform::ContentErrors errors;
    ASSERT_TRUE(armoury.LoadText(kArmoury, "armoury.json", errors)) << errors.All().front().Text();

    // Aldric stands at the origin looking north (+Z); Berin 1.2 m ahead, looking back at him.
    CharacterMelee& aldric = MakeFighter("Aldric");
    CharacterMelee& berin = MakeFighter("Berin", {0.0f, 0.0f, 1.2f}, 180.0f);
    aldric.EventAttack.Add([&](MeleeClip* clip) { Say("Aldric swings: " + clip->name); });
    berin.EventBlock.Add([&](bool up) { Say(up ? "Berin raises his shield" : "Berin lowers his shield"); });
    berin.EventStagger.Add([&] { Say("Berin staggers"); });
    for (HitResult kind : {HitResult::PerfectBlock, HitResult::AttackBlock, HitResult::ReceiveDamage})
        CountResults(berin, kind);

    // Both draw the same sword; Berin also takes up the kite shield.
    DrawNow(aldric, armoury.Weapon("Arming sword"));
    DrawNow(berin, armoury.Weapon("Arming sword"), armoury.Shield("Kite"));
    ASSERT_NE(aldric.Blade(), nullptr);

    // They circle for a while: poise (5) and the shield's defense (3) fill up.
    StepSeconds(6.5);
    EXPECT_EQ(berin.Poise(), 5.0f);
    EXPECT_EQ(berin.Defense(), 3.0f);

    // First blow. Berin sees it coming and raises his shield as Aldric presses A.
    berin.StartBlocking();
    const double guardUp = Now();
    aldric.Execute(ActionKey::A);
    ASSERT_TRUE(StepUntil([&] { return results[HitResult::PerfectBlock] == 1; }, 1.0));
    EXPECT_LT(Now() - guardUp, 0.2);  // inside the perfect-block window
    EXPECT_EQ(aldric.CharacterAnimator()->CurrentGesture()->name, "recoil");  // the parry jars Aldric's arm
    EXPECT_EQ(berin.Defense(), 2.0f);
    EXPECT_EQ(berin.Poise(), 5.0f);

    // Pleased with himself, Berin lowers the shield. Aldric presses A again while
    // the slash recovers: the key waits in the buffer and chains the backhand.
    berin.StopBlocking();
    aldric.Execute(ActionKey::A);
    ASSERT_TRUE(StepUntil([&] { return results[HitResult::ReceiveDamage] == 1; }, 2.0));
    EXPECT_EQ(berin.Poise(), 3.0f);
    EXPECT_EQ(berin.CharacterAnimator()->CurrentGesture()->name, "flinch");
    EXPECT_LT(world->TimeScale(), 1.0);  // the hit pause: the whole world slows for a moment

    // As the backhand recovers, A once more: the finisher takes 4 poise of the 3 left.
    ASSERT_TRUE(StepUntil([&] { return aldric.GetCurrentPhase() == 2; }, 2.0));
    aldric.Execute(ActionKey::A);
    ASSERT_TRUE(StepUntil([&] { return results[HitResult::ReceiveDamage] == 2; }, 2.0));
    EXPECT_EQ(berin.Poise(), 0.0f);
    EXPECT_EQ(berin.CharacterAnimator()->CurrentGesture()->name, "knockdown");

    // The knockdown carries Berin backwards, away from Aldric; then the dust settles.
    StepSeconds(1.5);
    EXPECT_GT(berin.Owner().Position().z, 2.0f);
    EXPECT_EQ(world->TimeScale(), 1.0);
    EXPECT_EQ(aldric.GetCurrentPhase(), -1);

    EXPECT_EQ(results[HitResult::AttackBlock], 0);
    EXPECT_EQ(chronicle, (std::vector<std::string>{
                             "Berin raises his shield",
                             "Aldric swings: Slash",
                             "Aldric's blow: PerfectBlock",
                             "Berin lowers his shield",
                             "Aldric swings: Backhand",
                             "Berin staggers",
                             "Aldric's blow: ReceiveDamage",
                             "Aldric swings: Finisher",
                             // Berin is still staggered from the flinch: the knockdown
                             // renews the stagger, it does not begin another.
                             "Aldric's blow: ReceiveDamage",
                         }));
}
