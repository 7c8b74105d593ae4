/*
 * Checks how loadAllJS gathers the script modules of a bundle and of a folder of loose files into
 * one map from module name to bytes. The tests write real files into the fixture's folders, set
 * the static sScriptKey and then call the shared loader, so the key has to be in place before a
 * load that should succeed. Bundle modules are stored encrypted and come back decrypted, while
 * loose files come back byte for byte. Further tests cover a bundle found in the package, a clash
 * of names and the kind of exception each failure raises.
 */
#include <stdexcept>
#include <string>

#include "core/net/AESEncryptor.h"
#include "tests/launcher/content/ContentFixture.h"

using Client::BundleLoader;
using content_test::TextFile;

namespace {

const std::string kKey = "k3y-of-the-scripts";

class ScriptModulesTest : public content_test::ContentTest {
protected:
    static std::vector<uint8_t> sealed(const std::string& source) {
        return AESEncryptor(kKey).AESEncrypt(bytesOf(source));
    }
    // Entry names carry a folder prefix and a ".bytes" ending that the map's keys lack:
    // "assets/bundleassets/javascript/ui/launch.js.bytes" is expected as "ui/launch.js".
    static void writeScriptBundle(bool inPackage = false) {
        writeBundle("javascript.assetpak",
                    {{"assets/bundleassets/javascript/gi.js.bytes", sealed("export const gi = 1;")},
                     {"assets/bundleassets/javascript/ui/launch.js.bytes", sealed("import './x.js';")}},
                    {}, inPackage);
    }
    static std::string text(const BundleLoader::ScriptMap& m, const std::string& key) {
        auto it = m.find(key);
        // A missing key becomes a readable marker, so the comparison fails with the key's name
        // instead of dereferencing end().
        if (it == m.end()) return "<missing " + key + ">";
        return {it->second.begin(), it->second.end()};
    }
    static std::vector<std::string> keys(const BundleLoader::ScriptMap& m) {
        std::vector<std::string> out;
        // Keeps the map's own iteration order; the tests compare it with a sorted list.
        for (const auto& [k, v] : m) out.push_back(k);
        return out;
    }
};

TEST_F(ScriptModulesTest, DecryptsBundleModulesAndAddsLooseFilesAsTheyAre) {
    writeScriptBundle();
    const auto js = persistent() / "Android" / "JavaScript";
    // Loose names are lower-cased and ".assetpak" turns into ".js", so "ui/Main.assetpak" is
    // expected as "ui/main.js". A file with another ending, like notes.txt below, gives no key.
    writeFile(js / "ui" / "Main.assetpak", bytesOf("export default 'main';"));
    writeFile(js / "Top.assetpak", bytesOf("top"));
    writeFile(js / "notes.txt", bytesOf("not a module"));
    BundleLoader::sScriptKey = kKey;

    const auto map = BundleLoader::Instance().loadAllJS();

    EXPECT_EQ(keys(map), (std::vector<std::string>{"gi.js", "top.js", "ui/launch.js", "ui/main.js"}));
    EXPECT_EQ(text(map, "gi.js"), "export const gi = 1;");
    EXPECT_EQ(text(map, "ui/launch.js"), "import './x.js';");
    EXPECT_EQ(text(map, "ui/main.js"), "export default 'main';");
    EXPECT_EQ(text(map, "top.js"), "top");
    // The whole-bundle read lets its bundle go at once.
    EXPECT_TRUE(BundleLoader::Instance().cachedPaths().empty());
    EXPECT_EQ(engine::AssetSystem::current().findLoaded("javascript.assetpak"), nullptr);
}

TEST_F(ScriptModulesTest, MissingLooseFolderCountsAsEmpty) {
    writeScriptBundle();
    BundleLoader::sScriptKey = kKey;
    const auto map = BundleLoader::Instance().loadAllJS();
    EXPECT_EQ(keys(map), (std::vector<std::string>{"gi.js", "ui/launch.js"}));
}

TEST_F(ScriptModulesTest, ScriptBundleFromThePackageWhenNotDownloaded) {
    writeScriptBundle(/*inPackage=*/true);
    BundleLoader::sScriptKey = kKey;
    const auto map = BundleLoader::Instance().loadAllJS();
    EXPECT_EQ(text(map, "gi.js"), "export const gi = 1;");
}

TEST_F(ScriptModulesTest, LooseModuleWithABundleModulesKeyFails) {
    writeScriptBundle();
    // "GI.assetpak" becomes "gi.js", a key the bundle already supplies. The load has to throw and
    // name that key rather than let one module silently replace the other.
    writeFile(persistent() / "Android" / "JavaScript" / "GI.assetpak", bytesOf("replacement"));
    BundleLoader::sScriptKey = kKey;
    try {
        BundleLoader::Instance().loadAllJS();
        FAIL() << "a duplicate key was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("gi.js"), std::string::npos) << e.what();
    }
}

TEST_F(ScriptModulesTest, FailuresAreErrors) {
    // No key from the server configuration.
    writeScriptBundle();
    // Needs sScriptKey still unset, so it must stay ahead of the assignments below. A missing key
    // is a logic_error; unreadable data is a runtime_error.
    EXPECT_THROW(BundleLoader::Instance().loadAllJS(), std::logic_error);
    // Another key: the padding check refuses the modules.
    BundleLoader::sScriptKey = "another key text";
    EXPECT_THROW(BundleLoader::Instance().loadAllJS(), std::runtime_error);
    // A load that throws must let its bundle go too, just like one that succeeds.
    EXPECT_TRUE(BundleLoader::Instance().cachedPaths().empty());
    // A module stored in clear is not a whole number of cipher blocks.
    writeBundle("javascript.assetpak", {{"assets/bundleassets/javascript/a.js.bytes", bytesOf("plain")}});
    BundleLoader::sScriptKey = kKey;
    EXPECT_THROW(BundleLoader::Instance().loadAllJS(), std::runtime_error);
    // No bundle at all.
    content_test::fs::remove(persistent() / "Android" / "javascript.assetpak");
    EXPECT_THROW(BundleLoader::Instance().loadAllJS(), std::runtime_error);
}

}  // namespace
