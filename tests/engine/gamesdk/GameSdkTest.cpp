/*
 * Checks how GameSdk start-up is configured and answered: settings parsed from JSON, or changed on
 * the running engine, decide which of the two callbacks given to init() runs at the next frame and
 * with what values. start() records both callbacks in an Answer, so a test can step the engine and
 * see which one ran and how often. SdkEvent is tested separately, without init().
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/SystemInfo.h"
#include "engine/gamesdk/GameSdk.h"
#include "tests/engine/EngineFixture.h"

namespace {

using engine::gamesdk::GameSdk;
using engine::gamesdk::StartupInfo;

class GameSdkTest : public enginetest::EngineTest {
protected:
    struct Answer {
        std::optional<StartupInfo> info;
        std::optional<std::pair<int32_t, std::string>> failure;
        int calls = 0;
    };
    // Both callbacks keep a reference to a, so the Answer must stay alive until the engine has
    // stepped the frame that answers.
    void start(Answer& a) {
        GameSdk::init(
            [&a](const StartupInfo& i) {
                a.info = i;
                ++a.calls;
            },
            [&a](int32_t c, const std::string& m) {
                a.failure = std::make_pair(c, m);
                ++a.calls;
            });
    }
};

TEST_F(GameSdkTest, SettingsSectionConfiguresTheAnswers) {
    auto s = engine::Settings::fromJson(nlohmann::json::parse(R"({"gameSdk": {"initSucceeds": false, "errorCode": 42,
        "errorMessage": "maintenance", "installId": "i", "ageLimitTips": "18+"}})"),
                                        "");
    EXPECT_FALSE(s.gameSdk.initSucceeds);
    EXPECT_EQ(s.gameSdk.errorCode, 42);
    EXPECT_EQ(s.gameSdk.errorMessage, "maintenance");
    EXPECT_EQ(s.gameSdk.installId, "i");
    EXPECT_EQ(s.gameSdk.ageLimitTips, "18+");
    EXPECT_EQ(s.gameSdk.ssId, engine::GameSdkState{}.ssId);  // absent members keep their defaults
    // Goes through text and back, so a member that toJson() left out would return here as its
    // default.
    auto back = engine::Settings::fromJson(nlohmann::json::parse(s.toJson().dump()), "");
    EXPECT_EQ(back.gameSdk.errorMessage, "maintenance");
    EXPECT_FALSE(back.gameSdk.initSucceeds);
    // A section of the wrong shape or a member of the wrong type throws; neither falls back to
    // defaults.
    EXPECT_THROW(engine::Settings::fromJson(nlohmann::json::parse(R"({"gameSdk": []})"), ""), std::runtime_error);
    EXPECT_THROW(engine::Settings::fromJson(nlohmann::json::parse(R"({"gameSdk": {"errorCode": "x"}})"), ""),
                 std::runtime_error);
}

TEST_F(GameSdkTest, InitAnswersOnceAtTheNextFrame) {
    eng.mutableSettings().gameSdk.installId = "inst";
    Answer ok;
    start(ok);
    EXPECT_EQ(ok.calls, 0);
    eng.step(0.02);
    ASSERT_EQ(ok.calls, 1);
    ASSERT_TRUE(ok.info);
    EXPECT_EQ(ok.info->deviceId, engine::SystemInfo::deviceUniqueIdentifier());  // empty setting
    EXPECT_EQ(ok.info->installId, "inst");
    eng.step(0.02);
    EXPECT_EQ(ok.calls, 1);

    // init() may be called again, and the second answer follows the settings as changed here, not
    // those of the first call.
    eng.mutableSettings().gameSdk.initSucceeds = false;
    eng.mutableSettings().gameSdk.errorCode = 9;
    eng.mutableSettings().gameSdk.errorMessage = "no";
    Answer bad;
    start(bad);
    eng.step(0.02);
    eng.step(0.02);
    EXPECT_EQ(bad.calls, 1);
    EXPECT_FALSE(bad.info);
    ASSERT_TRUE(bad.failure);
    EXPECT_EQ(bad.failure->first, 9);
    EXPECT_EQ(bad.failure->second, "no");
}

TEST_F(GameSdkTest, EventsRunListenersInOrderUntilRemoved) {
    engine::gamesdk::SdkEvent<int> ev;
    std::string got;
    ev.addListener([&](int v) { got += "a" + std::to_string(v); });
    ev.addListener([&](int v) {
        got += "b" + std::to_string(v);
        // raise(1) yields "a1b1" because the third listener is dropped before its turn, and
        // raise(2) finds the list empty and adds nothing.
        ev.removeAllListeners();  // the listeners not yet called stop too
    });
    ev.addListener([&](int v) { got += "c" + std::to_string(v); });
    ev.raise(1);
    ev.raise(2);
    EXPECT_EQ(got, "a1b1");
    EXPECT_EQ(ev.listenerCount(), 0u);
}

}  // namespace
