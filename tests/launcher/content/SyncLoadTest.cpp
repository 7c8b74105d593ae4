#include <algorithm>
#include <string>

#include "engine/Component.h"
#include "engine/GameObject.h"
#include "tests/launcher/content/ContentFixture.h"

using Client::BundleLoader;

namespace {

class Host : public engine::ComponentOf<Host> {};

class SyncLoadTest : public content_test::ContentTest {
protected:
    void SetUp() override {
        ContentTest::SetUp();
        mHost = &mEngine->createObject("Host")->addComponent<Host>();
    }
    static BundleLoader& loader() { return BundleLoader::Instance(); }
    static bool cached(const std::string& path) {
        auto p = loader().cachedPaths();
        return std::find(p.begin(), p.end(), path) != p.end();
    }
    // Steps fixed frames until done() or a frame limit; true when done.
    template <class F>
    bool stepUntil(F done, int frames = 2000) {
        for (int i = 0; i < frames && !done(); ++i) mEngine->step(0.02);
        return done();
    }
    Host* mHost = nullptr;
};

struct Result {
    int calls = 0;
    std::shared_ptr<engine::AssetBundle> bundle;
};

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
    auto other = loader().loadBundle(BundleLoader::BundlePath("other.assetpak"), 0);
    ASSERT_NE(other, nullptr);

    Result first, second;
    mHost->startRoutine(loader().syncLoadBundle(path, 0, into(first)));
    mHost->startRoutine(loader().syncLoadBundle(path, 0, into(second)));
    EXPECT_TRUE(cached(path));
    // A load under way: clear() unloads nothing.
    loader().clear();
    EXPECT_TRUE(other->isLoaded());
    EXPECT_TRUE(cached(BundleLoader::BundlePath("other.assetpak")));

    ASSERT_TRUE(stepUntil([&] { return first.calls == 1 && second.calls == 1; }));
    ASSERT_NE(first.bundle, nullptr);
    EXPECT_EQ(second.bundle, first.bundle);  // loaded once, shared
    EXPECT_EQ(loader().loadBundle(path, 0), first.bundle);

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
    ASSERT_TRUE(stepUntil([&] { return first.calls == 1 && second.calls == 1; }));
    EXPECT_EQ(first.bundle, nullptr);
    EXPECT_EQ(second.bundle, nullptr);
    EXPECT_FALSE(cached(path));
    // Repaired, the next load succeeds.
    writeBundle("broken.assetpak", {{"assets/broken.txt", bytesOf("ok")}});
    Result third;
    mHost->startRoutine(loader().syncLoadBundle(path, 0, into(third)));
    ASSERT_TRUE(stepUntil([&] { return third.calls == 1; }));
    ASSERT_NE(third.bundle, nullptr);
    EXPECT_EQ(third.bundle->loadAsset<engine::TextAsset>("broken")->text(), "ok");
}

TEST_F(SyncLoadTest, StoppedRoutineDropsItsSlot) {
    writeBundle("slow.assetpak", {{"assets/slow.txt", bytesOf("S")}});
    const std::string path = BundleLoader::BundlePath("slow.assetpak");
    Result r;
    mHost->startRoutine(loader().syncLoadBundle(path, 0, into(r)));
    ASSERT_TRUE(cached(path));
    mHost->stopAllRoutines();
    EXPECT_FALSE(cached(path));
    EXPECT_EQ(r.calls, 0);
}

TEST_F(SyncLoadTest, ShareBundleNameGivesTheShareBundle) {
    writeBundle("shader.assetpak", {{"assets/shader/s.txt", bytesOf("s")}});
    loader().LoadPublic();
    Result r;
    mHost->startRoutine(loader().syncLoadBundle("shader.assetpak", 0, into(r)));
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.bundle, loader().shareBundle("shader.assetpak"));
    ASSERT_NE(r.bundle, nullptr);
    r.bundle->unload(false);  // the singleton outlives this test's engine
}

}  // namespace
