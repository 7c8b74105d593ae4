/*
 * Registers the component types and then brings up the start scene. The registration must run
 * first, because building the scene looks its components up by name. The launcher's awake sets
 * GameLaunch::Inst during the load, and the final check relies on that.
 */
#include "launcher/startup/HostComponents.h"

#include <filesystem>
#include <stdexcept>

#include "engine/AssetBundle.h"
#include "engine/Engine.h"
#include "engine/Services.h"
#include "launcher/EnvInit.h"
#include "launcher/GameLaunch.h"
#include "launcher/JSBehaviour.h"
#include "launcher/buildin/GameInit.h"
#include "presentation/PresentationTypes.h"
#include "launcher/startup/InitializeHandler.h"
#include "platform/PlatformTools.h"

namespace Client {

void registerHostComponents() {
    registerLauncherComponents();
    registerEnvInitComponent();
    registerBuildinComponents();
    registerPresentationComponents();
    JSBehaviour::registerComponent();
}

std::string StartScenePath() {
    return engine::Engine::current().packagePath() + "/" + PlatformTools::PlatformName() + "/scenes/start.assetpak";
}

void loadStartScene() {
    auto& engine = engine::Engine::current();
    const std::string path = StartScenePath();
    std::error_code ec;
    // The error_code form makes a path that cannot be examined count as missing instead of
    // throwing a filesystem error.
    if (!std::filesystem::is_regular_file(path, ec)) throw std::runtime_error("no start scene " + path);
    auto bundle = engine::AssetBundle::loadFromFile(path);
    const auto scenes = bundle->sceneNames();
    if (scenes.empty()) {
        // The bundle is unloaded before the throw, so a failed start does not keep it loaded.
        bundle->unload(true);
        throw std::runtime_error("the bundle " + path + " holds no scene");
    }
    engine.services().assets().loadScene(scenes.front(), engine::LoadSceneMode::Single);
    bundle->unload(false);
    InitializeHandler::OnLoad();
    if (!GameLaunch::Inst) throw std::runtime_error("the start scene holds no launcher");
}

}  // namespace Client
