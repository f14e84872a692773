// Ray, line and sphere casts and sphere and box overlaps: geometry of the
// hits, masks, triggers, buffers and colliders that move or go away.
#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "physics_contract.h"

using namespace platform;
using namespace physics_test;

namespace {

constexpr float kTolerance = 1e-3f;  // metres, and for unit normals

void ExpectNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance = kTolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

using Names_ = std::vector<std::string>;

}  // namespace

TEST_P(PhysicsContract, RayHitsReportPointNormalAndDistance) {
    Sphere("sphere", {5, 0, 0}, 1.0f);
    Box("box", {0, 0, 5}, {2, 2, 2}).Owner().SetEulerAngles({0, 45, 0});
    auto& capsule = Make("capsule", {0, 5, 0}).AddComponent<CapsuleCollider>();
    capsule.radius = 0.5f;
    capsule.height = 3.0f;
    capsule.direction = 0;  // along X
    const float s = std::sqrt(2.0f);
    struct Case {
        glm::vec3 origin, direction;
        const char* collider;
        glm::vec3 point, normal;
        float distance;
    };
    const Case cases[] = {
        {{0, 0, 0}, {1, 0, 0}, "sphere", {4, 0, 0}, {-1, 0, 0}, 4},
        {{5, 3, 0}, {0, -2, 0}, "sphere", {5, 1, 0}, {0, 1, 0}, 2},  // direction need not be unit
        // The box turned 45 degrees shows an edge to the ray along Z: its corner lies at z = 5 - sqrt 2.
        {{0, 0, 0}, {0, 0, 1}, "box", {0, 0, 5 - s}, {0, 0, 0}, 5 - s},
        {{0.5f, 0, 10}, {0, 0, -1}, "box", {0.5f, 0, 5 + s - 0.5f}, {s / 2, 0, s / 2}, 5 - s + 0.5f},
        // The capsule's cap: centre of its end sphere at x = 1.
        {{4, 5, 0}, {-1, 0, 0}, "capsule", {1.5f, 5, 0}, {1, 0, 0}, 2.5f},
        {{0.3f, 8, 0}, {0, -1, 0}, "capsule", {0.3f, 5.5f, 0}, {0, 1, 0}, 2.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.collider);
        RaycastHit hit;
        ASSERT_TRUE(Physics::Raycast(c.origin, c.direction, hit));
        EXPECT_EQ(NameOf(hit.collider), c.collider);
        EXPECT_NEAR(hit.distance, c.distance, kTolerance);
        ExpectNear(hit.point, c.point);
        if (glm::length(c.normal) > 0) {
            ExpectNear(hit.normal, c.normal);
        }
        EXPECT_NEAR(glm::length(hit.normal), 1.0f, kTolerance);
    }
}

TEST_P(PhysicsContract, QueriesHonourLayerMasksAndTriggerInteraction) {
    // Along +X: a solid on layer 0, a solid on layer 3, a trigger on layer 0.
    Sphere("solid0", {2, 0, 0}, 0.5f);
    Sphere("solid3", {4, 0, 0}, 0.5f, false, 3);
    Sphere("trigger0", {6, 0, 0}, 0.5f, true);
    using Q = QueryTriggerInteraction;
    struct Case {
        int mask;
        Q triggers;
        bool globalHitsTriggers;
        Names_ expected;
    };
    const Case cases[] = {
        {Physics::AllLayers, Q::UseGlobal, true, {"solid0", "solid3", "trigger0"}},
        {Physics::AllLayers, Q::UseGlobal, false, {"solid0", "solid3"}},
        {Physics::AllLayers, Q::Ignore, true, {"solid0", "solid3"}},
        {Physics::AllLayers, Q::Collide, false, {"solid0", "solid3", "trigger0"}},
        {1 << 3, Q::Collide, true, {"solid3"}},
        {1 << 0, Q::Collide, true, {"solid0", "trigger0"}},
        {0, Q::Collide, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mask " << c.mask << " triggers " << static_cast<int>(c.triggers)
                                          << " global " << c.globalHitsTriggers);
        Physics::SetQueriesHitTriggers(c.globalHitsTriggers);
        EXPECT_EQ(Names(Physics::RaycastAll({0, 0, 0}, {1, 0, 0}, INFINITY, c.mask, c.triggers)), c.expected);
        RaycastHit sweeps[20];
        const int n = Physics::SphereCastNonAlloc({0, 0, 0}, 0.25f, {1, 0, 0}, sweeps, 100.0f, c.mask, c.triggers);
        EXPECT_EQ(Names(std::vector<RaycastHit>(sweeps, sweeps + n)), c.expected);
        // The overlaps are centred on the middle sphere: it comes first, then by distance and creation.
        Names_ centred = c.expected;
        std::stable_sort(centred.begin(), centred.end(), [](const std::string& a, const std::string& b) {
            return (a == "solid3") > (b == "solid3");
        });
        EXPECT_EQ(Names(Physics::OverlapSphere({4, 0, 0}, 2.6f, c.mask, c.triggers)), centred);
        EXPECT_EQ(Names(Physics::OverlapBox({4, 0, 0}, {2.6f, 0.1f, 0.1f}, glm::quat(1, 0, 0, 0), c.mask, c.triggers)),
                  centred);
        RaycastHit first;
        EXPECT_EQ(Physics::Raycast({0, 0, 0}, {1, 0, 0}, first, INFINITY, c.mask, c.triggers), !c.expected.empty());
        if (!c.expected.empty()) {
            EXPECT_EQ(NameOf(first.collider), c.expected[0]);
        }
    }
}

TEST_P(PhysicsContract, BuffersOfTwentyKeepTheClosestOfThirty) {
    for (int i = 29; i >= 0; --i) Sphere("s" + std::to_string(i), {2.0f + i, 0, 0}, 0.25f);
    Names_ closest;
    for (int i = 0; i < 20; ++i) closest.push_back("s" + std::to_string(i));

    EXPECT_EQ(Physics::RaycastAll({0, 0, 0}, {1, 0, 0}).size(), 30u);
    RaycastHit hits[Physics::DefaultBufferSize];
    int n = Physics::RaycastNonAlloc({0, 0, 0}, {1, 0, 0}, hits);
    ASSERT_EQ(n, 20);
    EXPECT_EQ(Names(std::vector<RaycastHit>(hits, hits + n)), closest);
    EXPECT_NEAR(hits[19].distance, 21.0f - 0.25f, kTolerance);

    n = Physics::SphereCastNonAlloc({0, 0, 0}, 0.1f, {1, 0, 0}, hits);
    ASSERT_EQ(n, 20);
    EXPECT_EQ(Names(std::vector<RaycastHit>(hits, hits + n)), closest);

    // Overlaps: nearest to the query centre first.
    Collider* found[Physics::DefaultBufferSize];
    n = Physics::OverlapSphereNonAlloc({0, 0, 0}, 100.0f, found);
    ASSERT_EQ(n, 20);
    EXPECT_EQ(Names(std::vector<Collider*>(found, found + n)), closest);
    n = Physics::OverlapBoxNonAlloc({0, 0, 0}, {50, 1, 1}, found);
    ASSERT_EQ(n, 20);
    EXPECT_EQ(Names(std::vector<Collider*>(found, found + n)), closest);
    EXPECT_EQ(Physics::OverlapBox({0, 0, 0}, {50, 1, 1}).size(), 30u);
    // A smaller buffer is never overrun.
    RaycastHit three[3];
    EXPECT_EQ(Physics::RaycastNonAlloc({0, 0, 0}, {1, 0, 0}, std::span<RaycastHit>(three, 3)), 3);
}

TEST_P(PhysicsContract, RayEdgeCases) {
    Sphere("ball", {0, 0, 0}, 1.0f);
    Sphere("far", {10, 0, 0}, 1.0f);
    struct Case {
        const char* name;
        glm::vec3 origin, direction;
        float maxDistance;
        Names_ expected;
    };
    const Case cases[] = {
        {"starting inside a collider does not hit it", {0, 0, 0}, {1, 0, 0}, INFINITY, {"far"}},
        {"too short", {-5, 0, 0}, {1, 0, 0}, 3.9f, {}},
        {"reaching exactly", {-5, 0, 0}, {1, 0, 0}, 4.001f, {"ball"}},
        {"zero direction", {-5, 0, 0}, {0, 0, 0}, INFINITY, {}},
        {"zero length", {-5, 0, 0}, {1, 0, 0}, 0.0f, {}},
        {"not a number", {NAN, 0, 0}, {1, 0, 0}, INFINITY, {}},
        {"pointing away", {-5, 0, 0}, {-1, 0, 0}, INFINITY, {}},
        {"from far away", {-1e5f, 0, 0}, {1, 0, 0}, INFINITY, {"ball", "far"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Names(Physics::RaycastAll(c.origin, c.direction, c.maxDistance)), c.expected);
    }
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast({-1e5f, 0, 0}, {1, 0, 0}, hit));
    EXPECT_NEAR(hit.distance, 1e5f - 1.0f, 0.02f);  // float precision at 1e5
    EXPECT_TRUE(Physics::Linecast({-5, 0, 0}, {-0.5f, 0, 0}, hit));
    EXPECT_NEAR(hit.distance, 4.0f, kTolerance);
    EXPECT_FALSE(Physics::Linecast({-5, 0, 0}, {-1.5f, 0, 0}));
}

TEST_P(PhysicsContract, SphereCastDistancesAndStartOverlaps) {
    Box("wall", {6, 0, 0}, {2, 4, 4});  // face at x = 5
    Sphere("start", {0, 0, 0.2f}, 0.25f);
    RaycastHit hits[20];
    const int n = Physics::SphereCastNonAlloc({0, 0, 0}, 0.5f, {1, 0, 0}, hits, 20.0f);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(NameOf(hits[0].collider), "start");
    EXPECT_EQ(hits[0].distance, 0.0f);
    ExpectNear(hits[0].normal, {-1, 0, 0});
    ExpectNear(hits[0].point, {0, 0, 0});
    EXPECT_EQ(NameOf(hits[1].collider), "wall");
    EXPECT_NEAR(hits[1].distance, 4.5f, kTolerance);
    ExpectNear(hits[1].point, {5, 0, 0});
    ExpectNear(hits[1].normal, {-1, 0, 0});
    RaycastHit one;
    EXPECT_FALSE(Physics::SphereCast({0, 3, 0}, 0.5f, {1, 0, 0}, one, 20.0f));  // passes above the wall's top at y = 2
    EXPECT_TRUE(Physics::SphereCast({0, 2.4f, 0}, 0.5f, {1, 0, 0}, one, 20.0f));
    EXPECT_EQ(NameOf(one.collider), "wall");
}

TEST_P(PhysicsContract, OverlapBoxIsOriented) {
    Sphere("on diagonal", {1.2f, 1.2f, 0}, 0.2f);
    Sphere("off diagonal", {1.2f, -1.2f, 0}, 0.2f);
    Sphere("touching end", {2.0f * 0.70710678f + 0.2f * 0.70710678f, 2.0f * 0.70710678f + 0.2f * 0.70710678f, 0}, 0.1999f);
    const glm::quat turned = AngleAxis(45, {0, 0, 1});
    EXPECT_EQ(Names(Physics::OverlapBox({0, 0, 0}, {2, 0.1f, 0.1f}, turned)), (Names_{"on diagonal"}));
    EXPECT_EQ(Names(Physics::OverlapBox({0, 0, 0}, {2, 0.1f, 0.1f})), Names_{});
    EXPECT_EQ(Names(Physics::OverlapSphere({1.2f, -1.2f, 0}, 0.01f)), (Names_{"off diagonal"}));
}

// Overlaps are ordered by each collider's world centre, which every shape
// gives on its own: it is the centre of its bounds, under a turned, scaled
// parent and with the shape's centre off the object's origin.
TEST_P(PhysicsContract, AColliderWorldCentreIsItsBoundsCentre) {
    SceneObject& parent = Make("parent", {1, 2, 3});
    parent.SetEulerAngles({10, 70, 25});
    parent.SetLocalScale({2, -0.5f, 3});
    SceneObject& holder = world->CreateObject("holder", &parent);
    holder.SetLocalPosition({0.5f, -1, 2});
    holder.SetLocalEulerAngles({30, 0, 45});
    auto& sphere = holder.AddComponent<SphereCollider>();
    sphere.center = {0.3f, 0.1f, -0.2f};
    auto& box = holder.AddComponent<BoxCollider>();
    box.center = {-1, 0.5f, 0.25f};
    auto& capsule = holder.AddComponent<CapsuleCollider>();
    capsule.center = {0, 2, -1};
    capsule.direction = 2;
    auto& controller = holder.AddComponent<CharacterController>();
    controller.center = {0.1f, 0.9f, 0};
    for (Collider* c : std::vector<Collider*>{&sphere, &box, &capsule, &controller}) {
        const glm::vec3 expected = c->GetBounds().center;
        const glm::vec3 actual = c->WorldCenter();
        EXPECT_EQ(actual.x, expected.x);
        EXPECT_EQ(actual.y, expected.y);
        EXPECT_EQ(actual.z, expected.z);
    }
}

TEST_P(PhysicsContract, CollidersFollowTheirObjectsWithoutACall) {
    auto& parent = Make("parent", {0, 0, 0});
    SceneObject& child = world->CreateObject("child", &parent);
    child.SetLocalPosition({5, 0, 0});
    auto& ball = child.AddComponent<SphereCollider>();
    ball.radius = 0.5f;
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast({0, 0, -10}, {0, 0, 1}, hit, INFINITY) == false);
    ASSERT_TRUE(Physics::Raycast({5, 0, -10}, {0, 0, 1}, hit));
    EXPECT_NEAR(hit.distance, 9.5f, kTolerance);

    parent.SetPosition({0, 3, 0});  // the parent moves: the child's collider goes with it
    EXPECT_FALSE(Physics::Raycast({5, 0, -10}, {0, 0, 1}));
    ASSERT_TRUE(Physics::Raycast({5, 3, -10}, {0, 0, 1}, hit));
    EXPECT_NEAR(hit.distance, 9.5f, kTolerance);

    parent.SetLocalScale({2, 2, 2});  // scale moves the child out to x = 10 and doubles the radius
    ASSERT_TRUE(Physics::Raycast({10, 3, -10}, {0, 0, 1}, hit));
    EXPECT_NEAR(hit.distance, 9.0f, kTolerance);

    ball.radius = 2.0f;  // shape fields are re-read at the next sync
    EXPECT_TRUE(Physics::Raycast({10, 3, -10}, {0, 0, 1}, hit));
    EXPECT_NEAR(hit.distance, 9.0f, kTolerance);  // no transform moved: the old shape until then
    Physics::SyncTransforms();
    ASSERT_TRUE(Physics::Raycast({10, 3, -10}, {0, 0, 1}, hit));
    EXPECT_NEAR(hit.distance, 6.0f, kTolerance);
    Bounds b = ball.GetBounds();
    ExpectNear(b.Min(), {6, -1, -4});
    ExpectNear(b.Max(), {14, 7, 4});
    ExpectNear(ball.ClosestPoint({10, 3, -10}), {10, 3, -4});
    ExpectNear(ball.ClosestPoint({10, 4, 0}), {10, 4, 0});

    child.SetParent(nullptr);  // keeps its world pose
    parent.SetPosition({0, -50, 0});
    EXPECT_TRUE(Physics::Raycast({10, 3, -10}, {0, 0, 1}));

    // Switched off automatic sync, queries see the last synced place until SyncTransforms.
    Physics::SetAutoSyncTransforms(false);
    child.SetPosition({0, 100, 0});
    EXPECT_TRUE(Physics::Raycast({10, 3, -10}, {0, 0, 1}));
    Physics::SyncTransforms();
    EXPECT_FALSE(Physics::Raycast({10, 3, -10}, {0, 0, 1}));
}

// An overlap orders what it found by where it found it: with automatic sync
// off, a collider moved since the last sync is found, and ordered, at its
// synced place.
TEST_P(PhysicsContract, OverlapsOrderEachColliderByWhereTheyFoundIt) {
    Physics::SetAutoSyncTransforms(false);
    SphereCollider& moved = Sphere("moved", {1, 0, 0}, 0.5f);
    Box("still", {0, 0, 2}, {1, 1, 1});
    Physics::SyncTransforms();
    moved.Owner().SetPosition({3, 0, 0});
    EXPECT_EQ(Names(Physics::OverlapSphere({0, 0, 0}, 2.0f)), (Names_{"moved", "still"}));
    EXPECT_EQ(Names(Physics::OverlapBox({0, 0, 0}, {2, 2, 2})), (Names_{"moved", "still"}));
    Physics::SyncTransforms();
    EXPECT_EQ(Names(Physics::OverlapSphere({0, 0, 0}, 5.0f)), (Names_{"still", "moved"}));
}

TEST_P(PhysicsContract, DestroyedOrDisabledCollidersAreNotHit) {
    SphereCollider& a = Sphere("a", {3, 0, 0}, 0.5f);
    SphereCollider& b = Sphere("b", {6, 0, 0}, 0.5f);
    SphereCollider& c = Sphere("c", {9, 0, 0}, 0.5f);
    Sphere("d", {12, 0, 0}, 0.5f);
    a.SetEnabled(false);
    c.Owner().SetActive(false);
    world->Destroy(b.Owner());  // outside a step: at once
    EXPECT_EQ(Names(Physics::RaycastAll({0, 0, 0}, {1, 0, 0})), (Names_{"d"}));
    EXPECT_EQ(Names(Physics::OverlapSphere({0, 0, 0}, 20.0f)), (Names_{"d"}));
    a.SetEnabled(true);
    EXPECT_EQ(Names(Physics::RaycastAll({0, 0, 0}, {1, 0, 0})), (Names_{"a", "d"}));

    // Inside a step the destroy waits for the end of the frame, but the collider is gone from queries at once.
    struct Destroyer : Component {
        Collider* target = nullptr;
        std::vector<std::string> seen;
        void Update() override {
            if (!target) return;
            GetWorld().Destroy(target->Owner());
            target = nullptr;
            seen = Names(Physics::RaycastAll({0, 0, 0}, {1, 0, 0}));
        }
    };
    auto& destroyer = Make("destroyer", {0, -10, 0}).AddComponent<Destroyer>();
    destroyer.target = &a;
    world->Step(kStep);
    EXPECT_EQ(destroyer.seen, (Names_{"d"}));
}

// A change of what queries filter on (the layer, the trigger flag, the
// enabled and active state, the start of a destroy) is seen by the very next
// query of every kind, with nothing moved and no sync, whether automatic sync
// is on or off. The changes run inside a frame, where a destroy waits for the
// frame's end.
TEST_P(PhysicsContract, AChangeOfWhatQueriesFilterOnIsSeenByTheNextQuery) {
    using Q = QueryTriggerInteraction;
    struct Case {
        const char* name;
        std::function<void(World&, SphereCollider&)> setup, change;
        int mask;
        bool seenBefore, seenAfter;
    };
    const Case cases[] = {
        {"layer moved out of the mask", {}, [](World&, SphereCollider& t) { t.Owner().SetLayer(5); }, 1, true, false},
        {"layer moved into the mask", [](World&, SphereCollider& t) { t.Owner().SetLayer(5); },
         [](World&, SphereCollider& t) { t.Owner().SetLayer(0); }, 1, false, true},
        {"the highest layer", {}, [](World&, SphereCollider& t) { t.Owner().SetLayer(31); }, 1 << 31, false, true},
        {"became a trigger", {}, [](World&, SphereCollider& t) { t.isTrigger = true; }, Physics::AllLayers, true, false},
        {"stopped being a trigger", [](World&, SphereCollider& t) { t.isTrigger = true; },
         [](World&, SphereCollider& t) { t.isTrigger = false; }, Physics::AllLayers, false, true},
        {"disabled", {}, [](World&, SphereCollider& t) { t.SetEnabled(false); }, Physics::AllLayers, true, false},
        {"enabled", [](World&, SphereCollider& t) { t.SetEnabled(false); },
         [](World&, SphereCollider& t) { t.SetEnabled(true); }, Physics::AllLayers, false, true},
        {"parent deactivated", {}, [](World&, SphereCollider& t) { t.Owner().Parent()->SetActive(false); },
         Physics::AllLayers, true, false},
        {"destroyed", {}, [](World& w, SphereCollider& t) { w.Destroy(t.Owner()); }, Physics::AllLayers, true, false},
        {"parent destroyed", {}, [](World& w, SphereCollider& t) { w.Destroy(*t.Owner().Parent()); },
         Physics::AllLayers, true, false},
    };
    // Whether each query kind finds the target; the control sphere beyond it must always be found.
    const auto seen = [](int mask) {
        std::vector<bool> out;
        const auto has = [&](const std::vector<std::string>& names, bool& control) {
            control = control && std::find(names.begin(), names.end(), "control") != names.end();
            return std::find(names.begin(), names.end(), "target") != names.end();
        };
        bool control = true;
        out.push_back(has(Names(Physics::RaycastAll({0, 0, 0}, {1, 0, 0}, 20.0f, mask, Q::Ignore)), control));
        RaycastHit sweeps[20];
        const int n = Physics::SphereCastNonAlloc({0, 0, 0}, 0.25f, {1, 0, 0}, sweeps, 20.0f, mask, Q::Ignore);
        out.push_back(has(Names(std::vector<RaycastHit>(sweeps, sweeps + n)), control));
        out.push_back(has(Names(Physics::OverlapSphere({0, 0, 0}, 7.0f, mask, Q::Ignore)), control));
        out.push_back(has(Names(Physics::OverlapBox({4.5f, 0, 0}, {4.5f, 0.5f, 0.5f}, glm::quat(1, 0, 0, 0), mask,
                                                    Q::Ignore)),
                          control));
        EXPECT_TRUE(control);
        return out;
    };
    struct Probe : Component {
        std::function<void()> run;
        void Update() override {
            if (run) std::exchange(run, {})();
        }
    };
    for (const bool autoSync : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << (autoSync ? ", automatic sync" : ", no automatic sync"));
            world.reset();
            world = std::make_unique<World>();
            world->SetFixedDeltaTime(kStep);
            Physics::SetAutoSyncTransforms(autoSync);
            SceneObject& parent = Make("parent", {0, 0, 0});
            SceneObject& holder = world->CreateObject("target", &parent);
            holder.SetLocalPosition({3, 0, 0});
            auto& target = holder.AddComponent<SphereCollider>();
            target.radius = 0.5f;
            Sphere("control", {6, 0, 0}, 0.5f, false, 0).Owner().SetLayer(c.mask == (1 << 31) ? 31 : 0);
            if (c.setup) c.setup(*world, target);
            Physics::SyncTransforms();
            std::vector<bool> before, after;
            Make("probe", {0, -50, 0}).AddComponent<Probe>().run = [&] {
                before = seen(c.mask);
                c.change(*world, target);
                after = seen(c.mask);
            };
            world->Step(kStep);
            EXPECT_EQ(before, std::vector<bool>(4, c.seenBefore)) << "ray, sphere cast, sphere and box overlap";
            EXPECT_EQ(after, std::vector<bool>(4, c.seenAfter)) << "ray, sphere cast, sphere and box overlap";
        }
    }
}

// A sphere cast's hits at distance 0 are what an overlap of the same sphere
// finds, with the same mask and trigger rule, in a crowded scene of every
// shape, on many layers, some of them triggers.
TEST_P(PhysicsContract, ASphereCastStartsWithWhatItsSphereOverlaps) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> where(-6.0f, 6.0f), size(0.2f, 1.2f);
    for (int i = 0; i < 150; ++i) {
        const glm::vec3 p(where(random), where(random) * 0.5f, where(random));
        const bool trigger = i % 5 == 0;
        if (i % 3 == 0) Sphere("s" + std::to_string(i), p, size(random) * 0.5f, trigger, i % 4);
        else if (i % 3 == 1) Box("b" + std::to_string(i), p, {size(random), size(random), size(random)}, trigger, i % 4);
        else {
            auto& c = Make("c" + std::to_string(i), p, i % 4).AddComponent<CapsuleCollider>();
            c.radius = size(random) * 0.3f;
            c.height = size(random) * 2.0f;
            c.isTrigger = trigger;
        }
    }
    int overlapsSeen = 0;
    for (int q = 0; q < 200; ++q) {
        const glm::vec3 origin(where(random), where(random) * 0.5f, where(random));
        const glm::vec3 direction = glm::normalize(glm::vec3(where(random), where(random), where(random)) + 1e-3f);
        const float radius = size(random);
        const int mask = q % 3 == 0 ? Physics::AllLayers : (1 << (q % 4)) | 1;
        const auto triggers = q % 2 ? QueryTriggerInteraction::Ignore : QueryTriggerInteraction::Collide;
        RaycastHit hits[200];
        const int n = Physics::SphereCastNonAlloc(origin, radius, direction, hits, 3.0f, mask, triggers);
        std::set<Collider*> atStart;
        for (int i = 0; i < n; ++i)
            if (hits[i].distance == 0.0f) atStart.insert(hits[i].collider);
        const std::vector<Collider*> overlap = Physics::OverlapSphere(origin, radius, mask, triggers);
        EXPECT_EQ(atStart, std::set<Collider*>(overlap.begin(), overlap.end())) << "query " << q;
        overlapsSeen += static_cast<int>(overlap.size());
    }
    EXPECT_GT(overlapsSeen, 100);  // the scene is crowded enough to say something
}
