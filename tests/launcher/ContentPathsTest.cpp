/*
 * Checks how the bundle loader turns relative names into paths in persistent storage, in the
 * package and on the content server. Each fixture test builds an engine from fixed roots and sets
 * the static server address, then compares the loader's results with literal strings. Two kinds of
 * state outlive a single call: the server address, which the fixture clears after each test, and
 * the persistent root, which the loader keeps once read. The package root is read from the live
 * engine, so tests may change it midway. The last two tests run without the fixture.
 */
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "engine/Engine.h"
#include "engine/Settings.h"
#include "launcher/BundleLoader.h"
#include "platform/PlatformTools.h"

using Client::BundleLoader;

namespace {

// Every test of this binary uses the same roots: the persistent root is kept for the life
// of the process once read.
const std::string kPersistent = "/data/User/files";
const std::string kPackage = "/app/Base.apk!/assets";

class ContentPathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Settings s;
        s.persistentRoot = kPersistent;
        s.packageRoot = kPackage;
        // The roots have to be in the settings before the engine is built from them, because the
        // first path a test asks for may fix the persistent root.
        mEngine = std::make_unique<engine::Engine>(s);
        BundleLoader::sAssetURL = "https://cdn.example.com/assets/dev";
    }
    void TearDown() override {
        // The address is static and would otherwise carry over into the next test.
        BundleLoader::sAssetURL.reset();
        mEngine.reset();
    }
    std::unique_ptr<engine::Engine> mEngine;
};

struct PathCase {
    const char* name;
    // A plain function pointer is enough because the path builders are static and share one
    // signature; name is only printed when a row fails.
    std::string (*fn)(const std::string&);
    std::string arg;
    std::string expected;
};

TEST_F(ContentPathsTest, PathTable) {
    const std::string url = "https://cdn.example.com/assets/dev";
    // Local paths are lower-cased but keep a backslash, while server paths turn it into a slash:
    // the argument 1\2 ends as /Android/1/2. The platform folder itself stays "Android" in both.
    const PathCase cases[] = {
        {"BundlePath", &BundleLoader::BundlePath, "UI/Common.assetpak", kPersistent + "/Android/ui/common.assetpak"},
        {"BundlePath empty", &BundleLoader::BundlePath, "", kPersistent + "/Android/"},
        {"BundlePath platform name", &BundleLoader::BundlePath, "Android", kPersistent + "/Android/android"},
        {"BundlePath keeps backslash", &BundleLoader::BundlePath, "A\\B", kPersistent + "/Android/a\\b"},
        {"BundlePathNoPlatform", &BundleLoader::BundlePathNoPlatform, "Data.DB", kPersistent + "/data.db"},
        {"DownloadStreamingBundlePath", &BundleLoader::DownloadStreamingBundlePath, "batC", kPackage + "/Android/batc"},
        {"StreamingBundlePath", &BundleLoader::StreamingBundlePath, "Prefabs/Init.assetpak",
         kPackage + "/Android/prefabs/init.assetpak"},
        {"DownloadStreamingBundlePathNoPlatform", &BundleLoader::DownloadStreamingBundlePathNoPlatform,
         "Server_Conf.conf", kPackage + "/server_conf.conf"},
        {"ServerBundlePath", &BundleLoader::ServerBundlePath, "12", url + "/Android/12"},
        {"ServerBundlePath lower-cases", &BundleLoader::ServerBundlePath, "V12", url + "/Android/v12"},
        {"ServerBundlePath backslash", &BundleLoader::ServerBundlePath, "1\\2", url + "/Android/1/2"},
        {"ServerOssBundlePath", &BundleLoader::ServerOssBundlePath, "12", url + "/Android/12"},
        {"ServerManifestPath", &BundleLoader::ServerManifestPath, "12", url + "/Android/12/Android"},
        {"ServerBundleMd5Path", &BundleLoader::ServerBundleMd5Path, "12", url + "/Android/12/bdmd5.txt"},
    };
    for (const PathCase& c : cases) EXPECT_EQ(c.fn(c.arg), c.expected) << c.name;
}

// The manifest file is named like the platform folder, capital included. Going through BundlePath
// would lower-case it to /Android/android, a different file where names are case-sensitive.
TEST_F(ContentPathsTest, ManifestPathKeepsPlatformCase) {
    EXPECT_EQ(BundleLoader::ManifestPath(), kPersistent + "/Android/Android");
    EXPECT_NE(BundleLoader::ManifestPath(), BundleLoader::BundlePath("Android"));
}

TEST_F(ContentPathsTest, StreamingTwinsAgree) {
    for (const std::string p : {"", "ui/common.assetpak", "Version.TXT"})
        EXPECT_EQ(BundleLoader::StreamingBundlePath(p), BundleLoader::DownloadStreamingBundlePath(p)) << p;
}

TEST_F(ContentPathsTest, ServerJoinAddsNoSecondSlashAndTurnsBackslashes) {
    BundleLoader::sAssetURL = "https://cdn.example.com/assets/dev/";
    EXPECT_EQ(BundleLoader::ServerBundlePath("7"), "https://cdn.example.com/assets/dev/Android/7");
    // With the escapes resolved, the address ends in a single backslash. That one becomes the
    // joining slash, so no second slash appears before "Android".
    BundleLoader::sAssetURL = "https://cdn.example.com\\assets\\qa\\";
    EXPECT_EQ(BundleLoader::ServerManifestPath("7"), "https://cdn.example.com/assets/qa/Android/7/Android");
    // An empty address still counts as set: the result is a relative path with no leading slash,
    // not an exception.
    BundleLoader::sAssetURL = "";
    EXPECT_EQ(BundleLoader::ServerBundlePath("7"), "Android/7");
}

TEST_F(ContentPathsTest, ServerPathsRefuseAnAbsentAddress) {
    // Reset leaves the optional without a value, which differs from the empty string above: each
    // server path builder must throw.
    BundleLoader::sAssetURL.reset();
    EXPECT_THROW(BundleLoader::ServerBundlePath("1"), std::logic_error);
    EXPECT_THROW(BundleLoader::ServerOssBundlePath("1"), std::logic_error);
    EXPECT_THROW(BundleLoader::ServerManifestPath("1"), std::logic_error);
    EXPECT_THROW(BundleLoader::ServerBundleMd5Path("1"), std::logic_error);
}

TEST_F(ContentPathsTest, PersistentRootIsReadOnceAndKept) {
    // This read has to come before the settings change. If the test runs alone in its process, it
    // is what fixes the root; without it, "/elsewhere" would be kept.
    EXPECT_EQ(BundleLoader::PersistentDataPath(), kPersistent);
    mEngine->mutableSettings().persistentRoot = "/elsewhere";
    mEngine->mutableSettings().packageRoot = "/pkg2";
    EXPECT_EQ(BundleLoader::PersistentDataPath(), kPersistent);
    EXPECT_EQ(BundleLoader::BundlePath("x"), kPersistent + "/Android/x");
    // Package storage is not cached: it follows the engine.
    EXPECT_EQ(BundleLoader::DownloadStreamingBundlePath("x"), "/pkg2/Android/x");
}

TEST_F(ContentPathsTest, StreamingTwinSwapsOnlyTheBundleFolder) {
    EXPECT_EQ(BundleLoader::StreamingTwin(BundleLoader::BundlePath("UI/Common.assetpak")),
              kPackage + "/Android/ui/common.assetpak");
    // Only the leading folder is swapped, not a later text that looks like it.
    const std::string odd = BundleLoader::BundlePath("x") + kPersistent + "/Android/y";
    // The input is the persistent root, /Android/x, then the root again and /Android/y. Only the
    // first root is replaced, so the second stays inside the result.
    EXPECT_EQ(BundleLoader::StreamingTwin(odd), kPackage + "/Android/x" + kPersistent + "/Android/y");
    // Being under the persistent root is not enough: a path outside its Android folder has no twin
    // and is refused, as is a relative path.
    EXPECT_THROW(BundleLoader::StreamingTwin(kPersistent + "/profiler.db"), std::invalid_argument);
    EXPECT_THROW(BundleLoader::StreamingTwin("ui/common.assetpak"), std::invalid_argument);
}

TEST_F(ContentPathsTest, StreamingTextureSwapsOnlyThePlatformFolder) {
    struct Case { std::string packageRoot, fileName, expected; };
    const Case cases[] = {
        {kPackage, "Icons/A.png", kPackage + "/ExtendedFile/icons/a.png"},
        // The platform name elsewhere in the path (the storage root, the file name) stays.
        {"/storage/Android/app.apk!/assets", "Icons/A.png", "/storage/Android/app.apk!/assets/ExtendedFile/icons/a.png"},
        {"/Android", "Android/Android.png", "/Android/ExtendedFile/android/android.png"},
        {kPackage, "", kPackage + "/ExtendedFile/"},
    };
    for (const Case& c : cases) {
        // The root can be changed per row without a new engine because it is looked up on every
        // call.
        mEngine->mutableSettings().packageRoot = c.packageRoot;
        EXPECT_EQ(BundleLoader::StreamingTexturePath(c.fileName), c.expected) << c.packageRoot << " " << c.fileName;
    }
}

TEST_F(ContentPathsTest, InstanceIsOneObject) {
    EXPECT_EQ(&BundleLoader::Instance(), &BundleLoader::Instance());
}

TEST(ContentPathsNoEngine, PackagePathsNeedAnEngine) {
    // An engine left alive would supply a package root and the calls below would not throw, so the
    // test stops here if one exists.
    ASSERT_EQ(engine::Engine::tryCurrent(), nullptr);
    EXPECT_THROW(BundleLoader::DownloadStreamingBundlePath("batc"), std::logic_error);
    EXPECT_THROW(BundleLoader::DownloadStreamingBundlePathNoPlatform("batc"), std::logic_error);
}

TEST(PlatformToolsTest, PlatformNameIsAndroid) {
    EXPECT_EQ(Client::PlatformTools::PlatformName(), "Android");
    // Equal addresses show that the name is returned by reference to one lasting string, not built
    // anew for each call.
    EXPECT_EQ(&Client::PlatformTools::PlatformName(), &Client::PlatformTools::PlatformName());
}

}  // namespace
