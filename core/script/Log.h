// Internal: the script layer's log lines (through the host's Logger).
#pragma once

#include <string>

namespace script {
void LogWarning(const std::string& text);
void LogError(const std::string& text);
} // namespace script
