// CameraZoom: the touch gesture package's smoothed camera zoom, a component beside a camera.
//
// `Zoom` is the wanted zoom value: the orthographic size of an orthographic camera, the
// field of view (degrees) of a perspective one. Each late frame the camera's value eases
// towards Zoom limited to ZoomMin..ZoomMax (bounds given in either order count in their
// natural order), by the share 1 - exp(-Dampening x dt) of the remaining way; a Dampening
// of 0 or less jumps at once. A pinch scales Zoom by the pinch ratio (below 1 zooms in).
// Needs a Camera on the same object; without one it does nothing. Template fields (all
// optional): "Zoom", "ZoomMin", "ZoomMax", "Dampening". Main thread only.
#pragma once

#include "engine/Component.h"

namespace engine {

class Camera;

class CameraZoom final : public ComponentOf<CameraZoom> {
public:
    float Zoom = 5;
    float ZoomMin = 1;
    float ZoomMax = 20;
    float Dampening = 10;

    // Zoom = Zoom x ratio, limited to the range; a ratio of 0 or less is ignored.
    void applyPinch(float ratio);
    // Zoom limited to the range.
    float clampedZoom() const;

    void readFields(const nlohmann::json& fields, TemplateReader& reader) override;

protected:
    void lateUpdate() override;
};

}  // namespace engine
