// StageCamera: marks the camera the UI toolkit draws its stage with. It sits beside a Camera
// on the toolkit's camera object; first() finds the toolkit's camera in the loaded scenes.
// Main thread only.
#pragma once

#include "engine/Component.h"

namespace engine {
class Camera;
}

namespace engine::ui {

class StageCamera final : public ComponentOf<StageCamera> {
public:
    // The camera of the first StageCamera (active objects, scene order) that has one, or null.
    static Camera* first();
    // The camera on this component's object, or null.
    Camera* camera() const;
};

}  // namespace engine::ui
