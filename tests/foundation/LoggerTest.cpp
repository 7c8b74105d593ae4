/*
 * Tests the static Logger facade. A level mask is checked first, then the values are joined into
 * one text, a substring filter is applied to it, and the result goes to one of three sinks. These
 * settings are shared by the whole process, so the fixture resets them around each test and
 * installs a Capture that records what each sink received. The last test changes the settings
 * while other threads are logging.
 */
#include "foundation/Logger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Records what each of the three sinks received.
struct Capture {
  // Guards the three lists while add appends. The tests read them without it, which is sound
  // because the tests that do so log from a single thread.
  std::mutex lock;
  std::vector<std::string> log, warning, error;

  // The sinks capture this, so they must be removed before the Capture is destroyed; TearDown does
  // that while the fixture's members still exist.
  void install() {
    Logger::clntLog([this](const std::string& s) { add(log, s); });
    Logger::clntWarning([this](const std::string& s) { add(warning, s); });
    Logger::clntLogError([this](const std::string& s) { add(error, s); });
  }
  void add(std::vector<std::string>& to, const std::string& s) {
    std::lock_guard<std::mutex> g(lock);
    to.push_back(s);
  }
};

class LoggerTest : public ::testing::Test {
 protected:
  // The order matters: resetting after install would remove the new sinks again.
  void SetUp() override { reset(); cap.install(); }
  void TearDown() override { reset(); }
  // Restores the default mask, clears the filter and empties the sink and writer slots, so no
  // setting leaks from one test into the next.
  static void reset() {
    Logger::Level(Logger::kDefaultLevel);
    Logger::SetFilterStr("");
    Logger::clntLog(nullptr);
    Logger::clntWarning(nullptr);
    Logger::clntLogError(nullptr);
    Logger::writer(nullptr);
  }
  Capture cap;
};

// Counts how often its text form is taken, to prove a disabled level converts nothing.
struct CountingValue {
  mutable int* calls;
  // Writes through the calls pointer, so the count survives even if the logger works on a copy of
  // the value.
  std::string ToString() const { ++*calls; return "counted"; }
};

using Method = void (*)(const Logger::Objects&);
// The level is a bit position in the mask, not a threshold: Trace is bit 1 (value 2) and Fatal is
// bit 6 (value 64).
struct MethodRow {
  const char* name;
  Method method;
  int level;
  const char* sink;  // "log", "warning" or "error"
};
const MethodRow kMethods[] = {
    {"Trace", &Logger::Trace, 1, "log"},   {"Debug", &Logger::Debug, 2, "log"},
    {"Info", &Logger::Info, 3, "log"},     {"Warn", &Logger::Warn, 4, "warning"},
    {"Error", &Logger::Error, 5, "error"}, {"Fatal", &Logger::Fatal, 6, "log"},
};

TEST_F(LoggerTest, DefaultMaskSendsEachLevelToItsSink) {
  // 126 is 2 + 4 + 8 + 16 + 32 + 64, which is bits 1 to 6 and so the six levels in kMethods.
  EXPECT_EQ(Logger::Level(), 126);
  for (const auto& row : kMethods) {
    SCOPED_TRACE(row.name);
    // Emptied for each row, so the checks below also prove that the two other sinks stayed silent.
    cap.log.clear(); cap.warning.clear(); cap.error.clear();
    row.method({std::string(row.name)});
    const std::string expected = std::string(row.name) + "    ";
    const std::string sink = row.sink;
    EXPECT_EQ(cap.log, sink == "log" ? std::vector<std::string>{expected} : std::vector<std::string>{});
    EXPECT_EQ(cap.warning, sink == "warning" ? std::vector<std::string>{expected} : std::vector<std::string>{});
    EXPECT_EQ(cap.error, sink == "error" ? std::vector<std::string>{expected} : std::vector<std::string>{});
  }
}

TEST_F(LoggerTest, MaskBitsSelectLevels) {
  struct Row { const char* name; int32_t mask; };
  // Mask 16 is bit 4 and lets only Warn through. 1 | 128 sets bits outside 1 to 6, so nothing is
  // delivered.
  const Row rows[] = {
      {"all off", 0}, {"warn only", 16}, {"trace only", 2}, {"error and fatal", 32 | 64},
      {"bits 0 and 7 belong to no level", 1 | 128}, {"default", 126},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Logger::Level(row.mask);
    for (const auto& m : kMethods) {
      SCOPED_TRACE(m.name);
      cap.log.clear(); cap.warning.clear(); cap.error.clear();
      m.method({std::string("x")});
      const size_t delivered = cap.log.size() + cap.warning.size() + cap.error.size();
      // With mask 96, shifting by 5 gives 3, whose low bit is 1, so Error passes; shifting by 4
      // gives 6, whose low bit is 0, so Warn is dropped.
      EXPECT_EQ(delivered, (row.mask >> m.level) & 1 ? 1u : 0u);
      EXPECT_EQ(Logger::enabled(m.level), ((row.mask >> m.level) & 1) != 0);
    }
  }
}

TEST_F(LoggerTest, FatalGoesToPlainSinkNeverErrorSink) {
  Logger::Fatal("boom");
  EXPECT_EQ(cap.log, std::vector<std::string>{"boom    "});
  EXPECT_TRUE(cap.error.empty());
}

TEST_F(LoggerTest, DisabledLevelConvertsNothing) {
  int calls = 0;
  Logger::Level(0);
  Logger::Error(CountingValue{&calls});
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(cap.error.empty());
  // 32 is bit 5, the Error level, so the same call now converts its value exactly once.
  Logger::Level(32);
  Logger::Error(CountingValue{&calls});
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(cap.error, std::vector<std::string>{"counted    "});
}

TEST_F(LoggerTest, JoinsValuesEachFollowedByFourBlanks) {
  // An absent value prints NULL, whereas an empty text prints nothing but still gets its four
  // blanks.
  struct Row { const char* name; Logger::Objects values; const char* text; };
  const Row rows[] = {
      {"empty list", {}, ""},
      {"one value", {"a"}, "a    "},
      {"absent value prints NULL", {"1", std::nullopt, "x"}, "1    NULL    x    "},
      {"empty text is kept", {"", "b"}, "    b    "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Logger::toMessage(row.values), row.text);
  }
}

TEST_F(LoggerTest, HostValuesUseTheirTextForms) {
  // Null in its various forms (nullptr, a null C string, an empty optional, an empty shared_ptr)
  // must print as NULL. Filled optionals and pointers print the value they hold.
  const char* nullText = nullptr;
  std::optional<int> none;
  std::optional<int> seven = 7;
  auto shared = std::make_shared<std::string>("shared");
  std::shared_ptr<std::string> nullShared;
  EXPECT_EQ(Logger::toMessage(1, nullptr, "x"), "1    NULL    x    ");
  EXPECT_EQ(Logger::toMessage(true, false), "True    False    ");
  EXPECT_EQ(Logger::toMessage(0.05f, 2.5, int64_t{-9000000000}), "0.05    2.5    -9000000000    ");
  EXPECT_EQ(Logger::toMessage(nullText, none, seven), "NULL    NULL    7    ");
  EXPECT_EQ(Logger::toMessage(shared, nullShared, std::string("s"), std::string_view("v")),
            "shared    NULL    s    v    ");
  EXPECT_EQ(Logger::toMessage(), "");
}

TEST_F(LoggerTest, FilterIsOrdinalCaseSensitiveSubstring) {
  Logger::SetFilterStr("db");
  EXPECT_EQ(Logger::content(), "db");
  // The first value's own trailing blank plus the four separator blanks make the five seen in the
  // expected text.
  Logger::Info("try open db ", "data.db");
  Logger::Info("raknet connected ");
  Logger::SetFilterStr("DB");
  Logger::Info("only db here");
  EXPECT_EQ(cap.log, std::vector<std::string>{"try open db     data.db    "});
}

TEST_F(LoggerTest, EmptyOrAbsentFilterRestoresUnfilteredLogging) {
  Logger::SetFilterStr("zzz");
  Logger::Warn("dropped");
  Logger::SetFilterStr("");
  EXPECT_EQ(Logger::content(), "");
  Logger::Warn("kept");
  Logger::SetFilterStr("zzz");
  // nullopt must act like an empty text and clear the filter, not leave "zzz" in force.
  Logger::SetFilterStr(std::nullopt);
  Logger::Warn("kept too");
  EXPECT_EQ(cap.warning, (std::vector<std::string>{"kept    ", "kept too    "}));
}

TEST_F(LoggerTest, FilterAppliesToJoinedText) {
  // The filter sees the whole joined text, separators included.
  Logger::SetFilterStr("a    b");
  Logger::Info("a", "b");
  EXPECT_EQ(cap.log.size(), 1u);
}

TEST_F(LoggerTest, MissingSinkDropsOnlyItsOwnMessages) {
  Logger::clntWarning(nullptr);
  EXPECT_FALSE(static_cast<bool>(Logger::clntWarning()));
  Logger::Warn("lost");
  Logger::Error("kept");
  Logger::Info("kept");
  EXPECT_TRUE(cap.warning.empty());
  EXPECT_EQ(cap.error.size(), 1u);
  EXPECT_EQ(cap.log.size(), 1u);
}

TEST_F(LoggerTest, EmptyListWithoutFilterSendsEmptyText) {
  // With nothing to join the sink is still called, once per message, with an empty text.
  Logger::Info(Logger::Objects{});
  Logger::Debug();
  EXPECT_EQ(cap.log, (std::vector<std::string>{"", ""}));
}

TEST_F(LoggerTest, SinkMayLogAgain) {
  // A sink that logs re-enters the facade; this must neither deadlock nor lose the message.
  Logger::clntWarning([](const std::string& s) { Logger::Info("relayed ", s); });
  Logger::Warn("w");
  EXPECT_EQ(cap.log, std::vector<std::string>{"relayed     w        "});
}

TEST_F(LoggerTest, WriterSlotIsStoredButNeverWritten) {
  auto stream = std::make_shared<std::ostringstream>();
  Logger::writer(stream);
  EXPECT_EQ(Logger::writer(), stream);
  Logger::Info("not for the writer");
  EXPECT_EQ(stream->str(), "");
}

// Replacing sinks, filter and mask while other threads log must be free of data races: every
// message either reaches a complete sink or is dropped, and nothing crashes. (A torn sink or
// filter read shows up here as a crash; under a thread sanitizer as a reported race.)
TEST_F(LoggerTest, SettingsMayChangeWhileOtherThreadsLog) {
  std::atomic<bool> stop{false};
  std::atomic<long> delivered{0};
  std::atomic<long> sent{0};
  std::vector<std::thread> loggers;
  for (int t = 0; t < 4; ++t) {
    loggers.emplace_back([&] {
      while (!stop.load()) {
        Logger::Info("msg ", 1);
        Logger::Warn("msg ", 2);
        sent += 2;
      }
    });
  }
  long swaps = 0;
  // The second condition keeps the loop going until the threads have really logged, even if they
  // start late.
  while (swaps < 20000 || sent.load() < 1000) {
    // The 64-character tag gives the callable heap memory of its own in common string
    // implementations, so a sink destroyed while being called is likely to show up.
    auto counter = [&delivered, tag = std::string(64, 'x')](const std::string& s) {
      if (!s.empty() && !tag.empty()) ++delivered;
    };
    Logger::clntLog(counter);
    // Every third pass removes the warning sink, every second pass sets a filter that matches no
    // message, and every fifth pass turns all levels off. Pass 1 does none of these, so messages
    // can get through.
    Logger::clntWarning(swaps % 3 ? Logger::Sink(counter) : Logger::Sink());
    Logger::SetFilterStr(swaps % 2 ? std::string("msg") : std::string(100, 'y'));
    Logger::Level(swaps % 5 ? 126 : 0);
    ++swaps;
  }
  // The threads must be joined before the counts are compared: sent grows only after both messages
  // are logged, so delivered could briefly be ahead of it. The threads also use these locals by
  // reference.
  stop = true;
  for (auto& t : loggers) t.join();
  EXPECT_GT(sent.load(), 0);
  EXPECT_GT(delivered.load(), 0);
  EXPECT_LE(delivered.load(), sent.load());
}

}  // namespace
