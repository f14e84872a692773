// Bullet back end: ray, sphere-cast, overlap and touching queries.
#include <algorithm>
#include <cmath>

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>

#include "platform/engine/scene_object.h"
#include "platform/physics/bullet_world.h"

namespace platform::bullet {
namespace {

// Strictly inside the shape: a ray starting there does not hit it.
bool Inside(const WorldShape& s, const glm::vec3& p) {
    switch (s.shape) {
        case ColliderShape::Box: {
            const glm::vec3 local = glm::abs(glm::inverse(s.rotation) * (p - s.center));
            return local.x < s.halfExtents.x && local.y < s.halfExtents.y && local.z < s.halfExtents.z;
        }
        case ColliderShape::Capsule: {
            const float t = glm::clamp(glm::dot(p - s.center, s.axis), -s.halfHeight, s.halfHeight);
            const glm::vec3 d = p - (s.center + s.axis * t);
            return glm::dot(d, d) < s.radius * s.radius;
        }
        case ColliderShape::Sphere:
        default: {
            const glm::vec3 d = p - s.center;
            return glm::dot(d, d) < s.radius * s.radius;
        }
    }
}

// First entry of a ray into a shape from outside it: distance along the unit
// direction and the surface normal there.
bool RaySphere(const glm::vec3& centre, float radius, const glm::vec3& o, const glm::vec3& d, float& t, glm::vec3& n) {
    // Through the point of closest approach, which keeps precision for rays from far away.
    const glm::vec3 m = o - centre;
    const float along = -glm::dot(m, d);
    if (along < 0 && glm::dot(m, m) > radius * radius) return false;
    const glm::vec3 closest = m + d * along;
    const float disc = radius * radius - glm::dot(closest, closest);
    if (disc < 0) return false;
    t = std::max(0.0f, along - std::sqrt(disc));
    n = radius > 0 ? (m + d * t) / radius : -d;
    return true;
}

bool RayShape(const WorldShape& s, const glm::vec3& o, const glm::vec3& d, float& t, glm::vec3& n) {
    switch (s.shape) {
        case ColliderShape::Box: {
            const glm::quat inverse = glm::inverse(s.rotation);
            const glm::vec3 lo = inverse * (o - s.center), ld = inverse * d;
            float enter = -INFINITY, exit = INFINITY;
            int axis = -1;
            for (int i = 0; i < 3; ++i) {
                if (std::fabs(ld[i]) < 1e-12f) {
                    if (std::fabs(lo[i]) > s.halfExtents[i]) return false;
                    continue;
                }
                float t0 = (-s.halfExtents[i] - lo[i]) / ld[i], t1 = (s.halfExtents[i] - lo[i]) / ld[i];
                if (t0 > t1) std::swap(t0, t1);
                if (t0 > enter) {
                    enter = t0;
                    axis = i;
                }
                exit = std::min(exit, t1);
                if (enter > exit) return false;
            }
            if (axis < 0 || exit < 0) return false;
            t = std::max(0.0f, enter);
            glm::vec3 local(0.0f);
            local[axis] = ld[axis] > 0 ? -1.0f : 1.0f;
            n = s.rotation * local;
            return true;
        }
        case ColliderShape::Capsule: {
            const glm::vec3 a = s.center - s.axis * s.halfHeight;
            bool found = false;
            float best = INFINITY;
            glm::vec3 bestNormal(0.0f), normal;
            float u;
            for (const glm::vec3& end : {a, s.center + s.axis * s.halfHeight})
                if (RaySphere(end, s.radius, o, d, u, normal) && u < best) {
                    best = u;
                    bestNormal = normal;
                    found = true;
                }
            // The side: the infinite cylinder, where the point projects onto the segment.
            const glm::vec3 m = o - a;
            const glm::vec3 dp = d - s.axis * glm::dot(d, s.axis), mp = m - s.axis * glm::dot(m, s.axis);
            const float qa = glm::dot(dp, dp), qb = glm::dot(mp, dp), qc = glm::dot(mp, mp) - s.radius * s.radius;
            if (qa > 1e-12f) {
                const float disc = qb * qb - qa * qc;
                if (disc >= 0) {
                    u = (-qb - std::sqrt(disc)) / qa;
                    const float along = glm::dot(m + d * u, s.axis);
                    if (u >= 0 && along >= 0 && along <= 2 * s.halfHeight && u < best) {
                        best = u;
                        bestNormal = glm::normalize(mp + dp * u);
                        found = true;
                    }
                }
            }
            if (!found) return false;
            t = best;
            n = bestNormal;
            return true;
        }
        case ColliderShape::Sphere:
        default: return RaySphere(s.center, s.radius, o, d, t, n);
    }
}

// The proxies of the broad phase's leaves whose boxes pass `test`, in no
// particular order: the same boxes Bullet's own walks test, in a walk that
// tests both children of a node together (so that fetching them from memory
// overlaps) and starts fetching the children of a passing node and the proxy
// of a passing leaf as soon as it passes, while the walk goes on.
template <class Test>
void PassingLeaves(const btDbvtBroadphase& broadphase, std::vector<const btDbvtNode*>& walk, const Test& test,
                   std::vector<const btBroadphaseProxy*>& leaves) {
    leaves.clear();
    const auto push = [&](const btDbvtNode* node) {
        if (node->isleaf()) {
            __builtin_prefetch(node->data);
            leaves.push_back(static_cast<const btBroadphaseProxy*>(node->data));
        } else {
            // Its children are tested when it comes off the stack: fetch them now.
            __builtin_prefetch(node->childs[0]);
            __builtin_prefetch(node->childs[1]);
            walk.push_back(node);
        }
    };
    for (const btDbvt& set : broadphase.m_sets) {
        if (!set.m_root || !test(set.m_root->volume)) continue;
        push(set.m_root);
        while (!walk.empty()) {
            const btDbvtNode* node = walk.back();
            walk.pop_back();
            const btDbvtNode* first = node->childs[0];
            const btDbvtNode* second = node->childs[1];
            const bool passFirst = test(first->volume), passSecond = test(second->volume);
            if (passSecond) push(second);
            if (passFirst) push(first);
        }
    }
}

// Whether a ray from `from` along the direction whose inverse is `inverse`
// passes through `box` grown by `extent` within `length` (btRayAabb2, as
// Bullet's ray walks test their boxes).
struct RayBoxTest {
    btVector3 from, inverse, extent{0, 0, 0};
    unsigned signs[3];
    btScalar length;
    RayBoxTest(const glm::vec3& o, const glm::vec3& d, float l) : from(ToBt(o)), length(l) {
        for (int i = 0; i < 3; ++i) {
            inverse[i] = d[i] == 0.0f ? btScalar(BT_LARGE_FLOAT) : btScalar(1.0) / d[i];
            signs[i] = inverse[i] < 0.0 ? 1u : 0u;
        }
    }
    bool Passes(const btVector3& min, const btVector3& max) const {
        const btVector3 bounds[2] = {min - extent, max + extent};
        btScalar enter;
        return btRayAabb2(from, inverse, signs, bounds, enter, 0, length);
    }
    bool operator()(const btDbvtVolume& box) const { return Passes(box.Mins(), box.Maxs()); }
};

// Tests a ray against the exact shapes of the records its boxes pass.
struct RayVisitor {
    RayVisitor(const glm::vec3& o, const glm::vec3& d, float l, std::vector<RaycastHit>& out)
        : origin(o), direction(d), length(l), hits(out) {}
    void Test(const ColliderRecord& record) {
        if (Inside(record.world, origin)) return;
        float t;
        glm::vec3 normal;
        if (!RayShape(record.world, origin, direction, t, normal) || t > length) return;
        hits.push_back({record.collider, origin + direction * t, glm::normalize(normal), t});
    }
    glm::vec3 origin, direction;
    float length;
    std::vector<RaycastHit>& hits;
};

// The box of a probe object where it stands.
void ProbeBox(const btCollisionObject& probe, btVector3& min, btVector3& max) {
    probe.getCollisionShape()->getAabb(probe.getWorldTransform(), min, max);
}

// Whether two collision objects touch: a contact at distance 0 or less.
struct TouchTest : btCollisionWorld::ContactResultCallback {
    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper*, int, int,
                             const btCollisionObjectWrapper*, int, int) override {
        if (point.getDistance() <= 0) touching = true;
        return 0;
    }
    bool touching = false;
};

// A sphere sweep that also finds what the sphere touches where it starts:
// every candidate along the sweep's box (which holds the start sphere's box)
// is tested against the sphere at its start, as an overlap query would test
// it; those it touches are hit at distance 0 and left out of the sweep.
struct SweepCollector : btCollisionWorld::ConvexResultCallback {
    SweepCollector(btCollisionWorld& w, btCollisionObject& start, const QueryFilter& f, const glm::vec3& o,
                   const glm::vec3& d, float l, float radius, std::vector<RaycastHit>& out)
        : world(w), startProbe(start), filter(f), origin(o), direction(d), length(l), hits(out) {
        ProbeBox(start, startMin, startMax);
        // The sphere's centre moves along the ray from the origin; it meets a shape only where the ray passes
        // through the shape's box grown by the sphere's extent.
        from = ToBt(o);
        extent = btVector3(1, 1, 1) * std::max(startMax.x() - startMin.x(), 2.0f * radius) * 0.5f;
        for (int i = 0; i < 3; ++i) {
            inverse[i] = d[i] == 0.0f ? btScalar(BT_LARGE_FLOAT) : btScalar(1.0) / d[i];
            signs[i] = inverse[i] < 0.0 ? 1u : 0u;
        }
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        ColliderRecord* r = QueryRecord(proxy, filter);
        if (!r) return false;
        // The proxy's box holds the shape with a margin to spare (see OverlapCollector).
        const btVector3 bounds[2] = {proxy->m_aabbMin - extent, proxy->m_aabbMax + extent};
        btScalar enter;
        if (!btRayAabb2(from, inverse, signs, bounds, enter, 0, length)) return false;
        if (TestAabbAgainstAabb2(startMin, startMax, proxy->m_aabbMin, proxy->m_aabbMax)) {
            TouchTest touch;
            world.contactPairTest(&startProbe, r, touch);
            if (touch.touching) {
                hits.push_back({r->collider, glm::vec3(0.0f), -direction, 0.0f});
                return false;
            }
        }
        return true;
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override {
        const btCollisionObject* object = result.m_hitCollisionObject;
        const auto* record = static_cast<const ColliderRecord*>(object);
        const btVector3 normal = normalInWorldSpace ? result.m_hitNormalLocal
                                                    : object->getWorldTransform().getBasis() * result.m_hitNormalLocal;
        RaycastHit hit;
        hit.collider = record->collider;
        hit.distance = result.m_hitFraction * length;
        hit.point = ToGlm(result.m_hitPointLocal);  // world space for sweeps
        hit.normal = glm::normalize(ToGlm(normal));
        hits.push_back(hit);
        return m_closestHitFraction;
    }
    btCollisionWorld& world;
    btCollisionObject& startProbe;
    btVector3 startMin, startMax;
    btVector3 from, extent, inverse;
    unsigned signs[3];
    QueryFilter filter;
    glm::vec3 origin, direction;
    float length;
    std::vector<RaycastHit>& hits;
};

// Collects whether a contact at distance 0 or less was found.
struct TouchResult : btManifoldResult {
    TouchResult(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b) : btManifoldResult(a, b) {}
    void addContactPoint(const btVector3&, const btVector3&, btScalar depth) override {
        // Near misses come with a positive distance: only touching counts.
        if (depth <= 0) touching = true;
    }
    bool touching = false;
};

// Whether `record`'s shape touches the probe's, by the narrow phase Bullet's
// own contact test runs for a pair.
bool Touches(btCollisionDispatcher& dispatcher, const btDispatcherInfo& info, const btCollisionObjectWrapper& probe,
             const ColliderRecord& record) {
    const btCollisionObjectWrapper other(nullptr, record.getCollisionShape(), &record, record.getWorldTransform(), -1,
                                         -1);
    btCollisionAlgorithm* algorithm = dispatcher.findAlgorithm(&probe, &other, nullptr, BT_CLOSEST_POINT_ALGORITHMS);
    if (!algorithm) return false;
    TouchResult result(&probe, &other);
    algorithm->processCollision(&probe, &other, info, &result);
    algorithm->~btCollisionAlgorithm();
    dispatcher.freeCollisionAlgorithm(algorithm);
    return result.touching;
}

}  // namespace

bool BulletWorld::ClipToScene(const glm::vec3& origin, const glm::vec3& direction, float margin,
                              float& maxDistance) const {
    btVector3 lo, hi;
    broadphase.getBroadphaseAabb(lo, hi);
    const glm::vec3 min = ToGlm(lo) - glm::vec3(margin + 1.0f), max = ToGlm(hi) + glm::vec3(margin + 1.0f);
    float enter = 0.0f, exit = maxDistance;
    for (int axis = 0; axis < 3; ++axis) {
        if (std::fabs(direction[axis]) < 1e-12f) {
            if (origin[axis] < min[axis] || origin[axis] > max[axis]) return false;
            continue;
        }
        float t0 = (min[axis] - origin[axis]) / direction[axis];
        float t1 = (max[axis] - origin[axis]) / direction[axis];
        if (t0 > t1) std::swap(t0, t1);
        enter = std::max(enter, t0);
        exit = std::min(exit, t1);
        if (enter > exit) return false;
    }
    maxDistance = exit;
    return true;
}

void BulletWorld::Raycast(const glm::vec3& origin, const glm::vec3& direction, float maxDistance,
                          const QueryFilter& filter, std::vector<RaycastHit>& out) {
    if (!ClipToScene(origin, direction, 0.0f, maxDistance)) return;
    RayVisitor visitor(origin, direction, maxDistance, out);
    PassingLeaves(broadphase, walk, RayBoxTest(origin, direction, maxDistance), leaves);
    // Every record the ray will test is fetched before the first test.
    candidates.clear();
    for (const btBroadphaseProxy* proxy : leaves)
        if (ColliderRecord* record = QueryRecord(proxy, filter)) {
            __builtin_prefetch(&record->world);
            candidates.push_back(record);
        }
    for (ColliderRecord* record : candidates) visitor.Test(*record);
}

void BulletWorld::SphereCast(const glm::vec3& origin, float radius, const glm::vec3& direction, float maxDistance,
                             const QueryFilter& filter, std::vector<RaycastHit>& out) {
    // What the sphere overlaps where it starts is hit at distance 0. Outside
    // the scene's box grown by the radius it overlaps nothing.
    if (!ClipToScene(origin, direction, radius, maxDistance)) return;
    btSphereShape startSphere(std::max(radius, 1e-4f));
    btCollisionObject startProbe;
    startProbe.setCollisionShape(&startSphere);
    startProbe.setWorldTransform(btTransform(btQuaternion::getIdentity(), ToBt(origin)));
    btSphereShape sphere(radius);
    const btTransform from(btQuaternion::getIdentity(), ToBt(origin));
    const btTransform to(btQuaternion::getIdentity(), ToBt(origin + direction * maxDistance));
    SweepCollector collector(dynamics, startProbe, filter, origin, direction, maxDistance, radius, out);
    // The walk tests the boxes of the nodes as the collector tests a proxy's box, so it passes every proxy
    // the collector would take.
    RayBoxTest test(origin, direction, maxDistance);
    test.extent = collector.extent;
    PassingLeaves(broadphase, walk, test, leaves);
    candidates.clear();
    for (const btBroadphaseProxy* proxy : leaves)
        if (collector.needsCollision(const_cast<btBroadphaseProxy*>(proxy))) {
            ColliderRecord* record = static_cast<ColliderRecord*>(static_cast<btCollisionObject*>(proxy->m_clientObject));
            record->Prefetch();
            candidates.push_back(record);
        }
    for (ColliderRecord* record : candidates)
        btCollisionWorld::objectQuerySingle(&sphere, from, to, record, record->getCollisionShape(),
                                            record->getWorldTransform(), collector, 0.0f);
}

void BulletWorld::CandidatesInBox(const btVector3& min, const btVector3& max, const QueryFilter& filter,
                                  const btCollisionObject* probe, const SceneObject* skipOwner) {
    const btDbvtVolume box = btDbvtVolume::FromMM(min, max);
    PassingLeaves(broadphase, walk, [&](const btDbvtVolume& volume) { return Intersect(volume, box); }, leaves);
    candidates.clear();
    for (const btBroadphaseProxy* proxy : leaves) {
        ColliderRecord* record = QueryRecord(proxy, filter);
        // The broad phase's boxes may have been left larger than the shape; the proxy's own box holds the
        // shape with a margin to spare, and shapes that touch have boxes that touch.
        if (!record || record == probe || !TestAabbAgainstAabb2(min, max, proxy->m_aabbMin, proxy->m_aabbMax) ||
            (skipOwner && record->owner == skipOwner))
            continue;
        record->Prefetch();
        candidates.push_back(record);
    }
}

void BulletWorld::Overlap(btCollisionObject& probe, const QueryFilter& filter, const SceneObject* skipOwner,
                          std::vector<OverlapFound>& out) {
    btVector3 min, max;
    ProbeBox(probe, min, max);
    CandidatesInBox(min, max, filter, &probe, skipOwner);
    const btCollisionObjectWrapper probeWrap(nullptr, probe.getCollisionShape(), &probe, probe.getWorldTransform(), -1,
                                             -1);
    for (const ColliderRecord* record : candidates)
        if (Touches(dispatcher, dynamics.getDispatchInfo(), probeWrap, *record))
            // The object stands at the collider's world shape, centred on the collider's bounds centre.
            out.push_back({record->collider, ToGlm(record->getWorldTransform().getOrigin())});
}

// Every collider an overlap inside the box could report: its candidates before the narrow phase.
void BulletWorld::OverlapBounds(const glm::vec3& min, const glm::vec3& max, const QueryFilter& filter,
                                std::vector<Collider*>& out) {
    CandidatesInBox(ToBt(min), ToBt(max), filter, nullptr, nullptr);
    for (const ColliderRecord* record : candidates) out.push_back(record->collider);
}

void BulletWorld::OverlapSphere(const glm::vec3& center, float radius, const QueryFilter& filter,
                                std::vector<OverlapFound>& out) {
    btSphereShape sphere(std::max(radius, 1e-4f));
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), ToBt(center)));
    Overlap(probe, filter, nullptr, out);
}

void BulletWorld::OverlapBox(const glm::vec3& center, const glm::vec3& halfExtents, const glm::quat& rotation,
                             const QueryFilter& filter, std::vector<OverlapFound>& out) {
    btBoxShape box(ToBt(glm::max(halfExtents, glm::vec3(1e-4f))));
    btCollisionObject probe;
    probe.setCollisionShape(&box);
    probe.setWorldTransform(btTransform(ToBt(rotation), ToBt(center)));
    Overlap(probe, filter, nullptr, out);
}

void BulletWorld::Touching(const Collider& collider, std::vector<Collider*>& out) {
    auto it = colliders.find(&collider);
    if (it == colliders.end()) return;
    QueryFilter all;
    all.layerMask = ~0;
    all.hitTriggers = true;
    touchScratch.clear();
    Overlap(*it->second, all, &collider.Owner(), touchScratch);
    for (const OverlapFound& found : touchScratch) out.push_back(found.collider);
}

}  // namespace platform::bullet
