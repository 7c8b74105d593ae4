#pragma once
// Registers the script-bound types of the platform layer with the bound-type registry, at their
// places in its list. Call once at start-up, before the first script environment is made
// (repeated calls do nothing).

namespace GCore {
void RegisterPlatformTypes();
}
