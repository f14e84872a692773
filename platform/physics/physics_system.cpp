// PhysicsSystem: the fixed step, trigger pairs and their messages, and the
// query facade's sorting and truncation rules (the same for every back end).
#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/engine/log.h"
#include "platform/engine/scene_object.h"
#include "platform/physics/physics.h"

namespace platform {
namespace {

// Keeps a back-end physics world in step with scene transforms, turns its touching reports into
// trigger messages, and answers static queries against the current world. A fixed step syncs
// poses, simulates, syncs again if bodies may have moved, then diffs the new trigger pairs against
// the stored ones to send exit, enter and stay. Queries check their input, sync if transforms
// moved, call the back end, and for the most part sort and then cut to the caller's buffer. The
// stored pair list stays sorted because delivery looks pairs up by binary search while callbacks
// may be changing it. A custom back end must be set before the system is constructed.
PhysicsWorldFactory& Factory() {
    static PhysicsWorldFactory factory;
    return factory;
}

enum Message { kExit = 0, kEnter = 1, kStay = 2 };

// Filters colliders for trigger pairs: null, unregistered ones and those whose object is being
// destroyed drop out, so their pairs end at the next update.
bool Usable(const Collider* c) { return c && c->IsRegistered() && !c->Owner().IsBeingDestroyed(); }

bool Finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A quaternion too short to normalise, or with a NaN or infinite length, becomes the identity (w
// is the first argument), so an all-zero rotation gives an axis-aligned box instead of a division
// by zero.
glm::quat UnitRotation(const glm::quat& q) {
    const float length = glm::length(q);
    return length > 1e-12f && std::isfinite(length) ? q / length : glm::quat(1, 0, 0, 0);
}

PhysicsSystem& Current() { return World::Current().System<PhysicsSystem>(); }

QueryFilter Resolve(PhysicsSystem& system, int layerMask, QueryTriggerInteraction triggers) {
    QueryFilter f;
    f.layerMask = layerMask;
    // Collide includes triggers outright, UseGlobal follows the system's flag at the moment of the
    // query, and other values leave them out.
    f.hitTriggers = triggers == QueryTriggerInteraction::Collide ||
                    (triggers == QueryTriggerInteraction::UseGlobal && system.queriesHitTriggers);
    return f;
}

// Equal distances fall back to instance id, so the order, and which hits survive truncation,
// doesn't depend on the order the back end reported them in.
void SortHits(std::vector<RaycastHit>& hits) {
    std::sort(hits.begin(), hits.end(), [](const RaycastHit& a, const RaycastHit& b) {
        if (a.distance != b.distance) return a.distance < b.distance;
        return a.collider->GetInstanceID() < b.collider->GetInstanceID();
    });
}

// Nearest centre first; the distances are computed once, from the centres the
// back end found the colliders at (no collider is read unless two tie).
void SortByCentre(std::vector<OverlapFound>& found, const glm::vec3& centre) {
    if (found.size() < 2) return;
    // Reused between calls on a thread to save an allocation; it has to be cleared first because
    // it still holds the previous query's colliders.
    static thread_local std::vector<std::pair<float, Collider*>> keyed;
    keyed.clear();
    for (const OverlapFound& f : found) {
        const glm::vec3 d = f.centre - centre;
        // Squared distance orders the same as distance and saves the root: from the origin,
        // centres (3,0,0) and (1,2,0) give 9 and 5, so the second comes first.
        keyed.push_back({glm::dot(d, d), f.collider});
    }
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return a.second->GetInstanceID() < b.second->GetInstanceID();
    });
    // Only the collider is rewritten, so afterwards an entry's centre may belong to a different
    // collider; callers read nothing but the collider.
    for (size_t i = 0; i < keyed.size(); ++i) found[i].collider = keyed[i].second;
}

// The sorted colliders into `results`, as many as fit; how many.
int CopyFound(const std::vector<OverlapFound>& found, std::span<Collider*> results) {
    const size_t n = std::min(found.size(), results.size());
    for (size_t i = 0; i < n; ++i) results[i] = found[i].collider;
    return static_cast<int>(n);
}

std::vector<Collider*> Colliders(const std::vector<OverlapFound>& found) {
    std::vector<Collider*> colliders(found.size());
    CopyFound(found, colliders);
    return colliders;
}

// A ray or cast's direction as a unit vector; false when it has none.
bool UnitDirection(const glm::vec3& origin, const glm::vec3& direction, float maxDistance, glm::vec3& unit) {
    // The negated comparison also rejects NaN, while an infinite maxDistance passes and means no
    // limit.
    if (!Finite(origin) || !Finite(direction) || std::isnan(maxDistance) || !(maxDistance > 0)) return false;
    const float length = glm::length(direction);
    if (!(length > 1e-12f)) return false;
    // With the direction at unit length, maxDistance is a world distance: direction (0,0,5) with
    // maxDistance 10 reaches 10 units, not 50.
    unit = direction / length;
    return true;
}

}  // namespace

// One trigger and one collider touching it. The ids are copied in so that ordering and equality
// still work after a collider is gone, when the refs can no longer be read.
struct PhysicsSystem::Pair {
    Ref<Collider> trigger;
    Ref<Collider> other;
    int triggerId;
    int otherId;
    bool operator<(const Pair& b) const { return triggerId != b.triggerId ? triggerId < b.triggerId : otherId < b.otherId; }
    bool operator==(const Pair& b) const { return triggerId == b.triggerId && otherId == b.otherId; }
};

// Affects systems constructed afterwards; one that already exists keeps its back end. Passing an
// empty factory brings back the Bullet default.
void SetPhysicsWorldFactory(PhysicsWorldFactory factory) { Factory() = std::move(factory); }

// ---------------------------------------------------------------- PhysicsSystem

PhysicsSystem::PhysicsSystem(World& owner) : world(owner) {
    backend = Factory() ? Factory()(owner) : MakeBulletPhysicsWorld(owner);
}

// Defaulted here rather than in the class because destroying the stored pairs needs the full
// definition of Pair.
PhysicsSystem::~PhysicsSystem() = default;

void PhysicsSystem::SyncIfAuto() {
    // Only when some transform moved since the last sync: a frame's queries pay for one scan at most.
    if (!autoSyncTransforms || world.TransformVersion() == syncedVersion) return;
    backend->SyncTransforms();
    syncedVersion = world.TransformVersion();
}

// Expects a collider that isn't registered yet: a second call would append it again and leave the
// index pointing at the later slot only.
void PhysicsSystem::Register(Collider& collider) {
    backend->AddCollider(collider);
    colliderIndex[&collider] = colliders.size();
    colliders.push_back(Ref<Collider>(&collider));
}

void PhysicsSystem::Unregister(Collider& collider) {
    backend->RemoveCollider(collider);
    const Ref<Collider> self(&collider);
    if (auto it = colliderIndex.find(&collider); it != colliderIndex.end()) {
        const size_t i = it->second;
        colliderIndex.erase(it);
        // Fills the hole with the last element so removal takes constant time. Removing B from
        // [A,B,C,D] moves D to slot 1, updates D's index to 1 and drops the tail. The list order
        // changes, which is harmless because trigger pairs are sorted by id.
        if (i + 1 != colliders.size()) {
            colliders[i] = colliders.back();
            if (Collider* moved = colliders[i].Get()) colliderIndex[moved] = i;
        }
        colliders.pop_back();
    }
    // Its pairs end now, while both sides still exist.
    std::vector<Pair> ended;
    // Erasing keeps the remaining pairs in order, as the binary search in Deliver requires. The
    // ended pairs are copied out first, so callbacks can change the stored list during delivery.
    std::erase_if(pairs, [&](const Pair& p) {
        const bool mine = p.trigger == self || p.other == self;
        if (mine) ended.push_back(p);
        return mine;
    });
    if (!ended.empty()) Deliver(ended, kExit);
}

// Every registered collider of the object, those of components being
// destroyed too: they stay in queries until they are disabled.
void PhysicsSystem::FiltersChanged(SceneObject& object) {
    for (size_t i = 0; i < object.ComponentCount(); ++i)
        if (auto* c = dynamic_cast<Collider*>(&object.ComponentAt(i)); c && c->IsRegistered()) backend->FilterChanged(*c);
}

void PhysicsSystem::OnLayerChanged(SceneObject& object) { FiltersChanged(object); }
void PhysicsSystem::OnObjectDestroying(SceneObject& object) { FiltersChanged(object); }

void PhysicsSystem::Register(Rigidbody& body) { backend->AddBody(body); }
void PhysicsSystem::Unregister(Rigidbody& body) { backend->RemoveBody(body); }

void PhysicsSystem::FixedStep(double fixedDeltaTime) {
    // Poses set by game code must reach the back end before it simulates, or the step would start
    // from old positions.
    backend->SyncTransforms();
    // Without a body to move the second sync would find what the first left.
    if (backend->Simulate(static_cast<float>(fixedDeltaTime), gravity)) backend->SyncTransforms();
    // Recorded after the second sync, so poses written by the simulation don't trigger another
    // scan, but before the messages, so a transform moved in a callback counts as unsynced for the
    // next query.
    syncedVersion = world.TransformVersion();
    UpdateTriggers();
}

void PhysicsSystem::UpdateTriggers() {
    std::vector<Pair> now;
    for (const Ref<Collider>& ref : colliders) {
        Collider* t = ref.Get();
        // isTrigger is read afresh at each update, so clearing it on a live collider drops its
        // pairs here and sends their exits.
        if (!t || !t->isTrigger || !Usable(t)) continue;
        touchScratch.clear();
        backend->Touching(*t, touchScratch);
        for (Collider* o : touchScratch) {
            // Colliders on the same object never form a pair with each other.
            if (!Usable(o) || &o->Owner() == &t->Owner()) continue;
            if (o->isTrigger) {
                // Two triggers make one pair, filed under the lower instance id.
                if (!triggersDetectTriggers || o->GetInstanceID() < t->GetInstanceID()) continue;
            }
            now.push_back({Ref<Collider>(t), Ref<Collider>(o), t->GetInstanceID(), o->GetInstanceID()});
        }
    }
    // The set operations below and the later binary searches need sorted input, and a collider
    // reported twice must not give two messages.
    std::sort(now.begin(), now.end());
    now.erase(std::unique(now.begin(), now.end()), now.end());

    std::vector<Pair> exits, enters, stays;
    // With stored pairs (1,5),(1,7) and new pairs (1,7),(2,9), the exit is (1,5), the enter is
    // (2,9) and the stay is (1,7). A pair gets enter on its first step and stay from the next one
    // on.
    std::set_difference(pairs.begin(), pairs.end(), now.begin(), now.end(), std::back_inserter(exits));
    std::set_difference(now.begin(), now.end(), pairs.begin(), pairs.end(), std::back_inserter(enters));
    std::set_intersection(now.begin(), now.end(), pairs.begin(), pairs.end(), std::back_inserter(stays));
    // Replaced before any message goes out: a callback that disables a collider reaches
    // Unregister, which must find the new pairs. Exits are already absent from the list by then,
    // so they can't be sent twice.
    pairs = std::move(now);
    Deliver(exits, kExit);
    Deliver(enters, kEnter);
    Deliver(stays, kStay);
}

// Tells both objects of each pair, trigger's side first, passing each the other's collider.
// Callbacks may disable or destroy things and re-enter this method through Unregister, so liveness
// is checked again before each call.
void PhysicsSystem::Deliver(const std::vector<Pair>& list, int message) {
    for (const Pair& pair : list) {
        // Enter and stay only while the pair still stands (an earlier message may have ended it).
        if (message != kExit && !std::binary_search(pairs.begin(), pairs.end(), pair)) continue;
        for (int side = 0; side < 2; ++side) {
            Collider* self = (side == 0 ? pair.trigger : pair.other).Get();
            Collider* other = (side == 0 ? pair.other : pair.trigger).Get();
            // A missing collider ends the pair for both sides, whereas an object being destroyed,
            // tested next, loses only its own messages and the other side is still told.
            if (!self || !other) break;
            if (self->Owner().IsBeingDestroyed()) continue;  // its components are going away
            // A snapshot of weak references, because a callback may add or remove components on
            // this object while the loop runs.
            std::vector<Ref<Component>> receivers;
            for (Component* c : self->Owner().GetComponents<Component>()) receivers.push_back(Ref<Component>(c));
            for (const Ref<Component>& r : receivers) {
                Component* c = r.Get();
                other = (side == 0 ? pair.other : pair.trigger).Get();
                if (!c || !other) break;
                // If an earlier receiver disabled one of the colliders, the exit has already been
                // delivered; going on would give the remaining components an enter or stay after
                // their exit.
                if (message != kExit && !std::binary_search(pairs.begin(), pairs.end(), pair)) break;
                switch (message) {
                    case kExit: c->OnTriggerExit(*other); break;
                    case kEnter: c->OnTriggerEnter(*other); break;
                    default: c->OnTriggerStay(*other); break;
                }
            }
        }
    }
}

// ---------------------------------------------------------------- Physics facade

bool Physics::Raycast(const glm::vec3& origin, const glm::vec3& direction, RaycastHit& hit, float maxDistance,
                      int layerMask, QueryTriggerInteraction triggers) {
    // A one-element buffer is enough for the nearest hit, since the hits are sorted before being
    // cut to size. On a miss the caller's hit is left untouched.
    RaycastHit one[1];
    const int n = RaycastNonAlloc(origin, direction, one, maxDistance, layerMask, triggers);
    if (n > 0) hit = one[0];
    return n > 0;
}

bool Physics::Raycast(const glm::vec3& origin, const glm::vec3& direction, float maxDistance, int layerMask,
                      QueryTriggerInteraction triggers) {
    RaycastHit hit;
    return Raycast(origin, direction, hit, maxDistance, layerMask, triggers);
}

std::vector<RaycastHit> Physics::RaycastAll(const glm::vec3& origin, const glm::vec3& direction, float maxDistance,
                                            int layerMask, QueryTriggerInteraction triggers) {
    // Uses its own vector because the result is handed to the caller, unlike the NonAlloc form,
    // which works in the system's shared scratch buffer.
    std::vector<RaycastHit> hits;
    glm::vec3 unit;
    if (!UnitDirection(origin, direction, maxDistance, unit)) return hits;
    PhysicsSystem& system = Current();
    system.SyncIfAuto();
    system.Backend().Raycast(origin, unit, maxDistance, Resolve(system, layerMask, triggers), hits);
    SortHits(hits);
    return hits;
}

int Physics::RaycastNonAlloc(const glm::vec3& origin, const glm::vec3& direction, std::span<RaycastHit> results,
                             float maxDistance, int layerMask, QueryTriggerInteraction triggers) {
    glm::vec3 unit;
    if (results.empty() || !UnitDirection(origin, direction, maxDistance, unit)) return 0;
    PhysicsSystem& system = Current();
    system.SyncIfAuto();
    auto& hits = system.hitScratch;
    hits.clear();
    system.Backend().Raycast(origin, unit, maxDistance, Resolve(system, layerMask, triggers), hits);
    SortHits(hits);
    // Truncation comes after sorting, so a short buffer receives the nearest hits: 5 hits into 3
    // slots gives the closest 3 and returns 3.
    const size_t n = std::min(hits.size(), results.size());
    std::copy_n(hits.begin(), n, results.begin());
    return static_cast<int>(n);
}

bool Physics::Linecast(const glm::vec3& start, const glm::vec3& end, RaycastHit& hit, int layerMask,
                       QueryTriggerInteraction triggers) {
    // The segment's length is the cast's limit: (0,0,0) to (0,3,4) casts 5 units. Identical end
    // points give no direction and so no hit.
    return Raycast(start, end - start, hit, glm::length(end - start), layerMask, triggers);
}

bool Physics::Linecast(const glm::vec3& start, const glm::vec3& end, int layerMask, QueryTriggerInteraction triggers) {
    RaycastHit hit;
    return Linecast(start, end, hit, layerMask, triggers);
}

bool Physics::SphereCast(const glm::vec3& origin, float radius, const glm::vec3& direction, RaycastHit& hit,
                         float maxDistance, int layerMask, QueryTriggerInteraction triggers) {
    RaycastHit one[1];
    const int n = SphereCastNonAlloc(origin, radius, direction, one, maxDistance, layerMask, triggers);
    if (n > 0) hit = one[0];
    return n > 0;
}

int Physics::SphereCastNonAlloc(const glm::vec3& origin, float radius, const glm::vec3& direction,
                                std::span<RaycastHit> results, float maxDistance, int layerMask,
                                QueryTriggerInteraction triggers) {
    glm::vec3 unit;
    if (results.empty() || !UnitDirection(origin, direction, maxDistance, unit)) return 0;
    if (!std::isfinite(radius) || radius < 0) {
        Log::Warning("SphereCast with a negative or non-finite radius finds nothing");
        return 0;
    }
    PhysicsSystem& system = Current();
    system.SyncIfAuto();
    auto& hits = system.hitScratch;
    hits.clear();
    const QueryFilter filter = Resolve(system, layerMask, triggers);
    // A sphere of zero radius is a point, so it is cast as a ray.
    if (radius == 0)
        system.Backend().Raycast(origin, unit, maxDistance, filter, hits);
    else
        system.Backend().SphereCast(origin, radius, unit, maxDistance, filter, hits);
    SortHits(hits);
    const size_t n = std::min(hits.size(), results.size());
    std::copy_n(hits.begin(), n, results.begin());
    return static_cast<int>(n);
}

std::vector<Collider*> Physics::OverlapSphere(const glm::vec3& center, float radius, int layerMask,
                                              QueryTriggerInteraction triggers) {
    if (!Finite(center) || !std::isfinite(radius) || radius < 0) {
        Log::Warning("OverlapSphere with a negative or non-finite radius or centre finds nothing");
        return {};
    }
    PhysicsSystem& system = Current();
    system.SyncIfAuto();
    std::vector<OverlapFound> found;
    system.Backend().OverlapSphere(center, radius, Resolve(system, layerMask, triggers), found);
    SortByCentre(found, center);
    return Colliders(found);
}

int Physics::OverlapSphereNonAlloc(const glm::vec3& center, float radius, std::span<Collider*> results, int layerMask,
                                   QueryTriggerInteraction triggers) {
    // An empty buffer returns before validation, so a bad radius logs no warning in that case.
    if (results.empty()) return 0;
    if (!Finite(center) || !std::isfinite(radius) || radius < 0) {
        Log::Warning("OverlapSphere with a negative or non-finite radius or centre finds nothing");
        return 0;
    }
    PhysicsSystem& system = Current();
    system.SyncIfAuto();
    auto& found = system.foundScratch;
    found.clear();
    system.Backend().OverlapSphere(center, radius, Resolve(system, layerMask, triggers), found);
    SortByCentre(found, center);
    return CopyFound(found, results);
}

std::vector<Collider*> Physics::OverlapBox(const glm::vec3& center, const glm::vec3& halfExtents,
                                           const glm::quat& orientation, int layerMask,
                                           QueryTriggerInteraction triggers) {
    if (!Finite(center) || !Finite(halfExtents)) return {};
    PhysicsSystem& system = Current();
    system.SyncIfAuto();
    std::vector<OverlapFound> found;
    // Negative half extents describe the same box as positive ones, so their signs are dropped.
    system.Backend().OverlapBox(center, glm::abs(halfExtents), UnitRotation(orientation),
                                Resolve(system, layerMask, triggers), found);
    SortByCentre(found, center);
    return Colliders(found);
}

int Physics::OverlapBoxNonAlloc(const glm::vec3& center, const glm::vec3& halfExtents, std::span<Collider*> results,
                                const glm::quat& orientation, int layerMask, QueryTriggerInteraction triggers) {
    if (results.empty() || !Finite(center) || !Finite(halfExtents)) return 0;
    PhysicsSystem& system = Current();
    system.SyncIfAuto();
    auto& found = system.foundScratch;
    found.clear();
    system.Backend().OverlapBox(center, glm::abs(halfExtents), UnitRotation(orientation),
                                Resolve(system, layerMask, triggers), found);
    SortByCentre(found, center);
    return CopyFound(found, results);
}

// Expresses the bounds as an unrotated box: min (0,0,0) and max (4,2,2) give centre (2,1,1) and
// half extents (2,1,1). Results are appended to out, which isn't cleared here.
void PhysicsWorld::OverlapBounds(const glm::vec3& min, const glm::vec3& max, const QueryFilter& filter,
                                 std::vector<Collider*>& out) {
    std::vector<OverlapFound> found;
    OverlapBox((min + max) * 0.5f, (max - min) * 0.5f, glm::quat(1, 0, 0, 0), filter, found);
    for (const OverlapFound& f : found) out.push_back(f.collider);
}

int Physics::OverlapBoundsNonAlloc(const glm::vec3& min, const glm::vec3& max, std::span<Collider*> results,
                                   int layerMask, QueryTriggerInteraction triggers) {
    if (!Finite(min) || !Finite(max)) return 0;
    PhysicsSystem& system = Current();
    system.SyncIfAuto();
    auto& found = system.boundsScratch;
    found.clear();
    // Corners are reordered per axis, so swapped min and max values still describe the same
    // region.
    system.Backend().OverlapBounds(glm::min(min, max), glm::max(min, max), Resolve(system, layerMask, triggers),
                                   found);
    // Colliders come in the back end's order, not by distance. The return value is the full number
    // found, even beyond the buffer: 10 found with room for 4 copies 4 and returns 10. Callers
    // must clamp it before indexing; an empty buffer just counts.
    std::copy_n(found.begin(), std::min(found.size(), results.size()), results.begin());
    return static_cast<int>(found.size());
}

glm::vec3 Physics::Gravity() { return Current().gravity; }
// Takes effect at the next fixed step, which passes the current value to the simulation.
void Physics::SetGravity(const glm::vec3& value) { Current().gravity = value; }
bool Physics::QueriesHitTriggers() { return Current().queriesHitTriggers; }
void Physics::SetQueriesHitTriggers(bool value) { Current().queriesHitTriggers = value; }
bool Physics::AutoSyncTransforms() { return Current().autoSyncTransforms; }
void Physics::SetAutoSyncTransforms(bool value) { Current().autoSyncTransforms = value; }
// Syncs whatever autoSyncTransforms says. With that flag off, queries between fixed steps see
// moved transforms only after this call.
void Physics::SyncTransforms() {
    PhysicsSystem& system = Current();
    system.Backend().SyncTransforms();
    system.MarkSynced();
}
// Read at the next trigger update; turning it off then ends existing pairs of two triggers with
// exit messages.
void Physics::SetTriggersDetectTriggers(bool value) { Current().triggersDetectTriggers = value; }

}  // namespace platform
