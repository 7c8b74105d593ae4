/*
 * Caches bundle textures by name and hands them to callbacks. A request is answered from
 * mAllTexures when it can be; otherwise BundleLoader fetches the texture, either through a routine
 * started on this object or within the call, and the result is stored before the callback sees it.
 * Both unload methods take entries out of the map first and then pass the textures to the asset
 * system.
 */
#include "launcher/ui/TextureManager.h"

#include "engine/AssetBundle.h"
#include "engine/BundleFormat.h"
#include "engine/Texture.h"
#include "launcher/BundleLoader.h"

namespace Client {

engine::Ref<TextureManager> TextureManager::sInstance;

TextureManager* TextureManager::Instance() { return sInstance.get(); }

void TextureManager::awake() { sInstance = engine::Ref<TextureManager>(this); }

void TextureManager::getTextrue(const std::string& texn, TextureCallback callback, bool sync) {
    // The path keeps the caller's case while the key drops it: "Icon" and "icon" share one entry,
    // but a miss asks for "textures/Icon" or "textures/icon".
    const std::string path = "textures/" + texn;
    const std::string key = engine::toLowerAscii(texn);
    if (auto it = mAllTexures.find(key); it != mAllTexures.end()) {
        if (callback) callback(it->second);
        return;
    }
    if (sync) {
        // Asset requests finish in a frame task, so the callback never runs inside this call.
        engine::Ref<TextureManager> self(this);
        // The closure owns copies of key and callback because it outlives this call. Testing self
        // lets a delivery skip the cache yet still reach the callback.
        std::function<void(std::shared_ptr<engine::Texture2D>)> done =
            [self, key, callback](std::shared_ptr<engine::Texture2D> texture) {
                // An empty delivery is not kept: a later request tries the bundle again.
                if (texture && self) self->mAllTexures[key] = texture;
                if (callback) callback(std::move(texture));
            };
        startRoutine(BundleLoader::Instance().loadAssetFromBundleAsync<engine::Texture2D>(path, std::move(done)));
        return;
    }
    auto texture = BundleLoader::Instance().loadAssetFromBundle<engine::Texture2D>(path);
    if (!texture) return;
    mAllTexures[key] = texture;
    if (callback) callback(std::move(texture));
}

void TextureManager::unloadOne(const std::string& texn) {
    auto it = mAllTexures.find(engine::toLowerAscii(texn));
    if (it == mAllTexures.end()) return;
    // Taking the pointer out before the erase keeps the texture alive for the unload call below.
    auto texture = std::move(it->second);
    mAllTexures.erase(it);
    if (texture) engine::AssetSystem::current().unloadAsset(*texture);
}

void TextureManager::unLoadTextures() {
    auto all = std::move(mAllTexures);
    // A moved-from map has unspecified contents, so it is emptied explicitly.
    mAllTexures.clear();
    for (auto& [key, texture] : all)
        if (texture) engine::AssetSystem::current().unloadAsset(*texture);
}

std::vector<std::string> TextureManager::cachedNames() const {
    std::vector<std::string> out;
    for (const auto& [key, texture] : mAllTexures) out.push_back(key);
    return out;
}

bool TextureManager::isCached(const std::string& texn) const {
    return mAllTexures.count(engine::toLowerAscii(texn)) != 0;
}

}  // namespace Client
