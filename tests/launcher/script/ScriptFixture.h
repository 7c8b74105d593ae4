// A launcher with a game instance whose scripts are real: an engine, the launcher object with
// GameLaunch, the launcher's bound types registered, and GCore::GameInstance made over entry
// modules the test writes (through the recording double of the native library).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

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
    }
    void TearDown() override {
        engine::Log::removeHook(mLogHook);
        Logger::clntWarning(mWarnSink);
        Logger::clntLogError(mErrorSink);
        engine::Log::setConsoleEcho(true);
        if (mLaunch && mLaunch->GI) mLaunch->GI->Destroy();
        mEngine.reset();
    }
    virtual engine::Settings settings() { return {}; }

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
