#include "foundation/Logger.h"

namespace {

// Process-wide state behind the facade. Each slot is swapped whole through an atomic shared
// pointer, so a thread that logs while another replaces a sink or the filter sees either the
// old or the new value, never a torn one, and the value it loaded stays alive until its call
// ends. Made on first use and never destroyed, so threads still logging during process exit
// never touch a destroyed object.
struct LoggerState {
  std::atomic<std::shared_ptr<const Logger::Sink>> log;
  std::atomic<std::shared_ptr<const Logger::Sink>> warning;
  std::atomic<std::shared_ptr<const Logger::Sink>> error;
  std::atomic<std::shared_ptr<const std::string>> filter;
  std::atomic<std::shared_ptr<std::ostream>> writer;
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

std::atomic<std::shared_ptr<const Logger::Sink>>& sinkFor(int level) {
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
  if (auto filter = state().filter.load(std::memory_order_acquire);
      filter && !filter->empty() && text.find(*filter) == std::string::npos) {
    return;
  }
  auto sink = sinkFor(level).load(std::memory_order_acquire);
  if (sink) (*sink)(text);
}

void Logger::SetFilterStr(std::optional<std::string_view> str) {
  std::shared_ptr<const std::string> next;
  if (str && !str->empty()) next = std::make_shared<const std::string>(*str);
  state().filter.store(std::move(next), std::memory_order_release);
}

std::string Logger::content() {
  auto filter = state().filter.load(std::memory_order_acquire);
  return filter ? *filter : std::string();
}

Logger::Sink Logger::clntLog() { return unwrap(state().log.load()); }
void Logger::clntLog(Sink sink) { state().log.store(wrap(std::move(sink))); }
Logger::Sink Logger::clntWarning() { return unwrap(state().warning.load()); }
void Logger::clntWarning(Sink sink) { state().warning.store(wrap(std::move(sink))); }
Logger::Sink Logger::clntLogError() { return unwrap(state().error.load()); }
void Logger::clntLogError(Sink sink) { state().error.store(wrap(std::move(sink))); }

std::shared_ptr<std::ostream> Logger::writer() { return state().writer.load(); }
void Logger::writer(std::shared_ptr<std::ostream> w) { state().writer.store(std::move(w)); }
