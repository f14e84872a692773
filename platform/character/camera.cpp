/*
 * Places the camera once per frame from its current motor. LateUpdate lets the motor's type
 * update, asks it for a position and a direction, and then writes the pose by one of three routes:
 * blend, snap or smoothing. ChangeCameraMotor picks the route for the following frames through
 * transitionDuration and snap. Motors forward their lifecycle to their type, and two flags let a
 * type that is given late catch up. The touch orbit rectangle is shared by the whole process.
 */
#include "platform/character/camera.h"

#include <algorithm>
#include <cmath>

#include "platform/character/interpolation.h"
#include "platform/engine/input.h"
#include "platform/engine/log.h"
#include "platform/engine/world.h"
#include "platform/framework/hooks.h"

namespace platform {

namespace {

// Built on first use and returned by reference, so the setter changes the same rectangle that the
// getter copies out.
ScreenRect& OrbitRect() {
    static ScreenRect rect{0.5f, 0.0f, 0.5f, 1.0f};
    return rect;
}

glm::quat Facing(const glm::vec3& direction, const glm::quat& otherwise) {
    // Written as a negated test so that a NaN length also takes the fallback; normalising a zero
    // vector would divide by zero.
    if (!(glm::length(direction) > 1e-6f)) return otherwise;
    return LookRotation(glm::normalize(direction));
}

}  // namespace

bool IsOrbitInputActive(OrbitInput mode) {
    switch (mode) {
        case OrbitInput::MouseMove: return true;
        case OrbitInput::HoldLeftButton: return Input::GetMouseButton(0);
        case OrbitInput::HoldRightButton: return Input::GetMouseButton(1);
        case OrbitInput::HoldMiddleButton: return Input::GetMouseButton(2);
    }
    return false;
}

namespace CameraSettings {
ScreenRect MobileOrbitRect() { return OrbitRect(); }
void SetMobileOrbitRect(const ScreenRect& rect) {
    ScreenRect r = rect;
    r.width = std::max(0.0f, r.width);
    r.height = std::max(0.0f, r.height);
    OrbitRect() = r;
}
}  // namespace CameraSettings

// ---- motor types ----

SceneObject* CameraMotorType::MotorObject() const {
    CameraMotor* m = motor.Get();
    return m ? &m->Owner() : nullptr;
}

glm::vec3 CameraMotorTypeFixed::GetPosition(CameraController&, bool) {
    SceneObject* o = MotorObject();
    return o ? o->Position() : glm::vec3(0.0f);
}

glm::vec3 CameraMotorTypeFixed::GetDirection(CameraController&, bool) {
    SceneObject* o = MotorObject();
    return o ? o->Forward() : glm::vec3(0, 0, 1);
}

void CameraMotorTypeFollow::UpdateMotor() {
    SceneObject* o = MotorObject();
    if (!o) return;
    auto point = target.Get();
    if (!point) return;
    o->SetPosition(*point + offset);
    // The view runs against the offset: (0, 2, -4) looks along (0, -2, 4), down and forward. A
    // zero offset gives no direction, so the rotation stays.
    if (glm::length(offset) > 1e-6f) o->SetRotation(LookRotation(-glm::normalize(offset)));
}

glm::vec3 CameraMotorTypeFollow::GetPosition(CameraController&, bool) {
    SceneObject* o = MotorObject();
    return o ? o->Position() : glm::vec3(0.0f);
}

glm::vec3 CameraMotorTypeFollow::GetDirection(CameraController&, bool) {
    SceneObject* o = MotorObject();
    if (!o) return {0, 0, 1};
    if (auto point = target.Get()) {
        const glm::vec3 d = *point - o->Position();
        if (glm::length(d) > 1e-6f) return glm::normalize(d);
    }
    return o->Forward();
}

// ---- CameraMotor ----

void CameraMotor::SetMotorType(std::unique_ptr<CameraMotorType> value) {
    // The previous type is destroyed here, so pointers to it obtained from GetMotorType dangle
    // afterwards.
    type = std::move(value);
    if (!type) return;
    // Catches up on the calls the motor has already had, Initialize before Start. A type given
    // earlier gets them from Awake and Start instead.
    if (awake) type->Initialize(*this);
    if (started) type->Start();
}

void CameraMotor::Awake() {
    awake = true;
    if (type) type->Initialize(*this);
}

void CameraMotor::Start() {
    started = true;
    if (type) type->Start();
}

void CameraMotor::FixedUpdate() {
    if (type) type->FixedStep();
}

// ---- CameraController ----

CameraController* CameraController::Main() {
    SceneObject* camera = CameraHook::Object();
    return camera ? camera->GetComponent<CameraController>() : nullptr;
}

void CameraController::Start() {
    // A motor chosen through ChangeCameraMotor before the first run wins over the initial one.
    if (!current && initialCameraMotor) {
        current = initialCameraMotor;
        if (CameraMotorType* type = current->GetMotorType()) type->EnableMotor();
        snap = true;
    }
}

void CameraController::ChangeCameraMotor(CameraMotor* motor, float transitionTime) {
    if (!motor) {
        Log::Warning("CameraController.ChangeCameraMotor: no motor given; the camera keeps its motor");
        return;
    }
    // Returning before the disable and enable calls also leaves a transition that is already
    // running to this motor undisturbed.
    if (current.Get() == motor) return;
    if (CameraMotor* old = current.Get())
        if (CameraMotorType* type = old->GetMotorType()) type->DisableMotor();
    current = motor;
    if (CameraMotorType* type = motor->GetMotorType()) type->EnableMotor();
    // The camera's own pose is taken, not the old motor's, so a switch in the middle of a blend
    // continues from there without a jump.
    fromPosition = Owner().Position();
    fromRotation = Owner().Rotation();
    transitionElapsed = 0.0;
    positionVelocity = glm::vec3(0.0f);
    if (std::isfinite(transitionTime) && transitionTime > 0.0f) {
        transitionDuration = transitionTime;
    } else {
        // Zero, negative, infinite and NaN times end up here. Clearing the duration also cancels a
        // blend still running from an earlier switch.
        transitionDuration = 0.0f;
        snap = true;
    }
}

void CameraController::LateUpdate() {
    CameraMotor* motor = current.Get();
    if (!motor) return;
    CameraMotorType* type = motor->GetMotorType();
    if (!type) return;
    const float dt = static_cast<float>(GetWorld().DeltaTime());
    SceneObject& self = Owner();

    // Must come before the pose is read: the follow type moves its object here, and reading first
    // would lag a frame behind the target.
    type->UpdateMotor();
    glm::vec3 position = type->GetPosition(*this, false);
    glm::quat rotation = Facing(type->GetDirection(*this, false), self.Rotation());

    // The end point is the motor's live pose, read again each frame, so the blend lands on a motor
    // that keeps moving.
    if (transitionDuration > 0.0f) {
        transitionElapsed += dt;
        const float t = std::clamp(static_cast<float>(transitionElapsed / transitionDuration), 0.0f, 1.0f);
        // For example, t = 0.25 gives w = 0.0625 * 2.5 = 0.156, and t = 0.5 gives 0.5.
        const float w = t * t * (3.0f - 2.0f * t);  // eases in and out of the blend
        position = glm::mix(fromPosition, position, w);
        rotation = Slerp(fromRotation, rotation, w);
        if (t >= 1.0f) transitionDuration = 0.0f;
        self.SetPositionAndRotation(position, rotation);
        return;
    }
    if (snap) {
        snap = false;
        self.SetPositionAndRotation(position, rotation);
        return;
    }
    const glm::vec3 placed = type->UseSmoothPosition()
                                 ? SmoothDamp(self.Position(), position, positionVelocity, smoothPositionDuration,
                                              kUnlimitedSpeed, dt)
                                 : position;
    glm::quat turned = rotation;
    // With a 0.02 s frame and 0.1 s duration the factor is 0.2, a fifth of the remaining turn. The
    // clamp stops a long frame from overshooting, and a duration of 0 takes the rotation directly.
    if (type->UseSmoothRotation() && smoothRotationDuration > 0.0f)
        turned = Slerp(self.Rotation(), rotation, std::clamp(dt / smoothRotationDuration, 0.0f, 1.0f));
    self.SetPositionAndRotation(placed, turned);
}

}  // namespace platform
