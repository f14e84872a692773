// The headless physics back end on Bullet. Internal: only the bullet_*.cpp
// files include this header (game code includes physics.h, which keeps Bullet
// out of sight).
//
// Every registered collider has its own collision object, placed at its
// world shape. Queries and the trigger pass test those objects. A rigid body
// is a separate Bullet body whose compound shape copies its object's solid
// colliders; the simulation sees bodies and the solid colliders of objects
// without a body, never the colliders carried by a body (those follow the
// body through the object's transform).
#pragma once

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <array>
#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/physics/physics.h"

namespace platform::bullet {

// Collision filter groups of the broad phase.
constexpr int kGroupSolid = 1 << 6;     // solid collider of an object without a rigid body
constexpr int kGroupCarried = 1 << 7;   // collider of an object with a rigid body
constexpr int kGroupTrigger = 1 << 8;
constexpr int kGroupBody = 1 << 9;      // rigid body
// What a query filters on, kept in the high bits of the filter group of a
// collider's broad-phase proxy, so that a broad-phase candidate is accepted or
// rejected from the proxy alone, before any look-up past it. The simulation's
// pair filter never sees these bits: no filter mask holds them.
// BulletWorld::StoreFilter keeps them in step with the collider.
constexpr int kSimulationGroups = kGroupSolid | kGroupCarried | kGroupTrigger | kGroupBody;
constexpr int kLayerShift = 10;                      // bits 10..14: the owner's layer
constexpr int kQueryTrigger = 1 << 15;               // a trigger
constexpr int kQueryCollider = 1 << 16;              // a collider's proxy (not a body's)
constexpr int kQueryHidden = 1 << 17;                // its object is being destroyed
constexpr int kQueryBits = (31 << kLayerShift) | kQueryTrigger | kQueryCollider | kQueryHidden;

struct BodyRecord;

// One level of an object's transform, as last read.
struct TransformLink {
    const SceneObject* object;
    glm::vec3 position;
    glm::quat rotation;
    glm::vec3 scale;
};

// What a sync pass compares, kept in one flat array so that the pass over
// every collider touches little memory. The first cache line holds all a
// collider that did not move needs: its owner's world stamp as last synced
// (read in place, from the transform, not the object), and the shape fields
// with the trigger flag. Only when the stamp moved does the pass read the
// rest: the owner's local transform here, ancestors from the record.
struct alignas(64) SyncEntry {
    const uint32_t* stampCounter = nullptr;  // SceneObject::WorldStampCounter() of the owner
    uint32_t stamp = 0;
    int kind = 0;  // see ReadFields in bullet_bodies.cpp
    const Collider* collider = nullptr;
    std::array<float, 8> fields{};
    bool isTrigger = false;
    const SceneObject* owner = nullptr;
    const SceneObject* parent = nullptr;
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 scale{1.0f};
};
static_assert(offsetof(SyncEntry, isTrigger) < 64, "what an unmoved collider's check reads fits one line");

// A collider's Bullet shape, built inside its record: the narrow phase reads
// it just after the collision object, from memory close by.
class InlineShape {
public:
    InlineShape() = default;
    InlineShape(const InlineShape&) = delete;
    InlineShape& operator=(const InlineShape&) = delete;
    ~InlineShape() { Reset(); }
    // Replaces the shape with the one `shape` needs.
    btCollisionShape* Make(const WorldShape& shape);
    void Reset();
    btCollisionShape* get() const { return shape; }
    explicit operator bool() const { return shape != nullptr; }

private:
    // As large as the largest shape a collider makes (a box or a capsule) and
    // no more, so that what follows it in the record stays near.
    alignas(btCollisionObject) std::byte storage[80];
    btCollisionShape* shape = nullptr;
};

// A registered collider: its collision object, with what the back end keeps
// of it right behind the object's own fields. The order of the fields is
// chosen for the cache lines a query reads (see RecordPool): the collider
// and the Bullet shape first, which every candidate past the filter reads
// for the narrow phase and the result, then the world shape, which a ray
// tests.
struct ColliderRecord : btCollisionObject {
    Collider* collider = nullptr;
    InlineShape shape;
    WorldShape world;                        // as last synced
    const SceneObject* owner = nullptr;      // the collider's
    BodyRecord* body = nullptr;              // the rigid body on the same object
    size_t orderIndex = 0;
    int queryBits = 0;                       // see kQueryBits
    int kind = 0;                            // which shape fields to read
    bool isTrigger = false;
    bool inWorld = false;
    std::vector<TransformLink> chain;        // owner, then its ancestors

    // Starts fetching what the narrow phase reads of the record: the pose,
    // the object's shape pointer and the Bullet shape with the collider.
    void Prefetch() const {
        __builtin_prefetch(&m_worldTransform);
        __builtin_prefetch(&m_collisionShape);
        __builtin_prefetch(&collider);
        __builtin_prefetch(reinterpret_cast<const std::byte*>(&collider) + 64);
    }
};

// Collider records in blocks, so that the records a query visits lie close
// together rather than spread among every other allocation of the scene.
// Each record starts so far into its cache-line-aligned slot that the
// object's world transform fills one line; the object's fields a query reads
// then take four lines and the record's own first fields begin in the line
// where the object's end.
class RecordPool {
public:
    struct Free {
        RecordPool* pool;
        void operator()(ColliderRecord* record) const { pool->Release(record); }
    };
    using Handle = std::unique_ptr<ColliderRecord, Free>;

    RecordPool() = default;
    RecordPool(const RecordPool&) = delete;
    RecordPool& operator=(const RecordPool&) = delete;
    Handle Make();

private:
    static constexpr size_t kBlock = 256;
    static constexpr size_t kLine = 64;
    // Where a record starts in its slot: its world transform on a line of its own.
    static size_t Offset();
    struct alignas(kLine) Slot {
        std::byte bytes[(kLine + sizeof(ColliderRecord) + kLine - 1) / kLine * kLine];
    };
    void Release(ColliderRecord* record);
    std::vector<std::unique_ptr<Slot[]>> blocks;
    std::vector<Slot*> unused;
};

struct BodyRecord {
    Rigidbody* body = nullptr;
    std::unique_ptr<btRigidBody> rigid;
    std::unique_ptr<btCompoundShape> compound;
    std::vector<std::unique_ptr<btCollisionShape>> parts;
    std::unique_ptr<btCollisionShape> placeholder;  // while it has no solid collider
    bool shapeDirty = true;
    bool kinematic = false;
    float mass = -1.0f;
    glm::vec3 writtenPosition{0.0f};  // pose the last step wrote to the object
    glm::quat writtenRotation{1.0f, 0.0f, 0.0f, 0.0f};
    bool written = false;
};

class BulletWorld : public PhysicsWorld {
public:
    BulletWorld();
    ~BulletWorld() override;

    void AddCollider(Collider& collider) override;
    void RemoveCollider(Collider& collider) override;
    void AddBody(Rigidbody& body) override;
    void RemoveBody(Rigidbody& body) override;
    void SyncTransforms() override;
    bool Simulate(float dt, const glm::vec3& gravity) override;
    void Raycast(const glm::vec3& origin, const glm::vec3& direction, float maxDistance, const QueryFilter& filter,
                 std::vector<RaycastHit>& out) override;
    void SphereCast(const glm::vec3& origin, float radius, const glm::vec3& direction, float maxDistance,
                    const QueryFilter& filter, std::vector<RaycastHit>& out) override;
    void OverlapSphere(const glm::vec3& center, float radius, const QueryFilter& filter,
                       std::vector<OverlapFound>& out) override;
    void OverlapBox(const glm::vec3& center, const glm::vec3& halfExtents, const glm::quat& rotation,
                    const QueryFilter& filter, std::vector<OverlapFound>& out) override;
    void Touching(const Collider& collider, std::vector<Collider*>& out) override;
    int MoveCharacter(CharacterController& controller, const glm::vec3& motion) override;
    void FilterChanged(Collider& collider) override;
    void OverlapBounds(const glm::vec3& min, const glm::vec3& max, const QueryFilter& filter,
                       std::vector<Collider*>& out) override;

    // Shared by the query and body files.
    static std::unique_ptr<btCollisionShape> MakeShape(const WorldShape& shape);
    static btTransform Pose(const WorldShape& shape);
    bool Sync(ColliderRecord& record, bool force);  // true when it moved or changed
    bool Stale(const SyncEntry& entry, const ColliderRecord& record) const;
    // Rebalances the broad phase's trees after many insertions, before queries.
    void OptimizeIfNeeded();
    void ApplyFilter(ColliderRecord& record);
    // Copies the collider's layer, trigger flag and whether its object is being destroyed into queryBits and
    // its proxy's filter group.
    static void StoreFilter(ColliderRecord& record);
    void RebuildBody(BodyRecord& record);
    // Clips a ray of length maxDistance to the broad phase's bounds grown by `margin`; false when it misses them.
    bool ClipToScene(const glm::vec3& origin, const glm::vec3& direction, float margin, float& maxDistance) const;
    void Overlap(btCollisionObject& probe, const QueryFilter& filter, const SceneObject* skipOwner,
                 std::vector<OverlapFound>& out);
    // Fills `candidates` with the records past `filter` whose proxy's box touches the box from `min` to `max`
    // (all an overlap inside it can find), but `probe` and the colliders of `skipOwner`.
    void CandidatesInBox(const btVector3& min, const btVector3& max, const QueryFilter& filter,
                         const btCollisionObject* probe, const SceneObject* skipOwner);

    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld dynamics{&dispatcher, &broadphase, &solver, &configuration};
    RecordPool pool;  // outlives the records below
    std::unordered_map<const Collider*, RecordPool::Handle> colliders;
    std::vector<ColliderRecord*> order;  // for sync passes
    std::vector<SyncEntry> entries;      // entries[i] belongs to order[i]
    size_t insertedSinceOptimize = 0;
    std::unordered_map<const Rigidbody*, std::unique_ptr<BodyRecord>> bodies;
    std::unordered_map<const SceneObject*, BodyRecord*> bodyByOwner;
    std::vector<BodyRecord*> bodyOrder;
    std::vector<OverlapFound> touchScratch;  // Touching's, reused
    // A query's walk of the broad phase, reused: the nodes still to visit, the
    // leaves whose boxes passed and the records past the filter.
    std::vector<const btDbvtNode*> walk;
    std::vector<const btBroadphaseProxy*> leaves;
    std::vector<ColliderRecord*> candidates;
};

// The record of a broad-phase proxy that belongs to a collider a query with
// `filter` sees; nullptr for any other proxy.
inline ColliderRecord* QueryRecord(const btBroadphaseProxy* proxy, const QueryFilter& filter) {
    const int bits = proxy->m_collisionFilterGroup;
    const int rejected = filter.hitTriggers ? kQueryHidden : kQueryHidden | kQueryTrigger;
    if ((bits & (kQueryCollider | rejected)) != kQueryCollider) return nullptr;
    const unsigned layer = static_cast<unsigned>(bits >> kLayerShift) & 31u;
    if (((static_cast<unsigned>(filter.layerMask) >> layer) & 1u) == 0) return nullptr;
    return static_cast<ColliderRecord*>(static_cast<btCollisionObject*>(proxy->m_clientObject));
}

inline btVector3 ToBt(const glm::vec3& v) { return {v.x, v.y, v.z}; }
inline glm::vec3 ToGlm(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline btQuaternion ToBt(const glm::quat& q) { return {q.x, q.y, q.z, q.w}; }
inline glm::quat ToGlm(const btQuaternion& q) { return {q.w(), q.x(), q.y(), q.z()}; }

}  // namespace platform::bullet
