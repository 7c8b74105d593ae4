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
// before anything changes. The manager has no per-frame work.
//
// Outbound operations send one message with a fresh JSON object (members in the order
// listed at each); without a platform interface (before initialize) each does what its
// comment says instead. One-shot callbacks run first and are cleared after they return; a
// new request replaces a pending callback without calling it.
//
// Inbound: the Android side sends one JSON object text to the object "platform_tools" as the
// message "dealPlatformMsg"; its "func_name" names the handler. A text that is not JSON, a
// missing or non-text "func_name", an unknown handler, or a handler's required member that
// is missing or of another kind ends the message with an error in the engine log (changes
// made before the failing step stay); nothing reaches the sender. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/Component.h"
#include "engine/Object.h"
#include "launcher/IManager.h"
#include "platform/native/PlatformEnums.h"
#include "platform/native/ProductInfo.h"

class AESEncryptor;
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
    // PIT_ANDORID on Android, PIT_IOS on iOS, else 0.
    int32_t PlatformId() const;

    using LoginCallback = std::function<void(std::string)>;
    using PayCallback = std::function<void(int32_t, std::string)>;
    using DialogCallback = std::function<void()>;
    using Members = nlohmann::ordered_json;

    std::string PlatformUid;
    std::string PlatformSession;
    std::string PlatformChannel = "common";
    LoginCallback loginSuccCallback;
    // Read-only for scripts; only pay sets it.
    PayCallback paySuccCallback;
    // The Android side may be updating the app package (set by initialize on Android).
    bool isUpdating = false;
    int32_t updateProgress = 0;

    // ---- outbound
    // "login" {}; then keeps callback. Without an interface: PlatformUid = DeviceId and the
    // callback runs at once with it, nothing kept.
    void login(LoginCallback callback);
    void logout();
    void showUserInfo();
    // "showDialog" {msg, title, sure_label, cancel_label, sure_callback "dialogSure",
    // cancel_callback "dialogCancel"}; both dialog callbacks are replaced first. Without an
    // interface nothing is shown or kept.
    // A text that may be missing: a missing one goes out as JSON null, apart from "".
    using Text = std::optional<std::string>;
    void showDialog(const Text& msg, DialogCallback surecb, DialogCallback cancelcb, const Text& surelb,
                    const Text& cacnellb, const Text& title);
    // "pay" {title, desc, money, order_id, commodity_id, uid, server_id, commodity_name};
    // keeps callback first and returns true. Without an interface: false, nothing kept.
    bool pay(const Text& title, const Text& desc, const Text& money, int32_t commodityid, int32_t sid,
             const Text& commidityname, int64_t uid, const Text& orderid, PayCallback callback);
    // "userUpdate" {} (the type, a UserUpdateType, is not sent).
    void userUpdate(int32_t type);
    // "joinGroup" {key}. Without an interface the key is opened as an address.
    void joinGroup(const Text& key);
    // "traceEvent" {key: tpn + "_" + key}.
    void trackEvent(const std::string& tpn, const std::string& key);
    // "showAdvertisement" {} (the map is not sent).
    void showAdvertisement(const std::map<std::string, std::string>& map);
    void checkRecords(int64_t uid);
    // Empties the order table first (also without an interface), then "deleteRecords"
    // {uid, order_id}.
    void deleteRecords(int64_t uid, const Text& orderid);
    // Runs the pending payment callback with (0, orderid) and clears it.
    void onPaySuccess(const std::string& orderid);

    // ---- inbound
    void dealPlatformMsg(const std::string& json);

    // ---- queries
    static std::string DeviceId();
    static std::string DeviceName();
    static std::string DevModel();
    // PlatformUid, or DeviceId while PlatformUid is "".
    std::string UniqueID() const;
    // Without an interface always true.
    bool platformLogined() const;
    // The Android side's nation; without an interface the system language's name.
    std::string Nation() const;
    // The system language as its enumeration value.
    static int32_t language();
    // Without an interface the "downloadPageUrl" setting.
    std::string DownLoadUrl() const;
    bool IsLowMemory() const;
    std::string adaptIp(const std::string& ipaddr) const;
    void clipboard(const std::string& text);
    std::shared_ptr<ProductInfo> getProduct(int32_t cid) const;
    void gotProductsByInfo(std::shared_ptr<ProductInfo> info);
    // Streamed assets are not encrypted on this platform: always null.
    std::shared_ptr<AESEncryptor> streamingEncryptor() const { return nullptr; }
    const std::map<int32_t, std::vector<OrderRecord>>& Orders() const { return mAllOrders; }

protected:
    bool onMessage(const std::string& method, const engine::MessageArg& arg) override;

private:
    void send(const char* name, const nlohmann::ordered_json& paras);
    void loginSuccess(const Members& m);
    void logoutSuccess() { PlatformUid.clear(); }
    void updateApkProgress(const Members& m);
    void gotProducts(const Members& m);
    void dialogSure();
    void dialogCancel();

    static engine::Ref<PlatformTools> sInstance;
    std::unique_ptr<IPlatform> mPlatform;
    DialogCallback mDialogSureCb;
    DialogCallback mDialogCancelCb;
    std::map<int32_t, std::shared_ptr<ProductInfo>> mAllProducts;
    std::map<int32_t, std::vector<OrderRecord>> mAllOrders;
};

}  // namespace Client
