// Every script type of the layers above the core, handed to the bound-type registry in one
// call. The launcher calls it when it wakes, before the first script environment; a layer
// that adds a script type adds its registration call here. Safe to call more than once.
// Main thread only.
#pragma once

namespace Client {

void RegisterScriptTypes();

}  // namespace Client
