// FontItem and FontData: the per-language font table of one default UI font, set in the
// start-up template "prefabs/init" (GameInit.h).
//
// GetFontBy(lang) makes a new UI dynamic font named after the default font and backed by
// it; when lang is not empty and an item of lang_items has exactly that language (ordinal,
// case-sensitive; the first in list order wins), the dynamic font is named after that item's
// font and backed by it instead. A default font or item font that is missing throws
// std::runtime_error. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace engine {
class Font;
class TemplateReader;
}  // namespace engine

namespace engine::ui {
class DynamicFont;
}

struct FontItem {
    std::string lang;
    std::shared_ptr<engine::Font> font;
};

class FontData {
public:
    std::shared_ptr<engine::Font> font;
    std::vector<FontItem> lang_items;

    std::shared_ptr<engine::ui::DynamicFont> GetFontBy(const std::string& lang) const;

    // Template form: {"font": <font>, "lang_items": [{"lang": text, "font": <font>}, ...]},
    // where <font> is an engine font by name (a text) or an asset reference {"asset": path}.
    // Throws std::runtime_error naming the member for the wrong shape.
    static FontData fromJson(const nlohmann::json& j, engine::TemplateReader& reader);
};
