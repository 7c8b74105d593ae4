// Scripts reach the content loader under its own name.
#include <string>
#include <vector>

#include "core/net/AESEncryptor.h"
#include "core/script/JSManager.h"
#include "launcher/content/ContentTypes.h"
#include "tests/launcher/content/PackedContent.h"

using Client::BundleLoader;

namespace {

// Each test gets freshly packed content and drives the loader through its script binding, then
// compares what the script saw with the C++ side. The static members of BundleLoader are shared
// between tests, so SetUp and TearDown have to manage them.
class ContentScriptTest : public content_test::PackedContentTest {
protected:
    void SetUp() override {
        PackedContentTest::SetUp();
        Client::RegisterContentTypes();
        // The three bundles form a chain: town names env, and env names shader.
        pack("shader.assetpak", {{"assets/shader/s.txt", bytesOf("s")}});
        pack("env.assetpak", {{"assets/env/a.txt", bytesOf("a")}}, {"shader.assetpak"});
        pack("scenes/town.assetpak", {{"assets/scenes/town.txt", bytesOf("t")}}, {"env.assetpak"});
        // The script is encrypted with the same key that sScriptKey receives below; loadAllJS()
        // depends on the two matching.
        pack("javascript.assetpak",
             {{"assets/bundleassets/javascript/gi.js.bytes", AESEncryptor("k").AESEncrypt(bytesOf("export {};"))}});
        // Must follow the last pack(), because the manifest covers only the bundles packed so far.
        finishContent();
        BundleLoader::sScriptKey = "k";
    }
    void TearDown() override {
        // The address is static and would otherwise carry over into the next test, which may
        // expect it to be absent.
        BundleLoader::sAssetURL.reset();
        PackedContentTest::TearDown();
    }
    // The body becomes a function body and must return an array; its element i is read back as
    // r.at(i).
    static script::ObjectArray run(GCore::JSManager& js, const std::string& body) {
        return js.DoString("(function () {" + body + "})");
    }
};

TEST_F(ContentScriptTest, PathsAndServerAddress) {
    GCore::JSManager js(nullptr, GCore::JSManager::Options{0});
    auto r = run(js, R"(
        const B = Client.BundleLoader;
        const before = B.sAssetURL;
        B.sAssetURL = "https://cdn.example/assets/dev";
        return [before, B.BundlePath("UI/Common.assetpak"), B.ServerBundlePath("12"), B.ManifestPath,
                B.PersistentDataPath];
    )");
    EXPECT_TRUE(r.at(0).IsNull()) << "an absent server address reads as null";
    EXPECT_EQ(r.at(1).As<std::string>(), BundleLoader::BundlePath("UI/Common.assetpak"));
    // The server path is built from the address assigned just before: address, then "/Android/",
    // then "12".
    EXPECT_EQ(r.at(2).As<std::string>(), "https://cdn.example/assets/dev/Android/12");
    EXPECT_EQ(r.at(3).As<std::string>(), BundleLoader::ManifestPath());
    EXPECT_EQ(r.at(4).As<std::string>(), BundleLoader::PersistentDataPath());
    // The script's assignment went through to the C++ static, not to a copy on the script side.
    EXPECT_EQ(BundleLoader::sAssetURL, "https://cdn.example/assets/dev");
}

TEST_F(ContentScriptTest, ServerAddressNullClearsAndOtherValuesFail) {
    GCore::JSManager js(nullptr, GCore::JSManager::Options{0});
    BundleLoader::sAssetURL = "";
    auto r = run(js, R"(
        const B = Client.BundleLoader;
        const empty = B.sAssetURL;
        let error = "";
        try { B.sAssetURL = 5; } catch (e) { error = String(e); }
        const kept = B.sAssetURL;
        B.sAssetURL = null;
        return [empty, error, kept, B.sAssetURL];
    )");
    EXPECT_EQ(r.at(0).As<std::string>(), "") << "an empty address is present, not null";
    EXPECT_NE(r.at(1).As<std::string>().find("sAssetURL: the address must be a text or null"), std::string::npos)
        << r.at(1).As<std::string>();
    // The rejected number left the earlier empty address in place, so a failed assignment changes
    // nothing.
    EXPECT_EQ(r.at(2).As<std::string>(), "");
    EXPECT_TRUE(r.at(3).IsNull());
    EXPECT_FALSE(BundleLoader::sAssetURL.has_value());
}

TEST_F(ContentScriptTest, LoaderMembers) {
    GCore::JSManager js(nullptr, GCore::JSManager::Options{0});
    auto r = run(js, R"(
        const L = Client.BundleLoader.Instance;
        L.LoadPublic();
        const deps = L.collectDependences("scenes/town.assetpak");
        const bundle = L.loadBundle(Client.BundleLoader.BundlePath("env.assetpak"), 0);
        L.bundleUseStates.set_Item("env", 2);
        const cachedBefore = L.loadingN;
        L.clear();
        L.logcached();
        let failed = "";
        try { L.loadBundle("x", 7); } catch (e) { failed = String(e); }
        return [deps.Count, deps.get_Item(0), bundle !== null, cachedBefore, L.Manifest !== null, failed];
    )");
    // Only env is listed for town, although env itself names shader.
    EXPECT_EQ(r.at(0).As<double>(), 1);
    EXPECT_EQ(r.at(1).As<std::string>(), "env.assetpak");
    EXPECT_TRUE(r.at(2).As<bool>());
    // The bundle load had already returned, so nothing was counted as in progress.
    EXPECT_EQ(r.at(3).As<double>(), 0);
    EXPECT_TRUE(r.at(4).As<bool>());
    // The nonzero second argument, 7, is what draws the error about the crc.
    EXPECT_NE(r.at(5).As<std::string>().find("crc"), std::string::npos) << r.at(5).As<std::string>();
    // clear() empties the cached paths, yet the use state set by the script and the share bundle
    // both outlive it.
    EXPECT_EQ(BundleLoader::Instance().bundleUseStates.at("env"), 2);
    EXPECT_TRUE(BundleLoader::Instance().cachedPaths().empty());
    EXPECT_NE(BundleLoader::Instance().shareBundle("shader.assetpak"), nullptr);
}

TEST_F(ContentScriptTest, ModuleMapReachesScripts) {
    GCore::JSManager js(nullptr, GCore::JSManager::Options{0});
    auto r = run(js, R"(
        const m = Client.BundleLoader.Instance.loadAllJS();
        return [m.Count, m.ContainsKey("gi.js")];
    )");
    EXPECT_EQ(r.at(0).As<double>(), 1);
    // The key is the bare file name: the asset folder and the ".bytes" ending are gone.
    EXPECT_TRUE(r.at(1).As<bool>());
}

}  // namespace
