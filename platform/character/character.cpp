/*
 * Moves and turns a character once per frame. Character::Update calls Step, which takes motion
 * from one source, in the order dash, curve movement, move-to point, direct input; it then applies
 * gravity and the ground, derives velocity from the distance covered and calls Turn. Calls such as
 * MoveTo, Dash and RootMovement only store state that later steps use up. Awake has to bind the
 * locomotion to its character first, because Step without one just zeroes the velocity.
 */
#include "platform/character/character.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/character/animator.h"
#include "platform/engine/log.h"
#include "platform/engine/world.h"
#include "platform/framework/hooks.h"

namespace platform {

namespace {

constexpr float kGroundSkin = 0.01f;     // m: this close above the ground still counts as on it
constexpr float kStillSpeed = 1e-3f;     // m/s: slower than this counts as not moving
// A floor above zero, so that rounding in the position cannot keep a move from ever counting as
// arrived.
constexpr float kMinStopThreshold = 0.01f;

glm::vec3 Flat(const glm::vec3& v) { return {v.x, 0.0f, v.z}; }

bool Finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

float Positive(float value) { return std::isfinite(value) && value > 0.0f ? value : 0.0f; }

// Negative zero compares equal to 0, so the sign bit is tested as well.
bool PlusZero(float value) { return std::signbit(value) == false && value == 0.0f; }

// Tangents count too, since keys of value 0 with a slope still bulge between them. A curve without
// keys passes as zero.
bool AllZero(const AnimationCurve& curve) {
    for (const Keyframe& k : curve.Keys())
        if (!PlusZero(k.value) || !PlusZero(k.inTangent) || !PlusZero(k.outTangent)) return false;
    return true;
}

}  // namespace

// ---- CharacterLocomotion ----

void CharacterLocomotion::Bind(Character& owner) { character = &owner; }

void CharacterLocomotion::SetFaceDirectionOverride(FaceDirection mode, TargetPosition target) {
    hasOverride = true;
    overrideMode = mode;
    overrideTarget = std::move(target);
}

void CharacterLocomotion::SetDirectionalDirection(const glm::vec3& direction) {
    // A refused direction clears the stored one, so the character stops instead of walking on with
    // its last input.
    if (isBusy || !isControllable || !Finite(direction)) {
        input = glm::vec3(0.0f);
        return;
    }
    glm::vec3 flat = Flat(direction);
    const float length = glm::length(flat);
    // Only long input is shortened: (3, 0, 4) becomes (0.6, 0, 0.8), while a half-tilted stick of
    // length 0.5 keeps its half speed.
    if (length > 1.0f) flat /= length;
    input = flat;
}

void CharacterLocomotion::MoveTo(const glm::vec3& point, float stopThreshold, std::function<void(bool)> onFinished) {
    // Checked before the running move is ended, so a bad point leaves that move in progress.
    if (!Finite(point)) {
        Log::Warning("CharacterLocomotion.MoveTo: the point is not a finite position; ignored");
        if (onFinished) onFinished(false);
        return;
    }
    // The move being replaced reports false to its callback before the new one is stored.
    FinishMoveTo(false);
    const float threshold = std::isfinite(stopThreshold) ? std::max(stopThreshold, kMinStopThreshold) : kMinStopThreshold;
    moveTo = MoveToPoint{point, threshold, std::move(onFinished)};
    movingToPoint = true;
}

void CharacterLocomotion::Stop() {
    input = glm::vec3(0.0f);
    FinishMoveTo(false);
}

void CharacterLocomotion::FinishMoveTo(bool arrived) {
    if (!moveTo) return;
    // The callback is taken out and the state cleared before it is called, so it can start another
    // MoveTo without that being wiped on return.
    auto callback = std::move(moveTo->onFinished);
    moveTo.reset();
    movingToPoint = false;
    if (callback) callback(arrived);
}

void CharacterLocomotion::RootMovement(float multiplier, float duration, float gravityInfluence,
                                       const AnimationCurve& forward, const AnimationCurve& sides,
                                       const AnimationCurve& vertical) {
    // A duration that is zero, negative, NaN or infinite cancels curve movement; past this point
    // dividing by it is valid.
    if (!(duration > 0.0f) || !std::isfinite(duration)) {
        rooting = false;
        return;
    }
    rootMultiplier = std::isfinite(multiplier) ? multiplier : 0.0f;
    rootDuration = duration;
    rootGravityInfluence = std::isfinite(gravityInfluence) ? gravityInfluence : 1.0f;
    root.forward = forward;
    root.sides = sides;
    root.vertical = vertical;
    rootCurvesZero = AllZero(forward) && AllZero(sides) && AllZero(vertical);
    rootElapsed = 0.0;
    rooting = true;
}

void CharacterLocomotion::Dash(const glm::vec3& direction, float impulse, float duration, float drag) {
    if (!(duration > 0.0f) || !std::isfinite(duration)) {
        dash.reset();
        dashing = false;
        return;
    }
    glm::vec3 flat = Finite(direction) ? Flat(direction) : glm::vec3(0.0f);
    // A direction with no horizontal part falls back to the character's forward, and to +z if that
    // is vertical too, so the normalise below never gets a zero vector.
    if (glm::length(flat) < 1e-6f) flat = character ? Flat(character->Owner().Forward()) : glm::vec3(0, 0, 1);
    if (glm::length(flat) < 1e-6f) flat = glm::vec3(0, 0, 1);
    dash = DashState{glm::normalize(flat), Positive(impulse), duration, Positive(drag), 0.0};
    dashing = true;
}

glm::vec3 CharacterLocomotion::ForwardSpeed() const {
    if (!character) return glm::vec3(0.0f);
    // In the object's own axes, z is speed ahead and x is speed sideways; the vertical speed is
    // left out.
    return character->Owner().InverseTransformDirection(Flat(velocity));
}

glm::vec3 CharacterLocomotion::MovementDirection() const {
    const glm::vec3 flat = Flat(velocity);
    const float speed = glm::length(flat);
    return speed > kStillSpeed ? flat / speed : glm::vec3(0.0f);
}

float CharacterLocomotion::GroundHeight(const glm::vec3& point) const {
    if (groundProbe) {
        if (auto height = groundProbe(point)) return *height;
        // A probe without an answer means no ground here: nothing is at or below minus infinity,
        // so the character keeps falling. With no probe set, the ground is the plane y = 0.
        return -std::numeric_limits<float>::infinity();
    }
    return 0.0f;
}

void CharacterLocomotion::Step(float dt) {
    if (!character || !(dt > 0.0f)) {
        velocity = glm::vec3(0.0f);
        return;
    }
    SceneObject& self = character->Owner();
    const glm::vec3 start = self.Position();
    glm::vec3 horizontal(0.0f);
    float lift = 0.0f;              // vertical speed from curve movement
    float gravityScale = 1.0f;

    if (isBusy || !isControllable) input = glm::vec3(0.0f);
    // Taken before the branches below clear the flags, so Turn still treats the last step of a
    // dash or curve as driven.
    drivenStep = dashing || rooting;

    if (dashing) {
        const float t = static_cast<float>(dash->elapsed);
        // Uses the time before this step, so the first step has the full impulse. With impulse 10
        // and drag 2, the speed after 0.5 s is 10 * exp(-1), about 3.7.
        horizontal = dash->direction * (dash->impulse * std::exp(-dash->drag * t));
        dash->elapsed += dt;
        if (dash->elapsed >= dash->duration) {
            dash.reset();
            dashing = false;
        }
    } else if (rooting) {
        // Curves are sampled over 0..1 of the duration: 0.3 s into 1.2 s reads them at 0.25.
        // During a dash this branch is skipped, so the curve time waits.
        const float s = std::clamp(static_cast<float>(rootElapsed / rootDuration), 0.0f, 1.0f);
        // Zero curves give +0 at every point (the Hermite terms of zero values and tangents).
        const glm::vec3 local = rootCurvesZero ? glm::vec3(0.0f)
                                               : glm::vec3(root.sides.Evaluate(s), root.vertical.Evaluate(s),
                                                           root.forward.Evaluate(s));
        const glm::vec3 world = self.TransformDirection(local * rootMultiplier);
        horizontal = Flat(world);
        lift = world.y;
        gravityScale = rootGravityInfluence;
        rootElapsed += dt;
        if (rootElapsed >= rootDuration) rooting = false;
    } else if (movingToPoint) {
        const glm::vec3 offset = Flat(moveTo->point - start);
        const float distance = glm::length(offset);
        if (distance > moveTo->stopThreshold) {
            // Capped at the remaining distance to avoid overshooting: at speed 4 with dt 0.1 and
            // 0.25 left, the step is 0.25 and the speed drops to 2.5.
            const float stepLength = std::min(CurrentSpeed() * dt, distance);
            horizontal = offset / distance * (stepLength / dt);
        }
    } else {
        horizontal = input * CurrentSpeed();
    }

    // Gravity, then the ground.
    if (grounded && verticalSpeed <= 0.0f && lift <= 0.0f) {
        // Standing builds up no fall speed, so walking off an edge starts the fall from 0.
        verticalSpeed = 0.0f;
    } else {
        // The absolute value lets maxFallSpeed be given with either sign.
        verticalSpeed = std::max(verticalSpeed + gravity * gravityScale * dt, -std::abs(maxFallSpeed));
    }
    glm::vec3 next = start + horizontal * dt + glm::vec3(0.0f, (verticalSpeed + lift) * dt, 0.0f);
    const float groundNext = GroundHeight(next);
    if (next.y <= groundNext) {
        next.y = groundNext;
        // Landing removes downward speed but keeps upward speed.
        verticalSpeed = std::max(verticalSpeed, 0.0f);
        grounded = true;
    } else {
        // A character 0.005 m up and not rising counts as standing; one moving upwards does not,
        // so it can leave the ground.
        grounded = next.y - groundNext <= kGroundSkin && verticalSpeed + lift <= 0.0f;
        if (grounded) verticalSpeed = 0.0f;
    }
    self.SetPosition(next);
    // Measured after the ground correction, so it reports the real displacement, not the requested
    // speed.
    velocity = (next - start) / dt;

    if (movingToPoint && !dashing && !rooting) {
        // Only horizontal distance counts, so a point above or below can be reached. The callback
        // runs before Turn and may already have changed the movement state.
        if (glm::length(Flat(moveTo->point - next)) <= moveTo->stopThreshold) FinishMoveTo(true);
    }
    Turn(dt);
}

void CharacterLocomotion::Turn(float dt) {
    SceneObject& self = character->Owner();
    std::optional<glm::vec3> desired;
    switch (CurrentFaceDirection()) {
        case FaceDirection::MovementDirection: {
            // Curve-driven movement and dashes come from the animation (a lunge, an
            // evade): the character keeps facing where it faced.
            const glm::vec3 moving = MovementDirection();
            if (!drivenStep && glm::length(moving) > 0.0f) desired = moving;
            break;
        }
        case FaceDirection::CameraDirection:
            if (SceneObject* camera = CameraHook::Object()) desired = Flat(camera->Forward());
            break;
        case FaceDirection::Target: {
            const TargetPosition& target = hasOverride ? overrideTarget : faceDirectionTarget;
            if (auto point = target.Get()) desired = Flat(*point - self.Position());
            break;
        }
    }
    const glm::vec3 current = Flat(self.Forward());
    if (desired && glm::length(*desired) > 1e-5f) {
        // This is the goal, stored at once; the object itself may need several steps to reach it.
        facing = glm::normalize(*desired);
    } else {
        // Nothing to face: keep the facing the object has now.
        if (glm::length(current) > 1e-6f) facing = glm::normalize(current);
        return;
    }
    // An object looking straight up or down has no yaw to turn from, so it takes the goal rotation
    // in one go.
    if (glm::length(current) < 1e-6f) {
        self.SetRotation(LookRotation(facing));
        return;
    }
    const float currentYaw = std::atan2(current.x, current.z);
    const float goalYaw = std::atan2(facing.x, facing.z);
    // Wrapped below to the shorter way round: from 170 to -170 degrees the difference is -340,
    // which becomes +20.
    float delta = goalYaw - currentYaw;
    const float pi = 3.14159265358979f;
    while (delta > pi) delta -= 2.0f * pi;
    while (delta < -pi) delta += 2.0f * pi;
    if (std::abs(delta) < 1e-6f) return;
    if (angularSpeed > 0.0f && std::isfinite(angularSpeed)) {
        // At 360 degrees per second and dt 0.02 a step turns at most 7.2 degrees. An angular speed
        // that is not positive and finite skips the limit and turns at once.
        const float maxTurn = glm::radians(angularSpeed) * dt;
        delta = std::clamp(delta, -maxTurn, maxTurn);
    }
    const float yaw = currentYaw + delta;
    // Built from yaw alone, so any pitch or roll the object had is dropped.
    self.SetRotation(AngleAxis(glm::degrees(yaw), glm::vec3(0, 1, 0)));
}

// ---- Character ----

void Character::Awake() {
    characterLocomotion.Bind(*this);
    characterLocomotion.facing = Flat(Owner().Forward());
    if (glm::length(characterLocomotion.facing) < 1e-6f) characterLocomotion.facing = glm::vec3(0, 0, 1);
    characterLocomotion.facing = glm::normalize(characterLocomotion.facing);
    const float ground = characterLocomotion.GroundHeight(Owner().Position());
    // Sets the starting state, so a character placed on the ground does not begin with a step of
    // falling.
    characterLocomotion.grounded = Owner().Position().y - ground <= kGroundSkin;
}

void Character::Update() { characterLocomotion.Step(static_cast<float>(GetWorld().DeltaTime())); }

CharacterAnimator* Character::GetCharacterAnimator() const {
    return Owner().GetComponentInChildren<CharacterAnimator>(true);
}

bool Character::IsHumanoid() const {
    const CharacterAnimator* animator = GetCharacterAnimator();
    return animator && animator->isHumanoid;
}

}  // namespace platform
