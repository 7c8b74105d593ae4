/*
 * Tests the location and unpacking of Android expansion files, using a temporary folder as device
 * storage and archives written on the spot. A check finds the main file and starts a worker thread
 * that unpacks it below persistent storage, while a routine on a host component shows the progress
 * frame by frame. The worker reports through static atomics and a final success or error, so tests
 * wait for the finish flag before they read results. As that state is shared by the process, the
 * worker is joined and the state reset around each test.
 */
#include "launcher/delivery/OBBUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/Component.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Zip.h"
#include "tests/launcher/delivery/DownloadFiles.h"

namespace fs = std::filesystem;
using Client::OBBUtil;
using Clock = std::chrono::steady_clock;

namespace {

// An empty component that exists only to carry the progress routine.
class Host : public engine::ComponentOf<Host> {};

engine::Bytes bytes(const std::string& s) { return engine::Bytes(s.begin(), s.end()); }

using download_test::readAll;

class OBBUtilTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Log::setConsoleEcho(false);
        mDir = fs::temp_directory_path() / ("gh-obb-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(mDir);
        fs::create_directories(mDir / "persistent");
        start("mounted");
    }
    // Joining comes first, because a worker still running would write into the folder that is
    // about to be deleted.
    void TearDown() override {
        OBBUtil::JoinWorker();
        mEngine.reset();
        OBBUtil::ResetCache();
        fs::remove_all(mDir);
        engine::Log::setConsoleEcho(true);
    }
    // Replaces the engine with one that has the given storage state. The old engine goes first,
    // and the reset makes the helper work out its paths from the new settings.
    void start(const std::string& state) {
        mEngine.reset();
        OBBUtil::ResetCache();
        engine::Settings s;
        s.persistentRoot = (mDir / "persistent").string();
        s.android.storageState = state;
        s.android.storageFolder = (mDir / "external").string();
        s.android.packageName = "com.test.game";
        s.android.versionCode = 7;
        mEngine = std::make_unique<engine::Engine>(s);
    }
    fs::path folder() const { return mDir / "external/Android/obb/com.test.game"; }
    // Follows the pattern main, version code, package name, so version 7 gives
    // main.7.com.test.game.obb.
    fs::path mainFile() const { return folder() / "main.7.com.test.game.obb"; }
    // Finishes the archive as well, so nothing can be added to it afterwards.
    void writeObb(const fs::path& p, engine::ZipWriter& zip) {
        fs::create_directories(p.parent_path());
        auto data = zip.finish();
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                  static_cast<std::streamsize>(data.size()));
    }
    // Returns false after 30 seconds, so that a stuck worker fails the test instead of hanging it.
    bool waitFinish() {
        auto until = Clock::now() + std::chrono::seconds(30);
        while (!OBBUtil::finish.load()) {
            if (Clock::now() > until) return false;
            std::this_thread::yield();
        }
        return true;
    }

    fs::path mDir;
    std::unique_ptr<engine::Engine> mEngine;
};

TEST_F(OBBUtilTest, PathsFollowTheStorageStateAndTheFilesPresent) {
    ASSERT_TRUE(OBBUtil::GetExpansionFilePath());
    EXPECT_EQ(*OBBUtil::GetExpansionFilePath(), folder().string());
    EXPECT_FALSE(OBBUtil::GetMainOBBPath());  // no file yet
    engine::ZipWriter z;
    z.add("assets/a.txt", bytes("a"));
    writeObb(mainFile(), z);
    // The same call gave nothing before the file was written; a missing file must therefore not be
    // remembered as the answer.
    ASSERT_TRUE(OBBUtil::GetMainOBBPath());
    EXPECT_EQ(*OBBUtil::GetMainOBBPath(), mainFile().string());
    EXPECT_FALSE(OBBUtil::GetPatchOBBPath());
    engine::ZipWriter p;
    p.add("x", bytes("x"));
    writeObb(folder() / "patch.7.com.test.game.obb", p);
    EXPECT_EQ(*OBBUtil::GetPatchOBBPath(), (folder() / "patch.7.com.test.game.obb").string());

    // The archives are still on disk, so the empty results come from the storage state alone.
    start("unmounted");
    EXPECT_FALSE(OBBUtil::GetExpansionFilePath());
    EXPECT_FALSE(OBBUtil::GetMainOBBPath());
    OBBUtil::checkUnzipObb();  // nothing to unpack
    // With nothing to unpack the flag is set when the call returns, so there is no need to wait.
    EXPECT_TRUE(OBBUtil::finish.load());
    EXPECT_FALSE(fs::exists(mDir / "persistent/a.txt"));
}

TEST_F(OBBUtilTest, UnpacksBelowPersistentStorageWithoutTheAssetsFolder) {
    std::ofstream(mDir / "persistent/old.txt") << "stale";
    fs::create_directories(mDir / "persistent/Android");
    // Longer than the new content on purpose: unless the file is cut on opening, old text would
    // remain behind "new".
    std::ofstream(mDir / "persistent/Android/a.txt") << "previous content, longer than the new one";
    engine::ZipWriter z;
    // Once "assets/" is removed this entry has no name left, and it must not disturb the others.
    z.add("assets/", {});
    z.add("assets/Android/a.txt", bytes("new"));
    z.add("assets/Android/version.txt", bytes("9"));
    z.add("assets/Android/sub/", {});
    // The folder name is removed wherever it occurs, not just at the front, so this file ends up
    // as JavaScript/x.bytes.
    z.add("assets/JavaScript/assets/x.bytes", bytes("js"));
    z.add("top.txt", bytes("top"));
    z.add("..assets//escape.txt", bytes("evil"));  // "../escape.txt" once "assets/" goes
    // Large enough to check that a longer entry arrives complete.
    std::string big(100000, 'b');
    z.add("assets/big.bin", bytes(big));
    writeObb(mainFile(), z);

    Host* host = &mEngine->createObject("host")->addComponent<Host>();
    OBBUtil::checkUnzipObb(host);
    ASSERT_TRUE(waitFinish());
    EXPECT_TRUE(OBBUtil::Succeeded());
    EXPECT_FALSE(OBBUtil::LastError());
    EXPECT_EQ(readAll(mDir / "persistent/Android/a.txt"), "new");
    EXPECT_EQ(readAll(mDir / "persistent/Android/version.txt"), "9");
    EXPECT_TRUE(fs::is_directory(mDir / "persistent/Android/sub"));
    EXPECT_EQ(readAll(mDir / "persistent/JavaScript/x.bytes"), "js");
    EXPECT_EQ(readAll(mDir / "persistent/top.txt"), "top");
    EXPECT_EQ(readAll(mDir / "persistent/big.bin"), big);
    EXPECT_EQ(readAll(mDir / "persistent/old.txt"), "stale");  // untouched
    // The entry must be written neither above the storage folder nor inside it; it is left out
    // while the rest of the unpacking still succeeds.
    EXPECT_FALSE(fs::exists(mDir / "escape.txt"));
    EXPECT_FALSE(fs::exists(mDir / "persistent/escape.txt"));
    // Counts unpacked bytes: 3 for "new", 1 for "9", 2 for "js", 3 for "top" and 100000 make
    // 100009. Folders and the rejected entry add nothing.
    EXPECT_EQ(OBBUtil::progress.load(), static_cast<int64_t>(3 + 1 + 2 + 3 + big.size()));
    // The maximum is the size of the archive file itself, not the sum of its unpacked entries.
    EXPECT_EQ(OBBUtil::maxPrg.load(), static_cast<int64_t>(fs::file_size(mainFile())));
    // The progress routine ends in the first frame that sees the worker finished.
    mEngine->step(0.1);
    EXPECT_EQ(host->runningRoutineCount(), 0u);
}

TEST_F(OBBUtilTest, ADamagedArchiveEndsWithFinishSetAndAnError) {
    fs::create_directories(folder());
    // The name is right, so the file is found and the failure comes from reading it as an archive.
    std::ofstream(mainFile()) << "this is not a zip archive";
    OBBUtil::checkUnzipObb();
    ASSERT_TRUE(waitFinish());
    // The finish flag is set after a failure too, so callers that wait for it must still ask
    // whether the work succeeded.
    EXPECT_FALSE(OBBUtil::Succeeded());
    ASSERT_TRUE(OBBUtil::LastError());
    EXPECT_NE(OBBUtil::LastError()->find(mainFile().string()), std::string::npos) << *OBBUtil::LastError();
}

TEST_F(OBBUtilTest, OnlyOneWorkerRunsAtATime) {
    engine::ZipWriter z;
    // 32 MiB of zeros keep the worker busy long enough for the second call below to meet it still
    // running.
    z.add("assets/zeros.bin", engine::Bytes(32u << 20, 0));  // long to unpack, tiny to store
    writeObb(mainFile(), z);
    ASSERT_TRUE(OBBUtil::unzip(mainFile().string()));
    EXPECT_FALSE(OBBUtil::finish.load());
    // The return value tells whether a worker was started; a refused call leaves the running one
    // alone.
    EXPECT_FALSE(OBBUtil::unzip(mainFile().string()));  // refused while the first runs
    ASSERT_TRUE(waitFinish());
    EXPECT_TRUE(OBBUtil::Succeeded());
    EXPECT_EQ(OBBUtil::progress.load(), int64_t{32} << 20);
    EXPECT_EQ(fs::file_size(mDir / "persistent/zeros.bin"), 32u << 20);
    // Once it has ended another may start.
    OBBUtil::progress = 0;
    // The target file exists from the first run, so this also unpacks over a file already there.
    ASSERT_TRUE(OBBUtil::unzip(mainFile().string()));
    ASSERT_TRUE(waitFinish());
    EXPECT_TRUE(OBBUtil::Succeeded());
}

TEST_F(OBBUtilTest, TheProgressRoutineShowsEachFrameUntilTheWorkerEnds) {
    engine::ZipWriter z;
    z.add("assets/zeros.bin", engine::Bytes(16u << 20, 0));
    writeObb(mainFile(), z);
    struct Shown { int64_t p, m; std::string title; };
    std::vector<Shown> shown;
    // The callback refers to a local vector but is stored in a static, so it has to be cleared
    // before the test ends.
    OBBUtil::ProgressView = [&](int64_t p, int64_t m, const std::string& t) { shown.push_back({p, m, t}); };
    Host* host = &mEngine->createObject("host")->addComponent<Host>();
    OBBUtil::checkUnzipObb(host);
    // The routine's first step runs at once, while the worker has just started.
    ASSERT_GE(shown.size(), 1u);
    auto until = Clock::now() + std::chrono::seconds(30);
    while (host->runningRoutineCount() > 0 && Clock::now() < until) mEngine->step(0.02);
    OBBUtil::ProgressView = nullptr;
    EXPECT_EQ(host->runningRoutineCount(), 0u);
    EXPECT_TRUE(OBBUtil::Succeeded());
    // Each title must belong to the very numbers passed along with it, even though the worker
    // keeps counting in the meantime.
    for (auto& s : shown) EXPECT_EQ(s.title, OBBUtil::ProgressTitle(s.p, s.m));
    // Compares each report with the one before it: progress may stand still between frames but
    // never go back.
    for (size_t i = 1; i < shown.size(); ++i) EXPECT_GE(shown[i].p, shown[i - 1].p);
}

TEST_F(OBBUtilTest, WithoutAUserInterfaceTheProgressIsNotShownButTheUnpackingEnds) {
    engine::ZipWriter z;
    z.add("assets/a.txt", bytes("a"));
    // Gives the worker enough to do for several frames, so that a warning repeated in each frame
    // would be noticed.
    z.add("assets/zeros.bin", engine::Bytes(16u << 20, 0));
    writeObb(mainFile(), z);
    std::vector<std::string> warnings;
    // Keeps warnings only, so ordinary log lines do not upset the count below.
    auto hook = engine::Log::addHook([&](const std::string& text, const std::string&, engine::LogType type) {
        if (type == engine::LogType::Warning) warnings.push_back(text);
    });
    // No progress callback is set here, so the routine turns to the built-in loading screen.
    Host* host = &mEngine->createObject("host")->addComponent<Host>();
    OBBUtil::checkUnzipObb(host);  // no UI toolkit: the loading screen cannot be built
    auto until = Clock::now() + std::chrono::seconds(30);
    while (host->runningRoutineCount() > 0 && Clock::now() < until) mEngine->step(0.02);
    engine::Log::removeHook(hook);
    EXPECT_EQ(host->runningRoutineCount(), 0u);
    EXPECT_TRUE(OBBUtil::Succeeded());
    EXPECT_EQ(readAll(mDir / "persistent/a.txt"), "a");
    ASSERT_EQ(warnings.size(), 1u);  // said once, not every frame
    EXPECT_NE(warnings[0].find("expansion file progress not shown"), std::string::npos) << warnings[0];
}

TEST(OBBUtilTitle, MegabytesWithOneDecimal) {
    // A megabyte is 1048576 bytes: 5242880 gives 5.0 and 1572864 gives 1.5. A single byte shows as
    // 0.0, and 1023 bytes above three megabytes still show as 3.0.
    struct Case { int64_t p, m; const char* title; };
    for (const Case& c : {Case{5242880, 10485760, "obb:5.0mb/10.0mb"}, Case{0, 1, "obb:0.0mb/0.0mb"},
                          Case{1572864, 1048576 * 3 + 1023, "obb:1.5mb/3.0mb"}})
        EXPECT_EQ(OBBUtil::ProgressTitle(c.p, c.m), c.title);
}

}  // namespace
