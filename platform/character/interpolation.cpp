#include "platform/character/interpolation.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

constexpr float kMinSmoothTime = 1e-4f;

// The exponential decay factor of a critically damped spring over one step,
// as a third-order approximation of exp(-x) that stays accurate for x < 1 and
// stays positive for any x.
float Decay(float x) { return 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x); }

}  // namespace

float SmoothDamp(float current, float target, float& velocity, float smoothTime, float maxSpeed,
                 float deltaTime) {
    if (!(deltaTime > 0.0f)) return current;
    if (!std::isfinite(velocity)) velocity = 0.0f;
    smoothTime = std::max(kMinSmoothTime, std::isnan(smoothTime) ? kMinSmoothTime : smoothTime);
    const float omega = 2.0f / smoothTime;
    const float decay = Decay(omega * deltaTime);

    // Offset from the goal, limited by the speed cap over one smoothing time.
    float offset = current - target;
    if (!(maxSpeed < 0.0f) && std::isfinite(maxSpeed)) {
        const float limit = maxSpeed * smoothTime;
        offset = std::clamp(offset, -limit, limit);
    }
    const float goal = current - offset;

    const float impulse = (velocity + omega * offset) * deltaTime;
    velocity = (velocity - omega * impulse) * decay;
    float result = goal + (offset + impulse) * decay;

    // Arriving past the target (from either side) stops at it.
    if ((target - current > 0.0f) == (result > target)) {
        result = target;
        velocity = 0.0f;
    }
    return result;
}

glm::vec3 SmoothDamp(const glm::vec3& current, const glm::vec3& target, glm::vec3& velocity, float smoothTime,
                     float maxSpeed, float deltaTime) {
    if (!(deltaTime > 0.0f)) return current;
    if (!std::isfinite(velocity.x) || !std::isfinite(velocity.y) || !std::isfinite(velocity.z)) velocity = glm::vec3(0.0f);
    smoothTime = std::max(kMinSmoothTime, std::isnan(smoothTime) ? kMinSmoothTime : smoothTime);
    const float omega = 2.0f / smoothTime;
    const float decay = Decay(omega * deltaTime);

    glm::vec3 offset = current - target;
    if (!(maxSpeed < 0.0f) && std::isfinite(maxSpeed)) {
        const float limit = maxSpeed * smoothTime;
        const float length = glm::length(offset);
        if (length > limit && length > 0.0f) offset *= limit / length;
    }
    const glm::vec3 goal = current - offset;

    const glm::vec3 impulse = (velocity + omega * offset) * deltaTime;
    velocity = (velocity - omega * impulse) * decay;
    glm::vec3 result = goal + (offset + impulse) * decay;

    // Past the target along the approach direction: stop at it.
    if (glm::dot(target - current, result - target) > 0.0f) {
        result = target;
        velocity = glm::vec3(0.0f);
    }
    return result;
}

namespace Easing {

float ExpoInOut01(float t) {
    if (std::isnan(t)) return 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    if (t == 0.0f) return 0.0f;
    if (t == 1.0f) return 1.0f;
    const float u = t * 2.0f;
    if (u < 1.0f) return 0.5f * std::exp2(10.0f * (u - 1.0f));
    return 0.5f * (2.0f - std::exp2(-10.0f * (u - 1.0f)));
}

float ExpoInOut(float start, float end, float t) {
    const float w = ExpoInOut01(t);
    if (w == 1.0f) return end;
    return start + (end - start) * w;
}

}  // namespace Easing

glm::quat Slerp(const glm::quat& from, const glm::quat& to, float t) {
    if (std::isnan(t)) t = 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    glm::quat target = to;
    float cosine = glm::dot(from, to);
    if (cosine < 0.0f) {
        target = -to;
        cosine = -cosine;
    }
    // Nearly parallel: the arc is too short for the sine ratio to be stable.
    if (cosine > 0.9995f) return Nlerp(from, target, t);
    const float angle = std::acos(std::min(cosine, 1.0f));
    const float sine = std::sin(angle);
    const float a = std::sin((1.0f - t) * angle) / sine;
    const float b = std::sin(t * angle) / sine;
    return glm::normalize(from * a + target * b);
}

glm::quat Nlerp(const glm::quat& from, const glm::quat& to, float t) {
    if (std::isnan(t)) t = 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    const glm::quat target = glm::dot(from, to) < 0.0f ? -to : to;
    const glm::quat mixed = from * (1.0f - t) + target * t;
    const float length = glm::length(mixed);
    if (!(length > 1e-12f)) return from;
    return mixed / length;
}

}  // namespace platform
