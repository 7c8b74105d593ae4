// Scripts start the launcher's routines (content checks, bundle and scene loads) and fetch
// through SafeWWW, on a launcher of a live environment, against a loopback content server.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/script/JSManager.h"
#include "engine/AssetBundle.h"
#include "engine/BundleFormat.h"
#include "engine/Scene.h"
#include "launcher/BundleLoader.h"
#include "launcher/GameLaunch.h"
#include "launcher/content/ContentTypes.h"
#include "launcher/delivery/ContentUpdate.h"
#include "launcher/delivery/DeliveryTypes.h"
#include "tests/engine/EngineFixture.h"
#include "tests/launcher/content/ContentFixture.h"
#include "tools/cdn/CdnServer.h"

namespace fs = std::filesystem;
using Client::BundleLoader;

namespace {

class LauncherRoutinesScriptTest : public content_test::ContentTest {
protected:
    void SetUp() override {
        engine::Log::setConsoleEcho(false);
        ContentTest::SetUp();
        const fs::path served = content_test::root() / "cdn";
        fs::create_directories(served / "version" / "Android");
        std::ofstream(served / "version" / "Android" / "version.txt") << "7\n";
        cdn::CdnServer::Options o;
        o.root = served.string();
        o.pkiDir = (content_test::root() / "pki").string();
        mCdn = std::make_unique<cdn::CdnServer>(o);
        // The engine again, now trusting the server's authority.
        engine::Settings s;
        s.persistentRoot = persistent().string();
        s.packageRoot = package().string();
        s.caFile = mCdn->CaFile();
        mEngine.reset();
        mEngine = std::make_unique<engine::Engine>(s);
        Client::RegisterContentTypes();
        Client::RegisterDeliveryTypes();
        Client::ContentUpdate::Instance().reset();
        mJs = std::make_unique<GCore::JSManager>(nullptr, GCore::JSManager::Options{0});
        mJs->JsE().UsingShape<void(std::shared_ptr<engine::AssetBundle>)>();
    }
    void TearDown() override {
        mJs->Dispose();
        mJs.reset();
        ContentTest::TearDown();
        mCdn.reset();
        engine::Log::setConsoleEcho(true);
    }
    // A launcher whose start-up has given up (this content has no launch settings), so that
    // the routines it then runs are the ones the scripts start: it retries its start-up after
    // a failure, stopping every routine it runs, and stops for good behind its message box.
    void makeLauncher() {
        mEngine->createObject("Launcher")->addComponent<Client::GameLaunch>();
        ASSERT_NE(Client::GameLaunch::Inst, nullptr);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!mLog.contains(engine::LogType::Error, "the message box cannot be shown")) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the launcher's start-up did not stop";
            mEngine->step(0.02);
        }
        ASSERT_EQ(Client::GameLaunch::Inst->AutoRetryInit, 0);
    }
    // Runs a function body; its result's elements as texts joined by ",".
    std::string run(const std::string& body) {
        auto r = mJs->DoString("(function () { const r = (function () { " + body +
                               " })(); return [r.map(String).join(',')]; })");
        return r.empty() ? std::string("no answer") : r[0].ToString();
    }
    // Real-time frames until the script condition holds (downloads and loads finish on worker
    // threads; a deadline, not a frame count, bounds the wait).
    bool stepUntilScript(const std::string& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (run("return [" + condition + "];") != "true") {
            if (std::chrono::steady_clock::now() > deadline) return false;
            mEngine->stepRealtime();
            std::this_thread::yield();
        }
        return true;
    }
    enginetest::LogCapture mLog;
    std::unique_ptr<cdn::CdnServer> mCdn;
    std::unique_ptr<GCore::JSManager> mJs;
};

TEST_F(LauncherRoutinesScriptTest, RoutinesNeedALauncherAndSayWhichMember) {
    struct Case {
        const char* statement;
        const char* message;
    };
    const Case cases[] = {
        {"Client.BundleLoader.Instance.checkExtraFiles('extra/a.txt', ok => {})", "checkExtraFiles needs a running launcher"},
        {"Client.BundleLoader.Instance.syncLoadBundle('a.assetpak', 0, b => {})", "syncLoadBundle needs a running launcher"},
        {"Client.BundleLoader.Instance.loadScene('Battle', 1, (p, done) => {})", "loadScene needs a running launcher"},
        {"new Client.SafeWWW('https://127.0.0.1:1/x')", "SafeWWW needs a live launcher"},
    };
    for (const Case& c : cases) {
        const std::string e = run(std::string("try { ") + c.statement + "; return ['no error']; } catch (e) { return [e.message]; }");
        EXPECT_EQ(e.rfind("c# exception:", 0), 0u) << c.statement << ": " << e;
        EXPECT_NE(e.find(c.message), std::string::npos) << c.statement << ": " << e;
    }
}

TEST_F(LauncherRoutinesScriptTest, ScriptsCheckExtraFilesAndLoadBundlesAndScenes) {
    writeFile(persistent() / "Android" / "extra" / "local.txt", bytesOf("l"));
    writeFile(package() / "Android" / "prefabs" / "full.txt", bytesOf("1"));
    writeBundle("env.assetpak", {{"assets/env/a.txt", bytesOf("A")}});
    engine::BundleWriter scene("scenes/battle.assetpak");
    scene.addScene("assets/scenes/Battle.scene",
                   {{"name", "Battle"}, {"roots", nlohmann::json::array({{{"name", "Root"}}})}});
    writeFile(persistent() / "Android" / "scenes" / "battle.assetpak", scene.finish());
    engine::ManifestData m;
    m.bundles = {{"env.assetpak", {}}, {"scenes/battle.assetpak", {}}};
    writeManifest(m);
    BundleLoader::Instance().Init();
    makeLauncher();

    // Extra files: the persistent copy, the package's (any letter case), and a missing one.
    run("globalThis.answers = []; const B = Client.BundleLoader.Instance;"
        "for (const p of ['extra/local.txt', 'Prefabs/Full.txt', 'extra/none.txt'])"
        "  B.checkExtraFiles(p, ok => answers.push(p + '=' + ok));"
        "return [];");
    ASSERT_TRUE(stepUntilScript("answers.length === 3"));
    EXPECT_EQ(run("return [answers.slice().sort().join(' ')];"), "Prefabs/Full.txt=true extra/local.txt=true extra/none.txt=false");

    // A bundle loaded for the script, and one that is not there.
    const std::string env = BundleLoader::BundlePath("env.assetpak");
    run("globalThis.bundles = {}; const B = Client.BundleLoader.Instance;"
        "B.syncLoadBundle(Client.BundleLoader.BundlePath('env.assetpak'), 0, b => { bundles.env = b; });"
        "B.syncLoadBundle(Client.BundleLoader.BundlePath('missing.assetpak'), 0, b => { bundles.missing = b; });"
        "return [];");
    ASSERT_TRUE(stepUntilScript("'env' in bundles && 'missing' in bundles"));
    EXPECT_EQ(run("return [bundles.env !== null, bundles.missing === null];"), "true,true");
    auto loaded = BundleLoader::Instance().loadBundle(env, 0);
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->isLoaded());

    // A scene loaded with its progress reported to the script, ending at done.
    run("globalThis.reports = []; Client.BundleLoader.Instance.loadScene('Battle', 1, (p, done) => reports.push(p + ':' + done));"
        "return [];");
    ASSERT_TRUE(stepUntilScript("reports.length > 0 && reports[reports.length - 1].endsWith('true')"));
    EXPECT_EQ(run("return [reports[reports.length - 1], reports.filter(r => r.endsWith('true')).length];"), "1:true,1");
    EXPECT_NE(mEngine->sceneByName("Battle"), nullptr);
}

TEST_F(LauncherRoutinesScriptTest, SafeWWWFromAScriptFetchesAndReportsFailures) {
    makeLauncher();
    const std::string good = mCdn->Url("version/Android/version.txt");
    const std::string missing = mCdn->Url("version/Android/none.txt");
    EXPECT_EQ(run("globalThis.w = new Client.SafeWWW('" + good + "', 3, 5); globalThis.bad = new Client.SafeWWW('" + missing +
                  "', 3, 2); globalThis.dflt = new Client.SafeWWW('" + good + "');"
                  "return [w.isDone, w.Error === '', w.www !== null];"),
              "false,true,true");
    ASSERT_TRUE(stepUntilScript("w.isDone && bad.isDone && dflt.isDone"));
    EXPECT_EQ(run("return [!w.Error, w.www.text, w.www.responseCode, w.www.isDone, !dflt.Error, dflt.www.text];"),
              "true,7\n,200,true,true,7\n");
    EXPECT_EQ(run("return [bad.Error.length > 0, bad.www.responseCode];"), "true,404");
}

}  // namespace
