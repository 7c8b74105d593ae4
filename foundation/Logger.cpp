#include "foundation/Logger.h"

#include <mutex>

namespace {

// Process-wide state behind the facade. Each slot is an immutable value behind a shared
// pointer, replaced whole under the lock; a logging thread copies the pointers it needs under
// the lock and then filters and calls the sink outside it. So a thread that logs while another
// replaces a sink or the filter sees either the old or the new value, never a torn one, the
// value it took stays alive until its call ends, and a sink may log or set sinks itself.
// Made on first use and never destroyed, so threads still logging during process exit never
// touch a destroyed object.
struct LoggerState {
  std::mutex lock;
  std::shared_ptr<const Logger::Sink> log;
  std::shared_ptr<const Logger::Sink> warning;
  std::shared_ptr<const Logger::Sink> error;
  std::shared_ptr<const std::string> filter;
  std::shared_ptr<std::ostream> writer;
};

LoggerState& state() {
  static LoggerState* const s = new LoggerState();  // thread-safe first use; never released
  return *s;
}

std::shared_ptr<const Logger::Sink> wrap(Logger::Sink sink) {
  if (!sink) return nullptr;
  return std::make_shared<const Logger::Sink>(std::move(sink));
}

Logger::Sink unwrap(const std::shared_ptr<const Logger::Sink>& p) {
  return p ? *p : Logger::Sink();
}

std::shared_ptr<const Logger::Sink>& sinkFor(int level) {
  switch (level) {
    case Logger::kWarn: return state().warning;
    case Logger::kError: return state().error;
    default: return state().log;  // Trace, Debug, Info and Fatal
  }
}

}  // namespace

std::string Logger::toMessage(const Objects& values) {
  std::string out;
  for (const auto& v : values) appendValue(out, v);
  return out;
}

// The appender of the folded-in logging package: filter first, then the level's sink.
void Logger::deliver(int level, const std::string& text) {
  std::shared_ptr<const std::string> filter;
  std::shared_ptr<const Sink> sink;
  {
    LoggerState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    filter = s.filter;
    sink = sinkFor(level);
  }
  if (filter && !filter->empty() && text.find(*filter) == std::string::npos) return;
  if (sink) (*sink)(text);
}

template <class T> static T readSlot(T LoggerState::*slot) {
  LoggerState& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.*slot;
}

template <class T> static void writeSlot(T LoggerState::*slot, T value) {
  LoggerState& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  std::swap(s.*slot, value);  // the old value is released outside the lock
}

void Logger::SetFilterStr(std::optional<std::string_view> str) {
  std::shared_ptr<const std::string> next;
  if (str && !str->empty()) next = std::make_shared<const std::string>(*str);
  writeSlot(&LoggerState::filter, std::move(next));
}

std::string Logger::content() {
  auto filter = readSlot(&LoggerState::filter);
  return filter ? *filter : std::string();
}

Logger::Sink Logger::clntLog() { return unwrap(readSlot(&LoggerState::log)); }
void Logger::clntLog(Sink sink) { writeSlot(&LoggerState::log, wrap(std::move(sink))); }
Logger::Sink Logger::clntWarning() { return unwrap(readSlot(&LoggerState::warning)); }
void Logger::clntWarning(Sink sink) { writeSlot(&LoggerState::warning, wrap(std::move(sink))); }
Logger::Sink Logger::clntLogError() { return unwrap(readSlot(&LoggerState::error)); }
void Logger::clntLogError(Sink sink) { writeSlot(&LoggerState::error, wrap(std::move(sink))); }

std::shared_ptr<std::ostream> Logger::writer() { return readSlot(&LoggerState::writer); }
void Logger::writer(std::shared_ptr<std::ostream> w) { writeSlot(&LoggerState::writer, std::move(w)); }
