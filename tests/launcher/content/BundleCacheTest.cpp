/*
 * Exercises the bundle loader's cache against real files written for each test. A load by asset
 * name first collects the bundle's dependencies from the manifest and brings them into the cache,
 * which is keyed by the full path of the file that was read. Share bundles stand apart: LoadPublic
 * loads them, dependency collection leaves them out, and clear() does not unload them. The loader
 * is a singleton that outlives each test's engine, so what one test leaves in it could reach the
 * next. Tests that need dependencies call Init after the manifest is written.
 */
#include <algorithm>
#include <stdexcept>
#include <string>

#include "tests/launcher/content/ContentFixture.h"

using Client::BundleLoader;

namespace {

class BundleCacheTest : public content_test::ContentTest {
protected:
    static BundleLoader& loader() { return BundleLoader::Instance(); }
    // The path must be the full file path, not the bundle name.
    static bool cached(const std::string& path) {
        auto p = loader().cachedPaths();
        return std::find(p.begin(), p.end(), path) != p.end();
    }
    // a -> b -> c, a -> shader, c -> b (a cycle closes at b).
    static void writeChain() {
        writeBundle("shader.assetpak", {{"assets/shader/s.txt", bytesOf("shader")}});
        writeBundle("c.assetpak", {{"assets/c.txt", bytesOf("C")}}, {"b.assetpak"});
        writeBundle("b.assetpak", {{"assets/b.txt", bytesOf("B")}}, {"c.assetpak"});
        writeBundle("ui/a.assetpak", {{"assets/ui/a.txt", bytesOf("A")}}, {"shader.assetpak", "b.assetpak"});
        // The manifest repeats the dependencies given to the bundles above; keep the two in step
        // when the chain changes.
        engine::ManifestData m;
        m.bundles = {{"shader.assetpak", {}},
                     {"c.assetpak", {"b.assetpak"}},
                     {"b.assetpak", {"c.assetpak"}},
                     {"ui/a.assetpak", {"shader.assetpak", "b.assetpak"}}};
        writeManifest(m);
    }
};

TEST_F(BundleCacheTest, ManifestIsReadAndItsBundleLetGo) {
    writeChain();
    loader().Init();
    ASSERT_NE(loader().Manifest(), nullptr);
    EXPECT_EQ(loader().Manifest()->allAssetBundles().size(), 4u);
    EXPECT_TRUE(loader().cachedPaths().empty());
    // The manifest object stays usable although the bundle it came from, "android", is no longer
    // loaded.
    EXPECT_EQ(engine::AssetSystem::current().findLoaded("android"), nullptr);
}

TEST_F(BundleCacheTest, DependenciesSkipShareBundlesAndRepeats) {
    writeChain();
    loader().Init();
    // The walk skips shader.assetpak, adds b, then c from b's list; c points back to b, which is
    // already there, so the cycle ends.
    EXPECT_EQ(loader().collectDependences("ui/a.assetpak"), (std::vector<std::string>{"b.assetpak", "c.assetpak"}));
    // Names already given are kept and not repeated.
    EXPECT_EQ(loader().collectDependences("ui/a.assetpak", {"c.assetpak"}),
              (std::vector<std::string>{"c.assetpak", "b.assetpak"}));
    EXPECT_TRUE(loader().collectDependences("shader.assetpak").empty());
    // Asset and scene paths keep the caller's case; the manifest's names are lower case.
    EXPECT_EQ(loader().collectDependences("UI/A.assetpak"), (std::vector<std::string>{"b.assetpak", "c.assetpak"}));
}

TEST_F(BundleCacheTest, AssetLoadBringsItsDependenciesIntoTheCache) {
    writeChain();
    loader().Init();
    // The path has no suffix: "ui/a" leads to the bundle ui/a.assetpak and the asset a inside it.
    auto a = loader().loadAssetFromBundle<engine::TextAsset>("ui/a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(), "A");
    const std::string base = (persistent() / "Android").string() + "/";
    EXPECT_TRUE(cached(base + "ui/a.assetpak"));
    EXPECT_TRUE(cached(base + "b.assetpak"));
    EXPECT_TRUE(cached(base + "c.assetpak"));
    // The manifest lists the shader bundle as a dependency of ui/a, but share bundles are not
    // loaded along this way.
    EXPECT_FALSE(cached(base + "shader.assetpak"));
    // A second load is served by the cache: the same bundle object.
    auto first = loader().loadBundle(base + "b.assetpak", 0);
    EXPECT_EQ(loader().loadBundle(base + "b.assetpak", 0), first);
    // Missing asset or bundle: absent, no throw.
    EXPECT_EQ(loader().loadAssetFromBundle<engine::TextAsset>("ui/none"), nullptr);
    EXPECT_EQ(loader().loadAssetFromBundle<engine::TextAsset>("nowhere/x"), nullptr);

    loader().clear();
    EXPECT_TRUE(loader().cachedPaths().empty());
    // Holding the pointer keeps the bundle object alive but not loaded; clear() unloads it all the
    // same.
    EXPECT_FALSE(first->isLoaded());
    // The asset stays usable after its bundle is unloaded.
    EXPECT_EQ(a->text(), "A");
}

TEST_F(BundleCacheTest, ShareBundlesSurviveClearAndReloadFromStorage) {
    writeChain();
    loader().Init();
    loader().LoadPublic();
    auto shader = loader().shareBundle("shader.assetpak");
    ASSERT_NE(shader, nullptr);
    ASSERT_NE(loader().loadAssetFromBundle<engine::TextAsset>("ui/a"), nullptr);
    // This bundle is already cached as a dependency of ui/a, and serves as the ordinary bundle
    // that clear() must unload.
    auto b = loader().loadBundle(BundleLoader::BundlePath("b.assetpak"), 0);
    loader().clear();
    EXPECT_TRUE(loader().cachedPaths().empty());
    EXPECT_TRUE(shader->isLoaded());
    EXPECT_FALSE(b->isLoaded());
    // Loading the share bundles again gives a freshly read bundle, not the one let go.
    writeBundle("shader.assetpak", {{"assets/shader/s.txt", bytesOf("shader v2")}});
    loader().LoadPublic();
    auto again = loader().shareBundle("shader.assetpak");
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, shader);
    // Loading the share bundles again also unloads the earlier one, so a pointer kept from before
    // no longer gives a loaded bundle.
    EXPECT_FALSE(shader->isLoaded());
    EXPECT_TRUE(again->isLoaded());
    // The new text shows that the file was read again. The short name "s" is enough to find
    // assets/shader/s.txt.
    EXPECT_EQ(again->loadAsset<engine::TextAsset>("s")->text(), "shader v2");
    again->unload(false);  // the singleton outlives this test's engine
}

TEST_F(BundleCacheTest, AllAssetsOfMatchingBundles) {
    writeChain();
    loader().Init();
    std::vector<std::string> seen;
    // The first argument selects bundles by a part of their name: ".assetpak" fits all four, share
    // bundle included, while "ui/" below fits only ui/a.assetpak.
    auto list = loader().loadAllAssetBundle<engine::TextAsset>(
        ".assetpak", [&](const std::vector<std::shared_ptr<engine::TextAsset>>& l) {
            for (auto& a : l) seen.push_back(a->text());
        });
    std::vector<std::string> texts;
    for (auto& a : list) texts.push_back(a->text());
    // Sorted because the order in which the bundles are visited is not part of what is checked.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"A", "B", "C", "shader"}));
    // The callback receives four assets in all, the same number as the returned list, so none is
    // passed twice.
    EXPECT_EQ(seen.size(), 4u);
    // Unlike a load by asset name, this one keeps nothing: the cache is empty and no bundle
    // remains loaded.
    EXPECT_TRUE(loader().cachedPaths().empty());
    EXPECT_EQ(engine::AssetSystem::current().loadedBundles().size(), 0u);
    auto ui = loader().loadAllAssetBundle<engine::TextAsset>("ui/");
    ASSERT_EQ(ui.size(), 1u);
    EXPECT_EQ(ui[0]->text(), "A");
}

TEST_F(BundleCacheTest, MissingPersistentFileUsesThePackageCopyAndCachesItsPath) {
    writeBundle("only/packaged.assetpak", {{"assets/only/packaged.txt", bytesOf("P")}}, {}, true);
    // The request names the persistent path, where no file exists, and the copy below the package
    // root is read instead.
    auto b = loader().loadBundle(BundleLoader::BundlePath("only/packaged.assetpak"), 0);
    ASSERT_NE(b, nullptr);
    const std::string twin = (package() / "Android").string() + "/only/packaged.assetpak";
    EXPECT_TRUE(cached(twin));
    // Only the path that was read is cached; the requested persistent path gets no entry of its
    // own.
    EXPECT_EQ(loader().cachedPaths().size(), 1u);
}

// A failed read returns null and leaves no cache entry. Were the failure remembered, the repaired
// file written to the same path below would not be read.
TEST_F(BundleCacheTest, CorruptBundleGivesAbsentAndIsTriedAgainLater) {
    const std::string path = BundleLoader::BundlePath("bad.assetpak");
    writeFile(path, bytesOf("this is not a zip archive"));
    EXPECT_EQ(loader().loadBundle(path, 0), nullptr);
    EXPECT_FALSE(cached(path));
    writeBundle("bad.assetpak", {{"assets/bad.txt", bytesOf("fixed")}});
    auto b = loader().loadBundle(path, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->loadAsset<engine::TextAsset>("bad")->text(), "fixed");
}

TEST_F(BundleCacheTest, ChecksumsAreRefused) {
    // The other loads here pass 0 as second argument. No file x.assetpak was written, so the
    // refusal comes before a missing file would give null.
    EXPECT_THROW(loader().loadBundle(BundleLoader::BundlePath("x.assetpak"), 7), std::invalid_argument);
}

TEST_F(BundleCacheTest, PackageAssetsByPathAndBundleLetGo) {
    writeBundle("cfg.assetpak", {{"assets/cfg/one.txt", bytesOf("1")}, {"assets/cfg/two.txt", bytesOf("2")}});
    auto assets = loader().loadPackageAssets<engine::TextAsset>("cfg");
    ASSERT_EQ(assets.size(), 2u);
    // The result is keyed by each asset's full path inside the bundle, including folder and
    // extension.
    EXPECT_EQ(assets.at("assets/cfg/one.txt")->text(), "1");
    EXPECT_EQ(assets.at("assets/cfg/two.txt")->text(), "2");
    EXPECT_TRUE(loader().cachedPaths().empty());
    EXPECT_EQ(engine::AssetSystem::current().findLoaded("cfg.assetpak"), nullptr);
    // A missing bundle throws here, whereas loadAssetFromBundle returns null for one.
    EXPECT_THROW(loader().loadPackageAssets<engine::TextAsset>("absent"), std::runtime_error);
}

}  // namespace
