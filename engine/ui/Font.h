// Fonts. engine::Font is the engine's font asset (a named typeface without glyph data in the
// headless engine). The UI toolkit draws texts with its own font objects (BaseFont), found by
// name in the font manager; a DynamicFont is one backed by an engine font.
//
// The font manager's table belongs to the UI toolkit (UIToolkit.h): registering under a
// name replaces what was registered under it before. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/Asset.h"

namespace engine {

class Font final : public Asset {
public:
    explicit Font(std::string name) { setName(std::move(name)); }
};

}  // namespace engine

namespace engine::ui {

class BaseFont {
public:
    virtual ~BaseFont() = default;
    const std::string& name() const { return mName; }
    void setName(std::string name) { mName = std::move(name); }

protected:
    explicit BaseFont(std::string name) : mName(std::move(name)) {}

private:
    std::string mName;
};

class DynamicFont final : public BaseFont {
public:
    // font may be null (a font the engine will look up by name).
    DynamicFont(std::string name, std::shared_ptr<Font> font) : BaseFont(std::move(name)), mFont(std::move(font)) {}
    const std::shared_ptr<Font>& nativeFont() const { return mFont; }
    void setNativeFont(std::shared_ptr<Font> font) { mFont = std::move(font); }

private:
    std::shared_ptr<Font> mFont;
};

class FontManager {
public:
    // Registers under alias, or under the font's own name when alias is empty. Throws
    // std::invalid_argument for a null font or when both names are empty.
    static void registerFont(std::shared_ptr<BaseFont> font, const std::string& alias = {});
    static void unregisterFont(const std::string& name);
    // Null when nothing is registered under the name.
    static std::shared_ptr<BaseFont> getFont(const std::string& name);
    static std::vector<std::string> names();
    static void clear();
};

}  // namespace engine::ui
