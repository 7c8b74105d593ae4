/*
 * Runs the launcher's start-up for real against a content package written to disk, then judges it
 * by the launcher's fields, the captured log and the built-in message box. A test first changes
 * mPackage, then start() writes it, builds the engine and loads the start scene, and runStartup()
 * steps frames until the start-up has finished or waits for the user. Changes to mPackage after
 * start() come too late, since the files and the expected digest are made there. The script key,
 * asset URL, patches and package root outlive an engine, so TearDown resets them between tests.
 */
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/script/JsEnv.h"
#include "core/world/GameInstance.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "foundation/Logger.h"
#include "engine/RenderSettings.h"
#include "engine/ui/UIComponent.h"
#include "engine/ui/UIWidgets.h"
#include "launcher/BundleLoader.h"
#include "launcher/buildin/BuildinLoading.h"
#include "launcher/buildin/BuildinMsgbox.h"
#include "launcher/buildin/GameInit.h"
#include "platform/PlatformTools.h"
#include "launcher/JSBehaviour.h"
#include "engine/Texture.h"
#include "presentation/input/GIputType.h"
#include "presentation/unit/VUnit.h"
#include <typeindex>
#include "presentation/pool/PoolManager.h"
#include "launcher/GameLaunch.h"
#include "launcher/startup/HostComponents.h"
#include "launcher/startup/InitializeHandler.h"
#include "launcher/startup/ProgressText.h"
#include "launcher/startup/RuntimePatches.h"
#include "tests/launcher/startup/StartupPackage.h"

using Client::GameLaunch;
using startup_test::StartupPackage;

namespace {

// Keeps the engine log's lines in order of arrival, each with its type. The list is locked because
// one test logs from a worker thread.
class LogCapture {
public:
    LogCapture() {
        // The hook holds this, so the object must stay at its address for as long as the hook is
        // installed.
        mId = engine::Log::addHook([this](const std::string& c, const std::string&, engine::LogType t) {
            std::lock_guard lock(mLock);
            mLines.push_back({c, t});
        });
    }
    // Runs before the members are destroyed, so the hook is taken out while the lock and the list
    // still exist.
    ~LogCapture() { engine::Log::removeHook(mId); }
    // Counts lines, not occurrences: a line holding part twice adds one. Without a type, lines of
    // every type count.
    int count(const std::string& part, std::optional<engine::LogType> type = {}) const {
        std::lock_guard lock(mLock);
        int n = 0;
        for (const auto& [text, t] : mLines)
            if (text.find(part) != std::string::npos && (!type || *type == t)) ++n;
        return n;
    }
    // Index of the first line holding part, or -1.
    int first(const std::string& part) const {
        // A missing line gives -1, which sorts before any real index. An order check with
        // EXPECT_LT therefore proves something only if the earlier line is also known to be there.
        std::lock_guard lock(mLock);
        for (std::size_t i = 0; i < mLines.size(); ++i)
            if (mLines[i].first.find(part) != std::string::npos) return static_cast<int>(i);
        return -1;
    }

private:
    std::uint64_t mId = 0;
    mutable std::mutex mLock;
    std::vector<std::pair<std::string, engine::LogType>> mLines;
};

// Holds one package, at most one engine and a log capture for each test. The capture is a member,
// so it is listening before start() creates the engine and misses none of the start-up's lines.
class StartupTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The loader is emptied while the engine still exists. Tests that use a local engine leave
        // mEngine null and skip this.
        if (mEngine) Client::BundleLoader::Instance().clear();
        mEngine.reset();
        // These statics and the patch list belong to the process. Left alone, the next test could
        // pass on a key or a patch that its own package never supplied.
        Client::BundleLoader::sScriptKey.reset();
        Client::BundleLoader::sAssetURL.reset();
        Client::RuntimePatches::Instance().clear();
        // The directory goes last, after the engine that worked with its files.
        mPackage.remove();
    }

    // Leaves the start-up begun but not finished: the first run is already counted in InitRuns()
    // before any frame is stepped. Tests use that gap to log something in the middle of a
    // start-up.
    GameLaunch& start() {
        // Must come before settings(), which hands over the digest that write() computes from the
        // sealed configuration.
        mPackage.write();
        mEngine = std::make_unique<engine::Engine>(mPackage.settings());
        // The start scene names its components by text, such as "GameLaunch" and "EnvInit", so the
        // types are registered before it is loaded.
        Client::registerHostComponents();
        Client::loadStartScene();
        return *GameLaunch::Inst;
    }

    // Steps frames of 1/30 s until the start-up has finished or stopped for the user, or the
    // deadline passes (file fetches complete on the engine's web client).
    bool runStartup(GameLaunch& launch, int maxFrames = 100000) {
        // The deadline is in real time, while each step advances the game by a fixed 1/30 s. File
        // fetches need real time, so a frame limit alone could run out before they complete.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (int i = 0; i < maxFrames && std::chrono::steady_clock::now() < deadline; ++i) {
            mEngine->step(1.0 / 30);
            // True means the start-up has come to rest, not that it succeeded; callers check
            // Inited or the stop text next. A stop text left from an earlier run would end the
            // loop after one frame.
            if (launch.Inited || !launch.StartupStopText().empty()) return true;
        }
        return false;
    }

    // Edited by a test before start(); the defaults describe a package that starts without an
    // update.
    StartupPackage mPackage;
    std::unique_ptr<engine::Engine> mEngine;
    LogCapture mLog;
};

// Finds the box's parts by the names in kBuildinPackage: "tip" holds the text "msg" and the three
// buttons. A renamed item there breaks these helpers.
engine::ui::UIComponent& tip() {
    return Client::BuildinMsgbox::Inst().root().asComponent().child("tip").asComponent();
}
engine::ui::UIButton& button(const char* name) { return tip().child(name).asButton(); }
std::string boxText() { return tip().child("msg").asText().text(); }
bool boxShown() { return Client::BuildinMsgbox::Inst().root().displayed(); }

// The plain successful path: the default package has NoUpdate set, so one run must go from the
// launch record to a running game instance.
TEST_F(StartupTest, PackageWithoutUpdateStartsTheGame) {
    auto& launch = start();
    ASSERT_TRUE(runStartup(launch));
    ASSERT_TRUE(launch.Inited) << launch.StartupStopText();
    ASSERT_NE(launch.GI, nullptr);
    EXPECT_EQ(launch.InitRuns(), 1);
    EXPECT_EQ(launch.CodeVersion, "1.0");
    EXPECT_EQ(Client::BundleLoader::sScriptKey, mPackage.scriptKey);
    EXPECT_EQ(launch.ConnHost, std::optional<std::string>("127.0.0.1:1"));
    EXPECT_TRUE(launch.ServerConfig.contains("en_networks"));
    EXPECT_EQ(mLog.count("test gi init"), 1);
    EXPECT_EQ(mLog.count("test launch ran"), 1);
    // Both lines were counted as present above, so this comparison really shows that init(gi) runs
    // before the body of launch.js.
    EXPECT_LT(mLog.first("test gi init"), mLog.first("test launch ran"));
    // sum-42 is the row that write() puts into the Info table, so this line shows the keyed
    // database was opened with the configured password and read.
    EXPECT_EQ(mLog.count("db sum     sum-42"), 1);
    EXPECT_EQ(mLog.count("not update =================== ?"), 1);
    // The engine set-up of the wake.
    EXPECT_EQ(mEngine->targetFrameRate(), 0);
    EXPECT_EQ(mEngine->vSyncCount(), 0);
    EXPECT_FALSE(launch.ALLOW_BACKGROUND);
    // Being in the persistent scene lets the launcher survive scene loads.
    EXPECT_EQ(launch.gameObject().scene(), &mEngine->persistentScene());
    EXPECT_NE(mEngine->find("soundmgr"), nullptr);
    EXPECT_NE(mEngine->find("lowmemoryMgr"), nullptr);
    EXPECT_TRUE(std::filesystem::exists(mPackage.persistent() / "profiler.db"));
    // The managers of the start-up, each a child of the launcher, and the start-up template.
    for (const char* name : {"texmgr", "uiastmgr", "platform_tools", "poolmgr", "soundmgr", "lowmemoryMgr"})
        EXPECT_NE(mEngine->find(std::string("Launcher/") + name), nullptr) << name;
    // Matches the six names looked up above; a new manager has to be added in both places.
    EXPECT_EQ(launch.allManagers().size(), 6u);
    EXPECT_NE(Client::PlatformTools::Instance(), nullptr);
    EXPECT_NE(Client::PoolManager::Instance(), nullptr);
    ASSERT_NE(launch.initObj().get(), nullptr);
    // The component returned by initObj() must sit on the copy of prefabs/init placed under the
    // launcher.
    EXPECT_EQ(&launch.initObj()->gameObject(), mEngine->find("Launcher/init"));
    EXPECT_FALSE(Client::BuildinLoading::Inst().root().displayed());
    // The configuration's secrets never reach the log.
    for (const auto& secret : {mPackage.dataPassword, mPackage.profilerPassword, mPackage.scriptKey})
        EXPECT_EQ(mLog.count(secret), 0) << "a secret was logged";
    // The game instance is ticked every frame from now on.
    mEngine->step(1.0 / 30);
}

TEST_F(StartupTest, ScriptsReachTheTypesOfEveryLayerAndLoggerWritesToTheEngineLog) {
    // typeof yields "undefined" for a missing member instead of throwing, so one log line reports
    // on all nine types at once.
    mPackage.modules["gi.js"] =
        "export function init(gi) { Logger.Info('types ', typeof GCore.EthereumUtil, typeof DataConst, "
        "typeof Client.PoolManager, typeof Client.TextureManager, typeof Client.GameLaunch, "
        "typeof Client.JSBehaviour, typeof Client.BundleLoader, typeof Client.BuildinMsgbox, "
        "typeof Client.OBBUtil); }\n";
    auto& launch = start();
    ASSERT_TRUE(runStartup(launch));
    ASSERT_TRUE(launch.Inited) << launch.StartupStopText();
    // Logger.Info puts four spaces between its arguments, and 'types ' brings one of its own,
    // which makes five before the first "function".
    EXPECT_EQ(mLog.count("types     function    function    function    function    function    function"
                         "    function    function    function"),
              1);
    Logger::Warn("startup warn");
    Logger::Error("startup error");
    Logger::Info("startup info");
    EXPECT_EQ(mLog.count("startup warn", engine::LogType::Warning), 1);
    EXPECT_EQ(mLog.count("startup error", engine::LogType::Error), 1);
    EXPECT_EQ(mLog.count("startup info", engine::LogType::Log), 1);
}

TEST_F(StartupTest, FailuresRestartThreeTimesThenShowTheExceptionBox) {
    // The engine then expects a digest of 32 zeros, so the configuration check fails in the same
    // way on every run.
    mPackage.breakServerConfigDigest = true;
    auto& launch = start();
    ASSERT_TRUE(runStartup(launch));
    EXPECT_FALSE(launch.Inited);
    // One first run plus three automatic restarts gives 4, and each restart takes one from
    // AutoRetryInit until it is 0.
    EXPECT_EQ(launch.InitRuns(), 4);
    EXPECT_EQ(launch.AutoRetryInit, 0);
    // The stop text is a heading line, then the exception's type and its message; the box must
    // show exactly the same text.
    const std::string text = "Exception:\nstd::runtime_error: Error: check config file fail";
    EXPECT_EQ(launch.StartupStopText(), text);
    EXPECT_EQ(mLog.count("check config file fail", engine::LogType::Exception), 4);
    ASSERT_TRUE(boxShown());
    EXPECT_EQ(boxText(), text);
    EXPECT_EQ(button("btn_l").title(), "Retry");
    EXPECT_EQ(button("btn_r").title(), "Quit");
    EXPECT_FALSE(button("btn_mid").displayed());
    // Nothing runs on while the box waits.
    for (int i = 0; i < 10; ++i) mEngine->step(1.0 / 30);
    EXPECT_EQ(launch.InitRuns(), 4);
    // A start-up routine left alive behind the box would go on working beside the one that "Retry"
    // begins.
    EXPECT_EQ(launch.runningRoutineCount(), 0u);
    // "Retry" starts again; with no automatic restarts left the next failure shows the box at once.
    button("btn_l").fireClick();
    EXPECT_FALSE(boxShown());
    // The click itself clears the stop text, before any frame. The next runStartup() depends on
    // this, or it would return on the old failure.
    EXPECT_TRUE(launch.StartupStopText().empty());
    ASSERT_TRUE(runStartup(launch));
    // The user's retry adds one run, 4 + 1 = 5, and does not refill AutoRetryInit.
    EXPECT_EQ(launch.InitRuns(), 5);
    EXPECT_TRUE(boxShown());
    EXPECT_EQ(launch.StartupStopText(), text);
    // "Quit" quits the application.
    button("btn_r").fireClick();
    mEngine->step(1.0 / 30);
    EXPECT_TRUE(mEngine->quitRequested());
}

TEST_F(StartupTest, NoNetworkAsksToQuitOrRetry) {
    // Does the work of start() by hand, because the reachability has to be in the settings before
    // the engine is built.
    mPackage.write();
    auto settings = mPackage.settings();
    settings.reachability = engine::NetworkReachability::NotReachable;
    mEngine = std::make_unique<engine::Engine>(settings);
    Client::registerHostComponents();
    Client::loadStartScene();
    auto& launch = *GameLaunch::Inst;
    ASSERT_TRUE(runStartup(launch));
    EXPECT_EQ(launch.StartupStopText(), "Network Not Reachable");
    ASSERT_TRUE(boxShown());
    // The buttons are the other way round from the exception box: here "Quit" is on the left and
    // "Retry" on the right.
    EXPECT_EQ(button("btn_l").title(), "Quit");
    EXPECT_EQ(button("btn_r").title(), "Retry");
    // The start-up must stop before it reaches the update decision, which would log this line.
    EXPECT_EQ(mLog.count("not update"), 0);
    // The network comes back: "Retry" starts again from the beginning and gets through.
    mEngine->setReachability(engine::NetworkReachability::ViaLocalArea);
    button("btn_r").fireClick();
    ASSERT_TRUE(runStartup(launch));
    EXPECT_TRUE(launch.Inited) << launch.StartupStopText();
    EXPECT_EQ(launch.InitRuns(), 2);
}

TEST_F(StartupTest, FailedEntryModuleAbandonsItsGameInstanceAndStartsAfresh) {
    // launch.js throws after gi.js has run, so each attempt already has a game instance that must
    // be given up.
    mPackage.modules["launch.js"] = "Logger.Info('launch attempt'); throw new Error('launch broke');\n";
    // Goes into the component's fields in the start scene, so it replaces the launcher's default
    // count. One restart makes two runs.
    mPackage.launcherFields["AutoRetryInit"] = 1;
    auto& launch = start();
    ASSERT_TRUE(runStartup(launch));
    EXPECT_EQ(launch.InitRuns(), 2);
    EXPECT_EQ(mLog.count("launch attempt"), 2);
    EXPECT_NE(launch.StartupStopText().find("launch broke"), std::string::npos) << launch.StartupStopText();
    EXPECT_EQ(launch.GI, nullptr);
    // Each attempt's start-up template copy went with it.
    mEngine->step(1.0 / 30);
    EXPECT_EQ(mEngine->find("init"), nullptr);
}

// One row of the table: a change made to a good package, and a piece of the error text it must
// lead to. The name becomes part of the test's name, so it must be unique and hold no spaces or
// punctuation.
struct BrokenPackage {
    const char* name;
    std::function<void(StartupPackage&)> breakIt;
    const char* error;
};

class StartupBrokenPackageTest : public StartupTest, public ::testing::WithParamInterface<BrokenPackage> {};

TEST_P(StartupBrokenPackageTest, StopsWithAClearError) {
    // With no restarts allowed the first failure is final, which keeps InitRuns() at 1 and the
    // stop text that of this failure.
    mPackage.launcherFields["AutoRetryInit"] = 0;
    // Has to run before start() writes the package.
    GetParam().breakIt(mPackage);
    auto& launch = start();
    ASSERT_TRUE(runStartup(launch));
    EXPECT_FALSE(launch.Inited);
    EXPECT_EQ(launch.GI, nullptr);
    EXPECT_EQ(launch.InitRuns(), 1);
    EXPECT_NE(launch.StartupStopText().find(GetParam().error), std::string::npos) << launch.StartupStopText();
    // The stop text is shown to the user, so it must not carry a password or the script key.
    for (const auto& secret : {mPackage.dataPassword, mPackage.profilerPassword, mPackage.scriptKey})
        EXPECT_EQ(launch.StartupStopText().find(secret), std::string::npos);
}

// A null in configPatch removes the member, while 1234 leaves it there with the wrong type. For
// WrongConfigPassword the database is still written with dataPassword, so the configured password
// no longer opens it. addr.txt collides with addr.json because a contract's name leaves out the
// extension.
INSTANTIATE_TEST_SUITE_P(
    Table, StartupBrokenPackageTest,
    ::testing::Values(
        BrokenPackage{"NoRecordsPassword", [](StartupPackage& p) { p.configPatch["pwd_prof_db"] = nullptr; },
                      "server configuration member \"pwd_prof_db\" must be a text"},
        BrokenPackage{"NumericConfigPassword", [](StartupPackage& p) { p.configPatch["pwd_data_db"] = 1234; },
                      "server configuration member \"pwd_data_db\" must be a text"},
        BrokenPackage{"NoScriptKey", [](StartupPackage& p) { p.configPatch["pwd_ast"] = nullptr; },
                      "server configuration member \"pwd_ast\" must be a text"},
        BrokenPackage{"WrongConfigPassword", [](StartupPackage& p) { p.configPatch["pwd_data_db"] = "not-the-key"; },
                      "file is encrypted or is not a database"},
        BrokenPackage{"NetworksNotAList",
                      [](StartupPackage& p) {
                          // The merge goes down into nested objects, so this changes the members
                          // of "local" and turns en_networks from an empty array into a text.
                          p.configPatch["group"] = {{"local", {{"conn", "h"}, {"cdn", "c"}, {"en_networks", "main"}}}};
                      },
                      "server configuration member \"en_networks\" must be an array"},
        BrokenPackage{"TwoContractsOfOneName",
                      [](StartupPackage& p) { p.extraContracts["assets/contracts/addr.txt"] = "{}"; },
                      "two contract descriptions are named addr"},
        BrokenPackage{"NoStartUpTemplate", [](StartupPackage& p) { p.withInitTemplate = false; },
                      "the start-up template prefabs/init is missing"},
        BrokenPackage{"MissingNavigationMesh",
                      [](StartupPackage& p) { p.modules["gi.js"] = "export function init(gi) { gi.LoadNavMap('nowhere'); }\n"; },
                      "no navigation mesh navmesh/nowhere"},
        BrokenPackage{"NoEntryModule", [](StartupPackage& p) { p.modules.erase("launch.js"); }, "cannot find the module \"Launch.js\""}),
    [](const ::testing::TestParamInfo<BrokenPackage>& info) { return std::string(info.param.name); });

TEST_F(StartupTest, ExceptionAfterStartIsOnlyRecorded) {
    auto& launch = start();
    ASSERT_TRUE(runStartup(launch));
    ASSERT_TRUE(launch.Inited);
    engine::Log::write(engine::LogType::Warning, "a warning");
    engine::Log::write(engine::LogType::Error, "an error");
    // During the start-up this same call would cause a restart; once Inited is set it must leave
    // the running game alone.
    engine::Log::exception(std::make_exception_ptr(std::runtime_error("late failure")), "test");
    // A restart begins on a later frame, not inside the log call, so a few frames are stepped
    // before checking that none came.
    for (int i = 0; i < 3; ++i) mEngine->step(1.0 / 30);
    EXPECT_EQ(launch.InitRuns(), 1);
    EXPECT_NE(launch.GI, nullptr);
    EXPECT_TRUE(launch.StartupStopText().empty());
    EXPECT_EQ(mLog.count("TODO record exception herestd::runtime_error: late failure"), 1);
}

// Both lines are written after the scene is loaded and before the first frame, while the start-up
// is still under way. Exceptions restart it; these two types must not.
TEST_F(StartupTest, WarningsAndErrorsDuringStartUpRestartNothing) {
    auto& launch = start();
    engine::Log::write(engine::LogType::Warning, "a warning");
    engine::Log::write(engine::LogType::Error, "an error");
    ASSERT_TRUE(runStartup(launch));
    EXPECT_TRUE(launch.Inited);
    EXPECT_EQ(launch.InitRuns(), 1);
}

TEST_F(StartupTest, PatchesOfTheCodeVersionReplaceBoundMembersNewestFirst) {
    // The argument 'x' comes back in the result, which shows that the replacement receives the
    // caller's arguments.
    mPackage.modules["gi.js"] = "export function init(gi) { Logger.Info('npc says ', gi.GetNpcJson('x')); }\n";
    mPackage.codeVersion = "1.2";
    // The version is matched as a part of the name, so x_v1.2.3 is tried for 1.2 and c_v1.3 is
    // not. Files a and b replace the same member; b is applied first and its version stays in
    // force.
    mPackage.patches = {
        {"assets/patches/a_v1.2.js", "({ 'GCore.GameInstance.GetNpcJson': function (n) { return 'from a'; } })"},
        {"assets/patches/b_v1.2.js", "({ 'GCore.GameInstance.GetNpcJson': function (n) { return 'from b ' + n; } })"},
        {"assets/patches/c_v1.3.js", "({ 'GCore.GameInstance.GetNpcJson': function (n) { return 'from c'; } })"},
        {"assets/patches/x_v1.2.3.js", "({ 'GCore.GameInstance.NoSuchMember': function () {} })"},
        {"assets/patches/y_v1.2.js", "this is not javascript"},
    };
    auto& launch = start();
    ASSERT_TRUE(runStartup(launch));
    ASSERT_TRUE(launch.Inited) << launch.StartupStopText();
    EXPECT_EQ(mLog.count("npc says     from b x"), 1);
    // Descending names, only those holding "v1.2"; failures are logged and skipped.
    const int y = mLog.first("try load patch y_v1.2");
    const int x = mLog.first("try load patch x_v1.2.3");
    const int b = mLog.first("try load patch b_v1.2");
    const int a = mLog.first("try load patch a_v1.2");
    // Together with the strict order below, this proves that all four lines exist: if y is at
    // least 0, then x, b and a must be greater and cannot be -1.
    ASSERT_GE(y, 0);
    EXPECT_LT(y, x);
    EXPECT_LT(x, b);
    EXPECT_LT(b, a);
    EXPECT_EQ(mLog.count("try load patch c_v1.3"), 0);
    // y is not valid JavaScript and x names a member that is not bound. Neither stops the patches
    // after it, and neither appears in names().
    EXPECT_EQ(mLog.count("patch fail "), 2);
    EXPECT_EQ(mLog.count("no bound method GCore.GameInstance.NoSuchMember to patch"), 1);
    EXPECT_EQ(Client::RuntimePatches::Instance().names(), (std::vector<std::string>{"b_v1.2", "a_v1.2"}));
    EXPECT_TRUE(launch.GI->JS->JsE().HasPatch("GCore.GameInstance.GetNpcJson"));
}

TEST_F(StartupTest, QuitDestroysTheGameOnceAndTheLauncherFindsItGone) {
    auto& launch = start();
    ASSERT_TRUE(runStartup(launch));
    ASSERT_TRUE(launch.Inited);
    // This second owner keeps the instance alive after the launcher lets go of it, so IsRunning
    // can still be read.
    auto gi = launch.GI;
    mEngine->quit();
    mEngine->step(1.0 / 30);
    EXPECT_EQ(launch.GI, nullptr);
    EXPECT_FALSE(gi->IsRunning.load());
    EXPECT_EQ(mLog.count("close data db"), 1);
    // The launcher also destroys its game when it goes away itself. With GI already null it must
    // not close the database again, so the count below stays at 1.
    mEngine->destroy(launch.gameObject());
    mEngine->step(1.0 / 30);
    // launch refers to the destroyed component by now, so the check goes through the static
    // pointer.
    EXPECT_EQ(GameLaunch::Inst, nullptr);
    EXPECT_EQ(mLog.count("close data db"), 1);
}

// The restart must wait for a frame of the main thread, since the thread that logs may not touch
// the engine's objects.
TEST_F(StartupTest, AnExceptionLoggedOnAnotherThreadRestartsOnTheMainThread) {
    mPackage.launcherFields["AutoRetryInit"] = 1;
    auto& launch = start();
    std::thread worker([] {
        engine::Log::exception(std::make_exception_ptr(std::runtime_error("worker failed")), "worker");
    });
    // Joined before any frame is stepped, so the exception is already logged when the run count is
    // checked and when the first frame begins.
    worker.join();
    EXPECT_EQ(launch.InitRuns(), 1);  // nothing happens on the worker's side
    ASSERT_TRUE(runStartup(launch));
    EXPECT_TRUE(launch.Inited) << launch.StartupStopText();
    EXPECT_EQ(launch.InitRuns(), 2);
    EXPECT_EQ(launch.AutoRetryInit, 0);
}

TEST(StartupProgress, TextShowsMegabytesWithOneDecimal) {
    struct Case {
        int64_t now;
        int32_t total;
        const char* text;
    };
    // A megabyte is 1048576 bytes and the result is rounded, not cut: 1048575 bytes give 1.0 and
    // 104857 give 0.1, while 1023 give 0.0. The total 2147483647 is the largest int32_t and must
    // still read 2048.0.
    for (const Case& c : {Case{0, 1, "0.0Mb/0.0Mb"}, Case{1023, 1048576, "0.0Mb/1.0Mb"},
                          Case{2621440, 10485760, "2.5Mb/10.0Mb"}, Case{1048575, 2147483647, "1.0Mb/2048.0Mb"},
                          Case{104857, 1048576, "0.1Mb/1.0Mb"}})
        EXPECT_EQ(Client::ProgressText(c.now, c.total), c.text) << c.now << "/" << c.total;
}

TEST_F(StartupTest, ScriptComponentsWokenByTheEntryModulesFindTheGame) {
    // JsModule holds the function's source itself here, so the probe needs no module of its own in
    // the package.
    mPackage.templates["units/probe"] = {
        {"name", "probe"},
        {"components", nlohmann::json::array(
                           {{{"type", "VUnit"}},
                            {{"type", "JSBehaviour"},
                             {"fields",
                              {{"JsModule", "(function (a) { Logger.Info('probe bound ', "
                                            "Client.GameLaunch.Inst.GI !== null); })"}}}}})}};
    // The unit is created inside init(gi), before launch.js runs. For the probe to print True, the
    // launcher's GI must be set by the time the component binds, not after the start-up ends.
    mPackage.modules["gi.js"] = "export function init(gi) { Client.GameLaunch.Inst.CreateUnit('units/probe'); }\n";
    auto& launch = start();
    ASSERT_TRUE(runStartup(launch));
    ASSERT_TRUE(launch.Inited) << launch.StartupStopText();
    EXPECT_EQ(mLog.count("probe bound     True"), 1);
}

TEST_F(StartupTest, TheLauncherAddsItsSixCallbackShapesAfterTheEntryModules) {
    auto& launch = start();
    ASSERT_TRUE(runStartup(launch));
    ASSERT_TRUE(launch.Inited) << launch.StartupStopText();
    const auto& shapes = launch.GI->JS->JsE().Shapes();
    // Stops the test before end() - 6 could point in front of the list.
    ASSERT_GE(shapes.size(), 6u);
    // The order counts, as the lists are compared place by place. Shapes added earlier are left
    // out of the comparison, so their number may change.
    const std::vector<std::type_index> expected{
        typeid(void(Client::VUnit*)),
        typeid(void(Client::JSBehaviour*)),
        typeid(void(Client::GIputType, Client::RaycastHitArray)),
        typeid(void(std::shared_ptr<engine::Texture2D>)),
        typeid(void(int32_t, engine::ui::UIComponent*)),
        typeid(std::string(int32_t)),
    };
    EXPECT_EQ(std::vector<std::type_index>(shapes.end() - 6, shapes.end()), expected);
}

TEST_F(StartupTest, NativeDebugLinesAreDrawnBlueWithXMirrored) {
    // A local engine is enough, since no package or launcher is needed; mEngine stays null.
    engine::Engine e;
    e.step(0.1);
    // The points are (1, 2, 3) and (-4, 5, 6). Only x changes sign, giving (-1, 2, 3) and (4, 5,
    // 6), so a negative x is covered as well.
    GameLaunch::DrawNativeDebugLine(nullptr, 1, 2, 3, -4, 5, 6);
    const auto& lines = engine::RenderSettings::current().lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].from, (engine::Vector3{-1, 2, 3}));
    EXPECT_EQ(lines[0].to, (engine::Vector3{4, 5, 6}));
    EXPECT_EQ(lines[0].color, (engine::Color{0, 0, 1, 1}));
}

TEST_F(StartupTest, LoadHookSortsTransparencyAlongTheUpAxis) {
    engine::Engine e;
    // Called twice to show that a repeated load hook leaves the same settings behind.
    Client::InitializeHandler::OnLoad();
    Client::InitializeHandler::OnLoad();
    EXPECT_EQ(engine::RenderSettings::current().transparencySortMode(), engine::TransparencySortMode::CustomAxis);
    EXPECT_EQ(engine::RenderSettings::current().transparencySortAxis(), (engine::Vector3{0, 1, 0}));
}

}  // namespace
