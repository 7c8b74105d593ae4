// The UI toolkit's object tree as scripts see it: the base object, the container, the root
// with its content scaling, drawing list and taps, and the drawing list's entries.
#include "core/script/bindings/UiTypes.h"

#include "core/script/Bind.h"
#include "core/script/bindings/ContainerBinding.h"
#include "engine/GameObject.h"
#include "engine/ui/UIRoot.h"
#include "engine/ui/UIWidgets.h"

#include <stdexcept>

namespace script {

using namespace engine::ui;

// Position and size are bound with getters only; scripts change them through setXY and setSize,
// which take both values of a pair in one call. The properties visible and sortingOrder have
// setters of their own. The lambdas for resourceURL and kind hand out a string by value, so the
// script's text does not depend on the object's lifetime.
void BindUIObject(Class<UIObject>& c) {
    c.Base<engine::Object>()
        .Ctor<>()
        .Property("x", &UIObject::x)
        .Property("y", &UIObject::y)
        .Property("width", &UIObject::width)
        .Property("height", &UIObject::height)
        .Method("setXY", &UIObject::setXY)
        .Method("setSize", &UIObject::setSize)
        .Property("rootPosition", &UIObject::rootPosition)
        .Property("visible", &UIObject::visible, &UIObject::setVisible)
        .Property("sortingOrder", &UIObject::sortingOrder, &UIObject::setSortingOrder)
        .Property("parent", &UIObject::parent)
        .Property("onStage", &UIObject::onStage)
        .Property("displayed", &UIObject::displayed)
        .Method("makeFullScreen", &UIObject::makeFullScreen)
        .Method("removeFromParent", &UIObject::removeFromParent)
        .Method("dispose", &UIObject::dispose)
        .Property("resourceURL", [](UIObject& o) { return o.resourceURL(); },
                  [](UIObject& o, std::string url) { o.setResourceURL(std::move(url)); })
        .Method("asComponent", &UIObject::asComponent)
        .Method("asText", &UIObject::asText)
        .Method("asImage", &UIObject::asImage)
        .Method("asLoader", &UIObject::asLoader)
        .Method("asProgress", &UIObject::asProgress)
        .Method("asButton", &UIObject::asButton)
        .Property("kind", [](UIObject& o) { return std::string(o.kind()); })
        // out: a holder whose value becomes the list with this object's entries appended.
        .Method("collectDraws", &UIObject::collectDraws)
        .Method("disposeChildren", &UIObject::disposeChildren);
}

void BindUIComponent(Class<UIComponent>& c) {
    // The children getter returns a copy of the list, so adding to or removing from that list does
    // not change the tree; addChild and removeChild do. By contrast, getChildAt states a reference
    // as its return type, so the script receives the child itself.
    c.Base<UIObject>()
        .Ctor<>()
        .Method("addChild", &UIComponent::addChild)
        .Method("removeChild", &UIComponent::removeChild)
        .Method("removeChildren", &UIComponent::removeChildren)
        .Property("numChildren", [](UIComponent& o) { return int32_t(o.numChildren()); })
        .Self("getChildAt", [](UIComponent& o, int32_t index) -> UIObject& {
            // The check must come before the cast to size_t, where -1 would turn into the largest
            // unsigned value (18446744073709551615 with 64 bits) and the error would no longer
            // show the real cause. The upper bound is left to UIComponent::getChildAt.
            if (index < 0) throw std::out_of_range("getChildAt: a negative index");
            return o.getChildAt(std::size_t(index));
        })
        .Property("children", [](UIComponent& o) { return o.children(); })
        .Method("getChild", &UIComponent::getChild)
        .Method("getChildByPath", &UIComponent::getChildByPath)
        .Method("child", &UIComponent::child);
}

void BindUIRoot(Class<UIRoot>& c) {
    // No constructor is bound, so scripts reach the root through inst, whose explicit reference
    // return type hands out the one object and not a copy. The two clickAt entries are overloads
    // told apart by their arguments: clickAt(100, 40) builds the point {100, 40} and calls the
    // same function as the form that takes a point.
    c.Base<UIComponent>()
        .Property("inst", []() -> UIRoot& { return UIRoot::inst(); })
        .Method("setContentScaleFactor", &UIRoot::setContentScaleFactor, Defaults(ScreenMatchMode::MatchWidthOrHeight))
        .Property("contentScaleFactor", &UIRoot::contentScaleFactor)
        .Property("designWidth", &UIRoot::designWidth)
        .Property("designHeight", &UIRoot::designHeight)
        .Property("matchMode", &UIRoot::matchMode)
        .Method("refreshSize", &UIRoot::refreshSize)
        .Property("batching", &UIRoot::batching, &UIRoot::setBatching)
        .Property("drawList", &UIRoot::drawList)
        .Property("drawCallCount", [](UIRoot& r) { return int32_t(r.drawCallCount()); })
        .Method("screenToUI", &UIRoot::screenToUI)
        .Method("hitTest", &UIRoot::hitTest)
        .Method("clickAt", &UIRoot::clickAt)
        // The point as two numbers, as scripts have called it since the first toolkit binding.
        .Self("clickAt", [](UIRoot& r, float x, float y) { return r.clickAt({x, y}); })
        .Method("buttonAt", &UIRoot::buttonAt)
        .Property("gameObject", &UIRoot::gameObject);
}

void BindScreenMatchMode(Class<ScreenMatchMode>& c) {
    // MatchWidthOrHeight is also the mode that BindUIRoot supplies when a script calls
    // setContentScaleFactor without one.
    c.Constant("MatchWidthOrHeight", ScreenMatchMode::MatchWidthOrHeight)
        .Constant("MatchWidth", ScreenMatchMode::MatchWidth)
        .Constant("MatchHeight", ScreenMatchMode::MatchHeight);
}

// The stored pointer is to a const object, hence the const_cast before a script can have it.
// Liveness is tested on each read and not when the entry is made, since the object may be deleted
// in between. Assigning object stores the bare pointer and does not keep its target alive; an
// assigned null reads back as null.
void BindDrawEntry(Class<DrawEntry>& c) {
    // The entry does not own its object: one deleted since reads as null.
    c.Ctor<>()
        .Property("object", [](DrawEntry& e) { return isLiveObject(e.object) ? const_cast<UIObject*>(e.object) : nullptr; },
                  [](DrawEntry& e, UIObject* o) { e.object = o; })
        .Field("materialKey", &DrawEntry::materialKey);
}

// This list holds shared pointers, so its objects stay alive as long as a script keeps the list,
// even after they leave their parent.
void BindListUIObject(Class<std::vector<std::shared_ptr<UIObject>>>& c) { BindList(c); }
// Entries are held by value, but the object pointer inside each one owns nothing, so keeping a
// draw list does not keep the drawn objects alive.
void BindListDrawEntry(Class<std::vector<DrawEntry>>& c) { BindList(c); }

} // namespace script
