/*
 * Lays a line renderer along a curve between two points. Init builds three control points, samples
 * the curve through CurvePoint and hands the positions to the renderer; Dispose deactivates the
 * object and drops the control points, so Init has to run again before the next use.
 */
#include "presentation/unit/LineRendererHelp.h"

#include <stdexcept>
#include <string>

#include "engine/GameObject.h"
#include "engine/Renderer.h"
#include "engine/Transform.h"

namespace Client {

engine::Vector3 LineRendererHelp::CurvePoint(const std::vector<engine::Vector3>& pts, float t) {
    if (pts.empty()) throw std::invalid_argument("a curve needs at least one point");
    std::vector<engine::Vector3> level = pts;
    // Each pass blends neighbours by t and leaves one point fewer, until one remains (de
    // Casteljau's method). For x values 0, 7 and 10 at t = 0.5 the passes give 3.5 and 8.5, then
    // 6.
    while (level.size() > 1) {
        std::vector<engine::Vector3> next;
        next.reserve(level.size() - 1);
        for (std::size_t k = 0; k + 1 < level.size(); ++k)
            next.push_back({(1 - t) * level[k].x + t * level[k + 1].x, 1, (1 - t) * level[k].z + t * level[k + 1].z});
        level = std::move(next);
    }
    return level.front();
}

LineRendererHelp* LineRendererHelp::Init(engine::Vector3 start, engine::Vector3 end, int32_t steps) {
    if (steps < 0) throw std::invalid_argument("LineRendererHelp.Init: step must be 0 or more, got " + std::to_string(steps));
    // Looked up before any member is written, so a missing renderer leaves the line unchanged.
    engine::LineRenderer* line = gameObject().getComponent<engine::LineRenderer>();
    if (!line) throw std::runtime_error("LineRendererHelp.Init: " + describe() + " has no line renderer");
    startPos = start;
    endPos = end;
    step = steps;
    points.clear();
    points.push_back(start);
    points.push_back((start + end) / 2 + engine::Vector3(2, 0, 0));
    points.push_back(end);
    engine::Transform& tr = transform();
    tr.setLocalRotation(tr.localRotation() * engine::Quaternion::AngleAxis(90, engine::Vector3::right()));
    std::vector<engine::Vector3> positions;
    // Widened before adding 1, so the largest step count does not overflow int32_t.
    positions.reserve(static_cast<std::size_t>(steps) + 1);
    positions.push_back({start.x, 1, start.z});
    // Starting at 1 means that a step count of 0 leaves just the start position and never divides
    // by zero.
    for (int32_t i = 1; i <= steps; ++i)
        positions.push_back(CurvePoint(points, static_cast<float>(i) / static_cast<float>(steps)));
    line->setPositions(std::move(positions));
    return this;
}

void LineRendererHelp::Dispose() {
    gameObject().setActive(false);
    points.clear();
}

}  // namespace Client
