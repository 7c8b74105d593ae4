/*
 * Forwards log calls to Log at the matching level, and debug lines to the current engine's
 * RenderSettings, which checks the duration and picks the frame.
 */
#include "engine/Debug.h"

#include "engine/Log.h"
#include "engine/RenderSettings.h"

namespace engine {

void Debug::log(const std::string& message) { Log::info(message); }
void Debug::logWarning(const std::string& message) { Log::warning(message); }
void Debug::logError(const std::string& message) { Log::error(message); }

void Debug::drawLine(Vector3 from, Vector3 to, Color color, double duration) {
    RenderSettings::current().drawLine(from, to, color, duration);
}

}  // namespace engine
