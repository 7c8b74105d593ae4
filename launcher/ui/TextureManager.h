// TextureManager ("texmgr"): textures of the bundle folder "textures/" kept by name.
//
// getTextrue(n, cb, sync) looks the cache up under n lower-cased (ASCII) and loads a missing
// texture from the asset path "textures/" + n (n as given):
// - sync = true (the default): a frame-stepped load on this manager's object; cb runs in a
//   later frame with the texture, never before getTextrue returns. An empty delivery (the
//   bundle lacks the asset) is not cached: cb gets null and the next request loads again.
//   When the bundle cannot be loaded cb is not called. Two requests for the same missing
//   name start two loads; the later delivery replaces the earlier entry, both callbacks run.
// - sync = false: loaded at once; when present it is cached and cb runs before the call
//   returns; when absent nothing is cached and cb is not called.
// - cached: cb runs at once with the cached texture.
// A texture stays cached (and referenced) until unloadOne or unLoadTextures, which release
// it through the engine's asset unloading (it then reads as destroyed).
// Instance() is the manager that woke last, null once it is destroyed. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Object.h"
#include "launcher/IManager.h"

namespace engine {
class Texture2D;
}

namespace Client {

class TextureManager final : public engine::ComponentOf<TextureManager>, public IManager {
public:
    using TextureCallback = std::function<void(std::shared_ptr<engine::Texture2D>)>;

    static TextureManager* Instance();

    void getTextrue(const std::string& texn, TextureCallback callback, bool sync = true);
    void unloadOne(const std::string& texn);
    void unLoadTextures();
    void clear() { unLoadTextures(); }

    void initialize(const ManagerParas&) override {}
    void reboot(const ManagerParas&) override {}
    void shutDown(const ManagerParas&) override {}

    // The wake-up handler, public as scripts may call it.
    void awake() override;

    // Cache keys (lower-cased names), for diagnostics and tests.
    std::vector<std::string> cachedNames() const;
    bool isCached(const std::string& texn) const;

private:
    static engine::Ref<TextureManager> sInstance;
    std::map<std::string, std::shared_ptr<engine::Texture2D>> mAllTexures;
};

}  // namespace Client
