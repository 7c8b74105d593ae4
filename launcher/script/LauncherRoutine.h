// A frame-stepped routine that a script starts: it runs on the launcher object, as the
// launcher's own routines do. std::logic_error naming the member when no launcher runs.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

#include "engine/Routine.h"
#include "launcher/GameLaunch.h"

namespace Client {

inline void RunOnLauncher(const char* member, engine::Routine routine) {
    if (GameLaunch::Inst == nullptr) throw std::logic_error(std::string(member) + " needs a running launcher");
    GameLaunch::Inst->startRoutine(std::move(routine));
}

}  // namespace Client
