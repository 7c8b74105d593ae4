/*
 * Feeds queued touches and a mouse position through stepped engine frames and checks which picks
 * the input controller reports. The fixture sets up a screen, a camera and a controller whose
 * callback turns each report into a "kind:names" string in a shared list. Tests place box
 * colliders, play touches, step frames and compare that list. The touch and the mouse pointer are
 * separate inputs, and several tests depend on which of the two the controller reads. The last
 * test drives FingerControl, which follows the pointer without using the controller.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Camera.h"
#include "engine/Collider.h"
#include "engine/GameObject.h"
#include "engine/Input.h"
#include "engine/Screen.h"
#include "engine/Transform.h"
#include "engine/touch/Gestures.h"
#include "engine/ui/UIObject.h"
#include "engine/ui/UIRoot.h"
#include "presentation/input/InputController.h"
#include "tests/engine/EngineFixture.h"
#include "tests/presentation/InputFixture.h"

namespace {

using Client::GIputType;
using Client::InputController;
using engine::TouchPhase;
using engine::Vector2;
using engine::Vector3;

// Time is counted in frames of this length, so 20 frames are about 0.33 s and 40 about 0.67 s.
constexpr double kDt = 1.0 / 60;

class InputControllerTest : public enginetest::EngineTest {
protected:
    void SetUp() override {
        engine::Screen::current().setResolution(1000, 600, false);
        // An orthographic main camera looking down +z from z = -10: screen (500, 300) is the
        // world origin, 50 pixels a world unit.
        presentationtest::makePickCamera(eng, 6);
        ctl = &presentationtest::makeInputController(eng);
        // Records a pick as the numeric kind, a colon and the hit names joined by commas in the
        // order received. Tests that cut the names out with substr(2) rely on the kind being a
        // single digit.
        ctl->InputCallback = [this](GIputType kind, const Client::RaycastHitArray& hits) {
            std::string names;
            for (auto& h : hits) names += (names.empty() ? "" : ",") + h.collider->gameObject().name();
            events.push_back(std::to_string(static_cast<int>(kind)) + ":" + names);
        };
    }
    engine::GameObject& box(const std::string& name, Vector3 at, int layer = 0) {
        auto go = eng.createObject(name);
        go->transform().setPosition(at);
        go->setLayer(layer);
        go->addComponent<engine::BoxCollider>();
        return *go;
    }
    // Queues a touch for the next frame and, unless pointer is false, moves the mouse to the same
    // point. Pass false for a second finger so that the pointer stays with the first one.
    void touch(int id, Vector2 at, TouchPhase p, bool pointer = true) {
        engine::Input::current().queueTouch({id, at, p});
        if (!pointer) return;
        engine::Input::current().setMousePosition(at);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) eng.step(kDt);
    }
    // The finger stays down for two frames, about 0.03 s, which is short enough to count as a tap.
    // The two frames after the release let the up and click picks arrive.
    void tapAt(Vector2 at) {
        touch(1, at, TouchPhase::Began);
        frames(2);
        touch(1, at, TouchPhase::Ended);
        frames(2);
    }
    // Must build the same text as the callback in SetUp, since tests compare the two strings
    // directly.
    static std::string ev(GIputType k, const std::string& names) {
        return std::to_string(static_cast<int>(k)) + ":" + names;
    }
    InputController* ctl = nullptr;
    std::vector<std::string> events;
};

TEST_F(InputControllerTest, WakeTakesTheGesturesAndSetsTheThresholds) {
    EXPECT_EQ(InputController::Instance(), ctl);
    EXPECT_TRUE(ctl->tapGesture && ctl->heldGesture && ctl->dragGesture && ctl->touchCentre && ctl->fingerDownGesture &&
                ctl->fingerUpGesture);
    EXPECT_FLOAT_EQ(ctl->touchCentre->SwipeThreshold, 10.0f);  // 1% of 1000 px
    EXPECT_FLOAT_EQ(ctl->heldGesture->MaximumMovement, 2.5f);
    // -5 has all bits set except bit 2 (value 4), so the default mask takes every layer but layer
    // 2.
    EXPECT_EQ(ctl->LayerMask, -5);
    EXPECT_EQ(ctl->tapGesture->listenerCount(), 1u);
}

// The camera is at z = -10, so the box at z = 0 is hit before the one at z = 5. The box at x = 3
// lies 150 pixels right of the tap and must not appear.
TEST_F(InputControllerTest, ATapPicksDownUpAndClickWithEveryHitInCastOrder) {
    box("near", {0, 0, 0});
    box("far", {0, 0, 5});
    box("aside", {3, 0, 0});
    tapAt({500, 300});
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], ev(GIputType::CLICK_DOWN, "near,far"));
    // CLICK_UP and CLICK come in the same frame; both are there, in the gestures' order.
    EXPECT_NE(std::find(events.begin(), events.end(), ev(GIputType::CLICK_UP, "near,far")), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), ev(GIputType::CLICK, "near,far")), events.end());
    EXPECT_EQ(ctl->DownPos, (Vector2{500, 300}));
}

TEST_F(InputControllerTest, TheLayerMaskAndEmptyGroundDecideWhatIsRaised) {
    box("hidden", {0, 0, 0}, 2);  // layer 2 is outside the default mask
    box("shown", {0, 0, 5}, 4);
    tapAt({500, 300});
    for (auto& e : events) EXPECT_EQ(e.substr(2), "shown");
    events.clear();
    // The mask is now 4, which is layer 2 alone, so the same tap picks the box that was skipped
    // before and skips the other.
    ctl->LayerMask = 1 << 2;
    tapAt({500, 300});
    ASSERT_FALSE(events.empty());
    for (auto& e : events) EXPECT_EQ(e.substr(2), "hidden");
    events.clear();
    // Maps to world (-8, -4), away from both boxes. A pick without hits is not reported at all,
    // rather than reported with an empty list.
    tapAt({100, 100});  // nothing there
    EXPECT_TRUE(events.empty());
}

// DownPos is still updated without a callback, so recording the press does not depend on anybody
// listening.
TEST_F(InputControllerTest, AMissingHandlerDropsEvents) {
    box("b", {0, 0, 0});
    ctl->InputCallback = nullptr;
    tapAt({500, 300});  // nothing to call, nothing thrown
    EXPECT_EQ(log.count(engine::LogType::Exception), 0);
    EXPECT_EQ(ctl->DownPos, (Vector2{500, 300}));
}

TEST_F(InputControllerTest, DragsPickOnlyBeyondTheSwipeThreshold) {
    box("ground", {0, 0, 0});
    engine::Transform& t = eng.find("ground")->transform();
    // Widened so that the pointer stays over the box for the whole drag, leaving the distance
    // moved as the one thing that decides.
    t.setLocalScale({20, 20, 1});
    touch(1, {500, 300}, TouchPhase::Began);
    frames(1);
    // Drops the CLICK_DOWN raised by the press, so that the list holds nothing but what the moves
    // cause.
    events.clear();
    touch(1, {505, 300}, TouchPhase::Moved);  // 5 px: under the threshold
    frames(1);
    touch(1, {509.9f, 300}, TouchPhase::Moved);
    frames(1);
    EXPECT_TRUE(events.empty());
    // The distance counts from the press at x = 500: 5 and 9.9 pixels stay silent, and exactly 10
    // is already enough. After that a move is reported whenever the finger moves, but a frame
    // without movement reports nothing.
    touch(1, {510, 300}, TouchPhase::Moved);  // 10 px: one drag
    frames(1);
    touch(1, {530, 300}, TouchPhase::Moved);  // each further move: one more
    frames(1);
    frames(1);  // no move, no drag
    EXPECT_EQ(events, (std::vector<std::string>{ev(GIputType::DRAG, "ground"), ev(GIputType::DRAG, "ground")}));
}

// Holds for about 0.67 s and counts LONG_PRESS alone, since the press also raises other kinds. A
// count of one shows that the hold does not repeat while the finger stays down.
TEST_F(InputControllerTest, AHoldPicksOnceWhenRecognised) {
    box("b", {0, 0, 0});
    touch(1, {500, 300}, TouchPhase::Began);
    frames(40);
    EXPECT_EQ(std::count(events.begin(), events.end(), ev(GIputType::LONG_PRESS, "b")), 1);
}

// Both fingers go down before the first frame is stepped. The 40 frames would be a long press and
// the 40 pixel move a drag if one finger did them, yet neither is reported.
TEST_F(InputControllerTest, TwoFingersRaiseNothingButMoveDownPos) {
    box("b", {0, 0, 0});
    touch(1, {500, 300}, TouchPhase::Began);
    touch(2, {520, 300}, TouchPhase::Began, false);
    frames(40);
    touch(1, {540, 300}, TouchPhase::Moved);
    frames(1);
    touch(1, {540, 300}, TouchPhase::Ended);
    touch(2, {520, 300}, TouchPhase::Ended, false);
    frames(2);
    EXPECT_TRUE(events.empty());
    // Each finger going down set DownPos: the later one's point stays.
    EXPECT_EQ(ctl->DownPos, (Vector2{520, 300}));
}

// The touch ends at the screen centre in every row while the mouse is put elsewhere, so the
// outcome can depend on the pointer alone. On the 1000 by 600 screen, 0 is inside, while 1000, 600
// and -1 are outside.
TEST_F(InputControllerTest, AFingerUpTakesThePointerAndCountsOnlyInsideTheScreen) {
    auto& wide = box("wide", {0, 0, 0});
    wide.transform().setLocalScale({100, 100, 1});
    struct Row {
        Vector2 pointer;
        bool up;
    };
    const Row rows[] = {{{0, 300}, true}, {{999, 599}, true}, {{1000, 300}, false}, {{500, 600}, false}, {{-1, 300}, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.pointer.x) + "," + std::to_string(r.pointer.y));
        events.clear();
        touch(1, {500, 300}, TouchPhase::Began);
        frames(20);  // no tap
        // Removes what the press and the wait raised. With no tap possible after 20 frames, the
        // release can add just a CLICK_UP.
        events.clear();
        engine::Input::current().queueTouch({1, {500, 300}, TouchPhase::Ended});
        // Has to follow the press, because touch() moved the mouse to the centre for this row.
        engine::Input::current().setMousePosition(r.pointer);
        frames(2);
        EXPECT_EQ(events.size(), r.up ? 1u : 0u);
        if (r.up && !events.empty()) {
            EXPECT_EQ(events[0], ev(GIputType::CLICK_UP, "wide"));
        }
    }
}

TEST_F(InputControllerTest, NothingIsPickedOverTheUi) {
    box("b", {0, 0, 0});
    auto panel = std::make_shared<engine::ui::UIObject>();
    // As large as the screen, so the tap lands on the panel although the box lies right behind it.
    panel->setSize(1000, 600);
    engine::ui::UIRoot::inst().addChild(panel);
    tapAt({500, 300});
    EXPECT_TRUE(events.empty());
}

// The ratio is the earlier finger distance divided by the current one: 200 pixels grow to 400,
// giving 0.5. Spreading the fingers therefore gives values below 1, and without two fingers the
// ratio is 1.
TEST_F(InputControllerTest, PinchRatioOverTwoFingers) {
    EXPECT_FLOAT_EQ(ctl->PinchRatio(), 1.0f);
    touch(1, {400, 300}, TouchPhase::Began);
    touch(2, {600, 300}, TouchPhase::Began, false);
    frames(1);
    touch(2, {800, 300}, TouchPhase::Moved, false);
    frames(1);
    EXPECT_FLOAT_EQ(ctl->PinchRatio(), 0.5f);
}

TEST_F(InputControllerTest, FingerControlFollowsThePointerAndSwapsSprites) {
    auto go = eng.createObject("finger");
    auto upSprite = eng.createObject("up");
    auto downSprite = eng.createObject("down");
    downSprite->setActive(false);
    auto& fc = go->addComponent<Client::FingerControl>();
    fc.FingerSpriteUp = upSprite;
    fc.FingerSpriteDown = downSprite;
    EXPECT_EQ(Client::FingerControl::Instance(), nullptr);  // set when it starts
    engine::Input::current().setMousePosition({550, 300});
    engine::Input::current().pressMouseButton(0);
    frames(1);
    EXPECT_EQ(Client::FingerControl::Instance(), &fc);
    // Screen x 550 is 50 pixels right of the centre, which is world x = 1. The sprite is shifted
    // from the pointer's point by 0.4 in x and -3 in y, and lies 0.45 below the camera's z of -10.
    const Vector3 p = upSprite->transform().position();
    EXPECT_NEAR(p.x, 1 + 0.4f, 1e-4);
    EXPECT_NEAR(p.y, -3, 1e-4);
    EXPECT_NEAR(p.z, -10 - 0.45f, 1e-4);
    // Both sprites are moved, including the hidden one, so swapping them on press or release
    // causes no jump.
    EXPECT_EQ(downSprite->transform().position(), p);
    EXPECT_FALSE(upSprite->activeSelf());
    EXPECT_TRUE(downSprite->activeSelf());
    engine::Input::current().releaseMouseButton(0);
    frames(1);
    EXPECT_TRUE(upSprite->activeSelf());
    EXPECT_FALSE(downSprite->activeSelf());
}

}  // namespace
