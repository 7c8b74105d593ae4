/*
 * Drives the loader's routines frame by frame from a host component and checks what reaches the
 * callbacks, the loader's cache and the engine. The first tests load bundles by path, the next
 * load assets by name through a manifest with a dependency, and the last group stops a routine
 * while the engine is still reading. Callbacks write into small local structs, and stepUntil runs
 * the engine until their counts or loadingN reach the expected value. The loader is one shared
 * instance, so a slot or count left by one step is seen by the next.
 */
#include <algorithm>
#include <string>

#include "engine/Component.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "tests/launcher/content/ContentFixture.h"

using Client::BundleLoader;

namespace {

// Has no behaviour of its own; it owns the routines, so that stopAllRoutines() on it can end them.
class Host : public engine::ComponentOf<Host> {};

class SyncLoadTest : public content_test::ContentTest {
protected:
    void SetUp() override {
        // The base comes first because the host object is created in mEngine.
        ContentTest::SetUp();
        mHost = &mEngine->createObject("Host")->addComponent<Host>();
    }
    static BundleLoader& loader() { return BundleLoader::Instance(); }
    // Compares the full path as BundlePath() gives it. A path counts as cached from the start of
    // its load, not from its end.
    static bool cached(const std::string& path) {
        auto p = loader().cachedPaths();
        return std::find(p.begin(), p.end(), path) != p.end();
    }
    Host* mHost = nullptr;
};

struct Result {
    int calls = 0;
    std::shared_ptr<engine::AssetBundle> bundle;
};

// The callback holds r by reference, so r must outlive the routine. Counting the calls tells a
// null delivery from no delivery at all.
BundleLoader::BundleCallback into(Result& r) {
    return [&r](std::shared_ptr<engine::AssetBundle> b) {
        ++r.calls;
        r.bundle = std::move(b);
    };
}

TEST_F(SyncLoadTest, SecondRoutineWaitsForTheFirstAndClearWaitsForBoth) {
    writeBundle("ui/a.assetpak", {{"assets/ui/a.txt", bytesOf("A")}});
    writeBundle("other.assetpak", {{"assets/other.txt", bytesOf("O")}});
    const std::string path = BundleLoader::BundlePath("ui/a.assetpak");
    // A finished bundle in the cache, there to show whether clear() touches it while another load
    // is pending.
    auto other = loader().loadBundle(BundleLoader::BundlePath("other.assetpak"), 0);
    ASSERT_NE(other, nullptr);

    Result first, second;
    // startRoutine runs the routine up to its first wait at once, so the slot exists before any
    // engine step. The second routine finds that slot and waits for it.
    mHost->startRoutine(loader().syncLoadBundle(path, 0, into(first)));
    mHost->startRoutine(loader().syncLoadBundle(path, 0, into(second)));
    EXPECT_TRUE(cached(path));
    // A load under way: clear() unloads nothing.
    loader().clear();
    EXPECT_TRUE(other->isLoaded());
    EXPECT_TRUE(cached(BundleLoader::BundlePath("other.assetpak")));

    // The exact comparison also rejects a callback that is made twice.
    ASSERT_TRUE(stepUntil([&] { return first.calls == 1 && second.calls == 1; }));
    ASSERT_NE(first.bundle, nullptr);
    EXPECT_EQ(second.bundle, first.bundle);  // loaded once, shared
    EXPECT_EQ(loader().loadBundle(path, 0), first.bundle);

    // With no load pending the same call now unloads both bundles. The shared pointers held here
    // stay valid, but isLoaded() turns false.
    loader().clear();
    EXPECT_TRUE(loader().cachedPaths().empty());
    EXPECT_FALSE(first.bundle->isLoaded());
    EXPECT_FALSE(other->isLoaded());
}

TEST_F(SyncLoadTest, FailedLoadReleasesWaitersAndItsSlot) {
    const std::string path = BundleLoader::BundlePath("broken.assetpak");
    writeFile(path, bytesOf("not a bundle"));
    Result first, second;
    mHost->startRoutine(loader().syncLoadBundle(path, 0, into(first)));
    mHost->startRoutine(loader().syncLoadBundle(path, 0, into(second)));
    // A failed load is delivered as a null bundle to the waiting routine as well, which would
    // otherwise hang.
    ASSERT_TRUE(stepUntil([&] { return first.calls == 1 && second.calls == 1; }));
    EXPECT_EQ(first.bundle, nullptr);
    EXPECT_EQ(second.bundle, nullptr);
    // The failed slot has to go, or the load after the repair below could not start afresh.
    EXPECT_FALSE(cached(path));
    // Repaired, the next load succeeds.
    writeBundle("broken.assetpak", {{"assets/broken.txt", bytesOf("ok")}});
    Result third;
    mHost->startRoutine(loader().syncLoadBundle(path, 0, into(third)));
    ASSERT_TRUE(stepUntil([&] { return third.calls == 1; }));
    ASSERT_NE(third.bundle, nullptr);
    // The asset is found by its bare name: "assets/broken.txt" answers to "broken".
    EXPECT_EQ(third.bundle->loadAsset<engine::TextAsset>("broken")->text(), "ok");
}

TEST_F(SyncLoadTest, StoppedRoutineDropsItsSlot) {
    writeBundle("slow.assetpak", {{"assets/slow.txt", bytesOf("S")}});
    const std::string path = BundleLoader::BundlePath("slow.assetpak");
    Result r;
    mHost->startRoutine(loader().syncLoadBundle(path, 0, into(r)));
    ASSERT_TRUE(cached(path));
    mHost->stopAllRoutines();
    // Dropped by the stop itself, with no engine step in between; the callback is not made.
    EXPECT_FALSE(cached(path));
    EXPECT_EQ(r.calls, 0);
}

TEST_F(SyncLoadTest, ShareBundleNameGivesTheShareBundle) {
    writeBundle("shader.assetpak", {{"assets/shader/s.txt", bytesOf("s")}});
    loader().LoadPublic();
    Result r;
    // Takes the bare bundle name, not a BundlePath(). The callback comes inside startRoutine,
    // hence the count of 1 without a step.
    mHost->startRoutine(loader().syncLoadBundle("shader.assetpak", 0, into(r)));
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.bundle, loader().shareBundle("shader.assetpak"));
    ASSERT_NE(r.bundle, nullptr);
    r.bundle->unload(false);  // the singleton outlives this test's engine
}

}  // namespace

namespace {

class AsyncAssetTest : public SyncLoadTest {
protected:
    struct Got {
        int calls = 0;
        std::shared_ptr<engine::TextAsset> asset;
    };
    // Hides the free function of the same name inside this fixture, so these tests collect a Got
    // instead of a Result.
    std::function<void(std::shared_ptr<engine::TextAsset>)> into(Got& g) {
        return [&g](std::shared_ptr<engine::TextAsset> a) {
            ++g.calls;
            g.asset = std::move(a);
        };
    }
    void SetUp() override {
        SyncLoadTest::SetUp();
        writeBundle("dep.assetpak", {{"assets/dep.txt", bytesOf("D")}});
        writeBundle("ui/my_icon.assetpak", {{"assets/ui/my_icon.txt", bytesOf("icon")}}, {"dep.assetpak"});
        engine::ManifestData m;
        m.bundles = {{"dep.assetpak", {}}, {"ui/my_icon.assetpak", {"dep.assetpak"}}};
        writeManifest(m);
        // Comes last, so that both bundles and the manifest are on disk before Init() runs.
        loader().Init();
    }
};

TEST_F(AsyncAssetTest, BlankBecomesUnderscoreDependencyFirstAndLastLoadClears) {
    Got g;
    std::shared_ptr<engine::AssetBundle> dep;
    // The blank turns into an underscore, so "ui/my icon" leads to the bundle
    // "ui/my_icon.assetpak" and the asset in it.
    mHost->startRoutine(loader().loadAssetFromBundleAsync<engine::TextAsset>("ui/my icon", into(g)));
    EXPECT_EQ(loader().loadingN, 1);
    // The dependency is under way before the asset's own bundle.
    EXPECT_TRUE(cached(BundleLoader::BundlePath("dep.assetpak")));
    EXPECT_FALSE(cached(BundleLoader::BundlePath("ui/my_icon.assetpak")));
    // Picks up the dependency while the engine still has it. Once the last load has cleared the
    // cache, it could no longer be found.
    ASSERT_TRUE(stepUntil([&] {
        if (!dep) dep = engine::AssetSystem::current().findLoaded("dep.assetpak");
        return g.calls == 1;
    }));
    ASSERT_NE(g.asset, nullptr);
    EXPECT_EQ(g.asset->text(), "icon");
    EXPECT_EQ(loader().loadingN, 0);
    EXPECT_TRUE(loader().cachedPaths().empty());
    ASSERT_NE(dep, nullptr);
    EXPECT_FALSE(dep->isLoaded());
    // The asset stays readable after the bundles are unloaded, so a caller may keep it beyond the
    // clearing.
    EXPECT_EQ(g.asset->text(), "icon");
}

TEST_F(AsyncAssetTest, MissingAssetGivesNullAndMissingBundleNoCall) {
    writeBundle("box.assetpak", {{"assets/box/other.txt", bytesOf("other")}});
    Got none, lost;
    mHost->startRoutine(loader().loadAssetFromBundleAsync<engine::TextAsset>("nowhere/x", into(lost)));
    mHost->startRoutine(loader().loadAssetFromBundleAsync<engine::TextAsset>("box", into(none)));
    EXPECT_EQ(loader().loadingN, 2);
    // Waits for the counter, not for callbacks, because the missing bundle makes none. "box"
    // exists but holds only "other", so its callback comes with null.
    ASSERT_TRUE(stepUntil([&] { return loader().loadingN == 0; }));
    EXPECT_EQ(lost.calls, 0);
    EXPECT_EQ(none.calls, 1);
    EXPECT_EQ(none.asset, nullptr);
    EXPECT_TRUE(loader().cachedPaths().empty());
}

// The engine cannot cancel a bundle load: a routine stopped while its bundle is being read
// leaves the engine to register that bundle a little later.
class StoppedLoadTest : public AsyncAssetTest {
protected:
    static constexpr const char* kIcon = "ui/my_icon.assetpak";
    // Asks the engine, not the loader's cache. The two differ after a stop: the loader has dropped
    // its slot while the engine goes on reading.
    static std::shared_ptr<engine::AssetBundle> inEngine() { return engine::AssetSystem::current().findLoaded(kIcon); }
    // Starts loading the icon and stops every routine of the host while the engine is still
    // reading the icon's own bundle (its dependency already loaded).
    void stopWhileReadingTheIcon() {
        Got stopped;
        mHost->startRoutine(loader().loadAssetFromBundleAsync<engine::TextAsset>("ui/my icon", into(stopped)));
        // The icon's own path enters the cache after its dependency is done. Stopping at that
        // step, before the engine has registered the bundle, gives the state these tests need.
        ASSERT_TRUE(stepUntil([&] { return cached(BundleLoader::BundlePath(kIcon)); }));
        ASSERT_EQ(inEngine(), nullptr);
        mHost->stopAllRoutines();
        EXPECT_EQ(loader().loadingN, 0);
        EXPECT_FALSE(cached(BundleLoader::BundlePath(kIcon)));
        EXPECT_EQ(stopped.calls, 0);
    }
    void waitForTheEngine() {
        ASSERT_TRUE(stepUntil([] { return inEngine() != nullptr; }));
    }
};

TEST_F(StoppedLoadTest, RetryAfterTheEngineFinishedGetsTheAsset) {
    // A fatal assertion in a helper leaves only the helper; this wrapper makes the test end too.
    ASSERT_NO_FATAL_FAILURE(stopWhileReadingTheIcon());
    ASSERT_NO_FATAL_FAILURE(waitForTheEngine());
    // Held so that isLoaded() can still be asked after the engine has let the bundle go.
    const auto stray = inEngine();

    Got g;
    mHost->startRoutine(loader().loadAssetFromBundleAsync<engine::TextAsset>("ui/my icon", into(g)));
    ASSERT_TRUE(stepUntil([&] { return loader().loadingN == 0; }));
    EXPECT_EQ(g.calls, 1);
    ASSERT_NE(g.asset, nullptr);
    EXPECT_EQ(g.asset->text(), "icon");
    // The retry took over the engine's bundle, so the last load's clearing unloaded it.
    EXPECT_FALSE(stray->isLoaded());
    EXPECT_EQ(inEngine(), nullptr);
    EXPECT_TRUE(loader().cachedPaths().empty());
}

TEST_F(StoppedLoadTest, RetryWhileTheEngineStillReadsGetsTheAsset) {
    ASSERT_NO_FATAL_FAILURE(stopWhileReadingTheIcon());
    Got g;
    // Starts without waiting for the engine, so the retry meets a read that is still running.
    mHost->startRoutine(loader().loadAssetFromBundleAsync<engine::TextAsset>("ui/my icon", into(g)));
    ASSERT_TRUE(stepUntil([&] { return loader().loadingN == 0; }));
    EXPECT_EQ(g.calls, 1);
    ASSERT_NE(g.asset, nullptr);
    EXPECT_EQ(g.asset->text(), "icon");
    EXPECT_EQ(inEngine(), nullptr);
}

TEST_F(StoppedLoadTest, SynchronousRetryAdoptsTheEnginesBundle) {
    ASSERT_NO_FATAL_FAILURE(stopWhileReadingTheIcon());
    ASSERT_NO_FATAL_FAILURE(waitForTheEngine());
    const auto stray = inEngine();
    // Adopted, not loaded a second time and refused by the engine.
    std::vector<std::string> errors;
    // The hook refers to the local vector, so it must be removed before that vector goes out of
    // scope.
    const auto hook = engine::Log::addHook([&errors](const std::string& text, const std::string&, engine::LogType type) {
        if (type == engine::LogType::Error) errors.push_back(text);
    });
    auto asset = loader().loadAssetFromBundle<engine::TextAsset>("ui/my_icon");
    engine::Log::removeHook(hook);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(errors.empty()) << errors.front();
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->text(), "icon");
    // The same pointer shows that the stray bundle was adopted. It also shows that this
    // synchronous path leaves the bundle loaded until clear() is called.
    EXPECT_EQ(loader().loadBundle(BundleLoader::BundlePath(kIcon), 0), stray);
    loader().clear();
    EXPECT_FALSE(stray->isLoaded());
}

TEST_F(StoppedLoadTest, ClearUnloadsTheBundleNobodyAskedForAgain) {
    ASSERT_NO_FATAL_FAILURE(stopWhileReadingTheIcon());
    ASSERT_NO_FATAL_FAILURE(waitForTheEngine());
    const auto stray = inEngine();
    // The stop has already removed the loader's slot, so clear() has to reach a bundle that
    // cachedPaths() no longer lists.
    loader().clear();
    EXPECT_FALSE(stray->isLoaded());
    EXPECT_EQ(inEngine(), nullptr);
    // And the file loads afresh afterwards.
    Got g;
    mHost->startRoutine(loader().loadAssetFromBundleAsync<engine::TextAsset>("ui/my icon", into(g)));
    ASSERT_TRUE(stepUntil([&] { return loader().loadingN == 0; }));
    ASSERT_NE(g.asset, nullptr);
    EXPECT_EQ(g.asset->text(), "icon");
}

TEST_F(AsyncAssetTest, StoppedLoadStillCountsDown) {
    Got g;
    mHost->startRoutine(loader().loadAssetFromBundleAsync<engine::TextAsset>("ui/my icon", into(g)));
    EXPECT_EQ(loader().loadingN, 1);
    mHost->stopAllRoutines();
    // The count must fall even when the routine never finishes; left at 1, it would keep later
    // loads from bringing loadingN back to zero.
    EXPECT_EQ(loader().loadingN, 0);
    EXPECT_TRUE(loader().cachedPaths().empty());
    EXPECT_EQ(g.calls, 0);
}

}  // namespace
