// PelionTools: the bridge to the publisher's game SDK. It starts the SDK once when it wakes,
// relays the SDK's real-name verification and anti-addiction results to callbacks that the
// scripts set, and opens the SDK's agreement pages, privacy settings window and age-limit
// tips on request. Scripts reach it through Instance, the component that woke last (never
// cleared).
//
// On wake: Instance = this, the SDK's initialisation is asked, and the object is marked to
// survive scene loads. When the SDK answers success, the start-up information is logged,
// the SDK's real-name component is added to this component's own object (realNameCom) and
// one listener goes on each of its five events; each relays to the callback field of that
// event as it is when the event comes (fields are persistent, an empty field drops the
// event). A failure answer is logged and nothing else happens. An answer that comes after
// this component was destroyed is dropped, so nothing is added to a dead object. On destroy
// the listeners of realNameCom are removed, when it exists. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/Component.h"
#include "engine/Object.h"

namespace engine::gamesdk {
class RealNameComponent;
struct StartupInfo;
}  // namespace engine::gamesdk

namespace Client {

class PelionTools final : public engine::ComponentOf<PelionTools> {
public:
    PelionTools() = default;
    // A copy keeps the callbacks; it starts the SDK for itself when it wakes.
    PelionTools(const PelionTools& other);

    static PelionTools* Instance() { return _instance.get(); }

    std::function<void()> onAntiAddictionCallback;
    std::function<void(bool)> onRealNameSuccess;
    std::function<void(int32_t, std::string)> onRealNameFail;
    std::function<void(bool, bool)> onCheckDeviceRealNameSuccess;
    std::function<void(int32_t, std::string)> onCheckDeviceRealNameFail;

    // The SDK's real-name component, once the SDK has started; null before.
    engine::gamesdk::RealNameComponent* realNameCom() const;

    void OpenUserProtocol();
    void OpenPrivacyProtocol();
    void OpenIdentifyProtocol();
    void OpenPersonalPrivacySettingsWindow();
    std::string GetAgeLimitTips() const;

    // Makes the component known to scene templates under its type name.
    static void registerComponent();

protected:
    void awake() override;
    void onDestroy() override;

private:
    void initSuccess(const engine::gamesdk::StartupInfo& info);
    static void initFail(int32_t code, const std::string& message);

    static engine::Ref<PelionTools> _instance;
    engine::Ref<engine::gamesdk::RealNameComponent> mRealNameCom;
};

}  // namespace Client
