/*
 * Carries requests from the game to the Android interface as named JSON messages, and turns the
 * messages that come back into state changes and callbacks. initialize has to run first: it
 * publishes the instance and creates mPlatform, which the outbound methods test to choose between
 * sending and doing without. Replies enter through onMessage, pass to dealPlatformMsg and are
 * routed there by "func_name" to a handler, which updates the shared fields or runs a callback
 * that login or showDialog stored earlier. Payments differ: the callback stored by pay is run by
 * onPaySuccess.
 */
#include "platform/PlatformTools.h"

#include "engine/JsonBounds.h"
#include <stdexcept>
#include <typeinfo>
#include <utility>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Settings.h"
#include "engine/SystemInfo.h"

#include "launcher/delivery/GameChannel.h"
#include "platform/native/AndroidInterface.h"

namespace Client {

namespace {

// The pointer form of any_cast matches the exact type and gives null otherwise, so each accepted
// type needs its own test. Script integers arrive as int64_t and are range-checked before
// narrowing: 2147483648 throws instead of wrapping to a negative channel.
int32_t channelOf(const std::any& a) {
    if (const auto* c = std::any_cast<GameChannel>(&a)) return static_cast<int32_t>(*c);
    if (const auto* i = std::any_cast<int32_t>(&a)) return *i;
    if (const auto* l = std::any_cast<int64_t>(&a)) {
        if (*l < INT32_MIN || *l > INT32_MAX) throw std::invalid_argument("PlatformTools.initialize: the channel is not a 32-bit integer");
        return static_cast<int32_t>(*l);
    }
    throw std::invalid_argument(std::string("PlatformTools.initialize: the channel must be a GameChannel, not ") +
                                (a.has_value() ? a.type().name() : "nothing"));
}

// An absent entry, an empty one and a null C string all read as "". A value of another type
// throws, so a wrong argument is not mistaken for a missing address.
std::string textOf(const ManagerParas& paras, std::size_t i) {
    if (paras.size() <= i || !paras[i].has_value()) return {};
    if (const auto* s = std::any_cast<std::string>(&paras[i])) return *s;
    if (const auto* c = std::any_cast<const char*>(&paras[i])) return *c ? *c : "";
    throw std::invalid_argument("PlatformTools.initialize: the update address must be a text");
}

}  // namespace

engine::Ref<PlatformTools> PlatformTools::sInstance;

PlatformTools::PlatformTools() = default;
PlatformTools::~PlatformTools() = default;

// The interface, the pending callbacks, the update state and the product and order tables are left
// at their defaults. The copy therefore uses the fallbacks without an interface until its own
// initialize, even if the source was already connected.
PlatformTools::PlatformTools(const PlatformTools& other)
    : ComponentOf(other),
      PlatformUid(other.PlatformUid),
      PlatformSession(other.PlatformSession),
      PlatformChannel(other.PlatformChannel) {}

PlatformTools* PlatformTools::Instance() { return sInstance.get(); }

int32_t PlatformTools::PlatformId() const {
    if (PlatformName() == PLATFORM_ANDROID) return PIT_ANDORID;
    if (PlatformName() == PLATFORM_IOS) return PIT_IOS;
    return 0;
}

void PlatformTools::initialize(const ManagerParas& paras) {
    // Both arguments are checked before anything changes.
    const int32_t channel = paras.empty() ? throw std::invalid_argument("PlatformTools.initialize: no channel")
                                          : channelOf(paras[0]);
    const std::string url = textOf(paras, 1);
    // From here on Instance() returns this manager, replacing one installed earlier. It is set
    // ahead of the platform test, so it also holds where no interface is created.
    sInstance = engine::Ref<PlatformTools>(this);
    if (PlatformName() != PLATFORM_ANDROID) return;
    mPlatform = std::make_unique<AndroidInterface>();
    // Set before init, so a "noandroidUpdating" handled during that call can still clear it;
    // setting it afterwards could overwrite the answer.
    isUpdating = true;
    mPlatform->init(std::to_string(channel), url);
}

namespace {

// The initializer runs for its side effect: it declares the setting and its default during static
// initialization, ahead of the lookup in DownLoadUrl. The bool exists to give the call a place at
// namespace scope.
const bool kDownloadKey = [] {
    engine::Settings::declareKey("downloadPageUrl", "https://www.example.com/download");
    return true;
}();

using Json = nlohmann::ordered_json;

// A member of the message that must be there and be a text.
std::string requiredText(const Json& m, const char* key) {
    auto it = m.find(key);
    if (it == m.end()) throw std::runtime_error(std::string("member \"") + key + "\" is missing");
    if (!it->is_string()) throw std::runtime_error(std::string("member \"") + key + "\" must be a text");
    return it->get<std::string>();
}

// Runs a one-shot callback, then clears it, also when it throws (a callback it stored while
// running is cleared too).
template <class F, class... A>
void runOnce(F& f, A&&... args) {
    // Clearing in a destructor covers both the normal return and a throwing callback, so a second
    // reply finds f empty and does nothing.
    struct Clear {
        F& f;
        ~Clear() { f = nullptr; }
    } clear{f};
    if (f) f(std::forward<A>(args)...);
}

}  // namespace

// Dereferences mPlatform without a test, so every caller has to check it first.
void PlatformTools::send(const char* name, const Json& paras) { mPlatform->sendMsg(name, paras); }

void PlatformTools::login(LoginCallback callback) {
    if (!mPlatform) {
        PlatformUid = DeviceId();
        if (callback) callback(PlatformUid);
        return;
    }
    // The callback is stored after the send, so a send that throws leaves the previously stored
    // one in place. loginSuccess runs it later with the new PlatformUid.
    send(IPlatform::PC_LOGIN, Json::object());
    loginSuccCallback = std::move(callback);
}

void PlatformTools::logout() {
    if (mPlatform) send(IPlatform::PC_LOGOUT, Json::object());
}

void PlatformTools::showUserInfo() {
    if (mPlatform) send("showUserInfo", Json::object());
}

namespace {
Json JsonText(const PlatformTools::Text& text) { return text ? Json(*text) : Json(nullptr); }
}  // namespace

void PlatformTools::showDialog(const Text& msg, DialogCallback surecb, DialogCallback cancelcb, const Text& surelb,
                               const Text& cacnellb, const Text& title) {
    if (!mPlatform) return;
    // Both are replaced even when the new ones are empty, so an answer cannot reach a callback of
    // an earlier dialog. Answering one button clears that button's callback; the other stays
    // stored until its own message or the next showDialog.
    mDialogSureCb = std::move(surecb);
    mDialogCancelCb = std::move(cancelcb);
    Json j = Json::object();
    j["msg"] = JsonText(msg);
    j["title"] = JsonText(title);
    j["sure_label"] = JsonText(surelb);
    j["cancel_label"] = JsonText(cacnellb);
    // These two texts are the "func_name" values that dealPlatformMsg compares against, so a
    // change here needs the same change there.
    j["sure_callback"] = "dialogSure";
    j["cancel_callback"] = "dialogCancel";
    send(IPlatform::PC_SHOW_DIALOG, j);
}

bool PlatformTools::pay(const Text& title, const Text& desc, const Text& money, int32_t commodityid, int32_t sid,
                        const Text& commidityname, int64_t uid, const Text& orderid, PayCallback callback) {
    if (!mPlatform) return false;
    // Stored before the send, so a result that arrives during it finds the callback. True means
    // the request was handed over, not that the payment succeeded.
    paySuccCallback = std::move(callback);
    Json j = Json::object();
    j["title"] = JsonText(title);
    j["desc"] = JsonText(desc);
    j["money"] = JsonText(money);
    j["order_id"] = JsonText(orderid);
    j["commodity_id"] = commodityid;
    j["uid"] = uid;
    j["server_id"] = sid;
    j["commodity_name"] = JsonText(commidityname);
    send(IPlatform::PC_PAY, j);
    return true;
}

void PlatformTools::userUpdate(int32_t) {
    if (mPlatform) send(IPlatform::PC_USER_UPDATE, Json::object());
}

void PlatformTools::joinGroup(const Text& key) {
    if (!mPlatform) {
        if (key) engine::SystemInfo::openURL(*key);
        return;
    }
    Json j = Json::object();
    j["key"] = JsonText(key);
    send(IPlatform::PC_JOIN_GROUP, j);
}

void PlatformTools::trackEvent(const std::string& tpn, const std::string& key) {
    if (!mPlatform) return;
    Json j = Json::object();
    // For example, tpn "shop" and key "open" go out as the single key "shop_open".
    j["key"] = tpn + "_" + key;
    send(IPlatform::PC_TRACE_EVT, j);
}

void PlatformTools::showAdvertisement(const std::map<std::string, std::string>&) {
    if (mPlatform) send("showAdvertisement", Json::object());
}

void PlatformTools::checkRecords(int64_t uid) {
    if (!mPlatform) return;
    Json j = Json::object();
    j["uid"] = uid;
    send(IPlatform::PC_CHECK_RECORDS, j);
}

void PlatformTools::deleteRecords(int64_t uid, const Text& orderid) {
    mAllOrders.clear();
    if (!mPlatform) return;
    Json j = Json::object();
    j["uid"] = uid;
    j["order_id"] = JsonText(orderid);
    send(IPlatform::PC_DELETE_RECORDS, j);
}

void PlatformTools::onPaySuccess(const std::string& orderid) {
    runOnce(paySuccCallback, 0, orderid);
}

// The result tells whether the method name is known, not whether the message worked: an argument
// that is not a std::string is logged and still returns true.
bool PlatformTools::onMessage(const std::string& method, const engine::MessageArg& arg) {
    if (method != "dealPlatformMsg") return false;
    if (const auto* text = std::any_cast<std::string>(&arg)) {
        dealPlatformMsg(*text);
    } else {
        engine::Log::error("dealPlatformMsg: the message is not a text");
    }
    return true;
}

void PlatformTools::dealPlatformMsg(const std::string& json) {
    // Stands in for the handler name in the log until "func_name" has been read, so an error with
    // "?" points to a text that failed before dispatch.
    std::string func = "?";
    try {
        const Json parsed = Json::parse(json);
        engine::requireJsonDepth(parsed, "platform message");
        // Any other JSON value, such as [1], becomes an empty object, so it fails below with the
        // ordinary error about the missing "func_name".
        const Json m = parsed.is_object() ? parsed : Json::object();
        func = requiredText(m, "func_name");
        if (func == "loginSuccess") {
            loginSuccess(m);
        } else if (func == "logoutSuccess") {
            logoutSuccess();
        } else if (func == "exitGame") {
            engine::Engine::current().quit();
        } else if (func == "noandroidUpdating") {
            isUpdating = false;
        } else if (func == "updateApkProgress") {
            updateApkProgress(m);
        } else if (func == "gotProducts") {
            gotProducts(m);
        } else if (func == "dialogSure") {
            dialogSure();
        } else if (func == "dialogCancel") {
            dialogCancel();
        } else if (func == "getException" || func == "initedGoogle" || func == "payFailed" || func == "paySuccessed" ||
                   func == "checkedRecords" || func == "rewardSuccess" || func == "rewardFailed") {
            // Known and deliberately ignored.
        } else {
            engine::Log::error("dealPlatformMsg: no handler " + func);
        }
    } catch (const std::exception& e) {
        engine::Log::error("dealPlatformMsg " + func + ": " + e.what());
    }
}

// Members are applied in order. With {"user_id": "u1", "session": 5} PlatformUid is already "u1"
// when the session check throws, and the login callback stays pending. An omitted session or
// channel keeps its earlier value.
void PlatformTools::loginSuccess(const Members& m) {
    PlatformUid = requiredText(m, "user_id");
    if (m.contains("session")) PlatformSession = requiredText(m, "session");
    if (m.contains("game_channel")) PlatformChannel = requiredText(m, "game_channel");
    runOnce(loginSuccCallback, PlatformUid);
}

void PlatformTools::updateApkProgress(const Members& m) {
    auto it = m.find("prg");
    if (it == m.end()) throw std::runtime_error("member \"prg\" is missing");
    if (!it->is_number_integer()) throw std::runtime_error("member \"prg\" must be an integer");
    // Unsigned values are read as uint64_t because a huge one read as int64_t could turn negative
    // and pass the range check. 18446744073709551615 would become -1; here it is rejected. A
    // fraction such as 50.0 already failed the integer test.
    const auto v = it->is_number_unsigned() ? static_cast<long double>(it->get<uint64_t>())
                                             : static_cast<long double>(it->get<int64_t>());
    if (v < INT32_MIN || v > INT32_MAX) throw std::runtime_error("member \"prg\" is not a 32-bit integer");
    updateProgress = static_cast<int32_t>(v);
}

void PlatformTools::gotProducts(const Members& m) {
    auto it = m.find("products");
    if (it == m.end()) throw std::runtime_error("member \"products\" is missing");
    if (!it->is_object()) return;
    for (const auto& [key, value] : it->items()) {
        const int32_t id = parseInt32(key, "product key");
        // A known product is updated in place, so holders of its shared_ptr see the new data. Ids
        // not in the message stay in the table, and a bad key stops the loop with the earlier
        // products already applied.
        auto& slot = mAllProducts[id];
        if (!slot) slot = std::make_shared<ProductInfo>();
        slot->update(value);
    }
}

void PlatformTools::dialogSure() {
    runOnce(mDialogSureCb);
}

void PlatformTools::dialogCancel() {
    runOnce(mDialogCancelCb);
}

std::string PlatformTools::DeviceId() { return engine::SystemInfo::deviceUniqueIdentifier(); }
std::string PlatformTools::DeviceName() { return engine::SystemInfo::deviceName(); }
std::string PlatformTools::DevModel() { return engine::SystemInfo::deviceModel(); }

std::string PlatformTools::UniqueID() const { return PlatformUid.empty() ? DeviceId() : PlatformUid; }

// With an interface this follows PlatformUid: loginSuccess sets it, and logoutSuccess clears it.
// Calling logout alone changes nothing until that reply arrives.
bool PlatformTools::platformLogined() const { return !mPlatform || !PlatformUid.empty(); }

std::string PlatformTools::Nation() const {
    if (mPlatform) return mPlatform->NationName();
    return engine::systemLanguageName(engine::SystemInfo::systemLanguage());
}

int32_t PlatformTools::language() { return static_cast<int32_t>(engine::SystemInfo::systemLanguage()); }

std::string PlatformTools::DownLoadUrl() const {
    if (mPlatform) return mPlatform->DownLoadUrl();
    (void)kDownloadKey;
    return engine::Engine::current().settings().key("downloadPageUrl");
}

bool PlatformTools::IsLowMemory() const { return mPlatform ? mPlatform->isLowMemory() : false; }

std::string PlatformTools::adaptIp(const std::string& ipaddr) const {
    return mPlatform ? mPlatform->adaptIp(ipaddr) : ipaddr;
}

void PlatformTools::clipboard(const std::string& text) {
    if (mPlatform) mPlatform->clipboard(text);
}

// Uses find because operator[] would insert a null entry for an unknown id. The result shares the
// stored product rather than copying it.
std::shared_ptr<ProductInfo> PlatformTools::getProduct(int32_t cid) const {
    auto it = mAllProducts.find(cid);
    return it == mAllProducts.end() ? nullptr : it->second;
}

void PlatformTools::gotProductsByInfo(std::shared_ptr<ProductInfo> info) {
    if (!info) throw std::invalid_argument("gotProductsByInfo: no product");
    // std::move is just a cast here; info is emptied by the assignment itself, after Id() has been
    // read. A product already stored under that id is replaced, not merged as in gotProducts.
    mAllProducts[info->Id()] = std::move(info);
}

}  // namespace Client
