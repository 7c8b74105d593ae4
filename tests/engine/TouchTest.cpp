/*
 * Checks touch input from raw events up to recognised gestures, and the scripts that replay
 * touches. SetUp puts a TouchCentre and five gestures on one object, and each gesture appends its
 * name and the finger's index to events, such as "tap:3". A test queues touches or mouse changes
 * on Input and then steps the engine; what was queued shows only in that next step. The test then
 * reads Input for the raw state or events for the gestures.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/GameObject.h"
#include "engine/Input.h"
#include "engine/Screen.h"
#include "engine/touch/Gestures.h"
#include "engine/touch/TouchCentre.h"
#include "engine/touch/TouchScript.h"
#include "engine/ui/UIObject.h"
#include "engine/ui/UIRoot.h"
#include "tests/engine/EngineFixture.h"

namespace {

using engine::Finger;
using engine::Input;
using engine::Touch;
using engine::TouchPhase;
using engine::Vector2;

// One frame at 60 per second, so the 0.2 s tap limit is 12 frames and the 0.5 s hold time is 30.
constexpr double kDt = 1.0 / 60;

class TouchTest : public enginetest::EngineTest {
protected:
    void SetUp() override {
        auto go = eng.createObject("touch");
        centre = &go->addComponent<engine::TouchCentre>();
        down = &go->addComponent<engine::FingerDownGesture>();
        up = &go->addComponent<engine::FingerUpGesture>();
        tap = &go->addComponent<engine::TapGesture>();
        hold = &go->addComponent<engine::HoldGesture>();
        drag = &go->addComponent<engine::DragGesture>();
        // The two distances are set here so that the rows of the recognition table do not depend
        // on their defaults.
        centre->SwipeThreshold = 10;
        hold->MaximumMovement = 2.5f;
        // The name is copied into each listener, which outlives the temporary vector. The form
        // name = name is needed because C++17 does not let a lambda capture a structured binding
        // directly.
        for (auto [g, name] : std::vector<std::pair<engine::TouchGesture*, std::string>>{
                 {down, "down"}, {up, "up"}, {tap, "tap"}, {hold, "hold"}, {drag, "drag"}})
            g->addListener([this, name = name](Finger& f) {
                events.push_back(name + ":" + std::to_string(f.index));
            });
    }
    Input& input() { return Input::current(); }
    // Only queues the touch; the state changes at the next eng.step.
    void touch(int id, float x, float y, TouchPhase p) { input().queueTouch({id, {x, y}, p}); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) eng.step(kDt);
    }
    int count(const std::string& e) const { return static_cast<int>(std::count(events.begin(), events.end(), e)); }

    // Plain pointers to components that belong to the "touch" object; they must not be deleted
    // here.
    engine::TouchCentre* centre = nullptr;
    engine::FingerDownGesture* down = nullptr;
    engine::FingerUpGesture* up = nullptr;
    engine::TapGesture* tap = nullptr;
    engine::HoldGesture* hold = nullptr;
    engine::DragGesture* drag = nullptr;
    std::vector<std::string> events;
};

TEST_F(TouchTest, InputTouchesTakePhasesFrameByFrame) {
    touch(1, 10, 10, TouchPhase::Began);
    eng.step(kDt);
    ASSERT_EQ(input().touchCount(), 1);
    EXPECT_EQ(input().touches()[0].phase, TouchPhase::Began);
    // A finger that is down and gets no new event turns Stationary on the next frame.
    eng.step(kDt);
    EXPECT_EQ(input().touches()[0].phase, TouchPhase::Stationary);
    touch(1, 12, 10, TouchPhase::Moved);
    touch(7, 5, 5, TouchPhase::Moved);  // never went down: dropped
    eng.step(kDt);
    ASSERT_EQ(input().touchCount(), 1);
    EXPECT_EQ(input().touches()[0].phase, TouchPhase::Moved);
    EXPECT_EQ(input().touches()[0].position, (Vector2{12, 10}));
    touch(1, 13, 10, TouchPhase::Ended);
    // A lifted finger is still reported for one frame with the phase Ended, and is gone on the
    // frame after.
    eng.step(kDt);
    ASSERT_EQ(input().touchCount(), 1);
    EXPECT_EQ(input().touches()[0].phase, TouchPhase::Ended);
    eng.step(kDt);
    EXPECT_EQ(input().touchCount(), 0);
    // Wheel movements within one frame add up, 1.5 + 0.5 = 2, and the sum is cleared on the next
    // frame.
    input().scrollWheel(1.5f);
    input().scrollWheel(0.5f);
    eng.step(kDt);
    EXPECT_FLOAT_EQ(input().mouseScrollDelta().y, 2.0f);
    eng.step(kDt);
    EXPECT_FLOAT_EQ(input().mouseScrollDelta().y, 0.0f);
}

// Tap against hold against drag, at the edges of the thresholds: tap within 0.2 s and
// under the swipe threshold (10 px), hold at 0.5 s within 2.5 px, drag on every move.
TEST_F(TouchTest, GestureRecognitionTable) {
    struct Row {
        const char* what;
        int holdFrames;   // frames the finger stays down before lifting
        float moveBy;     // pixels moved on the second frame
        int taps, holds, drags;
    };
    // The lift is handled one frame after the held ones: 6 gives 7/60 = 0.117 s, 14 gives 0.25 s
    // and 32 gives 0.55 s. The row with 14 falls between the tap limit and the hold time, so it
    // yields neither. The limits differ at the edge: exactly 10 px already rules out a tap, while
    // exactly 2.5 px still allows a hold.
    const Row rows[] = {
        {"quick still touch is a tap", 6, 0, 1, 0, 0},
        {"quick touch moved under the threshold is a tap", 6, 9.9f, 1, 0, 1},
        {"quick touch moved to the threshold is no tap", 6, 10, 0, 0, 1},
        {"touch held past 0.2 s is no tap", 14, 0, 0, 0, 0},
        {"touch held 0.5 s is a hold", 32, 0, 0, 1, 0},
        {"touch held 0.5 s moved 2.5 px is still a hold", 32, 2.5f, 0, 1, 1},
        {"touch moved beyond 2.5 px never holds", 32, 2.6f, 0, 0, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The listeners keep appending to the same list and each row reuses finger 3, so the
        // counts need a fresh start.
        events.clear();
        touch(3, 100, 100, TouchPhase::Began);
        eng.step(kDt);
        // Sent even when moveBy is 0; a move event that changes no position must not count as a
        // drag.
        touch(3, 100 + r.moveBy, 100, TouchPhase::Moved);
        frames(r.holdFrames);
        touch(3, 100 + r.moveBy, 100, TouchPhase::Ended);
        frames(2);
        EXPECT_EQ(count("down:3"), 1);
        EXPECT_EQ(count("up:3"), 1);
        EXPECT_EQ(count("tap:3"), r.taps);
        EXPECT_EQ(count("hold:3"), r.holds);
        EXPECT_EQ(count("drag:3"), r.drags);
        frames(20);  // no double taps across rows
    }
}

TEST_F(TouchTest, FingersStartedOverTheUiAreSkippedByDefault) {
    engine::ui::UIRoot& root = engine::ui::UIRoot::inst();
    auto panel = std::make_shared<engine::ui::UIObject>();
    panel->setSize(100, 100);
    root.addChild(panel);
    // The UI measures y down from the top, touches measure it up from the bottom. The middle of
    // the panel, 50 below the top edge, is therefore at height - 50.
    const Vector2 over = {50, static_cast<float>(engine::Screen::current().height()) - 50};
    EXPECT_TRUE(engine::TouchCentre::pointOverGui(over));
    EXPECT_FALSE(engine::TouchCentre::pointOverGui({500, 50}));
    touch(1, over.x, over.y, TouchPhase::Began);
    frames(2);
    touch(1, over.x, over.y, TouchPhase::Ended);
    frames(1);
    // Neither the press nor the lift of such a finger is reported.
    EXPECT_TRUE(events.empty());
    // The flag belongs to each gesture, so only this one starts to accept fingers over the UI.
    down->IgnoreStartedOverGui = false;
    touch(2, over.x, over.y, TouchPhase::Began);
    frames(1);
    EXPECT_EQ(count("down:2"), 1);
}

TEST_F(TouchTest, PinchRatioOfTwoFingersAndTheWheel) {
    touch(1, 100, 100, TouchPhase::Began);
    touch(2, 200, 100, TouchPhase::Began);
    eng.step(kDt);
    // The ratio is the previous finger distance divided by the current one. On the first frame
    // there is no previous distance and it is 1; spreading from 100 to 200 px gives 0.5, and
    // closing again gives 2.
    EXPECT_FLOAT_EQ(centre->pinchRatio(true, 2, 0), 1.0f);
    touch(2, 300, 100, TouchPhase::Moved);  // spread from 100 to 200 px
    eng.step(kDt);
    EXPECT_FLOAT_EQ(centre->pinchRatio(true, 2, 0), 0.5f);
    EXPECT_FLOAT_EQ(centre->pinchRatio(true, 3, 0), 1.0f);  // not exactly three fingers
    touch(2, 200, 100, TouchPhase::Moved);  // back to 100 px
    eng.step(kDt);
    EXPECT_FLOAT_EQ(centre->pinchRatio(true, 2, 0), 2.0f);
    // Both fingers are lifted first so that the wheel alone decides the ratio.
    touch(1, 100, 100, TouchPhase::Ended);
    touch(2, 200, 100, TouchPhase::Ended);
    frames(2);
    input().scrollWheel(1);
    eng.step(kDt);
    // One wheel unit with the factor -0.05 gives exp(-0.05), about 0.951, below 1 like fingers
    // spreading. The factor 0 switches the wheel off, as exp(0) is 1.
    EXPECT_NEAR(centre->pinchRatio(true, 2, -0.05f), std::exp(-0.05f), 1e-6);
    EXPECT_FLOAT_EQ(centre->pinchRatio(true, 2, 0), 1.0f);
}

TEST_F(TouchTest, ThePointerIsAFingerWithoutTouches) {
    input().setMousePosition({40, 40});
    input().pressMouseButton(0);
    eng.step(kDt);
    input().setMousePosition({60, 40});
    eng.step(kDt);
    input().releaseMouseButton(0);
    eng.step(kDt);
    // The pointer appears as finger -1. It moved 20 px, past the swipe threshold of 10, so there
    // is no tap.
    EXPECT_EQ(events, (std::vector<std::string>{"down:-1", "drag:-1", "up:-1"}));
    centre->UseMouse = false;
    input().pressMouseButton(0);
    frames(2);
    EXPECT_EQ(events.size(), 3u);
}

TEST(TouchScriptTest, ParsesAndRejects) {
    // Each line holds time, finger id, x, y and phase; blank lines and lines starting with # are
    // skipped.
    auto s = engine::TouchScript::parse("# a tap\n0 1 10 20 began\n\n0.1 1 10.5 20 ended\n");
    ASSERT_EQ(s.events.size(), 2u);
    EXPECT_DOUBLE_EQ(s.events[1].time, 0.1);
    EXPECT_EQ(s.events[1].touch.phase, TouchPhase::Ended);
    EXPECT_FLOAT_EQ(s.events[1].touch.position.x, 10.5f);
    // In order: an unknown phase, a missing coordinate, trailing text, times that run backwards, a
    // negative time, and a time that is not a number.
    for (const char* bad : {"0 1 10 20 pressed", "0 1 10 began", "0 1 10 20 began extra", "1 1 0 0 began\n0.5 1 0 0 ended",
                            "-1 1 0 0 began", "x 1 0 0 began"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(engine::TouchScript::parse(bad), std::runtime_error);
    }
}

TEST_F(TouchTest, ReplayQueuesTouchesAtTheirFrameTimesAndDrivesThePointer) {
    engine::TouchReplay replay(engine::TouchScript::parse("0.05 1 10 20 began\n"
                                                          "0.10 2 90 90 began\n"
                                                          "0.15 1 30 20 moved\n"
                                                          "0.20 2 95 90 moved\n"
                                                          "0.25 1 40 20 ended\n"
                                                          "0.30 2 95 95 ended\n"));
    // Script times count from the engine time given here.
    replay.start(input(), eng.time());
    eng.step(0.04);
    EXPECT_EQ(input().touchCount(), 0);
    EXPECT_FALSE(input().mouseButton(0));
    eng.step(0.01);  // t = 0.05
    ASSERT_EQ(input().touchCount(), 1);
    EXPECT_TRUE(input().mouseButtonDown(0));
    EXPECT_EQ(input().mousePosition(), (Vector2{10, 20}));
    // One long step can cover several events: this one takes in those at 0.10 and 0.15.
    eng.step(0.1);  // 0.15: finger 2 down, finger 1 moved; the pointer stays with finger 1
    EXPECT_EQ(input().touchCount(), 2);
    EXPECT_EQ(input().mousePosition(), (Vector2{30, 20}));
    eng.step(0.1);  // 0.25: finger 1 lifts, the button with it
    EXPECT_TRUE(input().mouseButtonUp(0));
    EXPECT_EQ(input().mousePosition(), (Vector2{40, 20}));
    EXPECT_TRUE(replay.running());
    eng.step(0.05);  // 0.30: finger 2 lifts; it never drove the pointer
    EXPECT_EQ(input().mousePosition(), (Vector2{40, 20}));
    EXPECT_FALSE(input().mouseButton(0));
    EXPECT_TRUE(replay.finished());
    EXPECT_FALSE(replay.running());
    EXPECT_EQ(count("down:1"), 1);
    EXPECT_EQ(count("down:2"), 1);
    EXPECT_EQ(count("up:1"), 1);
    EXPECT_EQ(count("up:2"), 1);
}

}  // namespace
