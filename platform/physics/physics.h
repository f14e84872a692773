// Physics: queries, the per-world physics system and the contract a physics
// back end fulfils.
//
// Contract
//   * Every enabled collider on an active object is in its world's physics
//     world; a disabled, deactivated or destroyed one is not (and an object
//     being destroyed is left out of queries and triggers at once).
//   * Queries see the colliders where their objects are now: before a query
//     the world re-reads transforms and shape fields when any transform has
//     changed since the last sync (unless automatic sync is switched off, see
//     Physics::SetAutoSyncTransforms), and it always does at every fixed step.
//     A change of shape fields alone shows at the next fixed step, the next
//     transform change or Physics::SyncTransforms().
//   * Layer masks are int bits: layer L is seen when (mask >> L) & 1.
//   * Triggers are hit by queries unless the query says Ignore, or says
//     UseGlobal while Physics::QueriesHitTriggers() is false (default true).
//   * Rays and sphere casts report hits sorted by distance (equal distances by
//     the collider's instance id); with a buffer, the closest ones that fit.
//     A ray that starts inside a collider does not hit that collider. A sphere
//     cast reports the colliders it overlaps at its start with distance 0,
//     point (0, 0, 0) and the normal opposite to the cast.
//   * Overlaps report the colliders whose shape touches the query shape
//     (touching counts), sorted by the distance from the query centre to the
//     collider's bounds centre where the query found it (ties by instance
//     id); with a buffer, the nearest ones that fit. A collider is reported
//     once.
//   * Fixed step (PhysicsSystem::FixedStep): sync, simulate rigid bodies,
//     sync, then trigger pairs by an exact shape test, then messages.
//   * Trigger pairs: a trigger and a solid collider of different objects (two
//     triggers only with SetTriggersDetectTriggers(true); default false). No
//     rigid body is needed on either side, and every layer meets every layer.
//     Messages go to every component of the two colliders' own objects
//     (enabled or not; none to an object being destroyed) with the
//     other side's collider: all exits first, then enters, then stays; pairs in
//     the order (trigger's instance id, other's instance id). Stay is sent in
//     every fixed step after the one that sent Enter, while the pair touches.
//   * When a collider of a pair is disabled, deactivated or destroyed, Exit is
//     sent at once (from its OnDisable), while both colliders still exist.
//
// A port to another engine implements PhysicsWorld and installs its factory
// with SetPhysicsWorldFactory; PhysicsSystem keeps the rules above on top.
#pragma once

#include <cmath>
#include <functional>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "platform/engine/world.h"
#include "platform/physics/character_controller.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"

namespace platform {

enum class QueryTriggerInteraction { UseGlobal = 0, Ignore = 1, Collide = 2 };

struct RaycastHit {
    Collider* collider = nullptr;
    glm::vec3 point{0.0f};   // world space
    glm::vec3 normal{0.0f};  // unit, pointing out of the collider
    float distance = 0.0f;   // along the ray / cast from its origin
};

// A collider an overlap found, with its bounds centre (Collider::WorldCenter)
// where the query found it: the facade orders by it.
struct OverlapFound {
    Collider* collider = nullptr;
    glm::vec3 centre{0.0f};
};

// What a query sees, resolved from its mask and trigger argument.
struct QueryFilter {
    int layerMask = ~0;
    bool hitTriggers = true;
};

// The back end: geometry and dynamics for one World. Results of the query
// calls are unsorted and unbounded; PhysicsSystem sorts and truncates.
class PhysicsWorld {
public:
    virtual ~PhysicsWorld() = default;

    virtual void AddCollider(Collider& collider) = 0;
    virtual void RemoveCollider(Collider& collider) = 0;
    virtual void AddBody(Rigidbody& body) = 0;
    virtual void RemoveBody(Rigidbody& body) = 0;

    // Re-reads every registered collider's and body's transform and fields.
    virtual void SyncTransforms() = 0;
    // Advances rigid bodies by dt seconds and writes their poses to their objects.
    // False when there was nothing to advance (no body, no time): then nothing
    // was read or written, and a sync just before still holds.
    virtual bool Simulate(float dt, const glm::vec3& gravity) = 0;

    // `direction` is unit length; maxDistance is positive and may be infinite.
    virtual void Raycast(const glm::vec3& origin, const glm::vec3& direction, float maxDistance,
                         const QueryFilter& filter, std::vector<RaycastHit>& out) = 0;
    virtual void SphereCast(const glm::vec3& origin, float radius, const glm::vec3& direction, float maxDistance,
                            const QueryFilter& filter, std::vector<RaycastHit>& out) = 0;
    virtual void OverlapSphere(const glm::vec3& center, float radius, const QueryFilter& filter,
                               std::vector<OverlapFound>& out) = 0;
    virtual void OverlapBox(const glm::vec3& center, const glm::vec3& halfExtents, const glm::quat& rotation,
                            const QueryFilter& filter, std::vector<OverlapFound>& out) = 0;
    // Registered colliders (triggers too) of other objects whose shapes touch `collider`'s.
    virtual void Touching(const Collider& collider, std::vector<Collider*>& out) = 0;
    // Carries out CharacterController::Move (see character_controller.h); returns CollisionFlags bits.
    virtual int MoveCharacter(CharacterController& controller, const glm::vec3& motion) = 0;
    // What queries filter on changed for a registered collider: its trigger
    // flag, its owner's layer, or its owner began being destroyed. Queries
    // after this call see the change. A back end that reads these from the
    // collider in its queries needs nothing here.
    virtual void FilterChanged(Collider& collider) { (void)collider; }
    // Colliders whose bounds touch the axis-aligned box from `min` to `max`,
    // found without testing shapes: at least every collider that an overlap
    // query lying inside that box reports (more are allowed). The default
    // runs an overlap of the box itself, which finds those too.
    virtual void OverlapBounds(const glm::vec3& min, const glm::vec3& max, const QueryFilter& filter,
                               std::vector<Collider*>& out);
};

using PhysicsWorldFactory = std::function<std::unique_ptr<PhysicsWorld>(World&)>;
// The factory used by PhysicsSystems created from now on; an empty one restores the default.
void SetPhysicsWorldFactory(PhysicsWorldFactory factory);
// The headless implementation.
std::unique_ptr<PhysicsWorld> MakeBulletPhysicsWorld(World& world);

// The per-world system: owns the back end, steps it and keeps the trigger pairs.
class PhysicsSystem : public WorldSystem {
public:
    explicit PhysicsSystem(World& world);
    ~PhysicsSystem() override;

    void FixedStep(double fixedDeltaTime) override;
    PhysicsWorld& Backend() { return *backend; }

    // Brings the back end up to date when automatic sync is on and a transform
    // moved since the last sync. A change of a collider's shape fields alone is
    // seen at the next fixed step, the next transform change or SyncTransforms().
    void SyncIfAuto();
    void MarkSynced() { syncedVersion = world.TransformVersion(); }
    bool autoSyncTransforms = true;
    bool queriesHitTriggers = true;
    bool triggersDetectTriggers = false;
    glm::vec3 gravity{0.0f, -9.81f, 0.0f};

    // Called by colliders from OnEnable / OnDisable.
    void Register(Collider& collider);
    void Unregister(Collider& collider);
    void Register(Rigidbody& body);
    void Unregister(Rigidbody& body);
    // Called by a collider whose trigger flag changed while registered.
    void FilterChanged(Collider& collider) { backend->FilterChanged(collider); }
    // A layer change and the start of a destroy reach the back end's filter at once.
    void OnLayerChanged(SceneObject& object) override;
    void OnObjectDestroying(SceneObject& object) override;

    // Scratch buffers of the facade, reused so queries do not allocate once warm.
    std::vector<RaycastHit> hitScratch;
    std::vector<OverlapFound> foundScratch;
    std::vector<Collider*> boundsScratch;

private:
    struct Pair;
    void FiltersChanged(SceneObject& object);
    void UpdateTriggers();
    void Deliver(const std::vector<Pair>& pairs, int message);
    World& world;
    uint64_t syncedVersion = ~uint64_t{0};  // the world's transform version at the last sync
    std::unique_ptr<PhysicsWorld> backend;
    std::vector<Ref<Collider>> colliders;  // registered, in no particular order
    std::unordered_map<const Collider*, size_t> colliderIndex;
    std::vector<Pair> pairs;              // touching pairs of the last fixed step, sorted
    std::vector<Collider*> touchScratch;
};

// The query facade, on World::Current(). Infinity is accepted as maxDistance.
class Physics {
public:
    static constexpr int AllLayers = ~0;
    static constexpr int DefaultBufferSize = 20;

    static bool Raycast(const glm::vec3& origin, const glm::vec3& direction, RaycastHit& hit,
                        float maxDistance = INFINITY, int layerMask = AllLayers,
                        QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    static bool Raycast(const glm::vec3& origin, const glm::vec3& direction, float maxDistance = INFINITY,
                        int layerMask = AllLayers, QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    static std::vector<RaycastHit> RaycastAll(const glm::vec3& origin, const glm::vec3& direction,
                                              float maxDistance = INFINITY, int layerMask = AllLayers,
                                              QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    // Writes the closest hits that fit into `results`; returns how many.
    static int RaycastNonAlloc(const glm::vec3& origin, const glm::vec3& direction, std::span<RaycastHit> results,
                               float maxDistance = INFINITY, int layerMask = AllLayers,
                               QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    // A ray from start towards end, as long as their distance.
    static bool Linecast(const glm::vec3& start, const glm::vec3& end, RaycastHit& hit, int layerMask = AllLayers,
                         QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    static bool Linecast(const glm::vec3& start, const glm::vec3& end, int layerMask = AllLayers,
                         QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    static bool SphereCast(const glm::vec3& origin, float radius, const glm::vec3& direction, RaycastHit& hit,
                           float maxDistance = INFINITY, int layerMask = AllLayers,
                           QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    static int SphereCastNonAlloc(const glm::vec3& origin, float radius, const glm::vec3& direction,
                                  std::span<RaycastHit> results, float maxDistance = INFINITY,
                                  int layerMask = AllLayers,
                                  QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    static std::vector<Collider*> OverlapSphere(const glm::vec3& center, float radius, int layerMask = AllLayers,
                                                QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    static int OverlapSphereNonAlloc(const glm::vec3& center, float radius, std::span<Collider*> results,
                                     int layerMask = AllLayers,
                                     QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    static std::vector<Collider*> OverlapBox(const glm::vec3& center, const glm::vec3& halfExtents,
                                             const glm::quat& orientation = glm::quat(1, 0, 0, 0),
                                             int layerMask = AllLayers,
                                             QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    static int OverlapBoxNonAlloc(const glm::vec3& center, const glm::vec3& halfExtents, std::span<Collider*> results,
                                  const glm::quat& orientation = glm::quat(1, 0, 0, 0), int layerMask = AllLayers,
                                  QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    // The candidates of overlaps inside the axis-aligned box from `min` to
    // `max`: every collider such a query could report, perhaps a few more,
    // from bounds alone (cheaper than any shape test). Writes those that fit
    // into `results`, in no set order, and returns how many there are (which
    // may exceed what fit). For telling that queries there can find nothing new.
    static int OverlapBoundsNonAlloc(const glm::vec3& min, const glm::vec3& max, std::span<Collider*> results,
                                     int layerMask = AllLayers,
                                     QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);

    // Settings of the current world's physics.
    static glm::vec3 Gravity();
    static void SetGravity(const glm::vec3& value);
    static bool QueriesHitTriggers();
    static void SetQueriesHitTriggers(bool value);
    static bool AutoSyncTransforms();
    // Off: queries see transforms as of the last fixed step or SyncTransforms() call.
    static void SetAutoSyncTransforms(bool value);
    static void SyncTransforms();
    static void SetTriggersDetectTriggers(bool value);
};

}  // namespace platform
