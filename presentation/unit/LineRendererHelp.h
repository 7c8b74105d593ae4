// LineRendererHelp: a pooled line laid as a flat arc from a start point to an end point.
//
// Init stores its arguments and gives the line renderer on the same object step + 1
// positions at height 1: the start point's x and z, then the quadratic curve over (start,
// the midpoint moved by +2 along x, end) at t = i / step, evaluated in the x/z plane. Each
// Init also turns the line's transform a further 90 degrees about its local x axis (the
// template's alignment relies on it). Dispose deactivates the line, which returns it to its
// pool at the pool manager's next frame. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Math.h"
#include "presentation/pool/CachedComponent.h"

namespace Client {

class LineRendererHelp final : public engine::ComponentOf<LineRendererHelp, CachedComponent> {
public:
    LineRendererHelp() { autoCollect = true; }

    engine::Vector3 startPos;
    engine::Vector3 endPos;
    int32_t step = 0;

    // Returns this line. std::invalid_argument for a negative step (nothing changes then);
    // std::runtime_error when the object has no line renderer.
    LineRendererHelp* Init(engine::Vector3 startPos, engine::Vector3 endPos, int32_t step);
    void Dispose();

    // The curve's control points; empty between uses.
    const std::vector<engine::Vector3>& Points() const { return points; }
    // The curve point at t over `pts` (see the file comment); one point gives that point.
    static engine::Vector3 CurvePoint(const std::vector<engine::Vector3>& pts, float t);

private:
    std::vector<engine::Vector3> points;
};

}  // namespace Client

namespace script {
template <class T>
class Class;
}

namespace Client {
void BindLineRendererHelp(script::Class<LineRendererHelp>& c);
}
