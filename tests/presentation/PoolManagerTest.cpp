/*
 * Exercises the pool manager, which hands out copies of templates by path and takes them back for
 * reuse. A request finds or builds the pool of its path, and a copy is returned by deactivating
 * it, which puts it back under the manager in the next frame. Asynchronous requests wait in a
 * queue while a template loads and are answered through callbacks. Clearing goes by the frame of a
 * pool's last hand-out, so many tests depend on exactly how many frames they step.
 */
#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Transform.h"
#include "presentation/PresentationTypes.h"
#include "presentation/pool/AutoCollect.h"
#include "presentation/pool/Pool.h"
#include "tests/presentation/PresentationFixture.h"

namespace {

using Client::CachedComponent;
using Client::PoolManager;
using Client::PooledType;
using presentationtest::Cell;
using presentationtest::OtherCell;

class PoolManagerTest : public presentationtest::PresentationTest {
protected:
    // Hero and orc are ordinary pooled templates. Keep is marked so that clearing spares its pool,
    // and plain lacks the pooled component, which makes building a pool from it fail.
    void SetUp() override {
        PresentationTest::SetUp();
        writeTemplates({{"units/hero", cellTemplate("hero")},
                        {"units/orc", cellTemplate("orc")},
                        {"units/keep", cellTemplate("keep", "TestCell", true)},
                        {"units/plain", {{"name", "plain"}}}});
        mgr = &makeManager();
    }
    // Steps fixed frames until done() or a deadline; bundle files load on worker threads,
    // so a busy machine needs more frames, never a different result.
    template <class F>
    bool stepUntil(F done) {
        // Limits a load that never finishes to 60 seconds of real time. The condition is evaluated
        // once more at the end, so it must be free to run repeatedly.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < deadline) step();
        return done();
    }
    // True for a direct child of the manager, the place where idle copies are kept.
    static bool underManager(const CachedComponent& c, const PoolManager& m) {
        return c.transform().parent() == &m.transform();
    }
    PoolManager* mgr = nullptr;
};

// A new path takes the next lower number: a is -1, b is -2, A is -3. The path c got -4 from the
// hasPool call, so asking for its id afterwards adds nothing. As these ids are never positive,
// tests can add pools by hand under 3, 7 or 9 without a clash.
TEST_F(PoolManagerTest, PathIdsCountDownFromZeroAndNeverChange) {
    EXPECT_EQ(mgr->pathMapId(""), 0);
    EXPECT_EQ(mgr->pathMapId("a"), -1);
    EXPECT_EQ(mgr->pathMapId("b"), -2);
    EXPECT_EQ(mgr->pathMapId("a"), -1);
    EXPECT_EQ(mgr->pathMapId("A"), -3);  // exact text, no case folding
    // hasPool by path registers the path, and asking again does not grow the table.
    EXPECT_FALSE(mgr->hasPool(std::string("c")));
    const auto n = mgr->pathCount();
    EXPECT_EQ(mgr->pathMapId("c"), -4);
    EXPECT_EQ(mgr->pathCount(), n);
}

TEST_F(PoolManagerTest, InitializeKeepsTheFirstLiveManager) {
    EXPECT_EQ(PoolManager::Instance(), mgr);
    auto other = mEngine->createObject("poolmgr2");
    auto& second = other->addComponent<PoolManager>();
    // Initializing a second manager while the first is alive leaves the instance alone.
    second.initialize({});
    EXPECT_EQ(PoolManager::Instance(), mgr);
}

TEST_F(PoolManagerTest, NewPoolOwnsOneIdleTaggedCopyUnderTheManager) {
    auto* hero = mgr->getAstAutoPool<Cell>("units/hero");
    ASSERT_NE(hero, nullptr);
    // Deactivating the copy and stepping one frame returns it, so the checks below see it idle.
    hero->gameObject().setActive(false);
    step();
    auto pool = mgr->poolOf(mgr->pathMapId("units/hero"));
    ASSERT_NE(pool, nullptr);
    ASSERT_EQ(pool->Copies().size(), 1u);
    CachedComponent* copy = pool->Copies()[0].get();
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->gameObject().activeSelf());
    EXPECT_EQ(copy->gameObject().tag(), "POOL_CELL");
    EXPECT_TRUE(underManager(*copy, *mgr));
    EXPECT_EQ(copy->GetPool(), pool.get());
    EXPECT_FALSE(pool->InUsing());

    // A pool built directly also starts with one idle copy, before anybody asks.
    auto tmpl = engine::buildTemplate(cellTemplate("direct"));
    mgr->addPool(7, "direct", tmpl, PooledType::of<Cell>());
    auto direct = mgr->poolOf(7);
    ASSERT_EQ(direct->Copies().size(), 1u);
    EXPECT_FALSE(direct->Copies()[0]->gameObject().activeSelf());
    EXPECT_FALSE(direct->InUsing());
    EXPECT_EQ(direct->PoolName(), "direct");
}

// The first request takes the copy that the pool was built with, and the second finds none idle
// and adds one. Copies() counts those handed out as well, hence 2.
TEST_F(PoolManagerTest, SynchronousRequestHandsOutActiveCopiesAndGrowsByOne) {
    auto* a = mgr->getAstAutoPool<Cell>("units/hero");
    auto* b = mgr->getAstAutoPool<Cell>("units/hero");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_TRUE(a->IsUsing());
    EXPECT_TRUE(a->gameObject().activeInHierarchy());
    EXPECT_EQ(mgr->poolOf(mgr->pathMapId("units/hero"))->Copies().size(), 2u);
}

TEST_F(PoolManagerTest, MissingTemplateIsNotFoundAndAddsNoPool) {
    try {
        mgr->getAstAutoPool<Cell>("units/nobody");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "not found units/nobody");
    }
    // The failed request has already registered the path, so its id stays the same although no
    // pool stands behind it.
    const int32_t id = mgr->pathMapId("units/nobody");
    EXPECT_FALSE(mgr->hasPool(id));
    EXPECT_EQ(mgr->pathMapId("units/nobody"), id);
}

// The template loads, but a pool of Cell cannot be built from it. The exception must not leave a
// half-made pool in the table.
TEST_F(PoolManagerTest, TemplateWithoutThePooledComponentAddsNoPool) {
    EXPECT_THROW(mgr->getAstAutoPool<Cell>("units/plain"), std::runtime_error);
    EXPECT_FALSE(mgr->hasPool(mgr->pathMapId("units/plain")));
}

// The path alone selects the pool, so a request with another type finds the pool of Cell. It
// throws instead of handing out a pointer of the wrong type.
TEST_F(PoolManagerTest, PoolOfAnotherTypeFailsTheCast) {
    ASSERT_NE(mgr->getAstAutoPool<Cell>("units/hero"), nullptr);
    EXPECT_THROW(mgr->getAstAutoPool<OtherCell>("units/hero"), std::runtime_error);
}

TEST_F(PoolManagerTest, PoolConstructionErrors) {
    auto tmpl = engine::buildTemplate(cellTemplate("t"));
    try {
        Client::Pool p("p/x", tmpl, PooledType(), 1);
        FAIL() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), std::string("why type is null ?") + "?----p/x");
    }
    // A null template is reported twice, by an error in the log that names the path and by the
    // exception.
    EXPECT_THROW(Client::Pool("p/y", nullptr, PooledType::of<Cell>(), 1), std::runtime_error);
    EXPECT_TRUE(log.contains(engine::LogType::Error, "not found object for path p/y"));
}

TEST_F(PoolManagerTest, TableRefusesDuplicateAndMissingIds) {
    auto tmpl = engine::buildTemplate(cellTemplate("t"));
    mgr->addPool(3, "t", tmpl, PooledType::of<Cell>());
    auto first = mgr->poolOf(3);
    // A taken id is refused and the pool already there stays in place, as the comparison after it
    // shows.
    EXPECT_THROW(mgr->addPool(3, "t", tmpl, PooledType::of<Cell>()), std::invalid_argument);
    EXPECT_EQ(mgr->poolOf(3), first);
    EXPECT_THROW(mgr->getOneById(4), std::out_of_range);
    EXPECT_NE(mgr->getOne<Cell>(3), nullptr);
}

TEST_F(PoolManagerTest, DeactivatedCopyStaysOutUntilTheNextFrame) {
    auto* c = mgr->getAstAutoPool<Cell>("units/hero");
    auto holder = mEngine->createObject("holder");
    // Moved under another parent, so that finding it under the manager later proves that the
    // return moved it back.
    c->transform().setParent(&holder->transform());
    // Only marks the copy for return: until the next frame it still counts as in use, and so does
    // its pool.
    c->gameObject().setActive(false);
    EXPECT_TRUE(c->IsUsing());
    EXPECT_TRUE(mgr->poolOf(mgr->pathMapId("units/hero"))->InUsing());
    step();
    EXPECT_FALSE(c->IsUsing());
    EXPECT_TRUE(underManager(*c, *mgr));
    EXPECT_FALSE(c->gameObject().activeSelf());
    EXPECT_TRUE(c->autoCollect);
    // The returned copy is the one handed out next.
    EXPECT_EQ(mgr->getAstAutoPool<Cell>("units/hero"), c);
}

TEST_F(PoolManagerTest, DeactivatingTheParentReturnsTheCopyAndKeepsItHidden) {
    auto* c = mgr->getAstAutoPool<Cell>("units/hero");
    auto parent = mEngine->createObject("parent");
    c->transform().setParent(&parent->transform());
    // The copy was not deactivated itself, yet becoming inactive through its parent starts the
    // same return.
    parent->setActive(false);
    // Hidden through its own flag now, so showing the parent again does not show it.
    EXPECT_FALSE(c->gameObject().activeSelf());
    parent->setActive(true);
    EXPECT_FALSE(c->gameObject().activeInHierarchy());
    step();
    EXPECT_FALSE(c->IsUsing());
    EXPECT_TRUE(underManager(*c, *mgr));
    // The waiting list is empty again, so the copy was not left queued for another return.
    EXPECT_TRUE(mgr->readyDisposed.empty());
}

TEST_F(PoolManagerTest, SecondReturnOfACopyIsHarmless) {
    auto* c = mgr->getAstAutoPool<Cell>("units/hero");
    auto pool = mgr->poolOf(mgr->pathMapId("units/hero"));
    c->gameObject().setActive(false);
    step();
    // The copy is idle already. Giving it back again must neither throw nor make the pool look in
    // use.
    EXPECT_NO_THROW(pool->back(c));
    EXPECT_FALSE(pool->InUsing());
    EXPECT_THROW(pool->back(nullptr), std::invalid_argument);
}

// A Cell that came from no pool lacks the pool tag, so disposeOne cannot send it back. It logs an
// error and destroys the object, which is gone after the next frame.
TEST_F(PoolManagerTest, UntaggedObjectIsDestroyedInsteadOfQueued) {
    auto obj = mEngine->createObject("loose");
    auto& c = obj->addComponent<Cell>();
    mgr->disposeOne(&c);
    EXPECT_TRUE(log.contains(engine::LogType::Error, "dispose an uncached object , it will be destroied!!!"));
    EXPECT_TRUE(mgr->readyDisposed.empty());
    step();
    EXPECT_FALSE(obj);
}

// The second request arrives while the first is still loading. Both wait, and a single load then
// builds one pool that serves them in the order they came.
TEST_F(PoolManagerTest, TwoRequestsForOneNewPathShareOneLoadAndRunInOrder) {
    std::vector<std::string> order;
    std::vector<Cell*> got;
    mgr->getOneAsync<Cell>("units/hero", [&](Cell* c) { order.push_back("first"); got.push_back(c); });
    mgr->getOneAsync<Cell>("units/hero", [&](Cell* c) { order.push_back("second"); got.push_back(c); });
    EXPECT_EQ(mgr->WaitNum(), 2);
    ASSERT_TRUE(stepUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
    ASSERT_NE(got[0], nullptr);
    ASSERT_NE(got[1], nullptr);
    EXPECT_NE(got[0], got[1]);
    // One pool: its first copy plus one grown for the second request.
    EXPECT_EQ(mgr->poolOf(mgr->pathMapId("units/hero"))->Copies().size(), 2u);
    EXPECT_EQ(mgr->WaitNum(), 0);
}

TEST_F(PoolManagerTest, ExistingPoolAnswersAtOnceWhileOlderRequestsWait) {
    ASSERT_NE(mgr->getAstAutoPool<Cell>("units/orc"), nullptr);
    bool heroServed = false;
    mgr->getOneAsync<Cell>("units/hero", [&](Cell*) { heroServed = true; });
    Cell* orc = nullptr;
    mgr->getOneAsync<Cell>("units/orc", [&](Cell* c) { orc = c; });
    // The callback ran inside getOneAsync, with no frame stepped. The hero request is older but
    // still loading, so a path with a pool does not queue behind it.
    EXPECT_NE(orc, nullptr);
    EXPECT_FALSE(heroServed);
    EXPECT_EQ(mgr->WaitNum(), 1);
    // No callback on an existing pool: nothing is handed out.
    mgr->getAstAutoPool<Cell>("units/keep")->gameObject().setActive(false);
    step();
    mgr->getOneAsync<Cell>("units/keep", nullptr);
    EXPECT_FALSE(mgr->poolOf(mgr->pathMapId("units/keep"))->InUsing());
}

TEST_F(PoolManagerTest, FailedLoadAnswersItsWaitersWithNullAndTheQueueMovesOn) {
    int missingCalls = 0;
    // A non-null marker that is never dereferenced: it tells a callback that received null from
    // one that never ran.
    Cell* missing = reinterpret_cast<Cell*>(1);
    Cell* hero = nullptr;
    mgr->getOneAsync<Cell>("units/missing", [&](Cell* c) { ++missingCalls; missing = c; });
    mgr->getOneAsync<Cell>("units/hero", [&](Cell* c) { hero = c; });
    // Hero was requested second, so its arrival shows that the failed load before it did not hold
    // up the queue.
    ASSERT_TRUE(stepUntil([&] { return hero != nullptr; }));
    EXPECT_EQ(missingCalls, 1);
    EXPECT_EQ(missing, nullptr);
    EXPECT_TRUE(log.contains(engine::LogType::Error, "not found units/missing"));
    EXPECT_EQ(mgr->WaitNum(), 0);
}

// Stopping the routines ends the load before it can deliver. The waiter is still answered exactly
// once, with null, in the next frame, and its place in the queue is freed.
TEST_F(PoolManagerTest, StoppedLoadDoesNotBlockTheQueue) {
    int calls = 0;
    Cell* stopped = reinterpret_cast<Cell*>(1);
    mgr->getOneAsync<Cell>("units/orc", [&](Cell* c) {
        ++calls;
        stopped = c;
    });
    mgr->stopAllRoutines();  // as a restart of the launcher's routines would
    step();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(stopped, nullptr);
    EXPECT_EQ(mgr->WaitNum(), 0);
    // The queue serves later requests.
    Cell* later = nullptr;
    mgr->getOneAsync<Cell>("units/hero", [&](Cell* c) { later = c; });
    ASSERT_TRUE(stepUntil([&] { return later != nullptr; }));
}

TEST_F(PoolManagerTest, LateLoadLeavesThePoolASynchronousRequestMade) {
    Cell* async = nullptr;
    mgr->getOneAsync<Cell>("units/hero", [&](Cell* c) { async = c; });
    // The pool of that id appears while the load runs (as a synchronous request would make it).
    const int32_t id = mgr->pathMapId("units/hero");
    // The template is named early and not hero, so the copy's name tells which of the two pools
    // answered the request.
    mgr->addPool(id, "units/hero", engine::buildTemplate(cellTemplate("early")), PooledType::of<Cell>());
    auto pool = mgr->poolOf(id);
    ASSERT_TRUE(stepUntil([&] { return async != nullptr; }));
    EXPECT_EQ(async->gameObject().name(), "early");
    // Let the load finish too: the table keeps the pool it had.
    ASSERT_TRUE(stepUntil([] { return Client::BundleLoader::Instance().loadingN == 0; }));
    step();
    EXPECT_EQ(mgr->poolOf(id), pool);
}

TEST_F(PoolManagerTest, RequestQueueHolds2000) {
    // No frame is stepped, so nothing leaves the queue while it fills. Requests for the same path
    // take a slot each, although they would share one load.
    for (int i = 0; i < PoolManager::kTaskSlots; ++i) mgr->getOneAsync<Cell>("units/nothing", [](Cell*) {});
    try {
        mgr->getOneAsync<Cell>("units/nothing", [](Cell*) {});
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "data out of array size");
    }
    // The refused request was not counted, so the queue is exactly full.
    EXPECT_EQ(mgr->WaitNum(), PoolManager::kTaskSlots);
}

// With a threshold of 2 frames, a pool last used one frame ago stays and one used two frames ago
// goes. The remaining rows are all two frames old, so they survive for the one reason their name
// gives.
TEST_F(PoolManagerTest, ClearUnusedSparesBusyKeptIgnoredAndRecentPools) {
    struct Row {
        const char* name;
        const char* path;
        bool keepOut;      // a copy stays out
        bool ignore;       // id in the ignore list
        int framesLater;   // frames stepped after the last use
        bool survives;
    };
    const Row rows[] = {
        {"used one frame ago", "units/hero", false, false, 1, true},
        {"idle two frames", "units/hero", false, false, 2, false},
        {"copy out", "units/hero", true, false, 2, true},
        {"dontDestroy template", "units/keep", false, false, 2, true},
        {"ignored id", "units/hero", false, true, 2, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        mgr->destroyAll();
        step();
        auto* c = mgr->getAstAutoPool<Cell>(row.path);
        // Without this the copy stays out, and a pool with a copy out must not be cleared however
        // old its last use is.
        if (!row.keepOut) c->gameObject().setActive(false);
        const int32_t id = mgr->pathMapId(row.path);
        // The return happens in the next frame; useTime is the frame of the hand-out.
        step(row.framesLater);
        std::vector<int32_t> ignore{id};
        if (row.ignore)
            mgr->clearUnused(2, ignore);
        else
            mgr->clearUnused(2);
        EXPECT_EQ(mgr->hasPool(id), row.survives);
    }
    EXPECT_TRUE(log.contains(engine::LogType::Log, "remain pool "));
}

TEST_F(PoolManagerTest, DisposeAllLeavesTheUiLayerUnlessAsked) {
    auto* world = mgr->getAstAutoPool<Cell>("units/hero");
    auto* ui = mgr->getAstAutoPool<Cell>("units/orc");
    // Layer 5 counts as the UI layer, which disposeAll passes over unless it is called with true.
    ui->gameObject().setLayer(5);
    mgr->disposeAll();
    step();
    EXPECT_FALSE(world->IsUsing());
    EXPECT_TRUE(ui->IsUsing());
    mgr->disposeAll(true);
    step();
    EXPECT_FALSE(ui->IsUsing());
}

TEST_F(PoolManagerTest, DestroyPoolAndDestroyAll) {
    auto* c = mgr->getAstAutoPool<Cell>("units/hero");
    engine::Ref<engine::GameObject> obj(&c->gameObject());
    auto pool = mgr->poolOf(mgr->pathMapId("units/hero"));
    // Never added to the manager's table. Destroying it is logged, but must not disturb the pools
    // that are registered.
    Client::Pool stray("stray", engine::buildTemplate(cellTemplate("stray")), PooledType::of<Cell>(), 1);
    mgr->destroyPool(&stray);
    EXPECT_TRUE(log.contains(engine::LogType::Log, "destroy pool stray"));
    EXPECT_TRUE(mgr->hasPool(mgr->pathMapId("units/hero")));

    // The local handle keeps the pool object alive after it leaves the table, so the test can
    // still ask it for a copy and gets null.
    mgr->destroyPool(pool.get());
    EXPECT_FALSE(mgr->hasPool(mgr->pathMapId("units/hero")));
    EXPECT_EQ(pool->getOne(), nullptr);
    step();
    EXPECT_FALSE(obj);  // the copy that was out is destroyed too

    // Takes a copy out first, so that destroyAll has to deal with one in use as well.
    auto* orc = mgr->getAstAutoPool<Cell>("units/orc");
    engine::Ref<engine::GameObject> orcObj(&orc->gameObject());
    mgr->destroyAll();
    EXPECT_TRUE(mgr->allPools().empty());
    step();
    EXPECT_FALSE(orcObj);
    // A later request builds a new pool.
    EXPECT_NE(mgr->getAstAutoPool<Cell>("units/orc"), nullptr);
}

// A copy that is hidden but was never returned still counts as in use. The pool suspects a leak
// when it is in use while none of its copies is active, so the first check, with the copy visible,
// is false.
TEST_F(PoolManagerTest, MayBeLeakWhenNoCopyIsActiveYetOneCountsAsOut) {
    auto* c = mgr->getAstAutoPool<Cell>("units/hero");
    auto pool = mgr->poolOf(mgr->pathMapId("units/hero"));
    EXPECT_FALSE(pool->MayBeLeak());
    // Switches off the return that normally follows a deactivation.
    c->autoCollect = false;  // hidden without being returned
    c->gameObject().setActive(false);
    step();
    EXPECT_TRUE(pool->InUsing());
    EXPECT_TRUE(pool->MayBeLeak());
}

TEST_F(PoolManagerTest, AutoCollectReturnsACopyThatLongAfterEachUse) {
    // The template below names AutoCollect by its type string, so that type has to be registered
    // before the build.
    Client::registerPresentationComponents();
    nlohmann::json tmpl = cellTemplate("spark");
    tmpl["components"].push_back({{"type", "AutoCollect"}, {"fields", {{"autoCollectTime", 0.5}}}});
    mgr->addPool(9, "spark", engine::buildTemplate(tmpl), PooledType::of<Cell>());
    // The second round reuses the same pool and shows that the time starts anew with each
    // hand-out.
    for (int use = 0; use < 2; ++use) {
        SCOPED_TRACE(use);
        Cell* c = mgr->getOne<Cell>(9);
        ASSERT_NE(c, nullptr);
        step(14);  // 0.47 s at 30 frames per second
        EXPECT_TRUE(c->gameObject().activeSelf());
        // Brings the total to 16 frames, 0.53 s, past the 0.5 s set in the template. The copy is
        // deactivated here and returned in the frame after.
        step(2);
        EXPECT_FALSE(c->gameObject().activeSelf());
        step();
        EXPECT_FALSE(c->IsUsing());
    }
    // Deactivated early, the pending collection is cancelled and does not hit the next use.
    Cell* c = mgr->getOne<Cell>(9);
    step(10);
    c->gameObject().setActive(false);
    step();
    Cell* again = mgr->getOne<Cell>(9);
    ASSERT_EQ(again, c);
    // 21 frames, 0.7 s, have now passed since the first hand-out but just 0.33 s since the second.
    // A timer left over from the first use would have hidden the copy by now.
    step(10);
    EXPECT_TRUE(again->gameObject().activeSelf());
}

}  // namespace
