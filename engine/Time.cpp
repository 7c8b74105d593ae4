/*
 * Forwards each query to the current engine, looked up anew per call, and narrows the result to
 * float or int32.
 */
#include "engine/Time.h"

#include <algorithm>
#include <limits>

#include "engine/Engine.h"

namespace engine {

float Time::deltaTime() {
    Engine* e = Engine::tryCurrent();
    return e ? float(e->deltaTime()) : 0.f;
}

float Time::time() {
    Engine* e = Engine::tryCurrent();
    return e ? float(e->time()) : 0.f;
}

std::int32_t Time::frameCount() {
    Engine* e = Engine::tryCurrent();
    if (!e) return 0;
    // Clamps in 64 bits before narrowing: a count of 3000000000 gives 2147483647, not a negative
    // number.
    return std::int32_t(std::min<std::int64_t>(e->frameCount(), std::numeric_limits<std::int32_t>::max()));
}

float Time::realtimeSinceStartup() {
    Engine* e = Engine::tryCurrent();
    return e ? float(e->realtimeSinceStartup()) : 0.f;
}

}  // namespace engine
