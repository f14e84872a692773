// Bullet back end: colliders and bodies, transform sync and the simulation.
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

#include "platform/engine/log.h"
#include "platform/engine/scene_object.h"
#include "platform/physics/bullet_world.h"

namespace platform {

// The world argument belongs to the factory's signature; this back end does not use it.
std::unique_ptr<PhysicsWorld> MakeBulletPhysicsWorld(World& world) {
    (void)world;
    return std::make_unique<bullet::BulletWorld>();
}

namespace bullet {
namespace {

// Lower limit for radii and half extents, so a flat or zero-sized collider still yields a shape
// with volume: a box half extent of 0 becomes 0.0001.
constexpr float kMinimumDimension = 1e-4f;

// Found once with dynamic_cast when a collider is added, then kept in its record, so that the
// frequent field reads can use a cheap static_cast.
enum Kind { kSphere = 0, kBox = 1, kCapsule = 2, kController = 3, kOther = 4 };

int KindOf(const Collider& c) {
    if (dynamic_cast<const CharacterController*>(&c)) return kController;
    if (dynamic_cast<const SphereCollider*>(&c)) return kSphere;
    if (dynamic_cast<const BoxCollider*>(&c)) return kBox;
    if (dynamic_cast<const CapsuleCollider*>(&c)) return kCapsule;
    return kOther;  // another collider type: its shape is re-read on every sync
}

// Copies the fields that define the shape into one flat array for comparison. The kind must come
// from KindOf for this same collider, since the casts are unchecked. Unused places are set to 0,
// so they never differ. For kOther the whole array is 0 and proves nothing, which is why callers
// test that kind separately.
inline void ReadFields(const Collider& c, int kind, std::array<float, 8>& f) {
    switch (kind) {
        case kSphere: {
            const auto& s = static_cast<const SphereCollider&>(c);
            f = {s.center.x, s.center.y, s.center.z, s.radius, 0, 0, 0, 0};
            break;
        }
        case kBox: {
            const auto& s = static_cast<const BoxCollider&>(c);
            f = {s.center.x, s.center.y, s.center.z, s.size.x, s.size.y, s.size.z, 0, 0};
            break;
        }
        case kCapsule: {
            const auto& s = static_cast<const CapsuleCollider&>(c);
            f = {s.center.x, s.center.y, s.center.z, s.radius, s.height, static_cast<float>(s.direction), 0, 0};
            break;
        }
        case kController: {
            const auto& s = static_cast<const CharacterController&>(c);
            f = {s.center.x, s.center.y, s.center.z, s.radius, s.height, 0, 0, 0};
            break;
        }
        default: f = {}; break;
    }
}

// Which local axis a capsule lies along: 0 X, 1 Y, 2 Z.
int CapsuleAxis(const WorldShape& s) {
    // Turns the world axis back into the shape's own frame and takes the largest component; abs
    // makes both directions equal. A Y capsule turned 90 degrees about Z has the world axis (-1,
    // 0, 0), which comes back as (0, 1, 0) and gives 1.
    const glm::vec3 local = glm::abs(glm::inverse(s.rotation) * s.axis);
    if (local.x >= local.y && local.x >= local.z) return 0;
    return local.z > local.y ? 2 : 1;
}

// Compares size and type but not centre or rotation, because a moved shape can be kept and given a
// new pose. The capsule axis counts, since Bullet has a separate shape class for each axis.
bool SameDimensions(const WorldShape& a, const WorldShape& b) {
    if (a.shape != b.shape) return false;
    switch (a.shape) {
        case ColliderShape::Sphere: return a.radius == b.radius;
        case ColliderShape::Box: return a.halfExtents == b.halfExtents;
        case ColliderShape::Capsule:
        default: return a.radius == b.radius && a.halfHeight == b.halfHeight && CapsuleAxis(a) == CapsuleAxis(b);
    }
}

// Carries no scale: a Bullet transform here is just rotation and position, and scale has to be
// part of the shape dimensions.
btTransform ObjectPose(const SceneObject& o) { return btTransform(ToBt(o.Rotation()), ToBt(o.Position())); }

}  // namespace

BulletWorld::BulletWorld() {
    // Only bodies move by themselves; colliders get their bounds updated when they move.
    dynamics.setForceUpdateAllAabbs(false);
}

BulletWorld::~BulletWorld() {
    // Bullet keeps raw pointers to bodies and colliders, so they leave the world before the
    // members that own them are destroyed.
    for (BodyRecord* b : bodyOrder) dynamics.removeRigidBody(b->rigid.get());
    for (ColliderRecord* r : order)
        if (r->inWorld) dynamics.removeCollisionObject(r);
}

namespace {

// Calls place(std::type_identity<T>{}, arguments...) with the Bullet shape
// type T for `s` and the arguments of its constructor.
template <class Place>
void ShapeFor(const WorldShape& s, Place&& place) {
    switch (s.shape) {
        case ColliderShape::Box:
            place(std::type_identity<btBoxShape>{}, ToBt(glm::max(s.halfExtents, glm::vec3(kMinimumDimension))));
            return;
        case ColliderShape::Capsule: {
            const float r = std::max(s.radius, kMinimumDimension);
            // Bullet takes the distance between the centres of the two caps, not the full length.
            // A halfHeight of 0.5 with radius 0.25 passes 1.0 and gives a capsule 1.5 long.
            const float h = 2.0f * s.halfHeight;
            switch (CapsuleAxis(s)) {
                case 0: place(std::type_identity<btCapsuleShapeX>{}, r, h); return;
                case 2: place(std::type_identity<btCapsuleShapeZ>{}, r, h); return;
                default: place(std::type_identity<btCapsuleShape>{}, r, h); return;
            }
        }
        case ColliderShape::Sphere:
        default: place(std::type_identity<btSphereShape>{}, std::max(s.radius, kMinimumDimension)); return;
    }
}

}  // namespace

// Makes a separately owned heap shape, used for the parts of a body's compound. A collider's own
// shape goes through InlineShape instead.
std::unique_ptr<btCollisionShape> BulletWorld::MakeShape(const WorldShape& s) {
    std::unique_ptr<btCollisionShape> made;
    ShapeFor(s, [&]<class T>(std::type_identity<T>, const auto&... arguments) { made = std::make_unique<T>(arguments...); });
    return made;
}

// Builds the shape inside this object's own storage, without a heap allocation. The old shape is
// destroyed first, so a pointer from an earlier call is no longer valid, even though the address
// is the same.
btCollisionShape* InlineShape::Make(const WorldShape& s) {
    Reset();
    ShapeFor(s, [&]<class T>(std::type_identity<T>, const auto&... arguments) {
        static_assert(sizeof(T) <= sizeof(storage) && alignof(T) <= alignof(InlineShape));
        shape = new (storage) T(arguments...);
    });
    return shape;
}

void InlineShape::Reset() {
    if (!shape) return;
    // The shape was made with placement new, so its destructor is called directly and no memory is
    // freed. It is virtual, so the concrete shape type is destroyed.
    shape->~btCollisionShape();
    shape = nullptr;
}

btTransform BulletWorld::Pose(const WorldShape& s) { return btTransform(ToBt(s.rotation), ToBt(s.center)); }

// Sorts a collider into one of three roles. A trigger and a collider carried by a body get mask 0,
// so the simulation pairs them with nothing; the carried one is represented by its body's
// compound. Just a solid collider without a body meets bodies. The trigger test comes first, so a
// trigger on a body counts as a trigger.
void BulletWorld::ApplyFilter(ColliderRecord& r) {
    int group = kGroupSolid, mask = kGroupBody;
    if (r.isTrigger) {
        group = kGroupTrigger;
        mask = 0;
    } else if (r.body) {
        group = kGroupCarried;
        mask = 0;
    }
    int flags = btCollisionObject::CF_STATIC_OBJECT;
    if (r.isTrigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    r.setCollisionFlags(flags);
    if (!r.inWorld) {
        // The first call adds the object to the world, and Bullet computes its bounds at that
        // moment, so the shape and world transform must already be set.
        dynamics.addCollisionObject(&r, group | r.queryBits, mask);
        r.inWorld = true;
        return;
    }
    btBroadphaseProxy* proxy = r.getBroadphaseHandle();
    // Looks at the simulation bits alone. The query bits share the same group field but may change
    // at any time without affecting pairs.
    if ((proxy->m_collisionFilterGroup & kSimulationGroups) != group || proxy->m_collisionFilterMask != mask) {
        proxy->m_collisionFilterGroup = group | r.queryBits;
        proxy->m_collisionFilterMask = mask;
        // Drops the contact data cached for this collider's pairs, which was made under the old
        // filter.
        broadphase.getOverlappingPairCache()->cleanProxyFromPairs(proxy, &dispatcher);
    }
}

// Finds the padding that places an object's world transform at a multiple of kLine from the start
// of its slot. If kLine were 64 and the transform lay 16 bytes in, the padding would be 48; the
// outer modulo turns a full kLine into 0 when none is needed.
size_t RecordPool::Offset() {
    static const size_t offset = [] {
        const btCollisionObject object;
        const auto at = reinterpret_cast<const std::byte*>(&object.getWorldTransform()) -
                        reinterpret_cast<const std::byte*>(&object);
        return (kLine - static_cast<size_t>(at) % kLine) % kLine;
    }();
    return offset;
}

RecordPool::Handle RecordPool::Make() {
    // Storage grows by whole blocks that stay in place, so a record's address never changes while
    // it is in use. Bullet and the other tables rely on that, as they hold raw pointers to
    // records.
    if (unused.empty()) {
        blocks.push_back(std::make_unique<Slot[]>(kBlock));
        Slot* block = blocks.back().get();
        // Room for every slot, so that a release never allocates.
        unused.reserve(blocks.size() * kBlock);
        for (size_t i = kBlock; i-- > 0;) unused.push_back(&block[i]);  // handed out in address order
    }
    Slot* slot = unused.back();
    unused.pop_back();
    // The handle's deleter gives the slot back to this pool, so the pool must outlive its handles.
    return Handle(new (slot->bytes + Offset()) ColliderRecord(), Free{this});
}

void RecordPool::Release(ColliderRecord* record) {
    record->~ColliderRecord();
    // Takes off the padding added in Make to get from the record back to its slot. The slot goes
    // on top of the list and is the next one handed out.
    unused.push_back(reinterpret_cast<Slot*>(reinterpret_cast<std::byte*>(record) - Offset()));
}

// Packs what a query needs to know into the upper part of the broadphase group, so candidates can
// be rejected without touching the collider. A layer outside 0 to 31 is cut to five bits, 33 to 1
// for instance, but is marked hidden as well, so the wrong number does not matter.
void BulletWorld::StoreFilter(ColliderRecord& r) {
    const Collider& c = *r.collider;
    const int layer = r.owner->Layer();
    const bool hidden = r.owner->IsBeingDestroyed() || layer < 0 || layer > 31;
    r.queryBits = kQueryCollider | ((layer & 31) << kLayerShift) | (c.isTrigger ? kQueryTrigger : 0) |
                  (hidden ? kQueryHidden : 0);
    // There is no proxy before the collider first enters the world; ApplyFilter then adds the
    // stored bits itself.
    if (btBroadphaseProxy* proxy = r.getBroadphaseHandle())
        proxy->m_collisionFilterGroup = (proxy->m_collisionFilterGroup & ~kQueryBits) | r.queryBits;
}

// Refreshes the query bits at once and ignores a collider that was never added. The simulation
// role of a changed trigger flag follows at the next Sync.
void BulletWorld::FilterChanged(Collider& collider) {
    auto it = colliders.find(&collider);
    if (it != colliders.end()) StoreFilter(*it->second);
}

// Registers a collider and brings it into the world through a forced Sync. Kind, query bits, body
// and index must be set before that call, because Sync and ApplyFilter read them. Adding the same
// collider twice changes nothing.
void BulletWorld::AddCollider(Collider& collider) {
    auto [slotAt, added] = colliders.try_emplace(&collider, nullptr, RecordPool::Free{&pool});
    if (!added) return;
    auto& slot = slotAt->second;
    slot = pool.Make();
    ColliderRecord& r = *slot;
    r.collider = &collider;
    r.owner = &collider.Owner();
    r.kind = KindOf(collider);
    StoreFilter(r);
    auto found = bodyByOwner.find(&collider.Owner());
    r.body = found == bodyByOwner.end() ? nullptr : found->second;
    r.orderIndex = order.size();
    order.push_back(&r);
    // Parallel to order: the entry at orderIndex belongs to the record at the same place, and Sync
    // writes to it below.
    entries.emplace_back();
    ++insertedSinceOptimize;
    Sync(r, true);
    if (r.body) r.body->shapeDirty = true;
}

void BulletWorld::RemoveCollider(Collider& collider) {
    auto it = colliders.find(&collider);
    if (it == colliders.end()) return;
    ColliderRecord& r = *it->second;
    if (r.inWorld) dynamics.removeCollisionObject(&r);
    if (r.body) r.body->shapeDirty = true;
    // The last record fills the gap, so removal takes constant time but changes the order. With A,
    // B, C, removing A leaves C, B, and C's index becomes 0. The entries are moved the same way to
    // stay parallel; for the last record itself both moves do nothing.
    order[r.orderIndex] = order.back();
    order[r.orderIndex]->orderIndex = r.orderIndex;
    order.pop_back();
    entries[r.orderIndex] = entries.back();
    entries.pop_back();
    // Comes last because it returns the record to the pool, and r is used until here.
    colliders.erase(it);
}

// Bitwise comparison: cheaper than float comparison, and a NaN field does not read as changed forever.
template <class T>
bool Same(const T& a, const T& b) {
    // Suits just types without padding bytes, whose contents would be compared too. 0.0 and -0.0
    // count as different, which costs no more than a needless sync.
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Decides whether a collider must be synced, cheapest tests first: its own fields, then the stamp,
// then the transforms of the owner and its ancestors. A changed stamp is just a hint, so the
// transforms are still compared before the answer is true.
bool BulletWorld::Stale(const SyncEntry& e, const ColliderRecord& r) const {
    if (e.isTrigger != e.collider->isTrigger || e.kind == kOther) return true;
    std::array<float, 8> fields;
    ReadFields(*e.collider, e.kind, fields);
    if (!Same(fields, e.fields)) return true;
    // While the stamp stands no transform of the owner or above it changed (nor
    // its parent): everything compared below is still as kept, bit for bit.
    if (*e.stampCounter == e.stamp) return false;
    const SceneObject& o = *e.owner;
    if (o.Parent() != e.parent || !Same(e.position, o.LocalPosition()) || !Same(e.rotation, o.LocalRotation()) ||
        !Same(e.scale, o.LocalScale()))
        return true;
    if (!e.parent) return false;
    // Starts at 1 because chain[0] is the owner, already compared through the entry above.
    size_t i = 1;
    for (const SceneObject* a = e.parent; a; a = a->Parent(), ++i) {
        if (i >= r.chain.size()) return true;
        const TransformLink& l = r.chain[i];
        if (l.object != a || !Same(l.position, a->LocalPosition()) || !Same(l.rotation, a->LocalRotation()) ||
            !Same(l.scale, a->LocalScale()))
            return true;
    }
    // Catches a hierarchy that became shorter: with a kept chain of three objects whose middle one
    // lost its parent, the walk ends at 2 and the result is true.
    return i != r.chain.size();
}

// Brings the Bullet object up to date with its collider and refreshes everything Stale compares
// against. Returns whether work was done. With force the check is skipped, for a new collider or
// when the caller has already made it.
bool BulletWorld::Sync(ColliderRecord& r, bool force) {
    SyncEntry& e = entries[r.orderIndex];
    if (!force && r.inWorld && !Stale(e, r)) return false;
    const Collider& c = *r.collider;
    std::array<float, 8> fields;
    ReadFields(c, r.kind, fields);
    // This and the next line compare with the values of the last sync, so they must run before
    // those are overwritten below.
    const bool reshaped = !Same(fields, e.fields) || r.kind == kOther;
    const bool retyped = c.isTrigger != r.isTrigger;

    r.chain.clear();
    // Keeps the local transforms from the owner up to the root, in the order in which Stale walks
    // them later.
    for (const SceneObject* o = &c.Owner(); o; o = o->Parent())
        r.chain.push_back({o, o->LocalPosition(), o->LocalRotation(), o->LocalScale()});
    const SceneObject& owner = c.Owner();
    e.stampCounter = &owner.WorldStampCounter();
    e.stamp = owner.WorldStamp();
    e.kind = r.kind;
    e.collider = &c;
    e.fields = fields;
    e.isTrigger = c.isTrigger;
    e.owner = &owner;
    e.parent = owner.Parent();
    e.position = owner.LocalPosition();
    e.rotation = owner.LocalRotation();
    e.scale = owner.LocalScale();
    r.isTrigger = c.isTrigger;
    const WorldShape shape = c.ComputeWorldShape();
    const bool rebuilt = !r.shape || !SameDimensions(shape, r.world);
    // A mere move keeps the shape and changes just the pose; a new shape is made for the first
    // sync or for other dimensions.
    if (rebuilt) r.setCollisionShape(r.shape.Make(shape));
    r.world = shape;
    r.setWorldTransform(Pose(shape));
    ApplyFilter(r);
    // Automatic bounds updates are off for objects that do not move by themselves, so without this
    // call queries and contacts would use the old place.
    dynamics.updateSingleAabb(&r);
    // A body copies its colliders' shapes and offsets; moving with the body changes neither.
    if (r.body && (rebuilt || reshaped || retyped)) r.body->shapeDirty = true;
    return true;
}

void BulletWorld::SyncTransforms() {
    // Tests the compact entries and touches a record mainly when there is work. The check is done
    // here, so Sync is told to skip it.
    for (size_t i = 0; i < entries.size(); ++i)
        if (Stale(entries[i], *order[i])) Sync(*order[i], true);
    OptimizeIfNeeded();
}

void BulletWorld::OptimizeIfNeeded() {
    // Waits for at least 64 insertions and at least an eighth of all colliders, so that the cost
    // is spread over many additions. With 800 colliders, 99 insertions are too few (792 is below
    // 800) and 100 are enough.
    if (insertedSinceOptimize < 64 || insertedSinceOptimize * 8 < order.size()) return;
    broadphase.optimize();
    insertedSinceOptimize = 0;
}

// ---------------------------------------------------------------- bodies

void BulletWorld::AddBody(Rigidbody& body) {
    // operator[] creates an empty slot for a new body, so a refused second body on the same object
    // has to erase it again below.
    auto& slot = bodies[&body];
    if (slot) return;
    const SceneObject* owner = &body.Owner();
    if (bodyByOwner.count(owner)) {
        Log::Warning(owner->Name() + " has more than one Rigidbody; only the first one is simulated");
        bodies.erase(&body);
        return;
    }
    slot = std::make_unique<BodyRecord>();
    BodyRecord& b = *slot;
    b.body = &body;
    // Gives the rigid body a valid shape while it has no solid collider; RebuildBody switches
    // between this and the compound.
    b.placeholder = std::make_unique<btSphereShape>(0.01f);
    // No motion state is passed: Simulate writes and reads the poses directly.
    btRigidBody::btRigidBodyConstructionInfo info(body.EffectiveMass(), nullptr, b.placeholder.get());
    info.m_startWorldTransform = ObjectPose(*owner);
    b.rigid = std::make_unique<btRigidBody>(info);
    // Keeps Bullet from setting the world's gravity when the body is added; Simulate sets it for
    // each dynamic body according to useGravity.
    b.rigid->setFlags(b.rigid->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    b.rigid->setActivationState(DISABLE_DEACTIVATION);
    bodyByOwner[owner] = &b;
    bodyOrder.push_back(&b);
    // Takes over the colliders registered before the body. Those that come later find it through
    // bodyByOwner in AddCollider, so either order of registration works.
    for (ColliderRecord* r : order)
        if (&r->collider->Owner() == owner) {
            r->body = &b;
            ApplyFilter(*r);
        }
    RebuildBody(b);
}

void BulletWorld::RemoveBody(Rigidbody& body) {
    auto it = bodies.find(&body);
    if (it == bodies.end()) return;
    BodyRecord& b = *it->second;
    if (b.rigid->isInWorld()) dynamics.removeRigidBody(b.rigid.get());
    // The colliders stay registered and become solid static ones in their own right, or remain
    // triggers. It must happen before the record is erased, since they point to it.
    for (ColliderRecord* r : order)
        if (r->body == &b) {
            r->body = nullptr;
            ApplyFilter(*r);
        }
    bodyByOwner.erase(&body.Owner());
    std::erase(bodyOrder, &b);
    bodies.erase(it);
}

// Builds the compound anew from the body's solid colliders and sets everything that depends on it.
// The body is taken out of the world first and added again at the end, so its filter and bounds
// fit the new shape.
void BulletWorld::RebuildBody(BodyRecord& b) {
    Rigidbody& body = *b.body;
    const SceneObject& owner = body.Owner();
    if (b.rigid->isInWorld()) dynamics.removeRigidBody(b.rigid.get());
    const btTransform bodyPose = ObjectPose(owner);
    // Child shapes are placed relative to the body. Without rotation, a body at x = 10 with a
    // collider at x = 12 gets a child at offset 2.
    const btTransform toBody = bodyPose.inverse();
    b.compound = std::make_unique<btCompoundShape>();
    b.parts.clear();
    for (ColliderRecord* r : order) {
        if (r->body != &b) continue;
        // The record may lag behind its collider, so it is synced before its world shape and
        // trigger flag are read.
        Sync(*r, false);
        if (r->isTrigger) continue;
        // The body owns its own copy, because the collider's inline shape can be rebuilt or
        // removed independently.
        b.parts.push_back(MakeShape(r->world));
        b.compound->addChildShape(toBody * Pose(r->world), b.parts.back().get());
    }
    const bool empty = b.parts.empty();
    b.rigid->setCollisionShape(empty ? b.placeholder.get() : b.compound.get());
    b.kinematic = body.isKinematic;
    b.mass = body.EffectiveMass();
    btVector3 inertia(0, 0, 0);
    // Inertia left at zero makes Bullet use an inverse inertia of zero, so torques do not turn a
    // body without solid colliders.
    if (!b.kinematic && !empty) b.compound->calculateLocalInertia(b.mass, inertia);
    b.rigid->setMassProps(b.kinematic ? 0.0f : b.mass, inertia);
    // Must follow setMassProps, which marks a body of mass 0 as static; this overwrites that flag
    // with the kinematic one.
    b.rigid->setCollisionFlags(b.kinematic ? btCollisionObject::CF_KINEMATIC_OBJECT : 0);
    b.rigid->updateInertiaTensor();
    b.rigid->setWorldTransform(bodyPose);
    b.rigid->setInterpolationWorldTransform(bodyPose);
    // A body without a solid collider is still simulated but meets nothing.
    dynamics.addRigidBody(b.rigid.get(), empty ? 0 : kGroupBody, empty ? 0 : (kGroupSolid | kGroupBody));
    b.shapeDirty = false;
}

// Runs one step in three passes: feed the state of the components to Bullet, step, and write the
// results back. Returns false without stepping when there are no bodies or dt is zero, negative or
// NaN.
bool BulletWorld::Simulate(float dt, const glm::vec3& gravity) {
    if (bodyOrder.empty() || !(dt > 0)) return false;
    for (BodyRecord* b : bodyOrder) {
        Rigidbody& body = *b->body;
        SceneObject& owner = body.Owner();
        // Changes to colliders, mass or the kinematic flag take effect here, before the body's
        // input for the step is applied.
        if (b->shapeDirty || b->kinematic != body.isKinematic || b->mass != body.EffectiveMass()) RebuildBody(*b);
        btRigidBody& rigid = *b->rigid;
        const Rigidbody::StepInput in = body.BeginStep(dt);
        const glm::vec3 position = owner.Position();
        const glm::quat rotation = owner.Rotation();
        // Game code moved the object since the last step: the body jumps there.
        const bool teleported = !b->written || position != b->writtenPosition || rotation != b->writtenRotation;
        // An object that was not moved from outside continues from Bullet's own pose, not from one
        // converted back from the scene.
        btTransform pose = rigid.getWorldTransform();
        if (teleported) pose = btTransform(ToBt(rotation), ToBt(position));
        btTransform target = pose;
        // A requested position replaces just the origin and a requested rotation just the turn, so
        // either can be used alone.
        if (in.movePosition) target.setOrigin(ToBt(in.position));
        if (in.moveRotation) target.setRotation(ToBt(in.rotation));
        if (b->kinematic) {
            // The interpolation pose is where the step starts: a move gives the body a velocity, a teleport none.
            rigid.setInterpolationWorldTransform(teleported ? target : pose);
            rigid.setWorldTransform(target);
        } else {
            rigid.setWorldTransform(target);
            rigid.setInterpolationWorldTransform(target);
            rigid.setLinearVelocity(ToBt(in.velocity));
            rigid.setAngularVelocity(ToBt(in.angularVelocity));
            rigid.setGravity(body.useGravity ? ToBt(gravity) : btVector3(0, 0, 0));
            // Bullet multiplies velocity by (1 - damping) to the power of dt, so this form leaves
            // exp(-drag * dt) whatever the step size. A drag of 1 gives a damping of about 0.632
            // and leaves about 0.607 of the speed after 0.5 seconds. A negative drag counts as 0.
            rigid.setDamping(1.0f - std::exp(-std::max(0.0f, body.drag)), 1.0f - std::exp(-std::max(0.0f, body.angularDrag)));
        }
        rigid.activate(true);
    }
    // Zero substeps makes Bullet advance by exactly dt in one step, without collecting or
    // splitting time.
    dynamics.stepSimulation(dt, 0);
    for (BodyRecord* b : bodyOrder) {
        Rigidbody& body = *b->body;
        SceneObject& owner = body.Owner();
        const btTransform& pose = b->rigid->getWorldTransform();
        owner.SetPositionAndRotation(ToGlm(pose.getOrigin()), ToGlm(pose.getRotation()));
        // Read back from the object and not taken from the pose: the way through a parent's
        // transform may round, and the exact comparison at the next step would then see a
        // teleport.
        b->writtenPosition = owner.Position();
        b->writtenRotation = owner.Rotation();
        b->written = true;
        // A kinematic body is driven by its component, so its velocities are not reported back.
        if (!b->kinematic) body.EndStep(ToGlm(b->rigid->getLinearVelocity()), ToGlm(b->rigid->getAngularVelocity()));
    }
    return true;
}

}  // namespace bullet
}  // namespace platform
