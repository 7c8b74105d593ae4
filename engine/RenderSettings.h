// Scene-wide render state without a GPU: the skybox material, transparency sorting, and the
// debug lines drawn this frame. One per engine; main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Math.h"

namespace engine {

class Material;

enum class TransparencySortMode { Default, Perspective, Orthographic, CustomAxis };

class RenderSettings {
public:
    struct Line {
        Vector3 from;
        Vector3 to;
        Color color;
        double until;  // frame time after which the line is gone
        std::int64_t frame;  // the frame it belongs to
    };
    static RenderSettings& current();

    const std::shared_ptr<Material>& skybox() const { return mSkybox; }
    void setSkybox(std::shared_ptr<Material> m) { mSkybox = std::move(m); }
    TransparencySortMode transparencySortMode() const { return mSortMode; }
    void setTransparencySortMode(TransparencySortMode m) { mSortMode = m; }
    Vector3 transparencySortAxis() const { return mSortAxis; }
    void setTransparencySortAxis(Vector3 a) { mSortAxis = a; }

    // A line lasts `duration` seconds of frame time; 0 means one frame only (the current
    // one, or the next when drawn between frames).
    void drawLine(Vector3 from, Vector3 to, Color color, double duration = 0);
    // Lines visible in the current frame.
    const std::vector<Line>& lines() const { return mLines; }

    // Called by the engine at the start of every frame (drops expired lines).
    void beginFrame(std::int64_t frame, double time);

private:
    std::shared_ptr<Material> mSkybox;
    TransparencySortMode mSortMode = TransparencySortMode::Default;
    Vector3 mSortAxis{0, 0, 1};
    std::vector<Line> mLines;

};

}  // namespace engine
