/*
 * Builds all the services together from one engine and takes three of them down in a fixed order.
 */
#include "engine/Services.h"

#include "engine/AssetBundle.h"
#include "engine/Audio.h"
#include "engine/Collider.h"
#include "engine/Engine.h"
#include "engine/Gui.h"
#include "engine/Input.h"
#include "engine/RealtimeTimer.h"
#include "engine/RenderPipeline.h"
#include "engine/RenderSettings.h"
#include "engine/Screen.h"
#include "engine/WebRequest.h"

namespace engine {

// The engine's settings are read here, so they must be ready before the services are built.
EngineServices::EngineServices(Engine& engine)
    : mScreen(std::make_unique<Screen>(engine.settings())),
      mInput(std::make_unique<Input>()),
      mGui(std::make_unique<Gui>()),
      mRender(std::make_unique<RenderSettings>()),
      mTriggers(std::make_unique<TriggerSystem>()),
      mAudio(std::make_unique<AudioListenerState>()),
      mPipeline(std::make_unique<RenderPipeline>()),
      mAssets(std::make_unique<AssetSystem>(engine)),
      mWeb(std::make_unique<WebClient>(engine)),
      mTimer(std::make_unique<RealtimeTimer>()) {}

EngineServices::~EngineServices() {
    // Transfers first: their callbacks point into requests.
    mTimer.reset();
    mWeb.reset();
    // The rest go by member destruction in reverse declaration order, from mPipeline to mScreen.
    mAssets.reset();
}

}  // namespace engine
