// Registers the script-bound types of scene presentation with the bound-type registry (group
// `Client`). Call once at start-up, before the first script environment is made; repeated
// calls do nothing. Main thread only.
#pragma once

namespace Client {
void RegisterPresentationTypes();
// Registers the scene components of scene presentation under their template names (their
// class names); safe to repeat.
void registerPresentationComponents();
}
