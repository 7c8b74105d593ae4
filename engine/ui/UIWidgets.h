// The UI toolkit's widgets: text, image, image loader, progress bar and button.
//
// A text names its font; it is drawn with whatever font the font manager (Font.h) holds
// under that name when drawn, so registering another font under a default font's name
// switches every text that names it. A button keeps a title and a list of click handlers:
// fireClick runs the handlers present when the click starts, in the order added (a handler
// may add or remove handlers; that takes effect from the next click); an exception from a
// handler reaches the caller and the remaining handlers of that click do not run.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/ui/UIComponent.h"

namespace engine {
class Texture2D;
}

namespace engine::ui {

class BaseFont;

class UIText final : public UIObject {
public:
    const std::string& text() const { return mText; }
    void setText(std::string text) { mText = std::move(text); }
    const std::string& font() const { return mFont; }
    void setFont(std::string name) { mFont = std::move(name); }
    int fontSize() const { return mFontSize; }
    // Throws std::invalid_argument below 1.
    void setFontSize(int size);
    // The font this text is drawn with now: the one registered under font(), or null.
    std::shared_ptr<BaseFont> drawFont() const;

    const char* kind() const override { return "text"; }
    void collectDraws(std::vector<DrawEntry>& out) const override;

private:
    std::string mText;
    std::string mFont;
    int mFontSize = 24;
};

class UIImage final : public UIObject {
public:
    const std::shared_ptr<Texture2D>& texture() const { return mTexture; }
    void setTexture(std::shared_ptr<Texture2D> texture) { mTexture = std::move(texture); }

    const char* kind() const override { return "image"; }
    void collectDraws(std::vector<DrawEntry>& out) const override;

private:
    std::shared_ptr<Texture2D> mTexture;
};

// Shows a texture given directly, or the image item an address names.
class UILoader final : public UIObject {
public:
    const std::string& url() const { return mURL; }
    // An item address ("ui://package/item") of a loaded package's image shows that image;
    // any other text, or an address that names no image, shows nothing. Empty clears.
    void setURL(std::string url);
    const std::shared_ptr<Texture2D>& texture() const { return mTexture; }
    // Shows the texture (null shows nothing); the address is cleared.
    void setTexture(std::shared_ptr<Texture2D> texture);

    const char* kind() const override { return "loader"; }
    void collectDraws(std::vector<DrawEntry>& out) const override;

private:
    std::string mURL;
    std::shared_ptr<Texture2D> mTexture;
};

class UIProgressBar final : public UIObject {
public:
    double max() const { return mMax; }
    void setMax(double max) { mMax = max; }
    double value() const { return mValue; }
    void setValue(double value) { mValue = value; }
    // value / max clamped to 0..1; 0 when max is not above 0.
    double percent() const;

    const char* kind() const override { return "progress"; }

private:
    double mMax = 100;
    double mValue = 0;
};

class UIButton final : public UIComponent {
public:
    using ClickHandler = std::function<void()>;

    const std::string& title() const { return mTitle; }
    void setTitle(std::string title) { mTitle = std::move(title); }

    // Returns an id for removeClick. Throws std::invalid_argument for an empty handler.
    std::uint64_t addClick(ClickHandler handler);
    // Returns false when no handler has that id.
    bool removeClick(std::uint64_t id);
    void clearClick();
    std::size_t clickCount() const { return mHandlers.size(); }
    // Runs the handlers (see the header comment); returns how many ran.
    std::size_t fireClick();

    const char* kind() const override { return "button"; }
    void collectDraws(std::vector<DrawEntry>& out) const override;

private:
    struct Handler {
        std::uint64_t id;
        ClickHandler fn;
    };
    std::string mTitle;
    std::vector<Handler> mHandlers;
    std::uint64_t mNextId = 1;
};

}  // namespace engine::ui
