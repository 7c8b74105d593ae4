/*
 * Checks that log hooks receive messages of each type with their text, can be removed, and do not
 * disturb one another. Messages are sent through the static Log functions and read back from a
 * LogCapture. Hooks and the console echo are shared state, so each test removes its hooks and
 * turns the echo back on at the end.
 */
#include <gtest/gtest.h>

#include "EngineFixture.h"

using namespace engine;

TEST(Log, HooksSeeEveryTypeInOrderAndCanBeRemoved) {
    Log::setConsoleEcho(false);
    {
        enginetest::LogCapture cap;
        Log::info("plain");
        Log::warning("warn");
        Log::error("err");
        Log::exception(std::make_exception_ptr(std::invalid_argument("bad arg")), "where");
        // Throws something not derived from std::exception; with no message to read, the entry
        // gets a fixed text.
        Log::exception(std::make_exception_ptr(42));
        ASSERT_EQ(cap.entries.size(), 5u);
        EXPECT_EQ(cap.entries[0].type, LogType::Log);
        EXPECT_EQ(cap.entries[1].type, LogType::Warning);
        EXPECT_EQ(cap.entries[2].type, LogType::Error);
        EXPECT_EQ(cap.entries[3].type, LogType::Exception);
        EXPECT_EQ(cap.entries[3].condition, "std::invalid_argument: bad arg");
        EXPECT_EQ(cap.entries[3].stack, "where");
        EXPECT_EQ(cap.entries[4].condition, "Exception: unknown exception");
    }
    // The first capture has left its scope and removed its hook, so this one starts empty and
    // counts a single message.
    enginetest::LogCapture after;
    auto id = Log::addHook([](const std::string&, const std::string&, LogType) { throw std::runtime_error("hook broke"); });
    Log::info("still delivered");
    Log::removeHook(id);
    ASSERT_EQ(after.entries.size(), 1u);  // the throwing hook did not stop the other one
    Log::setConsoleEcho(true);
}

TEST(Log, HookMayLogAgain) {
    Log::setConsoleEcho(false);
    int depth = 0;
    auto id = Log::addHook([&](const std::string& c, const std::string&, LogType) {
        if (c == "outer" && depth++ == 0) Log::info("inner");
    });
    enginetest::LogCapture cap;
    Log::info("outer");
    Log::removeHook(id);
    // Only the count is checked: the nested message is sent from within delivery of the outer one,
    // so it may reach the capture first.
    ASSERT_EQ(cap.entries.size(), 2u);
    Log::setConsoleEcho(true);
}
