/*
 * Checks the numeric helpers for motion: damped smoothing, exponential easing and rotation
 * blending. The smoothing tests feed each result and its velocity back into the next call, as a
 * frame loop would, and look at every step as well as the end. The easing and rotation tests
 * compare single calls with known values and try factors outside 0 to 1.
 */
#include "platform/character/interpolation.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/engine/scene_object.h"

using namespace platform;

TEST(SmoothDamp, ConvergesWithoutOvershoot) {
    struct Case {
        float start, target, smoothTime, maxSpeed;
    } cases[] = {
        {0.0f, 1.0f, 0.25f, kUnlimitedSpeed},
        {10.0f, -5.0f, 0.1f, kUnlimitedSpeed},
        {0.0f, 100.0f, 0.3f, 20.0f},   // speed cap
        {0.0f, 1.0f, 0.0f, kUnlimitedSpeed},  // smallest smoothing time: arrives at once, never passes
    };
    const float dt = 1.0f / 64.0f;
    for (const Case& c : cases) {
        // SmoothDamp reads and updates velocity on each call, so it has to live across the steps
        // and start at 0 for each case.
        float value = c.start, velocity = 0.0f;
        // The sign lets one pair of checks serve both ways: going from 10 to -5, a step from 10 to
        // 9 gives (9 - 10) * -1 = 1, which counts as forward.
        const float direction = c.target > c.start ? 1.0f : -1.0f;
        float previous = value;
        // 20 s of steps. The capped case needs at least 100 / 20 = 5 s to arrive.
        for (int i = 0; i < 64 * 20; ++i) {
            value = SmoothDamp(value, c.target, velocity, c.smoothTime, c.maxSpeed, dt);
            EXPECT_GE((value - previous) * direction, 0.0f) << "moved backwards at step " << i;
            EXPECT_LE((value - c.target) * direction, 0.0f) << "passed the target at step " << i;
            // At the cap of 20 one step may cover 20 / 64 = 0.3125; the factor 1.001 leaves room
            // for rounding.
            if (std::isfinite(c.maxSpeed)) {
                EXPECT_LE(std::abs(value - previous), c.maxSpeed * dt * 1.001f);
            }
            previous = value;
        }
        EXPECT_NEAR(value, c.target, 1e-3f) << c.start << " -> " << c.target;
    }
    // About 60% of the way after one smoothing time, as a critically damped spring.
    float value = 0.0f, velocity = 0.0f;
    // 16 steps are 0.25 s, one smoothing time. The spring then stands at 1 - 3 * e^-2 = 0.594.
    for (int i = 0; i < 16; ++i) value = SmoothDamp(value, 1.0f, velocity, 0.25f, kUnlimitedSpeed, dt);
    EXPECT_NEAR(value, 0.594f, 0.02f);
    // A zero step changes nothing.
    EXPECT_FLOAT_EQ(SmoothDamp(0.5f, 1.0f, velocity, 0.25f, kUnlimitedSpeed, 0.0f), 0.5f);
}

TEST(SmoothDamp, VectorConvergesAlongTheLine) {
    const glm::vec3 target(3.0f, -1.0f, 2.0f);
    glm::vec3 value(0.0f), velocity(0.0f);
    float previousDistance = glm::length(target);
    for (int i = 0; i < 64 * 5; ++i) {
        value = SmoothDamp(value, target, velocity, 0.2f, kUnlimitedSpeed, 1.0f / 64.0f);
        const float distance = glm::length(target - value);
        EXPECT_LE(distance, previousDistance + 1e-6f);
        // Stays on the segment from the start to the target.
        EXPECT_NEAR(glm::length(glm::cross(value, target)), 0.0f, 1e-4f);
        // The cross product is also zero on the far side of the origin; the sign of the dot
        // product rules that out.
        EXPECT_GE(glm::dot(value, target), 0.0f);
        previousDistance = distance;
    }
    EXPECT_NEAR(glm::length(target - value), 0.0f, 1e-3f);
}

TEST(Easing, ExpoInOutEndsAndMiddle) {
    struct Case {
        float t, expected;
    } cases[] = {{-1.0f, 10.0f}, {0.0f, 10.0f}, {0.5f, 20.0f}, {1.0f, 30.0f}, {2.0f, 30.0f},
                 // 0.25: 0.5 * 2^(10 * (0.5 - 1)) = 0.5 / 32; 0.75: 1 - that.
                 {0.25f, 10.0f + 20.0f * (0.5f / 32.0f)}, {0.75f, 30.0f - 20.0f * (0.5f / 32.0f)}};
    for (const Case& c : cases) EXPECT_NEAR(Easing::ExpoInOut(10.0f, 30.0f, c.t), c.expected, 1e-4f) << c.t;
    // Monotonic on [0, 1].
    float previous = 0.0f;
    for (int i = 0; i <= 100; ++i) {
        const float w = Easing::ExpoInOut01(i / 100.0f);
        EXPECT_GE(w, previous);
        previous = w;
    }
}

TEST(Rotation, SlerpAndNlerp) {
    const glm::quat a(1, 0, 0, 0);
    const glm::quat b = AngleAxis(90.0f, {0, 1, 0});
    const glm::quat half = AngleAxis(45.0f, {0, 1, 0});
    // The dot product of two unit quaternions is the cosine of half the angle, hence the doubling.
    // The absolute value treats q and -q as one rotation, and the minimum keeps rounding from
    // pushing acos out of its domain.
    auto angleBetween = [](const glm::quat& p, const glm::quat& q) {
        return glm::degrees(2.0f * std::acos(std::min(1.0f, std::abs(glm::dot(p, q)))));
    };
    EXPECT_NEAR(angleBetween(Slerp(a, b, 0.5f), half), 0.0f, 0.05f);
    EXPECT_NEAR(angleBetween(Slerp(a, b, 0.25f), AngleAxis(22.5f, {0, 1, 0})), 0.0f, 0.05f);
    EXPECT_NEAR(angleBetween(Nlerp(a, b, 0.5f), half), 0.0f, 0.05f);  // symmetric at the middle
    // Nlerp is not uniform in angle: a quarter of the way falls short of 22.5 degrees... by less than 2.
    const float quarter = angleBetween(Nlerp(a, b, 0.25f), a);
    // The value is about 21.6 degrees.
    EXPECT_GT(quarter, 20.0f);
    EXPECT_LT(quarter, 22.5f + 0.05f);
    // Ends, clamping and the shorter arc (b and -b are one rotation).
    for (auto f : {&Slerp, &Nlerp}) {
        EXPECT_NEAR(angleBetween(f(a, b, 0.0f), a), 0.0f, 0.05f);
        EXPECT_NEAR(angleBetween(f(a, b, 1.0f), b), 0.0f, 0.05f);
        EXPECT_NEAR(angleBetween(f(a, b, 3.0f), b), 0.0f, 0.05f);
        // Without flipping -b first, the blend would take the long way round and end 180 degrees
        // from half.
        EXPECT_NEAR(angleBetween(f(a, -b, 0.5f), half), 0.0f, 0.05f);
        EXPECT_NEAR(glm::length(f(a, b, 0.3f)), 1.0f, 1e-5f);
    }
}
