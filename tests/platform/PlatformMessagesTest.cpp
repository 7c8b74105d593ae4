/*
 * Drives one PlatformTools component from both ends: calls made on it are checked as the method
 * name and JSON text that a recording activity receives, and answers are fed back as JSON through
 * AndroidPlayer::sendToGame. The activity's call list is shared state, so it is emptied after
 * setup and again each time a call is read. Callbacks stay pending inside the component between
 * the outgoing call and the matching answer. The later tests leave this path: one runs a component
 * with no interface, one checks device id and locale mapping, and two repeat the exchange from
 * scripts.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/script/JSManager.h"
#include "engine/GameObject.h"
#include "engine/SystemInfo.h"
#include "engine/android/AndroidPlayer.h"
#include "launcher/delivery/GameChannel.h"
#include "platform/PlatformTools.h"
#include "platform/PlatformTypes.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/android/RecordingActivity.h"

namespace {

using Client::PlatformTools;

// The object must be called "platform_tools", because inbound() addresses its messages to an
// object of that name.
class PlatformMessagesTest : public enginetest::EngineTest {
protected:
    // Leaves an initialized component and an empty call list, so a test sees only what it sends
    // itself.
    void SetUp() override {
        obj = eng.createObject("platform_tools");
        p = &obj->addComponent<PlatformTools>();
        p->initialize({Client::GameChannel::GC_GOOGLE, std::string()});
        // initialize sends a message of its own; without this clear the first sent() would count
        // two calls.
        android.activity->calls.clear();
    }
    // The one call the last operation sent, as (method, JSON text).
    std::pair<std::string, std::string> sent() {
        // A wrong count fails the test but does not stop it, so the empty case needs its own exit
        // before back() is used.
        EXPECT_EQ(android.activity->calls.size(), 1u);
        if (android.activity->calls.empty()) return {};
        auto c = android.activity->calls.back();
        // Emptying here lets a loop call sent() once per row and still expect exactly one call
        // each time. The call was copied out first, so clearing does not touch it.
        android.activity->calls.clear();
        return {c.method, c.arg.value_or("<none>")};
    }
    // Takes the Android-to-game route by object name and method name instead of calling the
    // component directly, so a message that goes wrong shows up in the log and not as an exception
    // in the test.
    void inbound(const std::string& json) { engine::android::AndroidPlayer::sendToGame("platform_tools", "dealPlatformMsg", json); }

    testsupport::ActivityGuard android;
    engine::Ref<engine::GameObject> obj;
    // Not owned: it points into the component held by obj and is valid only while that object
    // lives.
    PlatformTools* p = nullptr;
};

// JSON is compared as text and not parsed, so a changed member order fails just as a changed value
// does.
TEST_F(PlatformMessagesTest, OutboundMessagesCarryTheirMembersInOrder) {
    // One operation with the exact method name and JSON text it must produce.
    struct Row {
        const char* name;
        std::function<void(PlatformTools&)> call;
        const char* method;
        const char* json;
    };
    // The method sent need not match the C++ name: trackEvent("shop", "12") goes out as traceEvent
    // with the two parts joined to "shop_12". Dialog messages carry the fixed names dialogSure and
    // dialogCancel even when both callbacks are null, and the map given to showAdvertisement does
    // not appear in its message.
    const Row rows[] = {
        {"login", [](PlatformTools& t) { t.login(nullptr); }, "login", "{}"},
        {"logout", [](PlatformTools& t) { t.logout(); }, "logout", "{}"},
        {"user info", [](PlatformTools& t) { t.showUserInfo(); }, "showUserInfo", "{}"},
        {"dialog", [](PlatformTools& t) { t.showDialog("m", nullptr, nullptr, "ok", "no", "t"); }, "showDialog",
         R"({"msg":"m","title":"t","sure_label":"ok","cancel_label":"no","sure_callback":"dialogSure","cancel_callback":"dialogCancel"})"},
        {"pay",
         [](PlatformTools& t) { EXPECT_TRUE(t.pay("T", "D", "9.99", 12, 3, "gems", 123456789012LL, "o-1", nullptr)); },
         "pay",
         R"({"title":"T","desc":"D","money":"9.99","order_id":"o-1","commodity_id":12,"uid":123456789012,"server_id":3,"commodity_name":"gems"})"},
        {"user update", [](PlatformTools& t) { t.userUpdate(2); }, "userUpdate", "{}"},
        {"join group", [](PlatformTools& t) { t.joinGroup("https://g"); }, "joinGroup", R"({"key":"https://g"})"},
        {"track event", [](PlatformTools& t) { t.trackEvent("shop", "12"); }, "traceEvent", R"({"key":"shop_12"})"},
        {"advertisement", [](PlatformTools& t) { t.showAdvertisement({{"a", "b"}}); }, "showAdvertisement", "{}"},
        {"check records", [](PlatformTools& t) { t.checkRecords(7); }, "checkRecords", R"({"uid":7})"},
        {"delete records", [](PlatformTools& t) { t.deleteRecords(7, "o-2"); }, "deleteRecords",
         R"({"uid":7,"order_id":"o-2"})"},
        // A missing text goes out as JSON null, apart from the empty text.
        {"dialog without texts", [](PlatformTools& t) { t.showDialog(std::nullopt, nullptr, nullptr, "", std::nullopt, "t"); },
         "showDialog",
         R"({"msg":null,"title":"t","sure_label":"","cancel_label":null,"sure_callback":"dialogSure","cancel_callback":"dialogCancel"})"},
        {"pay without texts",
         [](PlatformTools& t) { EXPECT_TRUE(t.pay(std::nullopt, "", std::nullopt, 1, 2, std::nullopt, 3, std::nullopt, nullptr)); },
         "pay",
         R"({"title":null,"desc":"","money":null,"order_id":null,"commodity_id":1,"uid":3,"server_id":2,"commodity_name":null})"},
        {"join group without key", [](PlatformTools& t) { t.joinGroup(std::nullopt); }, "joinGroup", R"({"key":null})"},
        {"delete records without order", [](PlatformTools& t) { t.deleteRecords(7, std::nullopt); }, "deleteRecords",
         R"({"uid":7,"order_id":null})"},
    };
    for (const Row& row : rows) {
        // Names the row in a failure report, since the checks below are the same lines for all
        // rows.
        SCOPED_TRACE(row.name);
        row.call(*p);
        auto [method, json] = sent();
        EXPECT_EQ(method, row.method);
        EXPECT_EQ(json, row.json);
    }
}

// There is one place for a pending login callback: a second login replaces the first, and the
// answer empties it.
TEST_F(PlatformMessagesTest, LoginAnswerRunsOnlyTheLatestCallbackOnce) {
    std::vector<std::string> runs;
    p->login([&](std::string uid) { runs.push_back("first " + uid); });
    p->login([&](std::string uid) { runs.push_back("second " + uid); });
    // This answer names no game_channel, and the channel then reads "common"; the next one names
    // "gp" and the channel follows it.
    inbound(R"({"func_name":"loginSuccess","user_id":"u7","session":"s1"})");
    EXPECT_EQ(runs, (std::vector<std::string>{"second u7"}));
    EXPECT_EQ(p->PlatformUid, "u7");
    EXPECT_EQ(p->PlatformSession, "s1");
    EXPECT_EQ(p->PlatformChannel, "common");
    EXPECT_TRUE(p->platformLogined());
    // Without a pending callback only the state changes; an absent session keeps the old one.
    inbound(R"({"func_name":"loginSuccess","user_id":"u8","game_channel":"gp"})");
    // Still one run: the callback was used up by the first answer, so "u8" reaches the state only.
    EXPECT_EQ(runs.size(), 1u);
    EXPECT_EQ(p->PlatformSession, "s1");
    EXPECT_EQ(p->PlatformChannel, "gp");
    inbound(R"({"func_name":"logoutSuccess"})");
    // Logout empties the uid, which is also what makes platformLogined() false and sends
    // UniqueID() back to the device id.
    EXPECT_EQ(p->PlatformUid, "");
    EXPECT_FALSE(p->platformLogined());
    EXPECT_EQ(p->UniqueID(), PlatformTools::DeviceId());
}

// The two callbacks are held separately, so answering one button does not discard the other.
TEST_F(PlatformMessagesTest, DialogButtonsRunTheirOwnCallbackOnce) {
    int sure = 0, cancel = 0;
    p->showDialog("m", [&] { ++sure; }, [&] { ++cancel; }, "ok", "no", "t");
    inbound(R"({"func_name":"dialogCancel"})");
    // The repeat finds no cancel callback left, so the count stays at 1.
    inbound(R"({"func_name":"dialogCancel"})");
    // The sure callback is still pending after two cancels and runs here.
    inbound(R"({"func_name":"dialogSure"})");
    EXPECT_EQ(cancel, 1);
    EXPECT_EQ(sure, 1);
}

// The payment callback waits for onPaySuccess, which passes code 0 and the order id it was given.
TEST_F(PlatformMessagesTest, PaymentCallbackRunsOnceFromTheScriptsCompletion) {
    std::vector<std::pair<int, std::string>> runs;
    p->pay("T", "D", "1", 1, 1, "n", 1, "o", [&](int32_t code, std::string id) { runs.push_back({code, id}); });
    inbound(R"({"func_name":"paySuccessed"})");  // no inbound message runs it
    EXPECT_TRUE(runs.empty());
    p->onPaySuccess("o-9");
    // The first completion emptied the callback, so "o-10" is not recorded and runs holds just {0,
    // "o-9"}.
    p->onPaySuccess("o-10");
    EXPECT_EQ(runs, (std::vector<std::pair<int, std::string>>{{0, "o-9"}}));
}

TEST_F(PlatformMessagesTest, UpdateStateProgressAndExit) {
    // initialize in SetUp has already set this flag; it stays set until noandroidUpdating arrives.
    EXPECT_TRUE(p->isUpdating);
    inbound(R"({"func_name":"updateApkProgress","prg":42})");
    EXPECT_EQ(p->updateProgress, 42);
    // One more than the largest 32-bit signed value, 2147483647. The number is refused and not
    // wrapped, so the progress keeps its earlier 42.
    inbound(R"({"func_name":"updateApkProgress","prg":2147483648})");
    EXPECT_EQ(p->updateProgress, 42);
    EXPECT_TRUE(log.contains(engine::LogType::Error, "not a 32-bit integer"));
    inbound(R"({"func_name":"noandroidUpdating"})");
    EXPECT_FALSE(p->isUpdating);
    inbound(R"({"func_name":"exitGame"})");
    // The quit request is read after one engine step, not straight after the message.
    eng.step(0.02);
    EXPECT_TRUE(eng.quitRequested());
}

// A message is handled field by field with no rollback: whatever was stored before the failing
// field stays stored.
TEST_F(PlatformMessagesTest, MalformedMessagesEndWithAnErrorAndKeepEarlierChanges) {
    // The error is a fragment that the logged text must contain, usually the name of the field
    // that could not be read.
    struct Row {
        const char* json;
        const char* error;
    };
    const Row rows[] = {
        {"not json", "dealPlatformMsg"},
        {"[1]", "func_name"},
        {R"({"func_name":7})", "func_name"},
        {R"({"func_name":"fly"})", "no handler fly"},
        {R"({"func_name":"loginSuccess"})", "user_id"},
        {R"({"func_name":"updateApkProgress","prg":"5"})", "prg"},
    };
    int called = 0;
    // Left pending through all the bad messages, so a failed login answer that wrongly ran it
    // would be counted.
    p->login([&](std::string) { ++called; });
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        // Without this, an error left by an earlier row could satisfy the check; the first two
        // func_name rows share the same fragment.
        log.entries.clear();
        inbound(row.json);
        EXPECT_TRUE(log.contains(engine::LogType::Error, row.error));
    }
    // A login answer that fails part-way has set the uid but runs no callback.
    inbound(R"({"func_name":"loginSuccess","user_id":"u1","session":5})");
    // The uid is stored before the session is read, so the number 5 given as session stops the
    // handler after "u1" is in place but before the callback.
    EXPECT_EQ(p->PlatformUid, "u1");
    EXPECT_EQ(called, 0);
}

// Products are kept by id. A known id is updated inside the existing object, so pointers handed
// out earlier see the new values.
TEST_F(PlatformMessagesTest, ProductsAreCreatedOnceAndUpdatedInPlace) {
    inbound(R"({"func_name":"gotProducts","products":{
        "5":{"id":"5","price":1.5,"local_price":"$","title":"Gems","desc":"d","raw_price":"1.50"},
        "6":{"id":"6","price":"2","local_price":"€","title":"Gold","desc":"d","raw_price":"2.00"}}})");
    // Held across the second message to show that the object is not replaced.
    auto five = p->getProduct(5);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(five->Price(), 1.5f);
    // The description is the local price text followed by the number without trailing zeros: "$"
    // and 1.5 give "$1.5".
    EXPECT_EQ(five->PriceDesc(), "$1.5");
    // The price of product 6 came as the text "2"; both JSON numbers and numeric text are
    // accepted.
    EXPECT_EQ(p->getProduct(6)->Price(), 2);
    // Sets the currency symbol "USD", which the gotProducts messages here do not carry.
    five->updateParas(5, 1.5f, 1.25f, "Gems", "d", "1.50", "USD");
    inbound(R"({"func_name":"gotProducts","products":{
        "5":{"id":"5","price":3,"local_price":"$","title":"More gems","desc":"d","raw_price":"3.00"},
        "7":{"id":7,"price":1,"local_price":"$","title":"x","desc":"d","raw_price":"1"},
        "8":{"id":"8","price":1,"local_price":"$","title":"y","desc":"d","raw_price":"1"}}})");
    EXPECT_EQ(p->getProduct(5), five);  // the same object, updated
    EXPECT_EQ(five->Title(), "More gems");
    // The update overwrote the title but left the symbol from updateParas alone.
    EXPECT_EQ(five->PriceSymbol(), "USD");
    // A numeric id fails at its first field: the new product stays empty, later ones wait.
    ASSERT_NE(p->getProduct(7), nullptr);
    // Product 7 was stored before its fields were read, so it exists with the default id 0.
    // Product 5 came earlier and kept its update.
    EXPECT_EQ(p->getProduct(7)->Id(), 0);
    EXPECT_EQ(p->getProduct(8), nullptr);
    EXPECT_EQ(Client::ProductInfo().PriceDesc(), "0");
}

// Without an interface the operations are answered inside the component, at once, and nothing
// reaches the activity.
TEST(PlatformToolsWithoutInterface, ActsLocally) {
    // The echo switch is static and outlives the engine below. The inner block ends the engine
    // first, so its shutdown is quiet too, and the last line turns the echo on again.
    engine::Log::setConsoleEcho(false);
    {
        engine::Engine eng;
        testsupport::ActivityGuard android;
        auto obj = eng.createObject("platform_tools");
        auto& p = obj->addComponent<PlatformTools>();  // never initialized: no interface
        std::string got;
        p.login([&](std::string uid) { got = uid; });
        // login has already run the callback by the time it returns, with the device id as uid.
        EXPECT_EQ(got, PlatformTools::DeviceId());
        EXPECT_EQ(p.PlatformUid, got);
        EXPECT_FALSE(p.pay("T", "D", "1", 1, 1, "n", 1, "o", [](int32_t, std::string) {}));
        // A refused payment must not leave its callback behind, where a later completion could run
        // it.
        EXPECT_FALSE(static_cast<bool>(p.paySuccCallback));
        p.joinGroup("https://group");
        // The group key is opened as a URL here, whereas with an interface it is sent in a
        // joinGroup message.
        EXPECT_EQ(engine::SystemInfo::openedURLs().back(), "https://group");
        EXPECT_TRUE(p.platformLogined());
        EXPECT_FALSE(p.IsLowMemory());
        EXPECT_EQ(p.adaptIp("1.2.3.4"), "1.2.3.4");
        EXPECT_EQ(p.DownLoadUrl(), eng.settings().key("downloadPageUrl"));
        engine::SystemInfo::setSystemLanguage(engine::SystemLanguage::German);
        EXPECT_EQ(p.Nation(), "German");
        EXPECT_EQ(PlatformTools::language(), static_cast<int32_t>(engine::SystemLanguage::German));
        // Withdraws the forced language, which was set through a static call and not on this
        // engine.
        engine::SystemInfo::setSystemLanguage(std::nullopt);
        EXPECT_TRUE(android.activity->calls.empty());
    }
    engine::Log::setConsoleEcho(true);
}

// The id has 32 characters and repeated calls return the same one.
TEST(SystemInfoTest, DeviceIdIsStablePerInstallAndLocalesMapToLanguages) {
    const std::string id = PlatformTools::DeviceId();
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(PlatformTools::DeviceId(), id);
    struct Row {
        const char* locale;
        engine::SystemLanguage want;
    };
    // Both "_" and "-" separate the parts, and an encoding suffix such as ".UTF-8" is ignored. For
    // Chinese the second part decides: CN is simplified, TW and Hant are traditional. "C" and
    // empty text give Unknown.
    const Row rows[] = {{"de_DE.UTF-8", engine::SystemLanguage::German},
                        {"zh_CN.UTF-8", engine::SystemLanguage::ChineseSimplified},
                        {"zh_TW", engine::SystemLanguage::ChineseTraditional},
                        {"zh-Hant", engine::SystemLanguage::ChineseTraditional},
                        {"en", engine::SystemLanguage::English},
                        {"C", engine::SystemLanguage::Unknown},
                        {"", engine::SystemLanguage::Unknown}};
    for (const Row& row : rows) EXPECT_EQ(engine::languageOfLocale(row.locale), row.want) << row.locale;
}

// A script function passed to login is kept like a C++ callback and runs when the answer arrives
// from outside the script.
TEST_F(PlatformMessagesTest, ScriptsLogInAndReadTheirProducts) {
    GCore::RegisterPlatformTypes();
    inbound(R"({"func_name":"gotProducts","products":{"5":{"id":"5","price":1.5,"local_price":"$","title":"Gems","desc":"d","raw_price":"1.50"}}})");
    GCore::JSManager js(nullptr, GCore::JSManager::Options{0});
    // The text is an expression for a function; the manager runs it, and the array it returns
    // comes back as a list of values.
    js.DoString(R"((function () {
        const p = Client.PlatformTools.Instance;
        p.login(function (uid) { globalThis.seen = uid; });
        return [];
    }))");
    auto [method, json] = sent();
    EXPECT_EQ(method, "login");
    inbound(R"({"func_name":"loginSuccess","user_id":"js-user"})");
    // The value was stored on globalThis, which is how this separate script run can read what the
    // callback saw.
    auto r = js.DoString(R"((function () {
        const p = Client.PlatformTools.Instance;
        const g = p.getProduct(5);
        return [globalThis.seen, g.Title, g.PriceDesc, p.getProduct(9) === null];
    }))");
    EXPECT_EQ(r.at(0).As<std::string>(), "js-user");
    EXPECT_EQ(r.at(1).As<std::string>(), "Gems");
    EXPECT_EQ(r.at(2).As<std::string>(), "$1.5");
    EXPECT_TRUE(r.at(3).As<bool>());
}


TEST_F(PlatformMessagesTest, ScriptsReachTheBridgesInstanceMembersProductsAndAdvertisements) {
    GCore::RegisterPlatformTypes();
    GCore::JSManager js(nullptr, GCore::JSManager::Options{0});
    // Runs the body as an inner function that returns an array and joins its items with "|", so
    // one string comparison covers several values: [5, 2.5] becomes "5|2.5".
    auto text = [&js](const std::string& body) {
        auto r = js.DoString("(function () { const r = (function () { " + body + " })(); return [r.map(String).join('|')]; })");
        return r.empty() ? std::string("no answer") : r[0].ToString();
    };
    // Every query but the platform name belongs to the instance.
    const std::string expected = PlatformTools::DeviceId() + "|" + PlatformTools::DeviceName() + "|" + PlatformTools::DevModel() +
                                 "|" + (p->Platform() != nullptr ? "true" : "false") + "|" + std::to_string(PlatformTools::language()) + "|" +
                                 PlatformTools::PlatformName() + "|false|false|undefined";
    EXPECT_EQ(text("const P = Client.PlatformTools; const p = P.Instance;"
                   "return [p.DeviceId, p.DeviceName, p.DevModel, p.Platform !== null, p.language(), P.PlatformName,"
                   " 'DeviceId' in P, 'language' in P, typeof p.PlatformName];"),
              expected);

    // initialize from the script: the channel and the update address reach the Android side.
    text("Client.PlatformTools.Instance.initialize([3, 'https://update.example']); return [];");
    ASSERT_FALSE(android.activity->calls.empty());
    // A copy, because the list it came from is cleared on the next line.
    const auto init = android.activity->calls.back();
    android.activity->calls.clear();
    EXPECT_NE(init.arg.value_or("").find("https://update.example"), std::string::npos) << init.method;
    EXPECT_EQ(PlatformTools::Instance(), p);
    EXPECT_TRUE(p->isUpdating);
    // The number 5 is refused as an address, and the C++ error text reaches the script as the
    // message of a catchable exception.
    EXPECT_NE(text("try { Client.PlatformTools.Instance.initialize([3, 5]); return ['no error']; } catch (e) { return [e.message]; }")
                  .find("update address must be a text"),
              std::string::npos);

    // A product filled by the script from a plain object.
    EXPECT_EQ(text("const g = new Client.ProductInfo();"
                   "g.update({id: '5', price: 2.5, local_price: '$', title: 'Gems', desc: 'd', raw_price: '2.50'});"
                   "return [g.Id, g.Price, g.Title, g.LocalePrice];"),
              "5|2.5|Gems|$");

    // showAdvertisement takes the text-to-text map; the map is a working dictionary.
    EXPECT_EQ(text("const d = new System.Collections.Generic.Dictionary_String_String();"
                   "d.Add('placement', 'reward'); d.set_Item('user', 'u1'); d.set_Item('user', 'u2');"
                   "Client.PlatformTools.Instance.showAdvertisement(d);"
                   "let dup = ''; try { d.Add('placement', 'x'); } catch (e) { dup = 'refused'; }"
                   "return [d.Count, d.get_Item('user'), d.ContainsKey('placement'), dup, d.Keys.Count];"),
              "2|u2|true|refused|2");
    // Exactly one call is expected, which also shows that the refused initialize above sent
    // nothing.
    auto [method, json] = sent();
    EXPECT_EQ(method, "showAdvertisement");
    EXPECT_EQ(json, "{}");
}

}  // namespace
