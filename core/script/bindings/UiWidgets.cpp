// The UI toolkit's widgets as scripts see them: text, image, image loader, progress bar and
// button (its click handlers are script functions).
#include "core/script/bindings/UiTypes.h"

#include "core/script/Bind.h"
#include "core/script/ScriptAction.h"
#include "engine/Texture.h"
#include "engine/ui/Font.h"
#include "engine/ui/UIWidgets.h"

#include <stdexcept>

namespace script {

using namespace engine::ui;

// The getter lambdas have deduced return types, which drop references, so a script gets its own
// copy of the text and font strings even where the widget returns a reference. The setters take
// the string by value and move it on. drawFont has no setter, so scripts can only read it.
void BindUIText(Class<UIText>& c) {
    c.Base<UIObject>()
        .Ctor<>()
        .Property("text", [](UIText& t) { return t.text(); }, [](UIText& t, std::string v) { t.setText(std::move(v)); })
        .Property("font", [](UIText& t) { return t.font(); }, [](UIText& t, std::string v) { t.setFont(std::move(v)); })
        .Property("fontSize", &UIText::fontSize, &UIText::setFontSize)
        .Property("drawFont", &UIText::drawFont);
}

void BindUIImage(Class<UIImage>& c) {
    c.Base<UIObject>().Ctor<>().Property("texture", [](UIImage& i) { return i.texture(); }, &UIImage::setTexture);
}

void BindUILoader(Class<UILoader>& c) {
    c.Base<UIObject>()
        .Ctor<>()
        .Property("url", [](UILoader& l) { return l.url(); }, &UILoader::setURL)
        .Property("texture", [](UILoader& l) { return l.texture(); }, &UILoader::setTexture);
}

// percent is bound without a setter; of the three properties, scripts can write only max and
// value.
void BindUIProgressBar(Class<UIProgressBar>& c) {
    c.Base<UIObject>()
        .Ctor<>()
        .Property("max", &UIProgressBar::max, &UIProgressBar::setMax)
        .Property("value", &UIProgressBar::value, &UIProgressBar::setValue)
        .Property("percent", &UIProgressBar::percent);
}

// A handler id goes out and comes back as int64_t. removeClick answers false for zero and negative
// ids before it casts, since -1 would become 18446744073709551615 as a uint64_t.
void BindUIButton(Class<UIButton>& c) {
    c.Base<UIComponent>()
        .Ctor<>()
        .Property("title", [](UIButton& b) { return b.title(); }, [](UIButton& b, std::string v) { b.setTitle(std::move(v)); })
        // A plain script function: an action without arguments is no registered callback shape.
        .Self("addClick", [](UIButton& b, ScriptAction fn) {
            // Refused at registration, so the error reaches the script that passed the bad handler
            // and not whoever fires the click later.
            if (fn.empty()) throw std::invalid_argument("addClick: the handler must be a function");
            return int64_t(b.addClick(fn.action()));
        })
        .Self("removeClick", [](UIButton& b, int64_t id) { return id > 0 && b.removeClick(uint64_t(id)); })
        .Method("clearClick", &UIButton::clearClick)
        .Property("clickCount", [](UIButton& b) { return int32_t(b.clickCount()); })
        .Self("fireClick", [](UIButton& b) { return int32_t(b.fireClick()); });
}

} // namespace script
