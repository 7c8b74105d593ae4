/*
 * Finds the camera that the UI stage is drawn with, through the marker component beside it.
 */
#include "engine/ui/StageCamera.h"

#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"

namespace engine::ui {

Camera* StageCamera::first() {
    Engine* e = Engine::tryCurrent();
    if (!e) return nullptr;
    // A marker without a camera is passed over, and the search goes on.
    for (StageCamera* s : e->findObjectsOfType<StageCamera>())
        if (Camera* c = s->camera()) return c;
    return nullptr;
}

Camera* StageCamera::camera() const { return hasGameObject() ? gameObject().getComponent<Camera>() : nullptr; }

}  // namespace engine::ui
