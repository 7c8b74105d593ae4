/*
 * Checks how engine settings are loaded, saved and refused, using real JSON files in a folder made
 * for the running test. A test writes a file through TempDir, passes its path to Settings::load
 * and compares the members, or the text of the error thrown. The folder also forms part of the
 * expected values, because relative paths in the settings are resolved against the folder of the
 * file. Key declarations belong to the Settings type and not to one object, and the limits of a
 * running Engine are visible globally, so the tests that touch them affect state outside their own
 * locals.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "engine/Engine.h"
#include "engine/Settings.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// Owns a folder for as long as the object is in scope. The process id keeps parallel runs apart
// and the test name keeps the tests of one run apart. Two objects in the same test would share one
// folder, and the first to be destroyed would delete it under the other.
struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() / ("gh-settings-" + std::to_string(::getpid()) +
                                            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears leftovers of an earlier run that had the same id, so a file a test expects to be
        // missing really is.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    // The temporary stream closes at the end of its statement, so the text is in the file before
    // the path is returned. Writing a name again replaces the old content.
    std::string write(const std::string& name, const std::string& text) {
        std::ofstream(path / name) << text;
        return (path / name).string();
    }
};

}  // namespace

TEST(Settings, MissingFileGivesEveryDefault) {
    TempDir d;
    // Nothing wrote none.json. Loading must succeed all the same, and the default folders are
    // placed beside the path that was asked for.
    Settings s = Settings::load((d.path / "none.json").string());
    EXPECT_EQ(s.packageRoot, (d.path / "package").string());
    EXPECT_EQ(s.persistentRoot, (d.path / "persistent").string());
    EXPECT_EQ(s.caFile, "");
    EXPECT_EQ(s.reachability, NetworkReachability::ViaLocalArea);
    EXPECT_EQ(s.screenWidth, 750);
    EXPECT_EQ(s.screenHeight, 1334);
    EXPECT_EQ(s.inspectorPort, 9338);
    EXPECT_EQ(s.android.storageState, "mounted");
    EXPECT_EQ(s.android.versionCode, 1);
    EXPECT_EQ(s.key("serverConfigKey"), "Rw7TqbLd2HvN0pXe");
    EXPECT_EQ(s.key("launchRecordSalt").size(), 17u);
}

TEST(Settings, FileValuesReplaceDefaultsAndRelativeFoldersFollowTheFile) {
    TempDir d;
    auto path = d.write("s.json", R"({
        "packageRoot": "pkg", "persistentRoot": "/abs/persist", "caFile": "certs/ca.pem",
        "reachability": "none", "screen": {"width": 1080, "height": 1920, "fullScreen": false},
        "android": {"storageState": "removed", "packageName": "com.x.y", "versionCode": 42},
        "inspectorPort": 0, "memoryMB": 512, "keys": {"serverConfigKey": "0123456789abcdef"}})");
    Settings s = Settings::load(path);
    EXPECT_EQ(s.packageRoot, (d.path / "pkg").string());
    EXPECT_EQ(s.persistentRoot, "/abs/persist");
    EXPECT_EQ(s.caFile, (d.path / "certs/ca.pem").string());
    EXPECT_EQ(s.reachability, NetworkReachability::NotReachable);
    EXPECT_EQ(s.screenWidth, 1080);
    EXPECT_FALSE(s.fullScreen);
    EXPECT_EQ(s.android.storageState, "removed");
    EXPECT_EQ(s.android.packageName, "com.x.y");
    EXPECT_EQ(s.android.versionCode, 42);
    // Zero lies inside the accepted range 0..65535, so it must come back as given and not be taken
    // for "use the default 9338".
    EXPECT_EQ(s.inspectorPort, 0);
    EXPECT_EQ(s.memoryMB, 512);
    EXPECT_EQ(s.key("serverConfigKey"), "0123456789abcdef");
    EXPECT_EQ(s.key("serverConfigDigest"), "");  // default kept
}

TEST(Settings, SaveThenLoadKeepsEveryValue) {
    TempDir d;
    Settings s;
    s.screenWidth = 640;
    s.reachability = NetworkReachability::ViaCarrier;
    // Seventeen characters, as long as the default, so only the content can tell the saved value
    // from the default.
    s.setKey("launchRecordSalt", "abcdefghijklmnopq");
    auto path = (d.path / "out.json").string();
    s.save(path);
    Settings back = Settings::load(path);
    EXPECT_EQ(back.screenWidth, 640);
    EXPECT_EQ(back.reachability, NetworkReachability::ViaCarrier);
    EXPECT_EQ(back.key("launchRecordSalt"), "abcdefghijklmnopq");
    // Compared with the object that was saved: writing and reading must not move its folder under
    // that of out.json.
    EXPECT_EQ(back.packageRoot, s.packageRoot);
}

TEST(Settings, MalformedFilesAreRefusedNamingTheMember) {
    struct Row {
        const char* name;
        std::string text;
        const char* message;
    };
    // Each message is a fragment searched for inside what(), so the loader is free to put more
    // text around it. The last row nests 5000 arrays in an object and must be stopped by the depth
    // limit.
    const Row rows[] = {
        {"broken json", "{", "malformed JSON"},
        {"not an object", "[]", "top level must be a JSON object"},
        {"wrong type", R"({"inspectorPort": "9338"})", "\"inspectorPort\" has the wrong type"},
        {"port range", R"({"inspectorPort": 70000})", "inspectorPort must lie in 0..65535"},
        {"reachability", R"({"reachability": "wifi"})", "reachability must be none, carrier or lan"},
        {"screen size", R"({"screen": {"width": 0}})", "screen size must be positive"},
        {"key type", R"({"keys": {"serverConfigKey": 5}})", "must be a text"},
        // Integers are read as integers: no cut fraction, no float-to-int overflow.
        {"fraction", R"({"inspectorPort": 1.9})", "\"inspectorPort\" must be an integer in range"},
        {"huge float", R"({"inspectorPort": 1e300})", "\"inspectorPort\" must be an integer in range"},
        {"huge integer", R"({"memoryMB": 99999999999})", "\"memoryMB\" must be an integer in range"},
        {"negative huge", R"({"screen": {"width": -99999999999}})", "\"width\" must be an integer in range"},
        {"version code", R"({"android": {"versionCode": 2.5}})", "\"versionCode\" must be an integer in range"},
        {"limits type", R"({"limits": 5})", "\"limits\" must be an object"},
        {"limit fraction", R"({"limits": {"jsonDepth": 10.5}})", "\"jsonDepth\" must be a positive integer"},
        {"limit zero", R"({"limits": {"zipEntries": 0}})", "\"zipEntries\" must be a positive integer"},
        {"limit negative", R"({"limits": {"fetchBodyBytes": -1}})", "\"fetchBodyBytes\" must be a positive integer"},
        {"limit text", R"({"limits": {"uiElements": "9"}})", "\"uiElements\" must be a positive integer"},
        {"inspector flag", R"({"inspector": 1})", "\"inspector\" has the wrong type"},
        {"deep", "{\"x\": " + std::string(5000, '[') + std::string(5000, ']') + "}", "exceeds the limit jsonDepth"},
    };
    TempDir d;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto path = d.write("bad.json", r.text);
        try {
            Settings::load(path);
            // Reached only when load returned normally. The failure is not fatal, so the remaining
            // rows still run. An exception not derived from std::runtime_error is not caught here
            // and fails the test.
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(r.message), std::string::npos) << e.what();
        }
    }
}

TEST(Settings, KeysMustBeDeclaredOnceWithOneDefault) {
    // Repeating a declaration with the same default is allowed; a different default is a
    // programming error and throws std::logic_error.
    Settings::declareKey("testOnlyDigest", "00ff");
    EXPECT_NO_THROW(Settings::declareKey("testOnlyDigest", "00ff"));
    EXPECT_THROW(Settings::declareKey("testOnlyDigest", "11ee"), std::logic_error);
    Settings s;
    EXPECT_EQ(s.key("testOnlyDigest"), "00ff");
    // An undeclared name throws, so a misspelt key cannot pass for an empty one.
    EXPECT_THROW(s.key("neverDeclared"), std::out_of_range);
}

TEST(Settings, LimitsAndTheInspectorSwitchRoundTrip) {
    TempDir d;
    auto path = d.write("limits.json", R"({"inspector": false, "limits": {"jsonDepth": 64, "httpReplyBytes": 4096}})");
    Settings s = Settings::load(path);
    EXPECT_FALSE(s.inspector);
    EXPECT_EQ(s.limits.jsonDepth, 64u);
    EXPECT_EQ(s.limits.httpReplyBytes, 4096u);
    EXPECT_EQ(s.limits.zipEntries, Limits{}.zipEntries);  // members left out keep their defaults
    const auto saved = d.write("saved.json", s.toJson().dump());
    Settings again = Settings::load(saved);
    EXPECT_FALSE(again.inspector);
    EXPECT_EQ(again.limits.jsonDepth, 64u);
    EXPECT_EQ(again.limits.fetchBodyBytes, Limits{}.fetchBodyBytes);
    // The running engine puts its limits in force, and they end with it.
    {
        // The inner scope destroys the engine before the last check, which needs the default depth
        // back.
        Engine e(again);
        EXPECT_EQ(limits().jsonDepth, 64u);
    }
    EXPECT_EQ(limits().jsonDepth, Limits{}.jsonDepth);
}
