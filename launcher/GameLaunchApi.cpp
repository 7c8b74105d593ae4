// The launcher's script API: screen, clipboard, audio levels, camera and pool forwarders, and
// the scene calls under sceneLock.
#include "launcher/GameLaunch.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/Asset.h"
#include "engine/AssetBundle.h"
#include "engine/Engine.h"
#include "engine/Scene.h"
#include "engine/Screen.h"
#include "engine/ui/Strings.h"
#include "foundation/Logger.h"
#include "launcher/BundleLoader.h"
#include "launcher/buildin/GameInit.h"
#include "launcher/ui/UIAssetManager.h"
#include "presentation/camera/CameraController.h"
#include "presentation/pool/PoolManager.h"
#include "presentation/sound/SoundManager.h"
#include "presentation/sound/SoundPlayer.h"
#include "presentation/unit/LineRendererHelp.h"
#include "presentation/unit/VUnit.h"

namespace Client {

namespace {

// The manager a forwarder needs, or a clear error while start-up has not made it yet.
template <class T>
T& need(T* manager, const char* member, const char* what) {
    // The message is built from the call's own name, so SetBgVolume without its manager reports
    // "SetBgVolume: the sound manager (soundmgr) does not exist yet".
    if (!manager) throw std::runtime_error(std::string(member) + ": the " + what + " does not exist yet");
    return *manager;
}

PoolManager& pools(const char* member) { return need(PoolManager::Instance(), member, "pool manager (poolmgr)"); }

SoundManager& sound(const char* member) { return need(SoundManager::Instance(), member, "sound manager (soundmgr)"); }

// Re-applies the background music's volume at once after its level or ban changed.
void refreshBackground() {
    // Without a live background player there is nothing to refresh, and the setting already stored
    // in the sound manager stands.
    if (SoundPlayer* bg = SoundPlayer::bg.get()) bg->updateVolume();
}

// Holds a launcher's scene lock for as long as the routine frame that made it lives, so every
// way out of a scene routine (its end, an error, a stop of the routine) releases the lock.
class SceneLockHold {
public:
    // Sets the flag without testing it, so a routine must first have seen sceneLock false. With
    // two holds alive at once, the first one destroyed would free the lock under the other.
    explicit SceneLockHold(GameLaunch& launch) : mLaunch(&launch) { launch.sceneLock = true; }
    ~SceneLockHold() {
        // Through a handle: the frame may be destroyed with the launcher itself.
        if (GameLaunch* launch = mLaunch.get()) launch->sceneLock = false;
    }
    // A copy would clear the flag when it died, while the original still counted on it.
    SceneLockHold(const SceneLockHold&) = delete;
    SceneLockHold& operator=(const SceneLockHold&) = delete;

private:
    engine::Ref<GameLaunch> mLaunch;
};

}  // namespace

void GameLaunch::CopyText(const std::string& context) { engine::Screen::current().setCopyBuffer(context); }

std::string GameLaunch::GetCurrentResolution() const {
    // A screen 1920 wide and 1080 high gives "1920*1080".
    const auto& screen = engine::Screen::current();
    return std::to_string(screen.width()) + "*" + std::to_string(screen.height());
}

void GameLaunch::SetScreenResolution(int32_t width, int32_t height, bool full) {
    auto& screen = engine::Screen::current();
    // The mode is set on every call, also when full is false; the flag itself goes along with the
    // size.
    screen.setFullScreenMode(engine::FullScreenMode::FullScreenWindow);
    screen.setResolution(width, height, full);
}

void GameLaunch::SetScreenFull(bool full) {
    auto& screen = engine::Screen::current();
    screen.setFullScreenMode(engine::FullScreenMode::FullScreenWindow);
    screen.setFullScreen(full);
}

int32_t GameLaunch::ScreenWidth() const { return engine::Screen::current().width(); }

int32_t GameLaunch::ScreenHeight() const { return engine::Screen::current().height(); }

void GameLaunch::SetAudioVolumeIsBan(bool ban) { sound("SetAudioVolumeIsBan").setIsBanAudio(ban); }

void GameLaunch::SetAudioVolume(float value) { sound("SetAudioVolume").setAudioVolumeRate(value); }

void GameLaunch::SetBgVolume(float value) {
    // The new rate is stored before the refresh, so a playing track is updated from it. When the
    // manager is missing, sound() throws before anything has changed.
    sound("SetBgVolume").setBgVolumeRate(value);
    refreshBackground();
}

void GameLaunch::SetBgVolumeIsBan(bool ban) {
    sound("SetBgVolumeIsBan").setIsBanBg(ban);
    refreshBackground();
}

void GameLaunch::SetCamSize(float size) {
    need(CameraController::Instance(), "SetCamSize", "camera rig (CameraController)").SetCamSize(size);
}

void GameLaunch::SetCamSizeRange(float min, float max) {
    need(CameraController::Instance(), "SetCamSizeRange", "camera rig (CameraController)").SetCamSizeRange(min, max);
}

// Unlike the two size setters, this does not throw before the camera rig exists but returns null,
// so callers must check.
CameraController* GameLaunch::GetMainCameraActor() const { return CameraController::Instance(); }

VUnit* GameLaunch::CreateUnit(const std::string& path) { return pools("CreateUnit").getAstAutoPool<VUnit>(path); }

LineRendererHelp* GameLaunch::CreateLine(const std::string& path) {
    return pools("CreateLine").getAstAutoPool<LineRendererHelp>(path);
}

void GameLaunch::CreateUnitAsync(const std::string& path, std::function<void(VUnit*)> callback) {
    pools("CreateUnitAsync").getOneAsync<VUnit>(path, std::move(callback));
}

void GameLaunch::SetUILanguage(const std::string& language) {
    const ::GameInit* init = InitObj.get();
    if (!init) throw std::runtime_error("SetUILanguage: the start-up screen's GameInit does not exist");
    init->RegisterFont(language);
    const std::string asset = "language/" + language;
    // The steps run so that a missing asset stops the switch early: the font is registered by
    // then, but the string source and the loaded UI assets are still the old ones. For "en" the
    // asset is "language/en".
    auto text = BundleLoader::Instance().loadAssetFromBundle<engine::TextAsset>(asset);
    if (!text) throw std::runtime_error("SetUILanguage: the language asset " + asset + " was not found");
    engine::ui::StringsSource::setSource(*engine::ui::XmlDocument::parse(text->text()));
    UIAssetManager::unload();
}

// ---- scenes

bool GameLaunch::SceneIsLoaded(const std::string& name) const {
    // An empty name counts as loaded, so SyncLoadScene skips the bundle loader for it and reports
    // completion straight away.
    if (name.empty()) return true;
    const engine::Scene* scene = engine::Engine::current().sceneByName(name);
    return scene && scene->isLoaded();
}

void GameLaunch::ChangeLevel(const std::string& leveln, SceneProgress onprg, bool isaddtive) {
    if (!Inst) throw std::logic_error("ChangeLevel: no launcher runs to host the scene load");
    // The routine's object and its host are both Inst, so the lock it waits for and takes is the
    // one of the running launcher.
    Inst->startRoutine(Inst->SyncLoadScene(leveln, std::move(onprg), isaddtive));
}

void GameLaunch::UnLoadScene(const std::string& name, std::function<void()> callback) {
    startRoutine(SyncUnloadScene(name, std::move(callback)));
}

// The parameters are taken by value because the routine outlives the call that started it;
// references would dangle after the first suspension.
engine::Routine GameLaunch::SyncLoadScene(std::string leveln, SceneProgress onprg, bool isaddtive) {
    co_await engine::NextFrame{};
    while (sceneLock) co_await engine::NextFrame{};
    // No suspension lies between seeing the lock free and taking it, so no other routine can slip
    // in between.
    SceneLockHold hold(*this);
    // Tested only once the lock is held, since the routine waited for may have loaded this very
    // scene. Of two requests for one scene, the second then ends here without another load.
    if (!SceneIsLoaded(leveln)) {
        const auto mode = isaddtive ? engine::LoadSceneMode::Additive : engine::LoadSceneMode::Single;
        co_await BundleLoader::Instance().loadScene(leveln, mode, onprg);
        // A failed load is only logged; the routine carries on and releases the lock as usual.
        if (!SceneIsLoaded(leveln)) Logger::Error("ChangeLevel: the scene could not be loaded ", leveln);
    } else if (onprg) {
        // The loader did not run, so the final progress report has to come from here.
        onprg(1.0f, true);
    }
    if (isaddtive) {
        auto& eng = engine::Engine::current();
        // After an additive load, a scene named like the launcher's own object is preferred as the
        // active one. If it is absent, not loaded or persistent, the requested scene takes its
        // place, and it must pass the same tests before it is activated.
        engine::Scene* active = eng.sceneByName(gameObject().name());
        if (!active || !active->isLoaded() || active->isPersistent()) active = eng.sceneByName(leveln);
        if (active && active->isLoaded() && !active->isPersistent()) eng.setActiveScene(*active);
    }
}

engine::Routine GameLaunch::SyncUnloadScene(std::string name, std::function<void()> callback) {
    while (sceneLock) co_await engine::NextFrame{};
    SceneLockHold hold(*this);
    auto& assets = engine::AssetSystem::current();
    std::shared_ptr<engine::SceneOperation> op;
    try {
        // A refusal arrives as std::invalid_argument and leaves op null. Other exceptions leave
        // the routine, and the hold still frees the lock.
        op = assets.unloadSceneAsync(name);
    } catch (const std::invalid_argument& e) {
        Logger::Warn("UnLoadScene refused ", e.what());
    }
    // The callback stands for a finished unload, so a refused one ends here without calling it.
    if (!op) co_return;
    while (!op->isDone()) co_await engine::NextFrame{};
    // Runs after the unload is done, because until then the scene may still be using its assets.
    assets.unloadUnusedAssets();
    // The lock is still held here, so a scene load or unload started by the callback waits until
    // this routine has ended.
    if (callback) callback();
}

}  // namespace Client
