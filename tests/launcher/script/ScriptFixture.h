// A launcher with a game instance whose scripts are real: an engine, the launcher object with
// GameLaunch (its start-up stopped), the launcher's bound types registered, and
// GCore::GameInstance made over entry modules the test writes (through the recording double
// of the native library). The launcher destroys the instance with itself.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "core/script/JSManager.h"
#include "core/world/GameInstance.h"
#include "core/world/IEthereumClient.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "foundation/Logger.h"
#include "launcher/GameLaunch.h"
#include "launcher/script/LauncherScriptTypes.h"
#include "tests/support/nativedll/RecordingNativeLib.h"

namespace script_test {

class NoChain : public GCore::IEthereumClient {
public:
    void Tick() override {}
};

// gi.js: init(gi) keeps the instance as globalThis.gi, starts globalThis.log and runs
// initBody; launch.js runs launchBody.
inline std::shared_ptr<GCore::JSManager::ScriptMap> entryModules(const std::string& initBody = "",
                                                                 const std::string& launchBody = "") {
    auto map = std::make_shared<GCore::JSManager::ScriptMap>();
    const std::string gi = "export function init(gi) {\n  globalThis.gi = gi;\n  globalThis.log = [];\n" + initBody + "\n}\n";
    (*map)["gi.js"] = std::vector<uint8_t>(gi.begin(), gi.end());
    (*map)["launch.js"] = std::vector<uint8_t>(launchBody.begin(), launchBody.end());
    return map;
}

inline std::shared_ptr<GCore::GameInstance> makeInstance(std::shared_ptr<GCore::JSManager::ScriptMap> modules) {
    GCore::GameInstance::Options options;
    options.InspectorPort = 0;
    return GCore::GameInstance::Create("{}", nullptr, nullptr, nullptr, std::make_shared<NoChain>(), std::move(modules),
                                       nullptr, nullptr, false, nullptr, false, options);
}

class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        Client::RegisterLauncherScriptTypes();
        mEngine = std::make_unique<engine::Engine>(settings());
        mLogHook = engine::Log::addHook([this](const std::string& c, const std::string&, engine::LogType t) {
            if (t == engine::LogType::Exception || t == engine::LogType::Error || t == engine::LogType::Warning)
                problems.push_back(c);
        });
        engine::Log::setConsoleEcho(false);
        // The launcher's own warnings and errors go through the logging facade.
        mWarnSink = Logger::clntWarning();
        mErrorSink = Logger::clntLogError();
        Logger::clntWarning([this](const std::string& s) { problems.push_back(s); });
        Logger::clntLogError([this](const std::string& s) { problems.push_back(s); });
        auto launcher = mEngine->createObject("Launcher");
        // As the start-up does: the launcher survives scene loads.
        mEngine->dontDestroyOnLoad(*launcher);
        mLaunch = &launcher->addComponent<Client::GameLaunch>();
        // These tests drive the launcher's script side alone: its start-up (which has no
        // content here) is stopped, and the launcher counts as started, so the errors the
        // tests provoke are only recorded, never taken as a failed start-up to restart.
        mLaunch->stopAllRoutines();
        mLaunch->Inited = true;
    }
    void TearDown() override {
        engine::Log::removeHook(mLogHook);
        Logger::clntWarning(mWarnSink);
        Logger::clntLogError(mErrorSink);
        engine::Log::setConsoleEcho(true);
        mEngine.reset();
        std::filesystem::remove_all(root());
    }
    // The content loader keeps the persistent root for the life of the process (the
    // launcher's wake reads it), so every test of the process uses one root of its own.
    static std::filesystem::path root() {
        static const std::filesystem::path r =
            std::filesystem::temp_directory_path() / ("gh_launcher_script_" + std::to_string(::getpid()));
        return r;
    }
    virtual engine::Settings settings() {
        std::filesystem::remove_all(root());
        std::filesystem::create_directories(root() / "persistent" / "Android");
        std::filesystem::create_directories(root() / "package" / "Android");
        engine::Settings s;
        s.persistentRoot = (root() / "persistent").string();
        s.packageRoot = (root() / "package").string();
        return s;
    }

    // Makes the game instance over the modules and hands it to the launcher.
    void start(const std::string& initBody = "", const std::string& launchBody = "") {
        mLaunch->GI = makeInstance(entryModules(initBody, launchBody));
    }
    script::ObjectArray js(const std::string& body) { return mLaunch->GI->JS->DoString("(function () {\n" + body + "\n})"); }
    std::string log() {
        auto r = js("return [globalThis.log.join(',')];");
        return r.empty() ? std::string() : r[0].ToString();
    }
    void clearLog() { js("globalThis.log = [];"); }
    static void writeFile(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good()) << file;
    }
    bool hasProblem(const std::string& part) const {
        for (const auto& p : problems)
            if (p.find(part) != std::string::npos) return true;
        return false;
    }

    nxdouble::RecordingNativeLib mNative;
    std::unique_ptr<engine::Engine> mEngine;
    Client::GameLaunch* mLaunch = nullptr;
    std::vector<std::string> problems;
    std::uint64_t mLogHook = 0;
    Logger::Sink mWarnSink, mErrorSink;
};

}  // namespace script_test
