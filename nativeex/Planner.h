// Planner.h: the goal planner of the world, over 64-bit world-state masks.
//
// Contract:
//  - A planning entity holds a world state (mask), actions, an optional goal, a black list of
//    action ids and the state of its running action. An action is an entity of its own (a
//    child of the planning entity) with a precondition mask, an effect mask, a script-chosen
//    action id and a cost >= 0 (negative costs count as 0). An action applies to state s when
//    (s & condiction) == condiction and turns s into s | effect; the goal holds when
//    (s & goal) == goal.
//  - Planning is A* over states: g = the sum of costs; h = ceil(missing goal bits / the most
//    goal bits one usable action sets) * the cheapest cost, which never overestimates, so the
//    plan found is a cheapest one. Ties: among open states of equal f the one generated first
//    is taken; successors are generated in the order the actions were added, so among equally
//    cheap plans the one using earlier-added actions wins. Black-listed actions, actions that
//    change nothing and actions whose entity is gone are never used. A search gives up after
//    kMaxNodes states (reported as a failure).
//  - Events, reported through the world's action callback during entt_update, in the order of
//    planning entity ids: NX_PLAN_START (pe, 0, first action entity), NX_PLAN_NEXT (pe, done
//    action, next action), NX_PLAN_SUCCEEDED (pe, last action or 0, 0), NX_PLAN_FAILED (pe,
//    failed action or 0, 0). A script drives its running action with entt_set_actionstate:
//    NX_ACTION_DONE applies the action's effect and moves on, NX_ACTION_FAILED ends the plan.
//  - After a success or failure the planner waits: it plans again only once its goal, world
//    state, actions, costs or black list change. rmifsucc / rmiffail drop the goal after a
//    success / failure. A new goal abandons the running plan.
#pragma once

#include "nativeex/NativeEx.h"

#include <cstdint>
#include <map>
#include <vector>

namespace nx {

class World;
class Hasher;

class Planner {
public:
    static constexpr int kMaxNodes = 4096;

    struct Action {
        uint32_t entity = 0;
        uint64_t condition = 0;
        uint64_t effect = 0;
        int32_t actionId = 0;
        int32_t cost = 0;
    };

    enum class Phase : uint8_t { Idle, Running, Waiting };

    struct Agent {
        uint64_t state = 0;
        uint64_t goal = 0;
        bool hasGoal = false;
        bool removeIfFail = false;
        bool removeIfSucceed = false;
        Phase phase = Phase::Idle;
        int32_t actionState = NX_ACTION_RUNNING;
        std::vector<Action> actions;     // in the order added
        std::vector<int32_t> blacklist;  // sorted action ids
        std::vector<uint32_t> plan;      // action entities, in order
        uint32_t step = 0;               // index into plan of the running action
    };

    // Scripts' calls; pe/e are checked live by the caller.
    void addAction(uint32_t pe, const Action& a);
    bool setCost(uint32_t pe, uint32_t ae, int32_t cost);
    void setState(uint32_t pe, uint64_t state);
    void setGoal(uint32_t pe, uint64_t goal, bool rmIfFail, bool rmIfSucc);
    void setBlacklisted(uint32_t pe, int32_t actionId, bool inBlack);
    void setActionState(uint32_t pe, int32_t v);

    // The cheapest plan from `from` to `goal`, or false (no plan within kMaxNodes).
    bool search(const World& world, const Agent& agent, uint64_t from, std::vector<uint32_t>& plan) const;

    // One planner step for every agent; events go through world.emitPlan.
    void step(World& world);
    // e is gone; owner is the planning entity it was an action of (its parent), or 0.
    void entityDestroyed(uint32_t e, uint32_t owner);
    // e stops being an action of pe (it moved to another planning entity).
    void removeAction(uint32_t pe, uint32_t e);
    void clear() { mAgents.clear(); }

    const Agent* agent(uint32_t pe) const;
    void hashInto(Hasher& h) const;
    uint64_t memoryBytes() const;

private:
    Agent& agentFor(uint32_t pe) { return mAgents[pe]; }
    static void touched(Agent& a) {
        if (a.phase == Phase::Waiting) a.phase = Phase::Idle;
    }
    void stepAgent(World& world, uint32_t pe);
    const Action* findAction(const Agent& a, uint32_t entity) const;

    std::map<uint32_t, Agent> mAgents;  // by planning entity id: sweeps run in id order
};

}  // namespace nx
