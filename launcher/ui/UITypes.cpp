// Script bindings of the UI layer's managers (the toolkit's own types are bound in core).
#include "launcher/ui/UITypes.h"

#include <mutex>
#include <stdexcept>

#include "core/script/AutoStaticCodeRegister.h"
#include "core/script/Bind.h"
#include "core/script/ScriptAction.h"
#include "engine/Texture.h"
#include "engine/ui/UIObject.h"
#include "launcher/ui/TextureManager.h"
#include "launcher/ui/UIAssetManager.h"

namespace Client {

namespace {

// The default for sync is given again in the binding because a member function pointer carries no
// default arguments; it has to stay equal to the one in the class declaration. The lifecycle
// entries accept a script array but pass on empty parameters, which loses nothing while those
// methods ignore them.
void BindTextureManager(script::Class<TextureManager>& c) {
    c.Destroyed([](const TextureManager& m) { return m.isDestroyed(); })
        .Property("Instance", []() { return TextureManager::Instance(); })
        .Method("getTextrue", &TextureManager::getTextrue, script::Defaults(true))
        .Method("unloadOne", &TextureManager::unloadOne)
        .Method("unLoadTextures", &TextureManager::unLoadTextures)
        .Method("clear", &TextureManager::clear)
        .Self("Awake", [](TextureManager& m) { m.awake(); })
        .Self("initialize", [](TextureManager& m, const script::ObjectArray&) { m.initialize({}); })
        .Self("reboot", [](TextureManager& m, const script::ObjectArray&) { m.reboot({}); })
        .Self("shutDown", [](TextureManager& m, const script::ObjectArray&) { m.shutDown({}); });
}

// As with the texture manager, values scripts pass to initialize, reboot or shutDown are dropped.
// unload is static, so it acts on the toolkit's packages and not on one manager's.
void BindUIAssetManager(script::Class<UIAssetManager>& c) {
    c.Destroyed([](const UIAssetManager& m) { return m.isDestroyed(); })
        .Property("Instance", []() { return UIAssetManager::Instance(); })
        .Method("loadPackage", &UIAssetManager::loadPackage)
        .Self("getUrl", [](UIAssetManager& m, const std::string& iconn) -> script::Object {
            // A lambda is used to turn the optional into a script value.
            auto url = m.getUrl(iconn);
            // Scripts can tell three cases apart: an address when found, an empty string when no
            // package is loaded, and an empty Object when no loaded package has the item.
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
    // If registration throws, call_once leaves the flag unset and the next call tries again.
    static std::once_flag once;
    std::call_once(once, [] {
        using script::Entry;
        // Each entry ties a type and its binder to a script name, so another manager needs both a
        // binder above and an entry here.
        AutoStaticCodeRegister::AddTypes(AutoStaticCodeRegister::Group::Client,
                                         {
                                             Entry<TextureManager, &BindTextureManager>("Client.TextureManager"),
                                             Entry<UIAssetManager, &BindUIAssetManager>("Client.UIAssetManager"),
                                         });
    });
}

}  // namespace Client
