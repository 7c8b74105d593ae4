#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "apps/gamehost/GameHost.h"
#include "tests/launcher/startup/StartupPackage.h"

namespace {

using Args = std::vector<std::string>;

struct BadArgs {
    Args args;
    std::string message;
};

class GameHostArgs : public ::testing::TestWithParam<BadArgs> {};

TEST_P(GameHostArgs, WrongCommandLinesExitWithUsage) {
    std::ostringstream out, err;
    EXPECT_EQ(gamehost::run(GetParam().args, out, err), gamehost::kExitUsage);
    EXPECT_NE(err.str().find(GetParam().message), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("usage: gamehost --package DIR --persistent DIR"), std::string::npos);
    EXPECT_TRUE(out.str().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, GameHostArgs,
    ::testing::Values(BadArgs{{}, "--package is required"},
                      BadArgs{{"--package", "p"}, "--persistent is required"},
                      BadArgs{{"--persistent", "q"}, "--package is required"},
                      BadArgs{{"--package"}, "--package needs a value"},
                      BadArgs{{"--package", "p", "--persistent", "q", "--frames", "10", "--seconds", "2"},
                              "--frames and --seconds cannot be given together"},
                      BadArgs{{"--package", "p", "--persistent", "q", "--frames", "0"}, "--frames needs a whole number"},
                      BadArgs{{"--package", "p", "--persistent", "q", "--frames", "12x"}, "not \"12x\""},
                      BadArgs{{"--package", "p", "--persistent", "q", "--frames", "-3"}, "--frames needs"},
                      BadArgs{{"--package", "p", "--persistent", "q", "--seconds", "0"}, "--seconds needs a positive number"},
                      BadArgs{{"--package", "p", "--persistent", "q", "--seconds", "nan"}, "--seconds needs"},
                      BadArgs{{"--package", "p", "--persistent", "q", "--fps", "-1"}, "--fps needs"},
                      BadArgs{{"--package", "p", "--package", "p2", "--persistent", "q"}, "--package is given twice"},
                      BadArgs{{"--package", "p", "--persistent", "q", "--verbose"}, "unknown argument \"--verbose\""},
                      BadArgs{{"--package", "p", "--persistent", "q", "--touches"}, "--touches needs a value"},
                      BadArgs{{"--package", "p", "--persistent", "q", "--touches", "a", "--touches", "b"},
                              "--touches is given twice"}));

TEST(GameHostArgs, GoodCommandLineIsRead) {
    auto o = gamehost::parseArgs({"--persistent", "q", "--package", "p", "--seconds", "2.5", "--fps", "0",
                                  "--settings", "s.json"});
    EXPECT_EQ(o.package, "p");
    EXPECT_EQ(o.persistent, "q");
    EXPECT_EQ(o.settings, "s.json");
    EXPECT_EQ(o.seconds, 2.5);
    EXPECT_FALSE(o.frames.has_value());
    EXPECT_EQ(o.fps, 0);
    EXPECT_EQ(gamehost::parseArgs({"--package", "p", "--persistent", "q"}).fps, 60);
    EXPECT_EQ(gamehost::parseArgs({"--package", "p", "--persistent", "q", "--touches", "t.txt"}).touches, "t.txt");
}

struct RunResult {
    int code = -1;
    std::string output;
};

// Runs the executable with output and errors to a file.
RunResult runGameHost(const std::string& args) {
    const auto log = startup_test::root().string() + "_run.log";
    const std::string cmd = std::string(GAMEHOST_EXE) + " " + args + " >" + log + " 2>&1";
    const int status = std::system(cmd.c_str());
    RunResult r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(log);
    std::stringstream ss;
    ss << in.rdbuf();
    r.output = ss.str();
    std::filesystem::remove(log);
    return r;
}

class GameHostRun : public ::testing::Test {
protected:
    void TearDown() override { mPackage.remove(); }
    std::string argsFor(const std::string& extra) {
        mPackage.write();
        const auto settings = startup_test::root() / "settings.json";
        mPackage.settings().save(settings.string());
        return "--package " + mPackage.package().string() + " --persistent " + mPackage.persistent().string() +
               " --settings " + settings.string() + " " + extra;
    }
    startup_test::StartupPackage mPackage;
};

TEST_F(GameHostRun, StartsAPackageAndExitsWhenTheFramesAreDone) {
    const RunResult r = runGameHost(argsFor("--frames 200 --fps 0"));
    EXPECT_EQ(r.code, gamehost::kExitOk) << r.output;
    EXPECT_NE(r.output.find("test launch ran"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(" frames, 200 of the started game\n"), std::string::npos) << r.output;
}

TEST_F(GameHostRun, TheGameIsTickedEveryFrameOnceStarted) {
    mPackage.modules["launch.js"] = "globalThis.launched = true;\n";
    mPackage.modules["gi.js"] =
        "export function init(gi) { globalThis.ticks = 0; gi.FrameTickDelegate = function (dt) {"
        " if (globalThis.launched && ++globalThis.ticks === 5) Logger.Info('fifth tick after launch'); }; }\n";
    const RunResult r = runGameHost(argsFor("--frames 200 --fps 0"));
    EXPECT_EQ(r.code, gamehost::kExitOk) << r.output;
    EXPECT_NE(r.output.find("fifth tick after launch"), std::string::npos) << r.output;
}

TEST_F(GameHostRun, TerminationQuitsAndClosesTheDatabases) {
    const std::string args = argsFor("--fps 120");
    const std::string log = startup_test::root().string() + "_term.log";
    const std::string cmd = "exec " + std::string(GAMEHOST_EXE) + " " + args + " >" + log + " 2>&1";
    pid_t pid = 0;
    const char* argv[] = {"/bin/sh", "-c", cmd.c_str(), nullptr};
    ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
    auto output = [&] {
        std::ifstream in(log);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    };
    // Poll, with a deadline, until the game runs, then ask it to stop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (output().find("test launch ran") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_NE(output().find("test launch ran"), std::string::npos) << output();
    ::kill(pid, SIGTERM);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        // Still running past the deadline: the test fails, the child does not outlive it.
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "gamehost did not stop on SIGTERM\n" << output();
    }
    ASSERT_TRUE(WIFEXITED(status)) << output();
    EXPECT_EQ(WEXITSTATUS(status), gamehost::kExitOk) << output();
    EXPECT_NE(output().find(", quit\n"), std::string::npos) << output();
    EXPECT_NE(output().find("close prf db"), std::string::npos) << output();
    std::filesystem::remove(log);
}

TEST_F(GameHostRun, StartUpFailureExitsWithTheError) {
    mPackage.breakServerConfigDigest = true;
    const RunResult r = runGameHost(argsFor("--frames 100000 --fps 0"));
    EXPECT_EQ(r.code, gamehost::kExitFailed) << r.output;
    EXPECT_NE(r.output.find("gamehost: the start-up stopped: Exception:\nstd::runtime_error: Error: check config file fail"),
              std::string::npos)
        << r.output;
}

TEST_F(GameHostRun, ATouchScriptIsReadBeforeTheRunAndReplayedInIt) {
    const auto touches = startup_test::root().string() + "_touches.txt";
    auto write = [&](const std::string& text) {
        std::ofstream(touches) << text;
    };
    write("0 1 10 10 began\n0.5 1 10 10 ended\n");
    RunResult r = runGameHost(argsFor("--frames 20 --fps 0 --touches " + touches));
    EXPECT_EQ(r.code, gamehost::kExitOk) << r.output;
    write("0 1 10 10 tapped\n");
    r = runGameHost(argsFor("--frames 20 --fps 0 --touches " + touches));
    EXPECT_EQ(r.code, gamehost::kExitFailed) << r.output;
    EXPECT_NE(r.output.find("touch script line 1: unknown phase \"tapped\""), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("test launch ran"), std::string::npos) << r.output;  // nothing started
    std::filesystem::remove(touches);
    r = runGameHost(argsFor("--frames 20 --fps 0 --touches " + touches));
    EXPECT_EQ(r.code, gamehost::kExitFailed) << r.output;
    EXPECT_NE(r.output.find("cannot read the touch script"), std::string::npos) << r.output;
}

TEST_F(GameHostRun, MissingFoldersAndFilesAreErrors) {
    const std::string base = startup_test::root().string();
    std::filesystem::create_directories(base);
    RunResult r = runGameHost("--package " + base + "/none --persistent " + base + "/p --frames 1");
    EXPECT_EQ(r.code, gamehost::kExitFailed);
    EXPECT_NE(r.output.find("no package folder"), std::string::npos) << r.output;
    std::filesystem::create_directories(base + "/empty");
    r = runGameHost("--package " + base + "/empty --persistent " + base + "/p --frames 1");
    EXPECT_EQ(r.code, gamehost::kExitFailed);
    EXPECT_NE(r.output.find("no start scene"), std::string::npos) << r.output;
    r = runGameHost("--package " + base + "/empty --persistent " + base + "/p --settings " + base + "/none.json");
    EXPECT_EQ(r.code, gamehost::kExitFailed);
    EXPECT_NE(r.output.find("no settings file"), std::string::npos) << r.output;
    r = runGameHost("--frames 1");
    EXPECT_EQ(r.code, gamehost::kExitUsage);
}

}  // namespace
