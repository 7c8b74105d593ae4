/*
 * Turns the stored overlay references into plain pointers, leaving out destroyed cameras.
 */
#include "engine/Camera.h"

namespace engine {

std::vector<Camera*> Camera::overlayStack() const {
    std::vector<Camera*> out;
    for (const auto& r : mOverlays)
        if (Camera* c = r.get()) out.push_back(c);
    return out;
}

}  // namespace engine
