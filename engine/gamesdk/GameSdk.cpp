/*
 * Answers as the SDK would, from the engine's settings. The request list and init count are one
 * process-wide state that outlives any engine, so they carry over until cleared or the process
 * ends. init queues a one-shot frame task that gives the answer, whereas getAgeLimitTips reads the
 * settings at once and falls back on their defaults without an engine.
 */
#include "engine/gamesdk/GameSdk.h"

#include <memory>
#include <utility>

#include "engine/Engine.h"
#include "engine/SystemInfo.h"

namespace engine::gamesdk {

namespace {

struct SdkState {
    std::vector<std::string> requests;
    int inits = 0;
};

SdkState& state() {
    static SdkState s;
    return s;
}

}  // namespace

void GameSdk::init(SuccessCallback onSuccess, FailureCallback onFailure) {
    Engine& engine = Engine::current();
    ++state().inits;
    // The answer is decided now, from the settings of this moment, and given at the next
    // frame, as an SDK that starts in the background would. The task removes itself.
    const GameSdkState cfg = engine.settings().gameSdk;
    // The task needs its own id, which exists only once addFrameTask has returned; the shared cell
    // lets the lambda read the value stored afterwards.
    auto id = std::make_shared<std::uint64_t>(0);
    *id = engine.addFrameTask([&engine, id, cfg, ok = std::move(onSuccess), fail = std::move(onFailure)] {
        engine.removeFrameTask(*id);
        if (cfg.initSucceeds) {
            // An empty configured device id is replaced by the host's own identifier; the other
            // three ids pass unchanged, even when empty.
            StartupInfo info{cfg.deviceId.empty() ? SystemInfo::deviceUniqueIdentifier() : cfg.deviceId,
                             cfg.installId, cfg.ssId, cfg.userUniqueId};
            if (ok) ok(info);
        } else if (fail) {
            fail(cfg.errorCode, cfg.errorMessage);
        }
    });
}

void GameSdk::openUserProtocol() { state().requests.emplace_back("userProtocol"); }
void GameSdk::openPrivacyProtocol() { state().requests.emplace_back("privacyProtocol"); }
void GameSdk::openIdentifyProtocol() { state().requests.emplace_back("identifyProtocol"); }
void GameSdk::openPersonalPrivacySettingsWindow() { state().requests.emplace_back("personalPrivacySettings"); }

std::string GameSdk::getAgeLimitTips() {
    if (Engine* e = Engine::tryCurrent()) return e->settings().gameSdk.ageLimitTips;
    return GameSdkState{}.ageLimitTips;
}

const std::vector<std::string>& GameSdk::requests() { return state().requests; }
void GameSdk::clearRequests() { state().requests.clear(); }
int GameSdk::initCount() { return state().inits; }

}  // namespace engine::gamesdk
