#include "core/script/Log.h"

#include <cstdio>

namespace script {
// Until the host's logging facade is available the lines go to the error stream.
void LogWarning(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }
void LogError(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }
} // namespace script
