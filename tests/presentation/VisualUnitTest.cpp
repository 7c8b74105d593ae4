// The unit's 2D members: skeleton lookup, mirroring, skins, mesh rebuilds and the
// skeleton-size scale of SetParent; the state behaviour that sets animator parameters.
#include <cmath>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/script/JSManager.h"
#include "engine/Animator.h"
#include "engine/Template.h"
#include "engine/Transform.h"
#include "engine/skeleton/SkeletonRenderer.h"
#include "presentation/PresentationTypes.h"
#include "presentation/pool/PoolManager.h"
#include "presentation/slots/ActionRefCamSlot.h"
#include "presentation/unit/AnimatorParaSet.h"
#include "presentation/unit/MecaniManager.h"
#include "presentation/unit/VUnit.h"
#include "tests/engine/EngineFixture.h"

namespace {

using Client::VUnit;
using engine::GameObject;
using engine::Ref;
using engine::Vector3;

// Skeleton data with one bone and two slots, of which 210002 starts empty. Both skins fill slot
// 210001 but under different names, "210001/1" and "210001/3", so the attachment's name tells
// which skin is shown. The default height of 150 at scale 0.01 gives the 1.5 that the follow-scale
// test expects.
std::shared_ptr<engine::SkeletonDataAsset> heroData(float w = 200, float h = 150, float scale = 0.01f) {
    return engine::SkeletonDataAsset::fromJson({
        {"width", w},
        {"height", h},
        {"scale", scale},
        {"bones", {{{"name", "root"}}}},
        {"slots", {{{"name", "210001"}, {"bone", "root"}, {"attachment", "210001/1"}}, {{"name", "210002"}, {"bone", "root"}}}},
        {"skins",
         {{{"name", "default"}, {"attachments", {{"210001", {{"210001/1", {{"width", 1}, {"height", 1}}}}}}}},
          {{"name", "gold"}, {"attachments", {{"210001", {{"210001/3", {{"width", 2}, {"height", 2}}}}}}}}}},
    });
}

// Builds units by hand, without templates or a pool, so a test can reach the skeleton directly and
// compare it with what the unit did.
class VisualUnitTest : public enginetest::EngineTest {
protected:
    // A 2D unit: VUnit on the root, MecaniManager and an animator-driven skeleton on "body".
    VUnit& makeUnit(bool for2D) {
        root = eng.createObject("unit");
        // Enabling the unit is what looks up the skeleton. The object stays off until mecani, the
        // skeleton and For2D are in place, since a lookup during assembly would find nothing.
        root->setActive(false);
        body = eng.createObject("body");
        body->transform().setParent(&root->transform(), false);
        auto& anim = body->addComponent<engine::Animator>();
        auto& m = body->addComponent<MecaniManager>();
        m.animator = Ref<engine::Animator>(&anim);
        skel = &body->addComponent<engine::SkeletonMecanim>();
        skel->skeletonDataAsset = heroData();
        auto& u = root->addComponent<VUnit>();
        u.mecani = Ref<MecaniManager>(&m);
        u.For2D = for2D;
        root->setActive(true);  // the enable handler finds the skeleton
        return u;
    }
    Ref<GameObject> root, body;
    // A raw pointer, dead once the component is destroyed; the test that destroys it asks the unit
    // from then on.
    engine::SkeletonMecanim* skel = nullptr;
};

TEST_F(VisualUnitTest, EnableFindsTheSkeletonOnTheDriversObject) {
    VUnit& u = makeUnit(true);
    EXPECT_TRUE(u.IsSpineUnit());
    EXPECT_EQ(u.SpineRender.get(), skel);
    eng.destroy(*skel);
    // A step of zero time is enough to carry out the destruction. The unit's reference then reads
    // empty, so IsSpineUnit turns false without the unit being enabled again.
    eng.step(0);
    EXPECT_FALSE(u.IsSpineUnit());
    auto plain = eng.createObject("plain");
    EXPECT_FALSE(plain->addComponent<VUnit>().IsSpineUnit());
}

TEST_F(VisualUnitTest, TwoDimensionalUnitsMirrorInsteadOfTurning) {
    // Only the sign of the forward's x decides: below 0 wants a positive scale, 0 or above a
    // negative one. The row {0, 0, 1} stands between two rows that want 1, so its -1 is set by
    // that call and not left over.
    struct Row {
        Vector3 forward;
        float sign;
    };
    const Row rows[] = {{{1, 0, 0}, -1}, {{-1, 0, 0}, 1}, {{0, 0, 1}, -1}, {{-1, 0, 0}, 1}, {{-2, 0, 5}, 1}, {{3, 1, 0}, -1}};
    VUnit& u = makeUnit(true);
    // Starts from a scale that is already mirrored and not of size 1. The unit must keep the size
    // 0.5 and replace the sign; multiplying by the sign would flip it the wrong way.
    skel->transform().setLocalScale({-0.5f, 2, 3});
    for (bool lerp : {false, true}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(std::to_string(r.forward.x) + (lerp ? " lerp" : " set"));
            // A mirrored image has no halfway state, so even a fraction of 0.1 gives the full
            // result.
            if (lerp) u.LerpRotation(r.forward, 0.1f);
            else u.SetForward(r.forward);
            // The y and z scales stay as they were, and the unit's own rotation is untouched.
            EXPECT_EQ(skel->transform().localScale(), (Vector3{0.5f * r.sign, 2, 3}));
            EXPECT_EQ(u.transform().rotation(), engine::Quaternion::identity());
        }
    }
    u.SetForward({0, 0, 0});  // ignored: the last row left -0.5
    EXPECT_EQ(skel->transform().localScale().x, -0.5f);

    // Without For2D the unit turns and the skeleton keeps its scale.
    u.For2D = false;
    u.SetForward({1, 0, 0});
    EXPECT_NEAR((u.transform().rotation() * Vector3{0, 0, 1}).x, 1, 1e-5f);
    EXPECT_EQ(skel->transform().localScale().x, -0.5f);
}

TEST_F(VisualUnitTest, SetSkinShowsANamedSkinsAttachment) {
    VUnit& u = makeUnit(true);
    engine::Skeleton* s = skel->skeleton();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->findSlot("210001")->attachment()->name, "210001/1");
    // The slot number and the second argument form the attachment name, here "210001/3", which is
    // then looked up in the named skin.
    u.SetSkin(210001, 3, "gold");
    ASSERT_NE(s->findSlot("210001")->attachment(), nullptr);
    EXPECT_EQ(s->findSlot("210001")->attachment()->name, "210001/3");
    u.SetSkin(210001, 7, "gold");  // the skin lacks it: the slot empties
    EXPECT_EQ(s->findSlot("210001")->attachment(), nullptr);
    u.SetSkin(999, 1, "gold");  // no such slot: nothing
    // An unknown skin throws, unlike an unknown slot or an attachment the skin lacks.
    EXPECT_THROW(u.SetSkin(210001, 1, "silver"), std::runtime_error);
    u.SetSkin(210001, 1, "default");
    EXPECT_EQ(s->findSlot("210001")->attachment()->name, "210001/1");
    // The choice survives the frames' posing and mesh rebuilds.
    u.SetSkin(210001, 3, "gold");
    // This frame poses the skeleton and builds its mesh. The slot's own setup names "210001/1", so
    // the mesh would list that if the choice were lost.
    eng.step(0.1);
    EXPECT_EQ(skel->skeleton()->mesh().attachments, std::vector<std::string>{"210001/3"});
    // Counted after the step, so the difference of one is the rebuild that UpdateSpineMesh makes
    // itself.
    const int builds = skel->meshBuilds();
    u.UpdateSpineMesh();
    EXPECT_EQ(skel->meshBuilds(), builds + 1);

    auto plain = eng.createObject("plain");
    auto& p = plain->addComponent<VUnit>();
    p.SetSkin(210001, 3, "anything");  // no skeleton: nothing, not even the skin check
    p.UpdateSpineMesh();
}

TEST_F(VisualUnitTest, FollowScaleTakesTheSizeOfThePooledSkeleton) {
    // The first row meets all the conditions and each other row drops one: the pool tag, the
    // skeleton or the flag. Without any one of them the scale falls back to 1.
    struct Row {
        const char* what;
        bool tagged, withSkeleton, followScale;
        float want;
    };
    const Row rows[] = {{"pooled skeleton", true, true, true, 1.5f},
                        {"no pooled ancestor", false, true, true, 1},
                        {"no skeleton", true, false, true, 1},
                        {"follow scale off", true, true, false, 1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        auto cell = eng.createObject("cell");
        if (r.tagged) cell->setTag(Client::PoolManager::kCellTag);
        // The tag is on the cell and the skeleton on mid, both above p. The unit is handed only p,
        // so it has to find them through p's ancestors.
        auto mid = eng.createObject("mid");
        mid->transform().setParent(&cell->transform(), false);
        if (r.withSkeleton) mid->addComponent<engine::SkeletonMecanim>().skeletonDataAsset = heroData();
        auto p = eng.createObject("p");
        p->transform().setParent(&mid->transform(), false);
        p->transform().setPosition({4, 0, 2});
        auto uo = eng.createObject("u");
        auto& u = uo->addComponent<VUnit>();
        u.IsFollowScale = r.followScale;
        // Without attaching, the unit takes the position and the scale but stays without a parent.
        u.SetParent(p.get(), false);
        EXPECT_EQ(u.transform().localScale(), (Vector3{r.want, r.want, r.want}));
        EXPECT_EQ(u.transform().position(), (Vector3{4, 0, 2}));
        EXPECT_EQ(u.transform().parent(), nullptr);
        // The objects above are unscaled, so the unit keeps the same world scale once it hangs
        // under p.
        u.SetParent(p.get(), true);
        EXPECT_EQ(u.transform().parent(), &p->transform());
        EXPECT_NEAR(u.transform().lossyScale().x, r.want, 1e-5f);
        eng.destroyImmediate(*cell);  // the unit goes with it, now under p
    }
}

TEST_F(VisualUnitTest, ParameterBehaviourSetsIntegersOnStateEnter) {
    // The template names Animator and AnimatorParaSet by type string, so both must be known before
    // it is built.
    Client::registerPresentationComponents();
    auto tmpl = engine::buildTemplate(nlohmann::json::parse(R"({"name": "a", "components": [{"type": "Animator",
        "fields": {"parameters": {"JOB": 0, "ID": 0}, "state": "idle",
                   "behaviours": {"attack": [{"type": "AnimatorParaSet", "fields": {"Paras": {"JOB": 3, "ID": 12}}}]}}}]})"));
    auto obj = eng.instantiate(*tmpl);
    auto* a = obj->getComponent<engine::Animator>();
    ASSERT_NE(a->getBehaviour<AnimatorParaSet>(), nullptr);
    // A frame in "idle" leaves the parameters at 0: the behaviour belongs to "attack" and does not
    // run just because it was loaded.
    eng.step(0.1);
    EXPECT_EQ(a->getInteger("JOB"), 0);
    a->play("attack");
    // The state is entered by this frame, and the behaviour then writes both of its parameters.
    eng.step(0.1);
    EXPECT_EQ(a->getInteger("JOB"), 3);
    EXPECT_EQ(a->getInteger("ID"), 12);
}

TEST_F(VisualUnitTest, ScriptsDriveTheUnitItsDriverAndTheCameraSlot) {
    Client::RegisterPresentationTypes();
    VUnit& u = makeUnit(true);
    auto slotObj = eng.createObject("camslot");
    slotObj->transform().setParent(&root->transform(), false);
    slotObj->setActive(false);
    auto& cam = slotObj->addComponent<Client::ActionRefCamSlot>();
    // Matches the 5 that the script passes to play, which is how the driver picks this slot out of
    // allSlots.
    cam.action = 5;
    u.mecani->allSlots = {Ref<ActionRelfBase>(&cam)};
    // makeUnit gives the animator no parameters, and playing an action writes its number to "ID",
    // so it is declared here.
    body->getComponent<engine::Animator>()->declareParameter("ID", engine::AnimatorParameterType::Int);
    GCore::JSManager js(nullptr, GCore::JSManager::Options{0});
    // Stores the unit and the camera slot as script globals, so the next script can use them by
    // name. The casts hand them over as their own types and not as the base that shared_from_this
    // returns.
    js.CallFunction("(function (p) { globalThis.u = p[0]; globalThis.cam = p[1]; })",
                    {script::Object::Host(std::static_pointer_cast<VUnit>(u.shared_from_this())),
                     script::Object::Host(std::static_pointer_cast<Client::ActionRefCamSlot>(cam.shared_from_this()))});
    // Values that later lines change are read beforehand: played before close, and listed before
    // allSlots is emptied. The error is caught and returned as text, since an escaping one would
    // end the script before its result. The array's order is that of the r.at checks below.
    auto r = js.DoString(R"((function () {
        u.SetSkin(210001, 3, "gold");
        u.UpdateSpineMesh();
        let err = "";
        try { u.SetSkin(210001, 1, "silver"); } catch (e) { err = String(e); }
        u.mecani.play(5, 2);
        const played = [cam.playing, cam.speed, cam.hasAction(5)];
        cam.dist = 7;
        cam.angle = new engine.Vector2(15, 25);
        cam.close();
        const slots = u.mecani.allSlots;
        const listed = [slots.Count, slots.get_Item(0).action, slots.get_Item(0).gameObject.name].join("|");
        u.mecani.allSlots = [];
        return [u.IsSpineUnit, err, played.join("|"), cam.playing, cam.dist, u.mecani.baseAnimSpd,
                cam.angle.y, cam.gameObject.name, u.SpineRender.gameObject.name, listed];
    }))");
    EXPECT_TRUE(r.at(0).As<bool>());
    EXPECT_NE(r.at(1).As<std::string>().find("skin silver does not exist"), std::string::npos);
    // play switched the slot on and gave it speed 2, and hasAction finds its action 5.
    EXPECT_EQ(r.at(2).As<std::string>(), "true|2|true");
    EXPECT_FALSE(r.at(3).As<bool>());
    EXPECT_EQ(r.at(4).As<double>(), 7);
    // play's second argument has also become the driver's base speed.
    EXPECT_EQ(r.at(5).As<double>(), 2);
    EXPECT_EQ(r.at(6).As<double>(), 25);
    // The vector made in the script arrives in the C++ field with both parts.
    EXPECT_EQ(cam.angle, (engine::Vector2{15, 25}));
    EXPECT_EQ(r.at(7).As<std::string>(), "camslot");
    EXPECT_EQ(r.at(8).As<std::string>(), "body");
    EXPECT_EQ(r.at(9).As<std::string>(), "1|5|camslot");
    EXPECT_TRUE(u.mecani->allSlots.empty());
    // The refused skin "silver" left the gold attachment in place.
    EXPECT_EQ(skel->skeleton()->findSlot("210001")->attachment()->name, "210001/3");
    EXPECT_FALSE(slotObj->activeSelf());
}

}  // namespace
