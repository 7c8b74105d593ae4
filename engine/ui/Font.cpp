/*
 * Keeps the UI toolkit's table of fonts by name. The methods work directly on the current
 * toolkit's table and hold no state of their own, so a font registered here is what UIText finds
 * when it draws.
 */
#include "engine/ui/Font.h"

#include <stdexcept>

#include "engine/ui/UIToolkit.h"

namespace engine::ui {

void FontManager::registerFont(std::shared_ptr<BaseFont> font, const std::string& alias) {
    if (!font) throw std::invalid_argument("registerFont: the font is null");
    // An alias changes only the key in the table; the font's own name() stays as it was, so the
    // two may differ.
    const std::string name = alias.empty() ? font->name() : alias;
    if (name.empty()) throw std::invalid_argument("registerFont: the font has no name");
    UIToolkit::current().fonts[name] = std::move(font);
}

void FontManager::unregisterFont(const std::string& name) { UIToolkit::current().fonts.erase(name); }

std::shared_ptr<BaseFont> FontManager::getFont(const std::string& name) {
    auto& fonts = UIToolkit::current().fonts;
    auto it = fonts.find(name);
    return it == fonts.end() ? nullptr : it->second;
}

std::vector<std::string> FontManager::names() {
    std::vector<std::string> out;
    for (const auto& [name, font] : UIToolkit::current().fonts) out.push_back(name);
    return out;
}

void FontManager::clear() { UIToolkit::current().fonts.clear(); }

}  // namespace engine::ui
