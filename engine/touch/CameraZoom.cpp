/*
 * Eases the camera's size or field of view towards a limited target each late frame, while pinches
 * only move the target.
 */
#include "engine/touch/CameraZoom.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/FieldReader.h"
#include "engine/GameObject.h"
#include "engine/Template.h"

namespace engine {

float CameraZoom::clampedZoom() const {
    const float lo = std::min(ZoomMin, ZoomMax);
    const float hi = std::max(ZoomMin, ZoomMax);
    return std::clamp(Zoom, lo, hi);
}

void CameraZoom::applyPinch(float ratio) {
    // Written as a negation so that NaN is rejected too.
    if (!(ratio > 0)) return;
    Zoom *= ratio;
    Zoom = clampedZoom();
}

void CameraZoom::lateUpdate() {
    Camera* cam = gameObject().getComponent<Camera>();
    if (!cam) return;
    const float target = clampedZoom();
    float& value = cam->orthographic ? cam->orthographicSize : cam->fieldOfView;
    if (Dampening <= 0) {
        value = target;
        return;
    }
    const double dt = Engine::current().deltaTime();
    // The exponential makes the easing independent of the frame rate: with Dampening 10, one step
    // of 0.1 s covers about 63% of the way, and so do two steps of 0.05 s together.
    const float share = static_cast<float>(1.0 - std::exp(-static_cast<double>(Dampening) * dt));
    value += (target - value) * share;
}

void CameraZoom::readFields(const nlohmann::json& f, TemplateReader&) {
    if (!f.is_object()) throw std::runtime_error("CameraZoom fields must be an object");
    fields::read(f, "Zoom", Zoom);
    fields::read(f, "ZoomMin", ZoomMin);
    fields::read(f, "ZoomMax", ZoomMax);
    fields::read(f, "Dampening", Dampening);
}

}  // namespace engine
