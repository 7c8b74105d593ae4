// The goal planner: plans, events, black lists, cost ties and the action states.
#include "tests/nativeex/WorldTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace nxtest;

// Drives the goal planner through the entt_* calls and compares the events it reports. World
// state, conditions, effects and goals are bit masks, and actions are entities attached to a
// planning entity. A test adds actions, sets a goal and updates; the update reports through
// PlanEvents, which collect in w.plans. An event holds the planning entity, the action that ended,
// the action that starts and a type, with 0 where there is no action. The test plays the part of
// the running action by setting the action state on the planning entity, and a later update reacts
// to it.
constexpr uint64_t kBit0 = 1, kBit1 = 2, kBit2 = 4;

// Each test gets a new world with one planning entity. w must stay declared before pe, because
// members are initialised in order of declaration and pe is created in w.
struct Planning : testing::Test {
    TestWorld w;
    uint32_t pe = entt_create_unit(w, 0);
    // Creates a new entity and attaches it to pe as an action. The order of these calls matters,
    // since it settles cost ties.
    uint32_t action(uint64_t cond, uint64_t effect, int32_t actionId, int32_t cost) {
        const uint32_t a = entt_create_unit(w, 0);
        EXPECT_EQ(entt_addaction(w, a, pe, cond, effect, actionId, cost), 1);
        return a;
    }
    // Clears the list first, so the result holds the events of this one update. It is a copy,
    // which later updates do not change.
    std::vector<PlanEvent> step() {
        w.plans.clear();
        EXPECT_EQ(entt_update(w), 1);
        return w.plans;
    }
};

TEST_F(Planning, ReachableGoalRunsItsActionsInOrder) {
    const uint32_t a = action(0, kBit0, 1, 1);
    const uint32_t b = action(kBit0, kBit1, 2, 1);
    ASSERT_EQ(entt_setgoal(w, pe, kBit1, 0, 0), 1);
    // Only b sets kBit1, and b needs kBit0, which a supplies, so a has to run first.
    EXPECT_EQ(step(), (std::vector<PlanEvent>{{pe, 0, a, NX_PLAN_START}}));
    EXPECT_TRUE(step().empty());  // the action is still running
    entt_set_actionstate(w, pe, NX_ACTION_DONE);
    // DONE is set on pe, not on the action entity. The event names a as ended and b as started.
    EXPECT_EQ(step(), (std::vector<PlanEvent>{{pe, a, b, NX_PLAN_NEXT}}));
    entt_set_actionstate(w, pe, NX_ACTION_DONE);
    EXPECT_EQ(step(), (std::vector<PlanEvent>{{pe, b, 0, NX_PLAN_SUCCEEDED}}));
    EXPECT_TRUE(step().empty());
}

TEST_F(Planning, GoalThatHoldsAlreadySucceedsWithoutActions) {
    // kBit0 is not part of the goal: extra bits in the state do not stop a goal from holding.
    entt_set_worldstate(w, pe, kBit0 | kBit2);
    entt_setgoal(w, pe, kBit2, 0, 0);
    EXPECT_EQ(step(), (std::vector<PlanEvent>{{pe, 0, 0, NX_PLAN_SUCCEEDED}}));
}

TEST_F(Planning, UnreachableGoalFailsOnceUntilSomethingChanges) {
    action(0, kBit0, 1, 1);
    action(kBit2, kBit1, 2, 1);  // needs a bit nothing sets
    entt_setgoal(w, pe, kBit1, 0, 0);
    EXPECT_EQ(step(), (std::vector<PlanEvent>{{pe, 0, 0, NX_PLAN_FAILED}}));
    // Nothing has changed since the failure, so it is not reported a second time.
    EXPECT_TRUE(step().empty());
    // The missing bit appears: the planner tries again and finds the plan.
    entt_set_worldstate(w, pe, kBit2);
    const std::vector<PlanEvent> again = step();
    // With kBit2 in the state, the second action alone reaches kBit1.
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].type, NX_PLAN_START);
}

TEST_F(Planning, BlackListedActionIsNeverPlanned) {
    const uint32_t cheap = action(0, kBit0, 10, 1);
    const uint32_t dear = action(0, kBit0, 20, 9);
    // The list works on the actionId, here 10, not on the entity id of the action.
    entt_setblacklst(w, pe, 10, 1);
    entt_setgoal(w, pe, kBit0, 0, 0);
    EXPECT_EQ(step(), (std::vector<PlanEvent>{{pe, 0, dear, NX_PLAN_START}}));
    // Taken off the list, the cheap one wins the next plan.
    entt_setblacklst(w, pe, 10, 0);
    entt_setgoal(w, pe, kBit0, 0, 0);
    // The plan with dear was still running. Setting the goal again replaces it, and the new plan
    // begins with START and no ended action.
    EXPECT_EQ(step(), (std::vector<PlanEvent>{{pe, 0, cheap, NX_PLAN_START}}));
    // Both listed: no plan.
    entt_setblacklst(w, pe, 10, 1);
    entt_setblacklst(w, pe, 20, 1);
    entt_setgoal(w, pe, kBit0, 0, 0);
    EXPECT_EQ(step(), (std::vector<PlanEvent>{{pe, 0, 0, NX_PLAN_FAILED}}));
}

TEST_F(Planning, CostTiesGoToTheActionAddedFirst) {
    const uint32_t first = action(0, kBit0, 1, 3);
    action(0, kBit0, 2, 3);
    entt_setgoal(w, pe, kBit0, 0, 0);
    EXPECT_EQ(step(), (std::vector<PlanEvent>{{pe, 0, first, NX_PLAN_START}}));

    // The same actions added in the other order in a fresh world pick the other one.
    TestWorld w2;
    // b2 is added first and has the higher actionId, 2 against 1. Its win shows that the tie is
    // not settled by the lower actionId.
    const uint32_t pe2 = entt_create_unit(w2, 0);
    const uint32_t b2 = entt_create_unit(w2, 0);
    const uint32_t a2 = entt_create_unit(w2, 0);
    entt_addaction(w2, b2, pe2, 0, kBit0, 2, 3);
    entt_addaction(w2, a2, pe2, 0, kBit0, 1, 3);
    entt_setgoal(w2, pe2, kBit0, 0, 0);
    entt_update(w2);
    // Stops the test before indexing if the list does not hold exactly one event.
    ASSERT_EQ(w2.plans.size(), 1u);
    EXPECT_EQ(w2.plans[0].next, b2);
}

TEST_F(Planning, CheapestPlanWinsOverTheShortest) {
    action(0, kBit0 | kBit1, 1, 10);  // one step, cost 10
    const uint32_t d = action(0, kBit0, 2, 2);
    const uint32_t e = action(kBit0, kBit1, 3, 2);  // two steps, cost 4
    entt_setgoal(w, pe, kBit0 | kBit1, 0, 0);
    // The two-step plan costs 2 + 2 = 4 against 10 for the single action, so d starts although one
    // action would do.
    EXPECT_EQ(step(), (std::vector<PlanEvent>{{pe, 0, d, NX_PLAN_START}}));
    entt_set_actionstate(w, pe, NX_ACTION_DONE);
    EXPECT_EQ(step(), (std::vector<PlanEvent>{{pe, d, e, NX_PLAN_NEXT}}));
}

TEST_F(Planning, ChangedCostChangesThePlan) {
    const uint32_t a = action(0, kBit0, 1, 1);
    const uint32_t b = action(0, kBit0, 2, 5);
    // The cost of a rises from 1 to 9, above the 5 of b, which turns the choice round.
    ASSERT_EQ(entt_set_actioncost(w, pe, a, 9), 1);
    entt_setgoal(w, pe, kBit0, 0, 0);
    EXPECT_EQ(step(), (std::vector<PlanEvent>{{pe, 0, b, NX_PLAN_START}}));
    EXPECT_EQ(entt_set_actioncost(w, b, a, 1), 0);  // a is not an action of b
}

TEST_F(Planning, FailedActionEndsThePlanAndCanDropTheGoal) {
    const uint32_t a = action(0, kBit0, 1, 1);
    entt_setgoal(w, pe, kBit0, /*rmiffail=*/1, 0);
    // This update starts a; the failure set next needs a running action to apply to.
    step();
    entt_set_actionstate(w, pe, NX_ACTION_FAILED);
    EXPECT_EQ(step(), (std::vector<PlanEvent>{{pe, a, 0, NX_PLAN_FAILED}}));
    // The goal is gone: a change of state plans nothing.
    entt_set_worldstate(w, pe, kBit2);
    // A goal that was kept would be tried again after a change of state and give an event here.
    EXPECT_TRUE(step().empty());
}

TEST_F(Planning, KeptGoalIsCheckedAgainAfterItsStateChanges) {
    action(0, kBit0, 1, 1);
    entt_set_worldstate(w, pe, kBit0);
    entt_setgoal(w, pe, kBit0, 0, /*rmifsucc=*/0);
    // The goal holds from the start, so the one event comes without running the action.
    EXPECT_EQ(step().size(), 1u);
    entt_set_worldstate(w, pe, 0);
    const std::vector<PlanEvent> again = step();
    // Clearing kBit0 makes the kept goal false again, so the planner starts the action that
    // restores it.
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].type, NX_PLAN_START);

    // With rmifsucc the goal is dropped after its success.
    entt_setgoal(w, pe, 0, 0, /*rmifsucc=*/1);
    // A goal of 0 asks for no bits and so holds in every state. It succeeds at once, although the
    // action started above was never marked done.
    EXPECT_EQ(step(), (std::vector<PlanEvent>{{pe, 0, 0, NX_PLAN_SUCCEEDED}}));
    entt_set_worldstate(w, pe, kBit2);
    EXPECT_TRUE(step().empty());
}

TEST_F(Planning, DestroyedRunningActionFailsThePlan) {
    const uint32_t a = action(0, kBit0, 1, 1);
    entt_setgoal(w, pe, kBit0, 0, 0);
    step();
    ASSERT_EQ(entt_destroy_unit(w, a), 1);
    // The event still names the id of the destroyed action as the one that ended.
    EXPECT_EQ(step(), (std::vector<PlanEvent>{{pe, a, 0, NX_PLAN_FAILED}}));
}

TEST_F(Planning, ActionStateSetInsideTheCallbackIsSeenNextUpdate) {
    const uint32_t a = action(0, kBit0, 1, 1);
    const uint32_t b = action(kBit0, kBit1, 2, 1);
    // Marks each action done as soon as it is announced, while entt_update is still running.
    w.onPlan = [](TestWorld& tw, const PlanEvent& ev) {
        if (ev.type == NX_PLAN_START || ev.type == NX_PLAN_NEXT) entt_set_actionstate(tw, ev.id, NX_ACTION_DONE);
    };
    entt_setgoal(w, pe, kBit1, 0, 0);
    // The loop calls entt_update directly, because step would clear the list each time and keep
    // only the last events.
    w.plans.clear();
    for (int i = 0; i < 4; ++i) entt_update(w);
    EXPECT_EQ(w.plans, (std::vector<PlanEvent>{{pe, 0, a, NX_PLAN_START},
                                               {pe, a, b, NX_PLAN_NEXT},
                                               {pe, b, 0, NX_PLAN_SUCCEEDED}}));
}

TEST_F(Planning, PlanningEntityDestroyedInsideItsCallbackIsSafe) {
    action(0, kBit0, 1, 1);
    const uint32_t other = entt_create_unit(w, 0);
    entt_setgoal(w, pe, kBit0, 0, 0);
    // A goal of 0 succeeds at once, so both entities have an event in the same update.
    entt_setgoal(w, other, 0, 0, 0);
    w.onPlan = [](TestWorld& tw, const PlanEvent& ev) { entt_destroy_unit(tw, ev.id); };
    const std::vector<PlanEvent> events = step();
    // Each entity is destroyed in its own callback. Two events show that the update still goes on
    // to the other entity after the first is gone.
    EXPECT_EQ(events.size(), 2u);
    EXPECT_EQ(entt_isvalid(w, pe), 0);
    EXPECT_EQ(entt_isvalid(w, other), 0);
    EXPECT_TRUE(step().empty());
}

TEST_F(Planning, AnActionMovedToAnotherPlanningEntityLeavesTheFirst) {
    const uint32_t a = action(0, kBit0, 1, 1);
    const uint32_t other = entt_create_unit(w, 0);
    // Adding an action that already belongs to pe moves it: the child counts below go to 0 for pe
    // and 1 for other.
    ASSERT_EQ(entt_addaction(w, a, other, 0, kBit0, 1, 1), 1);
    uint32_t kids[2] = {};
    EXPECT_EQ(entt_get_children(w, pe, kids, 2), 0);
    EXPECT_EQ(entt_get_children(w, other, kids, 2), 1);
    entt_setgoal(w, pe, kBit0, 0, 0);
    entt_setgoal(w, other, kBit0, 0, 0);
    const std::vector<PlanEvent> events = step();
    // Sorting the two ids avoids assuming that entities created later get higher ids.
    const uint32_t first = std::min(pe, other), second = std::max(pe, other);
    ASSERT_EQ(events.size(), 2u);
    // Events come in the order of planning entity ids.
    EXPECT_EQ(events[0].id, first);
    EXPECT_EQ(events[1].id, second);
    for (const PlanEvent& ev : events) {
        if (ev.id == pe) {
            // pe has lost its only action, so nothing can set kBit0 for it.
            EXPECT_EQ(ev.type, NX_PLAN_FAILED);
        } else {
            EXPECT_EQ(ev, (PlanEvent{other, 0, a, NX_PLAN_START}));
        }
    }
}

TEST_F(Planning, SearchGivesUpOnAStateSpaceTooLargeToExplore) {
    // Twenty free actions make 2^20 states; the goal needs a bit that nothing sets, and the
    // planner must report the failure after its node budget instead of exploring them all.
    for (int i = 0; i < 20; ++i) action(0, 1ull << i, i + 1, 1);
    // This action sets the goal bit but needs bit 62, while the free actions set only bits 0 to
    // 19. Without it, the goal could be ruled out just by seeing that no action sets bit 63.
    action(1ull << 62, 1ull << 63, 99, 1);
    entt_setgoal(w, pe, 1ull << 63, 0, 0);
    EXPECT_EQ(step(), (std::vector<PlanEvent>{{pe, 0, 0, NX_PLAN_FAILED}}));
}

}  // namespace
