// UIAssetManager ("uiastmgr"): sets up the UI toolkit and is its resource loader, so every
// UI package and every picture, sound or text a package needs comes from the bundles under
// "ui/".
//
// initialize: Instance() = this; batching of the UI root on; content scaled to the design
// resolution 750 x 1334 matching width or height; a sprite 2D light on the UI root's scene
// object unless one is already there (so reboot, which removes every package and runs
// initialize again, never stacks lights).
//
// The resource loader (loadResource) answers the toolkit's (name, extension, type):
// - a name holding "!a" (an atlas's separate alpha texture): nothing;
// - Text, Texture, Texture2D, AudioClip: BundleLoader::loadAssetFromBundle("ui/" + name),
//   null when missing;
// - any other type: nothing.
// The destroy method is always None: the toolkit never releases these assets itself; the
// bundle cache and the engine's unused-asset sweep do. The extension is not used.
//
// A package that cannot be loaded raises the toolkit's error (std::runtime_error) to the
// caller of loadPackage. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/Component.h"
#include "engine/ui/UIPackage.h"
#include "launcher/IManager.h"

namespace engine {
class Texture2D;
}
namespace engine::ui {
class UIObject;
}

namespace Client {

class UIAssetManager final : public engine::ComponentOf<UIAssetManager>, public IManager {
public:
    // The manager installed by the last initialize; null before that or once it is destroyed.
    static UIAssetManager* Instance();

    void initialize(const ManagerParas& paras) override;
    void reboot(const ManagerParas& paras) override;
    void shutDown(const ManagerParas&) override {}

    void loadPackage(const std::string& pkgn);
    // The item address of the first loaded package (in the toolkit's order) holding an item
    // named iconn; absent when none has it, the empty text when no package is loaded.
    std::optional<std::string> getUrl(const std::string& iconn) const;
    // Throws std::runtime_error when the package or component is missing.
    std::shared_ptr<engine::ui::UIObject> getGobject(const std::string& pgn, const std::string& name) const;
    // Null when the package or item is missing or the item is not an image.
    std::shared_ptr<engine::Texture2D> getTexture(const std::string& packageName, const std::string& iconn) const;
    void resetTranslated();
    // Unloads every loaded UI package's assets and removes the packages.
    static void unload();

    static engine::ui::LoadedResource loadResource(const std::string& name, const std::string& extension,
                                                   engine::ui::ResourceType type);

    // Design resolution set by initialize.
    static constexpr int kDesignWidth = 750;
    static constexpr int kDesignHeight = 1334;

private:
    static engine::Ref<UIAssetManager> sInstance;
};

}  // namespace Client
