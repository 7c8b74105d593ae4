// Debug output of the engine: log lines at the three plain levels and debug lines in the
// scene. Everything goes to the engine's log (Log.h), so log hooks and the host's logging
// facade see script output as they see the engine's own. Main thread for drawLine; the
// log calls are thread-safe.
#pragma once

#include <string>

#include "engine/Math.h"

namespace engine {

class Debug {
public:
    static void log(const std::string& message);
    static void logWarning(const std::string& message);
    static void logError(const std::string& message);
    // A line lasting `duration` seconds of frame time (0: this frame only). Needs an engine:
    // throws std::logic_error without one.
    static void drawLine(Vector3 from, Vector3 to, Color color = Color::white(), double duration = 0);
};

}  // namespace engine
