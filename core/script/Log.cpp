/*
 * Passes each text unchanged to Logger, whose header Log.h doesn't pull in.
 */
#include "core/script/Log.h"

#include "foundation/Logger.h"

namespace script {
void LogWarning(const std::string& text) { Logger::Warn(text); }
void LogError(const std::string& text) { Logger::Error(text); }
} // namespace script
