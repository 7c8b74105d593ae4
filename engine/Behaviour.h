// Component bases by role. `Behaviour` is a component that can be switched on and off (the
// enabled flag and its handlers live in Component, which every component shares); the
// engine's own components that are driven per frame derive from it. `ScriptBehaviour` is
// the base of the host's own scene components (the game's components, as opposed to the
// engine's built-in ones). Derive through ComponentOf<Self, ScriptBehaviour> to get clone().
#pragma once

#include "engine/Component.h"

namespace engine {

class Behaviour : public Component {
protected:
    Behaviour() = default;
    Behaviour(const Behaviour&) = default;
};

class ScriptBehaviour : public Behaviour {
protected:
    ScriptBehaviour() = default;
    ScriptBehaviour(const ScriptBehaviour&) = default;
};

}  // namespace engine
