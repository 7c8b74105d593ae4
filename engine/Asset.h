// Assets: objects loaded from bundles (or made by code) that scene objects refer to.
//
// Assets are held by std::shared_ptr; a bundle's loaded assets stay alive after the bundle
// is unloaded with unloadAllLoadedObjects = false, until AssetSystem::unloadUnusedAssets
// finds nobody else holding them. Releasing an asset (unload with true, unloadAsset) drops
// its data and makes it read as destroyed. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/Object.h"

namespace engine {

enum class AssetType { Text, Texture, Template, Scene, Manifest, Skeleton, AudioClip, Mesh };

const char* assetTypeName(AssetType t);
// Throws std::runtime_error for an unknown name.
AssetType assetTypeFromName(const std::string& name);

class Asset : public Object {
public:
    // The asset path inside its bundle ("assets/ui/icons/sword.png"), or empty.
    const std::string& assetPath() const { return mAssetPath; }
    void setAssetPath(std::string p) { mAssetPath = std::move(p); }
    // Drops the data and marks the asset destroyed.
    virtual void release() { markDestroyed(); }

private:
    std::string mAssetPath;
};

class TextAsset final : public Asset {
public:
    explicit TextAsset(std::vector<std::uint8_t> bytes) : mBytes(std::move(bytes)) {}
    const std::vector<std::uint8_t>& bytes() const { return mBytes; }
    std::string text() const { return {mBytes.begin(), mBytes.end()}; }
    void release() override {
        mBytes.clear();
        mBytes.shrink_to_fit();
        Asset::release();
    }

private:
    std::vector<std::uint8_t> mBytes;
};

}  // namespace engine
