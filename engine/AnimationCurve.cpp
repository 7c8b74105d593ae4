/*
 * Builds time-sorted key lists and samples them as cubic Hermite curves. The constructor, the two
 * factories and the JSON reader all feed their keys through AddKey, which alone writes mKeys and
 * keeps the times strictly increasing. Evaluate depends on that order for its binary search and
 * for a segment length that is not zero.
 */
#include "engine/AnimationCurve.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace engine {

AnimationCurve::AnimationCurve(std::vector<Keyframe> keys) {
    for (const Keyframe& k : keys) AddKey(k);
}

AnimationCurve AnimationCurve::Linear(float t0, float v0, float t1, float v1) {
    // Equal times would make the slope a division by zero. Constant then adds two keys at one
    // time, the second replacing the first, so a single key with v1 remains.
    if (t0 == t1) return Constant(t0, t1, v1);
    const float slope = (v1 - v0) / (t1 - t0);
    return AnimationCurve({{t0, v0, 0, slope}, {t1, v1, slope, 0}});
}

AnimationCurve AnimationCurve::Constant(float t0, float t1, float value) {
    return AnimationCurve({{t0, value, 0, 0}, {t1, value, 0, 0}});
}

int AnimationCurve::AddKey(Keyframe key) {
    if (!std::isfinite(key.time)) throw std::invalid_argument("a curve key needs a finite time");
    // lower_bound finds the first key not earlier than the new one: either the key to replace or
    // the place where an insertion keeps the order. An insertion moves the later keys up, so
    // indices returned earlier may shift.
    auto it = std::lower_bound(mKeys.begin(), mKeys.end(), key.time,
                               [](const Keyframe& k, float t) { return k.time < t; });
    if (it != mKeys.end() && it->time == key.time) {
        *it = key;
    } else {
        it = mKeys.insert(it, key);
    }
    return static_cast<int>(it - mKeys.begin());
}

float AnimationCurve::Evaluate(float t) const {
    if (mKeys.empty()) return 0;
    if (t <= mKeys.front().time) return mKeys.front().value;
    if (t >= mKeys.back().time) return mKeys.back().value;
    // For a t strictly between the first and last times, the first key later than t has a key
    // before it, and dt is above zero.
    auto hi = std::upper_bound(mKeys.begin(), mKeys.end(), t, [](float v, const Keyframe& k) { return v < k.time; });
    const Keyframe& b = *hi;
    const Keyframe& a = *(hi - 1);
    const float dt = b.time - a.time;
    if (!std::isfinite(a.outTangent) || !std::isfinite(b.inTangent)) return a.value;  // stepped
    const float s = (t - a.time) / dt;
    const float s2 = s * s, s3 = s2 * s;
    // At s = 0.5 the weights are 0.5, 0.125, 0.5 and -0.125. Tangents are slopes per unit of time,
    // so dt scales them to the segment.
    const float h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
    return h00 * a.value + h10 * dt * a.outTangent + h01 * b.value + h11 * dt * b.inTangent;
}

AnimationCurve AnimationCurve::fromJson(const nlohmann::json& j) {
    auto bad = [] { throw std::runtime_error("a curve must be an array of [time, value] or [time, value, in, out]"); };
    if (!j.is_array()) bad();
    std::vector<Keyframe> keys;
    std::vector<bool> given;
    for (const auto& k : j) {
        if (!k.is_array() || (k.size() != 2 && k.size() != 4)) bad();
        for (const auto& n : k)
            if (!n.is_number()) bad();
        Keyframe f{k[0].get<float>(), k[1].get<float>(), 0, 0};
        if (k.size() == 4) {
            f.inTangent = k[2].get<float>();
            f.outTangent = k[3].get<float>();
        }
        keys.push_back(f);
        given.push_back(k.size() == 4);
    }
    std::vector<std::size_t> order(keys.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorting indices keeps keys and given aligned and in file order, so a later duplicate time
    // still replaces an earlier one in the constructor. For [0,0], [2,4], [3,4] the middle key
    // gets inTangent 2 and outTangent 0.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a].time < keys[b].time; });
    for (std::size_t n = 0; n < order.size(); ++n) {
        Keyframe& k = keys[order[n]];
        if (given[order[n]]) continue;
        if (n > 0) {
            const Keyframe& p = keys[order[n - 1]];
            if (k.time > p.time) k.inTangent = (k.value - p.value) / (k.time - p.time);
        }
        if (n + 1 < order.size()) {
            const Keyframe& q = keys[order[n + 1]];
            if (q.time > k.time) k.outTangent = (q.value - k.value) / (q.time - k.time);
        }
    }
    return AnimationCurve(std::move(keys));
}

}  // namespace engine
