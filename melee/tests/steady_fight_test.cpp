// A steady fight allocates nothing: once every buffer has grown to its size,
// a frame of fighters attacking, blocking and reacting makes no heap
// allocation, whether or not anything draws their trails.
#include "melee_fixture.h"
#include "platform/engine/allocation_counter.h"
#include "platform/presentation/mesh.h"

namespace melee_test {
namespace {

class SteadyFight : public MeleeWorld {
protected:
    // Eight pairs face to face: one of each attacks with a three-step combo
    // while the other blocks, the roles swapping every two seconds.
    void SetUpFight() {
        sword = MakeSword({MakeCombo({ActionKey::A}, MakeClip("Slash", 0.6f)),
                           MakeCombo({ActionKey::A, ActionKey::A}, MakeClip("Backhand", 0.6f)),
                           MakeCombo({ActionKey::A, ActionKey::A, ActionKey::A}, MakeClip("Finisher", 0.8f))});
        sword->groundHitReactionsFront = {MakeReaction("Flinch", 0.3f)};
        sword->knockbackReaction = {MakeReaction("Knockdown", 0.6f)};
        shield = MakeShield();
        shield->blockingHitReaction = {MakeReaction("Parry", 0.2f, MeleeClip::Posture::Steady)};
        for (int i = 0; i < 16; ++i) {
            const int pair = i / 2;
            const bool south = i % 2 == 0;
            CharacterMelee& melee = MakeFighter("Fighter", {static_cast<float>(pair % 4) * 4.0f, 0.0f,
                                                            static_cast<float>(pair / 4) * 4.0f + (south ? 0.0f : 1.2f)},
                                                south ? 0.0f : 180.0f);
            melee.EventAttack.Add([this](MeleeClip*) { ++attacks; });
            melee.EventStagger.Add([this] { ++hits; });
            melee.StartRoutine(melee.Draw(sword, shield));
            fighters.push_back(&melee);
        }
        Step(64);
    }
    void Frame() {
        const bool swap = (frame / 128) % 2 == 1;
        for (size_t i = 0; i < fighters.size(); ++i) {
            if (((i % 2) == 0) != swap) fighters[i]->Execute(ActionKey::A);
            else fighters[i]->StartBlocking();
        }
        Step();
        ++frame;
    }

    MeleeWeaponRef sword;
    MeleeShieldRef shield;
    std::vector<CharacterMelee*> fighters;
    int frame = 0;
    long attacks = 0, hits = 0;
};

TEST_F(SteadyFight, AFrameAllocatesNothing) {
    SetUpFight();
    // After each role once, while the animators' records are still filling,
    // and again once they are full (their oldest entries dropped every frame).
    for (const int warmUp : {256, 8192}) {
        for (int i = 0; i < warmUp; ++i) Frame();
        const long attacksBefore = attacks, hitsBefore = hits;
        const long before = platform::allocation_counter::Count();
        for (int i = 0; i < 512; ++i) Frame();
        EXPECT_EQ(platform::allocation_counter::Count() - before, 0) << "after " << warmUp << " frames";
        // It was a fight: blows were struck and some staggered their target.
        EXPECT_GT(attacks - attacksBefore, 50);
        EXPECT_GT(hits - hitsBefore, 0);
    }
}

TEST_F(SteadyFight, ATrailThatIsDrawnGetsItsMeshFromTheLastTick) {
    SetUpFight();
    BladeComponent* blade = nullptr;
    for (auto* b : world->FindObjectsOfType<BladeComponent>())
        if (b->Melee() == fighters[0]) blade = b;
    ASSERT_NE(blade, nullptr);
    WeaponTrail* trail = blade->Trail();
    ASSERT_NE(trail, nullptr);
    // Nothing reads the mesh: it stays unbuilt however long the fight runs.
    for (int i = 0; i < 40; ++i) Frame();
    EXPECT_TRUE(trail->GetMesh()->IsPending());
    EXPECT_FALSE(trail->GetMesh()->HasBeenRead());
    // A reader after each frame sees the mesh of that frame's samples.
    bool sawVertices = false;
    for (int i = 0; i < 80; ++i) {
        Frame();
        const size_t vertices = trail->GetMesh()->Vertices().size();
        EXPECT_FALSE(trail->GetMesh()->IsPending());
        size_t visiblePieces = 0;
        for (size_t s = 1; s + 3 <= trail->Points().size(); ++s) visiblePieces += trail->Points()[s].visible;
        if (visiblePieces == 0) EXPECT_EQ(vertices, 0u) << "frame " << i;
        else EXPECT_GE(vertices, 2 * visiblePieces) << "frame " << i;
        sawVertices = sawVertices || vertices > 0;
    }
    EXPECT_TRUE(sawVertices);
}

}  // namespace
}  // namespace melee_test
