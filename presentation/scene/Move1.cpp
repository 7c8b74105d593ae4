/*
 * Carries an object round a loop of points with an easing step per frame. start aims at the first
 * point and orientation; update checks for arrival, advances both indexes when it is reached, and
 * then moves and turns towards the targets.
 */
#include "presentation/scene/Move1.h"

#include <nlohmann/json.hpp>

#include "engine/FieldReader.h"
#include "engine/Transform.h"

namespace Client {

namespace {

// A share per frame, not per second, so speed follows the frame rate. From 10 units away the first
// step is 0.1 and the next 0.099.
constexpr float kEase = 0.01f;

// Normalised linear blend along the shorter way round.
engine::Quaternion blend(engine::Quaternion a, engine::Quaternion b, float t) {
    // A quaternion and its negation are the same rotation, so flipping b on a negative dot product
    // avoids the long way round.
    const float s = engine::Quaternion::Dot(a, b) < 0 ? -1.0f : 1.0f;
    engine::Quaternion q{a.x + (s * b.x - a.x) * t, a.y + (s * b.y - a.y) * t, a.z + (s * b.z - a.z) * t,
                         a.w + (s * b.w - a.w) * t};
    return q.normalized();
}

void readPoints(const nlohmann::json& f, const char* m, std::vector<engine::Vector3>& out) {
    if (!f.contains(m)) return;
    if (!f[m].is_array()) engine::fields::fail(m, "an array of [x, y, z]");
    out.clear();
    for (const auto& p : f[m]) {
        engine::Vector3 v;
        // The point is wrapped in a small object because read takes a field by name.
        engine::fields::read(nlohmann::json{{"p", p}}, "p", v);
        out.push_back(v);
    }
}

}  // namespace

// The test is strict and uses the squared distance: an accuracy of 0.04 means closer than 0.2, and
// 0 is never met.
bool Move1::V3Equal(engine::Vector3 a, engine::Vector3 b) const { return (a - b).sqrMagnitude() < accuracy; }

void Move1::start() {
    if (points.empty() || orients.empty()) return;
    targetPos = points[0];
    targetOr = orients[0];
    indexp = 0;
    indexo = 0;
}

void Move1::update() {
    if (points.empty() || orients.empty()) return;
    auto& t = transform();
    currentPosiition = t.position();
    // Position alone decides arrival, so a turn may still be unfinished. The lists wrap
    // separately: 3 points and 2 orientations pair as 0/0, 1/1, 2/0, 0/1.
    if (V3Equal(currentPosiition, targetPos)) {
        indexp = (indexp + 1) % static_cast<int32_t>(points.size());
        targetPos = points[static_cast<std::size_t>(indexp)];
        indexo = (indexo + 1) % static_cast<int32_t>(orients.size());
        targetOr = orients[static_cast<std::size_t>(indexo)];
    }
    t.setPosition(currentPosiition + (targetPos - currentPosiition) * kEase);
    t.setRotation(blend(t.rotation(), engine::Quaternion::Euler(targetOr), kEase));
}

void Move1::readFields(const nlohmann::json& f, engine::TemplateReader&) {
    engine::fields::requireObject(f, "Move1");
    readPoints(f, "points", points);
    readPoints(f, "orients", orients);
    engine::fields::read(f, "accuracy", accuracy);
}

}  // namespace Client
