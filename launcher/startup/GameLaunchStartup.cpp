// The launcher's start-up: wake, the routines Init and InitGame, run-time patches, the
// exception hook with its restarts, the per-frame tick of the game instance, quit and destroy.
#include "launcher/GameLaunch.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/script/JsEnv.h"
#include "core/storage/DBPool.h"
#include "core/world/GameInstance.h"
#include "data/script/DataScriptTypes.h"
#include "engine/Asset.h"
#include "engine/AssetBundle.h"
#include "engine/Engine.h"
#include "engine/RenderSettings.h"
#include "engine/Services.h"
#include "foundation/Logger.h"
#include "foundation/TimeHelper.h"
#include "launcher/BundleLoader.h"
#include "launcher/EnvInit.h"
#include "launcher/ScriptTypes.h"
#include "launcher/content/ContentTypes.h"
#include "launcher/JSBehaviour.h"
#include "launcher/script/LauncherScriptTypes.h"
#include "launcher/buildin/AnalysicTool.h"
#include "launcher/buildin/BuildinTypes.h"
#include "launcher/buildin/BuildinLoading.h"
#include "launcher/buildin/BuildinMsgbox.h"
#include "launcher/buildin/GameInit.h"
#include "launcher/delivery/DeliveryTypes.h"
#include "launcher/delivery/ContentUpdate.h"
#include "launcher/delivery/ServerConfig.h"
#include "launcher/ui/TextureManager.h"
#include "launcher/ui/UIAssetManager.h"
#include "launcher/ui/UITypes.h"
#include "launcher/startup/InitializeHandler.h"
#include "launcher/startup/ProgressText.h"
#include "launcher/startup/RuntimePatches.h"
#include "platform/PlatformTools.h"
#include "platform/PlatformTypes.h"
#include "platform/wallet/EthereumUtil.h"
#include "engine/Texture.h"
#include "engine/ui/UIComponent.h"
#include "presentation/PresentationTypes.h"
#include "presentation/input/GIputType.h"
#include "presentation/pool/LowMemoryManager.h"
#include "presentation/pool/PoolManager.h"
#include "presentation/unit/VUnit.h"
#include "presentation/sound/SoundManager.h"

namespace Client {

namespace {

// A text member of the server configuration (the database passwords, the script key).
std::string configText(const nlohmann::json& config, const char* key) {
    // On a JSON value that is not an object find returns end(), so a wrong top-level shape fails
    // like a missing member.
    auto it = config.find(key);
    if (it == config.end() || !it->is_string())
        throw std::runtime_error(std::string("server configuration member \"") + key + "\" must be a text");
    return it->get<std::string>();
}

// Every occurrence of `what` removed from `text`.
std::string removeAll(std::string text, const std::string& what) {
    // The search goes on from the cut, not from the start. `what` must not be empty: find would
    // match it at once and erase would remove nothing, so the loop would not end.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
    return text;
}

}  // namespace

void GameLaunch::DrawNativeDebugLine(void*, float fx, float fy, float fz, float tx, float ty, float tz) {
    // Called from inside the native library: nothing may escape.
    try {
        // Both ends have their x negated, so the native point (2, 1, 5) is drawn at (-2, 1, 5).
        engine::RenderSettings::current().drawLine(engine::Vector3{-fx, fy, fz}, engine::Vector3{-tx, ty, tz},
                                                   engine::Color{0, 0, 1, 1});
    } catch (const std::exception& e) {
        engine::Log::error(std::string("debug line: ") + e.what());
    } catch (...) {
        engine::Log::error("debug line: unknown error");
    }
}

void GameLaunch::awake() {
    auto& e = engine::Engine::current();
    e.setTargetFrameRate(0);
    e.setVSyncCount(0);
    ALLOW_BACKGROUND = false;
    USING_BUNDLE = true;
    e.setRunInBackground(false);

    // Script types of the layers above the core join the registry before any environment.
    RegisterScriptTypes();
    // The source is asked long after awake returns, so it looks the engine up each time and
    // answers 0 when none runs.
    TimeHelper::setFrameSource([] {
        auto* engine = engine::Engine::tryCurrent();
        return engine ? static_cast<int32_t>(engine->frameCount()) : 0;
    });
    InitializeHandler::OnLoad();

    Logger::clntLog([](const std::string& text) { engine::Log::info(text); });
    Logger::clntLogError([](const std::string& text) { engine::Log::error(text); });
    Logger::clntWarning([](const std::string& text) { engine::Log::warning(text); });

    // The hook runs on whatever thread logs, possibly inside the engine's own bookkeeping of
    // the routine that failed: it only queues, and the frame task handles the entries.
    std::weak_ptr<ExceptionQueue> queue = mExceptions;
    // The hook holds the queue only weakly, so an exception logged after the queue is gone is
    // dropped.
    mLogHook = engine::Log::addHook(
        [queue](const std::string& condition, const std::string& stackTrace, engine::LogType type) {
            if (type != engine::LogType::Exception) return;
            if (auto q = queue.lock()) {
                std::lock_guard lock(q->lock);
                q->entries.emplace_back(condition, stackTrace);
            }
        });
    // onDestroy removes the hook and the frame task only when this is set.
    mHooked = true;
    mFrameTask = e.addFrameTask([this] { handleQueuedExceptions(); });

    // Set before the start-up begins, since code that starts routines through RunOnLauncher throws
    // while Inst is null.
    Inst = this;
    e.dontDestroyOnLoad(gameObject());

    // These two managers are made here and not in Init, so a restart through beginInit does not
    // make them again.
    CreateManager<TextureManager>("texmgr", true, {});
    CreateManager<UIAssetManager>("uiastmgr", true, {});
    beginInit();
}

void GameLaunch::handleQueuedExceptions() {
    std::vector<std::pair<std::string, std::string>> entries;
    {
        // The entries are swapped out so that the lock is free while LogCallback runs. An
        // exception logged during that handling passes through the hook, which takes the same
        // lock, and waits for the next run of the frame task.
        std::lock_guard lock(mExceptions->lock);
        entries.swap(mExceptions->entries);
    }
    for (auto& [condition, stack] : entries) LogCallback(condition, stack, engine::LogType::Exception);
}

// Until Inited is set, an exception ends the whole start-up attempt; afterwards it is only
// recorded. With AutoRetryInit at 2, the first two failures restart at once and the third shows
// the box. An automatic restart returns early, so its exception does not reach RecException.
void GameLaunch::LogCallback(const std::string& condition, const std::string& stackTrace, engine::LogType type) {
    if (type != engine::LogType::Exception) return;
    if (!Inited) {
        // The routines stop first, because abandonAttempt takes away the databases and objects
        // that a running Init or InitGame works with.
        stopAllRoutines();
        abandonAttempt();
        if (AutoRetryInit > 0) {
            --AutoRetryInit;
            beginInit();
            return;
        }
        showStartupBox("Exception:\n" + condition, [this] { retryInit(); }, [] { engine::Engine::current().quit(); },
                       "Retry", "Quit");
    }
    AnalysicTool::RecException(condition + "\n" + stackTrace);
}

// Common entry of the first start, the automatic restarts and the Retry button. A caller that
// restarts must first stop the routines and abandon the old attempt, or two Init routines would
// run side by side.
void GameLaunch::beginInit() {
    ++mInitRuns;
    mStartupStop.clear();
    startRoutine(Init());
}

// The path of the Retry button; unlike LogCallback it does not use up AutoRetryInit.
void GameLaunch::retryInit() {
    stopAllRoutines();
    abandonAttempt();
    beginInit();
}

void GameLaunch::showStartupBox(const std::string& text, std::function<void()> left, std::function<void()> right,
                                const std::string& leftTitle, const std::string& rightTitle) {
    // Recorded before the box is tried, so the reason for the stop is kept even when the box
    // cannot be shown. beginInit clears it.
    mStartupStop = text;
    try {
        BuildinMsgbox::Inst().SetValue(text, std::move(left), std::move(right), leftTitle, rightTitle);
    } catch (const std::exception& e) {
        // Not an exception entry: that would restart the start-up behind the box.
        engine::Log::error(std::string("the message box cannot be shown: ") + e.what());
    }
}

void GameLaunch::showStartupBox(const std::string& text, std::function<void()> button, const std::string& title) {
    mStartupStop = text;
    try {
        BuildinMsgbox::Inst().SetValue(text, std::move(button), title);
    } catch (const std::exception& e) {
        // A plain error for the same reason as in the two-button form: an exception entry would
        // restart the start-up.
        engine::Log::error(std::string("the message box cannot be shown: ") + e.what());
    }
}

// Undoes what a failed attempt left behind, so that beginInit can start over. The game instance
// goes first, as it works on the pools that are closed next.
void GameLaunch::abandonAttempt() {
    destroyGame();
    // The loop goes over the members' addresses, so reset() empties the members themselves.
    // InitGame clears both once the instance is made, so there is something to close only when it
    // failed before that. A Close that throws is logged, and the pool is still dropped.
    for (auto* pool : {&mAttemptDataDB, &mAttemptProfilerDB}) {
        if (!*pool) continue;
        try {
            (*pool)->Close();
        } catch (const std::exception& e) {
            Logger::Error("close database of a failed start ", e.what());
        }
        pool->reset();
    }
    // The next attempt reads the versions and the server's file list afresh.
    ContentUpdate::Instance().reset();
    // The start-up template's copy of this attempt; the next attempt makes its own.
    if (auto object = mInitObject.lock()) engine::Engine::current().destroy(*object);
    // Both handles are cleared together, since InitObj refers to a component of the object just
    // destroyed.
    mInitObject = {};
    InitObj = {};
}

// May be called repeatedly: GI is emptied before Destroy runs, so a call that comes back in, or
// the one from onDestroy after onApplicationQuit, returns at once. Errors are logged and not
// passed on, so the caller's own clean-up continues.
void GameLaunch::destroyGame() {
    if (!GI) return;
    auto gi = std::move(GI);
    GI.reset();
    try {
        gi->Destroy();
    } catch (const std::exception& e) {
        Logger::Error("destroy game instance ", e.what());
    }
}

void GameLaunch::showProgress(int64_t current, int32_t total) {
    // With a total of 0 there is no fraction to show, so the screen keeps its last state.
    if (total == 0) return;
    BuildinLoading::Inst().SetValue(static_cast<float>(current), static_cast<float>(total),
                                    ProgressText(current, total));
}

// Goes through the start-up in a fixed order: network check, launch record, server configuration,
// content update, patches, game. Later steps use what earlier ones stored in members. The stops
// that show a box end the routine with co_return and leave Inited false; an exception ends the
// attempt through the log hook and LogCallback.
engine::Routine GameLaunch::Init() {
    auto& loader = BundleLoader::Instance();
    loader.Init();
    co_await engine::NextFrame{};

    auto& engine = engine::Engine::current();
    if (engine.reachability() == engine::NetworkReachability::NotReachable) {
        showStartupBox("Network Not Reachable", [] { engine::Engine::current().quit(); }, [this] { retryInit(); },
                       "Quit", "Retry");
        co_return;
    }

    auto* env = gameObject().getComponent<EnvInit>();
    if (!env) throw std::runtime_error("the launcher's object has no EnvInit");
    {
        // Each step is held in a block of its own, so it is destroyed before the next step begins.
        auto step = env->loadLaunchRecord(*this);
        co_await std::move(step);
    }
    {
        // conf is passed by address and filled while this routine waits, so it must outlive the
        // co_await; its parts are moved into the members afterwards.
        ServerConfigResult conf;
        {
            auto step = env->loadServerConfig(*this, &conf);
            co_await std::move(step);
        }
        RawServerConfig = std::move(conf.raw);
        ServerConfig = std::move(conf.server);
    }
    // A missing or non-text "pwd_ast" throws here, before any update work starts.
    BundleLoader::sScriptKey = configText(RawServerConfig, "pwd_ast");
    CreateManager<PlatformTools>("platform_tools", true, {std::any(ChannelId), std::any(std::string())});

    Logger::Info("not update =================== ?", NoUpdate);
    auto& update = ContentUpdate::Instance();
    // NoUpdate skips the version check, the first copy and the download, but CheckCopyDB runs in
    // both branches.
    if (NoUpdate) {
        auto step = update.CheckCopyDB();
        co_await std::move(step);
    } else {
        {
            auto step = update.checkServerVersionInfo();
            co_await std::move(step);
        }
        {
            auto step = update.checkFirstCopy();
            co_await std::move(step);
        }
        // Equal versions need no update path and skip this test.
        if (update.BundleVersion() != update.LocalBundleVersion()) {
            // An update needs a starting version and a package for it: if fitVersion gave "1.0.3",
            // "1.0.3.zip" must have a size of at least 1. Otherwise the start ends in a box whose
            // only button quits.
            auto from = update.fitVersion(update.LocalBundleVersion());
            if (!from || from->empty() || update.getFileSize(*from + ".zip") < 1) {
                showStartupBox("can not update, please download new pack.", [] { engine::Engine::current().quit(); },
                               "Sure");
                co_return;
            }
        }
        {
            auto step = update.CheckCopyDB();
            co_await std::move(step);
        }
        {
            auto step = update.checkUpdate([this](int64_t now, int32_t total) { showProgress(now, total); });
            co_await std::move(step);
        }
    }

    // Repeated after the update steps and before PatchCSharp and InitGame load their assets
    // through the loader.
    loader.Init();
    loader.LoadPublic();
    // Must come before InitGame, which installs the loaded patches into the new script environment
    // ahead of the entry modules.
    PatchCSharp();
    co_await InitGame();
}

void GameLaunch::PatchCSharp() {
    auto& patches = RuntimePatches::Instance();
    patches.clear();
    auto assets = BundleLoader::Instance().loadAllAssetBundle<engine::TextAsset>("patches");
    // Sorted by name in descending order, because RuntimePatches lets the patch loaded first keep
    // a method. Names compare as text, so numbers in them need equal width: "p_03" comes before
    // "p_02", but "p_9" would also come before "p_10".
    std::stable_sort(assets.begin(), assets.end(),
                     [](const auto& a, const auto& b) { return a->name() > b->name(); });
    const std::string mark = "v" + CodeVersion;
    for (const auto& asset : assets) {
        // With CodeVersion "1.2" only assets whose name contains "v1.2" are tried.
        if (asset->name().find(mark) == std::string::npos) continue;
        engine::Log::info("try load patch " + asset->name());
        try {
            patches.load(asset->name(), asset->bytes());
        } catch (const std::exception& e) {
            // Logged as plain information, so a bad patch neither restarts the start-up nor stops
            // the remaining patches.
            engine::Log::info(std::string("patch fail ") + e.what());
        }
    }
}

// The last part of Init. Anything thrown before Inited is set makes LogCallback drop the attempt.
engine::Routine GameLaunch::InitGame() {
    auto& loader = BundleLoader::Instance();
    auto& engine = engine::Engine::current();

    // 1. The start-up template and the remaining managers.
    auto init = loader.loadAssetFromBundle<engine::GameObject>("prefabs/init");
    if (!init) throw std::runtime_error("the start-up template prefabs/init is missing");
    mInitObject = engine.instantiate(*init, &transform());
    InitObj = engine::Ref<::GameInit>(mInitObject->getComponent<::GameInit>());
    CreateManager<PoolManager>("poolmgr", true, {});
    CreateManager<SoundManager>("soundmgr", true, {});
    CreateManager<LowMemoryManager>("lowmemoryMgr", true, {});
    co_await engine::NextFrame{};

    // 2.-3. The config database (read-only, beside the bundles) and the records database.
    mAttemptDataDB = std::make_shared<GCore::DBPool>();
    // The pools live in members and not in locals so that abandonAttempt can close them if a later
    // step throws.
    mAttemptDataDB->InitDB(BundleLoader::BundlePath("data.db"), true, configText(RawServerConfig, "pwd_data_db"), 0,
                           100000);
    mAttemptProfilerDB = std::make_shared<GCore::DBPool>();
    mAttemptProfilerDB->InitDB(BundleLoader::PersistentDataPath() + "/profiler.db", false,
                               configText(RawServerConfig, "pwd_prof_db"), 0, 100000);
    mAttemptDataDB->Query("select checkSum from Info;");
    while (mAttemptDataDB->Read()) Logger::Info("db sum ", mAttemptDataDB->GetString(0));

    // 4.-6. Contract descriptions, networks and the chain client.
    GCore::EthereumUtil::Files contracts;
    for (const auto& asset : loader.loadAllAssetBundle<engine::TextAsset>("contracts/")) {
        // Both endings are cut, so "token.json" and "token.txt" would both become "token". Such a
        // clash throws below, where emplace alone would quietly drop the second.
        const std::string name = removeAll(removeAll(asset->name(), ".json"), ".txt");
        if (!contracts.emplace(name, asset->bytes()).second)
            throw std::runtime_error("two contract descriptions are named " + name);
    }
    auto networks = std::make_shared<std::vector<std::string>>();
    // at() throws when the member is missing, so the check below only has to refuse a wrong type.
    const auto& listed = ServerConfig.at("en_networks");
    if (!listed.is_array()) throw std::runtime_error("server configuration member \"en_networks\" must be an array");
    for (const auto& n : listed) networks->push_back(JsonText(n, "en_networks"));
    auto chain = std::make_shared<GCore::EthereumUtil>(contracts, "", networks);

    // 7.-9. The game instance; its constructor runs the entry modules.
    auto modules = std::make_shared<GCore::JSManager::ScriptMap>(loader.loadAllJS());
    // A missing navigation mesh is an error, while getNpc below answers a missing asset with an
    // empty text. Neither lambda captures anything, so both can be used after this routine has
    // ended.
    auto getNav = [](std::string key) {
        auto asset = BundleLoader::Instance().loadAssetFromBundle<engine::TextAsset>("navmesh/" + key);
        if (!asset) throw std::runtime_error("no navigation mesh navmesh/" + key);
        return asset->bytes();
    };
    auto getNpc = [](std::string name) {
        auto asset = BundleLoader::Instance().loadAssetFromBundle<engine::TextAsset>("npc/" + name);
        return asset ? asset->text() : std::string();
    };
    GCore::GameInstance::Options options;
    // The inspector runs any script text: off entirely when the settings say so, and open only
    // to who can read the token file in the persistent folder.
    options.InspectorPort = engine.settings().inspector ? engine.settings().inspectorPort : 0;
    options.InspectorTokenFile = (std::filesystem::path(engine.settings().persistentRoot) / "inspector.token").string();
    // Sets GI while Create is still running, so entry modules that reach the launcher find the
    // instance, and puts the patches in before any of them runs.
    options.BeforeEntryModules = [this](const std::shared_ptr<GCore::GameInstance>& gi) {
        GI = gi;
        RuntimePatches::Instance().installInto(gi->JS->JsE());
    };
    try {
        // The result of Create is not used, since the callback above has already set GI.
        GCore::GameInstance::Create(RawServerConfig.dump(), mAttemptDataDB, mAttemptProfilerDB, mAttemptProfilerDB,
                                    chain, modules, getNav, getNpc, false, nullptr, false, options);
    } catch (...) {
        // The instance cleaned up after itself; it must not be ticked.
        GI.reset();
        throw;
    }
    // The launcher gives up its shares here, so a later abandonAttempt does not close pools that
    // the instance works with.
    mAttemptDataDB.reset();
    mAttemptProfilerDB.reset();

    // 10. The callback shapes of the launcher's own types, after the entry modules.
    auto& env = GI->JS->JsE();
    // Callbacks of the content routines that scripts start, ahead of the launcher's six.
    env.UsingShape<void(std::shared_ptr<engine::AssetBundle>)>();
    env.UsingShape<void(int64_t, int32_t)>();
    env.UsingShape<void(VUnit*)>();
    env.UsingShape<JSBehaviour::Action>();
    env.UsingShape<void(GIputType, RaycastHitArray)>();
    env.UsingShape<void(std::shared_ptr<engine::Texture2D>)>();
    env.UsingShape<void(int32_t, engine::ui::UIComponent*)>();
    env.UsingShape<std::string(int32_t)>();

    // 11.-12.
    BuildinLoading::Inst().SetVisable(false);
    // Set last: from here on LogCallback records exceptions without restarting the start-up.
    Inited = true;
}

void GameLaunch::update() {
    // GI is null until InitGame has made the instance and again after destroyGame; such frames
    // pass without a tick.
    if (GI) GI->Update(static_cast<float>(engine::Engine::current().deltaTime()));
}

void GameLaunch::onApplicationQuit() { destroyGame(); }

// The hook and the frame task go before the game instance, so exceptions logged during its Destroy
// are not queued. The task captures `this` and must not outlive the launcher. The engine may
// already be gone, hence tryCurrent.
void GameLaunch::onDestroy() {
    if (mHooked) {
        engine::Log::removeHook(mLogHook);
        if (auto* e = engine::Engine::tryCurrent()) e->removeFrameTask(mFrameTask);
        mHooked = false;
    }
    destroyGame();
    // Leaves Inst alone when another launcher has taken it over.
    if (Inst == this) Inst = nullptr;
}

}  // namespace Client
