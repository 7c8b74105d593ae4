/*
 * Checks how PlatformTools is set up and what it sends first, then the two layers beneath it:
 * AndroidInterface, which turns queries into activity calls, and HeadlessActivity, which stands in
 * when no activity is set. Creating the component installs nothing; initialize validates its
 * parameters, makes the component the instance, creates the interface and sends "init". A
 * recording activity can be told to refuse a method, which shows where a failure is logged and
 * where it is thrown on. The script tests read the same component through its registered type.
 */
#include <any>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/script/JSManager.h"
#include "engine/GameObject.h"
#include "engine/android/AndroidPlayer.h"
#include "launcher/delivery/GameChannel.h"
#include "platform/PlatformTools.h"
#include "platform/PlatformTypes.h"
#include "platform/native/AndroidInterface.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/android/RecordingActivity.h"

namespace {

using Client::GameChannel;
using Client::PlatformTools;

class PlatformToolsTest : public enginetest::EngineTest {
protected:
    // Returns a component that has not been initialized, so each test decides when and with what
    // that happens. A second call replaces obj, and the reference from the first should not be
    // used afterwards.
    PlatformTools& make() {
        obj = eng.createObject("platform_tools");
        return obj->addComponent<PlatformTools>();
    }
    testsupport::ActivityGuard android;
    engine::Ref<engine::GameObject> obj;
};

TEST_F(PlatformToolsTest, PlatformNameIsAndroidAndIdIsOne) {
    EXPECT_EQ(PlatformTools::PlatformName(), "Android");
    EXPECT_EQ(make().PlatformId(), 1);
}

TEST_F(PlatformToolsTest, InitializeInstallsAndSendsInitWithChannelAndUpdateAddress) {
    // Parameters in, and the exact text of the init message out.
    struct Row {
        const char* name;
        ManagerParas paras;
        std::string json;
    };
    // The channel may be an enumerator or a plain integer and goes out as text: GC_TEST as "0",
    // GC_GOOGLE as "1", 3 as "3". The address may be left out and is then sent as empty text, so
    // both members are present in each message.
    const Row rows[] = {
        {"test channel from the launcher", {GameChannel::GC_TEST, std::string()},
         R"({"channel_id":"0","check_update":""})"},
        {"google channel", {GameChannel::GC_GOOGLE, std::string("https://up")},
         R"({"channel_id":"1","check_update":"https://up"})"},
        {"integer channel, no address", {int32_t(3)}, R"({"channel_id":"3","check_update":""})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        android.activity->calls.clear();
        // A new component per row; the instance must move to it even though an earlier row already
        // set one.
        auto& p = make();
        EXPECT_EQ(p.Platform(), nullptr);
        p.initialize(row.paras);
        EXPECT_EQ(PlatformTools::Instance(), &p);
        ASSERT_NE(p.Platform(), nullptr);
        EXPECT_TRUE(p.isUpdating);
        ASSERT_EQ(android.activity->calls.size(), 1u);
        EXPECT_EQ(android.activity->calls[0].method, "init");
        // The recorded argument is optional, so a call without one would not equal the text
        // either.
        EXPECT_EQ(android.activity->calls[0].arg, row.json);  // member order as sent
    }
}

// Parameters are checked before anything is stored or sent: no instance, no message and no
// updating flag is left after a failure.
TEST_F(PlatformToolsTest, BadParametersChangeNothing) {
    auto& p = make();
    // The three cases are no channel at all, a channel given as text, and a valid channel followed
    // by an address that is not text.
    EXPECT_THROW(p.initialize({}), std::invalid_argument);
    EXPECT_THROW(p.initialize({std::string("1")}), std::invalid_argument);
    EXPECT_THROW(p.initialize({GameChannel::GC_TEST, 5}), std::invalid_argument);
    EXPECT_EQ(PlatformTools::Instance(), nullptr);
    EXPECT_TRUE(android.activity->calls.empty());
    EXPECT_FALSE(p.isUpdating);
}

// A refusal from the activity does not undo initialize: the component is still the instance, and
// the failure is found only in the log.
TEST_F(PlatformToolsTest, RefusedSendIsLoggedAndNotRaised) {
    android.activity->refused.insert("init");
    auto& p = make();
    EXPECT_NO_THROW(p.initialize({GameChannel::GC_GOOGLE, std::string()}));
    EXPECT_EQ(PlatformTools::Instance(), &p);
    EXPECT_TRUE(log.contains(engine::LogType::Error, "the activity refused init"));
}

// Used directly, the interface lets a failed query out as an exception, unlike the logged init
// failure above.
TEST_F(PlatformToolsTest, AndroidInterfaceQueriesPassFailuresOn) {
    AndroidInterface a;
    android.activity->texts["getNation"] = "DE";
    android.activity->bools["isLowMemory"] = true;
    EXPECT_EQ(a.NationName(), "DE");
    EXPECT_TRUE(a.isLowMemory());
    // The answer "DE" is still stored, so the exception comes from the refusal and not from a
    // missing text.
    android.activity->refused.insert("getNation");
    EXPECT_THROW(a.NationName(), std::runtime_error);
    EXPECT_EQ(a.DownLoadUrl(), "android_download");
    // The address is handed back unchanged.
    EXPECT_EQ(a.adaptIp("10.0.0.1"), "10.0.0.1");
    EXPECT_EQ(a.getStreamingEK(), "");
}

// The headless activity reads the init message, answers queries from its own settings and records
// each call it gets.
TEST(HeadlessActivityTest, KeepsWhatInitToldIt) {
    engine::android::HeadlessActivity h("FR");
    h.call("init", R"({"channel_id":"2","check_update":"x"})");
    EXPECT_TRUE(h.inited());
    EXPECT_EQ(h.channelId(), "2");
    EXPECT_EQ(h.checkUpdate(), "x");
    EXPECT_EQ(h.callString("getNation"), "FR");
    EXPECT_FALSE(h.callBool("isLowMemory"));
    h.setLowMemory(true);
    EXPECT_TRUE(h.callBool("isLowMemory"));
    h.call("login", "{}");  // a feature it lacks is kept and ignored
    // The count covers void calls and queries alike: init, getNation, isLowMemory twice, and
    // login.
    EXPECT_EQ(h.calls().size(), 5u);
    // An unknown void call is ignored, but an unknown query has no value to give back and throws.
    EXPECT_THROW(h.callString("getVersion"), std::runtime_error);
}

// The message is read completely before any state changes, so a failed init keeps the channel from
// the good one.
TEST(HeadlessActivityTest, MalformedInitFailsAndKeepsTheOldState) {
    engine::android::HeadlessActivity h;
    h.call("init", R"({"channel_id":"1"})");
    // Text that is not JSON, JSON that is not an object, and a channel that is a number where text
    // is needed.
    for (const char* bad : {"not json", "[1,2]", R"({"channel_id":7})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(h.call("init", bad), std::runtime_error);
        EXPECT_EQ(h.channelId(), "1");
        // The first init had no check_update, and that is kept as no value, not as empty text.
        EXPECT_EQ(h.checkUpdate(), std::nullopt);
    }
}

TEST(HeadlessActivityTest, IsTheDefaultActivityAndClipboard) {
    // Setting null returns the player to its default, so the next currentActivity() yields a
    // headless one.
    engine::android::AndroidPlayer::setCurrentActivity(nullptr);
    auto a = engine::android::AndroidPlayer::currentActivity();
    // The cast gives null for any other activity type, so this checks the concrete class behind
    // the base pointer.
    EXPECT_NE(dynamic_cast<engine::android::HeadlessActivity*>(a.get()), nullptr);
    AndroidInterface iface;
    iface.clipboard("copied");
    EXPECT_EQ(engine::android::AndroidPlayer::clipboard()->text(), "copied");
}

}  // namespace

namespace {

// Scripts work on the C++ object itself: the uid assigned in the script is read back from p at the
// end.
TEST_F(PlatformToolsTest, ScriptsSeeTheManagerUnderItsOwnName) {
    GCore::RegisterPlatformTypes();
    auto& p = make();
    p.initialize({Client::GameChannel::GC_GOOGLE, std::string()});
    GCore::JSManager js(nullptr, GCore::JSManager::Options{0});
    auto r = js.DoString(R"((function () {
        const p = Client.PlatformTools.Instance;
        p.PlatformUid = "u1";
        return [Client.PlatformTools.PlatformName, p.PlatformId, p.isUpdating, p.PlatformChannel,
                Client.PlatformTools.PLATFORM_IOS];
    }))");
    EXPECT_EQ(r.at(0).As<std::string>(), "Android");
    // Numbers are read back from the script as double, also where the C++ value is an integer.
    EXPECT_EQ(r.at(1).As<double>(), 1);
    EXPECT_TRUE(r.at(2).As<bool>());
    EXPECT_EQ(r.at(3).As<std::string>(), "common");
    EXPECT_EQ(r.at(4).As<std::string>(), "iOS");
    EXPECT_EQ(p.PlatformUid, "u1");
}

}  // namespace

namespace {

// The numeric values are fixed here because scripts pass bare numbers: userUpdate(2) in the script
// below is UUT_CREATE_USER.
TEST_F(PlatformToolsTest, NoStreamingEncryptorAndTheEnumerationsHostCodeNames) {
    GCore::RegisterPlatformTypes();
    auto& p = make();
    // Null both before initialize and, as the script sees it, after it; the C++ null pointer
    // arrives as a script null.
    EXPECT_EQ(p.streamingEncryptor(), nullptr);
    EXPECT_EQ(p.PlatformId(), PIT_ANDORID);
    EXPECT_EQ(static_cast<int32_t>(PIT_IOS), 2);
    EXPECT_EQ(static_cast<int32_t>(Client::UUT_ENTER_GAME), 0);
    EXPECT_EQ(static_cast<int32_t>(Client::UUT_LEVEL_UP), 1);
    EXPECT_EQ(static_cast<int32_t>(Client::UUT_CREATE_USER), 2);
    p.initialize({Client::GameChannel::GC_GOOGLE, std::string()});
    EXPECT_EQ(AndroidInterface().PlatformId(), PIT_ANDORID);
    GCore::JSManager js(nullptr, GCore::JSManager::Options{0});
    auto r = js.DoString(R"((function () {
        const p = Client.PlatformTools.Instance;
        p.userUpdate(2);
        return [p.streamingEncryptor() === null];
    }))");
    EXPECT_TRUE(r.at(0).As<bool>());
    ASSERT_FALSE(android.activity->calls.empty());
    // The init message comes first in the list, so the last entry is the one the script caused.
    // The update kind 2 is not part of what is sent.
    EXPECT_EQ(android.activity->calls.back().method, "userUpdate");
    EXPECT_EQ(android.activity->calls.back().arg, "{}");
}

}  // namespace
