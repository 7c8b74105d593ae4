// Scripts reach the expansion-file helper under its own name.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/script/JSManager.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Zip.h"
#include "launcher/delivery/DeliveryTypes.h"
#include "launcher/delivery/OBBUtil.h"

namespace fs = std::filesystem;
using Client::OBBUtil;

namespace {

// The helper's state is static and outlives a test, so it is reset both before and after each one.
class OBBUtilScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Log::setConsoleEcho(false);
        // The types are registered before any script manager is created in the test body.
        Client::RegisterDeliveryTypes();
        mDir = fs::temp_directory_path() / ("gh-obbjs-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(mDir);
        fs::create_directories(mDir / "persistent");
        OBBUtil::ResetCache();
        engine::Settings s;
        s.persistentRoot = (mDir / "persistent").string();
        // This folder is not created here, so at first no expansion file can be found.
        s.android.storageFolder = (mDir / "external").string();
        s.android.packageName = "com.test.js";
        s.android.versionCode = 4;
        mEngine = std::make_unique<engine::Engine>(s);
    }
    // The worker writes below the test folder, so it has to end before the engine and the folder
    // are removed.
    void TearDown() override {
        OBBUtil::JoinWorker();
        mEngine.reset();
        OBBUtil::ResetCache();
        fs::remove_all(mDir);
        engine::Log::setConsoleEcho(true);
    }
    // Wraps the text in a function, so the body can use return; the array it returns is read by
    // index.
    static script::ObjectArray run(GCore::JSManager& js, const std::string& body) {
        return js.DoString("(function () {" + body + "})");
    }
    fs::path mDir;
    std::unique_ptr<engine::Engine> mEngine;
};

TEST_F(OBBUtilScriptTest, ScriptsFindAndUnpackTheExpansionFile) {
    GCore::JSManager js(nullptr, GCore::JSManager::Options{0});
    // A missing path reaches the script as null, and finish is already true before any unpacking
    // has begun.
    auto r = run(js, R"(
        const O = Client.OBBUtil;
        return [O.GetMainOBBPath() === null, O.GetExpansionFilePath(), O.Environment_MediaMounted, O.finish];
    )");
    ASSERT_EQ(r.size(), 4u);
    EXPECT_TRUE(r.at(0).As<bool>());
    EXPECT_EQ(r.at(1).As<std::string>(), (mDir / "external/Android/obb/com.test.js").string());
    EXPECT_EQ(r.at(2).As<std::string>(), "mounted");
    EXPECT_TRUE(r.at(3).As<bool>());

    // The file name is built from the version code 4 and the package name in the settings.
    fs::path obb = mDir / "external/Android/obb/com.test.js/main.4.com.test.js.obb";
    fs::create_directories(obb.parent_path());
    engine::ZipWriter z;
    z.add("assets/Android/version.txt", engine::Bytes{'5'});
    auto data = z.finish();
    std::ofstream(obb, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                              static_cast<std::streamsize>(data.size()));
    // The script writes the counter and starts the worker itself; the path it returns shows which
    // file it was given.
    auto p = run(js, R"(
        const O = Client.OBBUtil;
        const path = O.GetMainOBBPath();
        O.progress = 0;
        O.unzip(path);
        return [path];
    )");
    EXPECT_EQ(p.at(0).As<std::string>(), obb.string());
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!OBBUtil::finish.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    // finish says only that the worker has ended; success has to be asked for separately.
    ASSERT_TRUE(OBBUtil::Succeeded());
    std::ifstream in(mDir / "persistent/Android/version.txt");
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "5");
    auto after = run(js, "return [Client.OBBUtil.finish, Client.OBBUtil.progress];");
    EXPECT_TRUE(after.at(0).As<bool>());
    // The archive's only entry holds one byte, so the counter ends at 1.
    EXPECT_EQ(after.at(1).As<int64_t>(), 1);
}

}  // namespace
