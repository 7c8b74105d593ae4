/*
 * Reads a default font and per-language replacements from JSON, then builds the UI font for a
 * requested language. Fonts may be given by name or as an asset reference, which the template
 * reader resolves. A missing default font passes loading and is reported only when GetFontBy is
 * called.
 */
#include "launcher/buildin/FontData.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/FieldReader.h"
#include "engine/Template.h"
#include "engine/ui/Font.h"

namespace {

std::shared_ptr<engine::Font> fontOf(const nlohmann::json& j, engine::TemplateReader& reader, const char* member) {
    if (j.is_string()) {
        if (j.get<std::string>().empty()) engine::fields::fail(member, "a font name or asset reference");
        return std::make_shared<engine::Font>(j.get<std::string>());
    }
    if (j.is_object() && j.contains("asset")) return reader.assetAs<engine::Font>(j);
    engine::fields::fail(member, "a font name or asset reference");
    return nullptr;
}

}  // namespace

std::shared_ptr<engine::ui::DynamicFont> FontData::GetFontBy(const std::string& lang) const {
    if (!font) throw std::runtime_error("font data has no default font");
    // Starts as the default font, so an empty or unlisted language still gets a usable result.
    auto dynamic = std::make_shared<engine::ui::DynamicFont>(font->name(), font);
    if (lang.empty()) return dynamic;
    // The first entry for a language wins: with two "en" items, the second is never reached.
    for (const auto& item : lang_items) {
        if (item.lang != lang) continue;
        if (!item.font) throw std::runtime_error("font data of \"" + font->name() + "\" has no font for " + lang);
        // Name and native font are replaced together, so the result does not carry the default's
        // name over another font.
        dynamic->setName(item.font->name());
        dynamic->setNativeFont(item.font);
        break;
    }
    return dynamic;
}

FontData FontData::fromJson(const nlohmann::json& j, engine::TemplateReader& reader) {
    engine::fields::requireObject(j, "FontData");
    FontData data;
    if (j.contains("font")) data.font = fontOf(j["font"], reader, "font");
    if (j.contains("lang_items")) {
        const auto& items = j["lang_items"];
        if (!items.is_array()) engine::fields::fail("lang_items", "an array");
        for (const auto& i : items) {
            engine::fields::requireObject(i, "FontItem");
            FontItem item;
            engine::fields::read(i, "lang", item.lang);
            // Unlike the default font, a language item must have its font, so the gap shows at
            // loading.
            if (!i.contains("font")) engine::fields::fail("font", "given for every language item");
            item.font = fontOf(i["font"], reader, "font");
            data.lang_items.push_back(std::move(item));
        }
    }
    return data;
}
