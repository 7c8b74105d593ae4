// The engine's per-instance services beyond the scene graph. Owned by the Engine (one
// per engine), reached through Engine::services() or the static accessors of each service.
#pragma once

namespace engine {

class Engine;

class EngineServices {
public:
    explicit EngineServices(Engine& engine);
    ~EngineServices();
    EngineServices(const EngineServices&) = delete;
    EngineServices& operator=(const EngineServices&) = delete;

private:
    Engine& mEngine;
};

}  // namespace engine
