// gamehost: runs a content package headless.
//
//   gamehost --package DIR --persistent DIR [--settings FILE] [--frames N | --seconds S] [--fps F]
//            [--touches FILE]
//
// The package folder is the read-only package storage (launch record, server configuration,
// the platform folder with its bundles); the persistent folder is the writable storage, made
// when missing. Settings come from FILE (which must exist) or the defaults; the two folders of
// the command line replace the file's. The start scene is the first scene of the bundle
// "<package>/Android/scenes/start.assetpak"; its launcher runs the start-up.
// Frames are stepped on the steady clock, paced to F per second (60 unless given; 0 runs them
// back to back), until the first of: the scripts ask the application to quit, N frames of the
// started game have run (the frames of the start-up, whose fetches, downloads and unpacking take
// real time however fast frames go, are not counted), S seconds have passed since the start
// (without N or S it runs until the quit), or the start-up stops on a message box that waits for
// the user (no one can press its buttons here).
// --touches replays a touch script (engine/touch/TouchScript.h) as a finger on the screen: its
// times count from the first frame of the started game, each touch takes effect in the first
// frame at or after its time, and the first finger drives the pointer and primary button. A
// script that cannot be read or parsed is a failed start (exit 1).
// While the built-in loading screen is shown, its text and bar are displayed on out
// (apps/gamehost/ProgressLine.h): one updating line on a terminal, else its text once per change.
// SIGINT and SIGTERM quit the run the way the scripts would: the game instance is destroyed
// and its databases closed. The engine's log goes to the terminal (stderr).
// Exit codes: 0 after a quit or when the frames or seconds are done; 1 when the start-up
// stopped or the package cannot be started, the error on err; 2 for a wrong command line,
// with the usage on err. --help anywhere prints the usage on out and exits 0.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace gamehost {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

struct Options {
    std::string package;
    std::string persistent;
    std::string settings;
    std::optional<int64_t> frames;
    std::optional<double> seconds;
    double fps = 60;
    std::string touches;
};

// Throws std::invalid_argument naming the fault.
Options parseArgs(const std::vector<std::string>& args);

const char* usage();

// terminal: out is a terminal, so the loading screen is drawn there as one updating line (and
// the engine's log lines are written around it); otherwise a line per change of its text.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool terminal = false);

}  // namespace gamehost
