// The character component and its locomotion.
//
// Headless, movement is kinematic and deterministic: each frame (in Update)
// the locomotion moves the character's scene object by its current movement
// at the frame's game-time step, pulls it down by gravity onto the ground and
// turns it towards its face direction. The ground is what `groundProbe`
// reports (by default the plane y = 0); a porting team replaces the whole
// locomotion with its engine's character controller behind the same calls.
//
// Movement, by precedence (the first active one moves the character):
//   1. a dash                Dash()
//   2. curve-driven movement RootMovement()
//   3. a move to a point     MoveTo()
//   4. directional input     SetDirectionalDirection(), ignored while busy or
//                            not controllable
// A dash or curve-driven movement pauses a move to a point (it goes on after).
#pragma once

#include <functional>
#include <glm/glm.hpp>
#include <optional>

#include "platform/character/curve.h"
#include "platform/character/target.h"
#include "platform/engine/component.h"
#include "platform/engine/scene_object.h"

namespace platform {

class Character;
class CharacterAnimator;

// What the character turns to face.
enum class FaceDirection {
    MovementDirection = 0,  // the way it moves; keeps its facing while still, in
                            // curve-driven movement and in a dash
    CameraDirection = 1,    // the camera hook's forward, flattened
    Target = 2,             // a target position (faceDirectionTarget or the override's)
};

class CharacterLocomotion {
private:
    // What every step reads comes first, together with the designer fields
    // beside it, so that a step over a crowd reads few cache lines a character.
    // Curve-driven movement keeps its scalars here and its curves further on;
    // curves that are zero throughout (the default of a clip without
    // movement) are not read at all.
    Character* character = nullptr;
    bool hasOverride = false;
    bool rooting = false;
    bool rootCurvesZero = false;  // every key of the three curves is +0 in value and tangents
    bool dashing = false;         // dash holds a value
    bool movingToPoint = false;   // moveTo holds a value
    bool drivenStep = false;  // the last step moved by a dash or curve-driven movement
    bool grounded = true;
    FaceDirection overrideMode = FaceDirection::MovementDirection;
    float verticalSpeed = 0.0f;
    glm::vec3 input{0.0f};
    glm::vec3 velocity{0.0f};
    glm::vec3 facing{0.0f, 0.0f, 1.0f};
    float rootMultiplier = 0.0f, rootDuration = 0.0f, rootGravityInfluence = 1.0f;
    double rootElapsed = 0.0;

public:
    // Designer fields.
    bool isControllable = true;   // false: directional input is ignored
    bool isBusy = false;          // set by actions that own the character for a while (drawing, ...);
                                  // directional input is ignored while set
    bool canRun = true;           // false: moves at walkSpeed instead of runSpeed
    float runSpeed = 4.0f;        // m/s
    float walkSpeed = 2.0f;       // m/s
    float angularSpeed = 540.0f;  // degrees per second of turning; 0 or less turns at once
    float gravity = -9.81f;       // m/s², along the world's up axis
    float maxFallSpeed = 50.0f;   // m/s
    FaceDirection faceDirection = FaceDirection::MovementDirection;
    // Height of the ground under a world point, or nothing over a void; unset: the plane y = 0.
    std::function<std::optional<float>(const glm::vec3&)> groundProbe;

    // Face-direction override: replaces faceDirection until cleared.
    void SetFaceDirectionOverride(FaceDirection mode, TargetPosition target = {});
    void ClearFaceDirectionOverride() { hasOverride = false; overrideTarget = {}; }
    bool HasFaceDirectionOverride() const { return hasOverride; }
    FaceDirection OverrideFaceDirection() const { return overrideMode; }  // meaningful while one is set
    const TargetPosition& OverrideFaceDirectionTarget() const { return overrideTarget; }
    // The mode in effect: the override's when set, else faceDirection.
    FaceDirection CurrentFaceDirection() const { return hasOverride ? overrideMode : faceDirection; }

    // Movement commands.
    // Player control: moves along `direction` (world, flattened; a length
    // above 1 counts as 1) at the current speed until changed. Ignored (and
    // cleared) while busy or not controllable.
    void SetDirectionalDirection(const glm::vec3& direction);
    // Scripted, so it runs while busy too.
    // Walks or runs to `point` (its height is ignored) and stops within
    // `stopThreshold` metres (at least 0.01); `onFinished(true)` on arrival,
    // `onFinished(false)` when replaced by another MoveTo or by Stop.
    void MoveTo(const glm::vec3& point, float stopThreshold = 0.05f, std::function<void(bool)> onFinished = {});
    // Ends directional input and a move to a point (not a dash or curve movement).
    void Stop();
    // Curve-driven movement for `duration` seconds (0 or less: none): at
    // elapsed e the curves are read at e / duration (0..1) and give the speed
    // (m/s) along the character's forward, right and up axes, times
    // `multiplier`; gravity acts scaled by `gravityInfluence` (0..1 typical).
    // Replaces curve movement in progress.
    void RootMovement(float multiplier, float duration, float gravityInfluence, const AnimationCurve& forward,
                      const AnimationCurve& sides, const AnimationCurve& vertical);
    // A burst along `direction` (world, flattened; zero: the character's
    // forward) starting at `impulse` m/s, slowing as e^(−drag·t), for
    // `duration` seconds. Replaces a dash in progress.
    void Dash(const glm::vec3& direction, float impulse, float duration, float drag);

    // State.
    bool IsGrounded() const { return grounded; }
    bool IsMovingToPoint() const { return movingToPoint; }
    bool IsRootMoving() const { return rooting; }
    bool IsDashing() const { return dashing; }
    // Speed of the current movement mode: runSpeed, or walkSpeed when running is not allowed.
    float CurrentSpeed() const { return canRun ? runSpeed : walkSpeed; }
    // World velocity of the last step (m/s).
    const glm::vec3& Velocity() const { return velocity; }
    // The last step's horizontal velocity in the character's own axes (x right, z forward), m/s.
    glm::vec3 ForwardSpeed() const;
    // Unit horizontal direction of the last step's movement; zero while still.
    glm::vec3 MovementDirection() const;
    // The horizontal direction the character is turning to face (unit length).
    const glm::vec3& FacingDirection() const { return facing; }

private:
    friend class Character;
    struct MoveToPoint {
        glm::vec3 point;
        float stopThreshold;
        std::function<void(bool)> onFinished;
    };
    struct RootCurves {
        AnimationCurve forward, sides, vertical;
    };
    struct DashState {
        glm::vec3 direction;
        float impulse, duration, drag;
        double elapsed = 0.0;
    };
    void Bind(Character& owner);
    void Step(float dt);
    void Turn(float dt);
    void FinishMoveTo(bool arrived);
    float GroundHeight(const glm::vec3& point) const;

    std::optional<DashState> dash;
    std::optional<MoveToPoint> moveTo;
    RootCurves root{};  // kept between movements, so their storage is reused
    TargetPosition overrideTarget;

public:
    TargetPosition faceDirectionTarget;  // for FaceDirection::Target
};

class Character : public Component {
public:
    CharacterLocomotion characterLocomotion;

    // The animation part: on this object, else below it; null without one.
    CharacterAnimator* GetCharacterAnimator() const;
    bool IsGrounded() const { return characterLocomotion.IsGrounded(); }
    // True when the animation part has a humanoid rig.
    bool IsHumanoid() const;

protected:
    void Awake() override;
    void Update() override;
};

}  // namespace platform
