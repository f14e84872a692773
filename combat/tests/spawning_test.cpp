/*
 * Checks the point sampler, the spawn patterns and the spawner's life cycle of entering, spawning,
 * despawning, cooling down and entering again. Spawner tests place a trigger volume and move a
 * solid player in and out of it, then count the active objects in the spawner's pools. Pooled
 * objects are switched on and off, so the active count and not the pool's size shows what has
 * spawned. Positions, distances and step counts are chosen together: volume radius 5, player
 * radius 0.5 and 64 frames to the second.
 */
#include <cmath>

#include "combat/spawning.h"
#include "combat_fixture.h"
#include "platform/engine/log.h"

using namespace combat_test;

namespace {

platform::Template Enemy() {
    return platform::Template{"Enemy", [](SceneObject& o) { o.AddComponent<platform::SphereCollider>().radius = 0.3f; }};
}

class Spawning : public CombatWorld {
protected:
    // A spawner at the origin with a trigger sphere of radius 5, one spawnable of `count` enemies.
    Spawner& MakeSpawner(int count, const glm::vec3& position = glm::vec3(0.0f)) {
        SceneObject& o = world->CreateObject("Spawner");
        o.SetPosition(position);
        auto& volume = o.AddComponent<platform::SphereCollider>();
        volume.radius = 5.0f;
        volume.isTrigger = true;
        Spawner& s = o.AddComponent<Spawner>();
        // The base world has no ground, and with snapping on the instances would stay inactive, as
        // the last test shows.
        s.isSnapToGroundEnabled = false;
        Spawnable kind;
        kind.objectTemplate = Enemy();
        kind.quantity = count;
        // With a single kind, any positive weight makes it the one chosen on each roll.
        kind.weight = 1;
        s.spawnables.push_back(kind);
        return s;
    }
    // The player as a solid sphere that the spawner's volume sees.
    SceneObject& MakeWalker(const glm::vec3& position) {
        SceneObject& p = MakePlayer(position);
        p.AddComponent<platform::SphereCollider>().radius = 0.5f;
        return p;
    }
    // Pool slots can be null and are skipped; an instance that is present but inactive is
    // available, not spawned.
    static int ActiveCount(const Spawner& s) {
        int n = 0;
        for (const auto& kind : s.spawnables)
            for (const auto& i : kind.InstancePool)
                if (i && i->ActiveSelf()) ++n;
        return n;
    }
};

}  // namespace

TEST(PoissonDiskSampling, DiscOfRadiusFiveWithSpacingOne) {
    for (int seed : {1, 2, 3}) {
        platform::Random::InitState(seed);
        const auto points = PoissonDiskSampling::SampleCircle({0.0f, 0.0f}, 5.0f, 1.0f, 30);
        ASSERT_GT(points.size(), 40u) << seed;  // a disc of area 78.5 holds far more than a sparse fill
        for (size_t i = 0; i < points.size(); ++i) {
            EXPECT_LE(glm::length(points[i]), 5.0f + 1e-5f);
            // The first point is held only to the disc. The others must also obey the sampler's
            // rectangle, whose edges are inclusive on the left alone, matching the cases in the
            // next test.
            if (i > 0) {
                EXPECT_GE(points[i].x, -5.0f);
                EXPECT_LT(points[i].x, 5.0f);
                EXPECT_GT(points[i].y, -5.0f);
                EXPECT_LT(points[i].y, 5.0f);
            }
            // Each point is compared with all earlier ones, which covers every pair once. The
            // spacing has no tolerance, unlike the disc's edge.
            for (size_t j = 0; j < i; ++j) EXPECT_GE(glm::distance(points[i], points[j]), 1.0f) << i << " " << j;
        }
    }
}

TEST(PoissonDiskSampling, EdgesAttemptsAndBadSpacing) {
    PoissonDiskSampling::Settings s;
    s.TopLeft = {-5.0f, -5.0f};
    s.LowerRight = {5.0f, 5.0f};
    struct Case {
        glm::vec2 q;
        bool inside;
    } cases[] = {{{-5.0f, 0.0f}, true}, {{0.0f, -5.0f}, false}, {{5.0f, 0.0f}, false}, {{0.0f, 5.0f}, false},
                 {{-5.0f, -5.0f}, false}, {{4.999f, 4.999f}, true}};
    // Only x may equal its lower edge: (-5, 0) is inside, while (0, -5) is not. The corner (-5,
    // -5) therefore fails on y.
    for (const Case& c : cases) EXPECT_EQ(PoissonDiskSampling::IsInsideRectangle(s, c.q), c.inside) << c.q.x << "," << c.q.y;

    // With no attempts to place neighbours, the starting point is all that remains.
    EXPECT_EQ(PoissonDiskSampling::SampleCircle({3.0f, 4.0f}, 5.0f, 1.0f, 0).size(), 1u);
    EXPECT_GT(PoissonDiskSampling::SampleRectangle({0.0f, 0.0f}, {10.0f, 4.0f}, 1.0f, 30).size(), 10u);

    platform::LogCapture log;
    // NaN needs its own case because it compares false with everything, so a plain test for
    // spacing <= 0 would let it through.
    for (float spacing : {0.0f, -1.0f, NAN}) EXPECT_TRUE(PoissonDiskSampling::SampleCircle({0, 0}, 5.0f, spacing, 30).empty());
    EXPECT_TRUE(PoissonDiskSampling::SampleCircle({0, 0}, 1e6f, 0.001f, 30).empty());  // refused, not allocated
    // The count is three for the three bad spacings; the oversized request before it is refused
    // without this message.
    EXPECT_EQ(log.Count("PoissonDiskSampling: the spacing must be positive and the area finite; no points sampled"), 3u);
}

TEST_F(Spawning, PatternsPlaceThePool) {
    Spawner& s = MakeSpawner(3, {2.0f, 0.0f, 1.0f});
    s.spawnPattern.patternType = SpawnPattern::PatternType::Spiral;
    // The spawner gets one step to start before it is asked to spawn.
    Step();
    s.Spawn();
    ASSERT_EQ(s.spawnPattern.spawnPoints.size(), 3u);
    // Each angle adds 2π divided by the previous one, starting at 2π: 6.283, then 7.283, then
    // 8.146. As the radius is angle / 2π, the step in angle times the radius is 1, which keeps
    // neighbours roughly one unit apart along the curve.
    const float thetas[] = {6.2831855f, 6.2831855f + 1.0f, 6.2831855f + 1.0f + 6.2831855f / (6.2831855f + 1.0f)};
    for (int i = 0; i < 3; ++i) {
        const float r = thetas[i] * 0.15915494f;
        const glm::vec3 expected(2.0f + r * std::cos(thetas[i] + 6.2831855f), 0.0f, 1.0f + r * std::sin(thetas[i] + 6.2831855f));
        EXPECT_NEAR(glm::distance(s.spawnPattern.spawnPoints[i], expected), 0.0f, 1e-4f) << i;
    }
    // At the first angle the radius is 1, so the point is (3, 0, 1) for a spawner at (2, 0, 1).
    EXPECT_NEAR(glm::distance(s.spawnPattern.spawnPoints[0], glm::vec3(2.0f, 0.0f, 1.0f)), 1.0f, 1e-5f);
    EXPECT_EQ(ActiveCount(s), 3);

    // The static random pattern gives the same points on every spawn.
    s.Despawn();
    // The cooldown is switched off so that a spawn directly after a despawn takes effect.
    s.isRespawnCooldownEnabled = false;
    s.spawnPattern.patternType = SpawnPattern::PatternType::RandomWithOverlap;
    s.spawnPattern.isRandomPositionStaticForEverySpawn = true;
    s.Spawn();
    // This is a copy; a reference would follow the pattern's own list and compare it with itself.
    const auto first = s.spawnPattern.spawnPoints;
    s.Despawn();
    // Drawing a value here would shift the points if the pattern took them from the shared
    // generator.
    platform::Random::Value();  // the shared generator moves on meanwhile
    s.Spawn();
    EXPECT_EQ(s.spawnPattern.spawnPoints, first);
    for (const glm::vec3& p : first) {
        EXPECT_LE(std::fabs(p.x - 2.0f), 10.0f);
        EXPECT_EQ(p.y, 0.0f);
    }

    // Poisson-disk: at most as many instances as points; all inside the disc.
    s.Despawn();
    s.spawnPattern.patternType = SpawnPattern::PatternType::Default;
    // Three instances are pooled but one point is offered, so two stay inactive instead of sharing
    // it.
    s.spawnPattern.poissonDiskSamplingRadius = 0.0f;  // a single point
    s.Spawn();
    EXPECT_EQ(s.spawnPattern.spawnPoints.size(), 1u);
    EXPECT_EQ(ActiveCount(s), 1);
    EXPECT_EQ(SpawnPattern{}.ToString(), "Poisson-disk Sampling");
}

TEST_F(Spawning, WeightedSelectionRollByRoll) {
    std::vector<Spawnable> kinds(3);
    kinds[0].weight = 1;
    kinds[1].weight = 0;
    kinds[2].weight = 3;
    // The weights add up to 4, so rolls run from 0 to 3. Index 2 takes rolls 0 to 2 with its
    // weight of 3, index 0 takes roll 3, and the zero weight at index 1 takes none.
    const int expected[] = {2, 2, 2, 0};
    for (int roll = 0; roll < 4; ++roll) EXPECT_EQ(Spawner::ChooseByWeight(kinds, roll), expected[roll]) << roll;
}

TEST_F(Spawning, PeriodicSpawningWithSkipChance) {
    for (int skip : {0, 100}) {
        Spawner& s = MakeSpawner(4);
        s.isSpawnPeriodicallyEnabled = true;
        s.periodicSpawnInSeconds = 0.5f;
        s.periodicSkipChance = skip;
        s.spawnPattern.patternType = SpawnPattern::PatternType::AtSpawnerOrigin;
        SceneObject& p = MakeWalker({1.0f, 0.0f, 0.0f});
        Step(2);  // enter (one spawn) and the first stay (the period starts)
        const int expectedAfterEnter = skip == 0 ? 2 : 1;  // enter spawns regardless of the roll
        EXPECT_EQ(ActiveCount(s), expectedAfterEnter) << skip;
        // 32 frames are exactly one period of 0.5 s. In periodic mode each spawn adds a single
        // instance, so the count goes from 2 to 3.
        Step(32);  // half a second later: one more when nothing is skipped
        EXPECT_EQ(ActiveCount(s), skip == 0 ? 3 : 1) << skip;
        Step(32 * 4);
        EXPECT_EQ(ActiveCount(s), skip == 0 ? 4 : 1) << skip;  // the pool is exhausted
        // Both objects are removed because the next pass builds a new spawner and a new player in
        // the same world.
        world->Destroy(s.Owner());
        world->Destroy(p);
    }
}

TEST_F(Spawning, RespawnAndDespawnByDistance) {
    Spawner& s = MakeSpawner(2);
    s.spawnPattern.patternType = SpawnPattern::PatternType::AtSpawnerOrigin;
    s.isRespawningEnabled = false;
    SceneObject& p = MakeWalker({1.0f, 0.0f, 0.0f});
    Step(2);
    // The spawner has filled this in from its volume's radius by now. The test's own value is set
    // only after the start so that it is not replaced.
    EXPECT_EQ(s.despawnDistanceFromClosestSpawnable, 5.0f);
    s.despawnDistanceFromClosestSpawnable = 8.0f;
    EXPECT_EQ(ActiveCount(s), 2);
    EXPECT_TRUE(s.isSpawnActivatable);

    // Far away but still inside the volume: nothing is taken away.
    p.SetPosition({4.9f, 0.0f, 0.0f});
    // At 4.9 the player is still in the volume of radius 5, so distance alone does not despawn.
    Step(2);
    EXPECT_EQ(ActiveCount(s), 2);
    // Outside and nearer than the despawn distance: kept; farther: taken away.
    p.SetPosition({5.8f, 0.0f, 0.0f});
    // The player's sphere has radius 0.5, so at 5.8 its nearest point is at 5.3 and has left the
    // volume, while its centre is within the despawn distance of 8.
    Step(2);
    EXPECT_FALSE(s.isSpawnActivatable);
    EXPECT_EQ(ActiveCount(s), 2);
    p.SetPosition({20.0f, 0.0f, 0.0f});
    Step(2);
    EXPECT_EQ(ActiveCount(s), 0);
    EXPECT_TRUE(s.hasDespawned);
    // Exact comparison works because 1/64 is a power of two: two steps take 0.03125 from 10
    // without rounding.
    EXPECT_EQ(s.respawnCooldownCounter, 10.0f - 2.0f / 64.0f);  // the cooldown runs (unused here)

    // Respawning disabled: walking in again spawns nothing, now or later.
    p.SetPosition({1.0f, 0.0f, 0.0f});
    // 11 s outlast the 10 s cooldown, so what holds the spawner back is the disabled respawning
    // and not the timer.
    Step(64 * 11);
    EXPECT_EQ(ActiveCount(s), 0);
    SpawnAction spawn;
    spawn.targetObject = platform::ObjectSelector::Of(&s.Owner());
    // The explicit action is bound by the same switch as walking in.
    spawn.InstantExecute(nullptr);
    EXPECT_EQ(ActiveCount(s), 0);
}

TEST_F(Spawning, ClearedSpawnerWaitsForCooldownAndReentry) {
    Spawner& s = MakeSpawner(2);
    s.spawnPattern.patternType = SpawnPattern::PatternType::AtSpawnerOrigin;
    s.respawnCooldownInSeconds = 1;
    SceneObject& p = MakeWalker({1.0f, 0.0f, 0.0f});
    Step(2);
    ASSERT_EQ(ActiveCount(s), 2);
    // Deactivating the instances from outside is how a defeat looks to the spawner, which notices
    // on the next step that none is active.
    for (auto& i : s.spawnables[0].InstancePool) i->SetActive(false);  // both defeated
    Step();
    EXPECT_TRUE(s.hasDespawned);
    // Two seconds pass against a cooldown of one, so the cooldown is over while the player is
    // still inside.
    Step(64 * 2);
    EXPECT_EQ(ActiveCount(s), 0);  // the target stays inside: no refill
    p.SetPosition({30.0f, 0.0f, 0.0f});
    Step(2);
    p.SetPosition({1.0f, 0.0f, 0.0f});
    Step(2);
    EXPECT_EQ(ActiveCount(s), 2);  // a new entry after the cooldown spawns again
    DespawnAction despawn;
    despawn.targetObject = platform::ObjectSelector::Of(&s.Owner());
    despawn.InstantExecute(nullptr);
    EXPECT_EQ(ActiveCount(s), 0);
}

TEST_F(Spawning, SnapToGroundLeavesUnsupportedInstancesInactive) {
    Spawner& s = MakeSpawner(2);
    s.isSnapToGroundEnabled = true;
    s.spawnPattern.patternType = SpawnPattern::PatternType::RandomWithOverlap;
    // Both limits have a height of 2, so only x varies and every instance starts above the place
    // where the ground will be.
    s.spawnPattern.minRandomPositionOffset = {-1.0f, 2.0f, 0.0f};
    s.spawnPattern.maxRandomPositionOffset = {1.0f, 2.0f, 0.0f};
    Step();
    s.Spawn();
    EXPECT_EQ(ActiveCount(s), 0);  // no ground anywhere
    SceneObject& ground = world->CreateObject("Ground");
    ground.SetPosition({0.0f, -0.5f, 0.0f});
    ground.AddComponent<platform::BoxCollider>().size = {20.0f, 1.0f, 20.0f};
    // The failed attempt must not use up the pool: the same two instances are placed once there is
    // ground. The box is centred at -0.5 and 1 high, so its top is at 0, where the instances'
    // origins end up.
    s.Spawn();
    ASSERT_EQ(ActiveCount(s), 2);
    for (auto& i : s.spawnables[0].InstancePool) EXPECT_NEAR(i->Position().y, 0.0f, 1e-4f);
}
