// Colliders: the shapes the physics world sees on a scene object.
//
// A collider takes part in queries, triggers and the simulation while it is
// enabled and its object is active; it follows its object's world position,
// rotation and scale (lossy scale) without any call: the physics world reads
// the transform and the shape fields again before every query and fixed step.
// The layer is the owner's (SceneObject::Layer()).
//
// Scale, as the scene editor shows it: a sphere's radius is scaled by the
// largest absolute axis scale; a box's size by each axis scale; a capsule's
// height by the scale of its axis and its radius by the larger of the two
// other axis scales. A capsule is never shorter than its diameter.
#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "platform/engine/component.h"
#include "platform/engine/geometry.h"

namespace platform {

class Rigidbody;

enum class ColliderShape { Sphere = 0, Box = 1, Capsule = 2 };

// A collider's shape in world space, scale applied. For a capsule,
// `halfHeight` is half the distance between its two end-sphere centres and
// `axis` is the unit direction between them; for a box, `halfExtents` is along
// the box's own axes, which `rotation` turns into the world.
struct WorldShape {
    ColliderShape shape = ColliderShape::Sphere;
    glm::vec3 center{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    float radius = 0.0f;
    glm::vec3 halfExtents{0.0f};
    float halfHeight = 0.0f;
    glm::vec3 axis{0.0f, 1.0f, 0.0f};
};

class Collider;

// A collider's trigger flag: reads and assigns as a bool. Assigning a new
// value tells the physics world at once, so the next query sees it without a
// sync.
class TriggerFlag {
public:
    explicit TriggerFlag(Collider& owner) : collider(owner) {}
    TriggerFlag(const TriggerFlag&) = delete;
    TriggerFlag& operator=(const TriggerFlag& other) { return *this = static_cast<bool>(other); }
    TriggerFlag& operator=(bool value);
    operator bool() const { return value; }

private:
    Collider& collider;
    bool value = false;
};

class Collider : public Component {
public:
    // Designer field.
    TriggerFlag isTrigger{*this};  // a trigger reports enter/stay/exit and stops nothing

    virtual ColliderShape Shape() const = 0;
    // The shape in world space, from the owner's current transform.
    virtual WorldShape ComputeWorldShape() const = 0;
    // Its centre alone (GetBounds().center), which costs less than the whole shape.
    virtual glm::vec3 WorldCenter() const { return ComputeWorldShape().center; }

    int Layer() const;               // the owner's layer
    Bounds GetBounds() const;        // world AABB of the shape now; zero size at the centre while disabled
    // The point of the shape closest to `position` (the position itself when inside).
    glm::vec3 ClosestPoint(const glm::vec3& position) const;
    // The rigid body on the same object, if any.
    Rigidbody* AttachedRigidbody() const;

    // True between OnEnable and OnDisable: the physics world knows this collider.
    bool IsRegistered() const { return registered; }

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    friend class TriggerFlag;
    void TriggerChanged();
    bool registered = false;
};

class SphereCollider : public Collider {
public:
    glm::vec3 center{0.0f};  // object space
    float radius = 0.5f;     // object units

    ColliderShape Shape() const override { return ColliderShape::Sphere; }
    WorldShape ComputeWorldShape() const override;
    glm::vec3 WorldCenter() const override;
};

class BoxCollider : public Collider {
public:
    glm::vec3 center{0.0f};  // object space
    glm::vec3 size{1.0f};    // full edge lengths, object units

    ColliderShape Shape() const override { return ColliderShape::Box; }
    WorldShape ComputeWorldShape() const override;
    glm::vec3 WorldCenter() const override;
};

class CapsuleCollider : public Collider {
public:
    glm::vec3 center{0.0f};  // object space
    float radius = 0.5f;
    float height = 2.0f;     // end to end, including both caps
    int direction = 1;       // axis of the capsule: 0 X, 1 Y, 2 Z (others read as Y)

    ColliderShape Shape() const override { return ColliderShape::Capsule; }
    WorldShape ComputeWorldShape() const override;
    glm::vec3 WorldCenter() const override;
};

}  // namespace platform
