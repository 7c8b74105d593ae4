// Animation curves: a value over time through keyframes, each with a value and the slopes
// that leave it to the left (inTangent) and to the right (outTangent).
//
// Between two keys the value follows the cubic Hermite segment of their values and tangents
// (scaled by the segment's length); before the first key it holds the first value, after the
// last key the last value. A curve without keys evaluates to 0. Keys are kept in time order;
// adding a key at a time already used replaces that key. JSON form: [[time, value], ...] or
// [[time, value, inTangent, outTangent], ...]; a key of two numbers gets the slopes of the
// straight lines to its neighbours (a linear curve). Main thread only.
#pragma once

#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace engine {

struct Keyframe {
    float time = 0;
    float value = 0;
    float inTangent = 0;
    float outTangent = 0;
};

class AnimationCurve {
public:
    AnimationCurve() = default;
    explicit AnimationCurve(std::vector<Keyframe> keys);

    // A straight line from (t0, v0) to (t1, v1).
    static AnimationCurve Linear(float t0, float v0, float t1, float v1);
    // One value for every time.
    static AnimationCurve Constant(float t0, float t1, float value);
    // Throws std::runtime_error for malformed JSON.
    static AnimationCurve fromJson(const nlohmann::json& j);

    float Evaluate(float time) const;
    // Returns the index the key took.
    int AddKey(Keyframe key);
    const std::vector<Keyframe>& keys() const { return mKeys; }
    int length() const { return static_cast<int>(mKeys.size()); }

private:
    std::vector<Keyframe> mKeys;
};

}  // namespace engine
