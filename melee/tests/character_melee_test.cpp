/*
 * Tests how a character draws and sheathes weapons, takes, blocks and deals blows, staggers and
 * keeps a focus target. Many tests pass a clip straight to OnReceiveAttack and check the returned
 * result, poise, defense and gesture, without an attack being played. The others queue an input
 * with Execute and step the world until the strike has run its course. Time advances in frames of
 * 1/64 s, so waits such as 0.515625 s (33 frames) end one frame after a 0.5 s window. Poise and
 * defense change with time, so a test that needs an exact value sets it just before the blow.
 */
#include <gtest/gtest.h>

#include "melee/bindings.h"
#include "melee_fixture.h"
#include "platform/engine/log.h"
#include "platform/physics/rigidbody.h"

using namespace melee_test;

namespace {

// The pointers and refs stay null until Arm runs, so a test that uses them must call it first.
// Tests about a lone hero or unarmed fighters skip Arm and build their own.
class MeleeCharacter : public MeleeWorld {
protected:
    // An attacker facing +Z and a defender 1.2 m ahead facing it, both armed;
    // the defender carries a shield (cover 120°, defense 3).
    void Arm() {
        attacker = &MakeFighter("Attacker");
        defender = &MakeFighter("Defender", {0.0f, 0.0f, 1.2f}, 180.0f);
        hitFront = MakeReaction("HitFront", 0.4f);
        hitBehind = MakeReaction("HitBehind", 0.4f);
        knockback = MakeReaction("Knockback", 0.8f);
        parry = MakeReaction("Parry", 0.3f, MeleeClip::Posture::Steady);
        recoil = MakeReaction("Recoil", 0.5f);
        // Both fighters draw this same weapon, so a reaction, sound or effect that a test sets on
        // it later applies to attacker and defender alike.
        sword = MakeSword({MakeCombo({ActionKey::A}, MakeClip("Slash", 0.6f))});
        sword->groundHitReactionsFront = {hitFront};
        sword->groundHitReactionsBehind = {hitBehind};
        sword->knockbackReaction = {knockback};
        shield = MakeShield();
        // The two shield reactions play on different fighters: this one on the defender after a
        // plain block, the perfect-block one on the attacker.
        shield->blockingHitReaction = {parry};
        shield->groundPerfectBlockReaction = recoil;
        DrawNow(*attacker, sword);
        DrawNow(*defender, sword, shield);
        // Poise starts at 0 and gains 1 a second up to 5, so 6.5 s fills it. The tests that expect
        // 3 after one blow count on that full start: 5 - 2 = 3.
        StepSeconds(6.5);  // poise and defense at their maximum
        // The blow is never played on the attacker, only handed to OnReceiveAttack. With its
        // default values it takes 2 poise when it lands and 1 defense when it is blocked.
        blow = MakeClip("Blow", 0.6f);
    }
    // Gives an empty string when no gesture plays, so a test can check for "no reaction" without
    // handling a null clip.
    std::string DefenderGesture() const {
        auto g = defender->CharacterAnimator()->CurrentGesture();
        return g ? g->name : "";
    }

    CharacterMelee* attacker = nullptr;
    CharacterMelee* defender = nullptr;
    MeleeWeaponRef sword;
    MeleeShieldRef shield;
    MeleeClipRef hitFront, hitBehind, knockback, parry, recoil, blow;
};

}  // namespace

// An unarmed character has a poise maximum of 5 but no defense. From the start poise rises at once
// by 1 a second; the delay applies only after poise has been set.
TEST_F(MeleeCharacter, PoiseRegeneratesAfterItsDelayAndIsClamped) {
    CharacterMelee& hero = MakeFighter("Hero");
    EXPECT_EQ(hero.Poise(), 0.0f);
    EXPECT_EQ(hero.Defense(), 0.0f);
    StepSeconds(2.0);
    EXPECT_NEAR(hero.Poise(), 2.0f, 1e-4f);
    StepSeconds(4.0);
    EXPECT_EQ(hero.Poise(), 5.0f);

    hero.SetPoise(1.0f);
    Step(63);  // inside the 1 s delay nothing regenerates
    EXPECT_EQ(hero.Poise(), 1.0f);
    // Frame 64 completes the 1 s delay and already adds its share, so frames 64 to 127 make 64
    // steps of 1/64: 1 + 1 = 2.
    Step(64);  // the frame that ends the delay regenerates already
    EXPECT_NEAR(hero.Poise(), 2.0f, 1e-4f);
    hero.AddPoise(-10.0f);
    EXPECT_EQ(hero.Poise(), 0.0f);
    hero.AddPoise(99.0f);
    EXPECT_EQ(hero.Poise(), 5.0f);
}

// The blow costs 2 poise and only 1.5 is left, so poise is clamped to 0 and the knockback replaces
// the directional reaction.
TEST_F(MeleeCharacter, AnEarlyDefaultBlowIsAKnockback) {
    Arm();
    defender->SetPoise(1.5f);  // as after 1.5 s from the start
    EXPECT_EQ(defender->OnReceiveAttack(attacker, *blow), HitResult::ReceiveDamage);
    EXPECT_EQ(defender->Poise(), 0.0f);
    EXPECT_EQ(DefenderGesture(), "Knockback");
}

TEST_F(MeleeCharacter, HitReactionsComeFromTheBlowsDirection) {
    Arm();
    EXPECT_EQ(defender->OnReceiveAttack(attacker, *blow), HitResult::ReceiveDamage);
    EXPECT_EQ(defender->Poise(), 3.0f);
    EXPECT_EQ(DefenderGesture(), "HitFront");
    // Lets the 0.4 s front reaction finish, so the next gesture read belongs to the second blow.
    StepSeconds(1.0);
    defender->Owner().SetEulerAngles({0.0f, 0.0f, 0.0f});  // turns its back: angle 0
    // The guard goes up right before the blow, inside the perfect-block window, and still does
    // nothing: direction is decided before timing matters.
    defender->StartBlocking();
    EXPECT_EQ(defender->OnReceiveAttack(attacker, *blow), HitResult::ReceiveDamage);  // never blocked from behind
    EXPECT_EQ(DefenderGesture(), "HitBehind");
}

TEST_F(MeleeCharacter, BlockHoldsOnlyInsideTheCover) {
    Arm();
    // The 120° cover reaches 60° to each side of face to face, so it holds for yaws between 120°
    // and 240°. 239° is 59° off and blocks, 241° is 61° off and does not; 125° and 119° test the
    // other edge the same way.
    const struct {
        float defenderYaw;  // attacker faces 0°; 180° is face to face
        HitResult result;
    } cases[] = {{180.0f, HitResult::AttackBlock}, {239.0f, HitResult::AttackBlock}, {125.0f, HitResult::AttackBlock},
                 {119.0f, HitResult::ReceiveDamage}, {241.0f, HitResult::ReceiveDamage}, {0.0f, HitResult::ReceiveDamage}};
    for (const auto& c : cases) {
        defender->Owner().SetEulerAngles({0.0f, c.defenderYaw, 0.0f});
        // Each case starts from full values. Otherwise the defense spent on earlier blocks could
        // break the guard, and a case would fail for a reason other than its angle.
        defender->SetDefense(3.0f);
        defender->SetPoise(5.0f);
        defender->StartBlocking();
        StepSeconds(0.25);  // past the perfect-block window
        EXPECT_EQ(defender->OnReceiveAttack(attacker, *blow), c.result) << "yaw " << c.defenderYaw;
        defender->StopBlocking();
        // Gives the 0.4 s hit reaction time to end before the next case raises the guard.
        StepSeconds(1.0);
    }
}

// The window closes somewhere between 0.1875 s, where the block is still perfect, and 0.25 s,
// where it is a plain one. A perfect block costs defense too: 3 - 1 = 2.
TEST_F(MeleeCharacter, PerfectBlockInsideTheWindowThenPlainBlocks) {
    Arm();
    int blocks = 0;
    // Counts only the raising of the guard; the same event also fires with false when the guard
    // drops.
    defender->EventBlock.Add([&](bool on) { blocks += on ? 1 : 0; });
    defender->StartBlocking();
    StepSeconds(0.1875);
    EXPECT_EQ(defender->OnReceiveAttack(attacker, *blow), HitResult::PerfectBlock);
    auto g = attacker->CharacterAnimator()->CurrentGesture();
    EXPECT_EQ(g ? g->name : "", "Recoil");  // the attacker plays the perfect-block reaction
    EXPECT_TRUE(defender->comboSystem->isPerfectBlock);
    EXPECT_EQ(defender->Defense(), 2.0f);

    StepSeconds(0.0625);  // 0.25 s after raising the guard
    EXPECT_EQ(defender->OnReceiveAttack(attacker, *blow), HitResult::AttackBlock);
    EXPECT_EQ(DefenderGesture(), "Parry");
    EXPECT_TRUE(defender->comboSystem->isBlock);

    defender->StartBlocking();  // renewed: no second event, but a new perfect window
    EXPECT_EQ(blocks, 1);
    // Two blocks have brought defense down to about 1, and a further cost of 1 would reach the
    // zero at which a guard breaks.
    defender->SetDefense(3.0f);
    EXPECT_EQ(defender->OnReceiveAttack(attacker, *blow), HitResult::PerfectBlock);
}

// A blow that uses up the last defense is not absorbed: 1 - 1 = 0 drops the guard, and the same
// blow then goes on to cost poise and play a hit reaction. Listeners hear the unblock before the
// break.
TEST_F(MeleeCharacter, DefenseAtZeroBreaksTheGuardAndTheBlowLands) {
    Arm();
    std::vector<std::string> events;
    defender->EventBreakDefense.Add([&] { events.push_back("break"); });
    defender->EventBlock.Add([&](bool on) { events.push_back(on ? "block" : "unblock"); });
    defender->StartBlocking();
    StepSeconds(0.5);
    defender->SetDefense(1.0f);  // the blow's defense damage is 1
    EXPECT_EQ(defender->OnReceiveAttack(attacker, *blow), HitResult::ReceiveDamage);
    EXPECT_EQ(events, (std::vector<std::string>{"block", "unblock", "break"}));
    EXPECT_FALSE(defender->IsBlocking());
    EXPECT_EQ(defender->Defense(), 0.0f);
    EXPECT_EQ(defender->Poise(), 3.0f);
    EXPECT_EQ(DefenderGesture(), "HitFront");
}

TEST_F(MeleeCharacter, StaggerAbandonsTheAttackAndIsRaisedOncePerStagger) {
    Arm();
    int staggers = 0;
    attacker->EventStagger.Add([&] { ++staggers; });
    attacker->Execute(ActionKey::A);
    // Execute only puts the input in the buffer; it takes a frame to become an attack with a
    // phase.
    Step();
    ASSERT_EQ(attacker->GetCurrentPhase(), 0);
    // Ends the running attack within the call, with no frame in between, which is why the phase is
    // read straight away.
    attacker->SetPosture(MeleeClip::Posture::Stagger, 0.5f);
    EXPECT_EQ(attacker->GetCurrentPhase(), -1);
    EXPECT_TRUE(attacker->IsStaggered());
    attacker->SetPosture(MeleeClip::Posture::Stagger, 0.5f);  // renewed while open
    EXPECT_EQ(staggers, 1);

    attacker->Execute(ActionKey::A);  // refused inside the stagger window
    EXPECT_FALSE(attacker->inputBuffer.HasInput());
    StepSeconds(0.515625);
    EXPECT_FALSE(attacker->IsStaggered());  // closed by time alone
    // The previous window has closed, so this counts as a new stagger and raises the event a
    // second time, unlike the renewal above.
    attacker->SetPosture(MeleeClip::Posture::Stagger, 0.5f);
    MakeReaction("Steady", 0.2f, MeleeClip::Posture::Steady)->Play(*attacker);  // a steady clip ends it
    EXPECT_FALSE(attacker->IsStaggered());
    EXPECT_EQ(staggers, 2);
}

TEST_F(MeleeCharacter, InvincibilityIgnoresAndUninterruptibleSkipsTheReaction) {
    Arm();
    defender->SetInvincibility(0.5f);
    EXPECT_EQ(defender->OnReceiveAttack(attacker, *blow), HitResult::Ignore);
    EXPECT_EQ(defender->Poise(), 5.0f);
    StepSeconds(0.515625);
    EXPECT_FALSE(defender->IsInvincible());

    defender->SetUninterruptable(0.5f);
    // Clears whatever gesture may still be playing, so the empty name checked at the end can only
    // mean that the blow started no reaction.
    defender->CharacterAnimator()->StopGesture(0.0f);
    Step();
    blow->hitPause = true;
    EXPECT_EQ(defender->OnReceiveAttack(attacker, *blow), HitResult::ReceiveDamage);
    EXPECT_EQ(defender->Poise(), 3.0f);           // still costs poise
    EXPECT_TRUE(blow->IsHitPausePending());       // and pauses
    EXPECT_EQ(DefenderGesture(), "");             // but no reaction plays
}

TEST_F(MeleeCharacter, UnarmedCharactersTakeBlowsWithoutAnything) {
    CharacterMelee& a = MakeFighter("A");
    CharacterMelee& b = MakeFighter("B", {0.0f, 0.0f, 1.2f}, 180.0f);
    auto clip = MakeClip("Blow", 0.5f);
    EXPECT_EQ(b.OnReceiveAttack(&a, *clip), HitResult::ReceiveDamage);
    EXPECT_EQ(b.Poise(), 0.0f);
    // Poise was 0 before the first blow and could not fall further, so that check alone does not
    // show that the blow is free. Starting from 4 does: an unarmed character loses no poise.
    b.SetPoise(4.0f);
    EXPECT_EQ(b.OnReceiveAttack(&a, *clip), HitResult::ReceiveDamage);
    EXPECT_EQ(b.Poise(), 4.0f);
}

TEST_F(MeleeCharacter, ABladelessWeaponIgnoresBlowsWithAnError) {
    CharacterMelee& a = MakeFighter("A");
    CharacterMelee& b = MakeFighter("B");
    auto bare = MakeSword();
    // Without a model there is no object to carry a blade, so the character holds a weapon but has
    // no BladeComponent.
    bare->modelTemplate = {};
    DrawNow(b, bare);
    platform::LogCapture log;
    EXPECT_EQ(b.OnReceiveAttack(&a, *MakeClip("Blow", 0.5f)), HitResult::Ignore);
    EXPECT_TRUE(log.Contains(platform::LogLevel::Error, "No BladeComponent found. Add one in your Weapon Asset"));
}

TEST_F(MeleeCharacter, DrawAndSheatheTakeTheirStatesTimeAndRaiseHalfWay) {
    CharacterMelee& hero = MakeFighter("Hero");
    auto sword = MakeSword();
    auto stance = std::make_shared<platform::CharacterState>();
    stance->name = "Stance";
    auto enter = std::make_shared<platform::AnimationClip>();
    enter->length = 0.5f;
    stance->enterClip = enter;
    sword->characterState = stance;
    std::vector<std::string> seen;
    // Records whether the model exists at the moment of the event. "draw:none" means that
    // listeners run before the model is there, although it is in place by the end of the same
    // frame.
    hero.EventDrawWeapon.Add([&](MeleeWeapon* w) { seen.push_back("draw:" + std::string(hero.modelWeapon ? "model" : "none") + ":" + w->name); });
    hero.EventSheatheWeapon.Add([&](MeleeWeapon* w) { seen.push_back(std::string("sheathe:") + (w ? w->name : "none")); });

    const double start = Now();
    hero.StartRoutine(hero.Draw(sword, nullptr));
    Step();  // the sheathe of nothing takes two zero-length waits
    Step();
    EXPECT_EQ(seen, std::vector<std::string>{"sheathe:none"});
    ASSERT_TRUE(hero.IsDrawing());
    EXPECT_TRUE(hero.Character()->characterLocomotion.isBusy);
    // Timed from here and not from the call, because Draw first sheathes what is held, and even an
    // empty hand takes two frames.
    const double drawStart = Now();
    ASSERT_TRUE(StepUntil([&] { return seen.size() == 2; }));
    EXPECT_NEAR(Now() - drawStart, 0.25, kFrame);  // half the enter clip
    EXPECT_EQ(seen[1], "draw:none:Sword");
    EXPECT_NE(hero.Blade(), nullptr);
    EXPECT_EQ(hero.Blade()->Melee(), &hero);
    ASSERT_TRUE(StepUntil([&] { return !hero.IsDrawing(); }));
    // The draw lasts as long as the enter clip, 0.5 s, with the event and the model at its middle,
    // 0.25 s. The character stays busy until the end.
    EXPECT_NEAR(Now() - drawStart, 0.5, kFrame);
    EXPECT_FALSE(hero.Character()->characterLocomotion.isBusy);
    EXPECT_EQ(hero.CharacterAnimator()->GetState(0), stance);
    (void)start;

    hero.StartRoutine(hero.Sheathe());
    EXPECT_TRUE(hero.IsSheathing());
    ASSERT_TRUE(StepUntil([&] { return !hero.IsSheathing(); }));
    EXPECT_EQ(seen.back(), "sheathe:Sword");
    EXPECT_EQ(hero.currentWeapon, nullptr);
    EXPECT_EQ(hero.previousWeapon, sword);
    EXPECT_EQ(hero.comboSystem, nullptr);
    EXPECT_EQ(hero.Blade(), nullptr);
    // The model is looked up one frame after the routine ends, so the test does not require it to
    // leave the world at that very moment.
    Step();
    EXPECT_EQ(world->Find("SwordModel"), nullptr);
}

TEST_F(MeleeCharacter, DrawAndSheatheAreRefusedWhileBusyAttackingOrStaggered) {
    CharacterMelee& hero = MakeFighter("Hero");
    auto sword = MakeSword({MakeCombo({ActionKey::A}, MakeClip("Slash", 0.6f))});
    const struct {
        const char* why;
        std::function<void()> cause;
    } cases[] = {
        {"busy", [&] { hero.Character()->characterLocomotion.isBusy = true; }},
        {"staggered", [&] { hero.SetPosture(MeleeClip::Posture::Stagger, 1.0f); }},
        {"attacking", [&] { hero.Execute(ActionKey::A); Step(2); }},
    };
    // A refused Sheathe shows at once, as an accepted one sets IsSheathing within StartRoutine.
    // Draw with no weapon would empty the hand, so the sword still being held shows that it was
    // refused as well.
    for (const auto& c : cases) {
        DrawNow(hero, sword);
        c.cause();
        hero.StartRoutine(hero.Sheathe());
        EXPECT_FALSE(hero.IsSheathing()) << c.why;
        hero.StartRoutine(hero.Draw(nullptr, nullptr));
        Step();
        EXPECT_EQ(hero.currentWeapon, sword) << c.why;
        // Undoes all three causes whichever one ran, and the 1 s wait outlasts the 0.6 s slash; a
        // leftover would make the next DrawNow be refused.
        hero.Character()->characterLocomotion.isBusy = false;
        hero.SetPosture(MeleeClip::Posture::Steady, 0.0f);
        StepSeconds(1.0);
    }
}

TEST_F(MeleeCharacter, SheathingUnarmedRecordsNothingHeld) {
    CharacterMelee& hero = MakeFighter("Hero");
    DrawNow(hero, MakeSword());
    hero.StartRoutine(hero.Sheathe());
    StepSeconds(0.5);
    ASSERT_NE(hero.previousWeapon, nullptr);
    // The second sheathe starts with empty hands and overwrites the record of the sword with null,
    // so previousWeapon holds what the last sheathe found, not the last weapon ever held.
    hero.StartRoutine(hero.Sheathe());
    Step(2);
    EXPECT_FALSE(hero.IsSheathing());
    EXPECT_EQ(hero.previousWeapon, nullptr);
    EXPECT_EQ(hero.previousShield, nullptr);
}

TEST_F(MeleeCharacter, AWeaponClearedByAnotherModuleLeavesTheRestInPlace) {
    Arm();
    // Clears only the reference, as other code could. The combo system and blade stay, but the
    // character is treated as unarmed: input is refused and a blow costs no poise.
    defender->currentWeapon = nullptr;
    EXPECT_NE(defender->comboSystem, nullptr);
    EXPECT_NE(defender->Blade(), nullptr);
    defender->Execute(ActionKey::A);
    EXPECT_FALSE(defender->inputBuffer.HasInput());
    EXPECT_EQ(defender->OnReceiveAttack(attacker, *blow), HitResult::ReceiveDamage);
    EXPECT_EQ(defender->Poise(), 5.0f);

    // Sheathe still removes the leftover model even though there is no current weapon to record.
    defender->StartRoutine(defender->Sheathe());
    StepSeconds(0.5);
    EXPECT_EQ(defender->previousWeapon, nullptr);
    EXPECT_EQ(defender->modelWeapon.Get(), nullptr);
}

TEST_F(MeleeCharacter, AnAttackInputEndsTheBlock) {
    Arm();
    defender->StartBlocking();
    // The guard drops within Execute itself, while the input is still waiting in the buffer.
    defender->Execute(ActionKey::A);
    EXPECT_FALSE(defender->IsBlocking());
    EXPECT_TRUE(defender->inputBuffer.HasInput());
}

TEST_F(MeleeCharacter, BlockingIsRefusedWithoutAShieldOrWhileAttacking) {
    Arm();
    // The attacker drew the sword without a shield, so there is nothing to block with.
    attacker->StartBlocking();
    EXPECT_FALSE(attacker->IsBlocking());
    defender->Execute(ActionKey::A);
    Step(2);
    ASSERT_TRUE(defender->IsAttacking());
    defender->StartBlocking();
    EXPECT_FALSE(defender->IsBlocking());
}

TEST_F(MeleeCharacter, TheStrikeHandlesEachObjectOncePerAttackAndPushesBodies) {
    Arm();
    // Moves the defender away, leaving the crate as the object in the path of the blade.
    defender->Owner().SetPosition({5.0f, 0.0f, 0.0f});
    platform::SceneObject& crate = world->CreateObject("Crate");
    crate.SetPosition({0.24f, 0.95f, 1.0f});
    crate.AddComponent<platform::BoxCollider>().size = glm::vec3(0.3f);
    auto& body = crate.AddComponent<platform::Rigidbody>();
    body.useGravity = false;
    // The heavy crate also stays within reach, which the second attack below needs in order to
    // strike it again.
    body.mass = 1000.0f;  // the push moves it only a little
    int struck = 0;
    auto& trigger = crate.AddComponent<IgniterMeleeOnReceiveAttack>();
    trigger.EventFired.Add([&](platform::SceneObject* invoker) {
        ++struck;
        EXPECT_EQ(invoker, &attacker->Owner());
    });

    attacker->Execute(ActionKey::A);
    // Waits for the whole attack to end and not just for the first hit, so a repeated hit in a
    // later frame would show up in the count.
    ASSERT_TRUE(StepUntil([&] { return attacker->GetCurrentPhase() == -1 && struck > 0; }, 2.0));
    EXPECT_EQ(struck, 1);
    EXPECT_GT(body.Velocity().z, 0.0f);  // pushed away from the attacker
    EXPECT_TRUE(attacker->TargetsEvaluated().count(crate.GetInstanceID()));
    EXPECT_FALSE(attacker->TargetsEvaluated().count(attacker->Owner().GetInstanceID()));

    attacker->Execute(ActionKey::A);  // the next clip strikes it again
    ASSERT_TRUE(StepUntil([&] { return struck == 2; }, 2.0));
}

// Tracking is kept on both sides: the target lists its trackers by instance ID and the hero holds
// the target. Disabling the target clears both within the call, along with the facing override,
// and raises EventFocus with false.
TEST_F(MeleeCharacter, ADisabledFocusTargetReleasesItsTrackers) {
    CharacterMelee& hero = MakeFighter("Hero");
    platform::SceneObject& dummy = world->CreateObject("Dummy");
    dummy.SetPosition({3.0f, 0.0f, 0.0f});
    TargetMelee& target = dummy.AddComponent<TargetMelee>();
    std::vector<bool> focus;
    hero.EventFocus.Add([&](bool on) { focus.push_back(on); });
    hero.SetTargetFocus(&target);
    EXPECT_TRUE(hero.HasFocusTarget());
    EXPECT_EQ(target.trackers.count(hero.Owner().GetInstanceID()), 1u);
    Step(30);
    EXPECT_NEAR(hero.Owner().Forward().x, 1.0f, 1e-3f);  // turned to face it

    target.SetEnabled(false);
    EXPECT_TRUE(target.trackers.empty());
    EXPECT_FALSE(hero.HasFocusTarget());
    EXPECT_FALSE(hero.Character()->characterLocomotion.HasFaceDirectionOverride());
    EXPECT_EQ(focus, (std::vector<bool>{true, false}));
}

TEST_F(MeleeCharacter, EffectsPlayAtTheBladeAndComeFromThePool) {
    Arm();
    // Sounds and effects set after the draw still take effect, unlike the combo list, which needs
    // a new draw.
    shield->audioPerfectBlock = {"ting"};
    sword->audioImpactNormal = {"thud"};
    sword->effectImpactNormal = platform::Template{"Sparks", [](platform::SceneObject&) {}};
    // The blow follows with no frame in between, so the block is a perfect one and plays the
    // shield's sound.
    defender->StartBlocking();
    defender->OnReceiveAttack(attacker, *blow);
    ASSERT_FALSE(platform::SoundPlayer::Played().empty());
    const platform::SoundPlay& ting = platform::SoundPlayer::Played().back();
    EXPECT_EQ(ting.clip, "ting");
    EXPECT_NEAR(glm::length(ting.position - defender->Blade()->Owner().Position()), 0.0f, 1e-5f);
    EXPECT_GE(ting.pitch, 0.8f);
    EXPECT_LE(ting.pitch, 1.2f);
    EXPECT_EQ(ting.mixerGroup, "SFX");

    // With the guard down the blow lands and uses the weapon's normal impact. The sparks appear at
    // the attacker's blade, whereas the block sound came from the defender's.
    defender->StopBlocking();
    defender->OnReceiveAttack(attacker, *blow);
    EXPECT_EQ(platform::SoundPlayer::Played().back().clip, "thud");
    platform::SceneObject* sparks = world->Find("Sparks");
    ASSERT_NE(sparks, nullptr);
    EXPECT_NEAR(glm::length(sparks->Position() - attacker->Blade()->GetImpactPosition()), 0.0f, 1e-5f);
}

TEST_F(MeleeCharacter, ActionsOnHitNeedAReceiveTriggerAndADefender) {
    Arm();
    int hits = 0;
    // The builder runs when the template is instantiated, so hits counts how often the actions
    // were created.
    auto onHit = platform::Template{"OnHit", [&hits](platform::SceneObject&) { ++hits; }};
    attacker->currentWeapon->combos.front().meleeClip->actionsOnHit = onHit;
    DrawNow(*attacker, attacker->currentWeapon);  // the combo system reads the list again

    attacker->Execute(ActionKey::A);
    // Waits until the strike has handled the defender; before that, zero hits would prove nothing.
    ASSERT_TRUE(StepUntil([&] { return attacker->TargetsEvaluated().count(defender->Owner().GetInstanceID()); }, 1.0));
    EXPECT_EQ(hits, 0);  // no receive-attack trigger on the defender

    auto& trigger = defender->Owner().AddComponent<IgniterMeleeOnReceiveAttack>();
    trigger.type = HitResult::Ignore;
    int ignored = 0;
    trigger.EventFired.Add([&](platform::SceneObject*) { ++ignored; });
    // Lasts 5 s, longer than the two waits below can take together (2 + 1 s), so the second blow
    // is sure to be ignored.
    defender->SetInvincibility(5.0f);
    // The first attack has already handled the defender and will not strike it again, so it must
    // end before a new one can.
    ASSERT_TRUE(StepUntil([&] { return attacker->GetCurrentPhase() == -1; }, 2.0));
    attacker->Execute(ActionKey::A);
    ASSERT_TRUE(StepUntil([&] { return ignored == 1; }, 1.0));
    EXPECT_EQ(hits, 1);  // an ignored blow still runs the actions on hit
}
