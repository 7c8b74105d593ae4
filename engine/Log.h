// The engine's log and its hook.
//
// Every message has a type: plain, warning, error or exception. Hooks see every message
// (condition text, stack text, type) in the order written, on the thread that wrote it;
// the host plugs in here (its logging facade writes through `write`, and the launcher adds
// a hook to learn of exceptions). With no hook installed, or with the console echo on
// (the default), messages also go to stderr. Thread-safe; a hook may itself log. A hook
// that throws is dropped from that message's delivery and the exception is swallowed, so a
// broken hook cannot break the caller.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

namespace engine {

enum class LogType { Log, Warning, Error, Exception };

const char* logTypeName(LogType t);

class Log {
public:
    using Hook = std::function<void(const std::string& condition, const std::string& stackTrace, LogType type)>;

    // Returns an id for removeHook.
    static std::uint64_t addHook(Hook hook);
    static void removeHook(std::uint64_t id);
    static void setConsoleEcho(bool on);

    static void write(LogType type, const std::string& condition, const std::string& stackTrace = {});
    static void info(const std::string& text) { write(LogType::Log, text); }
    static void warning(const std::string& text) { write(LogType::Warning, text); }
    static void error(const std::string& text) { write(LogType::Error, text); }
    // An exception entry: condition "<type>: <what>", stack text `where` (the handler that
    // raised it). Accepts any exception_ptr, also ones not derived from std::exception.
    static void exception(std::exception_ptr e, const std::string& where = {});
};

}  // namespace engine
