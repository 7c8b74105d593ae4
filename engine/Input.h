// Mouse input state with per-frame edges.
//
// Presses and releases (from the host's window layer, or from tests) are queued and take
// effect at the start of the next frame: during that frame buttonDown / buttonUp report the
// edge, button reports the held state; the frame after, the edges are gone. A press and a
// release queued for the same frame give both edges and leave the button up. Buttons are
// 0 (left), 1 (right), 2 (middle); others throw std::out_of_range. One per engine; main
// thread only.
#pragma once

#include <array>
#include <vector>

#include "engine/Math.h"

namespace engine {

class Input {
public:
    static Input& current();
    static constexpr int kButtons = 3;

    void pressMouseButton(int button);
    void releaseMouseButton(int button);
    void setMousePosition(Vector2 screenPoint) { mMouse = screenPoint; }

    bool mouseButton(int button) const;
    bool mouseButtonDown(int button) const;
    bool mouseButtonUp(int button) const;
    Vector2 mousePosition() const { return mMouse; }

    // Called by the engine at the start of every frame.
    void beginFrame();

private:
    static int check(int button);
    struct Event {
        int button;
        bool down;
    };
    std::vector<Event> mQueued;
    std::array<bool, kButtons> mHeld{};
    std::array<bool, kButtons> mDown{};
    std::array<bool, kButtons> mUp{};
    Vector2 mMouse;
};

}  // namespace engine
