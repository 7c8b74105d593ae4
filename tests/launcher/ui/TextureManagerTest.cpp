/*
 * Checks the texture manager against real bundles that SetUp packs: loading by name, the cache of
 * what was delivered, and the two ways of emptying it. Tests hand getTextrue a callback made by
 * Got, which counts deliveries and keeps the last texture. With false as the third argument the
 * answer must come before the call returns; without it the tests step the engine until the
 * callback has run. Packing must end with finishContent before the first load, since that call
 * writes the manifest and initialises the bundle loader.
 */
#include <string>
#include <vector>

#include "engine/GameObject.h"
#include "engine/Texture.h"
#include "launcher/ui/TextureManager.h"
#include "tests/launcher/ui/UIContentFixture.h"

using Client::TextureManager;
using Texture = std::shared_ptr<engine::Texture2D>;

namespace {

class TextureManagerTest : public ui_test::UIContentTest {
protected:
    void SetUp() override {
        UIContentTest::SetUp();
        // The widths differ (2 here, 3 for common_bg), so a test can tell from width() which
        // texture came back.
        packTexture("textures/icons/sword", "textures/icons/Sword.png", 2);
        packTexture("textures/common_bg", "textures/common_bg.png", 3);
        packTexture("textures/a", "textures/a.png");
        packTexture("textures/b", "textures/b.png");
        packTexture("textures/c", "textures/c.png");
        // A bundle that lacks the asset its path names.
        packAsset("textures/hollow", "textures/other.txt", bytesOf("x"));
        finishContent();
        mMgr = &mEngine->createObject("texmgr")->addComponent<TextureManager>();
    }
    TextureManager* mMgr = nullptr;
};

// The callback captures this, so a Got must stay in place and outlive its request: a frame-stepped
// load writes into it several frames later.
struct Got {
    int calls = 0;
    Texture texture;
    TextureManager::TextureCallback cb() {
        return [this](Texture t) {
            ++calls;
            texture = std::move(t);
        };
    }
};

TEST_F(TextureManagerTest, InstanceIsSetOnWakeAndGoesWithTheManager) {
    EXPECT_EQ(TextureManager::Instance(), mMgr);
    // The pointer is checked after a stepped frame, so the test does not demand that destroy
    // clears it on the spot.
    mEngine->destroy(mMgr->gameObject());
    mEngine->step(0.02);
    EXPECT_EQ(TextureManager::Instance(), nullptr);
}

TEST_F(TextureManagerTest, ImmediateLoadCachesUnderTheLowerCasedName) {
    Got first;
    mMgr->getTextrue("Icons/Sword", first.cb(), false);
    ASSERT_EQ(first.calls, 1);  // before the call returned
    ASSERT_NE(first.texture, nullptr);
    EXPECT_EQ(first.texture->width(), 2);
    // The key is the requested name in lower case, without the "textures/" that starts the
    // bundle's path.
    EXPECT_EQ(mMgr->cachedNames(), (std::vector<std::string>{"icons/sword"}));
    // The cache answers at once, also on the frame-stepped path.
    Got second;
    mMgr->getTextrue("icons/SWORD", second.cb());
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(second.texture, first.texture);
    // No callback is fine too.
    EXPECT_NO_THROW(mMgr->getTextrue("ICONS/sword", {}, false));
}

TEST_F(TextureManagerTest, FrameSteppedLoadCallsBackInALaterFrame) {
    Got got;
    mMgr->getTextrue("common_bg", got.cb());
    EXPECT_EQ(got.calls, 0);
    EXPECT_FALSE(mMgr->isCached("common_bg"));
    ASSERT_TRUE(stepUntil([&] { return got.calls > 0; }));
    ASSERT_NE(got.texture, nullptr);
    EXPECT_EQ(got.texture->width(), 3);
    EXPECT_TRUE(mMgr->isCached("COMMON_BG"));
    // Extra frames after the delivery would expose a second call for the same request.
    for (int i = 0; i < 5; ++i) mEngine->step(0.02);
    EXPECT_EQ(got.calls, 1);
}

TEST_F(TextureManagerTest, AnEmptyDeliveryIsNotCached) {
    Got got;
    // The bundle exists but holds only other.txt, so the frame-stepped path still calls back, with
    // null. A missing bundle, or this one loaded at once, calls nothing.
    mMgr->getTextrue("hollow", got.cb());
    ASSERT_TRUE(stepUntil([&] { return got.calls > 0; }));
    EXPECT_EQ(got.texture, nullptr);
    EXPECT_FALSE(mMgr->isCached("hollow"));
    // The next request goes to the bundle again rather than answering empty from the cache.
    Got again;
    mMgr->getTextrue("hollow", again.cb());
    // A cached answer would have arrived inside getTextrue, so zero calls here shows that the null
    // was not kept.
    EXPECT_EQ(again.calls, 0);
    ASSERT_TRUE(stepUntil([&] { return again.calls > 0; }));
    EXPECT_TRUE(mMgr->cachedNames().empty());
}

TEST_F(TextureManagerTest, AMissingTextureCallsNothing) {
    Got now, later, hollow;
    mMgr->getTextrue("nothing/here", now.cb(), false);
    mMgr->getTextrue("hollow", hollow.cb(), false);
    mMgr->getTextrue("nothing/here", later.cb());
    // No callback will come to wait for, so the end of the manager's routines marks the point
    // where the counts are final.
    ASSERT_TRUE(stepUntil([&] { return mMgr->runningRoutineCount() == 0; }));
    EXPECT_EQ(now.calls, 0);
    EXPECT_EQ(hollow.calls, 0);
    EXPECT_EQ(later.calls, 0);
    EXPECT_TRUE(mMgr->cachedNames().empty());
}

TEST_F(TextureManagerTest, TwoRequestsBeforeTheFirstDeliveryBothCallBack) {
    Got a, b;
    mMgr->getTextrue("a", a.cb());
    // Both names fold to the key "a", and the first load has not been delivered yet, so the cache
    // cannot answer this one.
    mMgr->getTextrue("A", b.cb());
    ASSERT_TRUE(stepUntil([&] { return a.calls > 0 && b.calls > 0; }));
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(b.calls, 1);
    EXPECT_EQ(mMgr->cachedNames(), (std::vector<std::string>{"a"}));
}

TEST_F(TextureManagerTest, UnloadOneReleasesTheTexture) {
    Got got;
    mMgr->getTextrue("Icons/Sword", got.cb(), false);
    ASSERT_NE(got.texture, nullptr);
    mMgr->unloadOne("nothing");  // not cached: nothing happens
    EXPECT_TRUE(mMgr->isCached("icons/sword"));
    mMgr->unloadOne("Icons/Sword");
    EXPECT_FALSE(mMgr->isCached("icons/sword"));
    // The test still holds a shared pointer, yet the texture is destroyed: unloading ends it for
    // whoever kept it, not just for the cache.
    EXPECT_TRUE(got.texture->isDestroyed());
}

TEST_F(TextureManagerTest, UnloadTexturesAndClearEmptyTheCache) {
    for (bool useClear : {false, true}) {
        SCOPED_TRACE(useClear ? "clear" : "unLoadTextures");
        std::vector<Texture> held;
        for (const char* n : {"a", "b", "c"}) {
            Got got;
            mMgr->getTextrue(n, got.cb(), false);
            ASSERT_NE(got.texture, nullptr);
            // Keeping the pointers lets isDestroyed be asked after the manager has dropped its own
            // entries.
            held.push_back(got.texture);
        }
        ASSERT_EQ(mMgr->cachedNames().size(), 3u);
        if (useClear)
            mMgr->clear();
        else
            mMgr->unLoadTextures();
        EXPECT_TRUE(mMgr->cachedNames().empty());
        for (auto& t : held) EXPECT_TRUE(t->isDestroyed());
        // The bundle cache still holds the bundles; let them go so the next round reads anew.
        Client::BundleLoader::Instance().clear();
    }
}

}  // namespace
