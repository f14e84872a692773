// The camera controller and its motors.
//
// A CameraController sits on the camera's scene object and moves that object.
// Each frame (late update) it lets its current motor update, asks it for a
// position and a viewing direction, blends from where the camera was while a
// motor change is in its transition, and otherwise follows the motor with
// critically damped position smoothing and rotation smoothing unless the
// motor asks for none.
//
// A CameraMotor is a component on its own scene object; it holds one motor
// type (the behaviour) and moves its object as the type decides. Motor types
// get the motor's lifecycle: Initialize when the motor wakes (or when the
// type is given to a motor that is already awake), Start on its first run,
// FixedStep at every physics step. A motor is disabled until a controller
// switches to it (EnableMotor) and disabled again when it switches away.
#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <memory>
#include <string>

#include "platform/character/target.h"
#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/engine/scene_object.h"

namespace platform {

class CameraController;
class CameraMotor;

// When desktop orbit input is read.
enum class OrbitInput {
    MouseMove = 0,         // always
    HoldLeftButton = 1,    // while the left mouse button is held
    HoldRightButton = 2,   // while the right mouse button is held
    HoldMiddleButton = 3,  // while the middle mouse button is held
};
// True when `mode` reads orbit input this frame.
bool IsOrbitInputActive(OrbitInput mode);

// A rectangle on the screen: x, y of its lower corner, width and height.
struct ScreenRect {
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
    // Lower bounds inclusive, upper bounds exclusive.
    bool Contains(const glm::vec2& point) const {
        return point.x >= x && point.x < x + width && point.y >= y && point.y < y + height;
    }
    // This rectangle, given in fractions of the screen, in pixels.
    ScreenRect Scaled(float screenWidth, float screenHeight) const {
        return {x * screenWidth, y * screenHeight, width * screenWidth, height * screenHeight};
    }
};

namespace CameraSettings {
// Where a touch orbits the camera on a mobile platform, in fractions of the
// screen. Default: the right half (0.5, 0, 0.5, 1), leaving the left half to movement.
ScreenRect MobileOrbitRect();
void SetMobileOrbitRect(const ScreenRect& rect);  // width and height below 0 are clamped to 0
}  // namespace CameraSettings

// The behaviour of a camera motor.
class CameraMotorType {
public:
    virtual ~CameraMotorType() = default;

    // Lifecycle, forwarded by the holding motor (see the top of this file).
    virtual void Initialize(CameraMotor& holder) { motor = &holder; }
    virtual void Start() {}
    virtual void FixedStep() {}

    // Called by the camera controller.
    virtual void EnableMotor() {}
    virtual void DisableMotor() {}
    virtual void UpdateMotor() {}  // once per frame while this motor is current
    // Where the camera should stand and look (world space).
    virtual glm::vec3 GetPosition(CameraController& camera, bool withoutSmoothing) = 0;
    virtual glm::vec3 GetDirection(CameraController& camera, bool withoutSmoothing) = 0;
    // False: the controller takes the motor's pose as it is.
    virtual bool UseSmoothPosition() const { return true; }
    virtual bool UseSmoothRotation() const { return true; }

    // The holding motor and its scene object; null before Initialize or once it is gone.
    CameraMotor* Motor() const { return motor.Get(); }
    SceneObject* MotorObject() const;

protected:
    Ref<CameraMotor> motor;
};

// A camera that stands where its motor object stands and looks along its forward.
class CameraMotorTypeFixed : public CameraMotorType {
public:
    glm::vec3 GetPosition(CameraController& camera, bool withoutSmoothing) override;
    glm::vec3 GetDirection(CameraController& camera, bool withoutSmoothing) override;
};

// A camera that follows a target at an offset and looks at it; the motor
// object is moved to the camera's place each frame.
class CameraMotorTypeFollow : public CameraMotorType {
public:
    CameraTarget target;                  // what to look at; nothing resolved: the motor stays
    glm::vec3 offset{0.0f, 2.0f, -4.0f};  // camera position relative to the target, world axes

    void UpdateMotor() override;
    glm::vec3 GetPosition(CameraController& camera, bool withoutSmoothing) override;
    glm::vec3 GetDirection(CameraController& camera, bool withoutSmoothing) override;
};

class CameraMotor : public Component {
public:
    // Gives this motor its behaviour (replacing any earlier one). On a motor
    // that is already awake the type is initialised at once, so give it its
    // designer fields first (or build the motor in a template).
    void SetMotorType(std::unique_ptr<CameraMotorType> type);
    template <class T, class... Args>
    T& SetMotorType(Args&&... args) {
        auto owned = std::make_unique<T>(std::forward<Args>(args)...);
        T& added = *owned;
        SetMotorType(std::unique_ptr<CameraMotorType>(std::move(owned)));
        return added;
    }
    CameraMotorType* GetMotorType() const { return type.get(); }
    template <class T>
    T* GetMotorType() const {
        return dynamic_cast<T*>(type.get());
    }

protected:
    void Awake() override;
    void Start() override;
    void FixedUpdate() override;

private:
    std::unique_ptr<CameraMotorType> type;
    bool awake = false, started = false;
};

class CameraController : public Component {
public:
    // Designer fields.
    Ref<CameraMotor> initialCameraMotor;   // enabled when the controller first runs
    float smoothPositionDuration = 0.1f;   // s, critically damped position smoothing
    float smoothRotationDuration = 0.1f;   // s, rotation follows with factor frame time ÷ this

    // The controller on the camera hook's object, or null.
    static CameraController* Main();

    // The motor the camera follows; null before one is set or once it is gone.
    CameraMotor* CurrentCameraMotor() const { return current.Get(); }
    // Switches to `motor`, blending from the camera's present pose to the new
    // motor's over `transitionTime` seconds (0 or less: at once). Disables the
    // old motor and enables the new one. The current motor again: nothing.
    // Null: logged, nothing changes.
    void ChangeCameraMotor(CameraMotor* motor, float transitionTime);
    bool IsTransitioning() const { return transitionDuration > 0.0f; }

protected:
    void Start() override;
    void LateUpdate() override;

private:
    Ref<CameraMotor> current;
    glm::vec3 fromPosition{0.0f};
    glm::quat fromRotation{1, 0, 0, 0};
    float transitionDuration = 0.0f;  // > 0 while a transition runs
    double transitionElapsed = 0.0;
    glm::vec3 positionVelocity{0.0f};
    bool snap = true;  // the next frame takes the motor's pose without smoothing
};

}  // namespace platform
