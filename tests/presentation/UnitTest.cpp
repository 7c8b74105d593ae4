/*
 * Tests pooled units and line helpers: their return to the pool, trigger callbacks, animator
 * parameters, slots, movement, parenting and arc points. SetUp registers the component types,
 * writes the templates and makes the pool manager, and tests then take copies by template path. A
 * call on a VUnit goes through its mecani reference to the MecaniManager on the child "body" and
 * on to the Animator there. Some values arrive at once and others at the next step, and a hidden
 * unit also needs a step to go back to the pool, so many checks depend on where step is called.
 */
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "engine/Animator.h"
#include "engine/Collider.h"
#include "engine/Renderer.h"
#include "engine/Transform.h"
#include "presentation/PresentationTypes.h"
#include "presentation/unit/LineRendererHelp.h"
#include "presentation/unit/MecaniManager.h"
#include "presentation/unit/VUnit.h"
#include "tests/presentation/PresentationFixture.h"

namespace {

using Client::LineRendererHelp;
using Client::VUnit;
using engine::Vector3;

class UnitTest : public presentationtest::PresentationTest {
protected:
    void SetUp() override {
        PresentationTest::SetUp();
        // The templates name components by type string, so the types are registered before a copy
        // is built.
        Client::registerPresentationComponents();
        // The parameter kinds follow the values: 0.0 a float, 0 an integer, false a bool.
        const nlohmann::json params = {{"SPD", 0.0}, {"ID", 0}, {"LEISURE", 0}, {"ACT_SPD", 0.0},
                                       {"INBAT", false}, {"JOB", 0}};
        // References are paths inside the template: mecani points at the driver on "body", and
        // slot 210001 at the object "body/hand". "units/bare" has neither a driver nor slots, for
        // the calls that must do nothing.
        writeTemplates({
            {"units/hero",
             {{"name", "hero"},
              {"components", {{{"type", "VUnit"}, {"fields", {{"mecani", {{"ref", "body"}, {"component", "MecaniManager"}}},
                                                                {"SlotObjects", {{"210001", {{"ref", "body/hand"}}}}}}}}}},
              {"children",
               {{{"name", "body"},
                 {"components",
                  {{{"type", "Animator"}, {"fields", {{"parameters", params}}}},
                   {{"type", "MecaniManager"},
                    {"fields", {{"animator", {{"ref", "body"}, {"component", "Animator"}}}, {"rndIdleTime", 2}}}}}},
                 {"children", {{{"name", "hand"}}}}}}}}},
            {"units/bare", cellTemplate("bare", "VUnit")},
            {"lines/arc",
             {{"name", "arc"}, {"components", {{{"type", "LineRenderer"}}, {{"type", "LineRendererHelp"}}}}}},
        });
        mgr = &makeManager();
    }
    VUnit* hero() { return mgr->getAstAutoPool<VUnit>("units/hero"); }
    Client::PoolManager* mgr = nullptr;
};

TEST_F(UnitTest, DisablingResetsEntityIdAndDebugAndReturnsTheUnit) {
    VUnit* u = hero();
    ASSERT_NE(u, nullptr);
    u->enttId = 42;
    u->debug = true;
    // Hiding switches the object off, and that clears the id and the debug flag at once. The unit
    // counts as used until the step.
    u->SetActorHiddenInGame(true);
    EXPECT_EQ(u->enttId, 0u);
    EXPECT_FALSE(u->debug);
    step();
    EXPECT_FALSE(u->IsUsing());
}

TEST_F(UnitTest, DeSpawnClearsTriggerCallbacksButHidingKeepsThem) {
    VUnit* u = hero();
    std::vector<std::string> seen;
    u->OnTriggerEnterCB = [&](std::string n) { seen.push_back("in:" + n); };
    u->OnTriggerExitCB = [&](std::string n) { seen.push_back("out:" + n); };
    u->SetActorHiddenInGame(true);
    EXPECT_TRUE(static_cast<bool>(u->OnTriggerEnterCB));
    // The return to the pool happens in this step, and only after it can hero() hand out the same
    // copy. The callbacks are still set on that copy, so a new user of a merely hidden unit
    // inherits them.
    step();
    VUnit* again = hero();
    ASSERT_EQ(again, u);  // the same copy comes back out
    EXPECT_TRUE(static_cast<bool>(u->OnTriggerExitCB));
    u->DeSpawn();
    EXPECT_FALSE(static_cast<bool>(u->OnTriggerEnterCB));
    EXPECT_FALSE(static_cast<bool>(u->OnTriggerExitCB));
    EXPECT_FALSE(u->gameObject().activeSelf());
}

TEST_F(UnitTest, TriggerCallbacksGetTheOtherObjectsName) {
    VUnit* u = hero();
    u->SetPosition({0, 0, 0});
    auto& box = u->gameObject().addComponent<engine::BoxCollider>();
    box.isTrigger = true;
    std::vector<std::string> seen;
    u->OnTriggerEnterCB = [&](std::string n) { seen.push_back("in:" + n); };
    u->OnTriggerExitCB = [&](std::string n) { seen.push_back("out:" + n); };
    auto other = mEngine->createObject("mainPlayer");
    other->addComponent<engine::BoxCollider>();
    other->transform().setPosition({0.2f, 0, 0});
    step();
    // Moving far away ends the overlap, so the next step reports the exit. The list shows one
    // enter and one exit, in that order.
    other->transform().setPosition({50, 0, 0});
    step();
    EXPECT_EQ(seen, (std::vector<std::string>{"in:mainPlayer", "out:mainPlayer"}));
}

TEST_F(UnitTest, SpeedIsNormalisedByAPositiveMaximum) {
    // The speed is divided only by a maximum above 0: 3 / 6 = 0.5, while maxima of 0 and -1 pass 3
    // through unchanged. Layer 2 has weight 1 when the unit moves and 0 when it stands.
    struct Row {
        float spd, maxspd, want, layer2;
    };
    const Row rows[] = {{3, 6, 0.5f, 1}, {3, 0, 3, 1}, {3, -1, 3, 1}, {0, 6, 0, 0}};
    VUnit* u = hero();
    MecaniManager* m = u->mecani.get();
    ASSERT_NE(m, nullptr);
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.spd) + "/" + std::to_string(r.maxspd));
        u->SetSpeed(r.spd, r.maxspd);
        // The driver has the value at once; the animator's parameter and layer weight are checked
        // after a step.
        EXPECT_EQ(m->moveSpd, r.want);
        step();
        EXPECT_EQ(m->animator->getFloat("SPD"), r.want);
        EXPECT_EQ(m->animator->getLayerWeight(2), r.layer2);
    }
}

TEST_F(UnitTest, AnimationCallsReachTheAnimator) {
    VUnit* u = hero();
    engine::Animator& a = *u->mecani->animator;
    u->PlayAnimation(7, 1);
    // The later call replaces both the animation id and the speed of the first.
    u->PlayAnimation(9, 2);
    EXPECT_EQ(a.getInteger("ID"), 9);
    EXPECT_EQ(u->mecani->LastAni(), 9);
    EXPECT_EQ(a.speed, 2);
    // The rate multiplies the speed of the last play: 2 * 0.5 = 1.
    u->SetAnimSpeeddRate(0.5f);
    EXPECT_EQ(a.speed, 1);
    u->SetActSpeed(1.5f);
    u->SetInBattle(true);
    u->SetJob(4);
    EXPECT_EQ(a.getFloat("ACT_SPD"), 1.5f);
    EXPECT_TRUE(a.getBool("INBAT"));
    EXPECT_EQ(a.getInteger("JOB"), 4);
    // A wanted action plays at the next frame with speed 1.
    u->mecani->wantPlayAni = 3;
    step();
    EXPECT_EQ(a.getInteger("ID"), 3);
    EXPECT_EQ(a.speed, 1);
    // The request is reset to 0 once played, so it does not start again on each frame.
    EXPECT_EQ(u->mecani->wantPlayAni, 0);
}

TEST_F(UnitTest, IdleVariationPicksOneTo99EveryPeriod) {
    VUnit* u = hero();
    engine::Animator& a = *u->mecani->animator;
    std::set<int> values;
    int changes = 0, last = a.getInteger("LEISURE");
    // The template's rndIdleTime of 2 allows ten picks in these 20 seconds. The lower bound of 7
    // leaves room for an equal pick twice in a row, which does not count as a change, and for a
    // last pick that falls just outside the loop.
    for (int i = 0; i < 30 * 20; ++i) {  // 20 seconds at 30 frames per second
        step();
        const int v = a.getInteger("LEISURE");
        if (v != last) ++changes;
        last = v;
        if (v != 0) values.insert(v);
    }
    EXPECT_FALSE(values.empty());
    EXPECT_GE(*values.begin(), 1);
    EXPECT_LE(*values.rbegin(), 99);
    EXPECT_LE(changes, 10);  // at most one change per 2-second period
    EXPECT_GE(changes, 7);   // the same value twice in a row is rare, not the rule
}

TEST_F(UnitTest, CallsWithoutAnAnimatorDriverDoNothing) {
    VUnit* u = mgr->getAstAutoPool<VUnit>("units/bare");
    ASSERT_NE(u, nullptr);
    EXPECT_NO_THROW(u->PlayAnimation(1, 1));
    EXPECT_NO_THROW(u->SetSpeed(1, 2));
    EXPECT_NO_THROW(u->SetActSpeed(1));
    EXPECT_NO_THROW(u->SetInBattle(true));
    EXPECT_NO_THROW(u->SetJob(1));
    EXPECT_NO_THROW(u->SetAnimSpeeddRate(2));
    EXPECT_EQ(u->GetSlot(210001), nullptr);
    EXPECT_FALSE(u->IsSpineUnit());
    EXPECT_EQ(u->InstancedStaticMeshComponent->AddInstanceWorldSpace({}), 0);
}

TEST_F(UnitTest, SlotsPositionsAndFacing) {
    VUnit* u = hero();
    // The template stores the slot under the string "210001", while the lookup takes the number.
    engine::GameObject* hand = u->GetSlot(210001);
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(hand->name(), "hand");
    EXPECT_EQ(u->GetSlot(5), nullptr);

    u->SetPosition({1, 2, 3});
    EXPECT_EQ(u->GetPosition(), Vector3(1, 2, 3));
    // The fraction is limited to 0..1: -1 leaves the unit at x 1, 0.5 gives 1 + 10 * 0.5 = 6, and
    // 2 stops at the target 11.
    u->LerpPosition({11, 2, 3}, -1);
    EXPECT_EQ(u->GetPosition(), Vector3(1, 2, 3));
    u->LerpPosition({11, 2, 3}, 0.5f);
    EXPECT_EQ(u->GetPosition(), Vector3(6, 2, 3));
    u->LerpPosition({11, 2, 3}, 2);
    EXPECT_EQ(u->GetPosition(), Vector3(11, 2, 3));

    u->SetForward({1, 0, 0});
    EXPECT_NEAR(u->transform().forward().x, 1, 1e-5);
    u->SetForward({0, 0, 0});  // ignored
    EXPECT_NEAR(u->transform().forward().x, 1, 1e-5);
    u->LerpRotation({0, 0, 1}, 1);
    EXPECT_NEAR(u->transform().forward().z, 1, 1e-5);
    // Halfway from +z to +x is a turn of 45 degrees, so x is the square root of 0.5, about 0.707.
    u->LerpRotation({1, 0, 0}, 0.5f);
    EXPECT_NEAR(u->transform().forward().x, std::sqrt(0.5f), 1e-4);

    u->SetName("unit 7");
    EXPECT_EQ(u->ToRaw()->name(), "unit 7");
}

TEST_F(UnitTest, SetParentMovesAndOptionallyAttaches) {
    VUnit* u = hero();
    auto anchor = mEngine->createObject("anchor");
    anchor->transform().setPosition({5, 0, 5});
    anchor->transform().setLocalScale({2, 2, 2});
    u->transform().setLocalScale({3, 3, 3});
    // Without attaching, the unit takes the anchor's position and its scale goes back to 1, both
    // from its own 3 and regardless of the anchor's 2.
    u->SetParent(anchor.get(), false);
    EXPECT_EQ(u->GetPosition(), Vector3(5, 0, 5));
    EXPECT_EQ(u->transform().localScale(), Vector3(1, 1, 1));
    EXPECT_NE(u->transform().parent(), &anchor->transform());
    // Attaching keeps the world scale of 1, so under an anchor of scale 2 the local scale has to
    // become 0.5.
    u->SetParent(anchor.get(), true);
    EXPECT_EQ(u->transform().parent(), &anchor->transform());
    EXPECT_NEAR(u->transform().lossyScale().x, 1, 1e-5);  // the world scale it had
    // A null parent is ignored and does not detach the unit.
    u->SetParent(nullptr, true);
    EXPECT_EQ(u->transform().parent(), &anchor->transform());
}

TEST_F(UnitTest, LineLaysAFlatArc) {
    // A line of n steps has n + 1 points, each at height 1. At fraction t the point lies on the
    // straight line, pushed by 4t(1 - t) along +x. At t 0.25 that is 0.75, and at the middle 1, so
    // the line along x has its middle at 5 + 1 = 6.
    struct Row {
        const char* name;
        Vector3 from, to;
        int step;
        std::vector<Vector3> want;
    };
    const Row rows[] = {
        {"along x", {0, 0, 0}, {10, 0, 0}, 2, {{0, 1, 0}, {6, 1, 0}, {10, 1, 0}}},
        {"along z, bowing to +x", {0, 5, 0}, {0, 5, 10}, 4,
         {{0, 1, 0}, {0.75f, 1, 2.5f}, {1, 1, 5}, {0.75f, 1, 7.5f}, {0, 1, 10}}},
        {"no segments", {3, 4, 5}, {9, 9, 9}, 0, {{3, 1, 5}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto* line = mgr->getAstAutoPool<LineRendererHelp>("lines/arc");
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->Init(row.from, row.to, row.step), line);
        const auto& got = line->gameObject().getComponent<engine::LineRenderer>()->positions();
        ASSERT_EQ(got.size(), row.want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].x, row.want[i].x, 1e-5) << i;
            EXPECT_EQ(got[i].y, 1) << i;
            EXPECT_NEAR(got[i].z, row.want[i].z, 1e-5) << i;
        }
        // Points holds three entries in each row, though 3, 5 and 1 positions are drawn, so it
        // does not follow the step count.
        EXPECT_EQ(line->Points().size(), 3u);
        line->Dispose();
        EXPECT_TRUE(line->Points().empty());
        EXPECT_EQ(line->step, row.step);  // kept after Dispose
        step();
        EXPECT_FALSE(line->IsUsing());
    }
}

TEST_F(UnitTest, LineTurnsAQuarterPerInitAndRefusesNegativeSteps) {
    auto* line = mgr->getAstAutoPool<LineRendererHelp>("lines/arc");
    line->Init({0, 0, 0}, {1, 0, 0}, 1);
    // Init turns the line a further 90 degrees from where it stands, so up goes from +y to +z and
    // then to -y. A second Init is not the same as the first.
    EXPECT_NEAR(line->transform().up().z, 1, 1e-5);  // up turned onto +z
    line->Init({0, 0, 0}, {1, 0, 0}, 1);
    EXPECT_NEAR(line->transform().up().y, -1, 1e-5);
    // This is a copy, so it still holds the old points after the refused call.
    const auto before = line->gameObject().getComponent<engine::LineRenderer>()->positions();
    EXPECT_THROW(line->Init({0, 0, 0}, {5, 0, 0}, -1), std::invalid_argument);
    EXPECT_EQ(line->gameObject().getComponent<engine::LineRenderer>()->positions(), before);
    // The end point is still that of the last accepted Init: the negative step is refused before
    // anything is stored.
    EXPECT_EQ(line->endPos, Vector3(1, 0, 0));
}

}  // namespace
