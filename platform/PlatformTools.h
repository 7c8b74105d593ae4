// PlatformTools: the bridge between the game and the device's side of the app, the named
// manager "platform_tools".
//
// PlatformName is the platform folder of every local, package and server content path and
// the name of the bundle manifest. The host is built for one device family, so the name is
// the constant "Android"; it cannot fail and needs no engine. It is defined here, inline, so
// the content paths can use it without linking the platform layer.
//
// initialize(paras) installs the instance and, on Android, creates the Android interface,
// marks the package as possibly updating and sends "init" with "channel_id" (paras[0], the
// release channel as a GameChannel or an integer, in decimal) and "check_update" (paras[1],
// a text; absent reads as ""). A paras[0] of another kind, or none, is std::invalid_argument
// before anything changes. The manager has no per-frame work. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/Component.h"
#include "engine/Object.h"
#include "launcher/IManager.h"

class IPlatform;

namespace Client {

class PlatformTools final : public engine::ComponentOf<PlatformTools>, public IManager {
public:
    static constexpr const char* PLATFORM_ANDROID = "Android";
    static constexpr const char* PLATFORM_IOS = "iOS";
    static constexpr const char* PLATFORM_WIN = "Windows";
    static constexpr const char* PLATFORM_MAC = "macOS";
    static constexpr const char* PLATFORM_WEB = "WebGL";
    static constexpr const char* PLATFORM_LINUX = "Linux";

    PlatformTools();
    ~PlatformTools() override;
    // A copy is a fresh manager without a platform interface.
    PlatformTools(const PlatformTools& other);

    static const std::string& PlatformName() {
        static const std::string kName = PLATFORM_ANDROID;
        return kName;
    }

    // The manager installed by the last initialize, or null (also once it was destroyed).
    static PlatformTools* Instance();

    void initialize(const ManagerParas& paras) override;
    void reboot(const ManagerParas&) override {}
    void shutDown(const ManagerParas&) override {}

    // The platform interface; null when the platform is not Android or before initialize.
    IPlatform* Platform() const { return mPlatform.get(); }
    // 1 on Android, 2 on iOS, else 0.
    int32_t PlatformId() const;

    std::string PlatformUid;
    std::string PlatformSession;
    std::string PlatformChannel = "common";
    // The Android side may be updating the app package (set by initialize on Android).
    bool isUpdating = false;
    int32_t updateProgress = 0;

private:
    static engine::Ref<PlatformTools> sInstance;
    std::unique_ptr<IPlatform> mPlatform;
};

}  // namespace Client
