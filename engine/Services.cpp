#include "engine/Services.h"

#include "engine/AssetBundle.h"
#include "engine/Engine.h"

namespace engine {

EngineServices::EngineServices(Engine& engine) : mAssets(std::make_unique<AssetSystem>(engine)) {}

EngineServices::~EngineServices() = default;

}  // namespace engine
