/*
 * Turns the command line into an Options value, then steps the engine frame by frame until a quit,
 * a limit or a stopped start-up ends the loop. parseArgs reports a bad argument by throwing, which
 * run answers with the usage exit code; exceptions from the later set-up and the loop become the
 * failure code. The locals of run are declared in dependency order: progress display, log hook,
 * engine, touch replay, signal handlers. They are destroyed in reverse on every return and throw,
 * so that order must stay.
 */
#include "apps/gamehost/GameHost.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cmath>
#include <filesystem>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <thread>

#include "apps/gamehost/ProgressLine.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Input.h"
#include "engine/Services.h"
#include "engine/touch/TouchScript.h"
#include "engine/Settings.h"
#include "launcher/GameLaunch.h"
#include "launcher/buildin/BuildinLoading.h"
#include "launcher/startup/HostComponents.h"

namespace gamehost {

namespace {

// Set by SIGINT or SIGTERM: the run quits as the scripts would, so the game instance is
// destroyed and its databases closed before the process ends.
std::atomic<bool> gStopAsked{false};

// Only stores to the atomic flag, since little else is allowed inside a signal handler; the frame
// loop does the actual quitting.
extern "C" void onStopSignal(int) { gStopAsked.store(true); }

int64_t parseCount(const std::string& flag, const std::string& text) {
    std::size_t used = 0;
    long long v = 0;
    try {
        v = std::stoll(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // stoll stops at the first character it cannot use, so "12x" leaves used at 2 against a size
    // of 3 and is refused. Text that is no number or overflows throws, leaving used at 0, which
    // fails the same test.
    if (used != text.size() || text.empty() || v < 1)
        throw std::invalid_argument(flag + " needs a whole number of at least 1, not \"" + text + "\"");
    return v;
}

double parseSeconds(const std::string& flag, const std::string& text, bool zeroAllowed) {
    std::size_t used = 0;
    double v = 0;
    try {
        v = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // stod also accepts "inf" and "nan", and a NaN would pass both comparisons with 0, hence the
    // isfinite test.
    if (used != text.size() || text.empty() || !std::isfinite(v) || v < 0 || (!zeroAllowed && v == 0))
        throw std::invalid_argument(flag + " needs a " + (zeroAllowed ? "number of at least 0" : "positive number") +
                                    ", not \"" + text + "\"");
    return v;
}

}  // namespace

const char* usage() {
    return "usage: gamehost --package DIR --persistent DIR [--settings FILE] [--frames N | --seconds S] [--fps F]\n"
           "                [--touches FILE]\n"
           "       gamehost --help\n";
}

Options parseArgs(const std::vector<std::string>& args) {
    Options o;
    // Options::fps starts at 60, so its value cannot show whether the flag was already seen.
    bool fpsGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Advances i past the value it returns, so the loop does not take that value for a flag.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw std::invalid_argument(a + " needs a value");
            return args[++i];
        };
        // Called before value(), so a repeated flag is reported as such even when its second value
        // is missing.
        auto once = [&](bool given) {
            if (given) throw std::invalid_argument(a + " is given twice");
        };
        if (a == "--package") {
            once(!o.package.empty());
            o.package = value();
        } else if (a == "--persistent") {
            once(!o.persistent.empty());
            o.persistent = value();
        } else if (a == "--settings") {
            once(!o.settings.empty());
            o.settings = value();
        } else if (a == "--frames") {
            once(o.frames.has_value());
            o.frames = parseCount(a, value());
        } else if (a == "--seconds") {
            once(o.seconds.has_value());
            o.seconds = parseSeconds(a, value(), false);
        } else if (a == "--touches") {
            once(!o.touches.empty());
            o.touches = value();
            // run() takes an empty string to mean that no script was asked for, so an empty value
            // must fail here instead of being ignored.
            if (o.touches.empty()) throw std::invalid_argument("--touches needs a file");
        } else if (a == "--fps") {
            once(fpsGiven);
            fpsGiven = true;
            o.fps = parseSeconds(a, value(), true);
        } else {
            throw std::invalid_argument("unknown argument \"" + a + "\"");
        }
    }
    if (o.package.empty()) throw std::invalid_argument("--package is required");
    if (o.persistent.empty()) throw std::invalid_argument("--persistent is required");
    if (o.frames && o.seconds) throw std::invalid_argument("--frames and --seconds cannot be given together");
    for (const std::string* v : {&o.package, &o.persistent}) {
        if (v->empty()) throw std::invalid_argument("a folder argument is empty");
    }
    return o;
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool terminal) {
    // Checked ahead of parsing, so the usage is printed even beside arguments that parseArgs would
    // refuse.
    if (std::find(args.begin(), args.end(), "--help") != args.end()) {
        out << usage();
        return kExitOk;
    }
    Options o;
    try {
        o = parseArgs(args);
    } catch (const std::invalid_argument& e) {
        err << "gamehost: " << e.what() << "\n" << usage();
        return kExitUsage;
    }
    namespace fs = std::filesystem;
    try {
        std::error_code ec;
        if (!fs::is_directory(o.package, ec)) throw std::runtime_error("no package folder " + o.package);
        // The error code is not read: the folder test that follows decides, whether the folder was
        // just made or already existed.
        fs::create_directories(o.persistent, ec);
        if (!fs::is_directory(o.persistent, ec))
            throw std::runtime_error("cannot make the persistent folder " + o.persistent);
        engine::Settings settings;
        if (!o.settings.empty()) {
            if (!fs::is_regular_file(o.settings, ec)) throw std::runtime_error("no settings file " + o.settings);
            settings = engine::Settings::load(o.settings);
        }
        // Set after the load, because loading replaces the whole settings object. Started in /srv,
        // "./pkg/../data" becomes "/srv/data".
        settings.packageRoot = fs::absolute(o.package).lexically_normal().string();
        settings.persistentRoot = fs::absolute(o.persistent).lexically_normal().string();

        // Read before anything starts, so a bad touch script stops the run at once.
        std::optional<engine::TouchScript> touchScript;
        if (!o.touches.empty()) touchScript = engine::TouchScript::load(o.touches);

        ProgressLine progress(out, err, terminal);
        // On a terminal the log is written around the progress line instead of across it.
        struct LogAroundProgress {
            std::uint64_t hook = 0;
            // A hook of 0 means none was added, so a run without a terminal leaves the console
            // echo alone.
            ~LogAroundProgress() {
                if (hook == 0) return;
                engine::Log::removeHook(hook);
                engine::Log::setConsoleEcho(true);
            }
        } logAround;
        if (terminal) {
            // The lambda holds progress by reference, so the hook must be removed before progress
            // is destroyed. The engine, declared later, is gone by then, so what it logs while
            // shutting down still passes through here.
            logAround.hook = engine::Log::addHook(
                [&progress](const std::string& condition, const std::string& stack, engine::LogType type) {
                    std::string line = std::string("[") + engine::logTypeName(type) + "] " + condition;
                    if (!stack.empty()) line += "\n" + stack;
                    progress.log(line);
                });
            engine::Log::setConsoleEcho(false);
        }

        engine::Engine engine(settings);
        // After the engine, so it lets go of the engine's input before the engine goes.
        std::optional<engine::TouchReplay> touches;
        if (touchScript) touches.emplace(std::move(*touchScript));
        Client::registerHostComponents();

        Client::loadStartScene();
        // Cleared before the handlers are installed: a request left from an earlier run in this
        // process is dropped, and a signal arriving after installation is kept.
        gStopAsked.store(false);
        std::signal(SIGINT, onStopSignal);
        std::signal(SIGTERM, onStopSignal);
        struct RestoreSignals {
            // Puts back the default action, not a handler that was set before run().
            ~RestoreSignals() {
                std::signal(SIGINT, SIG_DFL);
                std::signal(SIGTERM, SIG_DFL);
            }
        } restoreSignals;

        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        // 60 frames per second give a period of about 16.7 ms; a period of 0 skips the pacing at
        // the end of the loop.
        const auto period = o.fps > 0 ? std::chrono::duration<double>(1.0 / o.fps) : std::chrono::duration<double>(0);
        auto next = start;
        int64_t frames = 0;
        int64_t gameFrames = 0;
        for (;;) {
            // The quit is asked for before the step, so one more frame runs before the loop ends.
            if (gStopAsked.load()) engine.quit();
            engine.stepRealtime();
            ++frames;
            if (auto* screen = Client::BuildinLoading::Current(); screen != nullptr && screen->Visible())
                progress.show(screen->Title(), screen->Value(), screen->Max());
            else
                progress.hide();
            auto* launch = Client::GameLaunch::Inst;
            if (launch && !launch->StartupStopText().empty()) {
                progress.hide();
                err << "gamehost: the start-up stopped: " << launch->StartupStopText() << "\n";
                return kExitFailed;
            }
            // Tested after the step, so the frame in which Inited turns true is already game frame
            // 1. If that is step 100, "--frames 3" ends the loop after step 102.
            if (launch && launch->Inited) {
                // The touch script's clock starts with the first frame of the started game.
                if (touches && gameFrames == 0) touches->start(engine.services().input(), engine.time());
                ++gameFrames;
            }
            if (engine.quitRequested()) break;
            if (o.frames && gameFrames >= *o.frames) break;
            // Looked at once per frame, so a long frame can run past the limit; start-up time
            // counts too.
            if (o.seconds && std::chrono::duration<double>(Clock::now() - start).count() >= *o.seconds) break;
            if (period.count() > 0) {
                // Steps from the previous deadline, not from now, so small oversleeps do not add
                // up.
                next += std::chrono::duration_cast<Clock::duration>(period);
                const auto now = Clock::now();
                // A late frame moves the deadline to now. With a 16.7 ms period, a 50 ms frame
                // ends about 33 ms late; keeping the old deadline would make the next frames run
                // without a pause to catch up.
                if (next > now) std::this_thread::sleep_until(next);
                else next = now;
            }
        }
        // Closes an open progress line first, so the summary starts on a line of its own.
        progress.hide();
        auto* launch = Client::GameLaunch::Inst;
        out << "gamehost: " << frames << " frames, " << gameFrames << " of the started game"
            << (launch && launch->Inited ? "" : " (the game did not start)") << (engine.quitRequested() ? ", quit" : "")
            << "\n";
        return kExitOk;
    } catch (const std::exception& e) {
        // Unwinding has already destroyed the engine, the log hook and the progress display here,
        // so the message cannot land on a drawn line.
        err << "gamehost: " << e.what() << "\n";
        return kExitFailed;
    }
}

}  // namespace gamehost
