// The manifest step of the update hands the fetched manifest bundle's bytes to the loader.
#include <stdexcept>
#include <string>

#include "tests/launcher/content/ContentFixture.h"

using Client::BundleLoader;

namespace {

class ManifestStepTest : public content_test::ContentTest {
protected:
    static BundleLoader& loader() { return BundleLoader::Instance(); }
    static engine::Bytes manifestBytes(const engine::ManifestData& data) {
        engine::BundleWriter w("android");
        w.addManifest(data);
        return w.finish();
    }
};

TEST_F(ManifestStepTest, FetchedManifestReplacesTheHeldOneAndIsLetGo) {
    engine::ManifestData old;
    old.bundles = {{"a.assetpak", {}}};
    writeManifest(old);
    loader().Init();
    auto held = loader().Manifest();
    ASSERT_NE(held, nullptr);

    engine::ManifestData fresh;
    fresh.bundles = {{"a.assetpak", {"b.assetpak"}}, {"b.assetpak", {}}};
    loader().adoptManifest(manifestBytes(fresh));
    ASSERT_NE(loader().Manifest(), nullptr);
    EXPECT_EQ(loader().Manifest()->allAssetBundles().size(), 2u);
    EXPECT_EQ(loader().collectDependences("a.assetpak"), std::vector<std::string>{"b.assetpak"});
    // The old manifest is released and the in-memory bundle is not left loaded, so the
    // same bundle can be opened again (a second update, or Init reading it from storage).
    EXPECT_TRUE(held->isDestroyed());
    EXPECT_EQ(engine::AssetSystem::current().findLoaded("android"), nullptr);
    EXPECT_TRUE(loader().cachedPaths().empty());
    loader().adoptManifest(manifestBytes(old));
    EXPECT_EQ(loader().Manifest()->allAssetBundles().size(), 1u);
}

TEST_F(ManifestStepTest, BytesThatHoldNoManifestLeaveTheHeldOne) {
    engine::ManifestData old;
    old.bundles = {{"a.assetpak", {}}};
    writeManifest(old);
    loader().Init();
    auto held = loader().Manifest();

    engine::BundleWriter plain("android");
    plain.addText("assets/readme.txt", bytesOf("not a manifest"));
    const engine::Bytes cases[] = {{}, bytesOf("PK garbage"), plain.finish()};
    for (const auto& bytes : cases) {
        EXPECT_THROW(loader().adoptManifest(bytes), std::runtime_error) << bytes.size();
        EXPECT_EQ(loader().Manifest(), held);
        EXPECT_FALSE(held->isDestroyed());
        EXPECT_EQ(engine::AssetSystem::current().findLoaded("android"), nullptr);
    }
}

}  // namespace
