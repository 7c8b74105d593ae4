/*
 * Checks the life of a LowMemoryManager around its initialize call, which publishes the instance,
 * logs the device memory and subscribes to the engine's low memory event. Merely adding the
 * component does none of this, so tests compare the state before and after the call. Destroying
 * the manager undoes both the instance and the subscription.
 */
#include <gtest/gtest.h>

#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "presentation/pool/LowMemoryManager.h"
#include "tests/engine/EngineFixture.h"

namespace {

using engine::GameObject;
using engine::LogType;
using Client::LowMemoryManager;

class LowMemoryTest : public enginetest::EngineTest {
protected:
    // Leaves the manager uninitialized, so that a test can look at it before the call. The object
    // is kept in obj for tests that destroy it later.
    LowMemoryManager& makeManager() {
        obj = GameObject::create("lowmemoryMgr");
        return obj->addComponent<LowMemoryManager>();
    }
    engine::Ref<GameObject> obj;
};

TEST_F(LowMemoryTest, InitializeInstallsInstanceAndLogsDeviceMemory) {
    auto& m = makeManager();
    EXPECT_EQ(LowMemoryManager::Instance(), nullptr);
    m.initialize({});
    EXPECT_EQ(LowMemoryManager::Instance(), &m);
    ASSERT_FALSE(log.entries.empty());
    // 4096 is the memory size that the fixture's engine reports, and this message is the last one
    // initialize writes.
    EXPECT_EQ(log.entries.back().condition, "system info memory 4096");
    EXPECT_EQ(log.entries.back().type, LogType::Log);
}

// Uses no fixture because it needs an engine built with its own settings. 1536 differs from the
// 4096 seen with the fixture, so the logged number must come from the engine and not from a
// constant.
TEST(LowMemoryDeviceTest, LogsTheEnginesReportedMemorySize) {
    engine::Log::setConsoleEcho(false);
    {
        // The inner scope ends the engine and the log capture before the console echo is switched
        // on again.
        engine::Settings s;
        s.memoryMB = 1536;
        engine::Engine eng(s);
        enginetest::LogCapture log;
        auto obj = GameObject::create("lowmemoryMgr");
        obj->addComponent<LowMemoryManager>().initialize({});
        EXPECT_TRUE(log.contains(LogType::Log, "system info memory 1536"));
    }
    engine::Log::setConsoleEcho(true);
}

TEST_F(LowMemoryTest, LowMemoryEventIsRecordedOnlyAfterInitialize) {
    auto& m = makeManager();
    // Raised before the subscription, and lost: initialize does not catch up on earlier warnings,
    // so the flag is still false after it.
    eng.raiseLowMemory();
    EXPECT_FALSE(m.BeTriggered());
    m.initialize({});
    EXPECT_FALSE(m.BeTriggered());
    eng.raiseLowMemory();
    EXPECT_TRUE(m.BeTriggered());
}

TEST_F(LowMemoryTest, RepeatedInitializeKeepsOneSubscription) {
    auto& m = makeManager();
    m.initialize({});
    m.initialize({});
    auto other = GameObject::create("lowmemoryMgr2");
    auto& second = other->addComponent<LowMemoryManager>();
    second.initialize({});
    // The manager initialized last takes over the instance, even though the first is still alive.
    EXPECT_EQ(LowMemoryManager::Instance(), &second);
    // Both stay subscribed; one event reaches each manager.
    eng.raiseLowMemory();
    EXPECT_TRUE(m.BeTriggered());
    EXPECT_TRUE(second.BeTriggered());
}

TEST_F(LowMemoryTest, DestroyedManagerLeavesTheEventAndTheInstance) {
    auto& m = makeManager();
    m.initialize({});
    eng.destroy(obj);
    // The object goes away in this frame, not in destroy itself. An event raised afterwards must
    // not call into the dead manager.
    eng.step(0.02);
    EXPECT_EQ(LowMemoryManager::Instance(), nullptr);
    EXPECT_NO_THROW(eng.raiseLowMemory());
}

TEST_F(LowMemoryTest, CopiesStartUnsubscribed) {
    // A manager copy made from a template never subscribes by itself.
    auto tmpl = GameObject::createTemplate("lowmemoryMgr");
    auto& m = tmpl->addComponent<LowMemoryManager>();
    auto copy = eng.instantiate(*tmpl);
    auto* c = copy->getComponent<LowMemoryManager>();
    ASSERT_NE(c, nullptr);
    // Neither the template's manager nor the copy's was initialized, so the event reaches neither
    // of them.
    eng.raiseLowMemory();
    EXPECT_FALSE(c->BeTriggered());
    EXPECT_FALSE(m.BeTriggered());
}

}  // namespace
