// A 2D light of the render pipeline, kept as state: its kind, colour, intensity and (for
// sprite lights) the sprite texture. The UI toolkit puts a sprite light on the UI root's
// scene object so lit sprites in the UI show. Template fields: "lightType" ("Parametric",
// "Freeform", "Sprite", "Global"), "intensity", "color" ([r, g, b, a]), "sprite"
// ({"asset": path}). Main thread only.
#pragma once

#include <memory>

#include "engine/Component.h"
#include "engine/Math.h"

namespace engine {

class Texture2D;

enum class Light2DType { Parametric, Freeform, Sprite, Global };

class Light2D final : public ComponentOf<Light2D> {
public:
    Light2DType lightType = Light2DType::Global;
    Color color = Color::white();
    float intensity = 1;
    std::shared_ptr<Texture2D> sprite;

    void readFields(const nlohmann::json& fields, TemplateReader& reader) override;
};

}  // namespace engine
