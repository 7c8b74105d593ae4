#pragma once
// Logger: the one logging entry point of the host and of the scripts.
//
// Six levels, numbered Trace 1 .. Fatal 6. A level is on when bit n of the mask `Level` is set
// (default 126: all six). A level method joins its values (each value's text, or "NULL" for an
// absent one, each followed by four blanks), drops the text unless it contains the filter text
// (`content`, ordinal and case-sensitive; empty means no filter) and hands it to a sink:
// Warn -> `clntWarning`, Error -> `clntLogError`, Trace/Debug/Info/Fatal -> `clntLog`. A message
// whose sink is absent is dropped silently.
//
// Threads: any thread may log and any thread may set the mask, the filter, the sinks and the
// writer slot while others log. The mask is an atomic word, so a disabled level costs one bit
// test: nothing is converted to text. Sinks run on the logging thread, outside any lock; a sink
// may log again (it re-enters the facade) and may replace sinks. Exceptions a sink throws reach
// the caller of the level method.
//
// Never pass a secret (password, key, session, signed record) as a value.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/TextForm.h"

class Logger {
 public:
  // One text sink. An empty function counts as absent.
  using Sink = std::function<void(const std::string&)>;
  // The loosely typed value list of the scripts' calls: each value's text form, or nullopt for
  // an absent value.
  using Objects = std::vector<std::optional<std::string>>;

  // Level numbers of the logging package. 0 and 7 are no message levels.
  static constexpr int kTrace = 1;
  static constexpr int kDebug = 2;
  static constexpr int kInfo = 3;
  static constexpr int kWarn = 4;
  static constexpr int kError = 5;
  static constexpr int kFatal = 6;
  static constexpr int32_t kDefaultLevel = 126;

  Logger() = default;  // no instance state; scripts may still construct one

  // Level methods over any host values (anything TextForm::of prints), or over a script's
  // value list.
  template <class... A> static void Trace(const A&... v) { emit(kTrace, v...); }
  template <class... A> static void Debug(const A&... v) { emit(kDebug, v...); }
  template <class... A> static void Info(const A&... v) { emit(kInfo, v...); }
  template <class... A> static void Warn(const A&... v) { emit(kWarn, v...); }
  template <class... A> static void Error(const A&... v) { emit(kError, v...); }
  template <class... A> static void Fatal(const A&... v) { emit(kFatal, v...); }
  static void Trace(const Objects& v) { emitList(kTrace, v); }
  static void Debug(const Objects& v) { emitList(kDebug, v); }
  static void Info(const Objects& v) { emitList(kInfo, v); }
  static void Warn(const Objects& v) { emitList(kWarn, v); }
  static void Error(const Objects& v) { emitList(kError, v); }
  static void Fatal(const Objects& v) { emitList(kFatal, v); }

  // The joined text of the values, without logging it.
  static std::string toMessage(const Objects& values);
  template <class... A> static std::string toMessage(const A&... v) {
    std::string out;
    (appendValue(out, textOf(v)), ...);
    return out;
  }

  // Replaces the filter text; empty (or absent) switches filtering off.
  static void SetFilterStr(std::optional<std::string_view> str);
  static std::string content();

  // The level mask, read and set as a whole.
  static int32_t Level() { return mLevel.load(std::memory_order_relaxed); }
  static void Level(int32_t mask) { mLevel.store(mask, std::memory_order_relaxed); }
  // True when the level's bit is set: the one test a level method makes before any work.
  static bool enabled(int level) {
    return (static_cast<uint32_t>(mLevel.load(std::memory_order_relaxed)) >> level) & 1u;
  }

  // Sinks: read and set whole. Setting an empty function makes the sink absent.
  static Sink clntLog();
  static void clntLog(Sink sink);
  static Sink clntWarning();
  static void clntWarning(Sink sink);
  static Sink clntLogError();
  static void clntLogError(Sink sink);

  // A slot scripts may read and set; the facade itself never writes to it or reads it.
  static std::shared_ptr<std::ostream> writer();
  static void writer(std::shared_ptr<std::ostream> w);

  // The text form of one host value; nullopt for an absent one.
  template <class T> static std::optional<std::string> textOf(const T& v);

 private:
  template <class... A> static void emit(int level, const A&... v) {
    if (!enabled(level)) return;
    deliver(level, toMessage(v...));
  }
  static void emitList(int level, const Objects& v) {
    if (!enabled(level)) return;
    deliver(level, toMessage(v));
  }
  static void appendValue(std::string& out, const std::optional<std::string>& text) {
    out += text ? *text : std::string_view("NULL");
    out += "    ";
  }
  // Hands the joined text to the logging package, whose appender filters and picks the sink.
  static void deliver(int level, const std::string& text);

  static inline std::atomic<int32_t> mLevel{kDefaultLevel};
};

template <class T> std::optional<std::string> Logger::textOf(const T& v) {
  return TextForm::of(v);
}
