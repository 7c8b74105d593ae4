// Frame time as components read it: the current engine's clock (Engine.h), in seconds.
// Without an engine every value is 0. Main thread only.
#pragma once

#include <cstdint>

namespace engine {

class Time {
public:
    // Seconds the current frame stands for (the dt of the step).
    static float deltaTime();
    // Frame time at the start of the current frame: the sum of every step's dt.
    static float time();
    // Frames begun since the engine started; saturates at the int32 maximum.
    static std::int32_t frameCount();
    // Steady-clock seconds since the engine was made.
    static float realtimeSinceStartup();
};

}  // namespace engine
