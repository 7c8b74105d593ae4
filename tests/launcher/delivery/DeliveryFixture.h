// A package and a persistent storage folder per test process, one engine over them, a host
// object for routines, and a log capture. The content loader keeps the persistent root for
// the life of the process, so every test of one process shares the same root.
#pragma once

#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/Component.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Routine.h"
#include "engine/Settings.h"
#include "launcher/BundleLoader.h"

namespace delivery_test {

namespace fs = std::filesystem;

// Adds nothing to its base; it exists because runToEnd needs a component to call startRoutine on,
// and SetUp attaches this one to the host object.
class RoutineHost : public engine::ComponentOf<RoutineHost> {};

// Collects log entries from construction to destruction. The hook captures this, so the object has
// to stay at one address while it is registered; the mutex member already rules out copying and
// moving. The lock guards mLines, so a reader can't meet a half-done push_back if a line is logged
// from another thread.
class LogCapture {
public:
    LogCapture() {
        mId = engine::Log::addHook([this](const std::string& c, const std::string& s, engine::LogType) {
            std::lock_guard<std::mutex> g(mLock);
            mLines.push_back(c + "\n" + s);
        });
    }
    ~LogCapture() { engine::Log::removeHook(mId); }
    // Both strings of a log call are stored as one entry joined by a newline, so a text found in
    // either of them matches.
    bool contains(const std::string& text) const {
        std::lock_guard<std::mutex> g(mLock);
        for (const auto& l : mLines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    std::string all() const {
        std::lock_guard<std::mutex> g(mLock);
        std::string out;
        for (const auto& l : mLines) out += l + "\n";
        return out;
    }

private:
    mutable std::mutex mLock;
    std::vector<std::string> mLines;
    std::uint64_t mId = 0;
};

// Takes inner by value so that the coroutine frame owns it across suspensions, while finished and
// error refer to the locals of runToEnd. An exception is stored rather than let out into the
// engine's stepping, and finished is set on both paths, so a failing routine ends the wait too.
inline engine::Routine finishFlag(engine::Routine inner, bool& finished, std::exception_ptr& error) {
    try {
        co_await std::move(inner);
    } catch (...) {
        error = std::current_exception();
    }
    finished = true;
}

// Runs a routine on host, stepping real-time frames of engine until it ends (deadline 60 s);
// its exception is raised here.
inline void runToEnd(engine::Engine& engine, engine::Component& host, engine::Routine r) {
    bool finished = false;
    std::exception_ptr error;
    host.startRoutine(finishFlag(std::move(r), finished, error));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!finished) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "routine did not end";
        engine.stepRealtime();
        std::this_thread::yield();
    }
    // Rethrown only after the loop, so the exception reaches the test through its own call stack
    // and errorOf can catch it.
    if (error) std::rethrow_exception(error);
}

inline fs::path root() {
    // The process id keeps test processes that run side by side apart, which matters because SetUp
    // and TearDown delete the whole tree.
    static const fs::path r = fs::temp_directory_path() / ("gh_delivery_" + std::to_string(::getpid()));
    return r;
}

class DeliveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(root());
        fs::create_directories(persistent());
        fs::create_directories(package() / "Android");
        // The folders exist before the engine is built on them. settings() is virtual, so a
        // derived fixture can change what the engine starts with.
        mEngine = std::make_unique<engine::Engine>(settings());
        mHostObject = mEngine->createObject("host");
        mHost = &mHostObject->addComponent<RoutineHost>();
    }
    void TearDown() override {
        // The host pointer and object reference are dropped before the engine they came from. The
        // two loader statics outlive a test, so they are reset to keep one test's values from
        // reaching the next. The folders go last, once the engine is gone.
        mHost = nullptr;
        mHostObject = {};
        mEngine.reset();
        Client::BundleLoader::sAssetURL.reset();
        Client::BundleLoader::sScriptKey.reset();
        fs::remove_all(root());
    }
    virtual engine::Settings settings() {
        engine::Settings s;
        s.persistentRoot = persistent().string();
        s.packageRoot = package().string();
        return s;
    }

    static fs::path persistent() { return root() / "persistent"; }
    static fs::path package() { return root() / "package"; }
    // Not created by SetUp; write() makes missing parent folders, so it appears with the first
    // file put there.
    static fs::path bundles() { return persistent() / "Android"; }

    static void write(const fs::path& file, const std::string& bytes) {
        fs::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good()) << file;
    }
    static void write(const fs::path& file, const std::vector<uint8_t>& bytes) {
        write(file, std::string(bytes.begin(), bytes.end()));
    }
    // A missing file reads as an empty string, the same as an empty file; check existence
    // separately where the difference matters.
    static std::string read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // Runs a routine on the host until it ends (runToEnd).
    void run(engine::Routine r) { runToEnd(*mEngine, *mHost, std::move(r)); }
    // The routine's error text, or "(no error)".
    std::string errorOf(engine::Routine r) {
        // Only exceptions derived from std::exception become text; others pass through to the
        // test.
        try {
            run(std::move(r));
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(no error)";
    }

    std::unique_ptr<engine::Engine> mEngine;
    engine::Ref<engine::GameObject> mHostObject;
    RoutineHost* mHost = nullptr;
};

}  // namespace delivery_test
