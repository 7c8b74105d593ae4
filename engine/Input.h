// Mouse input state with per-frame edges.
//
// Presses and releases (from the host's window layer, or from tests) are queued and take
// effect at the start of the next frame: during that frame buttonDown / buttonUp report the
// edge, button reports the held state; the frame after, the edges are gone. A press and a
// release queued for the same frame give both edges and leave the button up. Buttons are
// 0 (left), 1 (right), 2 (middle); others throw std::out_of_range. One per engine; main
// thread only.
//
// Touches: touch events (finger id, screen point, phase) queued by a touch source take
// effect at the start of the next frame like the buttons; touches() then lists every finger
// touching the screen this frame, each with the phase it has in this frame (Began the frame
// it went down, Moved when its point changed, Stationary otherwise, Ended / Canceled the
// frame it left; the frame after, it is gone). The wheel's turns queued for a frame add up
// to that frame's scrollDelta (y: positive away from the user). A feed set with setFeed is
// called at the start of every frame before the queued events are taken, so a source can
// queue what belongs to the frame that is beginning (Engine::time() is already that frame's).
#pragma once

#include <array>
#include <functional>
#include <vector>

#include "engine/Math.h"

namespace engine {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    int fingerId = 0;
    Vector2 position;
    TouchPhase phase = TouchPhase::Began;
};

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

    // The wheel's turn (notches; positive away from the user) for the next frame.
    void scrollWheel(float delta) { mQueuedScroll += delta; }
    Vector2 mouseScrollDelta() const { return {0, mScroll}; }

    // Began adds a finger (a Began for a finger already down moves it), Moved and
    // Stationary move it, Ended and Canceled lift it; events for fingers not down are dropped.
    void queueTouch(const Touch& touch) { mQueuedTouches.push_back(touch); }
    const std::vector<Touch>& touches() const { return mTouches; }
    int touchCount() const { return static_cast<int>(mTouches.size()); }

    void setFeed(std::function<void()> feed) { mFeed = std::move(feed); }
    bool hasFeed() const { return static_cast<bool>(mFeed); }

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
    float mQueuedScroll = 0;
    float mScroll = 0;
    std::vector<Touch> mQueuedTouches;
    std::vector<Touch> mTouches;
    std::function<void()> mFeed;
    void takeTouches();
};

}  // namespace engine
