/*
 * Follows PelionTools from creation to destruction against a simulated game SDK. Adding the
 * component starts the SDK at once, but the answer comes with the next engine frame, so tests set
 * the SDK's settings first, then create, then step. On success the component holds a
 * RealNameComponent on its own object and relays five events to callbacks that can be replaced at
 * any time. On failure it logs and relays nothing, though the protocol pages still open. Request
 * and start counters are static, so they are cleared or compared with an earlier reading.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/script/JSManager.h"
#include "engine/GameObject.h"
#include "engine/gamesdk/GameSdk.h"
#include "platform/PlatformTypes.h"
#include "platform/sdk/PelionTools.h"
#include "tests/engine/EngineFixture.h"

namespace {

using Client::PelionTools;
using engine::gamesdk::GameSdk;
using engine::gamesdk::RealNameComponent;
using engine::gamesdk::RewardInfo;

class PelionToolsTest : public enginetest::EngineTest {
protected:
    // Gives the SDK the ids that the success log line must show, before any component can start
    // it. Requests are cleared because the list is static and may hold those of an earlier test.
    PelionToolsTest() {
        auto& sdk = eng.mutableSettings().gameSdk;
        sdk.deviceId = "dev-1";
        sdk.installId = "inst-2";
        sdk.ssId = "ss-3";
        sdk.userUniqueId = "uu-4";
        GameSdk::clearRequests();
    }
    // The local reference ends with the function, but the engine keeps the object alive, so the
    // returned component stays usable until it is destroyed.
    PelionTools& make(const std::string& name = "sdk") {
        auto obj = eng.createObject(name);
        return obj->addComponent<PelionTools>();
    }
    // The SDK answers at the next frame.
    void frame() { eng.step(1.0 / 60); }

    // Callbacks append here, so one comparison checks both which of them ran and in what order.
    std::vector<std::string> seen;
};

TEST_F(PelionToolsTest, WakeStartsTheSdkAndSuccessRelaysAllFiveEvents) {
    EXPECT_EQ(PelionTools::Instance(), nullptr);
    // The counter runs on across tests, so only the difference from this reading means anything.
    const int inits = GameSdk::initCount();
    auto& p = make();
    EXPECT_EQ(PelionTools::Instance(), &p);
    EXPECT_EQ(GameSdk::initCount(), inits + 1);
    // The component moves its object to the persistent scene as soon as it is added.
    EXPECT_EQ(p.gameObject().scene(), &eng.persistentScene());
    // No answer has come yet, so there is no real-name component to listen to.
    EXPECT_EQ(p.realNameCom(), nullptr);
    EXPECT_EQ(p.gameObject().getComponent<RealNameComponent>(), nullptr);

    frame();
    EXPECT_TRUE(log.contains(engine::LogType::Log, "deviceID = dev-1--installID =  inst-2--ssID = ss-3--userUniqueID=uu-4"));
    RealNameComponent* com = p.realNameCom();
    ASSERT_NE(com, nullptr);
    EXPECT_EQ(p.gameObject().getComponent<RealNameComponent>(), com);
    // Exactly one listener per event: none would lose it, and two would run the callback twice.
    for (std::size_t n : {com->antiAddiction.listenerCount(), com->realNameSuccess.listenerCount(),
                          com->realNameFail.listenerCount(), com->checkDeviceRealNameFail.listenerCount(),
                          com->checkDeviceRealNameSuccess.listenerCount()})
        EXPECT_EQ(n, 1u);

    // Set only after the listeners were attached, which works because the callback is looked up
    // when an event arrives.
    p.onAntiAddictionCallback = [&] { seen.push_back("anti"); };
    p.onRealNameSuccess = [&](bool adult) { seen.push_back(std::string("ok ") + (adult ? "adult" : "minor")); };
    p.onRealNameFail = [&](int32_t c, std::string m) { seen.push_back("fail " + std::to_string(c) + " " + m); };
    p.onCheckDeviceRealNameFail = [&](int32_t c, std::string m) {
        seen.push_back("devfail " + std::to_string(c) + " " + m);
    };
    p.onCheckDeviceRealNameSuccess = [&](bool a, bool b) {
        seen.push_back(std::string("devok ") + (a ? "1" : "0") + (b ? "1" : "0"));
    };
    com->antiAddiction.raise();
    // The reward that comes with this event is not passed on; the callback gets only the adult
    // flag.
    com->realNameSuccess.raise(false, RewardInfo{true, "gems"});
    com->realNameSuccess.raise(true, RewardInfo{});
    com->realNameFail.raise(3, "no id");
    com->checkDeviceRealNameFail.raise(-2, "offline");
    // The two flags keep their order, so true and false are recorded as "devok 10".
    com->checkDeviceRealNameSuccess.raise(true, false);
    EXPECT_EQ(seen, (std::vector<std::string>{"anti", "ok minor", "ok adult", "fail 3 no id", "devfail -2 offline",
                                              "devok 10"}));
}

// Unlike a callback used once for one answer, these stay set until they are replaced or cleared.
TEST_F(PelionToolsTest, CallbacksArePersistentAndReadWhenTheEventComes) {
    auto& p = make();
    frame();
    RealNameComponent* com = p.realNameCom();
    ASSERT_NE(com, nullptr);
    // No callback yet: dropped, and not kept for one set later.
    com->realNameFail.raise(1, "early");
    p.onRealNameFail = [&](int32_t c, std::string m) { seen.push_back("first " + std::to_string(c) + m); };
    com->realNameFail.raise(2, "a");
    com->realNameFail.raise(3, "b");  // not cleared by the first run
    p.onRealNameFail = [&](int32_t c, std::string m) { seen.push_back("second " + std::to_string(c) + m); };
    com->realNameFail.raise(4, "c");
    p.onRealNameFail = nullptr;
    com->realNameFail.raise(5, "d");
    // Of codes 1 to 5, the first came before any callback and the last after it was cleared, so 2
    // and 3 reach the first callback and 4 the second.
    EXPECT_EQ(seen, (std::vector<std::string>{"first 2a", "first 3b", "second 4c"}));
}

// Creating b takes over the instance but does not disconnect a; each has its own real-name
// component and its own listeners.
TEST_F(PelionToolsTest, SecondComponentBecomesInstanceAndEachRelaysOnlyItsOwnEvents) {
    const int inits = GameSdk::initCount();
    auto& a = make("a");
    auto& b = make("b");
    EXPECT_EQ(PelionTools::Instance(), &b);
    // The SDK is started once per component, even though it is already running.
    EXPECT_EQ(GameSdk::initCount(), inits + 2);
    frame();
    ASSERT_NE(a.realNameCom(), nullptr);
    ASSERT_NE(b.realNameCom(), nullptr);
    EXPECT_NE(a.realNameCom(), b.realNameCom());
    a.onAntiAddictionCallback = [&] { seen.push_back("a"); };
    b.onAntiAddictionCallback = [&] { seen.push_back("b"); };
    b.realNameCom()->antiAddiction.raise();
    a.realNameCom()->antiAddiction.raise();
    b.realNameCom()->antiAddiction.raise();
    EXPECT_EQ(seen, (std::vector<std::string>{"b", "a", "b"}));
}

TEST_F(PelionToolsTest, FailedInitLogsOnceRelaysNothingAndStillServesThePages) {
    auto& sdk = eng.mutableSettings().gameSdk;
    // Must be set before make(), since adding the component is what starts the SDK.
    sdk.initSucceeds = false;
    sdk.errorCode = 1002;
    sdk.errorMessage = "network down";
    sdk.ageLimitTips = "Ages 16+";
    auto& p = make();
    p.onAntiAddictionCallback = [&] { seen.push_back("anti"); };
    frame();
    // A second frame would bring out a repeated answer, which the count below would catch.
    frame();
    EXPECT_TRUE(log.contains(engine::LogType::Log, "Init Fail errCode = 1002, errMessage = network down"));
    int fails = 0;
    // rfind with position 0 matches only at the start of the text, and the resulting bool adds 1
    // for each matching entry.
    for (auto& e : log.entries) fails += e.condition.rfind("Init Fail", 0) == 0;
    EXPECT_EQ(fails, 1);
    EXPECT_FALSE(log.contains(engine::LogType::Log, "deviceID = "));
    // A failed start leaves nothing to listen to, neither in the component nor on its object.
    EXPECT_EQ(p.realNameCom(), nullptr);
    EXPECT_EQ(p.gameObject().getComponent<RealNameComponent>(), nullptr);
    EXPECT_EQ(PelionTools::Instance(), &p);

    // The tips and the four pages go to the SDK without needing the real-name component.
    EXPECT_EQ(p.GetAgeLimitTips(), "Ages 16+");
    p.OpenUserProtocol();
    p.OpenPrivacyProtocol();
    p.OpenIdentifyProtocol();
    p.OpenPersonalPrivacySettingsWindow();
    // One request per call, in call order.
    EXPECT_EQ(GameSdk::requests(), (std::vector<std::string>{"userProtocol", "privacyProtocol", "identifyProtocol",
                                                              "personalPrivacySettings"}));
    EXPECT_TRUE(seen.empty());
}

// The answer to a start can arrive after the component that asked has gone, so it has to be
// dropped without touching the dead object.
TEST_F(PelionToolsTest, DestroyBeforeTheAnswerRemovesNothingAndDropsTheAnswer) {
    auto& gone = make("gone");
    // Taken while the component is alive; it reads as null once the component is destroyed, where
    // the plain reference would dangle.
    auto goneRef = engine::Ref<PelionTools>(&gone);
    eng.destroyImmediate(gone.gameObject());  // its destroy handler finds no real-name component
    auto& keeper = make("keeper");
    frame();  // both answers come now; the dead component's is dropped
    frame();
    EXPECT_EQ(goneRef.get(), nullptr);
    EXPECT_EQ(log.count(engine::LogType::Exception), 0);
    int started = 0;
    for (auto& e : log.entries) started += e.condition.rfind("deviceID = ", 0) == 0;
    // Two starts but one success line, the one that belongs to keeper.
    EXPECT_EQ(started, 1);
    // The dropped answer did not add a second real-name component to the surviving object.
    EXPECT_EQ(keeper.gameObject().getComponents<RealNameComponent>().size(), 1u);
    EXPECT_EQ(PelionTools::Instance(), &keeper);
}

TEST_F(PelionToolsTest, DestroyAfterSuccessRemovesTheListeners) {
    auto& p = make();
    frame();
    // Kept apart from p, because p cannot be asked for it after being destroyed.
    auto com = engine::Ref<RealNameComponent>(p.realNameCom());
    ASSERT_NE(com.get(), nullptr);
    p.onAntiAddictionCallback = [&] { seen.push_back("anti"); };
    // Destroys the component alone and not its object, so the SDK's component on the same object
    // can still be inspected after the frame.
    eng.destroy(p);
    frame();
    ASSERT_NE(com.get(), nullptr);  // the SDK's component stays on the object
    EXPECT_EQ(com->antiAddiction.listenerCount(), 0u);
    EXPECT_EQ(com->realNameSuccess.listenerCount(), 0u);
    EXPECT_EQ(com->realNameFail.listenerCount(), 0u);
    EXPECT_EQ(com->checkDeviceRealNameFail.listenerCount(), 0u);
    EXPECT_EQ(com->checkDeviceRealNameSuccess.listenerCount(), 0u);
    // Raising the event now must not reach the callback of the destroyed component.
    com->antiAddiction.raise();
    EXPECT_TRUE(seen.empty());
}

// The object is created while "level" is active and lives on because it was moved to the
// persistent scene.
TEST_F(PelionToolsTest, SurvivesSceneLoads) {
    auto& scene = eng.createScene("level");
    eng.setActiveScene(scene);
    auto& p = make();
    auto ref = engine::Ref<PelionTools>(&p);
    // Unloaded before the answer has come, so the success that follows also shows that the pending
    // start was not lost.
    eng.unloadScene(scene);
    frame();
    ASSERT_NE(ref.get(), nullptr);
    EXPECT_NE(ref->realNameCom(), nullptr);
}

// Script functions can be assigned to all five callbacks and are run by events raised from C++.
TEST_F(PelionToolsTest, ScriptsSetEveryCallbackAndCallThePages) {
    GCore::RegisterPlatformTypes();
    eng.mutableSettings().gameSdk.ageLimitTips = "8+";
    auto& p = make();
    frame();
    ASSERT_NE(p.realNameCom(), nullptr);
    GCore::JSManager js(nullptr, GCore::JSManager::Options{0});
    auto r = js.DoString(R"((function () {
        const p = Client.PelionTools.Instance;
        globalThis.got = [];
        p.onAntiAddictionCallback = function () { got.push("anti"); };
        p.onRealNameSuccess = function (adult) { got.push("ok " + adult); };
        p.onRealNameFail = function (c, m) { got.push("fail " + c + " " + m); };
        p.onCheckDeviceRealNameFail = function (c, m) { got.push("devfail " + c + " " + m); };
        p.onCheckDeviceRealNameSuccess = function (a, b) { got.push("devok " + a + " " + b); };
        p.OpenPrivacyProtocol();
        return [p.GetAgeLimitTips(), typeof p.onCheckDeviceRealNameSuccess, p.realNameCom === undefined];
    }))");
    EXPECT_EQ(r.at(0).As<std::string>(), "8+");
    // An assigned callback reads back as a function, while realNameCom is not visible to scripts
    // at all.
    EXPECT_EQ(r.at(1).As<std::string>(), "function");
    EXPECT_TRUE(r.at(2).As<bool>());
    EXPECT_EQ(GameSdk::requests(), std::vector<std::string>{"privacyProtocol"});
    auto* com = p.realNameCom();
    com->antiAddiction.raise();
    com->realNameSuccess.raise(true, RewardInfo{});
    com->realNameFail.raise(7, "x");
    com->checkDeviceRealNameFail.raise(8, "y");
    com->checkDeviceRealNameSuccess.raise(false, true);
    // Assigning null from a script clears the callback, so the event raised next leaves no second
    // "anti" in the final text.
    js.DoString("(function () { Client.PelionTools.Instance.onAntiAddictionCallback = null; return []; })");
    com->antiAddiction.raise();
    // got was placed on globalThis by the first script, so this later run can still read it.
    auto g = js.DoString("(function () { return [got.join('|')]; })");
    EXPECT_EQ(g.at(0).As<std::string>(), "anti|ok true|fail 7 x|devfail 8 y|devok false true");
}

}  // namespace
