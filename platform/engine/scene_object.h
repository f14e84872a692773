// Scene objects: a name, a tag, a layer, an active flag, a place in the
// hierarchy, a transform and the components attached to it.
//
// The world owns root objects; an object owns its children and components.
// Create objects through World::CreateObject or World::Instantiate.
//
// Coordinates: X right, Y up, Z forward. Rotations are unit quaternions;
// Forward() is Rotation() * (0, 0, 1). Euler angles are in degrees and are
// applied Z first, then X, then Y (about the parent's axes), so
// FromEuler(x, y, z) == AngleAxis(y, up) * AngleAxis(x, right) * AngleAxis(z, forward).
// A positive Y angle turns forward towards +X, a positive X angle pitches
// forward towards -Y. EulerAngles() returns each angle in [0, 360).
#pragma once

#include <cstring>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/engine/transform_pool.h"

namespace platform {

class World;

// Rotation helpers with the convention above.
glm::quat FromEuler(const glm::vec3& degrees);
glm::vec3 ToEuler(const glm::quat& rotation);  // each in [0, 360)
glm::quat AngleAxis(float degrees, const glm::vec3& axis);
// The rotation whose forward is `forward` and whose up is as close to `up` as possible.
glm::quat LookRotation(const glm::vec3& forward, const glm::vec3& up = {0, 1, 0});

class SceneObject : public Object {
public:
    ~SceneObject() override;

    // Identity.
    const std::string& Name() const { return name; }
    void SetName(std::string value) { name = std::move(value); }
    const std::string& Tag() const { return tag; }
    void SetTag(std::string value) { tag = std::move(value); }
    bool CompareTag(const std::string& value) const { return tag == value; }
    int Layer() const { return layer; }
    void SetLayer(int value);  // 0..31; out of range is logged and ignored
    World& GetWorld() const { return *world; }

    // Activity. Deactivating disables every live component below and stops
    // their routines; activating wakes and enables them.
    bool ActiveSelf() const { return activeSelf; }
    bool ActiveInHierarchy() const { return activeInHierarchy; }
    void SetActive(bool value);

    // Hierarchy.
    SceneObject* Parent() const { return parent; }
    // Moves this object under `newParent` (nullptr: to the root). With
    // keepWorldPose the world position, rotation and scale are kept.
    void SetParent(SceneObject* newParent, bool keepWorldPose = true);
    size_t ChildCount() const { return children.size(); }
    SceneObject& Child(size_t index) const { return *children[index]; }
    SceneObject* FindChild(const std::string& childName) const;  // direct children, then deeper
    bool IsChildOf(const SceneObject& other) const;              // true for itself too
    SceneObject& Root();

    // Transform. A setter that leaves a value exactly as it was (bit for bit)
    // changes nothing: the transform version stays and no matrix is made again.
    const glm::vec3& LocalPosition() const { return node->position; }
    void SetLocalPosition(const glm::vec3& value) { Assign(node->position, value); }
    const glm::quat& LocalRotation() const { return node->rotation; }
    void SetLocalRotation(const glm::quat& value) { Assign(node->rotation, glm::normalize(value)); }
    const glm::vec3& LocalScale() const { return node->scale; }
    void SetLocalScale(const glm::vec3& value) { Assign(node->scale, value); }
    glm::vec3 LocalEulerAngles() const { return ToEuler(node->rotation); }
    void SetLocalEulerAngles(const glm::vec3& degrees) { SetLocalRotation(FromEuler(degrees)); }

    glm::vec3 Position() const;
    void SetPosition(const glm::vec3& value);
    glm::quat Rotation() const;
    void SetRotation(const glm::quat& value);
    glm::vec3 EulerAngles() const { return ToEuler(Rotation()); }
    void SetEulerAngles(const glm::vec3& degrees) { SetRotation(FromEuler(degrees)); }
    glm::vec3 LossyScale() const;
    void SetPositionAndRotation(const glm::vec3& position, const glm::quat& rotation);

    glm::vec3 Forward() const { return Rotation() * glm::vec3(0, 0, 1); }
    glm::vec3 Right() const { return Rotation() * glm::vec3(1, 0, 0); }
    glm::vec3 Up() const { return Rotation() * glm::vec3(0, 1, 0); }
    void SetForward(const glm::vec3& direction) { SetRotation(LookRotation(direction)); }
    // Turns the object so its forward points at `target` (no change when they coincide).
    void LookAt(const glm::vec3& target, const glm::vec3& worldUp = {0, 1, 0});
    void Translate(const glm::vec3& worldOffset) { SetPosition(Position() + worldOffset); }
    void Rotate(const glm::vec3& localEulerDegrees);  // about the object's own axes

    // Kept between calls and made again only after a transform of this object
    // or of one above it changed.
    glm::mat4 LocalToWorldMatrix() const;
    glm::mat4 WorldToLocalMatrix() const { return glm::inverse(LocalToWorldMatrix()); }
    // A stamp of the world transform as it is now: two calls give the same
    // stamp only when no transform of this object or of one above it changed
    // in between, so every world value made from them then is still bit for
    // bit what it was (for keeping such values between frames).
    uint32_t WorldStamp() const;
    // Where WorldStamp() reads its stamp from, for a caller that keeps stamps
    // of many objects and asks often whether they still hold: while it equals
    // a stamp WorldStamp() gave, nothing changed since, and reading it touches
    // the object's transform only, not the object. Lives as long as the object.
    const uint32_t& WorldStampCounter() const { return node->dirtied; }
    glm::vec3 TransformPoint(const glm::vec3& local) const;
    glm::vec3 InverseTransformPoint(const glm::vec3& world) const;
    glm::vec3 TransformDirection(const glm::vec3& local) const { return Rotation() * local; }
    glm::vec3 InverseTransformDirection(const glm::vec3& world) const {
        return glm::inverse(Rotation()) * world;
    }

    // Components. On an active object the new component wakes and is enabled
    // at once (inside AddComponent); its Start comes before its first Update.
    template <class T, class... Args>
    T& AddComponent(Args&&... args) {
        static_assert(std::is_base_of_v<Component, T>);
        auto owned = std::make_unique<T>(std::forward<Args>(args)...);
        T& added = *owned;
        Attach(std::move(owned));
        return added;
    }
    template <class T>
    T* GetComponent() const {
        for (const auto& c : components)
            if (!c->destroying)
                if (auto* found = dynamic_cast<T*>(c.get())) return found;
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (const auto& c : components)
            if (!c->destroying)
                if (auto* found = dynamic_cast<T*>(c.get())) out.push_back(found);
        return out;
    }
    // This object first, then its descendants depth first. Inactive objects
    // are searched only with includeInactive.
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) {
        T* found = nullptr;
        Visit(includeInactive, [&](SceneObject& o) {
            found = o.GetComponent<T>();
            return found == nullptr;
        });
        return found;
    }
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) {
        std::vector<T*> out;
        Visit(includeInactive, [&](SceneObject& o) {
            for (T* c : o.GetComponents<T>()) out.push_back(c);
            return true;
        });
        return out;
    }
    // This object, then its parent, up to the root.
    template <class T>
    T* GetComponentInParent() const {
        for (const SceneObject* o = this; o; o = o->parent)
            if (T* found = o->GetComponent<T>()) return found;
        return nullptr;
    }
    size_t ComponentCount() const { return components.size(); }
    Component& ComponentAt(size_t index) const { return *components[index]; }

    // Calls fn(object) on this object and its descendants, depth first, while
    // fn returns true. Inactive subtrees are skipped unless includeInactive.
    template <class Fn>
    bool Visit(bool includeInactive, Fn&& fn) {
        if (!includeInactive && !activeInHierarchy) return true;
        if (destroying) return true;
        if (!fn(*this)) return false;
        for (size_t i = 0; i < children.size(); ++i)
            if (!children[i]->Visit(includeInactive, fn)) return false;
        return true;
    }

    bool IsBeingDestroyed() const { return destroying; }

private:
    // Every object of the subtree, whatever its state.
    template <class Fn>
    void VisitAll(Fn&& fn) {
        fn(*this);
        for (size_t i = 0; i < children.size(); ++i) children[i]->VisitAll(fn);
    }

    friend class World;
    friend class Component;
    explicit SceneObject(World& world, std::string name);
    void Attach(std::unique_ptr<Component> component);
    void UpdateActiveInHierarchy(bool parentActive);
    void Moved();  // a transform changed: bumps the world's transform version, drops the cached matrices
    void MarkWorldDirty();
    template <class T>
    void Assign(T& field, const T& value) {
        if (std::memcmp(&field, &value, sizeof(T)) == 0) return;
        field = value;
        Moved();
    }
    std::unique_ptr<SceneObject> DetachChild(SceneObject& child);

    // The members a walk up or down the hierarchy reads come first, so that
    // it touches as few cache lines per object as it can. The transform
    // itself lives in the world's pool (transform_pool.h).
    World* world;
    SceneObject* parent = nullptr;
    TransformNode* node;
    bool activeSelf = true;
    bool activeInHierarchy = true;
    bool destroying = false;
    bool building = false;  // inside a template's builder: lifecycle waits until it finishes
    bool keptAcrossLoads = false;
    int layer = 0;
    std::vector<std::unique_ptr<SceneObject>> children;
    std::vector<std::unique_ptr<Component>> components;
    std::string name;
    std::string tag = "Untagged";
};

}  // namespace platform
