/*
 * Each test builds clips, a sword or a shield in a headless world, plays or equips them on a
 * fighter and reads the result from the fighter, the weapon or the world's objects. Time moves
 * only when a test steps it, in frames of 1/64 s, so durations such as 0.5 s fall exactly on a
 * frame. Reaction picks are state kept in the weapon or shield itself, so the order of calls
 * within a test decides the names it expects. Where a result is read without a step, the work is
 * done inside the call itself.
 */
#include <gtest/gtest.h>

#include "melee_fixture.h"
#include "platform/framework/action_list.h"
#include "platform/framework/hooks.h"
#include "platform/framework/singleton.h"

using namespace melee_test;

namespace {

class MeleeClips : public MeleeWorld {};

// An action that records the target it ran for.
struct RecordTarget : platform::ActionBase<RecordTarget> {
    // Held by pointer so that a clone made for an action list appends to the same vector that the
    // test reads through its own copy.
    std::shared_ptr<std::vector<platform::SceneObject*>> seen = std::make_shared<std::vector<platform::SceneObject*>>();
    bool InstantExecute(platform::SceneObject* target) override {
        seen->push_back(target);
        return true;
    }
};

// A null clip becomes "none", so a missing pick shows up as a wrong name in the comparison instead
// of being dereferenced.
std::vector<std::string> Names(const std::vector<MeleeClip*>& clips) {
    std::vector<std::string> out;
    for (MeleeClip* c : clips) out.push_back(c ? c->name : "none");
    return out;
}

}  // namespace

TEST_F(MeleeClips, PlayingOpensEachWindowForExactlyTheClipsLength) {
    CharacterMelee& hero = MakeFighter("Hero");
    auto clip = MakeClip("Spin", 0.5f);
    clip->interruptible = MeleeClip::Interrupt::Uninterruptible;
    clip->vulnerability = MeleeClip::Vulnerable::Invincible;
    clip->posture = MeleeClip::Posture::Stagger;
    clip->Play(hero);
    EXPECT_EQ(hero.CharacterAnimator()->CurrentGesture()->name, "Spin");
    Step(32);  // exactly 0.5 s later: still open (now <= end)
    EXPECT_TRUE(hero.IsUninterruptable());
    EXPECT_TRUE(hero.IsInvincible());
    EXPECT_TRUE(hero.IsStaggered());
    // The 33rd frame puts the clock at 0.515625 s, the first frame past the end.
    Step();
    EXPECT_FALSE(hero.IsUninterruptable());
    EXPECT_FALSE(hero.IsInvincible());
    EXPECT_FALSE(hero.IsStaggered());
}

TEST_F(MeleeClips, MovementLastsTheClipLessItsBlendOut) {
    // Movement runs for length minus blend-out: 0.3 - 0.25 = 0.05 s, which at 1 m/s is 0.05 m. A
    // blend-out of 0.5 s is longer than the clip, and the difference of -0.2 s must give no
    // movement rather than a step backwards.
    const struct {
        float transitionOut;
        float moved;
    } cases[] = {{0.25f, 0.05f}, {0.5f, 0.0f}};
    for (const auto& c : cases) {
        CharacterMelee& hero = MakeFighter("Hero");
        auto lunge = MakeClip("Lunge", 0.3f);
        lunge->movementForward = platform::AnimationCurve::Flat({{0.0f, 1.0f}, {1.0f, 1.0f}});  // 1 m/s
        lunge->transitionOut = c.transitionOut;
        lunge->Play(hero);
        // 0.25 s is still inside the 0.3 s clip, so it is the blend-out that has stopped the
        // movement, not the end of the clip.
        StepSeconds(0.25);
        EXPECT_NEAR(hero.Owner().Position().z, c.moved, kFrame) << "transition out " << c.transitionOut;
        // The next case makes its own Hero, so this one must not stay in the world.
        world->Destroy(hero.Owner());
    }
}

TEST_F(MeleeClips, ReactionPicksNeverRepeatAndAreSharedByEveryUser) {
    auto sword = MakeSword();
    auto a = MakeClip("A", 0.3f), b = MakeClip("B", 0.3f), k = MakeClip("K", 0.3f);
    // A list of one has no other clip to offer, so here the same pick comes twice.
    sword->groundHitReactionsFront = {a};
    EXPECT_EQ(Names({sword->GetHitReaction(true, true, false), sword->GetHitReaction(true, true, false)}),
              (std::vector<std::string>{"A", "A"}));

    // The last pick above was A, so the first pick from the pair must be B. From there each pick
    // is settled by the one before it.
    sword->groundHitReactionsFront = {a, b};
    sword->knockbackReaction = {k};
    // Two guards holding the same sword share its memory: their reactions interleave.
    CharacterMelee& attacker = MakeFighter("Attacker");
    CharacterMelee& first = MakeFighter("First", {0.0f, 0.0f, 1.2f}, 180.0f);
    CharacterMelee& second = MakeFighter("Second", {1.0f, 0.0f, 1.2f}, 180.0f);
    DrawNow(first, sword);
    DrawNow(second, sword);
    auto blow = MakeClip("Blow", 0.5f);
    blow->poiseDamage = 0.0f;  // never a knockback
    std::vector<std::string> seen;
    for (int i = 0; i < 2; ++i)
        for (CharacterMelee* guard : {&first, &second}) {
            // With 5 poise and a blow that takes none, each hit draws from the front list. A
            // knockback would draw K instead and upset the sequence.
            guard->SetPoise(5.0f);
            guard->OnReceiveAttack(&attacker, *blow);
            seen.push_back(guard->CharacterAnimator()->CurrentGesture()->name);
        }
    // The picks run First B, Second A, First B, Second A. Each guard sees the same clip both
    // times, because the other guard's hit used up the alternate.
    EXPECT_EQ(seen, (std::vector<std::string>{"B", "A", "B", "A"}));
    EXPECT_EQ(sword->GetHitReaction(false, false, true)->name, "K");  // knockback, whatever else
    EXPECT_EQ(sword->GetHitReaction(false, false, false), nullptr);  // an empty list

    std::vector<MeleeClipRef> three = {MakeClip("X", 0.1f), MakeClip("Y", 0.1f), MakeClip("Z", 0.1f)};
    // This is the list the call with three false arguments reads; it was empty at the check above.
    sword->airborneHitReactionsBehind = three;
    // Starting from null makes the first round also check that a clip was found at all.
    MeleeClip* last = nullptr;
    // With three clips the previous pick leaves two choices, so a few rounds could avoid a repeat
    // by luck; 200 make that very unlikely.
    for (int i = 0; i < 200; ++i) {
        MeleeClip* pick = sword->GetHitReaction(false, false, false);
        EXPECT_NE(pick, last);
        last = pick;
    }
}

TEST_F(MeleeClips, BlockReactionsAlternateToo) {
    auto shield = MakeShield();
    EXPECT_EQ(shield->GetBlockReaction(), nullptr);
    shield->blockingHitReaction = {MakeClip("P", 0.2f), MakeClip("Q", 0.2f)};
    // A braced list is evaluated from left to right, so the names stand in the order of the calls.
    EXPECT_EQ(Names({shield->GetBlockReaction(), shield->GetBlockReaction(), shield->GetBlockReaction()}),
              (std::vector<std::string>{"P", "Q", "P"}));
}

TEST_F(MeleeClips, ASecondHitPauseReplacesThePendingOne) {
    auto clip = MakeClip("Heavy", 0.5f);
    clip->hitPause = true;
    clip->ExecuteHitPause();
    EXPECT_FLOAT_EQ(static_cast<float>(world->TimeScale()), 0.05f);
    Step(2);  // 0.03125 s of real time
    // The pause lasts longer than two frames and at most four. This second call comes two frames
    // into the first, so an end left over from the first would restore the scale at the next
    // check.
    clip->ExecuteHitPause();
    Step(2);  // the first pause would have ended by now
    EXPECT_FLOAT_EQ(static_cast<float>(world->TimeScale()), 0.05f);
    Step(2);  // 0.0625 s after the second
    EXPECT_FLOAT_EQ(static_cast<float>(world->TimeScale()), 1.0f);
    EXPECT_FALSE(clip->IsHitPausePending());

    // With the flag off the call leaves the time scale alone.
    clip->hitPause = false;
    clip->ExecuteHitPause();
    EXPECT_FLOAT_EQ(static_cast<float>(world->TimeScale()), 1.0f);
}

TEST_F(MeleeClips, ActionsOnStartRunForTheCharacterAtTheBlade) {
    CharacterMelee& hero = MakeFighter("Hero");
    // The blade must exist before the clip plays, since its impact position is where the actions
    // are placed.
    DrawNow(hero, MakeSword());
    auto record = std::make_shared<RecordTarget>();
    auto clip = MakeClip("Slash", 0.5f);
    // The lambda holds its own share of the record, and the list gets a clone, which still writes
    // to the shared vector.
    clip->actionsOnExecute = platform::Template{"OnStart", [record](platform::SceneObject& o) {
                                                     o.AddComponent<platform::ActionList>().Add(record->Clone());
                                                 }};
    clip->Play(hero);
    ASSERT_EQ(record->seen->size(), 1u);
    // The list sits on the spawned object, but its target is the character.
    EXPECT_EQ((*record->seen)[0], &hero.Owner());
    platform::SceneObject* instance = world->Find("OnStart");
    ASSERT_NE(instance, nullptr);
    // No frame has passed since the clip was played, so the blade is still where it was when the
    // object was placed.
    const glm::vec3 impact = hero.Blade()->GetImpactPosition();
    EXPECT_NEAR(glm::length(instance->Position() - impact), 0.0f, 1e-5f);
}

TEST_F(MeleeClips, ModelsAttachToBonesRootOrTheCamera) {
    CharacterMelee& hero = MakeFighter("Hero");
    platform::SceneObject& camera = world->CreateObject("Camera");
    camera.AddComponent<platform::CameraHook>();
    auto sword = MakeSword();
    sword->positionOffset = {0.0f, 0.1f, 0.0f};
    sword->rotationOffset = {0.0f, 90.0f, 0.0f};
    platform::CharacterAnimator* animator = hero.CharacterAnimator();

    platform::SceneObject* inHand = sword->EquipWeapon(animator);
    ASSERT_NE(inHand, nullptr);
    EXPECT_EQ(inHand->Parent(), animator->GetBoneTransform(platform::HumanBone::RightHand));
    EXPECT_NEAR(inHand->LocalPosition().y, 0.1f, 1e-6f);
    EXPECT_NEAR(inHand->LocalEulerAngles().y, 90.0f, 1e-3f);

    sword->attachment = WeaponBone::Camera;
    platform::SceneObject* onCamera = sword->EquipWeapon(animator);
    ASSERT_NE(onCamera, nullptr);
    // The camera moves after the model is attached, so the model must follow it: height 2.0 plus
    // the offset of 0.1 gives 2.1.
    camera.SetPosition({5.0f, 2.0f, 0.0f});
    EXPECT_NEAR(glm::length(onCamera->Position() - glm::vec3(5.0f, 2.1f, 0.0f)), 0.0f, 1e-5f);

    sword->attachment = WeaponBone::Root;
    EXPECT_EQ(sword->EquipWeapon(animator)->Parent(), &hero.Owner());

    animator->isHumanoid = false;  // no skeleton: no bone, no model
    sword->attachment = WeaponBone::LeftHand;
    EXPECT_EQ(sword->EquipWeapon(animator), nullptr);
    EXPECT_EQ(sword->EquipWeapon(nullptr), nullptr);
}

TEST_F(MeleeClips, AModelKeepsItsTemplatesScaleUnderAScaledBone) {
    CharacterMelee& hero = MakeFighter("Hero");
    platform::CharacterAnimator* animator = hero.CharacterAnimator();
    // Under a bone of scale 2, the template's 0.5 kept as a local scale would show as 1.0 in the
    // world. To stay at 0.5 the model needs a local scale of 0.25.
    animator->GetBoneTransform(platform::HumanBone::RightHand)->SetLocalScale(glm::vec3(2.0f));
    auto sword = MakeSword();
    sword->modelTemplate = platform::Template{"Big", [](platform::SceneObject& o) { o.SetLocalScale(glm::vec3(0.5f)); }};
    platform::SceneObject* model = sword->EquipWeapon(animator);
    ASSERT_NE(model, nullptr);
    EXPECT_NEAR(model->LossyScale().x, 0.5f, 1e-5f);
}

TEST_F(MeleeClips, AModelOnTheCameraGoesWithItsCharacter) {
    platform::SceneObject& camera = world->CreateObject("Camera");
    camera.AddComponent<platform::CameraHook>();
    CharacterMelee& hero = MakeFighter("Hero");
    auto sword = MakeSword();
    sword->attachment = WeaponBone::Camera;
    DrawNow(hero, sword);
    // Without this check, the zero at the end could also mean that the model was never attached.
    ASSERT_EQ(camera.ChildCount(), 1u);
    // The model hangs under the camera, not under the character, so it does not go with the
    // character's hierarchy and has to be removed separately.
    world->Destroy(hero.Owner());
    Step();
    EXPECT_EQ(camera.ChildCount(), 0u);
    EXPECT_EQ(world->Find("Trail"), nullptr);
}
