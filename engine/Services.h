// The engine's per-instance services beyond the scene graph, owned by the Engine and
// reached through Engine::services() (or each service's static current()).
#pragma once

#include <memory>

namespace engine {

class Engine;
class AssetSystem;
class WebClient;
class Screen;
class Input;
class Gui;
class RenderSettings;
class TriggerSystem;
class RealtimeTimer;
class RenderPipeline;
struct AudioListenerState;

class EngineServices {
public:
    explicit EngineServices(Engine& engine);
    // Defined out of line because deleting the services needs their complete types, and this
    // header only forward-declares them.
    ~EngineServices();
    EngineServices(const EngineServices&) = delete;
    EngineServices& operator=(const EngineServices&) = delete;

    // The references stay owned by this object and must not outlive it. A const EngineServices
    // still gives out mutable services, because constness of a unique_ptr does not extend to what
    // it points to.
    AssetSystem& assets() const { return *mAssets; }
    WebClient& web() const { return *mWeb; }
    Screen& screen() const { return *mScreen; }
    Input& input() const { return *mInput; }
    Gui& gui() const { return *mGui; }
    RenderSettings& render() const { return *mRender; }
    TriggerSystem& triggers() const { return *mTriggers; }
    AudioListenerState& audio() const { return *mAudio; }
    RealtimeTimer& timer() const { return *mTimer; }
    RenderPipeline& pipeline() const { return *mPipeline; }

private:
    // Declaration order is construction order, whatever order the initialiser list uses, so a
    // service that needs another while being built must be declared after it.
    std::unique_ptr<Screen> mScreen;
    std::unique_ptr<Input> mInput;
    std::unique_ptr<Gui> mGui;
    std::unique_ptr<RenderSettings> mRender;
    std::unique_ptr<TriggerSystem> mTriggers;
    std::unique_ptr<AudioListenerState> mAudio;
    std::unique_ptr<RenderPipeline> mPipeline;
    std::unique_ptr<AssetSystem> mAssets;
    std::unique_ptr<WebClient> mWeb;
    std::unique_ptr<RealtimeTimer> mTimer;
};

}  // namespace engine
