/*
 * Sizes the UI root to the screen, flattens the tree into draw entries and resolves points to
 * objects and buttons. The scale set by refreshSize() serves both the root's size and
 * screenToUI(), so converted points match the layout as of the last refresh. Clicks run from
 * hitTest() through buttonAt() to clickAt().
 */
#include "engine/ui/UIRoot.h"

#include <algorithm>
#include <stdexcept>

#include "engine/GameObject.h"
#include "engine/Screen.h"
#include "engine/ui/UIToolkit.h"
#include "engine/ui/UIWidgets.h"

namespace engine::ui {

UIRoot& UIRoot::inst() {
    UIRoot& root = UIToolkit::current().root();
    root.refreshSize();
    return root;
}

void UIRoot::setContentScaleFactor(int designWidth, int designHeight, ScreenMatchMode mode) {
    if (designWidth <= 0 || designHeight <= 0)
        throw std::invalid_argument("setContentScaleFactor: the design resolution must be positive");
    mDesignWidth = designWidth;
    mDesignHeight = designHeight;
    mMatchMode = mode;
    refreshSize();
}

void UIRoot::refreshSize() {
    const Screen& screen = Screen::current();
    const float sw = static_cast<float>(screen.width());
    const float sh = static_cast<float>(screen.height());
    mScale = 1;
    // With a 750x1334 design on a 1500x2001 screen the ratios are 2 and 1.5; the default mode
    // takes 1.5, so the root measures 1000x1334.
    if (mDesignWidth > 0 && mDesignHeight > 0) {
        const float byWidth = sw / static_cast<float>(mDesignWidth);
        const float byHeight = sh / static_cast<float>(mDesignHeight);
        switch (mMatchMode) {
            case ScreenMatchMode::MatchWidthOrHeight: mScale = std::min(byWidth, byHeight); break;
            case ScreenMatchMode::MatchWidth: mScale = byWidth; break;
            case ScreenMatchMode::MatchHeight: mScale = byHeight; break;
        }
    }
    setSize(sw / mScale, sh / mScale);
}

std::vector<DrawEntry> UIRoot::drawList() const {
    std::vector<DrawEntry> out;
    if (visible()) collectDraws(out);
    return out;
}

std::size_t UIRoot::drawCallCount() const {
    const auto list = drawList();
    if (!mBatching) return list.size();
    std::size_t calls = 0;
    // Only neighbours are compared, since merging across other entries would change the drawing
    // order: keys A, A, B, A make three calls.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (i == 0 || list[i].materialKey != list[i - 1].materialKey) ++calls;
    return calls;
}

Vector2 UIRoot::screenToUI(Vector2 screen) const {
    const float sh = static_cast<float>(Screen::current().height());
    // The flip happens in screen pixels, before scaling: with height 2001 and scale 1.5, y = 501
    // becomes 1000.
    return {screen.x / mScale, (sh - screen.y) / mScale};
}

namespace {

UIObject* hit(const UIObject& o, Vector2 p) {
    if (!o.visible()) return nullptr;
    if (auto* c = dynamic_cast<const UIComponent*>(&o)) {
        // Children are placed relative to their parent. They are tried before the parent's own
        // rectangle and regardless of it, so a child sticking out can still be hit.
        const Vector2 local{p.x - o.x(), p.y - o.y()};
        const auto& kids = c->children();
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            if (UIObject* h = hit(**it, local)) return h;
    }
    const Rect r{o.x(), o.y(), o.width(), o.height()};
    return r.Contains(p) ? const_cast<UIObject*>(&o) : nullptr;
}

}  // namespace

// Walks the children last to first and never returns the root itself, so a point over empty space
// gives null.
UIObject* UIRoot::hitTest(Vector2 uiPoint) const {
    if (!visible()) return nullptr;
    const auto& kids = children();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
        if (UIObject* h = hit(**it, uiPoint)) return h;
    return nullptr;
}

UIButton* UIRoot::buttonAt(Vector2 uiPoint) const {
    // Climbs from the hit object to the nearest enclosing button, so a label inside a button
    // counts. An unrelated object on top blocks the button beneath it.
    for (UIObject* o = hitTest(uiPoint); o && o != this; o = o->parent())
        if (auto* b = dynamic_cast<UIButton*>(o)) return b;
    return nullptr;
}

bool UIRoot::clickAt(Vector2 uiPoint) {
    UIButton* b = buttonAt(uiPoint);
    if (!b) return false;
    b->fireClick();
    return true;
}

GameObject& UIRoot::gameObject() const {
    GameObject* o = mObject.get();
    if (!o) throw std::logic_error("the UI root's scene object is gone");
    return *o;
}

}  // namespace engine::ui
