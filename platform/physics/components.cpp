// Colliders, rigid bodies and the character controller: their own geometry
// and their registration with the world's PhysicsSystem.
#include <algorithm>
#include <cmath>

#include "platform/engine/log.h"
#include "platform/engine/scene_object.h"
#include "platform/engine/world.h"
#include "platform/physics/physics.h"

namespace platform {
namespace {

// Computes world-space shapes from designer fields and the owner's current transform on each call,
// caching nothing, so bounds and closest points need no prior sync. Enabling and disabling a
// component adds it to and removes it from the physics system exactly once, guarded by a
// registered flag; trigger changes and character moves reach the back end only while that flag is
// set. Rigid bodies gather forces and target poses between steps: BeginStep hands them over and
// clears them, and EndStep stores the resulting velocities.
float MaxAbs(float a, float b) { return std::max(std::fabs(a), std::fabs(b)); }

glm::vec3 AxisOf(int direction) {
    switch (direction) {
        case 0: return {1, 0, 0};
        case 2: return {0, 0, 1};
        default: return {0, 1, 0};
    }
}

// The two side axes follow from d by wrapping modulo 3: for Y they are Z and X. With height 2,
// radius 0.5 and scale (1, 3, 2), the radius becomes 1 and halfHeight 2 * 3 * 0.5 - 1 = 2.
WorldShape Capsule(const SceneObject& owner, const glm::vec3& center, float radius, float height, int direction) {
    const glm::vec3 scale = owner.LossyScale();
    const int d = (direction == 0 || direction == 2) ? direction : 1;
    const float axisScale = std::fabs(scale[d]);
    const float sideScale = MaxAbs(scale[(d + 1) % 3], scale[(d + 2) % 3]);
    WorldShape s;
    s.shape = ColliderShape::Capsule;
    s.center = owner.TransformPoint(center);
    s.rotation = owner.Rotation();
    s.radius = std::max(0.0f, radius * sideScale);
    // A height below the diameter would give a negative length; clamped to 0, the capsule becomes
    // a sphere.
    s.halfHeight = std::max(0.0f, height * axisScale * 0.5f - s.radius);
    s.axis = s.rotation * AxisOf(d);
    return s;
}

}  // namespace

// ---------------------------------------------------------------- Collider

int Collider::Layer() const { return Owner().Layer(); }

Rigidbody* Collider::AttachedRigidbody() const { return Owner().GetComponent<Rigidbody>(); }

void Collider::OnEnable() {
    if (registered) return;
    registered = true;
    GetWorld().System<PhysicsSystem>().Register(*this);
}

void Collider::OnDisable() {
    if (!registered) return;
    // Cleared before the call, so whatever runs during Unregister already finds IsRegistered()
    // false and zero-size bounds.
    registered = false;
    GetWorld().System<PhysicsSystem>().Unregister(*this);
}

void Collider::TriggerChanged() {
    if (registered) GetWorld().System<PhysicsSystem>().FilterChanged(*this);
}

TriggerFlag& TriggerFlag::operator=(bool set) {
    if (value != set) {
        // Stored before the notification, because the back end reads the flag back from the
        // collider. Assigning an equal value notifies nobody.
        value = set;
        collider.TriggerChanged();
    }
    return *this;
}

Bounds Collider::GetBounds() const {
    const WorldShape s = ComputeWorldShape();
    if (!registered) return {s.center, glm::vec3(0.0f)};
    glm::vec3 extent;
    switch (s.shape) {
        case ColliderShape::Sphere: extent = glm::vec3(s.radius); break;
        case ColliderShape::Box: {
            const glm::mat3 m = glm::mat3_cast(s.rotation);
            // glm matrices are indexed by column first, so m[c][row] is box axis c's share of a
            // world axis. Half extents (2, 1, 1) turned 45 degrees about Z reach 0.707 * 2 + 0.707
            // * 1 = 2.12 along X.
            for (int row = 0; row < 3; ++row)
                extent[row] = std::fabs(m[0][row]) * s.halfExtents.x + std::fabs(m[1][row]) * s.halfExtents.y +
                              std::fabs(m[2][row]) * s.halfExtents.z;
            break;
        }
        case ColliderShape::Capsule:
        // The box around the core segment, grown by the radius: a Y axis, halfHeight 1 and radius
        // 0.5 give (0.5, 1.5, 0.5).
        default: extent = glm::abs(s.axis) * s.halfHeight + glm::vec3(s.radius); break;
    }
    return {s.center, extent};
}

glm::vec3 Collider::ClosestPoint(const glm::vec3& position) const {
    const WorldShape s = ComputeWorldShape();
    switch (s.shape) {
        case ColliderShape::Box: {
            // In the box's own frame the closest point is a clamp per axis, which leaves an inside
            // point where it is.
            const glm::vec3 local = glm::inverse(s.rotation) * (position - s.center);
            return s.center + s.rotation * glm::clamp(local, -s.halfExtents, s.halfExtents);
        }
        case ColliderShape::Capsule: {
            // Projects onto the axis and stops at the end-sphere centres; from that core point on,
            // the capsule is treated as a sphere.
            const float t = glm::clamp(glm::dot(position - s.center, s.axis), -s.halfHeight, s.halfHeight);
            const glm::vec3 core = s.center + s.axis * t;
            const glm::vec3 away = position - core;
            const float d = glm::length(away);
            // The radius is never negative, so d == 0 takes the first branch and the division
            // never sees zero.
            return d <= s.radius ? position : core + away * (s.radius / d);
        }
        case ColliderShape::Sphere:
        default: {
            const glm::vec3 away = position - s.center;
            const float d = glm::length(away);
            return d <= s.radius ? position : s.center + away * (s.radius / d);
        }
    }
}

WorldShape SphereCollider::ComputeWorldShape() const {
    const glm::vec3 scale = Owner().LossyScale();
    WorldShape s;
    s.shape = ColliderShape::Sphere;
    s.center = Owner().TransformPoint(center);
    s.rotation = Owner().Rotation();
    s.radius = std::max(0.0f, radius * std::max(MaxAbs(scale.x, scale.y), std::fabs(scale.z)));
    return s;
}

WorldShape BoxCollider::ComputeWorldShape() const {
    WorldShape s;
    s.shape = ColliderShape::Box;
    s.center = Owner().TransformPoint(center);
    s.rotation = Owner().Rotation();
    // The absolute value keeps mirrored scales usable: size (1, 2, 1) under scale (-2, 1, 1) gives
    // (1, 1, 0.5).
    s.halfExtents = glm::max(glm::abs(size * Owner().LossyScale()) * 0.5f, glm::vec3(0.0f));
    return s;
}

WorldShape CapsuleCollider::ComputeWorldShape() const { return Capsule(Owner(), center, radius, height, direction); }

// The centres as ComputeWorldShape places them.
glm::vec3 SphereCollider::WorldCenter() const { return Owner().TransformPoint(center); }
glm::vec3 BoxCollider::WorldCenter() const { return Owner().TransformPoint(center); }
glm::vec3 CapsuleCollider::WorldCenter() const { return Owner().TransformPoint(center); }

// ---------------------------------------------------------------- CharacterController

WorldShape CharacterController::ComputeWorldShape() const { return Capsule(Owner(), center, radius, height, 1); }
glm::vec3 CharacterController::WorldCenter() const { return Owner().TransformPoint(center); }

int CharacterController::Move(const glm::vec3& motion) {
    if (!IsRegistered()) {
        Log::Warning("CharacterController.Move on " + Owner().Name() + " while it is disabled; nothing moved");
        return CollisionNone;
    }
    // Kept so that velocity reflects the distance really covered, not the motion asked for, which
    // obstacles may shorten.
    const glm::vec3 before = Owner().Position();
    PhysicsSystem& system = GetWorld().System<PhysicsSystem>();
    // Must precede the sweep, which would otherwise meet colliders at the poses of an earlier
    // sync.
    system.SyncIfAuto();
    flags = system.Backend().MoveCharacter(*this, motion);
    grounded = (flags & CollisionBelow) != 0;
    const double dt = GetWorld().DeltaTime();
    velocity = dt > 0 ? (Owner().Position() - before) / static_cast<float>(dt) : glm::vec3(0.0f);
    return flags;
}

// ---------------------------------------------------------------- Rigidbody

void Rigidbody::SetVelocity(const glm::vec3& value) {
    if (!isKinematic) velocity = value;
}

void Rigidbody::SetAngularVelocity(const glm::vec3& value) {
    if (!isKinematic) angularVelocity = value;
}

// Force and Acceleration wait for BeginStep, while Impulse and VelocityChange alter the velocity
// at once. With an effective mass of 2, a Force of 10 over a 0.02 s step adds 0.1; an Impulse of
// 10 adds 5.
void Rigidbody::AddForce(const glm::vec3& force, ForceMode mode) {
    if (isKinematic) return;
    switch (mode) {
        case ForceMode::Force: accumulatedForce += force; break;
        // Multiplied by the mass here because BeginStep divides the whole sum by it.
        case ForceMode::Acceleration: accumulatedForce += force * EffectiveMass(); break;
        case ForceMode::Impulse: velocity += force / EffectiveMass(); break;
        case ForceMode::VelocityChange: velocity += force; break;
    }
}

void Rigidbody::MovePosition(const glm::vec3& position) {
    // Only records the target; a second call before the next step replaces the first.
    hasMovePosition = true;
    movePosition = position;
}

void Rigidbody::MoveRotation(const glm::quat& rotation) {
    hasMoveRotation = true;
    moveRotation = glm::normalize(rotation);
}

Rigidbody::StepInput Rigidbody::BeginStep(float dt) {
    if (!isKinematic) velocity += accumulatedForce * (dt / EffectiveMass());
    // Cleared for kinematic bodies too, so force gathered before a switch to kinematic cannot act
    // later.
    accumulatedForce = glm::vec3(0.0f);
    StepInput in;
    in.velocity = velocity;
    in.angularVelocity = angularVelocity;
    in.movePosition = hasMovePosition;
    in.position = movePosition;
    in.moveRotation = hasMoveRotation;
    in.rotation = moveRotation;
    // Each target serves one step, so the flags drop once copied into the input.
    hasMovePosition = hasMoveRotation = false;
    return in;
}

void Rigidbody::EndStep(const glm::vec3& newVelocity, const glm::vec3& newAngularVelocity) {
    // Written directly rather than through the setters, which would ignore the values on a
    // kinematic body.
    velocity = newVelocity;
    angularVelocity = newAngularVelocity;
}

void Rigidbody::OnEnable() {
    if (registered) return;
    registered = true;
    GetWorld().System<PhysicsSystem>().Register(*this);
}

void Rigidbody::OnDisable() {
    if (!registered) return;
    registered = false;
    GetWorld().System<PhysicsSystem>().Unregister(*this);
}

}  // namespace platform
