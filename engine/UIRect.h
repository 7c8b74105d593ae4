// A screen-space rectangle component for UI: position (top-left corner, pixels, y down as
// UI toolkits measure), size, sorting order and visibility. Template fields: "x", "y",
// "width", "height", "sortingOrder", "visible". Main thread only.
#pragma once

#include "engine/Component.h"
#include "engine/Math.h"

namespace engine {

class UIRect final : public ComponentOf<UIRect> {
public:
    float x = 0, y = 0, width = 0, height = 0;
    int sortingOrder = 0;
    bool visible = true;

    void setXY(float nx, float ny) {
        x = nx;
        y = ny;
    }
    // Throws std::invalid_argument for a negative size.
    void setSize(float w, float h);
    Vector2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
    void setCenter(Vector2 c) { setXY(c.x - width * 0.5f, c.y - height * 0.5f); }
    bool contains(Vector2 p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
    // Covers the whole screen (Screen.h).
    void makeFullScreen();

    void readFields(const nlohmann::json& fields, TemplateReader& reader) override;
};

}  // namespace engine
