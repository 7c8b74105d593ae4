// Scripts reach the input controller, the map areas, the split map and the world slot.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/script/JSManager.h"
#include "engine/Camera.h"
#include "engine/Collider.h"
#include "engine/GameObject.h"
#include "engine/Input.h"
#include "engine/Screen.h"
#include "engine/Services.h"
#include "engine/Transform.h"
#include "engine/touch/Gestures.h"
#include "presentation/PresentationTypes.h"
#include "presentation/input/InputController.h"
#include "presentation/scene/MapArea.h"
#include "presentation/scene/SplitMap.h"
#include "tests/engine/EngineFixture.h"
#include "tests/presentation/InputFixture.h"

namespace {

// Checks that scripts and host components see the same objects: a script installs callbacks and
// changes fields, the host steps the engine or raises an event, and both sides are read back.
// Results that arrive later are collected in arrays on globalThis, because those outlive the
// DoString call that made them. Each test ticks the script environment before it reads such an
// array.
class SceneScriptTest : public enginetest::EngineTest {
protected:
    // The types are registered before the script environment is made, as at start-up.
    void SetUp() override {
        Client::RegisterPresentationTypes();
        mJs = std::make_unique<GCore::JSManager>(nullptr, GCore::JSManager::Options{0});
    }
    // Being a member of the derived fixture, the environment is destroyed before the members of
    // the EngineTest base.
    std::unique_ptr<GCore::JSManager> mJs;
    GCore::JSManager& js() { return *mJs; }
};

TEST_F(SceneScriptTest, ScriptsTakeThePicksOfTheInputController) {
    // Declares the callback's signature to the script environment before the script below assigns
    // a function of that shape to InputCallback.
    js().JsE().UsingShape<void(Client::GIputType, Client::RaycastHitArray)>();
    presentationtest::makePickCamera(eng);
    auto& ctl = presentationtest::makeInputController(eng);
    for (const char* n : {"a", "b"}) {
        auto box = eng.createObject(n);
        // The boxes stand one behind the other, at z = 0 and z = 3, so the ray through the centre
        // of the screen meets both.
        box->transform().setPosition({0, 0, n[0] == 'a' ? 0.0f : 3.0f});
        box->addComponent<engine::BoxCollider>();
    }
    // Each pick becomes the text kind:count:distance, where the distance is that of the second
    // hit. The old mask is read before it is overwritten, so the returned array holds both values.
    auto setup = js().DoString(R"((function () {
        const i = Client.InputController.Instance;
        globalThis.picks = [];
        i.InputCallback = (kind, hits) => picks.push(kind + ':' + hits.Count + ':' + hits.get_Item(1).distance.toFixed(1));
        const mask = i.LayerMask;
        i.LayerMask = -1;
        return [mask, i.LayerMask, i.PinchRatio];
    }))");
    // In two's complement -5 has every bit set but the one worth 4; the -1 written by the script
    // has them all.
    EXPECT_EQ(setup.at(0).As<double>(), -5);
    EXPECT_EQ(ctl.LayerMask, -1);
    EXPECT_EQ(setup.at(2).As<double>(), 1);
    const engine::Vector2 centre{static_cast<float>(engine::Screen::current().width()) / 2,
                                 static_cast<float>(engine::Screen::current().height()) / 2};
    engine::Input::current().setMousePosition(centre);
    engine::Input::current().queueTouch({0, centre, engine::TouchPhase::Began});
    eng.step(0.02);
    // The touch ends in a second frame, so the controller meets the press and the release
    // separately.
    engine::Input::current().queueTouch({0, centre, engine::TouchPhase::Ended});
    eng.step(0.02);
    js().Tick();
    auto picks = js().DoString("(function () { return picks.join(' '); })");
    // CLICK_DOWN first, then CLICK_UP and CLICK; both boxes each time, the far one second
    // (its face at z = 2.5, the ray starting on the near plane at z = -9.7).
    const std::string all = picks.at(0).As<std::string>();
    // The nine characters include the separating space, so this also proves that another pick
    // follows. The two searches below accept their entries at any later place.
    EXPECT_EQ(all.substr(0, 9), "3:2:12.2 ") << all;
    EXPECT_NE(all.find("4:2:12.2"), std::string::npos) << all;
    EXPECT_NE(all.find("2:2:12.2"), std::string::npos) << all;
}

TEST_F(SceneScriptTest, ScriptsDriveMapAreasSplitMapsAndTheWorldSlot) {
    // The entry is raised by hand further down, and the expected list holds exactly one 'desert'.
    eng.services().triggers().setAutomatic(false);
    auto c = eng.createObject("areas");
    auto& ctl = c->addComponent<Client::MapAreaController>();
    auto area = eng.createObject("desert");
    auto& box = area->addComponent<engine::BoxCollider>();
    area->addComponent<Client::MapArea>();
    auto piece = eng.createObject("piece");
    auto& split = eng.createObject("map")->addComponent<Client::SplitMap>();
    split.splits = {piece};
    auto& world = eng.createObject("world")->addComponent<Client::World>();
    // Index 0 is the single piece in splits and index 1 lies past the end; no expectation reads
    // the outcome of the second call.
    js().DoString(R"((function () {
        const m = Client.MapAreaController.Instance;
        m.bodyname = 'hero';
        globalThis.areas = [];
        m.AreaCallback = (name) => areas.push(name);
        Client.SplitMap.inst.SetActive(0, false);
        Client.SplitMap.inst.SetActive(1, false);
        return 0;
    }))");
    EXPECT_EQ(ctl.bodyname, "hero");
    EXPECT_FALSE(piece->activeSelf());
    auto hero = eng.createObject("hero");
    // The entering object's name equals the bodyname set by the script, and the name reported is
    // that of the area's object.
    eng.services().triggers().raiseEnter(box, hero->addComponent<engine::SphereCollider>());
    js().Tick();
    EXPECT_EQ(js().DoString("(function () { return areas.join(','); })").at(0).As<std::string>(), "desert");
    EXPECT_EQ(Client::World::Inst.get(), nullptr);  // the host never sets it
    (void)world;
    // GetAreaName is called on the class, not on the instance, yet its name arrives through the
    // same AreaCallback, behind the earlier 'desert'. An unset world slot may read as null or
    // undefined.
    auto r = js().DoString(R"((function () {
        const before = Client.World.Inst;
        Client.MapAreaController.GetAreaName('oasis');
        return [before === null || before === undefined];
    }))");
    EXPECT_TRUE(r.at(0).As<bool>());
    js().Tick();
    EXPECT_EQ(js().DoString("(function () { return areas.join(','); })").at(0).As<std::string>(), "desert,oasis");
}

}  // namespace
