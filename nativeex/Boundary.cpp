#include "nativeex/Boundary.h"

#include "nativeex/NativeEx.h"

#include <cstdio>

namespace nx {
namespace {
// Fixed buffer: setting the error never allocates, so it cannot fail while handling one.
thread_local char tError[512] = {0};
}  // namespace

void setError(const char* entry, const char* reason) noexcept {
    std::snprintf(tError, sizeof tError, "%s: %s", entry != nullptr ? entry : "?", reason != nullptr ? reason : "?");
}

void clearError() noexcept { tError[0] = '\0'; }

const char* lastError() noexcept { return tError; }

}  // namespace nx

extern "C" {

NX_API const char* nx_last_error(void) { return nx::lastError(); }

NX_API void nx_clear_error(void) { nx::clearError(); }

NX_API int32_t nx_abi_version(void) { return 1; }
}
