// Rigid bodies: a scene object moved by the simulation in the fixed step.
//
// The body's shape is made of the solid colliders on its own object (colliders
// on children are not part of it). In each fixed step the physics world reads
// the object's pose (a pose set by game code teleports the body), simulates,
// and writes the new position and rotation back to the object. A kinematic
// body is not simulated: it follows its object and MovePosition/MoveRotation,
// and pushes dynamic bodies out of its way.
#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "platform/engine/component.h"

namespace platform {

// How AddForce changes the velocity. Force and Acceleration act over the
// next fixed step; Impulse and VelocityChange act at once.
enum class ForceMode { Force = 0, Impulse = 1, VelocityChange = 2, Acceleration = 5 };

class Rigidbody : public Component {
public:
    // Designer fields.
    float mass = 1.0f;           // kg; values below 1e-7 are read as 1e-7
    float drag = 0.0f;           // linear damping per second
    float angularDrag = 0.05f;   // angular damping per second
    bool useGravity = true;
    bool isKinematic = false;

    // Metres per second, world space. Setting it on a kinematic body does nothing.
    glm::vec3 Velocity() const { return velocity; }
    void SetVelocity(const glm::vec3& value);
    glm::vec3 AngularVelocity() const { return angularVelocity; }  // radians per second
    void SetAngularVelocity(const glm::vec3& value);
    void AddForce(const glm::vec3& force, ForceMode mode = ForceMode::Force);
    // Pose at the next fixed step: a kinematic body moves there (pushing
    // others); a dynamic body is placed there.
    void MovePosition(const glm::vec3& position);
    void MoveRotation(const glm::quat& rotation);

    // The fixed step's side of the contract, used by the physics world.
    struct StepInput {
        glm::vec3 velocity{0.0f};
        glm::vec3 angularVelocity{0.0f};
        bool movePosition = false;
        glm::vec3 position{0.0f};
        bool moveRotation = false;
        glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    };
    // Applies the forces accumulated since the last step over `dt` seconds,
    // clears them and the pending moves, and returns what the step starts from.
    StepInput BeginStep(float dt);
    void EndStep(const glm::vec3& newVelocity, const glm::vec3& newAngularVelocity);
    float EffectiveMass() const { return mass < 1e-7f ? 1e-7f : mass; }

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    glm::vec3 velocity{0.0f};
    glm::vec3 angularVelocity{0.0f};
    glm::vec3 accumulatedForce{0.0f};  // newtons, applied over the next step
    bool hasMovePosition = false, hasMoveRotation = false;
    glm::vec3 movePosition{0.0f};
    glm::quat moveRotation{1.0f, 0.0f, 0.0f, 0.0f};
    bool registered = false;
};

}  // namespace platform
