// InitializeHandler: the load-time hook of the host. OnLoad() sets the engine's transparency
// sort of renderers to the custom axis (0, 1, 0), so sprites further up the screen draw
// behind those below them. The host calls it once the first scene has loaded, and the
// launcher again when it wakes (standing in for the type's own static initialisation, which
// runs before any engine exists here); both calls set the same values. Needs a running engine
// (std::logic_error otherwise). Main thread only.
#pragma once

namespace Client {

class InitializeHandler {
public:
    static void OnLoad();
};

}  // namespace Client
