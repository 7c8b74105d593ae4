/*
 * Prepares the UI root and feeds the toolkit's packages from the bundles. loadPackage hands the
 * toolkit loadResource as a callback, and the toolkit calls it for what a package needs. The
 * lookups then search the packages the toolkit holds; this class keeps no list of its own, so its
 * only state is the instance reference.
 */
#include "launcher/ui/UIAssetManager.h"

#include "engine/Asset.h"
#include "engine/Audio.h"
#include "engine/GameObject.h"
#include "engine/Texture.h"
#include "engine/ui/Light2D.h"
#include "engine/ui/UIObject.h"
#include "engine/ui/UIRoot.h"
#include "launcher/BundleLoader.h"

namespace Client {

using engine::ui::LoadedResource;
using engine::ui::ResourceType;
using engine::ui::UIPackage;

engine::Ref<UIAssetManager> UIAssetManager::sInstance;

UIAssetManager* UIAssetManager::Instance() { return sInstance.get(); }

void UIAssetManager::initialize(const ManagerParas&) {
    // The instance is set here and not on waking, so Instance() depends on initialize having run.
    sInstance = engine::Ref<UIAssetManager>(this);
    auto& root = engine::ui::UIRoot::inst();
    root.setBatching(true);
    root.setContentScaleFactor(kDesignWidth, kDesignHeight, engine::ui::ScreenMatchMode::MatchWidthOrHeight);
    engine::GameObject& object = root.gameObject();
    // The early return leaves the whole method, so a setup step added after this loop would be
    // skipped on a reboot, when the light already exists.
    for (auto* light : object.getComponents<engine::Light2D>())
        if (light->lightType == engine::Light2DType::Sprite) return;
    object.addComponent<engine::Light2D>().lightType = engine::Light2DType::Sprite;
}

void UIAssetManager::reboot(const ManagerParas& paras) {
    // Packages are dropped and not loaded again here; callers must repeat loadPackage for the ones
    // they need.
    UIPackage::removeAllPackages();
    initialize(paras);
}

void UIAssetManager::loadPackage(const std::string& pkgn) { UIPackage::addPackage(pkgn, &UIAssetManager::loadResource); }

std::optional<std::string> UIAssetManager::getUrl(const std::string& iconn) const {
    const auto packages = UIPackage::getPackages();
    // Kept apart from the not-found result below: no packages gives an empty string, while
    // packages without the item give nullopt.
    if (packages.empty()) return std::string();
    for (UIPackage* p : packages)
        if (auto* item = p->getItem(iconn)) return p->itemURL(*item);
    return std::nullopt;
}

std::shared_ptr<engine::ui::UIObject> UIAssetManager::getGobject(const std::string& pgn, const std::string& name) const {
    return UIPackage::createObject(pgn, name);
}

std::shared_ptr<engine::Texture2D> UIAssetManager::getTexture(const std::string& packageName,
                                                              const std::string& iconn) const {
    UIPackage* p = UIPackage::getByName(packageName);
    return p ? p->getTexture(iconn) : nullptr;
}

void UIAssetManager::resetTranslated() {
    for (UIPackage* p : UIPackage::getPackages()) p->resetTranslated();
}

void UIAssetManager::unload() {
    for (UIPackage* p : UIPackage::getPackages()) {
        const std::string name = p->name();  // the package goes with the removal
        // Must come before the removal, as p cannot be used afterwards.
        p->unloadAssets();
        UIPackage::removePackage(name);
    }
}

LoadedResource UIAssetManager::loadResource(const std::string& name, const std::string&, ResourceType type) {
    LoadedResource r;  // destroy method None throughout
    // Matches anywhere in the name, before the type is looked at: "atlas0!a" returns an empty
    // result, while "atlas0" goes on to load "ui/atlas0".
    if (name.find("!a") != std::string::npos) return r;
    const std::string path = "ui/" + name;
    switch (type) {
        case ResourceType::Text: r.asset = BundleLoader::Instance().loadAssetFromBundle<engine::TextAsset>(path); break;
        case ResourceType::Texture:
        case ResourceType::Texture2D:
            r.asset = BundleLoader::Instance().loadAssetFromBundle<engine::Texture2D>(path);
            break;
        case ResourceType::AudioClip:
            r.asset = BundleLoader::Instance().loadAssetFromBundle<engine::AudioClip>(path);
            break;
        default: break;
    }
    return r;
}

}  // namespace Client
