#include "engine/Services.h"

#include "engine/AssetBundle.h"
#include "engine/Engine.h"
#include "engine/WebRequest.h"

namespace engine {

EngineServices::EngineServices(Engine& engine)
    : mAssets(std::make_unique<AssetSystem>(engine)), mWeb(std::make_unique<WebClient>(engine)) {}

EngineServices::~EngineServices() {
    // Transfers first: their callbacks point into requests.
    mWeb.reset();
    mAssets.reset();
}

}  // namespace engine
