/*
 * Checks the game host from two sides: argument parsing and progress-line drawing are called
 * in-process, while whole runs start the real executable and are judged by exit code and captured
 * text. The run tests share a fixture that writes a small package to disk and builds the command
 * line for it, so a test must alter the package before asking for the arguments. Runs go through
 * the shell with output to a file, except the terminal test, which puts the host on a
 * pseudo-terminal to see its redrawn line. The tests that wait on a child themselves do so against
 * a deadline.
 */
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "apps/gamehost/GameHost.h"
#include "apps/gamehost/ProgressLine.h"
#include "tests/launcher/startup/StartupPackage.h"

namespace {

using Args = std::vector<std::string>;

// One refused command line and a fragment its error text must contain; a fragment is enough, so
// the rows need not repeat whole messages.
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
    // The complaint and the usage text belong on the error stream alone, so a caller reading
    // standard output gets nothing from a refused command line.
    EXPECT_TRUE(out.str().empty());
}

// The rows cover missing, repeated, conflicting, unknown and valueless options, and numbers out of
// range. With no arguments at all, --package is the one reported. "12x" must be refused as a whole
// and quoted back rather than read as 12, and "nan" needs a row of its own because it parses as a
// number yet is not positive.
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
    // The options come in a different order from the usage text, showing that position does not
    // matter.
    auto o = gamehost::parseArgs({"--persistent", "q", "--package", "p", "--seconds", "2.5", "--fps", "0",
                                  "--settings", "s.json"});
    EXPECT_EQ(o.package, "p");
    EXPECT_EQ(o.persistent, "q");
    EXPECT_EQ(o.settings, "s.json");
    // Exact comparison works here because 2.5 has an exact binary form.
    EXPECT_EQ(o.seconds, 2.5);
    EXPECT_FALSE(o.frames.has_value());
    // Zero is a valid rate, unlike the -1 in the table above, and is kept as given instead of
    // being replaced by the default of 60 checked below.
    EXPECT_EQ(o.fps, 0);
    EXPECT_EQ(gamehost::parseArgs({"--package", "p", "--persistent", "q"}).fps, 60);
    EXPECT_EQ(gamehost::parseArgs({"--package", "p", "--persistent", "q", "--touches", "t.txt"}).touches, "t.txt");
}

// A code of -1 stands for a run without a normal exit, so it cannot be mistaken for an exit
// status, which lies in 0..255.
struct RunResult {
    int code = -1;
    std::string output;
};

// Runs the executable with output and errors to a file.
RunResult runGameHost(const std::string& args) {
    // Appending to the root's path puts the log beside that folder, not inside it.
    const auto log = startup_test::root().string() + "_run.log";
    // The order of the redirections matters: errors are sent to wherever output goes at that
    // moment, so the file has to come first. The shell splits args at spaces, so paths in it must
    // not contain any.
    const std::string cmd = std::string(GAMEHOST_EXE) + " " + args + " >" + log + " 2>&1";
    const int status = std::system(cmd.c_str());
    RunResult r;
    // system returns a wait status, not the exit code: on Linux an exit with 3 arrives as 768, and
    // WEXITSTATUS brings it back to 3.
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
    // Writes the package and its settings file as a side effect, then returns the options naming
    // them with extra at the end. Changes to mPackage made after this call do not reach the files.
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
    // The leading space and word leave the total frame count open while pinning the frames of the
    // started game at 200, so frames spent on starting up do not count towards the limit.
    EXPECT_NE(r.output.find(" frames, 200 of the started game\n"), std::string::npos) << r.output;
}

TEST_F(GameHostRun, TheGameIsTickedEveryFrameOnceStarted) {
    mPackage.modules["launch.js"] = "globalThis.launched = true;\n";
    // The counter moves only once launch.js has set its flag, so ticks before the launch cannot
    // produce the message. The strict comparison with 5 logs it a single time, although 200 frames
    // follow the start.
    mPackage.modules["gi.js"] =
        "export function init(gi) { globalThis.ticks = 0; gi.FrameTickDelegate = function (dt) {"
        " if (globalThis.launched && ++globalThis.ticks === 5) Logger.Info('fifth tick after launch'); }; }\n";
    const RunResult r = runGameHost(argsFor("--frames 200 --fps 0"));
    EXPECT_EQ(r.code, gamehost::kExitOk) << r.output;
    EXPECT_NE(r.output.find("fifth tick after launch"), std::string::npos) << r.output;
}

TEST_F(GameHostRun, TerminationQuitsAndClosesTheDatabases) {
    // No frame or time limit is given, so the run has to be ended by the signal.
    const std::string args = argsFor("--fps 120");
    const std::string log = startup_test::root().string() + "_term.log";
    // exec makes the host take over the shell's process, so the spawned pid is the host's own.
    // Without it SIGTERM would go to the shell and the wait below would report the shell's end.
    const std::string cmd = "exec " + std::string(GAMEHOST_EXE) + " " + args + " >" + log + " 2>&1";
    pid_t pid = 0;
    const char* argv[] = {"/bin/sh", "-c", cmd.c_str(), nullptr};
    ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
    // Opens the log afresh on each call, because the child is still writing to it while the test
    // polls.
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
    // waitpid with WNOHANG returns 0 as long as the child runs. The deadline is the one set before
    // the start, so starting and stopping share the 60 seconds.
    while (::waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // If the loop has already collected the child, this call returns -1 and leaves status as it
    // was, so the normal path goes on. A child that ended just after the deadline is collected
    // here instead, and only a result of 0 means it is still running.
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        // Still running past the deadline: the test fails, the child does not outlive it.
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "gamehost did not stop on SIGTERM\n" << output();
    }
    // A process that dies of an unhandled SIGTERM does not count as exited, so this shows that the
    // host caught the signal and left by itself.
    ASSERT_TRUE(WIFEXITED(status)) << output();
    EXPECT_EQ(WEXITSTATUS(status), gamehost::kExitOk) << output();
    EXPECT_NE(output().find(", quit\n"), std::string::npos) << output();
    EXPECT_NE(output().find("close prf db"), std::string::npos) << output();
    std::filesystem::remove(log);
}

TEST_F(GameHostRun, StartUpFailureExitsWithTheError) {
    mPackage.breakServerConfigDigest = true;
    // The frame limit is far above what the other runs use, so the expected end is the failed
    // start-up and not a used-up frame count. The digest is broken before argsFor because that
    // call writes the package.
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
    // A well-formed script with one touch that begins and ends, as the counterpart to the two
    // failures below.
    write("0 1 10 10 began\n0.5 1 10 10 ended\n");
    RunResult r = runGameHost(argsFor("--frames 20 --fps 0 --touches " + touches));
    EXPECT_EQ(r.code, gamehost::kExitOk) << r.output;
    // Replaces the file under the same path, so the arguments differ in nothing but the script's
    // content. Line numbers in the error start at 1.
    write("0 1 10 10 tapped\n");
    r = runGameHost(argsFor("--frames 20 --fps 0 --touches " + touches));
    EXPECT_EQ(r.code, gamehost::kExitFailed) << r.output;
    EXPECT_NE(r.output.find("touch script line 1: unknown phase \"tapped\""), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("test launch ran"), std::string::npos) << r.output;  // nothing started
    // Removing the file is also the set-up for the last case: the same path now names a script
    // that cannot be read.
    std::filesystem::remove(touches);
    r = runGameHost(argsFor("--frames 20 --fps 0 --touches " + touches));
    EXPECT_EQ(r.code, gamehost::kExitFailed) << r.output;
    EXPECT_NE(r.output.find("cannot read the touch script"), std::string::npos) << r.output;
}

// Builds its command lines by hand instead of through argsFor, which would write a complete
// package. Problems found on disk give the failure code, whereas a missing option gives the usage
// code.
TEST_F(GameHostRun, MissingFoldersAndFilesAreErrors) {
    const std::string base = startup_test::root().string();
    std::filesystem::create_directories(base);
    RunResult r = runGameHost("--package " + base + "/none --persistent " + base + "/p --frames 1");
    EXPECT_EQ(r.code, gamehost::kExitFailed);
    EXPECT_NE(r.output.find("no package folder"), std::string::npos) << r.output;
    // The folder now exists but holds nothing, so the run gets past the folder check and stops at
    // the missing start scene.
    std::filesystem::create_directories(base + "/empty");
    r = runGameHost("--package " + base + "/empty --persistent " + base + "/p --frames 1");
    EXPECT_EQ(r.code, gamehost::kExitFailed);
    EXPECT_NE(r.output.find("no start scene"), std::string::npos) << r.output;
    // The package is still the empty one, yet the settings file is what gets reported, so it has
    // to be checked before the start scene.
    r = runGameHost("--package " + base + "/empty --persistent " + base + "/p --settings " + base + "/none.json");
    EXPECT_EQ(r.code, gamehost::kExitFailed);
    EXPECT_NE(r.output.find("no settings file"), std::string::npos) << r.output;
    r = runGameHost("--frames 1");
    EXPECT_EQ(r.code, gamehost::kExitUsage);
}

// Scripts that show the loading screen for twelve frames, two texts of six frames each, then
// hide it and log.
const char* kLoadingScreenScript =
    "export function init(gi) { let ticks = 0; gi.FrameTickDelegate = function (dt) {"
    " const L = Client.BuildinLoading.Inst; ++ticks;"
    " if (ticks <= 12) { L.SetVisable(true); L.SetValue(ticks, 12, ticks <= 6 ? 'unpacking' : 'loading maps'); }"
    " else if (ticks === 13) { L.SetVisable(false); Logger.Info('progress done'); } }; }\n";

size_t countOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    // Moving on by one character instead of by the length of part lets matches overlap. That
    // matters for parts framed by newlines: in "\nx\nx\n" the two matches of "\nx\n" share the
    // middle newline, and both count.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(GameHostProgress, TheTerminalFormIsOneLineRedrawnInPlace) {
    // The bar has 24 cells: 3 of 12 fills 6 of them, and the percentage is padded to three places
    // so that the line keeps its width. The next three cases fix the edges: a maximum of 0 draws
    // an empty bar, and values outside the range are held at 0 and 100 percent.
    EXPECT_EQ(gamehost::ProgressLine::render("unpacking", 3, 12), "unpacking [######------------------]  25%");
    EXPECT_EQ(gamehost::ProgressLine::render("", 5, 0), "[------------------------]   0%");
    EXPECT_EQ(gamehost::ProgressLine::render("x", 20, 10), "x [########################] 100%");
    EXPECT_EQ(gamehost::ProgressLine::render("x", -1, 10), "x [------------------------]   0%");

    std::ostringstream out, logs;
    {
        // The last argument selects the terminal form. The inner scope ends the object before the
        // comparison, as its destructor writes the final newline.
        gamehost::ProgressLine line(out, logs, true);
        line.show("unpacking", 3, 12);
        line.show("unpacking", 3, 12);  // nothing changed: nothing drawn
        line.log("[Log] a log line");
        line.show("unpacking", 6, 12);
        line.hide();
        line.hide();
        line.log("[Log] after");
        line.show("loading", 1, 2);
    }  // the display ends its line
    // The log call wipes the line, writes to the other stream and draws the same state again,
    // which is why 25% appears twice. The step to 6 of 12 then draws over it. The first hide ends
    // the line with a newline and the second adds nothing, and a log after hiding leaves this
    // stream alone. The escape at the end of each drawing erases what a longer earlier text would
    // leave behind.
    EXPECT_EQ(out.str(),
              "\runpacking [######------------------]  25%\x1b[K"
              "\r\x1b[K\runpacking [######------------------]  25%\x1b[K"
              "\runpacking [############------------]  50%\x1b[K\n"
              "\rloading [############------------]  50%\x1b[K\n");
    EXPECT_EQ(logs.str(), "[Log] a log line\n[Log] after\n");
}

TEST(GameHostProgress, ThePipedFormIsALinePerChangeOfTheText) {
    std::ostringstream out, logs;
    gamehost::ProgressLine line(out, logs, false);
    line.show("unpacking", 1, 12);
    line.show("unpacking", 2, 12);
    line.log("[Log] beside");
    line.show("loading maps", 7, 12);
    line.hide();
    line.show("loading maps", 8, 12);  // shown again: printed again
    // The step from 1 to 2 keeps its text and prints nothing. Hiding makes the form forget the
    // last text, so "loading maps" appears a second time although it did not change.
    EXPECT_EQ(out.str(), "unpacking\nloading maps\nloading maps\n");
    EXPECT_EQ(logs.str(), "[Log] beside\n");
}

TEST_F(GameHostRun, PipedTheLoadingScreenIsALinePerText) {
    mPackage.modules["gi.js"] = kLoadingScreenScript;
    const RunResult r = runGameHost(argsFor("--frames 30 --fps 0"));
    EXPECT_EQ(r.code, gamehost::kExitOk) << r.output;
    // The newlines on both sides require the text to stand as a whole line, and the count of one
    // shows that six frames with the same text print it once.
    EXPECT_EQ(countOf(r.output, "\nunpacking\n"), 1u) << r.output;
    EXPECT_EQ(countOf(r.output, "\nloading maps\n"), 1u) << r.output;
    EXPECT_LT(r.output.find("\nunpacking\n"), r.output.find("\nloading maps\n"));
    EXPECT_NE(r.output.find("progress done"), std::string::npos) << r.output;
    // With output going to a file, neither the carriage return nor the erase sequence of the
    // terminal form may appear.
    EXPECT_EQ(r.output.find('\r'), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("\x1b[K"), std::string::npos) << r.output;
}

// The host on a pseudo-terminal: its standard output and errors are the terminal.
TEST_F(GameHostRun, OnATerminalTheLoadingScreenIsOneUpdatingLine) {
    mPackage.modules["gi.js"] = kLoadingScreenScript;
    const std::string args = argsFor("--frames 30 --fps 0");
    std::vector<std::string> words;
    std::istringstream split(args);
    // Splits at white space as the shell does in the other runs, so the paths must not contain
    // any.
    for (std::string w; split >> w;) words.push_back(w);
    std::vector<char*> argv;
    std::string program = GAMEHOST_EXE;
    argv.push_back(program.data());
    // Pointers are taken only after words is complete, since a growing vector may move its strings
    // and leave earlier pointers dangling. The child uses them after the fork, so words and
    // program have to outlive it.
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    // The child either becomes the host or leaves at once with 127. Returning from here would run
    // the rest of the test program a second time.
    if (pid == 0) {
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    std::string output;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Reads while the host runs instead of waiting for its end first, because a terminal's buffer
    // is small and a host blocked on a full one would not finish. Each poll waits at most for the
    // time left; leaving the loop with ended still false means the deadline or a poll error, and
    // the child is killed below.
    while (!ended) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[4096];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) ended = true;  // EIO once the child has let go of the terminal, at its exit
        else output.append(buffer, static_cast<size_t>(n));
    }
    int status = 0;
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ::close(master);
        FAIL() << "gamehost did not finish\n" << output;
    }
    ::waitpid(pid, &status, 0);
    ::close(master);
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), gamehost::kExitOk) << output;
    // Every state is drawn over the last in place; none is a line of its own.
    for (int tick = 1; tick <= 12; ++tick) {
        // The expected text comes from the same render function as the display. Twelve ticks on 24
        // cells add two marks each, and the percentages all differ, so no state can be counted as
        // another.
        const std::string state = gamehost::ProgressLine::render(tick <= 6 ? "unpacking" : "loading maps", tick, 12);
        // The last one twice: it is drawn again after the log line below.
        EXPECT_EQ(countOf(output, "\r" + state + "\x1b[K"), tick == 12 ? 2u : 1u) << state << "\n" << output;
    }
    // A drawing that followed a newline directly, without a carriage return, would be a line of
    // its own, as in the piped form.
    EXPECT_EQ(countOf(output, "\nunpacking"), 0u) << output;
    EXPECT_EQ(countOf(output, "\nloading maps"), 0u) << output;
    // The log line in the middle wipes the progress line, stands alone and the line comes back.
    const std::string last = gamehost::ProgressLine::render("loading maps", 12, 12);
    // The script hides the screen before it logs, yet the line is still on display when the log
    // text arrives, so the expected order is the last state, the wipe, the log line, the state
    // again and then the closing newline.
    const size_t logged = output.find("\r" + last + "\x1b[K\r\x1b[K[Log] progress done");
    ASSERT_NE(logged, std::string::npos) << output;
    // A terminal turns the newline the host writes into a carriage return and a newline, so line
    // ends are looked for in that form here.
    const size_t after = output.find("\r\n", logged);
    ASSERT_NE(after, std::string::npos);
    const std::string redrawn = "\r\n\r" + last + "\x1b[K\r\n";
    EXPECT_EQ(output.substr(after, redrawn.size()), redrawn) << output;
    EXPECT_NE(output.find(" frames, 30 of the started game"), std::string::npos) << output;
}

}  // namespace
