/*
 * Drives two camera motors, a wall probe and a field-of-view tween. For each motor Initialize
 * makes the pivot, EnableMotor resets the wall limit, FixedStep measures the room before a wall,
 * and UpdateMotor applies that limit when it places things. The aiming motor keeps its own object
 * at the target and puts the camera on the pivot, out along that object's forward axis; the
 * targeting motor moves its own object, which is itself the camera's place. wallConstrainZoom
 * carries the result from the physics step to the frame update.
 */
#include "combat/cameras.h"

#include <algorithm>
#include <cmath>

#include "platform/character/interpolation.h"
#include "platform/engine/input.h"
#include "platform/engine/log.h"
#include "platform/engine/world.h"
#include "platform/framework/hooks.h"
#include "platform/presentation/camera.h"
#include "platform/presentation/screen.h"

namespace Brastoke::Combat {

using platform::SceneObject;

namespace {

// The identity rotation makes the pivot's forward axis that of the motor, so a probe along the
// pivot's Forward() follows the line on which the zoom moves it.
SceneObject& MakePivot(SceneObject& motor, const glm::vec3& localPosition) {
    SceneObject& p = motor.GetWorld().CreateObject(motor.Name() + " Pivot", &motor);
    p.SetLocalRotation(glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    p.SetLocalPosition(localPosition);
    return p;
}

}  // namespace

// ---- WallDetector ----

float WallDetector::GetDistance(float zoomLimitX, float zoomLimitY, float wallClipRadius, int wallClipLayerMask,
                                const glm::vec3& direction, const glm::vec3& cameraPosition,
                                const SceneObject* targetTransform) {
    if (!platform::CameraHook::Object()) return zoomLimitY;
    const float r = wallClipRadius;
    // The cast starts one radius out from the camera position, and the hits go into the fixed
    // buffer. The loop below relies on no order among them and looks at each one.
    const int count = platform::Physics::SphereCastNonAlloc(cameraPosition + direction * r, r, direction, HitsBuffer,
                                                            zoomLimitY, wallClipLayerMask,
                                                            platform::QueryTriggerInteraction::Ignore);
    bool found = false;
    float nearest = zoomLimitY;
    for (int i = 0; i < count; ++i) {
        const platform::RaycastHit& hit = HitsBuffer[static_cast<size_t>(i)];
        if (!hit.collider) continue;
        // The probe starts at the target, so without this test the target's own colliders would
        // count as a wall and pull the camera in.
        if (targetTransform && hit.collider->Owner().IsChildOf(*targetTransform)) continue;
        // Adds back the radius by which the start was moved, to measure from cameraPosition again:
        // with radius 0.4 a hit at 2.0 gives 2.4. A hit at 0.2 gives 0.6, which the clamp raises
        // to a near limit of 1.
        const float d = hit.distance + r;
        if (!found || d < nearest) nearest = d;
        found = true;
    }
    if (!found) return zoomLimitY;
    return std::clamp(nearest, zoomLimitX, zoomLimitY);
}

// ---- aiming motor ----

void CameraMotorTypeAiming::Initialize(platform::CameraMotor& holder) {
    CameraMotorType::Initialize(holder);
    // A pivot that is already set is kept, so a second Initialize makes no second child.
    if (!pivot) pivot = &MakePivot(holder.Owner(), glm::vec3(0.0f, 0.0f, initialZoom) + pivotOffset);
}

void CameraMotorTypeAiming::Start() {
    SceneObject* self = MotorObject();
    if (!self) return;
    if (SceneObject* t = target.Get(self)) {
        const glm::vec3 e = t->EulerAngles();
        // The motor faces from the target towards the camera, so half a turn puts the pivot behind
        // the target: a target yaw of 90 gives 270, and GetDirection, which negates the forward
        // axis, looks along 90 again.
        targetRotationX = e.y + 180.0f;
        // Euler angles come in [0, 360); the pitch range is centred on 0, so a
        // target pitched a little upwards (350) must start at -10, not be
        // clamped to the top of the range.
        targetRotationY = e.x > 180.0f ? e.x - 360.0f : e.x;
        self->SetPositionAndRotation(t->Position() + targetOffset,
                                     platform::FromEuler({targetRotationY, targetRotationX, 0.0f}));
    }
    wallAvoider = WallDetector();
}

// Snaps the rotation to the stored angles, so the view does not swing over from wherever the
// object last pointed. The wall limit opens to the far limit until the next physics step measures
// it.
void CameraMotorTypeAiming::EnableMotor() {
    if (SceneObject* self = MotorObject()) self->SetRotation(platform::FromEuler({targetRotationY, targetRotationX, 0.0f}));
    motorEnabled = true;
    desiredZoom = currentZoom = initialZoom;
    wallConstrainZoom = zoomLimits.y;
}

// Yaw and pitch change for this frame. Both input paths scale by the time scale, so a paused game
// (scale 0) does not orbit.
glm::vec2 CameraMotorTypeAiming::OrbitInputDegrees() const {
    if (!allowOrbitInput) return {0.0f, 0.0f};
    SceneObject* self = MotorObject();
    const glm::vec2 s = sensitivity.GetValue(self);
    const float timeScale = static_cast<float>(platform::Time::TimeScale());
    if (platform::Input::IsMobilePlatform()) {
        const int touches = platform::Input::TouchCount();
        if (touches == 0) return {0.0f, 0.0f};
        const float w = static_cast<float>(platform::Screen::Width());
        const float h = static_cast<float>(platform::Screen::Height());
        const platform::ScreenRect rect = platform::CameraSettings::MobileOrbitRect().Scaled(w, h);
        for (int i = 0; i < touches; ++i) {
            const platform::Touch touch = platform::Input::GetTouch(i);
            if (touch.phase != platform::TouchPhase::Moved || !rect.Contains(touch.position)) continue;
            // The first touch that moved inside the rectangle decides alone; several fingers do
            // not add up. Both axes divide by the width, so equal finger travel turns equally
            // before sensitivity: 192 pixels on a 1920 wide screen at sensitivity 10 give 10
            // degrees.
            return {timeScale * (s.x * (touch.deltaPosition.x / w) * 10.0f),
                    timeScale * (s.y * (touch.deltaPosition.y / w) * 10.0f)};
        }
        return {0.0f, 0.0f};
    }
    if (!platform::IsOrbitInputActive(orbitInput)) return {0.0f, 0.0f};
    // The headless platform has no cursor lock, so the lock-mode change that
    // would swallow one frame of input never happens here.
    return {s.x * platform::Input::GetAxis(INPUT_MOUSE_X) * timeScale,
            s.y * platform::Input::GetAxis(INPUT_MOUSE_Y) * timeScale};
}

void CameraMotorTypeAiming::UpdateMotor() {
    SceneObject* self = MotorObject();
    if (!self) return;
    const float dt = static_cast<float>(platform::Time::DeltaTime());
    const glm::vec2 d = OrbitInputDegrees();
    // The remainder keeps the yaw from growing without bound, and losing float precision, after
    // many turns. The pitch is held to half of maxPitch on each side: 120 allows -60 to 60.
    targetRotationX = std::fmod(targetRotationX + d.x, 360.0f);
    targetRotationY = std::clamp(std::fmod(targetRotationY + d.y, 360.0f), -maxPitch / 2.0f, maxPitch / 2.0f);

    const platform::CameraController* controller = platform::CameraController::Main();
    const float smoothTime = controller ? controller->smoothPositionDuration : 0.1f;
    if (SceneObject* t = target.Get(self)) {
        const glm::vec3 goal = t->TransformPoint(targetOffset);
        self->SetPosition(
            platform::SmoothDamp(self->Position(), goal, _velocityPosition, smoothTime, platform::kUnlimitedSpeed, dt));
    }
    // Turns by a share of the remaining angle: a frame of 0.02 s at orbitSpeed 25 covers half of
    // it. From 0.04 s on the share is capped at 1, so a slow frame cannot overshoot.
    self->SetRotation(platform::Nlerp(self->Rotation(), platform::FromEuler({targetRotationY, targetRotationX, 0.0f}),
                                      std::clamp(dt * orbitSpeed, 0.0f, 1.0f)));
    // std::clamp needs its upper bound to be no less than the lower, hence the std::max below for
    // limits set the wrong way round. A wheel step of 0.1 at sensitivity 5 brings the camera 0.5 m
    // nearer.
    const float nearLimit = zoomLimits.x, farLimit = zoomLimits.y;
    if (allowZoom)
        desiredZoom = std::clamp(desiredZoom - platform::Input::GetAxis(INPUT_MOUSE_W) * zoomSensitivity, nearLimit,
                                 std::max(nearLimit, farLimit));
    // The wall limit shortens currentZoom but leaves desiredZoom alone, so the chosen distance
    // returns once the wall is gone: desired 5 with a wall at 2.4 gives 2.4, then 5 again.
    currentZoom = std::min(std::max(desiredZoom, nearLimit), wallConstrainZoom);
    targetZoom += (currentZoom - targetZoom) * std::clamp(dt * zoomSpeed, 0.0f, 1.0f);
    if (SceneObject* p = pivot.Get()) p->SetLocalPosition(glm::vec3(0.0f, 0.0f, targetZoom) + pivotOffset);
}

void CameraMotorTypeAiming::FixedStep() {
    // Reset before the early return, so that turning the probe off leaves no old wall distance
    // behind.
    wallConstrainZoom = zoomLimits.y;
    SceneObject* self = MotorObject();
    SceneObject* p = pivot.Get();
    if (!motorEnabled || !avoidWallClip || !self || !p) return;
    wallConstrainZoom = wallAvoider.GetDistance(zoomLimits.x, zoomLimits.y, wallClipRadius, wallClipLayerMask,
                                                p->Forward(), self->Position(), target.Get(self));
}

// The camera stands on the pivot; the motor's own object stays at the target and serves when there
// is no pivot.
glm::vec3 CameraMotorTypeAiming::GetPosition(platform::CameraController&, bool) {
    if (SceneObject* p = pivot.Get()) return p->Position();
    SceneObject* self = MotorObject();
    return self ? self->Position() : glm::vec3(0.0f);
}

glm::vec3 CameraMotorTypeAiming::GetDirection(platform::CameraController&, bool) {
    SceneObject* self = MotorObject();
    return self ? -self->Forward() : glm::vec3(0.0f, 0.0f, -1.0f);
}

// ---- targeting motor ----

void CameraMotorTypeTargeting::Initialize(platform::CameraMotor& holder) {
    CameraMotorType::Initialize(holder);
    if (!pivot) pivot = &MakePivot(holder.Owner(), glm::vec3(0.0f, 0.0f, 1.0f) + pivotOffset);
}

void CameraMotorTypeTargeting::EnableMotor() {
    motorEnabled = true;
    wallConstrainZoom = zoomLimitY;
}

void CameraMotorTypeTargeting::UpdateMotor() {
    SceneObject* self = MotorObject();
    if (!self) return;
    SceneObject* a = anchor.Get(self);
    if (!a) return;
    const auto w = target.Get();
    if (!w) return;
    // The offset turns with the anchor but is not scaled by it.
    const glm::vec3 A = a->Position() + a->Rotation() * anchorOffset;
    // The object goes to the anchor before LookAt, so that the view direction is taken from there
    // and not from where the last frame left the camera.
    self->SetPosition(A);
    self->LookAt(*w);
    const glm::vec3 away = A - *w;
    // With the anchor practically on the locked position there is no direction, and normalising a
    // zero vector would give NaN; a zero vector means no step back.
    const glm::vec3 d = glm::length(away) <= 1e-5f ? glm::vec3(0.0f) : glm::normalize(away);
    self->Translate(d * std::min(wallConstrainZoom, anchorDistance));
    // Applied after LookAt and not followed by another, so the sideways shift does not turn the
    // view.
    self->Translate(self->Right() * horizontalOffset);
}

void CameraMotorTypeTargeting::FixedStep() {
    wallConstrainZoom = zoomLimitY;
    SceneObject* self = MotorObject();
    SceneObject* p = pivot.Get();
    if (!motorEnabled || !avoidWallClip || !self || !p) return;
    wallConstrainZoom = wallAvoider.GetDistance(zoomLimitX, zoomLimitY, wallClipRadius, wallClipLayerMask, p->Forward(),
                                                self->Position(), anchor.Get(self));
}

glm::vec3 CameraMotorTypeTargeting::GetPosition(platform::CameraController&, bool) {
    SceneObject* self = MotorObject();
    return self ? self->Position() : glm::vec3(0.0f);
}

// This motor looks along its own forward axis, while the aiming motor looks against it.
glm::vec3 CameraMotorTypeTargeting::GetDirection(platform::CameraController&, bool) {
    SceneObject* self = MotorObject();
    return self ? self->Forward() : glm::vec3(0.0f, 0.0f, 1.0f);
}

// ---- CameraManager ----

platform::Routine CameraManager::ChangeFieldOfView(float fieldOfView, float duration) {
    SceneObject* hooked = platform::CameraHook::Object();
    platform::Ref<platform::Camera> camera(hooked ? hooked->GetComponentInChildren<platform::Camera>() : nullptr);
    if (!camera) {
        platform::Log::Warning("CameraManager.ChangeFieldOfView: no camera is registered with the camera hook; "
                               "the field of view is left as it is");
        co_return;
    }
    // Also keeps the division by duration below away from zero.
    if (std::fabs(duration) < 1e-6f) {
        camera->fieldOfView = fieldOfView;
        co_return;
    }
    const float start = camera->fieldOfView;
    float t = 0.0f;
    while (t <= 1.0f) {
        // The step is a share of the duration: 0.3 s frames over 0.5 s give 0.6, then 1.2. As t
        // can pass 1, the end value is set exactly after the loop.
        t += static_cast<float>(platform::Time::DeltaTime()) / duration;
        // Tested again after each wait, as the camera may have gone between frames.
        if (!camera) co_return;
        camera->fieldOfView = platform::Easing::ExpoInOut(start, fieldOfView, t);
        co_await platform::NextFrame{};
    }
    if (!camera) co_return;
    camera->fieldOfView = fieldOfView;
    co_await platform::NextFrame{};
}

}  // namespace Brastoke::Combat
