// Keyframe curves: a value over time, authored as keys with in and out
// tangents and evaluated by cubic Hermite interpolation between neighbouring
// keys. Before the first key and after the last one the end values hold.
#pragma once

#include <initializer_list>
#include <vector>

namespace platform {

struct Keyframe {
    float time = 0.0f;        // seconds (or any unit the curve's user chooses)
    float value = 0.0f;
    float inTangent = 0.0f;   // slope (value per time unit) arriving at the key
    float outTangent = 0.0f;  // slope leaving the key
};

class AnimationCurve {
public:
    AnimationCurve() = default;  // no keys: evaluates to 0
    AnimationCurve(std::initializer_list<Keyframe> keys);
    explicit AnimationCurve(std::vector<Keyframe> keys);

    // A curve through (time, value) pairs with flat (zero) tangents.
    static AnimationCurve Flat(std::initializer_list<std::pair<float, float>> points);
    // Two keys joined by a straight line (tangents equal to the slope).
    static AnimationCurve Linear(float timeStart, float valueStart, float timeEnd, float valueEnd);

    // The value at `time`: Hermite between the keys around it; the first key's
    // value before it, the last key's value after it; 0 without keys. A key
    // with an infinite tangent on either side of a span makes that span a step
    // (the earlier key's value holds). A non-finite time yields the first value.
    float Evaluate(float time) const;

    // Inserts a key in time order (a key at an existing time replaces it); returns its index.
    int AddKey(const Keyframe& key);
    int AddKey(float time, float value) { return AddKey(Keyframe{time, value, 0.0f, 0.0f}); }
    const std::vector<Keyframe>& Keys() const { return keys; }
    int Length() const { return static_cast<int>(keys.size()); }
    // Time of the first and last key (0 without keys).
    float StartTime() const { return keys.empty() ? 0.0f : keys.front().time; }
    float EndTime() const { return keys.empty() ? 0.0f : keys.back().time; }

private:
    void SortKeys();
    std::vector<Keyframe> keys;  // ascending time, no two at one time
};

}  // namespace platform
