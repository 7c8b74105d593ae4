/*
 * Checks how a low memory warning turns into the clearing of idle pools. The fixture connects a
 * pool manager with two templates to an initialized LowMemoryManager. Tests leave a pool idle,
 * raise the engine's warning or call the clearing directly, and then look at the pool table and
 * the captured log. A warning merely sets a flag that the next frame acts on, so tests must step
 * before they look for its effect.
 */
#include <string>
#include <vector>

#include "engine/Memory.h"
#include "presentation/pool/LowMemoryManager.h"
#include "tests/presentation/PresentationFixture.h"

namespace {

using Client::LowMemoryManager;
using presentationtest::Cell;

class LowMemoryClearTest : public presentationtest::PresentationTest {
protected:
    void SetUp() override {
        // The base set-up has to run first, as the steps below use what it prepares, such as
        // mEngine.
        PresentationTest::SetUp();
        writeTemplates({{"units/hero", cellTemplate("hero")}, {"units/orc", cellTemplate("orc")}});
        pools = &makeManager();
        auto obj = mEngine->createObject("lowmemoryMgr");
        low = &obj->addComponent<LowMemoryManager>();
        // Subscribes the manager to the engine's warning; without this call raiseLowMemory would
        // not reach it.
        low->initialize({});
    }
    // A pool for path with no copy out, last used in the current frame.
    int32_t idlePool(const std::string& path) {
        Cell* c = pools->getAstAutoPool<Cell>(path);
        c->gameObject().setActive(false);
        step();  // returned; the pool was used one frame ago now
        return pools->pathMapId(path);
    }
    // Counts the log entries that begin with the clearing message; rfind with position 0 tests the
    // start of the text alone. The count covers the whole test, so a second clearing shows up as
    // 2.
    int clearings() const {
        int n = 0;
        for (const auto& e : log.entries)
            if (e.condition.rfind("Clear Memory !!!!!!!!!!!!! dur:", 0) == 0) ++n;
        return n;
    }
    Client::PoolManager* pools = nullptr;
    LowMemoryManager* low = nullptr;
};

TEST_F(LowMemoryClearTest, TwoWarningsInOneFrameClearOnceAtTheNextFrame) {
    const int32_t hero = idlePool("units/hero");
    // Ages the pool to three frames since its last use, beyond the default threshold of two, so
    // the clearing may take it.
    step(2);
    mEngine->raiseLowMemory();
    mEngine->raiseLowMemory();
    EXPECT_TRUE(low->BeTriggered());
    EXPECT_TRUE(pools->hasPool(hero));  // the event itself destroys nothing
    EXPECT_TRUE(log.contains(engine::LogType::Log, "On Ostrel Low Memory Warnning!!!! mem:"));
    step();
    EXPECT_FALSE(low->BeTriggered());
    EXPECT_FALSE(pools->hasPool(hero));
    EXPECT_EQ(clearings(), 1);
    // No new warning came in, so this frame must not clear again.
    step();
    EXPECT_EQ(clearings(), 1);
}

// The pool was last used one frame ago in each row. The default threshold is 2, so an age of 1
// survives, while with 0 the same pool goes unless its id is spared.
TEST_F(LowMemoryClearTest, ThresholdsAndSparedPools) {
    struct Row {
        const char* name;
        int32_t tf;  // -2 stands for briefClearMem
        bool spareHero;
        bool heroSurvives;
    };
    const Row rows[] = {
        {"default threshold keeps a pool used one frame ago", -1, false, true},
        {"zero clears pools used this frame", 0, false, false},
        {"spared id survives", 0, true, true},
        {"brief clearing uses the default threshold", -2, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts the row without pools, so a survivor of the row before cannot affect the result.
        // The path keeps its id, but idlePool builds a new pool for it.
        pools->destroyAll();
        step();
        const int32_t hero = idlePool("units/hero");
        std::optional<std::vector<int32_t>> ignores;
        if (row.spareHero) ignores = std::vector<int32_t>{hero};
        if (row.tf == -2)
            low->briefClearMem(ignores);
        else
            low->clearMem(row.tf, ignores);
        EXPECT_EQ(pools->hasPool(hero), row.heroSurvives);
    }
    EXPECT_TRUE(log.contains(engine::LogType::Log, "Clear Memory !!!!!!!!!!!!! dur:2now :"));
    EXPECT_TRUE(log.contains(engine::LogType::Log, "Clear Memory !!!!!!!!!!!!! dur:0now :"));
}

// A direct call clears at once and also resets the flag. If the flag stayed set, the next frame
// would clear a second time and the count would be 2.
TEST_F(LowMemoryClearTest, ScriptClearingConsumesAPendingWarning) {
    mEngine->raiseLowMemory();
    low->clearMem();
    EXPECT_FALSE(low->BeTriggered());
    step();
    EXPECT_EQ(clearings(), 1);
}

TEST_F(LowMemoryClearTest, StatisticsNameEveryCounter) {
    low->clearMem();
    for (const char* label : {"total mem:", "totalAllocatedMemory->", "totalReservedMemory->", "managedHeapSize->",
                              "managedUsedSize->"})
        EXPECT_TRUE(log.contains(engine::LogType::Log, label)) << label;
    EXPECT_GT(LowMemoryManager::TotalUsage(), 0);
}

TEST_F(LowMemoryClearTest, CollectionRunsTheScriptHostsCollectorAndCountsItsHeap) {
    int collected = 0;
    const auto id = engine::Memory::addCollector([&] { ++collected; });
    // Reports a heap of 8 MiB with 3 MiB in use; the used part, 3145728 bytes, is the lower bound
    // checked at the end.
    engine::Memory::setManagedHeapProvider([] { return engine::Memory::ManagedHeap{8 << 20, 3 << 20}; });
    const auto withHeap = LowMemoryManager::TotalUsage();
    low->doGC();
    EXPECT_EQ(collected, 1);
    engine::Memory::setManagedHeapProvider(nullptr);
    // The collector holds a reference to the local counter, so it must be removed before the test
    // returns. The second doGC shows that it is no longer called.
    engine::Memory::removeCollector(id);
    low->doGC();
    EXPECT_EQ(collected, 1);
    // The managed heap's used part counts; its absence takes it out again.
    EXPECT_GE(withHeap, static_cast<std::int64_t>(3 << 20));
}

TEST_F(LowMemoryClearTest, ClearingWithoutAPoolManagerIsAClearError) {
    mEngine->destroy(pools->gameObject());
    // Destruction takes effect with the next frame, and after it Instance() is null.
    step();
    EXPECT_EQ(Client::PoolManager::Instance(), nullptr);
    EXPECT_THROW(low->clearMem(), std::logic_error);
}

}  // namespace
