// Registers the engine's own component types under their template names.
#include "engine/Template.h"

namespace engine {

void registerEngineComponents() {}

}  // namespace engine
