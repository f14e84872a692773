/*
 * Fills a circle or rectangle with spaced-out random points, and runs spawners that place pooled
 * instances on such points or on other patterns. Start fills empty pools with inactive instances;
 * trigger events of the target or a SpawnAction call Spawn, which picks a pool, checks the
 * despawn, cooldown and periodic limits, works out the points and activates instances on them.
 * Update watches the instances and ends a round through MarkDespawned, which resets the counters
 * that Spawn reads. These steps share isSpawnActivatable, hasDespawned, and the periodic index and
 * counters.
 */
#include "combat/spawning.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "platform/engine/log.h"
#include "platform/engine/random.h"
#include "platform/physics/physics.h"

namespace Brastoke::Combat {

using platform::SceneObject;

// ---- Poisson-disk sampling ----

namespace {

// The background grid, padded by two empty cells on every side so that the
// 5 × 5 neighbourhood of any cell lies inside it; an empty cell holds NaN, which
// no distance test passes. The inner 3 × 3 cells come first in the table.
constexpr int kPad = 2;
// Offsets are in x, y order. The first nine must stay the inner block, because TooClose scans
// entries 0 to 8 and then 9 to 24 by index.
constexpr int kNeighbourhood[25][2] = {
    {0, 0},   {-1, 0},  {1, 0},  {0, -1},  {0, 1},  {-1, -1}, {1, -1}, {-1, 1}, {1, 1},
    {-2, 0},  {2, 0},   {0, -2}, {0, 2},   {-2, -1}, {-2, 1}, {2, -1}, {2, 1},  {-1, -2},
    {1, -2},  {-1, 2},  {1, 2},  {-2, -2}, {2, -2},  {-2, 2}, {2, 2}};

struct Grid {
    const PoissonDiskSampling::Settings& s;
    PoissonDiskSampling::State& state;
    int stride = 0;
    ptrdiff_t offsets[25] = {};

    Grid(const PoissonDiskSampling::Settings& settings, PoissonDiskSampling::State& st) : s(settings), state(st) {
        stride = s.GridWidth + 2 * kPad;
        // With GridWidth 10 the stride is 14, so inner cell (0, 0) sits at index 2 · 14 + 2 = 30
        // and its neighbour (-2, -2) at 30 - 30 = 0, still inside the array.
        state.Grid.assign(static_cast<size_t>(stride) * (s.GridHeight + 2 * kPad), glm::vec2(NAN));
        for (int i = 0; i < 25; ++i) offsets[i] = static_cast<ptrdiff_t>(kNeighbourhood[i][1]) * stride + kNeighbourhood[i][0];
    }
    size_t Cell(const glm::vec2& p) const {
        int gx = static_cast<int>((static_cast<double>(p.x) - s.TopLeft.x) / s.CellSize);
        int gy = static_cast<int>((static_cast<double>(p.y) - s.TopLeft.y) / s.CellSize);
        // The clamp puts a point rounded past an edge into the nearest inner cell, which keeps all
        // 25 neighbour offsets in range.
        gx = std::clamp(gx, 0, s.GridWidth - 1);
        gy = std::clamp(gy, 0, s.GridHeight - 1);
        return static_cast<size_t>(gy + kPad) * stride + static_cast<size_t>(gx + kPad);
    }
    void Store(const glm::vec2& p) {
        state.Grid[Cell(p)] = p;
        state.ActivePoints.push_back(p);
        state.Points.push_back(p);
    }
    bool TooClose(const glm::vec2& q) const {
        const glm::vec2* centre = state.Grid.data() + Cell(q);
        const float minSq = s.MinimumDistance * s.MinimumDistance;
        // Without a branch per cell: the inner 3 × 3 decides most rejections, then the outer ring.
        const auto any = [&](int from, int to) {
            bool close = false;
            for (int i = from; i < to; ++i) {
                const glm::vec2 c = centre[offsets[i]];
                const float dx = c.x - q.x, dy = c.y - q.y;
                close |= dx * dx + dy * dy < minSq;
            }
            return close;
        };
        return any(0, 9) || any(9, 25);
    }
};

// sin and cos of 2π·u for u in [0, 1], to within 4e-7: a quadrant of the turn,
// then short Taylor series on [-π/4, π/4]; chosen without branches, since the
// quadrant is random.
inline void TurnSinCos(float u, float& sine, float& cosine) {
    constexpr float kQuarter = 1.5707964f;
    constexpr float kSinSign[4] = {1.0f, 1.0f, -1.0f, -1.0f};
    constexpr float kCosSign[4] = {1.0f, -1.0f, -1.0f, 1.0f};
    const float t = u * 4.0f;
    // k is the nearest quarter turn and r the rest in radians. For u = 0.3, t = 1.2, k = 1 and r =
    // 0.2 · π/2 ≈ 0.314; the odd k swaps the two series, so sine = cos(0.314) ≈ 0.951 and cosine =
    // -sin(0.314) ≈ -0.309. For u = 1, k is 4 and the mask folds it back to 0.
    const int k = static_cast<int>(t + 0.5f);
    const float r = (t - static_cast<float>(k)) * kQuarter;
    const float r2 = r * r;
    const float s = r * (1.0f + r2 * (-1.0f / 6.0f + r2 * (1.0f / 120.0f + r2 * (-1.0f / 5040.0f))));
    const float c = 1.0f + r2 * (-0.5f + r2 * (1.0f / 24.0f + r2 * (-1.0f / 720.0f + r2 * (1.0f / 40320.0f))));
    const bool swap = (k & 1) != 0;
    sine = (swap ? c : s) * kSinSign[k & 3];
    cosine = (swap ? s : c) * kCosSign[k & 3];
}

// Grids beyond this many cells are refused rather than allocated.
constexpr double kMaxGridCells = 64.0 * 1024.0 * 1024.0;

// The sampler's own generator (xoshiro256+), seeded from the engine's shared
// generator at each call: a run stays reproducible under Random::InitState,
// while the tens of draws per point cost a few nanoseconds each instead of the
// shared generator's general-purpose conversion.
class SampleRng {
public:
    // The mixing steps are reversible and their four inputs differ, so the four words differ too.
    // The generator therefore cannot start in the all-zero state, which it would never leave.
    explicit SampleRng(uint64_t seed) {
        for (uint64_t& word : s) {  // splitmix64 expansion of the seed
            seed += 0x9E3779B97F4A7C15ull;
            uint64_t z = seed;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            word = z ^ (z >> 31);
        }
    }
    uint64_t Next() {
        const uint64_t result = s[0] + s[3];
        const uint64_t t = s[1] << 17;
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        s[3] = (s[3] << 45) | (s[3] >> 19);
        return result;
    }
    // Uniform in [0, 1], both ends possible (a grid of 2^-25).
    float Unit() { return static_cast<float>(Next() >> 39) * (1.0f / 33554431.0f); }
    // Uniform in [0, n) for n > 0.
    size_t Below(size_t n) { return static_cast<size_t>(((Next() >> 32) * static_cast<uint64_t>(n)) >> 32); }

private:
    uint64_t s[4];
};


}  // namespace

std::vector<glm::vec2> PoissonDiskSampling::SampleCircle(const glm::vec2& center, float radius,
                                                         float minimumDistance, int pointsPerIteration) {
    const glm::vec2 corner(radius, radius);
    return Sample(center - corner, center + corner, radius, minimumDistance, pointsPerIteration);
}

std::vector<glm::vec2> PoissonDiskSampling::SampleRectangle(const glm::vec2& topLeft, const glm::vec2& lowerRight,
                                                            float minimumDistance, int pointsPerIteration) {
    return Sample(topLeft, lowerRight, std::nullopt, minimumDistance, pointsPerIteration);
}

// Grows the set from one random start: an active point gets pointsPerIteration tries to place
// neighbours one to two spacings away, and retires when a whole round places none. Refused input
// gives an empty result; otherwise it holds at least the start point, in order of acceptance.
std::vector<glm::vec2> PoissonDiskSampling::Sample(const glm::vec2& topLeft, const glm::vec2& lowerRight,
                                                   std::optional<float> rejectionDistance, float minimumDistance,
                                                   int pointsPerIteration) {
    Settings s;
    s.TopLeft = topLeft;
    s.LowerRight = lowerRight;
    s.Dimensions = lowerRight - topLeft;
    s.Center = (topLeft + lowerRight) * 0.5f;
    s.MinimumDistance = minimumDistance;
    // The cell diagonal equals the minimum distance, so two accepted points do not share a cell
    // and one vec2 per cell is enough. The spacing is about 1.41 cells, so a conflicting point
    // lies at most two cells away, within the 5 × 5 block.
    s.CellSize = minimumDistance / SQUARE_ROOT_OF_TWO;
    // Written as !(x > 0) so that NaN is refused as well.
    if (!(minimumDistance > 0.0f) || !std::isfinite(minimumDistance) || !std::isfinite(s.Dimensions.x) ||
        !std::isfinite(s.Dimensions.y) || s.Dimensions.x < 0.0f || s.Dimensions.y < 0.0f) {
        platform::Log::Error("PoissonDiskSampling: the spacing must be positive and the area finite; no points sampled");
        return {};
    }
    // For radius 5 and spacing 1 the side is 10 and the cell about 0.707, so 10 / 0.707 ≈ 14.14
    // gives 15 cells. Counting in double lets the limit be tested before the cast to int, which a
    // huge value would overflow.
    const double cellsX = std::trunc(static_cast<double>(s.Dimensions.x) / s.CellSize) + 1.0;
    const double cellsY = std::trunc(static_cast<double>(s.Dimensions.y) / s.CellSize) + 1.0;
    if (cellsX * cellsY > kMaxGridCells) {
        platform::Log::Error("PoissonDiskSampling: the area is too large for its spacing; no points sampled");
        return {};
    }
    s.GridWidth = static_cast<int>(cellsX);
    s.GridHeight = static_cast<int>(cellsY);
    if (rejectionDistance) s.RejectionSqDistance = *rejectionDistance * *rejectionDistance;

    State state;
    Grid grid(s, state);

    const auto inside = [&](const glm::vec2& p) {
        if (!s.RejectionSqDistance) return true;
        const glm::vec2 d = s.Center - p;
        return d.x * d.x + d.y * d.y <= *s.RejectionSqDistance;
    };

    // This function takes just two draws from the shared generator, however many points come out;
    // together they form the seed.
    const auto high = static_cast<uint64_t>(platform::Random::Range(0, 0x7FFFFFFF));
    const auto low = static_cast<uint64_t>(platform::Random::Range(0, 0x7FFFFFFF));
    SampleRng rng(high << 31 | low);
    glm::vec2 first;
    do {
        const float u1 = rng.Unit();
        const float u2 = rng.Unit();
        first = s.TopLeft + glm::vec2(u1 * s.Dimensions.x, u2 * s.Dimensions.y);
    } while (!inside(first));
    grid.Store(first);

    const float d = s.MinimumDistance;
    while (!state.ActivePoints.empty()) {
        const size_t i = rng.Below(state.ActivePoints.size());
        // Copied, since Store appends to ActivePoints and may move its memory.
        const glm::vec2 a = state.ActivePoints[i];
        bool found = false;
        for (int attempt = 0; attempt < pointsPerIteration; ++attempt) {
            const float rho = d + d * rng.Unit();
            // φ = DOUBLE_PI · u2; its sine and cosine come straight from u2.
            float sine, cosine;
            TurnSinCos(rng.Unit(), sine, cosine);
            const glm::vec2 q = a + glm::vec2(rho * sine, rho * cosine);
            // Tested before TooClose, because Cell would clamp an outside point into a border cell
            // and compare it with the wrong neighbours.
            if (!IsInsideRectangle(s, q)) continue;
            if (!inside(q)) continue;
            if (grid.TooClose(q)) continue;
            grid.Store(q);
            // There is no break: one visit can add several neighbours, and after any success the
            // point stays active for another visit.
            found = true;
        }
        if (!found) {
            // Order of the active list is irrelevant to the draws (the index is uniform), so swap-remove.
            state.ActivePoints[i] = state.ActivePoints.back();
            state.ActivePoints.pop_back();
        }
    }
    return std::move(state.Points);
}

// ---- SpawnPattern, Spawnable ----

std::string SpawnPattern::ToString() const {
    switch (patternType) {
        case PatternType::Default: return "Poisson-disk Sampling";
        case PatternType::Spiral: return "Spiral";
        case PatternType::RandomWithOverlap: return "Random";
        case PatternType::AtSpawnerOrigin: return "At Spawner Origin";
    }
    return "Unknown";
}

// Gives each instance a random key and sorts by it. Spawn points are handed out by index, so this
// order decides which instance stands where.
void Spawnable::ShuffleInstances() {
    std::vector<std::pair<float, platform::Ref<SceneObject>>> keyed;
    keyed.reserve(InstancePool.size());
    for (auto& instance : InstancePool) keyed.emplace_back(platform::Random::Value(), instance);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < keyed.size(); ++i) InstancePool[i] = keyed[i].second;
}

// ---- Spawner ----

void Spawner::Start() {
    SceneObject& self = Owner();
    if (isDespawnDistanceAutoCalculated) {
        // A sphere takes precedence over a box. A box measuring 10 by 6 in x and z gives (10 + 6)
        // · 0.5 = 8; with neither collider the configured distance stays.
        if (auto* sphere = self.GetComponent<platform::SphereCollider>())
            despawnDistanceFromClosestSpawnable = sphere->radius;
        else if (auto* box = self.GetComponent<platform::BoxCollider>())
            despawnDistanceFromClosestSpawnable = (box->size.x + box->size.z) * 0.5f;
    }
    if (spawnables.empty()) return;
    // One filled pool is enough to skip building for all spawnables, so pools filled beforehand
    // are used as they are.
    for (const Spawnable& s : spawnables)
        if (!s.InstancePool.empty()) return;
    for (Spawnable& s : spawnables) {
        if (!s.objectTemplate) continue;
        // The instance is built inactive, so nothing of it wakes before its first spawn.
        const platform::Template& original = s.objectTemplate;
        platform::Template inactive{original.name, [&original](SceneObject& o) {
                                        original.build(o);
                                        o.SetActive(false);
                                    }};
        for (int32_t n = 0; n < s.quantity; ++n) {
            SceneObject& instance = GetWorld().Instantiate(inactive, self.Position(), self.Rotation(), &self);
            s.InstancePool.emplace_back(&instance);
        }
        s.ShuffleInstances();
    }
}

bool Spawner::IsTarget(const platform::Collider& other) const {
    SceneObject* target = targetObject.Get(&Owner());
    return target && &other.Owner() == target;
}

void Spawner::OnTriggerEnter(platform::Collider& other) {
    if (!IsTarget(other)) return;
    isSpawnActivatable = true;
    Spawn();
}

void Spawner::OnTriggerStay(platform::Collider& other) {
    if (!IsTarget(other)) return;
    if (isSpawnPeriodicallyEnabled) {
        if (periodicSpawnCounter <= 0.0f) {
            // The counter is reset before the roll, and a skipped turn replaces it with its own
            // delay. With periodicSkipChance 25, a roll of 25 spawns and a roll of 24 skips.
            periodicSpawnCounter = periodicSpawnInSeconds;
            platform::Rng roll = platform::Rng::Fresh();
            if (roll.Range(0, 100) >= periodicSkipChance)
                Spawn();
            else
                periodicSpawnCounter = periodicSpawnAfterSkipInSeconds;
        }
        if (periodicSpawnCounter > 0.0f) periodicSpawnCounter -= static_cast<float>(GetWorld().DeltaTime());
        return;
    }
    // Serves a target that is inside although no Enter was handled since the flag was last
    // cleared. The flag then stays set, so one stay spawns once.
    if (!isSpawnActivatable) {
        isSpawnActivatable = true;
        Spawn();
    }
}

void Spawner::OnTriggerExit(platform::Collider& other) {
    if (!IsTarget(other)) return;
    isSpawnActivatable = false;
}

// Expects a roll from 0 up to, but not including, the sum of weights. With weights 50, 30 and 20
// the remainder runs 50, 20, 0: a roll of 70 takes entry 0, 35 takes entry 1 and 5 takes entry 2.
// Entries of weight 0 are passed over, and -1 means that none fitted, as for an empty list.
int Spawner::ChooseByWeight(const std::vector<Spawnable>& list, int roll) {
    int remaining = 0;
    for (const Spawnable& s : list) remaining += s.weight;
    for (size_t i = 0; i < list.size(); ++i) {
        remaining -= list[i].weight;
        if (roll >= remaining && list[i].weight > 0) return static_cast<int>(i);
    }
    return -1;
}

std::vector<SceneObject*> Spawner::SelectInstancePool(bool getAll) {
    std::vector<SceneObject*> pool;
    const auto append = [&pool](const Spawnable& s) {
        for (const auto& instance : s.InstancePool)
            if (SceneObject* o = instance.Get()) pool.push_back(o);
    };
    if (getAll || !isSpawnByWeightEnabled) {
        for (const Spawnable& s : spawnables) append(s);
        return pool;
    }
    int sum = 0;
    for (const Spawnable& s : spawnables) sum += s.weight;
    if (sum <= 0) return pool;
    platform::Rng rng = platform::Rng::Fresh();
    const int chosen = ChooseByWeight(spawnables, rng.Range(0, sum));
    if (chosen >= 0) append(spawnables[static_cast<size_t>(chosen)]);
    return pool;
}

void Spawner::Spawn() {
    const std::vector<SceneObject*> pool = SelectInstancePool(false);
    if (spawnables.empty()) return;
    // Outside periodic mode the pool is placed as one group, so a single active member blocks it.
    // Periodic mode adds one instance at a time and must go on while earlier ones are active.
    if (!isSpawnPeriodicallyEnabled)
        for (SceneObject* o : pool)
            if (o->ActiveSelf()) return;
    // With respawning off, a despawn blocks every later call, because hasDespawned is cleared only
    // after this check.
    if (!isRespawningEnabled) {
        if (hasDespawned) return;
    } else if (hasDespawned && isRespawnCooldownEnabled && respawnCooldownCounter > 0.0f) {
        return;
    }
    // All points of this round are used up; MarkDespawned sets the index back to 0 and so opens
    // the next round.
    if (isSpawnPeriodicallyEnabled && !spawnPattern.spawnPoints.empty() &&
        periodicSpawnInstanceIndex >= static_cast<int32_t>(spawnPattern.spawnPoints.size()))
        return;
    hasDespawned = false;
    PlaceByPattern(pool);
}

void Spawner::PlaceByPattern(const std::vector<SceneObject*>& pool) {
    const glm::vec3 S = Owner().Position();
    SpawnPattern& p = spawnPattern;
    switch (p.patternType) {
        case SpawnPattern::PatternType::Default: {
            if (p.spawnPoints.empty() || !p.isPoissonDiskSamplingStaticForEverySpawn) {
                // Sampling is done in the horizontal plane: the 2D y stands for world z, and the
                // height comes from the spawner.
                std::vector<glm::vec2> points = PoissonDiskSampling::SampleCircle(
                    {S.x, S.z}, p.poissonDiskSamplingRadius, p.poissonDiskSamplingMinimumSpacing, 30);
                std::vector<std::pair<float, glm::vec2>> keyed;
                keyed.reserve(points.size());
                // The sampler's list grows from its start point, so without a shuffle a small pool
                // would bunch up near that start.
                for (const glm::vec2& q : points) keyed.emplace_back(platform::Random::Value(), q);
                std::stable_sort(keyed.begin(), keyed.end(),
                                 [](const auto& a, const auto& b) { return a.first < b.first; });
                p.spawnPoints.clear();
                for (const auto& [key, q] : keyed) p.spawnPoints.emplace_back(q.x, S.y, q.y);
            }
            // There may be fewer points than instances; the rest then stay inactive instead of
            // sharing a point.
            SetInstancesToActiveAndPosition(pool, true);
            return;
        }
        case SpawnPattern::PatternType::Spiral: {
            p.spawnPoints.clear();
            constexpr float kInverseTwoPi = 0.15915494f;
            // The radius is theta / 2π, so it grows by 1 per turn, and theta starts where the
            // radius equals the spacing. Stepping by spacing / r keeps the arc between points
            // close to the spacing: for 2, the first radius is 2 and the step 1 radian, then the
            // radius is about 2.16 and the step 0.93.
            float theta = p.spiralSpacingOffset / kInverseTwoPi;
            for (size_t i = 0; i < pool.size(); ++i) {
                const float r = theta * kInverseTwoPi;
                p.spawnPoints.emplace_back(S.x + r * std::cos(theta + PoissonDiskSampling::DOUBLE_PI), S.y,
                                           S.z + r * std::sin(theta + PoissonDiskSampling::DOUBLE_PI));
                theta += p.spiralSpacingOffset / r;
            }
            SetInstancesToActiveAndPosition(pool, false);
            return;
        }
        case SpawnPattern::PatternType::RandomWithOverlap: {
            p.spawnPoints.clear();
            // Reseeding repeats the same offsets at each spawn. The generator is shared, so later
            // draws elsewhere follow from this seed too.
            if (p.isRandomPositionStaticForEverySpawn) platform::Random::InitState(p.randomSeed);
            for (size_t i = 0; i < pool.size(); ++i) {
                const float x = platform::Random::Range(p.minRandomPositionOffset.x, p.maxRandomPositionOffset.x);
                const float y = platform::Random::Range(p.minRandomPositionOffset.y, p.maxRandomPositionOffset.y);
                const float z = platform::Random::Range(p.minRandomPositionOffset.z, p.maxRandomPositionOffset.z);
                p.spawnPoints.push_back(S + glm::vec3(x, y, z));
            }
            SetInstancesToActiveAndPosition(pool, false);
            return;
        }
        case SpawnPattern::PatternType::AtSpawnerOrigin:
            // With no points, placement falls back to the spawner's own position, and the point
            // limit in Spawn does not apply.
            p.spawnPoints.clear();
            SetInstancesToActiveAndPosition(pool, false);
            return;
    }
}

void Spawner::SetInstancesToActiveAndPosition(const std::vector<SceneObject*>& pool, bool limitToSpawnPoints) {
    const glm::vec3 S = Owner().Position();
    const auto& points = spawnPattern.spawnPoints;
    if (isSpawnPeriodicallyEnabled) {
        const auto i = static_cast<size_t>(std::max(0, periodicSpawnInstanceIndex));
        if ((limitToSpawnPoints && i >= points.size()) || i >= pool.size()) return;
        PlaceInstance(*pool[i], i < points.size() ? points[i] : S);
        // Advances even if PlaceInstance found no ground, so that instance is not tried again in
        // this round.
        ++periodicSpawnInstanceIndex;
        return;
    }
    // Without the limit, surplus instances share the last point, or the spawner's position when
    // there are no points.
    for (size_t i = 0; i < pool.size() && (!limitToSpawnPoints || i < points.size()); ++i)
        PlaceInstance(*pool[i], points.empty() ? S : points[std::min(i, points.size() - 1)]);
}

void Spawner::PlaceInstance(SceneObject& instance, glm::vec3 position) {
    if (isSnapToGroundEnabled) {
        platform::RaycastHit hit;
        // Trigger volumes (the spawner's own among them) are not ground.
        constexpr int kDefaultRaycastLayers = ~(1 << 2);
        // The ray starts 0.25 above the point, so ground slightly higher than the point is still
        // found. From a point at height 1.0 it starts at 1.25, and a floor at 0.2 gives y = 0.2.
        // On a miss the instance is neither moved nor activated.
        if (!platform::Physics::Raycast(position + glm::vec3(0.0f, 0.25f, 0.0f), {0.0f, -1.0f, 0.0f}, hit, INFINITY,
                                        kDefaultRaycastLayers, platform::QueryTriggerInteraction::Ignore))
            return;
        position.y = hit.point.y;
    }
    // Moved before it is activated, so code that runs on activation sees the final position.
    instance.SetPosition(position);
    instance.SetActive(true);
}

bool Spawner::AnyInstance() const {
    for (const Spawnable& s : spawnables)
        for (const auto& instance : s.InstancePool)
            if (instance) return true;
    return false;
}

void Spawner::Update() {
    bool anyActive = false;
    for (const Spawnable& s : spawnables)
        for (const auto& instance : s.InstancePool)
            if (SceneObject* o = instance.Get(); o && o->ActiveSelf()) anyActive = true;

    // While an instance is active, only the distance check can end the round, and only once the
    // target has left. With none active and the target still inside, the whole group is gone, so
    // the round ends and the cooldown starts.
    if (anyActive || !isSpawnActivatable) {
        if (!isSpawnActivatable && isDespawnByDistanceEnabled && anyActive) {
            if (SceneObject* target = targetObject.Get(&Owner())) {
                const glm::vec3 t = target->Position();
                float nearest = INFINITY;
                for (const Spawnable& s : spawnables)
                    for (const auto& instance : s.InstancePool)
                        if (SceneObject* o = instance.Get()) nearest = std::min(nearest, glm::distance(t, o->Position()));
                if (nearest > despawnDistanceFromClosestSpawnable) Despawn();
            }
        }
    } else if (!hasDespawned) {
        MarkDespawned();
    }
    if (hasDespawned && respawnCooldownCounter > 0.0f) respawnCooldownCounter -= static_cast<float>(GetWorld().DeltaTime());
}

void Spawner::Despawn() {
    // A spawner without a live instance is left unmarked, so despawning it starts no cooldown.
    if (!AnyInstance()) return;
    for (const Spawnable& s : spawnables)
        for (const auto& instance : s.InstancePool)
            if (SceneObject* o = instance.Get()) o->SetActive(false);
    // The guard keeps a repeated Despawn from restarting the cooldown.
    if (!hasDespawned) MarkDespawned();
}

// Ends a round and arms the timers for the next. It leaves isSpawnActivatable alone, so outside
// periodic mode a target that stays inside triggers no new spawn; that takes a new Enter or a
// SpawnAction.
void Spawner::MarkDespawned() {
    hasDespawned = true;
    periodicSpawnInstanceIndex = 0;
    respawnCooldownCounter = static_cast<float>(respawnCooldownInSeconds);
    periodicSpawnCounter = periodicSpawnInSeconds;
}

// ---- actions ----

bool SpawnAction::InstantExecute(SceneObject* target) {
    // An object without a Spawner is passed over quietly, and the action still returns true.
    if (Spawner* spawner = targetObject.GetComponent<Spawner>(target)) spawner->Spawn();
    return true;
}

bool DespawnAction::InstantExecute(SceneObject* target) {
    if (Spawner* spawner = targetObject.GetComponent<Spawner>(target)) spawner->Despawn();
    return true;
}

}  // namespace Brastoke::Combat
