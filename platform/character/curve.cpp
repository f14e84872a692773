/*
 * Builds keyframe curves and reads values from them. The constructors that take keys, and through
 * them the factory functions, pass the list to SortKeys, while AddKey inserts at the sorted place,
 * so the times stay finite, ascending and distinct. Evaluate relies on this: its binary search
 * needs the order, and its division by the span needs neighbouring times to differ.
 */
#include "platform/character/curve.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/log.h"

namespace platform {

AnimationCurve::AnimationCurve(std::initializer_list<Keyframe> list) : keys(list) { SortKeys(); }

AnimationCurve::AnimationCurve(std::vector<Keyframe> list) : keys(std::move(list)) { SortKeys(); }

AnimationCurve AnimationCurve::Flat(std::initializer_list<std::pair<float, float>> points) {
    std::vector<Keyframe> list;
    list.reserve(points.size());
    for (const auto& [time, value] : points) list.push_back(Keyframe{time, value, 0.0f, 0.0f});
    return AnimationCurve(std::move(list));
}

AnimationCurve AnimationCurve::Linear(float timeStart, float valueStart, float timeEnd, float valueEnd) {
    // Equal times would divide by zero in the slope, so one key remains and valueEnd is dropped.
    if (timeStart == timeEnd) return AnimationCurve({Keyframe{timeStart, valueStart, 0.0f, 0.0f}});
    // From (0, 2) to (4, 10) the slope is 2; with both tangents equal to it the cubic reduces to
    // the line, so time 1 reads 4.
    const float slope = (valueEnd - valueStart) / (timeEnd - timeStart);
    return AnimationCurve({Keyframe{timeStart, valueStart, slope, slope}, Keyframe{timeEnd, valueEnd, slope, slope}});
}

void AnimationCurve::SortKeys() {
    // Keys with a non-finite time cannot be placed on the time line.
    const auto before = keys.size();
    // A NaN time would also break the strict ordering that the sort requires.
    std::erase_if(keys, [](const Keyframe& k) { return !std::isfinite(k.time); });
    if (keys.size() != before) Log::Warning("AnimationCurve: dropped keys whose time is not a finite number");
    // Stable, so of several keys at one time the one given last is kept.
    std::stable_sort(keys.begin(), keys.end(), [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
    std::vector<Keyframe> unique;
    unique.reserve(keys.size());
    for (const Keyframe& k : keys) {
        if (!unique.empty() && unique.back().time == k.time)
            unique.back() = k;
        else
            unique.push_back(k);
    }
    keys = std::move(unique);
}

int AnimationCurve::AddKey(const Keyframe& key) {
    if (!std::isfinite(key.time)) {
        Log::Warning("AnimationCurve: a key needs a finite time; key ignored");
        return -1;
    }
    auto it = std::lower_bound(keys.begin(), keys.end(), key.time,
                               [](const Keyframe& k, float t) { return k.time < t; });
    if (it != keys.end() && it->time == key.time) {
        *it = key;
    } else {
        it = keys.insert(it, key);
    }
    // The iterator comes from insert in the new-key case, so it is valid even if the vector
    // reallocated.
    return static_cast<int>(it - keys.begin());
}

float AnimationCurve::Evaluate(float time) const {
    if (keys.empty()) return 0.0f;
    if (!(time > keys.front().time)) return keys.front().value;  // also NaN
    if (time >= keys.back().time) return keys.back().value;

    // First key strictly after `time`; the span is [k0, k1).
    auto after = std::upper_bound(keys.begin(), keys.end(), time,
                                  [](float t, const Keyframe& k) { return t < k.time; });
    // The early returns leave a time strictly between the first and last key, so both neighbours
    // exist.
    const Keyframe& k1 = *after;
    const Keyframe& k0 = *(after - 1);
    if (std::isinf(k0.outTangent) || std::isinf(k1.inTangent)) return k0.value;

    const float span = k1.time - k0.time;
    const float s = (time - k0.time) / span;
    const float s2 = s * s;
    const float s3 = s2 * s;
    const float h00 = 2.0f * s3 - 3.0f * s2 + 1.0f;
    const float h10 = s3 - 2.0f * s2 + s;
    const float h01 = -2.0f * s3 + 3.0f * s2;
    const float h11 = s3 - s2;
    // Tangents are slopes per time unit, so the span scales them to s. With flat keys (0, 0) and
    // (2, 10), time 0.5 gives s = 0.25, h01 = 0.15625 and the value 1.5625.
    return h00 * k0.value + h10 * span * k0.outTangent + h01 * k1.value + h11 * span * k1.inTangent;
}

}  // namespace platform
