// A bundle file as a content server or a tampered package could hand it over: its index,
// then every asset loaded through the bundle (texts, textures, templates, scenes, manifests).
#include <exception>

#include "engine/AssetBundle.h"
#include "engine/BundleFormat.h"
#include "engine/GameObject.h"
#include "engine/Zip.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietEngine();
    try {
        auto bundle = engine::AssetBundle::loadFromMemory(fuzz::bytes(data, size));
        for (auto type : {engine::AssetType::Text, engine::AssetType::Texture, engine::AssetType::Template,
                          engine::AssetType::Scene, engine::AssetType::Manifest, engine::AssetType::Skeleton}) {
            try {
                (void)bundle->loadAllAssets(type);
            } catch (const std::exception&) {
            }
        }
        bundle->unload(true);
    } catch (const std::exception&) {
    }
    return 0;
}
