/*
 * Checks what a player would see and hear through state that can be read back, with no window or
 * sound device in the assertions. Camera tests compare world, viewport and screen coordinates; the
 * others read back materials, labels, debug lines, mouse edges and audio positions. Tests of
 * things that change over time queue or set something, call eng.step with a chosen frame time, and
 * then look at the result. The fixture fixes the screen size first, because camera aspect and
 * full-screen rectangles are derived from it.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "engine/Audio.h"
#include "engine/Camera.h"
#include "engine/Gui.h"
#include "engine/Input.h"
#include "engine/Material.h"
#include "engine/Png.h"
#include "engine/RenderSettings.h"
#include "engine/Renderer.h"
#include "engine/Screen.h"
#include "engine/Template.h"
#include "engine/Texture.h"
#include "engine/Transform.h"
#include "engine/UIRect.h"

using namespace engine;
using enginetest::EngineTest;

namespace {
void expectNear(Vector3 a, Vector3 b, float tol = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}
}  // namespace

class Presentation : public EngineTest {
protected:
    // The 4:3 size is part of the expected values below: screen centre (400, 300), aspect 800 /
    // 600 and the full-screen rectangle.
    Presentation() { Screen::current().setResolution(800, 600, true); }
    Camera& camera(const std::string& name = "cam") {
        auto o = eng.createObject(name);
        return o->addComponent<Camera>();
    }
};

TEST_F(Presentation, PerspectiveCameraMapsWorldToViewportAndBack) {
    Camera& c = camera();
    c.fieldOfView = 60;
    expectNear(c.worldToViewportPoint({0, 0, 10}), {0.5f, 0.5f, 10});
    // The field of view is vertical, so half of 60 degrees gives the upper edge: 10 * tan(30) =
    // 5.77 at depth 10. The side edge is that times 4 / 3, about 7.70.
    float top = 10 * std::tan(30 * kDeg2Rad);
    expectNear(c.worldToViewportPoint({0, top, 10}), {0.5f, 1, 10});
    expectNear(c.worldToViewportPoint({top * 800.f / 600.f, 0, 10}), {1, 0.5f, 10});  // aspect from the screen
    expectNear(c.worldToScreenPoint({0, 0, 10}), {400, 300, 10});
    for (Vector3 vp : {Vector3{0.1f, 0.8f, 3}, Vector3{0.9f, 0.2f, 50}, Vector3{0.5f, 0.5f, 1}}) {
        // The z of a viewport point is the distance in front of the camera in world units, so it
        // has to survive the round trip along with x and y.
        expectNear(c.worldToViewportPoint(c.viewportToWorldPoint(vp)), vp);
    }
    // A turned and moved camera: +90 about y looks along +x.
    c.transform().setPosition({1, 2, 3});
    c.transform().setRotation(Quaternion::AngleAxis(90, Vector3::up()));
    // The point is 10 units along +x from the camera at (1, 2, 3), hence the middle of the view at
    // depth 10.
    expectNear(c.worldToViewportPoint({11, 2, 3}), {0.5f, 0.5f, 10});
    Ray ray = c.screenPointToRay({400, 300, 0});
    expectNear(ray.origin, {1, 2, 3});
    expectNear(ray.direction, {1, 0, 0});
    EXPECT_LT(c.worldToViewportPoint({-9, 2, 3}).z, 0);  // behind the camera
}

TEST_F(Presentation, OrthographicCameraAndViewportRectangles) {
    Camera& c = camera();
    c.orthographic = true;
    // The size is half the view height. With the screen at 1000 x 500 the aspect is 2, so the view
    // spans 10 to either side and 5 up and down, whatever the depth.
    c.orthographicSize = 5;
    Screen::current().setResolution(1000, 500, false);
    expectNear(c.worldToViewportPoint({10, 5, 3}), {1, 1, 3});
    expectNear(c.worldToViewportPoint({-10, -5, 3}), {0, 0, 3});
    Ray ray = c.screenPointToRay({1000, 500, 0});
    expectNear(ray.direction, {0, 0, 1});
    // Orthographic rays run parallel, so the pixel moves the origin and not the direction. The top
    // right pixel starts at (10, 5) on the near plane.
    expectNear(ray.origin, {10, 5, c.nearClipPlane});

    c.setRect({0.5f, 0, 0.5f, 1});  // right half of the screen
    EXPECT_EQ(c.pixelRect(), (Rect{500, 0, 500, 500}));
    EXPECT_FLOAT_EQ(c.aspect(), 1.f);
    // The camera's area starts at pixel 500 and is 500 wide, so its centre is 500 + 250 = 750
    // across the screen.
    expectNear(c.viewportToScreenPoint({0.5f, 0.5f, 1}), {750, 250, 1});
    c.setRect({-1, -1, 5, 5});
    // A rectangle that reaches past the screen is cut to the 0 to 1 range; this one spans -1 to 4
    // and so becomes the full screen.
    EXPECT_EQ(c.rect(), (Rect{0, 0, 1, 1}));

    // With a target texture the pixel size comes from the texture and no longer from the screen.
    c.setTargetTexture(std::make_shared<RenderTexture>(64, 32));
    EXPECT_EQ(c.pixelWidth(), 64);
    EXPECT_EQ(c.pixelHeight(), 32);
    EXPECT_THROW(RenderTexture(0, 4), std::invalid_argument);
}

TEST_F(Presentation, MainCameraIsFoundByTagAndCamerasSortByDepth) {
    Camera& a = camera("a");
    Camera& b = camera("b");
    a.depth = 5;
    b.depth = -1;
    EXPECT_EQ(Camera::main(), nullptr);
    b.gameObject().setTag("MainCamera");
    EXPECT_EQ(Camera::main(), &b);
    // Lower depth comes first, although the camera with depth 5 was created earlier.
    EXPECT_EQ(Camera::allCameras(), (std::vector<Camera*>{&b, &a}));
    // The tag is still set, but a disabled camera does not count as the main one.
    b.setEnabled(false);
    EXPECT_EQ(Camera::main(), nullptr);
}

TEST_F(Presentation, RenderersShareMaterialsUntilTheyTakeTheirOwn) {
    auto shared = std::make_shared<Material>("red", "Sprites/Default");
    shared->setColor("_Color", {1, 0, 0, 1});
    auto a = eng.createObject("a");
    auto b = eng.createObject("b");
    auto& ra = a->addComponent<MeshRenderer>();
    auto& rb = b->addComponent<SpriteRenderer>();
    ra.setSharedMaterials({shared});
    rb.setSharedMaterial(shared);
    // Asking for material() gives this renderer a copy of the shared one, with name and colours
    // carried over. Writes to the copy must not show in the original, which the sprite renderer
    // still uses.
    auto own = ra.material();
    EXPECT_NE(own, shared);
    own->setFloat("_Cutoff", 0.5f);
    EXPECT_FALSE(shared->hasProperty("_Cutoff"));
    EXPECT_EQ(rb.sharedMaterial(), shared);
    EXPECT_EQ(ra.material(), own);  // made once
    EXPECT_EQ(own->name(), "red");
    EXPECT_EQ(own->getColor("_Color"), (Color{1, 0, 0, 1}));
    // Reading a property that was not set gives 0 and does not throw.
    EXPECT_EQ(shared->getFloat("_Missing"), 0.f);
    ra.setSortingOrder(7);
    EXPECT_EQ(ra.sortingOrder(), 7);

    LineRenderer& line = a->addComponent<LineRenderer>();
    line.setPositionCount(2);
    line.setPosition(1, {1, 2, 3});
    EXPECT_EQ(line.getPosition(1), Vector3(1, 2, 3));
    // Two positions make 0 and 1 the valid indices, so 2 is one past the end.
    EXPECT_THROW(line.setPosition(2, {}), std::out_of_range);
    EXPECT_THROW(line.setPositionCount(-1), std::invalid_argument);
}

TEST_F(Presentation, TemplatesBuildEngineComponentsFromTheirFields) {
    auto tmpl = buildTemplate(nlohmann::json::parse(R"({"name": "view", "tag": "MainCamera", "components": [
        {"type": "Camera", "fields": {"fieldOfView": 45, "orthographic": true, "orthographicSize": 3, "rect": [0, 0, 0.5, 1]}},
        {"type": "MeshRenderer", "fields": {"sortingOrder": 4, "materials": [{"name": "m", "floats": {"_Glow": 2}, "colors": {"_Tint": [0, 1, 0, 1]}}]}},
        {"type": "UIRect", "fields": {"x": 1, "y": 2, "width": 30, "height": 40}},
        {"type": "AudioSource", "fields": {"volume": 4, "loop": true}}]})"));
    auto o = eng.instantiate(*tmpl);
    auto* c = o->getComponent<Camera>();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->fieldOfView, 45);
    EXPECT_TRUE(c->orthographic);
    EXPECT_EQ(c->rect(), (Rect{0, 0, 0.5f, 1}));
    EXPECT_EQ(Camera::main(), c);
    auto* r = o->getComponent<MeshRenderer>();
    EXPECT_EQ(r->sortingOrder(), 4);
    EXPECT_EQ(r->sharedMaterial()->getFloat("_Glow"), 2.f);
    EXPECT_EQ(r->sharedMaterial()->getColor("_Tint"), (Color{0, 1, 0, 1}));
    // The centre is x + width / 2 and y + height / 2: 1 + 15 = 16 and 2 + 20 = 22.
    EXPECT_EQ(o->getComponent<UIRect>()->center(), (Vector2{16, 22}));
    EXPECT_EQ(o->getComponent<AudioSource>()->volume(), 1.f);  // clamped
    // A field of the wrong type fails while the template is built, before an object is made from
    // it.
    EXPECT_THROW(buildTemplate(nlohmann::json::parse(
                     R"({"name": "x", "components": [{"type": "Camera", "fields": {"fieldOfView": "wide"}}]})")),
                 std::runtime_error);
}

TEST_F(Presentation, ScreenCursorAndCopyBuffer) {
    Screen& s = Screen::current();
    s.setResolution(320, 480, false);
    EXPECT_EQ(s.width(), 320);
    EXPECT_EQ(s.height(), 480);
    EXPECT_FALSE(s.fullScreen());
    EXPECT_THROW(s.setResolution(0, 10, true), std::invalid_argument);
    // The refused size must leave the earlier one in place.
    EXPECT_EQ(s.width(), 320);
    s.setFullScreenMode(FullScreenMode::Windowed);
    EXPECT_EQ(s.fullScreenMode(), FullScreenMode::Windowed);
    s.setCopyBuffer("invite code 42");
    EXPECT_EQ(s.copyBuffer(), "invite code 42");
    auto tex = Texture2D::fromPng(encodePng(8, 8, std::vector<std::uint8_t>(8 * 8 * 4, 0)));
    s.setCursor(tex, {0, 0}, CursorMode::Auto);
    EXPECT_EQ(s.cursorTexture(), tex);
    s.setCursor(nullptr, {3, 3}, CursorMode::ForceSoftware);
    EXPECT_EQ(s.cursorTexture(), nullptr);
    // Clearing the cursor also resets the hot spot, so the (3, 3) passed with the null texture is
    // dropped.
    EXPECT_EQ(s.cursorHotSpot(), (Vector2{0, 0}));
}

TEST_F(Presentation, MouseEdgesLastOneFrame) {
    Input& in = Input::current();
    struct Row {
        const char* name;
        std::vector<bool> events;  // true press, false release, queued before the frame
        bool held, down, up;
    };
    // The rows run in order on one Input, and each starts from the button state the row before
    // left behind. "press again while held" works only because "press" came earlier, so reordering
    // rows changes what they test. In the last row a press and a release share a frame: both edges
    // are reported although the button ends up not held.
    const Row rows[] = {
        {"press", {true}, true, true, false},
        {"still held", {}, true, false, false},
        {"press again while held", {true}, true, false, false},
        {"release", {false}, false, false, true},
        {"nothing", {}, false, false, false},
        {"click within one frame", {true, false}, false, true, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        for (bool e : r.events) e ? in.pressMouseButton(0) : in.releaseMouseButton(0);
        eng.step(0.016);
        EXPECT_EQ(in.mouseButton(0), r.held);
        EXPECT_EQ(in.mouseButtonDown(0), r.down);
        EXPECT_EQ(in.mouseButtonUp(0), r.up);
        EXPECT_FALSE(in.mouseButtonDown(1));
    }
    EXPECT_THROW(in.pressMouseButton(3), std::out_of_range);
}

TEST_F(Presentation, ImmediateModeLabelsAreReadableAfterThePass) {
    // Labels may be drawn only during the GUI pass, which calls onGui; the call at the end of this
    // test, made outside a pass, throws.
    struct Labeller : ComponentOf<Labeller> {
        std::string text = "server:dev";
        void onGui() override { Gui::current().label({0, 0, 200, 20}, text); }
    };
    auto o = eng.createObject("env");
    auto& l = o->addComponent<Labeller>();
    EXPECT_TRUE(Gui::current().labels().empty());
    eng.step(0.016);
    ASSERT_EQ(Gui::current().labels().size(), 1u);
    EXPECT_EQ(Gui::current().labels()[0].text, "server:dev");
    // The label list is rebuilt by each pass, so the old label goes with the next step and not at
    // the moment of disabling.
    l.setEnabled(false);
    eng.step(0.016);
    EXPECT_TRUE(Gui::current().labels().empty());
    EXPECT_THROW(Gui::current().label({}, "outside"), std::logic_error);
}

TEST_F(Presentation, DebugLinesLastTheirDurationAndSkyboxIsKept) {
    RenderSettings& rs = RenderSettings::current();
    rs.drawLine({-1, 0, 0}, {-2, 0, 0}, Color::blue());      // between frames: shown in the next one
    eng.step(0.1);
    ASSERT_EQ(rs.lines().size(), 1u);
    // Steps of 0.1 show the line at 0.1 and 0.2 seconds; at 0.3 its 0.25 seconds are over and it
    // is gone.
    rs.drawLine({0, 0, 0}, {1, 1, 1}, Color::blue(), 0.25);
    eng.step(0.1);
    ASSERT_EQ(rs.lines().size(), 1u);  // the one-frame line is gone
    EXPECT_EQ(rs.lines()[0].to, Vector3(1, 1, 1));
    eng.step(0.1);
    EXPECT_EQ(rs.lines().size(), 1u);
    eng.step(0.1);
    EXPECT_TRUE(rs.lines().empty());
    EXPECT_THROW(rs.drawLine({}, {}, Color::white(), -1), std::invalid_argument);

    auto sky = std::make_shared<Material>("sky");
    rs.setSkybox(sky);
    rs.setTransparencySortMode(TransparencySortMode::CustomAxis);
    rs.setTransparencySortAxis({0, 1, 0});
    EXPECT_EQ(rs.skybox(), sky);
    EXPECT_EQ(rs.transparencySortAxis(), Vector3(0, 1, 0));
}

TEST_F(Presentation, AudioSourcesAdvanceStopAndLoop) {
    auto clip = std::make_shared<AudioClip>("hit", 1.0);
    auto o = eng.createObject("snd");
    // The object is inactive while the source is added, so that the clip is in place before
    // activation starts playback.
    o->setActive(false);
    auto& s = o->addComponent<AudioSource>();
    s.clip = clip;
    o->setActive(true);  // playOnAwake
    EXPECT_TRUE(s.isPlaying());
    eng.step(0.4);
    EXPECT_NEAR(s.time(), 0.4, 1e-9);
    // Pitch scales the time played: 0.4 + 0.25 * 2 = 0.9. The next step would reach 1.4, past the
    // one-second clip, so playback stops and the time returns to 0.
    s.setPitch(2);
    eng.step(0.25);
    EXPECT_NEAR(s.time(), 0.9, 1e-9);  // twice as fast
    eng.step(0.25);
    EXPECT_FALSE(s.isPlaying());  // passed the end without loop
    EXPECT_EQ(s.time(), 0);
    s.loop = true;
    s.setPitch(1);
    s.play();
    // A looping source wraps round: 1.25 seconds into a one-second clip leaves 0.25.
    eng.step(1.25);
    EXPECT_TRUE(s.isPlaying());
    EXPECT_NEAR(s.time(), 0.25, 1e-9);
    s.pause();
    eng.step(0.5);
    EXPECT_NEAR(s.time(), 0.25, 1e-9);
    s.unPause();
    // The listener's pause freezes a source that is not itself paused, and its position has to
    // stay put.
    AudioListenerState::current().paused = true;
    eng.step(0.5);
    EXPECT_NEAR(s.time(), 0.25, 1e-9);
    AudioListenerState::current().paused = false;
    s.setEnabled(false);
    EXPECT_FALSE(s.isPlaying());
    s.setVolume(-2);
    EXPECT_EQ(s.volume(), 0.f);
    s.setPitch(10);
    EXPECT_EQ(s.pitch(), 3.f);
    // The source is still disabled here, and the one-shot is recorded all the same.
    s.playOneShot(clip, 0.5f);
    ASSERT_EQ(s.oneShots().size(), 1u);
    EXPECT_EQ(s.oneShots()[0].volumeScale, 0.5f);
    EXPECT_THROW(AudioClip("bad", -1), std::invalid_argument);
}

TEST_F(Presentation, UiRectanglesCentreAndFillTheScreen) {
    auto o = eng.createObject("ui");
    auto& r = o->addComponent<UIRect>();
    r.setSize(100, 50);
    // The size has to be set first, since the corner is worked out from it: 200 - 100 / 2 = 150
    // and 100 - 50 / 2 = 75.
    r.setCenter({200, 100});
    EXPECT_EQ(r.x, 150.f);
    EXPECT_EQ(r.y, 75.f);
    // The left and top edges belong to the rectangle, while the right edge at 150 + 100 = 250 does
    // not.
    EXPECT_TRUE(r.contains({150, 75}));
    EXPECT_FALSE(r.contains({250, 75}));
    r.makeFullScreen();
    EXPECT_EQ(r.width, 800.f);
    EXPECT_EQ(r.height, 600.f);
    EXPECT_THROW(r.setSize(-1, 1), std::invalid_argument);
}
