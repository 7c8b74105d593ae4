/*
 * Runs the scene components inside a live engine: tests build objects, connect components through
 * Ref fields, then step frames or raise trigger events by hand and read back renderers, materials,
 * audio sources and cameras. Frames have a fixed length, so expected times and values follow from
 * the number of steps. The map area controller and the split map publish themselves in a static
 * slot, and the tests follow who holds it through enabling and destruction. A destroyed object is
 * given a frame to go away before the outcome is checked. Where a component must quietly do
 * nothing, the captured log has to hold no exceptions.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/Audio.h"
#include "engine/Camera.h"
#include "engine/Collider.h"
#include "engine/GameObject.h"
#include "engine/Material.h"
#include "engine/ParticleSystem.h"
#include "engine/RenderPipeline.h"
#include "engine/RenderSettings.h"
#include "engine/Services.h"
#include "engine/Renderer.h"
#include "engine/Texture.h"
#include "engine/Transform.h"
#include "engine/ui/StageCamera.h"
#include "presentation/camera/MainCamera.h"
#include "presentation/scene/AttrTag.h"
#include "presentation/scene/MapArea.h"
#include "presentation/scene/Move1.h"
#include "presentation/scene/SceneLooks.h"
#include "presentation/scene/Skybox2D.h"
#include "presentation/scene/SplitMap.h"
#include "presentation/scene/SpinePlayOnEnable.h"
#include "engine/skeleton/SkeletonData.h"
#include "engine/skeleton/SkeletonRenderer.h"
#include "tests/engine/EngineFixture.h"

namespace {

using engine::Color;
using engine::GameObject;
using engine::Ref;
using engine::Vector3;

// At 0.02 s a frame, 10 frames make 0.2 s, which is what the skeleton test below counts on.
constexpr double kDt = 0.02;

class SceneComponentsTest : public enginetest::EngineTest {
protected:
    void frames(int n) {
        for (int i = 0; i < n; ++i) eng.step(kDt);
    }
};

// ---- map areas

class MapAreaTest : public SceneComponentsTest {
protected:
    void SetUp() override {
        // With automatic triggers off, enter and exit events come from the raiseEnter and
        // raiseExit calls in the tests, so the number of collected names is exact even when a test
        // steps a frame.
        eng.services().triggers().setAutomatic(false);
        auto c = eng.createObject("areas");
        music = &c->addComponent<engine::AudioSource>();
        bg = &c->addComponent<engine::SpriteRenderer>();
        ctl = &c->addComponent<Client::MapAreaController>();
        ctl->audioSource = Ref<engine::AudioSource>(music);
        ctl->spriteRenderer = Ref<engine::SpriteRenderer>(bg);
        ctl->bodyname = "mainPlayer";
        // Collects the name passed for each accepted enter; the area reports the name of its own
        // object, here "forest", not that of the body.
        ctl->AreaCallback = [this](std::string n) { names.push_back(n); };
        areaObj = eng.createObject("forest");
        areaCollider = &areaObj->addComponent<engine::BoxCollider>();
        areaCollider->isTrigger = true;
        area = &areaObj->addComponent<Client::MapArea>();
    }
    // Makes a new object on each call, so a test that needs the same body for enter and exit has
    // to keep the returned reference.
    engine::Collider& body(const std::string& name) {
        auto go = eng.createObject(name);
        return go->addComponent<engine::SphereCollider>();
    }
    engine::AudioSource* music = nullptr;
    engine::SpriteRenderer* bg = nullptr;
    Client::MapAreaController* ctl = nullptr;
    Ref<GameObject> areaObj;
    engine::BoxCollider* areaCollider = nullptr;
    Client::MapArea* area = nullptr;
    std::vector<std::string> names;
};

// The body's object name must equal bodyname exactly. On a match the area passes its own name to
// the callback and hands its clip and background to the controller's audio source and sprite
// renderer.
TEST_F(MapAreaTest, OnlyTheNamedBodyEntersAnArea) {
    EXPECT_EQ(Client::MapAreaController::Instance(), ctl);
    auto clip = std::make_shared<engine::AudioClip>("forest_theme", 30.0);
    auto sky = std::make_shared<engine::Texture2D>();
    area->clip = clip;
    area->battlebg = sky;
    auto& triggers = eng.services().triggers();
    triggers.raiseEnter(*areaCollider, body("mainplayer"));  // case differs
    triggers.raiseEnter(*areaCollider, body("npc"));
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(music->clip, nullptr);
    auto& player = body("mainPlayer");
    triggers.raiseEnter(*areaCollider, player);
    EXPECT_EQ(names, (std::vector<std::string>{"forest"}));
    EXPECT_EQ(music->clip, clip);
    EXPECT_FALSE(music->isPlaying());  // playback is left alone
    EXPECT_EQ(bg->sprite, sky);
    triggers.raiseExit(*areaCollider, player);  // leaving does nothing
    EXPECT_EQ(names.size(), 1u);
}

TEST_F(MapAreaTest, AnAreaWithoutClipOrBackgroundKeepsTheOldOnes) {
    auto old = std::make_shared<engine::AudioClip>("old", 1.0);
    music->clip = old;
    // The area has neither clip nor background here. The callback must still fire once, while the
    // missing clip must not overwrite the one already set.
    eng.services().triggers().raiseEnter(*areaCollider, body("mainPlayer"));
    EXPECT_EQ(names.size(), 1u);
    EXPECT_EQ(music->clip, old);
}

TEST_F(MapAreaTest, DestroyClearsTheCallbackAndNoControllerMeansNothing) {
    auto cb = std::make_shared<int>(0);
    std::weak_ptr<int> watch = cb;
    ctl->AreaCallback = [cb](std::string) { ++*cb; };
    // From here the callback's capture is the sole owner of the counter, so the weak pointer
    // expires exactly when the controller lets go of its callback.
    cb.reset();
    eng.destroy(ctl->gameObject());
    frames(1);
    EXPECT_TRUE(watch.expired());  // the callback was dropped with the controller
    EXPECT_EQ(Client::MapAreaController::Instance(), nullptr);
    // With no controller the static operations and the areas do nothing.
    Client::MapAreaController::GetAreaName("x");
    Client::MapAreaController::SetAudioSource(std::make_shared<engine::AudioClip>("c", 1.0));
    Client::MapAreaController::SetSpriteRenderer(nullptr);
    // The area and its collider outlive the controller, so an enter by the right body still
    // reaches the area and must cope with the empty instance.
    eng.services().triggers().raiseEnter(*areaCollider, body("mainPlayer"));
    EXPECT_EQ(log.count(engine::LogType::Exception), 0);
}

// ---- split map

TEST_F(SceneComponentsTest, SplitMapSetsOnlyPiecesInRange) {
    auto map = eng.createObject("map");
    auto& split = map->addComponent<Client::SplitMap>();
    EXPECT_EQ(Client::SplitMap::inst.get(), &split);
    auto a = eng.createObject("a");
    auto b = eng.createObject("b");
    // Three slots with the last one empty: valid indices are 0 to 2, so -1 and 3 fall just
    // outside, and 2 is in range but holds nothing.
    split.splits = {a, b, nullptr};
    split.SetActive(1, false);
    EXPECT_FALSE(b->activeSelf());
    split.SetActive(-1, false);
    split.SetActive(3, false);
    split.SetActive(2, false);  // an empty slot
    EXPECT_TRUE(a->activeSelf());
    // The list still holds an entry for this piece after it is destroyed, so index 0 stays in
    // range and SetActive has to check the object as well as the index.
    eng.destroy(a);
    frames(1);
    split.SetActive(0, false);  // a destroyed piece
    split.SetActive(1, true);
    EXPECT_TRUE(b->activeSelf());
    // Adding a second split map takes the static slot from the first, which is still alive and
    // enabled.
    auto& other = eng.createObject("other")->addComponent<Client::SplitMap>();
    EXPECT_EQ(Client::SplitMap::inst.get(), &other);
    map->setActive(false);
    map->setActive(true);
    EXPECT_EQ(Client::SplitMap::inst.get(), &split);  // every enable takes the slot
}

TEST_F(SceneComponentsTest, EditModeRunsTheEditorComponentsOnly) {
    // Switched off before the components are added, so they are created in edit mode and not
    // carried over from play.
    eng.setPlaying(false);
    auto go = eng.createObject("edited");
    auto& split = go->addComponent<Client::SplitMap>();
    auto& tag = go->addComponent<Client::AttrTag>();
    auto& sort = go->addComponent<Client::SortingByPos>();
    auto& r = go->addComponent<engine::SpriteRenderer>();
    sort.render = Ref<engine::Renderer>(&r);
    tag.AttrNames[7] = "atk";
    // Stored under the bare key "7"; the edit-mode frame renames it to "7-atk" using the name
    // registered for id 7.
    tag.set("7", 3);
    frames(1);
    EXPECT_EQ(Client::SplitMap::inst.get(), &split);
    EXPECT_EQ(tag.Attrs, (Client::AttrTag::Dictionary{{"7-atk", 3}}));
    EXPECT_EQ(r.sortingOrder(), 0);  // the sorter does not run while editing
    eng.setPlaying(true);
    frames(1);
    // At the origin the position adds nothing, so the order is the plain base of 9999. The change
    // from 0 shows that the sorter starts once play is switched on.
    EXPECT_EQ(r.sortingOrder(), 9999);
}

// ---- see-through while blocked

class HideOnBlockedTest : public SceneComponentsTest {
protected:
    // Builds a wall whose renderer, shader swap and trigger box sit on one object. Without
    // withColor the material has no "_Color" property at all, which is a different case from
    // having a white one.
    Client::HideOnBlocked& make(bool withColor) {
        auto go = eng.createObject("wall");
        auto& r = go->addComponent<engine::MeshRenderer>();
        auto m = std::make_shared<engine::Material>("wall", "Opaque");
        if (withColor) m->setColor("_Color", {0.5f, 0.25f, 1, 1});
        r.setSharedMaterial(m);
        auto& h = go->addComponent<Client::HideOnBlocked>();
        h.render = Ref<engine::Renderer>(&r);
        h.hideShader = "SeeThrough";
        renderer = &r;
        box = &go->addComponent<engine::BoxCollider>();
        return h;
    }
    engine::Collider& other(const std::string& n) { return eng.createObject(n)->addComponent<engine::SphereCollider>(); }
    engine::MeshRenderer* renderer = nullptr;
    engine::BoxCollider* box = nullptr;
};

TEST_F(HideOnBlockedTest, TwoInOneOutStaysHiddenUntilTheLastLeaves) {
    auto& h = make(true);
    auto& t = eng.services().triggers();
    auto& a = other("a");
    auto& b = other("b");
    t.raiseEnter(*box, a);
    t.raiseEnter(*box, b);
    // Fetched after the first enter and kept, so the later checks also show that leaving changes
    // this same material back instead of putting another one on the renderer.
    auto mat = renderer->material();
    EXPECT_EQ(mat->shaderName(), "SeeThrough");
    EXPECT_EQ(mat->getColor("_Color"), (Color{1, 1, 1, 0.2f}));
    // Two bodies went in and one leaves, so the count drops from 2 to 1 and the wall must stay
    // see-through; the saved shader and colour come back at 0.
    t.raiseExit(*box, a);
    EXPECT_EQ(mat->shaderName(), "SeeThrough");
    t.raiseExit(*box, b);
    EXPECT_EQ(mat->shaderName(), "Opaque");
    EXPECT_EQ(mat->getColor("_Color"), (Color{0.5f, 0.25f, 1, 1}));
    EXPECT_FALSE(h.remembersShader());
    EXPECT_EQ(h.GetColor(), (Color{0.5f, 0.25f, 1, 1}));
}

TEST_F(HideOnBlockedTest, AMaterialWithoutColourGetsOnlyTheShader) {
    auto& h = make(false);
    eng.services().triggers().raiseEnter(*box, other("a"));
    auto mat = renderer->material();
    EXPECT_EQ(mat->shaderName(), "SeeThrough");
    EXPECT_FALSE(mat->hasProperty("_Color"));
    // Reading a colour the material lacks falls back to white, and writing one must not add the
    // property.
    EXPECT_EQ(h.GetColor(), Color::white());
    h.SetColor({0, 0, 0, 1});
    EXPECT_FALSE(mat->hasProperty("_Color"));
}

TEST_F(HideOnBlockedTest, DisableForgetsWithoutRestoring) {
    auto& h = make(true);
    auto& t = eng.services().triggers();
    t.raiseEnter(*box, other("a"));
    // Disabling sets the count to 0 and drops the saved shader, but leaves the material as it is.
    h.setEnabled(false);
    EXPECT_EQ(h.count(), 0);
    EXPECT_FALSE(h.remembersShader());
    auto mat = renderer->material();
    EXPECT_EQ(mat->shaderName(), "SeeThrough");  // stays see-through
    h.setEnabled(true);
    t.raiseEnter(*box, other("b"));
    // Exits are counted, not matched to bodies: "c" never entered, yet its exit takes the count
    // from 1 back to 0 and triggers the restore. What gets restored is the shader found when "b"
    // entered, which was already "SeeThrough".
    t.raiseExit(*box, other("c"));
    EXPECT_EQ(mat->shaderName(), "SeeThrough");  // the see-through shader was remembered
}

// ---- sorting

TEST_F(SceneComponentsTest, SortingOrderFromGroundPosition) {
    struct Row {
        float x, z;
        int order;
    };
    // The rows fit the base minus (x + 100 * z), with the fraction of that offset dropped towards
    // zero. For {1, 2} the offset is 201, giving 9798; for {-0.5, -0.01} it is -1.5, cut to -1,
    // giving 10000. Offsets between -1 and 1 leave the base unchanged. The height of 5 has no
    // effect.
    const Row rows[] = {{0.7f, 0, 9999}, {-0.7f, 0, 9999}, {1, 2, 9798}, {-1, -2, 10200}, {-0.5f, -0.004f, 9999}, {-0.5f, -0.01f, 10000},
                        {0, -0.5f, 10049}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.x) + "," + std::to_string(r.z));
        EXPECT_EQ(Client::SortingByPos::orderFor(9999, {r.x, 5, r.z}), r.order);
    }
    auto moving = eng.createObject("moving");
    auto& mr = moving->addComponent<engine::SpriteRenderer>();
    auto& ms = moving->addComponent<Client::SortingByPos>();
    ms.render = Ref<engine::Renderer>(&mr);
    auto still = eng.createObject("still");
    // Marked static before the sorter is added, so it is already static when the sorter starts.
    still->setStatic(true);
    auto& sr = still->addComponent<engine::SpriteRenderer>();
    auto& ss = still->addComponent<Client::SortingByPos>();
    ss.render = Ref<engine::Renderer>(&sr);
    frames(1);
    EXPECT_EQ(mr.sortingOrder(), 9999);
    EXPECT_EQ(sr.sortingOrder(), 9999);
    // Both objects move to the same spot, so any difference in order comes from the static flag
    // alone.
    moving->transform().setPosition({1, 0, 2});
    still->transform().setPosition({1, 0, 2});
    frames(1);
    EXPECT_EQ(mr.sortingOrder(), 9798);
    EXPECT_EQ(sr.sortingOrder(), 9999);  // static: sorted once at start
}

// ---- dissolve

TEST_F(SceneComponentsTest, DissolveValuesAtTheFirstAndLastFrame) {
    auto go = eng.createObject("body");
    auto& top = go->addComponent<engine::MeshRenderer>();
    top.setSharedMaterial(std::make_shared<engine::Material>("m"));
    auto child = eng.createObject("arm");
    child->transform().setParent(&go->transform());
    auto& arm = child->addComponent<engine::MeshRenderer>();
    arm.setSharedMaterial(std::make_shared<engine::Material>("m2"));
    auto& ps = child->addComponent<engine::ParticleSystem>();
    ps.playOnAwake = false;
    // Stopped by hand so that isPlaying() after the launch can only be due to LaunchDissolve,
    // which also reaches particle systems on children.
    ps.stop();
    auto& d = go->addComponent<Client::DissolveScript>();
    // Steps of 1/32 s add up exactly, so the last frame lands on the delay.
    auto step = [&](int n) {
        for (int i = 0; i < n; ++i) eng.step(0.03125);
    };
    // From 0 to 1 over 0.125 s is four frames of 1/32 s, so the value rises by 0.25 a frame: 0.25,
    // 0.5, 0.75, 1.
    d.setValues(0, 1, 0.125f);
    // The first frame writes the start value to the object's own renderer and to the child's,
    // before any dissolve is launched.
    step(1);  // start
    EXPECT_FLOAT_EQ(top.material()->getFloat("_Dissolve"), 0);
    EXPECT_FLOAT_EQ(arm.material()->getFloat("_Dissolve"), 0);
    d.LaunchDissolve();
    EXPECT_TRUE(ps.isPlaying());
    step(1);  // time = one frame
    EXPECT_FLOAT_EQ(top.material()->getFloat("_Dissolve"), 0.25f);
    EXPECT_FLOAT_EQ(arm.material()->getFloat("_Dissolve"), 0.25f);
    step(2);
    EXPECT_FLOAT_EQ(top.material()->getFloat("_Dissolve"), 0.75f);
    EXPECT_TRUE(d.dissolving());
    step(1);  // time = the delay: the end value, and the dissolve stops
    EXPECT_NEAR(top.material()->getFloat("_Dissolve"), 1.0f, 1e-6);
    EXPECT_FALSE(d.dissolving());
    // A value the dissolve would not leave behind; if it survives the next frame, the component
    // has stopped writing.
    top.material()->setFloat("_Dissolve", 0.5f);
    step(1);
    EXPECT_FLOAT_EQ(top.material()->getFloat("_Dissolve"), 0.5f);  // no longer written

    d.setValues(2, 4, 0);  // delay 0 jumps to the end on the next frame
    // The same component can be launched again after finishing, with new values. A zero delay must
    // also not spoil the result through a division by zero: the value is exactly 4.
    d.LaunchDissolve();
    step(1);
    EXPECT_FLOAT_EQ(top.material()->getFloat("_Dissolve"), 4);
    EXPECT_FALSE(d.dissolving());
}

// ---- attribute tags

TEST_F(SceneComponentsTest, AttrTagNamesBareKeysAndReadsBothForms) {
    auto go = eng.createObject("tagged");
    auto& t = go->addComponent<Client::AttrTag>();
    t.AttrNames = {{12, "hp"}, {13, "mp"}};
    // The keys cover the awkward cases. "012" reads as id 12 and gets its name but keeps its zero,
    // "14" has no registered name and ends in a bare dash, and "13" collides with an existing
    // "13-mp".
    t.Attrs = {{"12", 100}, {"012", 5}, {"14", 7}, {"13-mp", 1}, {"13", 9}, {"speed", 3}, {"", 4}};
    t.nameKeys();
    // 13 replaces the value already under 13-mp; "speed" is no id and keeps its entry.
    EXPECT_EQ(t.Attrs, (Client::AttrTag::Dictionary{
                           {"13-mp", 9}, {"speed", 3}, {"", 4}, {"12-hp", 100}, {"012-hp", 5}, {"14-", 7}}));
    EXPECT_EQ(t.GetAttr(12), 100);
    EXPECT_EQ(t.GetAttr(14), 7);
    EXPECT_EQ(t.GetAttr(13), 9);
    EXPECT_EQ(t.GetAttr(99), 0);
    // nameKeys is not run on this new table, so the lookup itself must accept a key that has no
    // name yet.
    t.Attrs = {{"12", 50}};
    EXPECT_EQ(t.GetAttr(12), 50);  // the bare form first
    t.Attrs = {{"012-hp", 1}};
    EXPECT_EQ(t.GetAttr(12), 0);  // a leading zero is another key
    t.Attrs = {{"13-mp", 1}, {"x-y", 2}, {"", 3}, {"12-hp", 4}};
    // The ids come from the number before the dash; "x-y" and the empty key have none and are left
    // out.
    EXPECT_EQ(t.GetAttrs(), (std::vector<int32_t>{13, 12}));
    t.Attrs = {{"12", 1}};
    frames(1);  // the frame step names them too
    EXPECT_EQ(t.Attrs, (Client::AttrTag::Dictionary{{"12-hp", 1}}));
}

// ---- waypoint mover

TEST_F(SceneComponentsTest, Move1CyclesThroughItsWaypoints) {
    auto go = eng.createObject("mover");
    auto& m = go->addComponent<Client::Move1>();
    m.points = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}};
    m.orients = {{0, 0, 0}, {0, 90, 0}};
    m.accuracy = 0.01f;
    std::vector<int> visited;
    // Records the target index whenever it changes, until seven entries are in. The limit of 5000
    // steps, 100 s of engine time, makes a stuck mover fail the comparison below instead of
    // hanging the test.
    for (int i = 0; i < 5000 && visited.size() < 7; ++i) {
        eng.step(kDt);
        if (visited.empty() || visited.back() != m.pointIndex()) visited.push_back(m.pointIndex());
    }
    // The list opens with 1, not 0: the object starts on the first waypoint, so the very first
    // step already counts as an arrival and moves the target on.
    EXPECT_EQ(visited, (std::vector<int>{1, 2, 0, 1, 2, 0, 1}));
    // The results fit a squared distance compared with accuracy: 0.09 squared is 0.0081, below
    // 0.01, while 0.1 squared reaches the limit and no longer counts as equal. An accuracy of 0.01
    // therefore means a reach of about 0.1 units.
    EXPECT_TRUE(m.V3Equal({0, 0, 0}, {0.09f, 0, 0}));
    EXPECT_FALSE(m.V3Equal({0, 0, 0}, {0.1f, 0, 0}));
    // Orientations wrap on their own count.
    EXPECT_EQ(m.orientIndex(), (6 + 1) % 2);
    // Heading towards the second waypoint, the object eases by 1% a frame.
    go->transform().setPosition({0, 0, 0});
    auto& empty = eng.createObject("still")->addComponent<Client::Move1>();
    frames(2);  // no points, no orientations: nothing happens
    EXPECT_EQ(empty.transform().position(), (Vector3{0, 0, 0}));
    EXPECT_EQ(log.count(engine::LogType::Exception), 0);
}

// ---- the 2D sky

TEST_F(SceneComponentsTest, Skybox2DBlitsTheSkyForTheMainAndSceneViewCameras) {
    auto mainObj = eng.createObject("main");
    mainObj->setTag("MainCamera");
    auto& mainCam = mainObj->addComponent<engine::Camera>();
    // A plain camera, neither tagged as main nor a scene view, serves as the one that must get no
    // sky.
    auto& other = eng.createObject("other")->addComponent<engine::Camera>();
    auto& editor = eng.createObject("editor")->addComponent<engine::Camera>();
    editor.cameraType = engine::CameraType::SceneView;
    auto& pipeline = engine::RenderPipeline::current();
    auto sky = std::make_shared<Client::Skybox2D>();
    pipeline.addFeature(sky);
    // The feature has its pass as soon as it is added, before any frame is rendered.
    ASSERT_NE(sky->pass(), nullptr);
    EXPECT_EQ(sky->pass()->renderPassEvent, engine::RenderPassEvent::BeforeRenderingOpaques);
    EXPECT_EQ(static_cast<int>(sky->evt), 250);
    frames(1);
    EXPECT_TRUE(pipeline.blits().empty());  // no skybox material yet
    auto mat = std::make_shared<engine::Material>("sky");
    engine::RenderSettings::current().setSkybox(mat);
    frames(1);
    EXPECT_TRUE(pipeline.blits().empty());  // no "_MainTex"
    auto tex = std::make_shared<engine::Texture2D>();
    mat->setTexture("_MainTex", tex);
    frames(1);
    std::vector<engine::Camera*> cams;
    for (auto& b : pipeline.blits()) {
        cams.push_back(b.camera);
        EXPECT_EQ(b.source, tex);
        EXPECT_EQ(b.buffer, "skybox2d");
    }
    // Sorted by address on both sides, so the check does not depend on the order in which the
    // cameras are rendered.
    std::sort(cams.begin(), cams.end());
    std::vector<engine::Camera*> want{&mainCam, &editor};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(cams, want);
    EXPECT_EQ(std::count(cams.begin(), cams.end(), &other), 0);
    // Two cameras were drawn with a single command buffer: it went back to the pool after use and
    // was taken again. A free count below the created count would mean one was not returned.
    EXPECT_EQ(pipeline.commandBuffers().created(), 1u);
    EXPECT_EQ(pipeline.commandBuffers().freeCount(), 1u);
}

// ---- the UI camera on the main camera

TEST_F(SceneComponentsTest, MainCameraStacksTheUiCameraOnce) {
    // The stage camera exists before the main camera component is added, because the stack is
    // checked straight after that, with no frame in between.
    auto ui = eng.createObject("stage");
    auto& uiCam = ui->addComponent<engine::Camera>();
    ui->addComponent<engine::ui::StageCamera>();
    auto go = eng.createObject("main");
    auto& cam = go->addComponent<engine::Camera>();
    auto& mc = go->addComponent<Client::MainCamera>();
    EXPECT_EQ(cam.overlayStack(), (std::vector<engine::Camera*>{&uiCam}));
    // Toggles the component and then the whole object. Both routes enable it again, and neither
    // may put the UI camera on the stack a second time.
    mc.setEnabled(false);
    mc.setEnabled(true);
    go->setActive(false);
    go->setActive(true);
    EXPECT_EQ(cam.overlayStack(), (std::vector<engine::Camera*>{&uiCam}));
    auto bare = eng.createObject("bare");
    bare->addComponent<Client::MainCamera>();  // no camera of its own: nothing
    EXPECT_EQ(log.count(engine::LogType::Exception), 0);
}

}  // namespace

namespace {

// ---- a 2D skeleton restarted on enable

TEST_F(SceneComponentsTest, SpinePlayOnEnableRestartsTheCurrentAnimation) {
    const nlohmann::json data = {
        {"bones", {{{"name", "root"}}}},
        {"animations", {{"walk", {{"bones", {{"root", {{"rotate", {{0, 0}, {2, 90}}}}}}}}}}}};
    auto go = eng.createObject("spine");
    auto& anim = go->addComponent<engine::SkeletonAnimation>();
    anim.skeletonDataAsset = engine::SkeletonDataAsset::fromJson(data);
    anim.setAnimationName("walk");
    auto& restart = go->addComponent<Client::SpinePlayOnEnable>();
    restart.ani = Ref<engine::SkeletonAnimation>(&anim);
    // Ten frames of 0.02 s put the track at 0.2 s, and the five run while the restarter is
    // disabled bring it to 0.3 s.
    frames(10);
    EXPECT_NEAR(anim.trackTime(), 0.2f, 1e-5);
    restart.setEnabled(false);
    frames(5);  // disabled, the animation runs on
    EXPECT_NEAR(anim.trackTime(), 0.3f, 1e-5);
    restart.setEnabled(true);
    // Read before another frame runs: the restart happens inside the enable itself and keeps the
    // animation name.
    EXPECT_EQ(anim.trackTime(), 0);
    EXPECT_EQ(anim.AnimationName(), "walk");
    frames(1);
    EXPECT_NEAR(anim.trackTime(), 0.02f, 1e-5);
    // A destroyed skeleton is left alone.
    eng.destroy(anim);
    frames(1);
    restart.setEnabled(false);
    restart.setEnabled(true);
    EXPECT_EQ(log.count(engine::LogType::Exception), 0);
}

}  // namespace
