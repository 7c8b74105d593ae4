// MainCamera: stacks the UI toolkit's camera on the camera of its own object, so the UI
// draws over the 3D view. Each time it is enabled it appends the toolkit's camera (the
// first one in the scene) to its camera's overlay stack, unless the stack already holds it:
// an enable after a disable does not stack the UI twice. Without either camera it does
// nothing. No fields, no callable members. Main thread only.
#pragma once

#include "engine/Component.h"

namespace Client {

class MainCamera final : public engine::ComponentOf<MainCamera> {
protected:
    void onEnable() override;
};

}  // namespace Client
