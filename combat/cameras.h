// Combat cameras: two motor types for the framework's camera controller, the
// wall probe they share, and the field-of-view tween.
//
//   CameraMotorTypeAiming     orbits a target, driven by mouse or touch, with
//                             wheel zoom and pull-in against walls
//   CameraMotorTypeTargeting  stands behind an anchor on the line from the
//                             locked target through the anchor, looking at it
//
// Each makes a child object, the pivot, on its motor's object. The wall probe
// runs at every physics step while the motor is enabled and allocates nothing.
#pragma once

#include <array>
#include <glm/glm.hpp>

#include "platform/character/camera.h"
#include "platform/engine/routine.h"
#include "platform/framework/properties.h"
#include "platform/framework/selectors.h"
#include "platform/physics/physics.h"

namespace Brastoke::Combat {

// Every layer but layer 2.
inline constexpr int kWallClipLayers = ~(1 << 2);

class WallDetector {
public:
    std::array<platform::RaycastHit, 50> HitsBuffer{};

    // How far along `direction` from `cameraPosition` the camera may stand,
    // in [near, far]: the nearest hit of a sphere of `wallClipRadius` that is
    // neither `targetTransform` nor below it. The far limit without a camera
    // registered with the camera hook, or without such a hit.
    float GetDistance(float zoomLimitX, float zoomLimitY, float wallClipRadius, int wallClipLayerMask,
                      const glm::vec3& direction, const glm::vec3& cameraPosition,
                      const platform::SceneObject* targetTransform);
};

class CameraMotorTypeAiming : public platform::CameraMotorType {
public:
    static constexpr const char* NAME = "Combat Aiming Camera";
    static constexpr const char* INPUT_MOUSE_X = "Mouse X";
    static constexpr const char* INPUT_MOUSE_Y = "Mouse Y";
    static constexpr const char* INPUT_MOUSE_W = "Mouse ScrollWheel";

    platform::ObjectSelector target;           // default the player
    glm::vec3 targetOffset{0.0f, 1.0f, 0.0f};  // in the target's local space
    glm::vec3 pivotOffset{0.0f};
    bool allowOrbitInput = true;
    platform::OrbitInput orbitInput = platform::OrbitInput::MouseMove;
    float orbitSpeed = 25.0f;
    float maxPitch = 120.0f;  // degrees, whole range centred on 0
    platform::Vector2Property sensitivity{10.0f, 10.0f};
    bool allowZoom = true;
    float zoomSpeed = 25.0f;
    float initialZoom = 3.0f;  // m
    float zoomSensitivity = 5.0f;
    glm::vec2 zoomLimits{1.0f, 10.0f};  // (near, far), m
    bool avoidWallClip = true;
    float wallClipRadius = 0.4f;
    int wallClipLayerMask = kWallClipLayers;
    platform::Ref<platform::SceneObject> pivot;

    // State.
    bool motorEnabled = false;
    float targetRotationX = 0.0f;  // yaw, degrees
    float targetRotationY = 0.0f;  // pitch, degrees
    glm::vec3 _velocityPosition{0.0f};
    float desiredZoom = 0.0f, currentZoom = 0.0f, targetZoom = 0.0f, wallConstrainZoom = 0.0f;
    WallDetector wallAvoider;

    void SetTargetRotation(float x, float y) {
        targetRotationX = x;
        targetRotationY = y;
    }

    void Initialize(platform::CameraMotor& holder) override;
    void Start() override;
    void FixedStep() override;
    void EnableMotor() override;
    void DisableMotor() override { motorEnabled = false; }
    void UpdateMotor() override;
    glm::vec3 GetPosition(platform::CameraController& camera, bool withoutSmoothing) override;
    glm::vec3 GetDirection(platform::CameraController& camera, bool withoutSmoothing) override;
    bool UseSmoothPosition() const override { return false; }
    bool UseSmoothRotation() const override { return false; }

private:
    glm::vec2 OrbitInputDegrees() const;
};

class CameraMotorTypeTargeting : public platform::CameraMotorType {
public:
    static constexpr const char* NAME = "Combat Targeting Camera";

    platform::ObjectSelector anchor;  // default the player
    glm::vec3 anchorOffset{0.0f};     // in the anchor's local directions
    float anchorDistance = 3.0f;      // m
    float horizontalOffset = 0.0f;    // m
    platform::CameraTarget target;    // a fixed position, rewritten by the targeter
    glm::vec3 pivotOffset{0.0f};
    bool avoidWallClip = true;
    float wallClipRadius = 0.4f;
    int wallClipLayerMask = kWallClipLayers;
    static constexpr float zoomLimitY = 10.0f;  // far limit of the wall probe
    static constexpr float zoomLimitX = 1.0f;   // near limit

    platform::Ref<platform::SceneObject> pivot;
    bool motorEnabled = false;
    WallDetector wallAvoider;
    float wallConstrainZoom = zoomLimitY;

    void Initialize(platform::CameraMotor& holder) override;
    void FixedStep() override;
    void EnableMotor() override;
    void DisableMotor() override { motorEnabled = false; }
    void UpdateMotor() override;
    glm::vec3 GetPosition(platform::CameraController& camera, bool withoutSmoothing) override;
    glm::vec3 GetDirection(platform::CameraController& camera, bool withoutSmoothing) override;
};

class CameraManager {
public:
    // Tweens the field of view of the camera-hook camera to `fieldOfView`
    // (degrees) over `duration` seconds with an exponential ease-in-out; a
    // duration of 0 applies it at once. Without a camera it logs a warning and ends.
    static platform::Routine ChangeFieldOfView(float fieldOfView, float duration);
};

}  // namespace Brastoke::Combat
