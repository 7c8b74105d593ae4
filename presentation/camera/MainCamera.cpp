/*
 * Adds the first stage camera as an overlay of this object's camera whenever the component is
 * enabled.
 */
#include "presentation/camera/MainCamera.h"

#include <algorithm>

#include "engine/Camera.h"
#include "engine/GameObject.h"
#include "engine/ui/StageCamera.h"

namespace Client {

void MainCamera::onEnable() {
    engine::Camera* cam = gameObject().getComponent<engine::Camera>();
    engine::Camera* ui = engine::ui::StageCamera::first();
    // The equality test keeps a camera from being stacked on itself.
    if (!cam || !ui || ui == cam) return;
    auto stack = cam->overlayStack();
    if (std::find(stack.begin(), stack.end(), ui) != stack.end()) return;
    cam->addOverlay(*ui);
}

}  // namespace Client
