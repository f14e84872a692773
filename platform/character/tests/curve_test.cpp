/*
 * Checks the values a keyframe curve gives and the way it stores its keys. The first test
 * evaluates curves of different shapes at chosen times against values worked out by hand. The
 * second builds a curve from unordered keys, adds more and reads back their count, order and
 * values.
 */
#include "platform/character/curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using platform::AnimationCurve;
using platform::Keyframe;

TEST(AnimationCurve, HermiteBetweenKeysAndHeldEnds) {
    // Flat tangents: the melee phase curve. Between 0 and 0.25, s = 0.5 gives h01 = 0.5.
    const AnimationCurve phase = AnimationCurve::Flat({{0.0f, 0.0f}, {0.25f, 1.0f}, {0.5f, 2.0f}, {1.0f, 2.0f}});
    // Sloped tangents: keys (0, 0, out 2) and (2, 1, in 0); at t = 1 (s = 0.5):
    // h10 * span * out + h01 * 1 = 0.125 * 2 * 2 + 0.5 = 1.0; at t = 0.5 (s = 0.25):
    // h10 = 0.140625, h01 = 0.15625, h11 = -0.046875 -> 0.5625 + 0.15625 = 0.71875.
    const AnimationCurve sloped({Keyframe{0.0f, 0.0f, 0.0f, 2.0f}, Keyframe{2.0f, 1.0f, 0.0f, 0.0f}});
    const AnimationCurve line = AnimationCurve::Linear(0.0f, 0.0f, 1.0f, 4.0f);
    // A lone key gives its value at every time; its slope of 1 is not extended to either side.
    const AnimationCurve single({Keyframe{3.0f, 7.0f, 1.0f, 1.0f}});
    const AnimationCurve empty;
    const float inf = std::numeric_limits<float>::infinity();
    // An infinite tangent makes a step: the curve holds 1 up to t = 1 (still 1 at 0.99) and is 5
    // from there on.
    const AnimationCurve stepped({Keyframe{0.0f, 1.0f, 0.0f, inf}, Keyframe{1.0f, 5.0f, 0.0f, 0.0f}});

    struct Case {
        const AnimationCurve* curve;
        float time;
        float expected;
    } cases[] = {
        {&phase, -1.0f, 0.0f},     {&phase, 0.0f, 0.0f},        {&phase, 0.125f, 0.5f},
        {&phase, 0.25f, 1.0f},     {&phase, 0.375f, 1.5f},      {&phase, 0.75f, 2.0f},
        {&phase, 5.0f, 2.0f},      {&sloped, 1.0f, 1.0f},       {&sloped, 0.5f, 0.71875f},
        {&sloped, 3.0f, 1.0f},     {&line, 0.25f, 1.0f},        {&line, 0.5f, 2.0f},
        {&single, -10.0f, 7.0f},   {&single, 10.0f, 7.0f},      {&empty, 0.5f, 0.0f},
        {&stepped, 0.99f, 1.0f},   {&stepped, 1.0f, 5.0f},
        {&phase, std::numeric_limits<float>::quiet_NaN(), 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.curve->Evaluate(c.time), c.expected, 1e-6f) << "t=" << c.time;
}

TEST(AnimationCurve, KeysAreOrderedAndOneKeyPerTime) {
    // Given out of order and with two keys at t = 1, so both sorting and merging are needed to end
    // up with two keys.
    AnimationCurve curve({Keyframe{1.0f, 10.0f}, Keyframe{0.0f, 0.0f}, Keyframe{1.0f, 20.0f}});
    ASSERT_EQ(curve.Length(), 2);
    EXPECT_FLOAT_EQ(curve.Keys()[1].value, 20.0f);  // the later of the two keys at t = 1
    // AddKey returns the index in the sorted list: 0.5 falls between 0 and 1.
    EXPECT_EQ(curve.AddKey(0.5f, 5.0f), 1);
    EXPECT_EQ(curve.AddKey(0.5f, 6.0f), 1);  // replaces
    EXPECT_EQ(curve.Length(), 3);
    EXPECT_FLOAT_EQ(curve.Evaluate(0.5f), 6.0f);
    EXPECT_FLOAT_EQ(curve.StartTime(), 0.0f);
    EXPECT_FLOAT_EQ(curve.EndTime(), 1.0f);
    // NaN has no place in the order, so the key is refused with -1 and the curve stays as it was.
    EXPECT_EQ(curve.AddKey(std::numeric_limits<float>::quiet_NaN(), 1.0f), -1);
    EXPECT_EQ(curve.Length(), 3);
}
