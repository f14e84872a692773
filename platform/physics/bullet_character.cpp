// Bullet back end: the character controller's sweep and slide.
#include <algorithm>
#include <cmath>

#include "platform/engine/scene_object.h"
#include "platform/physics/bullet_world.h"

namespace platform::bullet {
namespace {

constexpr int kMaximumSlides = 4;
constexpr float kDegrees = 57.29577951308232f;

// Solid colliders of other objects, whatever their layer.
ColliderRecord* Blocker(const btBroadphaseProxy* proxy, const SceneObject* self) {
    QueryFilter solid;
    solid.hitTriggers = false;
    ColliderRecord* r = QueryRecord(proxy, solid);
    return r && r->owner != self ? r : nullptr;
}

struct ClosestBlocker : btCollisionWorld::ConvexResultCallback {
    explicit ClosestBlocker(const SceneObject* s) : self(s) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return Blocker(proxy, self) != nullptr;
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override {
        if (result.m_hitFraction >= m_closestHitFraction) return m_closestHitFraction;
        m_closestHitFraction = result.m_hitFraction;
        normal = normalInWorldSpace ? result.m_hitNormalLocal
                                    : result.m_hitCollisionObject->getWorldTransform().getBasis() * result.m_hitNormalLocal;
        hit = true;
        return m_closestHitFraction;
    }
    const SceneObject* self;
    bool hit = false;
    btVector3 normal{0, 1, 0};
};

// The deepest intrusion into the skin kept around the capsule, as a push out of it.
struct Intrusions : btCollisionWorld::ContactResultCallback {
    Intrusions(const btCollisionObject& p, const SceneObject* s, float skinWidth) : probe(p), self(s), skin(skinWidth) {
        m_closestDistanceThreshold = skinWidth;
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return Blocker(proxy, self) != nullptr;
    }
    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* a, int, int,
                             const btCollisionObjectWrapper*, int, int) override {
        const float depth = skin - point.getDistance();
        if (depth <= 1e-4f) return 0;
        // The normal points from the second object towards the first.
        const btVector3 away = a->getCollisionObject() == &probe ? point.m_normalWorldOnB : -point.m_normalWorldOnB;
        const glm::vec3 push = ToGlm(away) * depth;
        if (glm::dot(push, push) > glm::dot(deepest, deepest)) deepest = push;
        return 0;
    }
    const btCollisionObject& probe;
    const SceneObject* self;
    float skin;
    glm::vec3 deepest{0.0f};
};

}  // namespace

int BulletWorld::MoveCharacter(CharacterController& controller, const glm::vec3& motion) {
    auto it = colliders.find(&controller);
    if (it == colliders.end()) return CollisionNone;
    ColliderRecord& record = *it->second;
    Sync(record, false);
    SceneObject& owner = controller.Owner();
    const WorldShape shape = record.world;
    const glm::vec3 start = shape.center;
    glm::vec3 position = start;
    const float skin = std::max(0.0f, controller.skinWidth);
    const float groundCos = std::cos(glm::clamp(controller.slopeLimit, 0.0f, 90.0f) / kDegrees);
    btCapsuleShape capsule(std::max(shape.radius, 1e-4f), 2.0f * shape.halfHeight);
    const btQuaternion upright = btQuaternion::getIdentity();  // the controller's capsule always stands upright

    // Out of anything it is inside or nearer than the skin. The sweep's time of
    // impact is only good to a few centimetres; the closest-point distance is exact.
    btCollisionObject probe;
    probe.setCollisionShape(&capsule);
    auto separate = [&] {
        for (int i = 0; i < kMaximumSlides; ++i) {
            probe.setWorldTransform(btTransform(upright, ToBt(position)));
            Intrusions push(probe, &owner, skin);
            dynamics.contactTest(&probe, push);
            if (glm::dot(push.deepest, push.deepest) == 0) break;
            position += push.deepest;
        }
    };
    separate();

    int flags = CollisionNone;
    auto slide = [&](glm::vec3 remaining) {
        for (int step = 0; step < kMaximumSlides; ++step) {
            const float length = glm::length(remaining);
            if (length < 1e-6f) break;
            const glm::vec3 direction = remaining / length;
            // Sweep a skin further than the motion, so a surface within the skin is met too.
            ClosestBlocker sweep(&owner);
            dynamics.convexSweepTest(&capsule, btTransform(upright, ToBt(position)),
                                     btTransform(upright, ToBt(position + direction * (length + skin))), sweep, 0.0f);
            if (!sweep.hit) {
                position += remaining;
                break;
            }
            const float reach = sweep.m_closestHitFraction * (length + skin);
            const float travel = glm::clamp(reach - skin, 0.0f, length);
            position += direction * travel;
            glm::vec3 normal = glm::normalize(ToGlm(sweep.normal));
            if (normal.y >= groundCos) {
                flags |= CollisionBelow;
            } else if (normal.y <= -0.5f) {
                flags |= CollisionAbove;
            } else {
                flags |= CollisionSides;
                // A wall or a slope too steep to climb: slide along it, never up it.
                const glm::vec3 flat(normal.x, 0.0f, normal.z);
                if (glm::length(flat) > 1e-6f) normal = glm::normalize(flat);
            }
            remaining = direction * (length - travel);
            const float into = glm::dot(remaining, normal);
            if (into < 0) remaining -= normal * into;
        }
    };
    if (glm::length(motion) >= controller.minMoveDistance) {
        // Up, then sideways, then down, each sliding on its own: the down part of a
        // walk finds the ground within the skin however long the sideways part is.
        const glm::vec3 side(motion.x, 0.0f, motion.z), vertical(0.0f, motion.y, 0.0f);
        if (motion.y > 0) slide(vertical);
        slide(side);
        if (motion.y <= 0) slide(vertical);
    }
    separate();
    owner.SetPosition(owner.Position() + (position - start));
    Sync(record, false);
    return flags;
}

}  // namespace platform::bullet
