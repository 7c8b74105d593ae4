/*
 * Exercises the UI root against the engine's screen, input and drawing. The tests reach the root
 * through UIRoot::inst() after the fixture has started an engine with a 750 x 1334 screen, then
 * change the resolution, add children or move the mouse and read the outcome back from the root.
 * Mouse input takes effect through an engine step, while clickAt and hitTest are called directly
 * with UI points. The last two tests cover the scene object behind the root and the lights that
 * can be attached to it or built from a template.
 */
#include <string>

#include "engine/GameObject.h"
#include "engine/Input.h"
#include "engine/Screen.h"
#include "engine/Template.h"
#include "engine/ui/Light2D.h"
#include "engine/ui/UIRoot.h"
#include "engine/ui/UIWidgets.h"
#include "tests/engine/ui/UIFixture.h"

using namespace engine::ui;

namespace {

using RootTest = uitest::UITest;

TEST_F(RootTest, ContentScalesToTheDesignResolution) {
    struct Row {
        const char* name;
        int sw, sh;
        ScreenMatchMode mode;
        float scale;
    };
    // The design size is 750 x 1334 in each row, and MatchWidthOrHeight yields the smaller of the
    // two ratios. For 1500 x 1334 these are 1500/750 = 2 and 1334/1334 = 1, so the scale is 1; for
    // 375 x 1334 they are 0.5 and 1, so it is 0.5. The last two rows pin the scale to a single
    // axis.
    const Row rows[] = {
        {"design size", 750, 1334, ScreenMatchMode::MatchWidthOrHeight, 1},
        {"double", 1500, 2668, ScreenMatchMode::MatchWidthOrHeight, 2},
        {"wide screen takes height", 1500, 1334, ScreenMatchMode::MatchWidthOrHeight, 1},
        {"tall screen takes width", 375, 1334, ScreenMatchMode::MatchWidthOrHeight, 0.5f},
        {"width only", 1500, 1334, ScreenMatchMode::MatchWidth, 2},
        {"height only", 375, 667, ScreenMatchMode::MatchHeight, 0.5f},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        engine::Screen::current().setResolution(r.sw, r.sh, true);
        UIRoot& root = UIRoot::inst();
        root.setContentScaleFactor(750, 1334, r.mode);
        EXPECT_FLOAT_EQ(root.contentScaleFactor(), r.scale);
        // The root's size is the screen measured in UI units, so it need not equal the design
        // size: the wide screen row gives 1500 / 1 = 1500 units across, twice the design width.
        EXPECT_FLOAT_EQ(root.width(), r.sw / r.scale);
        EXPECT_FLOAT_EQ(root.height(), r.sh / r.scale);
        // Screen points count from the bottom-left, UI points from the top-left.
        EXPECT_FLOAT_EQ(root.screenToUI({static_cast<float>(r.sw), 0}).x, root.width());
        EXPECT_FLOAT_EQ(root.screenToUI({0, 0}).y, root.height());
        EXPECT_FLOAT_EQ(root.screenToUI({0, static_cast<float>(r.sh)}).y, 0);
    }
    // A design width of zero has no usable ratio and is refused with an exception.
    EXPECT_THROW(UIRoot::inst().setContentScaleFactor(0, 1334), std::invalid_argument);
}

TEST_F(RootTest, TheRootFollowsTheScreen) {
    UIRoot& root = UIRoot::inst();
    EXPECT_FLOAT_EQ(root.contentScaleFactor(), 1);  // no design resolution yet
    // No call on the root follows the resize, so the new width has to come from the screen itself.
    // With the scale still 1, UI units and pixels are the same.
    engine::Screen::current().setResolution(1000, 500, false);
    EXPECT_FLOAT_EQ(UIRoot::inst().width(), 1000);
    auto o = std::make_shared<UIObject>();
    // Starting away from the origin makes the later check on x meaningful: going full screen has
    // to move the object as well as resize it.
    o->setXY(5, 5);
    UIRoot::inst().addChild(o);
    o->makeFullScreen();
    EXPECT_EQ(o->x(), 0);
    EXPECT_EQ(o->width(), 1000);
    EXPECT_EQ(o->height(), 500);
}

TEST_F(RootTest, DisplayedNeedsTheStageAndEveryParentVisible) {
    auto outer = std::make_shared<UIComponent>();
    auto inner = std::make_shared<UIText>();
    outer->addChild(inner);
    EXPECT_FALSE(inner->onStage());
    EXPECT_FALSE(inner->displayed());
    UIRoot::inst().addChild(outer);
    EXPECT_TRUE(inner->onStage());
    EXPECT_TRUE(inner->displayed());
    outer->setVisible(false);
    // visible() reports the object's own flag and is untouched by the hidden parent; displayed()
    // also takes the parents into account.
    EXPECT_TRUE(inner->visible());
    EXPECT_FALSE(inner->displayed());
    outer->setVisible(true);
    // The parent is made visible again first, so taking it off the root is the only change left to
    // explain the result. The inner text leaves the stage along with its parent.
    outer->removeFromParent();
    EXPECT_FALSE(inner->onStage());
}

TEST_F(RootTest, TapsReachTheTopmostDisplayedButton) {
    UIRoot& root = UIRoot::inst();
    auto makeButton = [](const char* n, int order) {
        auto b = std::make_shared<UIButton>();
        b->setName(n);
        b->setSize(100, 100);
        b->setSortingOrder(order);
        return b;
    };
    auto low = makeButton("low", 1);
    auto high = makeButton("high", 2);
    // The buttons now overlap: low covers 0..100 and high covers 50..150 on both axes. The point
    // (60, 60) lies in both, (10, 10) only in low and (140, 140) only in high.
    high->setXY(50, 50);
    int lowClicks = 0, highClicks = 0;
    low->addClick([&] { ++lowClicks; });
    high->addClick([&] { ++highClicks; });
    root.addChild(high);
    root.addChild(low);  // added later, drawn earlier: lower sorting order
    EXPECT_TRUE(root.clickAt({60, 60}));
    EXPECT_EQ(highClicks, 1);
    EXPECT_EQ(lowClicks, 0);
    EXPECT_TRUE(root.clickAt({10, 10}));
    EXPECT_EQ(lowClicks, 1);
    high->setVisible(false);
    // With high hidden, the same point falls through to low, so hidden objects do not block what
    // lies under them.
    EXPECT_TRUE(root.clickAt({60, 60}));
    EXPECT_EQ(lowClicks, 2);
    EXPECT_FALSE(root.clickAt({140, 140}));  // only the hidden button is there
    // A child inside a button is hit, and the click goes to the button holding it.
    auto label = std::make_shared<UIText>();
    label->setSize(10, 10);
    label->setXY(20, 20);
    low->addChild(label);
    // The label covers 20..30 on both axes, so the hit test returns the innermost object rather
    // than the button. The click below still counts for low.
    EXPECT_EQ(root.hitTest({25, 25}), label.get());
    EXPECT_TRUE(root.clickAt({25, 25}));
    EXPECT_EQ(lowClicks, 3);
}

TEST_F(RootTest, MouseTapsClickTheButtonTheyPressedAndReleasedOn) {
    UIRoot& root = UIRoot::inst();  // 750 x 1334 screen, scale 1
    auto button = std::make_shared<UIButton>();
    button->setSize(100, 100);  // UI (0..100, 0..100) is screen y 1234..1334
    int clicks = 0;
    button->addClick([&] { ++clicks; });
    root.addChild(button);
    engine::Input& input = engine::Input::current();
    // Steps the engine once after the press and once after the release, so the two land in
    // separate frames. The positions are screen points, counted from the bottom.
    auto tap = [&](engine::Vector2 down, engine::Vector2 up) {
        input.setMousePosition(down);
        input.pressMouseButton(0);
        mEngine->step(0.02);
        input.setMousePosition(up);
        input.releaseMouseButton(0);
        mEngine->step(0.02);
    };
    // Screen y 1300 is UI y 1334 - 1300 = 34, and 1290 is 44. Both points lie on the button, so
    // moving between press and release does not cancel the click.
    tap({50, 1300}, {60, 1290});
    EXPECT_EQ(clicks, 1);
    tap({50, 1300}, {500, 500});  // released elsewhere
    tap({500, 500}, {50, 1300});  // pressed elsewhere
    tap({50, 100}, {50, 100});    // bottom of the screen, no button there
    // None of the three taps above adds to the count: the press and the release must both land on
    // the button.
    EXPECT_EQ(clicks, 1);
    // Press and release within one frame still click.
    input.setMousePosition({10, 1330});
    input.pressMouseButton(0);
    input.releaseMouseButton(0);
    mEngine->step(0.02);
    EXPECT_EQ(clicks, 2);
    button->setVisible(false);
    // The tap that would otherwise click does nothing while the button is hidden.
    tap({50, 1300}, {50, 1300});
    EXPECT_EQ(clicks, 2);
}

TEST_F(RootTest, BatchingMergesRunsOfTheSameMaterial) {
    UIRoot& root = UIRoot::inst();
    auto tex = mLoader.texture("a");
    auto other = mLoader.texture("b");
    // The draw order is a, a, b, a. The repeated texture pointer gives neighbouring images the
    // same material.
    for (auto t : {tex, tex, other, tex}) {
        auto img = std::make_shared<UIImage>();
        img->setTexture(t);
        root.addChild(img);
    }
    auto hidden = std::make_shared<UIImage>();
    hidden->setTexture(other);
    hidden->setVisible(false);
    root.addChild(hidden);
    // Five images were added, but the hidden one is left out of the draw list. Without batching
    // each listed image costs one draw call.
    EXPECT_EQ(root.drawList().size(), 4u);
    EXPECT_EQ(root.drawCallCount(), 4u);
    root.setBatching(true);
    // The runs are {a, a}, {b} and {a}. The last image is not joined to the first run because b is
    // drawn between them, and merging across it would change the draw order.
    EXPECT_EQ(root.drawCallCount(), 3u);
}

TEST_F(RootTest, TheRootHasASceneObjectForItsLights) {
    engine::GameObject& object = UIRoot::inst().gameObject();
    EXPECT_EQ(object.name(), "UIRoot");
    auto& light = object.addComponent<engine::Light2D>();
    light.lightType = engine::Light2DType::Sprite;
    // The object is fetched again to show that the root keeps one scene object, with its
    // components, between calls.
    EXPECT_EQ(UIRoot::inst().gameObject().getComponents<engine::Light2D>().size(), 1u);
}

TEST_F(RootTest, LightsReadTheirTemplateFields) {
    // Enum fields are given by name and the color as a list of four numbers; the checks below read
    // them back from the built component.
    auto tmpl = engine::buildTemplate(nlohmann::json::parse(R"({"name": "init", "components": [
        {"type": "Light2D", "fields": {"lightType": "Global", "intensity": 0.5, "color": [1, 0, 0, 1]}}]})"));
    auto* light = tmpl->getComponent<engine::Light2D>();
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->lightType, engine::Light2DType::Global);
    EXPECT_FLOAT_EQ(light->intensity, 0.5f);
    EXPECT_EQ(light->color, (engine::Color{1, 0, 0, 1}));
    // An unknown enum name makes building the template fail instead of falling back to a default
    // light type.
    EXPECT_THROW(engine::buildTemplate(nlohmann::json::parse(
                     R"({"name": "x", "components": [{"type": "Light2D", "fields": {"lightType": "Spot"}}]})")),
                 std::runtime_error);
}

}  // namespace
