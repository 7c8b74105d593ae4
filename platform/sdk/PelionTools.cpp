/*
 * Connects the publisher SDK's start-up and real-name events to callbacks stored on a scene
 * component. Control runs from awake to the SDK, back into initSuccess, and from there into
 * listeners that look up the callback at the moment an event arrives. The SDK component is created
 * in initSuccess, so until then mRealNameCom is empty and no event is relayed. The page and window
 * calls go straight to GameSdk and use none of this state.
 */
#include "platform/sdk/PelionTools.h"

#include <fmt/format.h>

#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Template.h"
#include "engine/gamesdk/GameSdk.h"

namespace Client {

using engine::gamesdk::GameSdk;
using engine::gamesdk::RealNameComponent;

engine::Ref<PelionTools> PelionTools::_instance;

// mRealNameCom is left empty on purpose of ownership: the copy gets its own component in
// initSuccess, and its onDestroy cannot strip the listeners from the original's.
PelionTools::PelionTools(const PelionTools& other)
    : ComponentOf(other),
      onAntiAddictionCallback(other.onAntiAddictionCallback),
      onRealNameSuccess(other.onRealNameSuccess),
      onRealNameFail(other.onRealNameFail),
      onCheckDeviceRealNameSuccess(other.onCheckDeviceRealNameSuccess),
      onCheckDeviceRealNameFail(other.onCheckDeviceRealNameFail) {}

void PelionTools::registerComponent() {
    if (!engine::ComponentRegistry::has("PelionTools")) engine::ComponentRegistry::add<PelionTools>("PelionTools");
}

RealNameComponent* PelionTools::realNameCom() const { return mRealNameCom.get(); }

void PelionTools::awake() {
    _instance = engine::Ref<PelionTools>(this);
    // The answers hold this component weakly: one that comes after it was destroyed finds
    // nothing and is dropped.
    engine::Ref<PelionTools> self(this);
    // The success answer needs this object, so it captures self; the failure answer only logs
    // through a static method and captures nothing.
    GameSdk::init(
        [self](const engine::gamesdk::StartupInfo& info) {
            if (PelionTools* p = self.get()) p->initSuccess(info);
        },
        [](int32_t code, const std::string& message) { initFail(code, message); });
    engine::Engine::current().dontDestroyOnLoad(gameObject());
}

void PelionTools::initSuccess(const engine::gamesdk::StartupInfo& info) {
    engine::Log::info("deviceID = " + info.deviceId + "--installID =  " + info.installId + "--ssID = " + info.ssId +
                      "--userUniqueID=" + info.userUniqueId);
    // The reference is stored before the listeners go on, so onDestroy can find the component and
    // detach them.
    auto& com = gameObject().addComponent<RealNameComponent>();
    mRealNameCom = engine::Ref<RealNameComponent>(&com);
    engine::Ref<PelionTools> self(this);
    com.antiAddiction.addListener([self] {
        // The field is tested on each event because calling an empty std::function throws
        // std::bad_function_call.
        if (PelionTools* p = self.get(); p && p->onAntiAddictionCallback) p->onAntiAddictionCallback();
    });
    // The reward information is dropped; scripts get the adult flag alone.
    com.realNameSuccess.addListener([self](bool isAdult, const engine::gamesdk::RewardInfo&) {
        if (PelionTools* p = self.get(); p && p->onRealNameSuccess) p->onRealNameSuccess(isAdult);
    });
    com.realNameFail.addListener([self](int32_t code, const std::string& msg) {
        if (PelionTools* p = self.get(); p && p->onRealNameFail) p->onRealNameFail(code, msg);
    });
    com.checkDeviceRealNameFail.addListener([self](int32_t code, const std::string& msg) {
        if (PelionTools* p = self.get(); p && p->onCheckDeviceRealNameFail) p->onCheckDeviceRealNameFail(code, msg);
    });
    com.checkDeviceRealNameSuccess.addListener([self](bool b1, bool b2) {
        if (PelionTools* p = self.get(); p && p->onCheckDeviceRealNameSuccess) p->onCheckDeviceRealNameSuccess(b1, b2);
    });
}

void PelionTools::initFail(int32_t code, const std::string& message) {
    engine::Log::info(fmt::format("Init Fail errCode = {0}, errMessage = {1}", code, message));
}

void PelionTools::onDestroy() {
    // The pointer is null when the SDK never reported success. Otherwise every listener on these
    // five events goes, including ones added by other code through realNameCom.
    if (RealNameComponent* com = mRealNameCom.get()) {
        com->antiAddiction.removeAllListeners();
        com->realNameSuccess.removeAllListeners();
        com->realNameFail.removeAllListeners();
        com->checkDeviceRealNameFail.removeAllListeners();
        com->checkDeviceRealNameSuccess.removeAllListeners();
    }
}

void PelionTools::OpenUserProtocol() { GameSdk::openUserProtocol(); }
void PelionTools::OpenPrivacyProtocol() { GameSdk::openPrivacyProtocol(); }
void PelionTools::OpenIdentifyProtocol() { GameSdk::openIdentifyProtocol(); }
void PelionTools::OpenPersonalPrivacySettingsWindow() { GameSdk::openPersonalPrivacySettingsWindow(); }
std::string PelionTools::GetAgeLimitTips() const { return GameSdk::getAgeLimitTips(); }

}  // namespace Client
