// The engine's per-instance services beyond the scene graph, owned by the Engine and
// reached through Engine::services() (or each service's static current()).
#pragma once

#include <memory>

namespace engine {

class Engine;
class AssetSystem;
class WebClient;

class EngineServices {
public:
    explicit EngineServices(Engine& engine);
    ~EngineServices();
    EngineServices(const EngineServices&) = delete;
    EngineServices& operator=(const EngineServices&) = delete;

    AssetSystem& assets() const { return *mAssets; }
    WebClient& web() const { return *mWeb; }

private:
    std::unique_ptr<AssetSystem> mAssets;
    std::unique_ptr<WebClient> mWeb;
};

}  // namespace engine
