#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "melee/weapon_trail.h"
#include "melee_fixture.h"
#include "platform/presentation/mesh.h"
#include "platform/presentation/render.h"

using namespace melee_test;

namespace {

class MeleeBlade : public MeleeWorld {
protected:
    // A loose blade (no wielder) along +Z from the origin, 1 m long.
    BladeComponent& MakeBlade(BladeComponent::CaptureHitModes mode) {
        platform::SceneObject& o = world->CreateObject("Blade");
        BladeComponent& blade = o.AddComponent<BladeComponent>();
        blade.captureHits = mode;
        blade.enableWeaponTrail = false;
        return blade;
    }
    platform::SceneObject& MakeBox(const std::string& name, const glm::vec3& position, const glm::vec3& size) {
        platform::SceneObject& o = world->CreateObject(name);
        o.SetPosition(position);
        o.AddComponent<platform::BoxCollider>().size = size;
        return o;
    }
    static bool Has(const std::vector<platform::SceneObject*>& hits, const platform::SceneObject& o) {
        return std::find(hits.begin(), hits.end(), &o) != hits.end();
    }
};

}  // namespace

TEST_F(MeleeBlade, SegmentCastsStepAlongTheSweep) {
    BladeComponent& blade = MakeBlade(BladeComponent::CaptureHitModes::Segment);
    // Thin posts that only a cast at their own place along the sweep can hit.
    platform::SceneObject& start = MakeBox("Start", {0.0f, 0.0f, 0.5f}, {0.01f, 0.01f, 0.01f});
    platform::SceneObject& middle = MakeBox("Middle", {0.06f, 0.0f, 0.5f}, {0.01f, 0.01f, 0.01f});
    platform::SceneObject& end = MakeBox("End", {0.12f, 0.0f, 0.5f}, {0.01f, 0.01f, 0.01f});

    auto first = blade.CaptureHits();  // first frame of a run: one cast along the current line
    EXPECT_EQ(blade.LastSegmentCasts(), 1);
    EXPECT_TRUE(Has(first, start));
    EXPECT_FALSE(Has(first, middle));

    Step();
    blade.Owner().SetPosition({0.12f, 0.0f, 0.0f});
    auto sweep = blade.CaptureHits();  // 0.12 at a resolution of 0.05: casts at 0, 0.5 and 1
    EXPECT_EQ(blade.LastSegmentCasts(), 3);
    EXPECT_TRUE(Has(sweep, start));
    EXPECT_TRUE(Has(sweep, middle));
    EXPECT_TRUE(Has(sweep, end));

    Step();
    blade.Owner().SetPosition({0.16f, 0.0f, 0.0f});
    auto small = blade.CaptureHits();  // less than the resolution: one cast along the previous line
    EXPECT_EQ(blade.LastSegmentCasts(), 1);
    EXPECT_TRUE(Has(small, end));

    Step(2);  // a gap ends the run
    blade.Owner().SetPosition({0.0f, 0.0f, 0.0f});
    EXPECT_EQ(blade.CaptureHits(), std::vector<platform::SceneObject*>{&start});
}

TEST_F(MeleeBlade, ANonPositiveResolutionCastsOnce) {
    BladeComponent& blade = MakeBlade(BladeComponent::CaptureHitModes::Segment);
    blade.segmentResolution = 0.0f;
    blade.CaptureHits();
    Step();
    blade.Owner().SetPosition({1.0f, 0.0f, 0.0f});
    blade.CaptureHits();
    EXPECT_EQ(blade.LastSegmentCasts(), 1);
}

TEST_F(MeleeBlade, BoxModePredictsBackToThePreviousPose) {
    BladeComponent& blade = MakeBlade(BladeComponent::CaptureHitModes::Box);
    platform::SceneObject& target = MakeBox("Target", {0.0f, 0.0f, 0.75f}, glm::vec3(0.5f));
    EXPECT_TRUE(blade.CaptureHits().empty());  // the first frame of a run finds nothing

    Step();
    blade.Owner().SetPosition({1.0f, 0.0f, 0.0f});
    auto hits = blade.CaptureHits();
    EXPECT_EQ(hits, std::vector<platform::SceneObject*>{&target});  // found on the way back
    const auto& boxes = blade.BoxInterframeCaptures();
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(boxes[i].active);
        EXPECT_NEAR(boxes[i].center.x, 1.0f - (i + 1) / 5.0f, 1e-5f) << i;
    }
    EXPECT_FALSE(boxes[5].active);

    blade.boxInterframePredictions = 30;  // more than the table holds: 20
    Step();
    blade.CaptureHits();
    for (int i = 0; i < BladeComponent::BUFFER_SIZE; ++i) EXPECT_TRUE(boxes[i].active) << i;
    EXPECT_NEAR(boxes[19].center.x, 1.0f, 1e-5f);
}

// The box capture stops testing its boxes once what is left cannot add to its
// result; the result is the one every box tested in order gives: the same
// objects in the same order, in a clutter of shapes, through turns and jumps,
// with crowds of more than a query's 20 around some poses.
TEST_F(MeleeBlade, BoxModeFindsWhatEveryPredictedBoxFinds) {
    BladeComponent& blade = MakeBlade(BladeComponent::CaptureHitModes::Box);
    blade.layerMask = ~(1 << 4);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> place(-2.0f, 2.0f), size(0.05f, 0.4f), unit(0.0f, 1.0f);
    for (int i = 0; i < 90; ++i) {
        platform::SceneObject& o = MakeBox("Clutter" + std::to_string(i), {place(random), place(random), place(random)},
                                           glm::vec3(size(random), size(random), size(random)));
        if (i % 7 == 0) o.AddComponent<platform::SphereCollider>().radius = size(random);
        if (i % 11 == 0) o.GetComponent<platform::BoxCollider>()->isTrigger = true;
        if (i % 13 == 0) o.SetLayer(4);
    }
    for (int i = 0; i < 30; ++i) MakeBox("Crowd" + std::to_string(i), {1.5f, 1.5f, 1.5f + 0.01f * i}, glm::vec3(0.1f));

    std::array<platform::Collider*, BladeComponent::BUFFER_SIZE> buffer{};
    int compared = 0;
    for (int frame = 0; frame < 200; ++frame) {
        Step();
        if (frame % 17 == 0) Step();  // now and then a gap starts a new run
        blade.boxInterframePredictions = 1 + frame % 7;
        const float jump = frame % 5 == 0 ? 1.5f : 0.3f;
        const glm::vec3 at = blade.Owner().Position() + jump * glm::vec3(unit(random) - 0.5f, unit(random) - 0.5f,
                                                                        unit(random) - 0.5f);
        blade.Owner().SetPosition(glm::clamp(at, glm::vec3(-2.0f), glm::vec3(2.0f)));
        blade.Owner().SetEulerAngles({360.0f * unit(random), 360.0f * unit(random), 360.0f * unit(random)});
        const std::vector<platform::SceneObject*> hits = blade.CaptureHits();

        std::vector<platform::SceneObject*> expected;
        for (const auto& entry : blade.BoxInterframeCaptures()) {
            if (!entry.active) continue;
            const int n = platform::Physics::OverlapBoxNonAlloc(entry.center, blade.boxSize * 0.5f, buffer,
                                                                entry.rotation, blade.layerMask,
                                                                platform::QueryTriggerInteraction::Ignore);
            for (int h = 0; h < n; ++h)
                if (!Has(expected, buffer[h]->Owner())) expected.push_back(&buffer[h]->Owner());
        }
        EXPECT_EQ(hits, expected) << "frame " << frame;
        if (expected.size() > 1) ++compared;
    }
    EXPECT_GT(compared, 40);
}

// The blade's world ends and box pose are kept between frames: they follow a
// move of an object above the blade, and of its own local points.
TEST_F(MeleeBlade, KeptWorldValuesFollowTheHierarchyAndTheLocalPoints) {
    platform::SceneObject& hand = world->CreateObject("Hand");
    BladeComponent& blade = MakeBlade(BladeComponent::CaptureHitModes::Box);
    blade.Owner().SetParent(&hand);
    EXPECT_EQ(blade.GetImpactPosition(), glm::vec3(0.0f, 0.0f, 0.5f));
    hand.SetPosition({2.0f, 0.0f, 0.0f});
    EXPECT_EQ(blade.GetImpactPosition(), glm::vec3(2.0f, 0.0f, 0.5f));
    blade.pointB = {0.0f, 0.0f, 2.0f};
    EXPECT_EQ(blade.GetImpactPosition(), glm::vec3(2.0f, 0.0f, 1.0f));

    blade.CaptureHits();
    Step();
    hand.SetEulerAngles({0.0f, 90.0f, 0.0f});
    blade.CaptureHits();
    const glm::vec3 turned = hand.TransformPoint(blade.boxCenter);
    EXPECT_EQ(blade.BoxInterframeCaptures()[0].active, true);
    EXPECT_NEAR(glm::length(blade.BoxInterframeCaptures()[4].center - glm::vec3(2.0f, 0.0f, 0.75f)), 0.0f, 1e-5f);
    Step();
    blade.boxCenter = {0.0f, 0.0f, 1.0f};
    blade.CaptureHits();  // the last box is the previous pose: the turned one
    EXPECT_NEAR(glm::length(blade.BoxInterframeCaptures()[4].center - turned), 0.0f, 1e-5f);
    Step();
    blade.CaptureHits();
    EXPECT_NEAR(glm::length(blade.BoxInterframeCaptures()[4].center - hand.TransformPoint(blade.boxCenter)), 0.0f,
                1e-5f);
}

TEST_F(MeleeBlade, AnObjectWithTwoCollidersIsReportedOnce) {
    BladeComponent& box = MakeBlade(BladeComponent::CaptureHitModes::Box);
    platform::SceneObject& target = MakeBox("Target", {0.0f, 0.0f, 0.75f}, glm::vec3(0.2f));
    auto& second = target.AddComponent<platform::SphereCollider>();
    second.radius = 0.2f;
    box.CaptureHits();
    Step();
    EXPECT_EQ(box.CaptureHits().size(), 1u);

    BladeComponent& sphere = MakeBlade(BladeComponent::CaptureHitModes::Sphere);
    sphere.offset = {0.0f, 0.0f, 0.75f};
    EXPECT_EQ(sphere.CaptureHits().size(), 2u);  // the sphere lists each collider
}

TEST_F(MeleeBlade, QueriesIgnoreTriggersAndOtherLayers) {
    BladeComponent& blade = MakeBlade(BladeComponent::CaptureHitModes::Sphere);
    blade.offset = {0.0f, 0.0f, 0.5f};
    platform::SceneObject& ghost = MakeBox("Ghost", {0.0f, 0.0f, 0.5f}, glm::vec3(0.2f));
    ghost.GetComponent<platform::BoxCollider>()->isTrigger = true;
    platform::SceneObject& far = MakeBox("Far", {0.0f, 0.0f, 0.6f}, glm::vec3(0.2f));
    far.SetLayer(5);
    EXPECT_EQ(blade.CaptureHits().size(), 1u);
    blade.layerMask = ~(1 << 5);
    EXPECT_TRUE(blade.CaptureHits().empty());
}

TEST_F(MeleeBlade, PhaseEventsFollowTheWieldersAttack) {
    CharacterMelee& hero = MakeFighter("Hero");
    DrawNow(hero, MakeSword({MakeCombo({ActionKey::A}, MakeClip("Slash", 0.6f))}));
    BladeComponent* blade = hero.Blade();
    ASSERT_NE(blade, nullptr);
    std::vector<std::string> events;
    blade->EventAttackStart.Add([&] { events.push_back("start"); });
    blade->EventAttackActivation.Add([&] { events.push_back("strike"); });
    blade->EventAttackRecovery.Add([&] { events.push_back("recovery"); });
    blade->EventAttackEnd.Add([&] { events.push_back("end"); });
    hero.Execute(ActionKey::A);
    StepSeconds(1.0);
    EXPECT_EQ(events, (std::vector<std::string>{"start", "strike", "recovery", "end"}));
    EXPECT_NEAR(glm::length(blade->GetImpactPosition() - blade->Owner().TransformPoint({0.0f, 0.0f, 0.5f})), 0.0f,
                1e-5f);
}

TEST_F(MeleeBlade, TheTrailGoesWithItsBlade) {
    CharacterMelee& hero = MakeFighter("Hero");
    DrawNow(hero, MakeSword());
    ASSERT_NE(world->Find("Trail"), nullptr);
    hero.StartRoutine(hero.Sheathe());
    StepSeconds(0.25);
    EXPECT_EQ(world->Find("Trail"), nullptr);
}

namespace {

class MeleeTrail : public MeleeWorld {
protected:
    void SetUp() override {
        MeleeWorld::SetUp();
        trail = std::make_unique<WeaponTrail>();
        trail->Initialize(MakeTrailMaterial("Glow", {0.2f, 0.4f, 0.6f, 1.0f}), 60, 0.5f);
    }
    // One frame: the blade ends moved `x` along X.
    void TickAt(float x) {
        Step();
        trail->Tick({x, 0.0f, 0.0f}, {x, 0.0f, 1.0f});
    }
    std::unique_ptr<WeaponTrail> trail;
};

}  // namespace

TEST_F(MeleeTrail, HasNoVerticesBeforeFourSamples) {
    trail->Activate();
    TickAt(0.0f);
    TickAt(0.1f);
    TickAt(0.2f);
    ASSERT_EQ(trail->Points().size(), 3u);  // an extrapolated sample and two real ones
    EXPECT_TRUE(trail->GetMesh()->Vertices().empty());
    TickAt(0.3f);
    ASSERT_EQ(trail->Points().size(), 4u);
    const auto& vertices = trail->GetMesh()->Vertices();
    ASSERT_GE(vertices.size(), 2u);
    EXPECT_EQ(vertices.size() % 2, 0u);
    // The only piece is that of sample 1, the newest real sample.
    EXPECT_NEAR(vertices[0].x, 0.3f, 1e-5f);
    EXPECT_EQ(trail->GetMesh()->Triangles().size(), (vertices.size() / 2 - 1) * 6);
    EXPECT_EQ(trail->GetMesh()->UVs()[1], glm::vec2(0.0f, 0.0f));
}

TEST_F(MeleeTrail, FadesOverItsDurationAndKeepsSamplesWhileFading) {
    trail->Activate();
    for (int i = 0; i < 40; ++i) TickAt(0.01f * i);  // 0.625 s: the oldest samples age out
    EXPECT_LT(trail->Points().size(), 40u);
    EXPECT_EQ(trail->Alpha(), 1.0f);

    trail->Deactivate(0.2f);
    const size_t before = trail->Points().size();
    world->Step(0.1);
    trail->Tick({0.4f, 0.0f, 0.0f}, {0.4f, 0.0f, 1.0f});
    EXPECT_NEAR(trail->Alpha(), 0.5f, 1e-5f);
    EXPECT_NEAR(trail->Renderer()->GetMaterial().color.a, 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ(trail->Renderer()->GetMaterial().color.b, 0.6f);
    EXPECT_EQ(trail->Points().size(), before + 1);  // the oldest are past their 0.5 s...
    EXPECT_TRUE(trail->Points().front().visible);

    world->Step(0.1 - 1e-9);
    trail->Tick({0.4f, 0.0f, 0.0f}, {0.4f, 0.0f, 1.0f});
    EXPECT_NEAR(trail->Alpha(), 0.0f, 1e-5f);
    EXPECT_EQ(trail->Points().size(), before + 2);  // ...yet none is trimmed while the fade runs

    TickAt(0.4f);  // the fade is over: the old samples go, new ones are invisible
    EXPECT_LT(trail->Points().size(), before);
    EXPECT_FALSE(trail->Points().front().visible);
    EXPECT_EQ(trail->Alpha(), 0.0f);
}

TEST_F(MeleeTrail, ANewTrailDoesNotJoinTheOldOne) {
    trail->Activate();
    for (int i = 0; i < 6; ++i) TickAt(0.1f * i);
    trail->Deactivate(0.0f);
    TickAt(0.6f);
    trail->Activate();
    for (const auto& sample : trail->Points()) EXPECT_FALSE(sample.visible);
    TickAt(0.7f);
    EXPECT_TRUE(trail->Points().front().visible);
}

TEST_F(MeleeTrail, CatmullRomRunsThroughTheMiddlePoints) {
    const glm::vec3 p0{0, 0, 0}, p1{1, 0, 0}, p2{2, 1, 0}, p3{3, 1, 0};
    EXPECT_EQ(WeaponTrail::CatmullRom(0.0f, p0, p1, p2, p3), p1);
    EXPECT_EQ(WeaponTrail::CatmullRom(1.0f, p0, p1, p2, p3), p2);
    EXPECT_NEAR(WeaponTrail::CatmullRom(0.5f, p0, p1, p2, p3).y, 0.5f, 1e-6f);
}
