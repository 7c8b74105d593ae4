// The publisher's game SDK as the engine lets the host reach it: initialisation with a
// success and a failure answer, the real-name component with its five events, the base
// service's agreement pages and age-limit tips, and the personal privacy settings window.
//
// A host process has no publisher SDK, so this is one of our own, configured by the
// settings file's "gameSdk" section (Settings::gameSdk):
//  - init answers at the next engine frame, on the main thread, with the start-up
//    information (device id, install id, SS id, user unique id) or, when "initSucceeds" is
//    false, with the configured error code and message. An answer whose engine went away
//    before that frame is never given;
//  - the pages and the window are requests kept in order (requests()); a headless host has
//    no screen to show them on;
//  - getAgeLimitTips answers the configured text, whether or not init succeeded.
// The real-name component's events are raised by whoever plays the SDK's side (tests call
// the raise functions); listeners run synchronously, in the order they were added, on the
// thread that raises, which is the main thread for everything this layer raises itself.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/Component.h"

namespace engine::gamesdk {

// What the SDK reports once it has started.
struct StartupInfo {
    std::string deviceId;
    std::string installId;
    std::string ssId;
    std::string userUniqueId;
};

// What a successful real-name verification tells besides the adult flag.
struct RewardInfo {
    bool rewarded = false;
    std::string detail;
};

// A list of listeners of one event. Listeners added while the event runs wait for the
// next one; removeAllListeners while it runs stops the listeners not yet called.
template <class... A>
class SdkEvent {
public:
    using Listener = std::function<void(A...)>;
    void addListener(Listener l) { mListeners.push_back(std::make_shared<Entry>(Entry{std::move(l)})); }
    void removeAllListeners() {
        for (auto& e : mListeners) e->removed = true;
        mListeners.clear();
    }
    std::size_t listenerCount() const { return mListeners.size(); }
    void raise(A... args) {
        auto snapshot = mListeners;
        for (auto& e : snapshot)
            if (!e->removed && e->fn) e->fn(args...);
    }

private:
    struct Entry {
        Listener fn;
        bool removed = false;
    };
    std::vector<std::shared_ptr<Entry>> mListeners;
};

// The SDK's real-name verification and anti-addiction component. The device real-name
// check is started on the SDK's side; its two answers are events like the others.
class RealNameComponent final : public ComponentOf<RealNameComponent> {
public:
    RealNameComponent() = default;
    // A copy carries no listeners: they belong to whoever added them to the original.
    RealNameComponent(const RealNameComponent& other) : ComponentOf(other) {}

    SdkEvent<> antiAddiction;
    SdkEvent<bool, const RewardInfo&> realNameSuccess;
    SdkEvent<int32_t, const std::string&> realNameFail;
    SdkEvent<int32_t, const std::string&> checkDeviceRealNameFail;
    SdkEvent<bool, bool> checkDeviceRealNameSuccess;
};

class GameSdk {
public:
    using SuccessCallback = std::function<void(const StartupInfo&)>;
    using FailureCallback = std::function<void(int32_t code, const std::string& message)>;

    // Starts the SDK; exactly one of the callbacks runs at the next engine frame. Throws
    // std::logic_error when no engine exists.
    static void init(SuccessCallback onSuccess, FailureCallback onFailure);

    // Base service.
    static void openUserProtocol();
    static void openPrivacyProtocol();
    static void openIdentifyProtocol();
    static std::string getAgeLimitTips();
    // Personal privacy settings service.
    static void openPersonalPrivacySettingsWindow();

    // Requests in order: "userProtocol", "privacyProtocol", "identifyProtocol",
    // "personalPrivacySettings".
    static const std::vector<std::string>& requests();
    static void clearRequests();
    // Number of init calls since the process started.
    static int initCount();
};

}  // namespace engine::gamesdk
