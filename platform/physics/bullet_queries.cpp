// Bullet back end: ray, sphere-cast, overlap and touching queries.
#include <algorithm>
#include <cmath>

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

// Visits the broad phase's boxes along the ray and tests each shape exactly.
struct RayVisitor : btBroadphaseRayCallback {
    RayVisitor(const QueryFilter& f, const glm::vec3& o, const glm::vec3& d, float l, std::vector<RaycastHit>& out)
        : filter(f), origin(o), direction(d), length(l), hits(out) {
        for (int i = 0; i < 3; ++i) {
            m_rayDirectionInverse[i] = d[i] == 0.0f ? btScalar(BT_LARGE_FLOAT) : btScalar(1.0) / d[i];
            m_signs[i] = m_rayDirectionInverse[i] < 0.0 ? 1u : 0u;
        }
        m_lambda_max = l;
    }
    bool process(const btBroadphaseProxy* proxy) override {
        ColliderRecord* record = QueryRecord(proxy, filter);
        if (!record || Inside(record->world, origin)) return true;
        float t;
        glm::vec3 normal;
        if (!RayShape(record->world, origin, direction, t, normal) || t > length) return true;
        hits.push_back({record->collider, origin + direction * t, glm::normalize(normal), t});
        return true;
    }
    QueryFilter filter;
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

struct OverlapCollector : btCollisionWorld::ContactResultCallback {
    OverlapCollector(const btCollisionObject& p, const QueryFilter& f, const SceneObject* skip, std::vector<Collider*>& out)
        : probe(p), filter(f), skipOwner(skip), found(out) {
        ProbeBox(p, probeMin, probeMax);
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        ColliderRecord* r = QueryRecord(proxy, filter);
        // The broad phase tests its own boxes, which may have been left larger than the shape; the proxy's box
        // holds the shape with a margin to spare, and shapes that touch have boxes that touch.
        return r && TestAabbAgainstAabb2(probeMin, probeMax, proxy->m_aabbMin, proxy->m_aabbMax) &&
               (!skipOwner || r->owner != skipOwner);
    }
    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* a, int, int,
                             const btCollisionObjectWrapper* b, int, int) override {
        // Near misses come with a positive distance: only touching counts.
        if (point.getDistance() > 0) return 0;
        const btCollisionObject* other = a->getCollisionObject() == &probe ? b->getCollisionObject() : a->getCollisionObject();
        const auto* record = static_cast<const ColliderRecord*>(other);
        if (std::find(found.begin() + static_cast<std::ptrdiff_t>(start), found.end(), record->collider) == found.end())
            found.push_back(record->collider);
        return 0;
    }
    const btCollisionObject& probe;
    btVector3 probeMin, probeMax;
    QueryFilter filter;
    const SceneObject* skipOwner;
    std::vector<Collider*>& found;
    size_t start = found.size();
};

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
    const glm::vec3 end = origin + direction * maxDistance;
    RayVisitor visitor(filter, origin, direction, maxDistance, out);
    broadphase.rayTest(ToBt(origin), ToBt(end), visitor);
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
    dynamics.convexSweepTest(&sphere, from, to, collector, 0.0f);
}

void BulletWorld::Overlap(btCollisionObject& probe, const QueryFilter& filter, const SceneObject* skipOwner,
                          std::vector<Collider*>& out) {
    OverlapCollector collector(probe, filter, skipOwner, out);
    dynamics.contactTest(&probe, collector);
}

void BulletWorld::OverlapSphere(const glm::vec3& center, float radius, const QueryFilter& filter,
                                std::vector<Collider*>& out) {
    btSphereShape sphere(std::max(radius, 1e-4f));
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), ToBt(center)));
    Overlap(probe, filter, nullptr, out);
}

void BulletWorld::OverlapBox(const glm::vec3& center, const glm::vec3& halfExtents, const glm::quat& rotation,
                             const QueryFilter& filter, std::vector<Collider*>& out) {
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
    Overlap(*it->second, all, &collider.Owner(), out);
}

}  // namespace platform::bullet
