// Script bindings of the UI layer. Every UI object type carries the members of its bases
// itself, so a script reads `name` or `visible` on a button as on any object.
#include "launcher/ui/UITypes.h"

#include <mutex>
#include <stdexcept>

#include "core/script/AutoStaticCodeRegister.h"
#include "core/script/Bind.h"
#include "core/script/ScriptAction.h"
#include "engine/Texture.h"
#include "engine/ui/UIRoot.h"
#include "engine/ui/UIWidgets.h"
#include "launcher/ui/TextureManager.h"
#include "launcher/ui/UIAssetManager.h"

namespace Client {

namespace {

using namespace engine::ui;

template <class T>
void BindObjectMembers(script::Class<T>& c) {
    c.Destroyed([](const T& o) { return o.isDestroyed(); })
        .Property("name", [](T& o) { return o.name(); }, [](T& o, std::string n) { o.setName(std::move(n)); })
        .Property("x", [](T& o) { return o.x(); })
        .Property("y", [](T& o) { return o.y(); })
        .Property("width", [](T& o) { return o.width(); })
        .Property("height", [](T& o) { return o.height(); })
        .Property("visible", [](T& o) { return o.visible(); }, [](T& o, bool v) { o.setVisible(v); })
        .Property("sortingOrder", [](T& o) { return int32_t(o.sortingOrder()); },
                  [](T& o, int32_t v) { o.setSortingOrder(v); })
        .Property("parent", [](T& o) { return o.parent(); })
        .Property("onStage", [](T& o) { return o.onStage(); })
        .Property("displayed", [](T& o) { return o.displayed(); })
        .Property("resourceURL", [](T& o) { return o.resourceURL(); })
        .Property("kind", [](T& o) { return std::string(o.kind()); })
        .Self("setXY", [](T& o, float x, float y) { o.setXY(x, y); })
        .Self("setSize", [](T& o, float w, float h) { o.setSize(w, h); })
        .Self("makeFullScreen", [](T& o) { o.makeFullScreen(); })
        .Self("removeFromParent", [](T& o) { o.removeFromParent(); })
        .Self("dispose", [](T& o) { o.dispose(); })
        .Self("asComponent", [](T& o) -> UIComponent& { return o.asComponent(); })
        .Self("asText", [](T& o) -> UIText& { return o.asText(); })
        .Self("asImage", [](T& o) -> UIImage& { return o.asImage(); })
        .Self("asLoader", [](T& o) -> UILoader& { return o.asLoader(); })
        .Self("asProgress", [](T& o) -> UIProgressBar& { return o.asProgress(); })
        .Self("asButton", [](T& o) -> UIButton& { return o.asButton(); });
    if constexpr (!std::is_same_v<T, UIObject>) c.template Base<UIObject>();
}

template <class T>
void BindContainerMembers(script::Class<T>& c) {
    BindObjectMembers(c);
    c.Self("addChild", [](T& o, std::shared_ptr<UIObject> child) { o.addChild(std::move(child)); })
        .Self("removeChild", [](T& o, UIObject& child) { return o.removeChild(child); })
        .Self("removeChildren", [](T& o) { o.removeChildren(); })
        .Property("numChildren", [](T& o) { return int32_t(o.numChildren()); })
        .Self("getChildAt", [](T& o, int32_t i) -> UIObject& {
            if (i < 0) throw std::out_of_range("getChildAt: a negative index");
            return o.getChildAt(std::size_t(i));
        })
        .Self("getChild", [](T& o, const std::string& n) { return o.getChild(n); })
        .Self("getChildByPath", [](T& o, const std::string& p) { return o.getChildByPath(p); })
        .Self("child", [](T& o, const std::string& p) -> UIObject& { return o.child(p); });
    if constexpr (!std::is_same_v<T, UIComponent>) c.template Base<UIComponent>();
}

void BindUIObject(script::Class<UIObject>& c) { BindObjectMembers(c); }
void BindUIComponent(script::Class<UIComponent>& c) { BindContainerMembers(c); }

void BindUIText(script::Class<UIText>& c) {
    BindObjectMembers(c);
    c.Property("text", [](UIText& t) { return t.text(); }, [](UIText& t, std::string v) { t.setText(std::move(v)); })
        .Property("font", [](UIText& t) { return t.font(); }, [](UIText& t, std::string v) { t.setFont(std::move(v)); })
        .Property("fontSize", [](UIText& t) { return int32_t(t.fontSize()); },
                  [](UIText& t, int32_t v) { t.setFontSize(v); });
}

void BindUIImage(script::Class<UIImage>& c) {
    BindObjectMembers(c);
    c.Property("texture", [](UIImage& i) { return i.texture(); },
               [](UIImage& i, std::shared_ptr<engine::Texture2D> t) { i.setTexture(std::move(t)); });
}

void BindUILoader(script::Class<UILoader>& c) {
    BindObjectMembers(c);
    c.Property("url", [](UILoader& l) { return l.url(); }, [](UILoader& l, std::string u) { l.setURL(std::move(u)); })
        .Property("texture", [](UILoader& l) { return l.texture(); },
                  [](UILoader& l, std::shared_ptr<engine::Texture2D> t) { l.setTexture(std::move(t)); });
}

void BindUIProgressBar(script::Class<UIProgressBar>& c) {
    BindObjectMembers(c);
    c.Property("max", [](UIProgressBar& p) { return p.max(); }, [](UIProgressBar& p, double v) { p.setMax(v); })
        .Property("value", [](UIProgressBar& p) { return p.value(); }, [](UIProgressBar& p, double v) { p.setValue(v); })
        .Property("percent", [](UIProgressBar& p) { return p.percent(); });
}

void BindUIButton(script::Class<UIButton>& c) {
    BindContainerMembers(c);
    c.Property("title", [](UIButton& b) { return b.title(); }, [](UIButton& b, std::string v) { b.setTitle(std::move(v)); })
        // A plain script function: an action without arguments is no registered callback shape.
        .Self("addClick", [](UIButton& b, script::ScriptAction fn) {
            if (fn.empty()) throw std::invalid_argument("addClick: the handler must be a function");
            return int64_t(b.addClick(fn.action()));
        })
        .Self("removeClick", [](UIButton& b, int64_t id) { return id > 0 && b.removeClick(uint64_t(id)); })
        .Self("clearClick", [](UIButton& b) { b.clearClick(); })
        .Self("fireClick", [](UIButton& b) { return int32_t(b.fireClick()); })
        .Property("clickCount", [](UIButton& b) { return int32_t(b.clickCount()); });
}

void BindUIRoot(script::Class<UIRoot>& c) {
    BindContainerMembers(c);
    c.Property("inst", []() -> UIRoot& { return UIRoot::inst(); })
        .Property("contentScaleFactor", [](UIRoot& r) { return r.contentScaleFactor(); })
        .Property("batching", [](UIRoot& r) { return r.batching(); }, [](UIRoot& r, bool on) { r.setBatching(on); })
        .Property("drawCallCount", [](UIRoot& r) { return int32_t(r.drawCallCount()); })
        .Self("clickAt", [](UIRoot& r, float x, float y) { return r.clickAt({x, y}); });
}

void BindTextureManager(script::Class<TextureManager>& c) {
    c.Destroyed([](const TextureManager& m) { return m.isDestroyed(); })
        .Property("Instance", []() { return TextureManager::Instance(); })
        .Method("getTextrue", &TextureManager::getTextrue, script::Defaults(true))
        .Method("unloadOne", &TextureManager::unloadOne)
        .Method("unLoadTextures", &TextureManager::unLoadTextures)
        .Method("clear", &TextureManager::clear)
        .Self("awake", [](TextureManager& m) { m.awake(); })
        .Self("initialize", [](TextureManager& m, const script::ObjectArray&) { m.initialize({}); })
        .Self("reboot", [](TextureManager& m, const script::ObjectArray&) { m.reboot({}); })
        .Self("shutDown", [](TextureManager& m, const script::ObjectArray&) { m.shutDown({}); });
}

void BindUIAssetManager(script::Class<UIAssetManager>& c) {
    c.Destroyed([](const UIAssetManager& m) { return m.isDestroyed(); })
        .Property("Instance", []() { return UIAssetManager::Instance(); })
        .Method("loadPackage", &UIAssetManager::loadPackage)
        .Self("getUrl", [](UIAssetManager& m, const std::string& iconn) -> script::Object {
            auto url = m.getUrl(iconn);
            return url ? script::Object(*url) : script::Object();
        })
        .Method("getGobject", &UIAssetManager::getGobject)
        .Method("getTexture", &UIAssetManager::getTexture)
        .Method("resetTranslated", &UIAssetManager::resetTranslated)
        .Method("unload", &UIAssetManager::unload)
        .Self("initialize", [](UIAssetManager& m, const script::ObjectArray&) { m.initialize({}); })
        .Self("reboot", [](UIAssetManager& m, const script::ObjectArray&) { m.reboot({}); })
        .Self("shutDown", [](UIAssetManager& m, const script::ObjectArray&) { m.shutDown({}); });
}

}  // namespace

void RegisterUITypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        using script::Entry;
        AutoStaticCodeRegister::AddTypes(AutoStaticCodeRegister::Group::UiToolkit,
                                         {
                                             Entry<UIObject, &BindUIObject>("engine.ui.UIObject"),
                                             Entry<UIComponent, &BindUIComponent>("engine.ui.UIComponent"),
                                             Entry<UIText, &BindUIText>("engine.ui.UIText"),
                                             Entry<UIImage, &BindUIImage>("engine.ui.UIImage"),
                                             Entry<UILoader, &BindUILoader>("engine.ui.UILoader"),
                                             Entry<UIProgressBar, &BindUIProgressBar>("engine.ui.UIProgressBar"),
                                             Entry<UIButton, &BindUIButton>("engine.ui.UIButton"),
                                             Entry<UIRoot, &BindUIRoot>("engine.ui.UIRoot"),
                                         });
        AutoStaticCodeRegister::AddTypes(AutoStaticCodeRegister::Group::Client,
                                         {
                                             Entry<TextureManager, &BindTextureManager>("Client.TextureManager"),
                                             Entry<UIAssetManager, &BindUIAssetManager>("Client.UIAssetManager"),
                                         });
    });
}

}  // namespace Client
