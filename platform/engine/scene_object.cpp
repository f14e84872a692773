/*
 * Implements the hierarchy, activity and transforms of scene objects, with the rotation helpers
 * they use. Setters write local values through Assign, which calls Moved; that marks the node and
 * everything below it dirty, and MakeWorld rebuilds matrices only when one is asked for. This
 * rests on one invariant: everything below a dirty node is dirty too. Position, Rotation and
 * LossyScale walk the parent chain instead of reading cached matrices. SetActive and SetParent
 * update the active flags of the whole subtree before they call the world's Wake or Sleep.
 */
#include "platform/engine/scene_object.h"

#include <glm/gtc/matrix_transform.hpp>
#include <cmath>
#include <string>

#include "platform/engine/log.h"
#include "platform/engine/world.h"

namespace platform {
namespace {

constexpr float kDegrees = 57.29577951308232f;

float Wrap360(float degrees) {
    float d = std::fmod(degrees, 360.0f);
    if (d < 0) d += 360.0f;
    // Adding a turn to a tiny negative angle such as -1e-8 rounds to exactly 360, which is outside
    // the range.
    if (d >= 360.0f) d -= 360.0f;
    // Round-off just below a whole turn reads as 0.
    if (d > 360.0f - 1e-4f) d = 0.0f;
    return d;
}

}  // namespace

glm::quat AngleAxis(float degrees, const glm::vec3& axis) {
    return glm::angleAxis(degrees / kDegrees, glm::normalize(axis));
}

glm::quat FromEuler(const glm::vec3& degrees) {
    return AngleAxis(degrees.y, {0, 1, 0}) * AngleAxis(degrees.x, {1, 0, 0}) * AngleAxis(degrees.z, {0, 0, 1});
}

glm::vec3 ToEuler(const glm::quat& rotation) {
    // m = Ry * Rx * Rz; element (row r, column c) is m[c][r] in glm.
    const glm::mat3 m = glm::mat3_cast(glm::normalize(rotation));
    // This element is -sin(x); the pairs given to atan2 below share a factor cos(x), which cancels
    // unless it is near zero.
    const float m12 = m[2][1];
    float x, y, z;
    if (std::fabs(m12) < 0.99999f) {
        x = std::asin(-m12);
        y = std::atan2(m[2][0], m[2][2]);
        z = std::atan2(m[0][1], m[1][1]);
    } else {
        // Looking straight up or down: Y and Z turn about the same axis; all of it goes to Y.
        x = m12 < 0 ? 1.5707963267948966f : -1.5707963267948966f;
        // At x = 90 only y - z can be recovered, so (90, 50, 20) reads back as (90, 30, 0), the
        // same rotation.
        y = std::atan2(-m[0][2], m[0][0]);
        z = 0;
    }
    return {Wrap360(x * kDegrees), Wrap360(y * kDegrees), Wrap360(z * kDegrees)};
}

glm::quat LookRotation(const glm::vec3& forward, const glm::vec3& up) {
    const float len = glm::length(forward);
    if (len < 1e-6f) return glm::quat(1, 0, 0, 0);
    const glm::vec3 f = forward / len;
    glm::vec3 r = glm::cross(up, f);
    if (glm::length(r) < 1e-6f) {
        // Forward parallel to up: any right vector perpendicular to forward will do.
        r = glm::cross(glm::vec3(0, 0, 1), f);
        if (glm::length(r) < 1e-6f) r = glm::cross(glm::vec3(1, 0, 0), f);
    }
    r = glm::normalize(r);
    const glm::vec3 u = glm::cross(f, r);
    glm::mat3 m;
    m[0] = r;  // columns: the images of X, Y and Z
    m[1] = u;
    m[2] = f;
    return glm::normalize(glm::quat_cast(m));
}

SceneObject::SceneObject(World& w, std::string n) : world(&w), node(w.transforms.Take()), name(std::move(n)) {}

SceneObject::~SceneObject() {
    // Children and components go while the node is still held: child nodes point to it as their
    // parent, and a component's destructor may still read the transform.
    children.clear();
    components.clear();
    world->transforms.GiveBack(node);
}

void SceneObject::Moved() {
    ++world->transformVersion;
    node->localDirty = true;
    MarkWorldDirty();
}

void SceneObject::MarkWorldDirty() {
    // Already dirty means everything below is too, so the walk stops here. The counter therefore
    // counts changes from clean to dirty, not moves: two moves with no matrix made between them
    // add one.
    if (node->worldDirty) return;
    node->worldDirty = true;
    ++node->dirtied;
    for (auto& child : children) child->MarkWorldDirty();
}

void SceneObject::SetLayer(int value) {
    if (value < 0 || value > 31) {
        Log::Warning("layer " + std::to_string(value) + " is outside 0..31; " + name + " keeps layer " +
                     std::to_string(layer));
        return;
    }
    if (layer == value) return;
    layer = value;
    for (WorldSystem* system : world->systemOrder) system->OnLayerChanged(*this);
}

void SceneObject::UpdateActiveInHierarchy(bool parentActive) {
    activeInHierarchy = parentActive && activeSelf;
    for (auto& child : children) child->UpdateActiveInHierarchy(activeInHierarchy);
}

void SceneObject::SetActive(bool value) {
    if (activeSelf == value) return;
    activeSelf = value;
    const bool was = activeInHierarchy;
    // Under an inactive parent the flag stays false whatever activeSelf says, so nothing is woken
    // or put to sleep.
    UpdateActiveInHierarchy(parent ? parent->activeInHierarchy : true);
    if (was == activeInHierarchy || building || destroying) return;
    if (activeInHierarchy)
        world->Wake(*this);
    else
        world->Sleep(*this);
}

std::unique_ptr<SceneObject> SceneObject::DetachChild(SceneObject& child) {
    for (auto it = children.begin(); it != children.end(); ++it) {
        if (it->get() == &child) {
            std::unique_ptr<SceneObject> owned = std::move(*it);
            children.erase(it);
            owned->parent = nullptr;
            owned->node->parent = nullptr;
            return owned;
        }
    }
    return nullptr;
}

void SceneObject::SetParent(SceneObject* newParent, bool keepWorldPose) {
    if (newParent == parent) return;
    // IsChildOf is true for the object itself, so self-parenting is refused too; a cycle would
    // make the parent walks endless.
    if (newParent && newParent->IsChildOf(*this)) {
        Log::Error("cannot parent " + name + " under its own descendant " + newParent->name);
        return;
    }
    // Read before detaching, while the old parent chain still gives the world pose.
    const glm::vec3 pos = Position();
    const glm::quat rot = Rotation();
    const glm::vec3 scale = LossyScale();
    std::unique_ptr<SceneObject> owned = parent ? parent->DetachChild(*this) : world->DetachRoot(*this);
    if (!owned) return;
    if (newParent) {
        owned->parent = newParent;
        owned->node->parent = newParent->node;
        newParent->children.push_back(std::move(owned));
    } else {
        world->Adopt(std::move(owned));
    }
    // Needed even when the pose is set below: Assign skips values that are bit for bit the same,
    // yet the new parent can change the world matrix.
    Moved();
    if (keepWorldPose) {
        SetPosition(pos);
        SetRotation(rot);
        // World scale 2 under a parent of scale 4 becomes local 0.5; where the parent's scale is
        // 0, the world value is stored unchanged.
        const glm::vec3 ps = parent ? parent->LossyScale() : glm::vec3(1.0f);
        SetLocalScale({ps.x != 0 ? scale.x / ps.x : scale.x, ps.y != 0 ? scale.y / ps.y : scale.y,
                       ps.z != 0 ? scale.z / ps.z : scale.z});
    }
    const bool was = activeInHierarchy;
    UpdateActiveInHierarchy(parent ? parent->activeInHierarchy : true);
    if (was != activeInHierarchy && !building && !destroying) {
        if (activeInHierarchy)
            world->Wake(*this);
        else
            world->Sleep(*this);
    }
}

SceneObject* SceneObject::FindChild(const std::string& childName) const {
    for (const auto& c : children)
        if (c->name == childName && !c->destroying) return c.get();
    // This goes branch by branch, so a deep match under the first child is found before a
    // shallower one under the second.
    for (const auto& c : children)
        if (SceneObject* found = c->FindChild(childName)) return found;
    return nullptr;
}

bool SceneObject::IsChildOf(const SceneObject& other) const {
    for (const SceneObject* o = this; o; o = o->parent)
        if (o == &other) return true;
    return false;
}

SceneObject& SceneObject::Root() {
    SceneObject* o = this;
    while (o->parent) o = o->parent;
    return *o;
}

namespace {

// The node's world matrix, made again (its ancestors' first) when it is dirty.
const glm::mat4& MakeWorld(TransformNode& n) {
    // The recursion climbs only to the nearest clean ancestor and cleans parents before children,
    // which keeps the invariant. When only an ancestor moved, the local matrix is reused.
    if (!n.worldDirty) return n.world;
    if (n.localDirty) {
        n.local = glm::translate(glm::mat4(1.0f), n.position) * glm::mat4_cast(n.rotation) *
                  glm::scale(glm::mat4(1.0f), n.scale);
        n.localDirty = false;
    }
    n.world = n.parent ? MakeWorld(*n.parent) * n.local : n.local;
    n.worldDirty = false;
    return n.world;
}

}  // namespace

glm::mat4 SceneObject::LocalToWorldMatrix() const { return MakeWorld(*node); }

uint32_t SceneObject::WorldStamp() const {
    // Made clean first: a clean node's ancestors are all clean, so any later
    // change above it (or of it) marks it dirty again and counts.
    MakeWorld(*node);
    return node->dirtied;
}

glm::vec3 SceneObject::TransformPoint(const glm::vec3& local) const {
    glm::vec3 p = local;
    for (const TransformNode* n = node; n; n = n->parent) p = n->position + n->rotation * (n->scale * p);
    return p;
}

glm::vec3 SceneObject::InverseTransformPoint(const glm::vec3& worldPoint) const {
    return glm::vec3(WorldToLocalMatrix() * glm::vec4(worldPoint, 1.0f));
}

glm::vec3 SceneObject::Position() const {
    return parent ? parent->TransformPoint(node->position) : node->position;
}

void SceneObject::SetPosition(const glm::vec3& value) {
    Assign(node->position, parent ? parent->InverseTransformPoint(value) : value);
}

glm::quat SceneObject::Rotation() const {
    glm::quat q = node->rotation;
    for (const TransformNode* n = node->parent; n; n = n->parent) q = n->rotation * q;
    return q;
}

void SceneObject::SetRotation(const glm::quat& value) {
    // World rotation is the parent's times the local one, so the parent's inverse goes on the
    // left.
    Assign(node->rotation, glm::normalize(parent ? glm::inverse(parent->Rotation()) * value : value));
}

void SceneObject::SetPositionAndRotation(const glm::vec3& position, const glm::quat& rotation) {
    SetPosition(position);
    SetRotation(rotation);
}

glm::vec3 SceneObject::LossyScale() const {
    glm::vec3 s = node->scale;
    // Multiplies axis by axis and ignores rotation: a child turned 90 degrees about Y under a
    // parent scaled (2, 1, 1) reports x = 2, though the stretch lies along its own Z.
    for (const TransformNode* n = node->parent; n; n = n->parent) s *= n->scale;
    return s;
}

void SceneObject::LookAt(const glm::vec3& target, const glm::vec3& worldUp) {
    const glm::vec3 d = target - Position();
    if (glm::length(d) < 1e-6f) return;
    SetRotation(LookRotation(d, worldUp));
}

void SceneObject::Rotate(const glm::vec3& localEulerDegrees) {
    Assign(node->rotation, glm::normalize(node->rotation * FromEuler(localEulerDegrees)));
}

void SceneObject::Attach(std::unique_ptr<Component> component) {
    // Taken before the move empties the pointer. It stays valid if Awake attaches more components,
    // since a growing vector moves only the owning pointers.
    Component& c = *component;
    c.owner = this;
    components.push_back(std::move(component));
    if (!building && !destroying && activeInHierarchy) {
        c.awoken = true;
        c.Awake();
        // Awake can run code that disables or activates the component or deactivates its owner, so
        // the state is tested afresh.
        if (c.enabled && !c.live && !c.destroying && c.owner->activeInHierarchy) world->Activate(c);
    }
}

}  // namespace platform
