// Smoothing, easing and rotation interpolation used by characters, cameras
// and interface bars.
#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <limits>

namespace platform {

inline constexpr float kUnlimitedSpeed = std::numeric_limits<float>::infinity();

// Critically damped smoothing of `current` towards `target`.
//   velocity    the caller's state (units per second), read and updated
//   smoothTime  seconds to reach the target roughly; below 1e-4 s it counts as 1e-4 s
//   maxSpeed    cap on the speed (units per second); kUnlimitedSpeed for none
//   deltaTime   the frame's time step (seconds); 0 or less changes nothing
// Never passes the target: when a step would overshoot, the result is the
// target and the velocity is set so the next step stays there.
float SmoothDamp(float current, float target, float& velocity, float smoothTime,
                 float maxSpeed, float deltaTime);
glm::vec3 SmoothDamp(const glm::vec3& current, const glm::vec3& target, glm::vec3& velocity,
                     float smoothTime, float maxSpeed, float deltaTime);

namespace Easing {
// Exponential ease-in-out (Penner's): from `start` at t = 0 to `end` at t = 1,
// halfway at t = 0.5; t is clamped to [0, 1].
float ExpoInOut(float start, float end, float t);
// The same shape on [0, 1] (the weight, not the value).
float ExpoInOut01(float t);
}  // namespace Easing

// Spherical interpolation along the shorter arc, t clamped to [0, 1]; the result is unit length.
glm::quat Slerp(const glm::quat& from, const glm::quat& to, float t);
// Normalised linear interpolation along the shorter arc, t clamped to [0, 1];
// cheaper than Slerp, same end points, not constant in angular speed.
glm::quat Nlerp(const glm::quat& from, const glm::quat& to, float t);

}  // namespace platform
