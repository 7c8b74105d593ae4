/*
 * Keeps the screen settings, mouse and touch input, immediate-mode labels and debug lines of the
 * current engine; each class's current() throws when there is none. Input arrives through queues
 * that beginFrame drains at the start of a frame, so the button and touch state that scripts read
 * holds until the next one. Labels are gathered between beginPass and endPass, and debug lines
 * expire in RenderSettings::beginFrame.
 */
#include <algorithm>
#include <stdexcept>

#include "engine/Engine.h"
#include "engine/Gui.h"
#include "engine/Input.h"
#include "engine/RenderSettings.h"
#include "engine/Screen.h"
#include "engine/Services.h"
#include "engine/Settings.h"

namespace engine {

Screen::Screen(const Settings& s) : mWidth(s.screenWidth), mHeight(s.screenHeight), mFullScreen(s.fullScreen) {}

Screen& Screen::current() { return Engine::current().services().screen(); }

void Screen::setResolution(int width, int height, bool fullScreen) {
    if (width <= 0 || height <= 0) throw std::invalid_argument("screen size must be positive");
    mWidth = width;
    mHeight = height;
    mFullScreen = fullScreen;
}

void Screen::setCursor(std::shared_ptr<Texture2D> texture, Vector2 hotSpot, CursorMode mode) {
    mCursor = std::move(texture);
    mHotSpot = mCursor ? hotSpot : Vector2{};
    mCursorMode = mode;
}

Input& Input::current() { return Engine::current().services().input(); }

int Input::check(int button) {
    // Buttons are checked when queued, so beginFrame can use them as indexes without a test.
    if (button < 0 || button >= kButtons) throw std::out_of_range("mouse button must be 0, 1 or 2");
    return button;
}

void Input::pressMouseButton(int button) { mQueued.push_back({check(button), true}); }
void Input::releaseMouseButton(int button) { mQueued.push_back({check(button), false}); }
bool Input::mouseButton(int button) const { return mHeld[static_cast<std::size_t>(check(button))]; }
bool Input::mouseButtonDown(int button) const { return mDown[static_cast<std::size_t>(check(button))]; }
bool Input::mouseButtonUp(int button) const { return mUp[static_cast<std::size_t>(check(button))]; }

void Input::beginFrame() {
    if (mFeed) {
        // Copied: the feed may replace itself.
        auto feed = mFeed;
        // Runs before the queue is drained, so events it adds count in this frame.
        feed();
    }
    mDown.fill(false);
    mUp.fill(false);
    for (auto& e : mQueued) {
        auto b = static_cast<std::size_t>(e.button);
        // Only changes of state count: pressing a held button again does nothing, while a press
        // and release in one batch set both mDown and mUp and leave the button up.
        if (e.down && !mHeld[b]) {
            mHeld[b] = true;
            mDown[b] = true;
        } else if (!e.down && mHeld[b]) {
            mHeld[b] = false;
            mUp[b] = true;
        }
    }
    mQueued.clear();
    mScroll = mQueuedScroll;
    mQueuedScroll = 0;
    takeTouches();
}

void Input::takeTouches() {
    // Ended touches were readable for one frame and go now, before new events could match their
    // finger id.
    std::erase_if(mTouches, [](const Touch& t) { return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled; });
    for (auto& t : mTouches) t.phase = TouchPhase::Stationary;
    for (const Touch& e : mQueuedTouches) {
        auto it = std::find_if(mTouches.begin(), mTouches.end(), [&](const Touch& t) { return t.fingerId == e.fingerId; });
        if (it == mTouches.end()) {
            if (e.phase != TouchPhase::Began) continue;
            mTouches.push_back(e);
            continue;
        }
        // The final phase must stay readable for this frame, so later events of the finger are
        // ignored.
        if (it->phase == TouchPhase::Ended || it->phase == TouchPhase::Canceled) continue;
        switch (e.phase) {
        case TouchPhase::Began:
        case TouchPhase::Moved:
        case TouchPhase::Stationary:
            // A touch that began in this frame keeps Began even when it moves; only its position
            // follows.
            if (!(it->position == e.position) && it->phase != TouchPhase::Began) it->phase = TouchPhase::Moved;
            it->position = e.position;
            break;
        case TouchPhase::Ended:
        case TouchPhase::Canceled:
            it->position = e.position;
            it->phase = e.phase;
            break;
        }
    }
    mQueuedTouches.clear();
}

Gui& Gui::current() { return Engine::current().services().gui(); }

void Gui::label(Rect rect, const std::string& text) {
    if (!mInPass) throw std::logic_error("labels can only be drawn in the immediate-mode pass");
    mCurrent.push_back({rect, text});
}

void Gui::beginPass() {
    mInPass = true;
    mCurrent.clear();
}

void Gui::endPass() {
    mInPass = false;
    mLast = std::move(mCurrent);
    mCurrent.clear();
}

RenderSettings& RenderSettings::current() { return Engine::current().services().render(); }

void RenderSettings::drawLine(Vector3 from, Vector3 to, Color color, double duration) {
    // Written as a negation so that NaN is rejected too.
    if (!(duration >= 0)) throw std::invalid_argument("line duration must be zero or positive");
    Engine& e = Engine::current();
    // A line drawn between frames belongs to the next one. Drawn after frame 10 with duration 0,
    // it gets frame 11, so beginFrame(11) keeps it and a later frame with more time on the clock
    // drops it.
    std::int64_t frame = e.inFrame() ? e.frameCount() : e.frameCount() + 1;
    mLines.push_back({from, to, color, e.time() + duration, frame});
}

void RenderSettings::beginFrame(std::int64_t frame, double time) {
    std::erase_if(mLines, [&](const Line& l) { return l.frame < frame && l.until < time; });
}

}  // namespace engine
