// GameLaunch: the launcher, a component on an object of the start scene and the host of
// every frame-stepped routine of the content loader, the downloads and the built-in
// screens.
//
// Inst is set when the launcher wakes and cleared when that launcher is destroyed, so it
// never points at a dead component. CreateManager<T>(name, onlyOne, paras):
//   1. with onlyOne, takes the first live T found in the loaded scenes;
//   2. else (or when none) makes a new empty scene object and adds a T;
//   3. names the object `name`; 4. parents it to the launcher's object (keeping its world
//   pose); 5. appends it to the manager list (a reused manager is listed again);
//   6. calls its initialize(paras).
// The managers live with the launcher's object; the list keeps creation order.
// The start scene saves the launcher with its first values: readFields takes the optional
// members "UsingAAB", "NoUpdate", "CodeVersion", "AutoRetryInit", "Inited", "sceneLock",
// "ConnHost", "debugPhyDepth" and "ChannelId" (the channel's number or member name) (a member
// of the wrong kind throws std::runtime_error naming it); the launch record replaces the code
// version later.
// RawServerConfig and ServerConfig hold the decrypted server configuration (the whole object
// and the chosen deployment's object; null until it is read). They hold passwords and keys:
// never log them. HttpReplyDelegate is a slot scripts fill and read; the host never calls it.
// InitObj is the start-up screen's component while it lives (set by the start-up, used by the
// language switch); it is a weak reference, absent once that object is destroyed.
// registerLauncherComponents() registers the type as "GameLaunch" for templates.
//
// Start-up (launcher/startup/). When the launcher wakes it sets the engine up (frame-rate
// target 0, no vertical sync, no running in the background), registers the script types of
// the layers above the core (data, UI, presentation, launcher, platform), gives the game clock the engine's frame count, routes the
// Logger sinks to the engine's log, hooks the engine's log for exceptions, keeps its object
// across scene loads, makes the managers "texmgr" and "uiastmgr" and begins Init, the
// frame-stepped start-up: launch record, server configuration, platform manager, version
// check and update (skipped with NoUpdate), share bundles, run-time patches, then InitGame:
// the start-up template, the managers "poolmgr", "soundmgr" and "lowmemoryMgr", the
// databases "data.db" (read-only) and "profiler.db", the chain client, the script modules and
// the game instance, then the launcher's six callback shapes and the loading screen hidden.
// Inited turns true at its end. Run-time patches: the text assets of every bundle whose name
// holds "patches", in descending ordinal order of their names, those whose name holds "v" +
// CodeVersion (RuntimePatches.h); they are installed into the game's script environment
// before its entry modules run.
// Exceptions: the engine's log hook may run on any thread and inside the engine's own
// bookkeeping, so it only queues exception entries; the launcher handles them at the start of
// the next frame (a frame task). Before Inited each one stops every routine of the launcher
// and abandons the attempt: the game instance it built is destroyed (closing its databases),
// pools it opened are closed, its start-up template copy is destroyed, and the workers of its
// downloads and unpacking are joined as their routines' frames go. Then Init
// begins again while AutoRetryInit (decreased each time) was above 0, else the message box
// "Exception:\n" + the condition offers "Retry" and "Quit". After Inited exceptions are only
// recorded (AnalysicTool).
// GI is published as soon as the game instance's script environment exists, before its entry
// modules run, so objects woken by GI.init or Launch find the game; a construction that fails
// takes it back.
// Every rendered frame GI.Update(dt) runs when GI is present; quitting, and the destruction
// of the launcher's object, destroy the game instance once.
// Main thread only (except where said).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/Component.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Routine.h"
#include "engine/GameObject.h"
#include "engine/Template.h"
#include "engine/Transform.h"
#include "core/script/Object.h"
#include "launcher/IManager.h"
#include "launcher/delivery/GameChannel.h"

namespace GCore {
class DBPool;
class GameInstance;
}

// The start-up template's component lives in the global namespace.
class GameInit;

// --- script API types ---
namespace Client {
class CameraController;
class LineRendererHelp;
class VUnit;
}  // namespace Client
// --- end of script API types ---

namespace Client {

class GameLaunch : public engine::ComponentOf<GameLaunch> {
public:
    static GameLaunch* Inst;

    bool UsingAAB = false;
    bool NoUpdate = false;
    GameChannel ChannelId = GameChannel::GC_TEST;
    std::string CodeVersion;
    bool USING_BUNDLE = true;
    bool Inited = false;
    int AutoRetryInit = 3;
    std::shared_ptr<GCore::GameInstance> GI;
    bool sceneLock = false;
    std::function<void(int32_t, script::ArrayBuffer)> HttpReplyDelegate;
    nlohmann::json ServerConfig;
    nlohmann::json RawServerConfig;
    std::optional<std::string> ConnHost;
    bool ALLOW_BACKGROUND = true;
    int debugPhyDepth = 0;

    bool PlayInEditor() const { return false; }

    // --- script API ---
    // Members scripts call on the launcher (GameLaunchApi.cpp). The forwarders to a scene
    // manager (camera rig, sound, pools) raise std::runtime_error naming the manager while it
    // does not exist yet; GetMainCameraActor alone answers null then. The effect setters only
    // store the level or ban; the background ones also re-apply the volume of the current
    // background player (SoundPlayer::bg) when there is one.
    //
    // Scene calls share sceneLock: at most one scene load or unload runs at a time. ChangeLevel
    // starts SyncLoadScene on GameLaunch::Inst (std::logic_error when no launcher runs) and
    // UnLoadScene starts SyncUnloadScene on this launcher; both return at once. A routine holds
    // the lock from the moment it takes it to its last step and releases it on every way out:
    // its end, an error, and a stop (stopAllRoutines, its object deactivated or destroyed).
    //   SyncLoadScene: waits one frame; waits while sceneLock is set; takes it; when the scene
    //     is not loaded yet, runs BundleLoader::loadScene (additive or single mode) with onprg
    //     and logs an error when the scene is still not loaded afterwards; else reports (1, true)
    //     to onprg; after an additive load makes the scene named like the launcher's object the
    //     active one when such a scene is loaded, else the scene just loaded (if it is).
    //   SyncUnloadScene: waits while sceneLock is set; takes it; asks the engine to unload the
    //     scene asynchronously (a refusal, no loaded scene of that name, is logged as a warning
    //     and ends the routine without calling back); waits frame by frame until the engine
    //     reports the unload done; releases unused assets; calls callback when present.
    // SceneIsLoaded is true for the empty name, else whether a loaded scene has that name.
    using SceneProgress = std::function<void(float, bool)>;
    void CopyText(const std::string& context);
    // Width "*" height of the current screen, e.g. "1080*2400".
    std::string GetCurrentResolution() const;
    void SetScreenResolution(int32_t width, int32_t height, bool full);
    void SetScreenFull(bool full);
    int32_t ScreenWidth() const;
    int32_t ScreenHeight() const;
    // Re-registers the UI fonts for the language, makes the text asset "language/<language>"
    // (XML) the UI's strings source and unloads every UI package. A missing asset raises
    // std::runtime_error after the fonts have switched.
    void SetUILanguage(const std::string& language);
    void SetCamSize(float size);
    void SetCamSizeRange(float min, float max);
    CameraController* GetMainCameraActor() const;
    void SetAudioVolumeIsBan(bool ban);
    void SetAudioVolume(float value);
    void SetBgVolume(float value);
    void SetBgVolumeIsBan(bool ban);
    VUnit* CreateUnit(const std::string& path);
    LineRendererHelp* CreateLine(const std::string& path);
    void CreateUnitAsync(const std::string& path, std::function<void(VUnit*)> callback);
    void ChangeLevel(const std::string& leveln, SceneProgress onprg, bool isaddtive = false);
    bool SceneIsLoaded(const std::string& name) const;
    void UnLoadScene(const std::string& name, std::function<void()> callback);

private:
    engine::Routine SyncLoadScene(std::string leveln, SceneProgress onprg, bool isaddtive);
    engine::Routine SyncUnloadScene(std::string name, std::function<void()> callback);

public:
    // --- end of script API ---

    template <class T>
    void CreateManager(const std::string& mgn, bool onlyone = true, const ManagerParas& paras = {}) {
        static_assert(std::is_base_of_v<engine::Component, T> && std::is_base_of_v<IManager, T>,
                      "a manager is a component implementing IManager");
        T* manager = nullptr;
        if (onlyone) {
            auto found = engine::Engine::current().findObjectsOfType<T>();
            if (!found.empty()) manager = found.front();
        }
        if (!manager) {
            auto object = engine::Engine::current().createObject(mgn);
            manager = &object->template addComponent<T>();
        }
        manager->gameObject().setName(mgn);
        manager->transform().setParent(&transform());
        mAllManagers.push_back(manager);
        manager->initialize(paras);
    }

    const std::vector<IManager*>& allManagers() const { return mAllManagers; }

    // Absent until the start-up builds it, and again once that object is destroyed.
    const engine::Ref<::GameInit>& initObj() const { return InitObj; }
    void setInitObj(engine::Ref<::GameInit> init) { InitObj = std::move(init); }

    void readFields(const nlohmann::json& fields, engine::TemplateReader& reader) override;

    // The text of the message box that stopped the start-up and now waits for the user
    // ("Network Not Reachable", "can not update, please download new pack.", or "Exception:\n"
    // with the condition); empty while the start-up runs, once it ended well, or after
    // "Retry". A headless host, with no one to press the buttons, stops with it.
    const std::string& StartupStopText() const { return mStartupStop; }
    // How many times Init has begun (1 for the first run).
    int InitRuns() const { return mInitRuns; }

    // The native debug-line handler (callback shape of the native library's physics debug
    // drawing): one blue line in the engine's debug view from (-fx, fy, fz) to (-tx, ty, tz).
    // Nothing registers it with the native library by itself.
    static void DrawNativeDebugLine(void* userdata, float fx, float fy, float fz, float tx, float ty, float tz);

protected:
    void awake() override;
    void update() override;
    void onApplicationQuit() override;
    void onDestroy() override;

private:
    struct ExceptionQueue {
        std::mutex lock;
        std::vector<std::pair<std::string, std::string>> entries;  // condition, stack text
    };

    engine::Routine Init();
    engine::Routine InitGame();
    void PatchCSharp();
    // The engine's log hook, run on the main thread for each queued exception entry.
    void LogCallback(const std::string& condition, const std::string& stackTrace, engine::LogType type);
    void handleQueuedExceptions();
    void beginInit();
    void abandonAttempt();
    void destroyGame();
    void retryInit();
    // The message box that stops the start-up until the user chooses.
    void showStartupBox(const std::string& text, std::function<void()> left, std::function<void()> right,
                        const std::string& leftTitle, const std::string& rightTitle);
    void showStartupBox(const std::string& text, std::function<void()> button, const std::string& title);
    void showProgress(int64_t current, int32_t total);

    std::vector<IManager*> mAllManagers;
    engine::Ref<::GameInit> InitObj;
    engine::Ref<engine::GameObject> mInitObject;
    std::shared_ptr<ExceptionQueue> mExceptions = std::make_shared<ExceptionQueue>();
    std::uint64_t mLogHook = 0;
    std::uint64_t mFrameTask = 0;
    bool mHooked = false;
    int mInitRuns = 0;
    std::string mStartupStop;
    // The pools the current attempt opened, closed when it is abandoned.
    std::shared_ptr<GCore::DBPool> mAttemptDataDB;
    std::shared_ptr<GCore::DBPool> mAttemptProfilerDB;
};

// Registers the launcher's scene components under their template names; safe to repeat.
void registerLauncherComponents();

}  // namespace Client
