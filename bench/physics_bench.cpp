// Physics queries against scenes of 2,000 and 20,000 colliders at the same
// density (the scene grows with the count), so each query meets about as many
// colliders in both: what grows is only the broad phase's cost.
//
// Each iteration runs 1,000 queries; "per_query" is the time of one. The
// "auto sync" variants run as game code does, with every query first
// re-reading the transforms of all colliders (a linear pass); the others have
// automatic sync switched off and show the broad phase and narrow phase alone.
//
// BM_Raw_* run the same queries on the same scene straight on Bullet (one
// collision world, a DBVT broad phase, the same shapes and poses, callbacks
// that keep what ours keep, in buffers reused across queries as ours are), as
// the yardstick for the cost of our layer. BM_ResultDigest reports a digest
// of all our results, to show two builds return the same.
//
// Each batch of 1,000 queries is a function of its own (*Batch), so that
// callgrind counts the queries apart from the scene's build:
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*Batch*'
//       bench/physics_bench --benchmark_filter=... --benchmark_min_time=0.01
// gives the instructions of all batches; divide by the batches run
// (the calls of the *Batch function) and by 1,000.
// links: varkun_platform_physics
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "platform/engine/world.h"
#include "platform/physics/physics.h"

using namespace platform;

namespace {

constexpr int kQueries = 1000;
constexpr float kDensity = 0.02f;  // colliders per cubic unit

struct Scene {
    std::unique_ptr<World> world;
    std::vector<glm::vec3> points;
    std::vector<glm::vec3> directions;
    int firstId = 0;  // the first collider's instance id (ids count on across scenes)
};

Scene Build(int count, bool autoSync) {
    Scene s;
    s.world = std::make_unique<World>();
    const float side = std::cbrt(static_cast<float>(count) / kDensity);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> where(0.0f, side), size(0.3f, 1.5f), unit(-1.0f, 1.0f);
    for (int i = 0; i < count; ++i) {
        SceneObject& o = s.world->CreateObject("c");
        o.SetPosition({where(random), where(random), where(random)});
        o.SetLayer(i % 4);
        Collider* made;
        if (i % 2 == 0) {
            auto& sphere = o.AddComponent<SphereCollider>();
            sphere.radius = size(random);
            made = &sphere;
        } else {
            o.SetEulerAngles({where(random), where(random), 0});
            auto& box = o.AddComponent<BoxCollider>();
            box.size = glm::vec3{size(random), size(random), size(random)};
            made = &box;
        }
        if (i == 0) s.firstId = made->GetInstanceID();
    }
    for (int i = 0; i < kQueries; ++i) {
        s.points.push_back({where(random), where(random), where(random)});
        glm::vec3 d{unit(random), unit(random), unit(random)};
        s.directions.push_back(glm::length(d) > 1e-3f ? glm::normalize(d) : glm::vec3(1, 0, 0));
    }
    Physics::SetAutoSyncTransforms(autoSync);
    Physics::SyncTransforms();
    return s;
}

void PerQuery(benchmark::State& state) {
    state.counters["per_query"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kQueries,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

[[gnu::noinline]] int OverlapBatch(const Scene& s) {
    Collider* found[Physics::DefaultBufferSize];
    int total = 0;
    for (const glm::vec3& p : s.points) total += Physics::OverlapSphereNonAlloc(p, 2.0f, found);
    return total;
}

[[gnu::noinline]] int RaycastBatch(const Scene& s) {
    RaycastHit hits[Physics::DefaultBufferSize];
    int total = 0;
    for (int i = 0; i < kQueries; ++i)
        total += Physics::RaycastNonAlloc(s.points[static_cast<size_t>(i)], s.directions[static_cast<size_t>(i)], hits,
                                          20.0f);
    return total;
}

[[gnu::noinline]] int SphereCastBatch(const Scene& s) {
    RaycastHit hits[Physics::DefaultBufferSize];
    int total = 0;
    for (int i = 0; i < kQueries; ++i)
        total += Physics::SphereCastNonAlloc(s.points[static_cast<size_t>(i)], 0.3f,
                                             s.directions[static_cast<size_t>(i)], hits, 20.0f);
    return total;
}

// A benchmark of batches on a scene of state.range(0) colliders; `counter`,
// when given, reports what a query found on average. (The batch is an
// argument, not a template argument, so that callgrind's pattern for the
// batch does not match this function, which builds the scene.)
void Queries(benchmark::State& state, int (*batch)(const Scene&), bool autoSync, const char* counter = nullptr) {
    Scene s = Build(static_cast<int>(state.range(0)), autoSync);
    int total = 0;
    for (auto _ : state) total += batch(s);
    benchmark::DoNotOptimize(total);
    if (counter)
        state.counters[counter] = static_cast<double>(total) / (static_cast<double>(state.iterations()) * kQueries);
    PerQuery(state);
}

// A digest of every result of every query kind on the scene (colliders in
// order, by their place in the scene, with the bits of each hit's distance,
// point and normal), so that two builds can be shown to return the same
// results: compare the counters.
void BM_ResultDigest(benchmark::State& state) {
    Scene s = Build(static_cast<int>(state.range(0)), false);
    uint32_t overlap = 2166136261u, ray = overlap, sweep = overlap;
    const auto mix = [](uint32_t& h, const void* data, size_t size) {
        for (size_t i = 0; i < size; ++i) h = (h ^ static_cast<const unsigned char*>(data)[i]) * 16777619u;
    };
    const auto mixHits = [&](uint32_t& h, const RaycastHit* hits, int n) {
        for (int i = 0; i < n; ++i) {
            const int id = hits[i].collider->GetInstanceID() - s.firstId;
            mix(h, &id, sizeof id);
            mix(h, &hits[i].distance, sizeof(float));
            mix(h, &hits[i].point, sizeof(glm::vec3));
            mix(h, &hits[i].normal, sizeof(glm::vec3));
        }
    };
    for (auto _ : state) {
        Collider* found[Physics::DefaultBufferSize];
        RaycastHit hits[Physics::DefaultBufferSize];
        for (size_t i = 0; i < s.points.size(); ++i) {
            const int n = Physics::OverlapSphereNonAlloc(s.points[i], 2.0f, found);
            for (int k = 0; k < n; ++k) {
                const int id = found[k]->GetInstanceID() - s.firstId;
                mix(overlap, &id, sizeof id);
            }
            mixHits(ray, hits, Physics::RaycastNonAlloc(s.points[i], s.directions[i], hits, 20.0f));
            mixHits(sweep, hits, Physics::SphereCastNonAlloc(s.points[i], 0.3f, s.directions[i], hits, 20.0f));
        }
    }
    state.counters["overlap"] = overlap;
    state.counters["ray"] = ray;
    state.counters["sweep"] = sweep;
}

// The same scene on Bullet alone: Build's random sequence, shape for shape.
// (Every vector is read from the sequence in braces, which fix the order of
// the reads; in parentheses the axes could come in any order.)
struct RawScene {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btCollisionWorld world{&dispatcher, &broadphase, &configuration};
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btCollisionObject>> objects;
    std::vector<glm::vec3> points, directions;

    explicit RawScene(int count) {
        const float side = std::cbrt(static_cast<float>(count) / kDensity);
        std::mt19937 random(7);
        std::uniform_real_distribution<float> where(0.0f, side), size(0.3f, 1.5f), unit(-1.0f, 1.0f);
        for (int i = 0; i < count; ++i) {
            const glm::vec3 p{where(random), where(random), where(random)};
            glm::quat rotation(1, 0, 0, 0);
            if (i % 2 == 0) {
                shapes.push_back(std::make_unique<btSphereShape>(size(random)));
            } else {
                const float x = where(random), y = where(random);
                rotation = FromEuler({x, y, 0});
                const float sx = size(random), sy = size(random), sz = size(random);
                shapes.push_back(std::make_unique<btBoxShape>(btVector3(sx, sy, sz) * 0.5f));
            }
            auto object = std::make_unique<btCollisionObject>();
            object->setCollisionShape(shapes.back().get());
            object->setWorldTransform(btTransform(btQuaternion(rotation.x, rotation.y, rotation.z, rotation.w),
                                                  btVector3(p.x, p.y, p.z)));
            world.addCollisionObject(object.get());
            objects.push_back(std::move(object));
        }
        for (int i = 0; i < kQueries; ++i) {
            points.push_back({where(random), where(random), where(random)});
            glm::vec3 d{unit(random), unit(random), unit(random)};
            directions.push_back(glm::length(d) > 1e-3f ? glm::normalize(d) : glm::vec3(1, 0, 0));
        }
        world.updateAabbs();
        broadphase.optimize();
    }
};

btVector3 Bt(const glm::vec3& v) { return {v.x, v.y, v.z}; }

struct RawOverlap : btCollisionWorld::ContactResultCallback {
    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper*, int, int,
                             const btCollisionObjectWrapper*, int, int) override {
        if (point.getDistance() <= 0) ++found;
        return 0;
    }
    int found = 0;
};

[[gnu::noinline]] int RawOverlapBatch(RawScene& s) {
    btSphereShape sphere(2.0f);
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    int total = 0;
    for (const glm::vec3& p : s.points) {
        probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), Bt(p)));
        RawOverlap overlap;
        s.world.contactTest(&probe, overlap);
        total += overlap.found;
    }
    return total;
}

// What a raw ray or sweep keeps of a hit, in a buffer reused across queries
// as ours is (Bullet's own all-hits ray callback allocates its arrays anew for
// every query, which would charge Bullet's side with allocations ours does
// not make).
struct RawHit {
    const btCollisionObject* object;
    btScalar fraction;
    btVector3 normal;
};

struct RawRay : btCollisionWorld::RayResultCallback {
    explicit RawRay(std::vector<RawHit>& out) : hits(out) {}
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override {
        const btVector3 normal = normalInWorldSpace
                                     ? result.m_hitNormalLocal
                                     : result.m_collisionObject->getWorldTransform().getBasis() * result.m_hitNormalLocal;
        hits.push_back({result.m_collisionObject, result.m_hitFraction, normal});
        return m_closestHitFraction;
    }
    std::vector<RawHit>& hits;
};

struct RawSweep : btCollisionWorld::ConvexResultCallback {
    explicit RawSweep(std::vector<RawHit>& out) : hits(out) {}
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override {
        const btVector3 normal = normalInWorldSpace ? result.m_hitNormalLocal
                                                    : result.m_hitCollisionObject->getWorldTransform().getBasis() *
                                                          result.m_hitNormalLocal;
        hits.push_back({result.m_hitCollisionObject, result.m_hitFraction, normal});
        return m_closestHitFraction;
    }
    std::vector<RawHit>& hits;
};

// One raw ray and one raw sweep, from `from` to `to`, keeping the hits.
struct RawRayCast {
    void operator()(RawScene& s, const btVector3& from, const btVector3& to, std::vector<RawHit>& hits) const {
        RawRay ray(hits);
        s.world.rayTest(from, to, ray);
    }
};

struct RawSphereSweep {
    btSphereShape sphere{0.3f};
    void operator()(RawScene& s, const btVector3& from, const btVector3& to, std::vector<RawHit>& hits) const {
        RawSweep sweep(hits);
        s.world.convexSweepTest(&sphere, btTransform(btQuaternion::getIdentity(), from),
                                btTransform(btQuaternion::getIdentity(), to), sweep, 0.0f);
    }
};

// A batch of rays or sweeps from the queries' points along their directions.
// (Cast is a named type, so that callgrind's pattern for the batches matches
// this function only as part of its batch.)
template <class Cast>
int RawCasts(RawScene& s, const Cast& cast) {
    static std::vector<RawHit> hits;
    int total = 0;
    for (int i = 0; i < kQueries; ++i) {
        const glm::vec3& p = s.points[static_cast<size_t>(i)];
        const glm::vec3 end = p + s.directions[static_cast<size_t>(i)] * 20.0f;
        hits.clear();
        cast(s, Bt(p), Bt(end), hits);
        total += static_cast<int>(hits.size());
    }
    return total;
}

[[gnu::noinline]] int RawRaycastBatch(RawScene& s) { return RawCasts(s, RawRayCast{}); }
[[gnu::noinline]] int RawSphereCastBatch(RawScene& s) { return RawCasts(s, RawSphereSweep{}); }

// A benchmark of raw batches on a scene of state.range(0) colliders.
void RawQueries(benchmark::State& state, int (*batch)(RawScene&), const char* counter) {
    RawScene s(static_cast<int>(state.range(0)));
    int total = 0;
    for (auto _ : state) total += batch(s);
    benchmark::DoNotOptimize(total);
    state.counters[counter] = static_cast<double>(total) / (static_cast<double>(state.iterations()) * kQueries);
    PerQuery(state);
}

void BM_Raw_OverlapSphere(benchmark::State& state) { RawQueries(state, RawOverlapBatch, "found_per_query"); }
void BM_Raw_Raycast(benchmark::State& state) { RawQueries(state, RawRaycastBatch, "hits_per_query"); }
void BM_Raw_SphereCast(benchmark::State& state) { RawQueries(state, RawSphereCastBatch, "hits_per_query"); }

void BM_OverlapSphere(benchmark::State& state) { Queries(state, OverlapBatch, false, "found_per_query"); }
void BM_OverlapSphere_AutoSync(benchmark::State& state) { Queries(state, OverlapBatch, true, "found_per_query"); }
void BM_Raycast(benchmark::State& state) { Queries(state, RaycastBatch, false, "hits_per_query"); }
void BM_Raycast_AutoSync(benchmark::State& state) { Queries(state, RaycastBatch, true, "hits_per_query"); }
void BM_SphereCast(benchmark::State& state) { Queries(state, SphereCastBatch, false, "hits_per_query"); }

}  // namespace

BENCHMARK(BM_OverlapSphere)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raw_OverlapSphere)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raycast)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raw_Raycast)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SphereCast)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raw_SphereCast)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverlapSphere_AutoSync)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raycast_AutoSync)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResultDigest)->Arg(2000)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);
