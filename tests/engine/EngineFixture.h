// Shared test scaffolding: a fresh engine per test, captured log entries, and a component
// that records its lifecycle events into a shared journal.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Component.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Log.h"

namespace enginetest {

// One message as the hook received it, held as copies so a test can read it after the logging call
// has returned.
struct LogEntry {
    std::string condition;
    std::string stack;
    engine::LogType type;
};

// Collects log messages for as long as it lives. The hook captures this object's address, so a
// capture has to stay where it was constructed until its destructor removes the hook.
class LogCapture {
public:
    LogCapture() {
        mId = engine::Log::addHook([this](const std::string& c, const std::string& s, engine::LogType t) {
            entries.push_back({c, s, t});
        });
    }
    ~LogCapture() { engine::Log::removeHook(mId); }
    int count(engine::LogType t) const {
        int n = 0;
        for (auto& e : entries)
            if (e.type == t) ++n;
        return n;
    }
    // The text may sit in either part of an entry, so a test can look for an exception's message
    // and for the place it came from in the same way.
    bool contains(engine::LogType t, const std::string& text) const {
        for (auto& e : entries)
            if (e.type == t && (e.condition.find(text) != std::string::npos || e.stack.find(text) != std::string::npos))
                return true;
        return false;
    }
    std::vector<LogEntry> entries;

private:
    std::uint64_t mId;
};

// Members are destroyed in reverse order, so eng goes first and log is still hooked while the
// engine shuts down. Swapping the two would lose whatever is logged then.
class EngineTest : public ::testing::Test {
protected:
    EngineTest() { engine::Log::setConsoleEcho(false); }
    ~EngineTest() override { engine::Log::setConsoleEcho(true); }
    LogCapture log;
    engine::Engine eng;
};

using Journal = std::vector<std::string>;

// Writes "<object>.<event>" for every handler.
class Recorder : public engine::ComponentOf<Recorder> {
public:
    // Recorders given the same journal interleave their events in one list, which is how tests
    // check order across objects. Without an argument each gets a journal of its own.
    explicit Recorder(std::shared_ptr<Journal> j = std::make_shared<Journal>()) : journal(std::move(j)) {}
    std::shared_ptr<Journal> journal;
    std::string throwIn;  // handler name that throws

protected:
    // The entry is written before the throw, so a failing handler still shows in the journal.
    // throwIn is compared with the short event name, such as "late" for lateUpdate.
    void note(const char* ev) {
        journal->push_back(gameObject().name() + "." + ev);
        if (throwIn == ev) throw std::runtime_error(std::string("boom in ") + ev);
    }
    void awake() override { note("awake"); }
    void onEnable() override { note("enable"); }
    void start() override { note("start"); }
    void update() override { note("update"); }
    void lateUpdate() override { note("late"); }
    void onDisable() override { note("disable"); }
    void onDestroy() override { note("destroy"); }
};

}  // namespace enginetest
