/*
 * Runs SafeWWW, a fetch with a time limit per attempt and a limit on attempts, against a local
 * CdnServer that can be told to answer 404 or to stall. Each fixture test has its own directory,
 * server, engine and host component; it constructs a fetch on the host and then steps the engine,
 * since the fetch moves forward only with the engine's frames. Tests that wait for a real answer
 * step in real time, while timeouts are driven by frames of a fixed length so that they can be
 * counted.
 */
#include "launcher/delivery/SafeWWW.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/Component.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/WebRequest.h"
#include "tools/cdn/CdnServer.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Client::SafeWWW;

namespace {

class Host : public engine::ComponentOf<Host> {};

class SafeWWWTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Log::setConsoleEcho(false);
        // Process id and test name keep test processes that run side by side out of each other's
        // files.
        mDir = fs::temp_directory_path() / ("gh-www-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(mDir);
        fs::create_directories(mDir / "root/version/Android");
        std::ofstream(mDir / "root/version/Android/version.txt") << "7\n";
        cdn::CdnServer::Options o;
        o.root = (mDir / "root").string();
        o.pkiDir = (mDir / "pki").string();
        // The server must exist before the engine, because the engine's settings take the CA file
        // from it.
        mServer = std::make_unique<cdn::CdnServer>(o);
        engine::Settings s;
        s.caFile = mServer->CaFile();
        mEngine = std::make_unique<engine::Engine>(s);
        mHost = &mEngine->createObject("host")->addComponent<Host>();
    }
    void TearDown() override {
        // The engine goes first, taking the host with it, while the server is still up. The
        // directory goes last because the server's root and key files lie in it.
        mEngine.reset();
        mServer.reset();
        fs::remove_all(mDir);
        engine::Log::setConsoleEcho(true);
    }
    // Real-time frames: the stall clock then follows the wall clock, as on a device.
    bool runRealtime(SafeWWW& w) {
        // A fetch that never ends fails its test after 30 s instead of hanging the run.
        auto until = Clock::now() + std::chrono::seconds(30);
        while (!w.isDone()) {
            if (Clock::now() > until) return false;
            mEngine->stepRealtime();
            std::this_thread::yield();
        }
        return true;
    }
    // Fixed frames of 0.25 s: a stalled attempt times out after 12 of them.
    int runFixed(SafeWWW& w, int maxFrames = 1000) {
        // Reaching maxFrames also ends the loop, so a caller must check isDone() before it trusts
        // the count.
        int frames = 0;
        while (!w.isDone() && frames < maxFrames) {
            mEngine->step(0.25);
            ++frames;
        }
        return frames;
    }
    std::string url() const { return mServer->Url("version/Android/version.txt"); }

    fs::path mDir;
    std::unique_ptr<cdn::CdnServer> mServer;
    std::unique_ptr<engine::Engine> mEngine;
    // Owned by the engine's object, so it dangles once mEngine is reset.
    Host* mHost = nullptr;
};

TEST_F(SafeWWWTest, FetchesIntoMemory) {
    // The arguments are the address, the seconds allowed per attempt, the most attempts and the
    // component the fetch runs on.
    SafeWWW w(url(), 3, 5, mHost);
    EXPECT_FALSE(w.isDone());
    ASSERT_TRUE(w.Error());
    EXPECT_EQ(*w.Error(), "");  // empty while the attempt runs
    ASSERT_TRUE(runRealtime(w));
    EXPECT_TRUE(w.succeeded());
    EXPECT_FALSE(w.Error() && !w.Error()->empty());
    ASSERT_TRUE(w.www());
    EXPECT_EQ(w.www()->text(), "7\n");
    EXPECT_EQ(w.attempts(), 1);
}

TEST_F(SafeWWWTest, AFailedAttemptIsRetriedAndTheSecondSucceeds) {
    // The last number of a fault is how many requests it hits: 1 spoils only the first, -1 spoils
    // every one.
    mServer->SetFault("version/Android/version.txt", {cdn::Fault::NotFound, 0, 1});
    SafeWWW w(url(), 3, 5, mHost);
    ASSERT_TRUE(runRealtime(w));
    EXPECT_TRUE(w.succeeded());
    EXPECT_EQ(w.attempts(), 2);
    EXPECT_EQ(w.www()->text(), "7\n");
    // The server's own record confirms that attempts() counts requests that really arrived.
    EXPECT_EQ(mServer->RequestsFor("version/Android/version.txt").size(), 2u);
}

TEST_F(SafeWWWTest, AnHttpErrorOnEveryAttemptEndsAfterMaxTry) {
    mServer->SetFault("version/Android/version.txt", {cdn::Fault::NotFound, 0, -1});
    // A limit of 4, unlike the 5 used elsewhere, shows that the count follows the argument.
    SafeWWW w(url(), 3, 4, mHost);
    ASSERT_TRUE(runRealtime(w));
    EXPECT_FALSE(w.succeeded());
    ASSERT_TRUE(w.Error());
    EXPECT_NE(w.Error()->find("404"), std::string::npos) << *w.Error();
    EXPECT_EQ(w.attempts(), 4);
    EXPECT_EQ(mServer->RequestsFor("version/Android/version.txt").size(), 4u);
}

TEST_F(SafeWWWTest, StalledAttemptsTimeOutAndAreAbortedBeforeTheNext) {
    mServer->SetFault("version/Android/version.txt", {cdn::Fault::Stall, 0, -1});
    SafeWWW w(url(), 3, 5, mHost);
    int frames = runFixed(w);
    ASSERT_TRUE(w.isDone());
    ASSERT_TRUE(w.Error());
    EXPECT_EQ(*w.Error(), "Request Time Out!");
    EXPECT_EQ(w.attempts(), 5);
    // About 3 s of 0.25 s frames per attempt (an attempt may start in the frame the last ended).
    EXPECT_GE(frames, 5 * 11);
    // For five attempts the bounds are 55 and 61 frames: 12 frames of 0.25 s make 3 s, one fewer
    // when attempts share a frame, and one spare frame at the end.
    EXPECT_LE(frames, 5 * 12 + 1);
    // Every timed-out request was aborted: none is left running.
    EXPECT_TRUE(w.www()->isDone());
    EXPECT_EQ(w.www()->error(), "request aborted");
    EXPECT_EQ(engine::WebClient::current().activeCount(), 0u);
}

TEST_F(SafeWWWTest, AStallThenASuccess) {
    mServer->SetFault("version/Android/version.txt", {cdn::Fault::Stall, 0, 1});
    SafeWWW w(url(), 3, 5, mHost);
    // The first attempt times out on fixed frames; the rest run in real time.
    for (int i = 0; i < 13 && w.attempts() < 2; ++i) mEngine->step(0.25);
    // The loop allows the 12 frames of the timeout plus one for the next start, and stops as soon
    // as the second attempt begins, so that attempt keeps nearly all of its 3 s for real time.
    EXPECT_EQ(w.attempts(), 2);
    ASSERT_TRUE(runRealtime(w));
    EXPECT_TRUE(w.succeeded());
    EXPECT_EQ(w.www()->text(), "7\n");
}

TEST_F(SafeWWWTest, DestroyingTheFetchAbortsItsRequest) {
    mServer->SetFault("version/Android/version.txt", {cdn::Fault::Stall, 0, -1});
    auto w = std::make_unique<SafeWWW>(url(), 3, 5, mHost);
    mEngine->step(0.25);
    // This handle keeps the request reachable after the fetch is gone, so its state can still be
    // read.
    auto request = w->www();
    ASSERT_TRUE(request);
    w.reset();
    EXPECT_TRUE(request->isDone());
    for (int i = 0; i < 3; ++i) mEngine->step(0.25);
    EXPECT_EQ(mHost->runningRoutineCount(), 0u);
    EXPECT_EQ(engine::WebClient::current().activeCount(), 0u);
}

TEST_F(SafeWWWTest, ReadsPackageFilesThroughFileAddresses) {
    SafeWWW w("file://" + (mDir / "root/version/Android/version.txt").string(), 3, 5, mHost);
    ASSERT_TRUE(runRealtime(w));
    EXPECT_TRUE(w.succeeded());
    EXPECT_EQ(w.www()->text(), "7\n");
    // A missing file is retried like an HTTP error, here up to the limit of 2.
    SafeWWW missing("file://" + (mDir / "nothere.txt").string(), 3, 2, mHost);
    ASSERT_TRUE(runRealtime(missing));
    EXPECT_FALSE(missing.succeeded());
    EXPECT_EQ(missing.attempts(), 2);
}

TEST(SafeWWWHost, NoLauncherAndNoHostIsAnError) {
    engine::Engine eng;
    EXPECT_THROW(SafeWWW("https://127.0.0.1:1/x"), std::logic_error);
}

}  // namespace
