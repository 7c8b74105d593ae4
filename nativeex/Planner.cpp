/*
 * Plans and runs goal-driven action sequences for planning entities. Each agent holds a 64-bit
 * fact state, a goal mask and a set of actions that need some bits and add others. The setters
 * only record changes; the per-tick step acts on them, running an A* search when an idle agent has
 * a goal, then following the plan as actions are reported done or failed and searching again when
 * the rest no longer fits. Progress leaves through world.emitPlan, whose callback may re-enter and
 * change or remove agents. State, action order and tie-breaking all feed the result, so they are
 * hashed too.
 */
#include "nativeex/Planner.h"

#include "nativeex/World.h"

#include <algorithm>
#include <bit>
#include <queue>
#include <unordered_map>

namespace nx {

namespace {

// True when every bit of mask is set in state: 0b1011 holds 0b0011 but not 0b0100. A zero mask
// always holds, so an action without a condition is always applicable.
bool holds(uint64_t state, uint64_t mask) { return (state & mask) == mask; }

// Binary search, so it relies on setBlacklisted keeping the list sorted. The match is on actionId,
// not on the entity, so one entry bars every action entity sharing that id.
bool blacklisted(const Planner::Agent& a, int32_t actionId) {
    return std::binary_search(a.blacklist.begin(), a.blacklist.end(), actionId);
}

}  // namespace

void Planner::addAction(uint32_t pe, const Action& action) {
    Agent& a = agentFor(pe);
    Action copy = action;
    // Negative costs become 0, because the search's lower bound and its pruning assume that a
    // longer path is never cheaper.
    copy.cost = std::max(copy.cost, 0);
    // One action per entity: adding it again overwrites it in place and keeps its position, which
    // matters because list order breaks ties between equally cheap plans.
    auto it = std::find_if(a.actions.begin(), a.actions.end(), [&](const Action& x) { return x.entity == copy.entity; });
    if (it != a.actions.end()) {
        *it = copy;
    } else {
        a.actions.push_back(copy);
    }
    touched(a);
}

bool Planner::setCost(uint32_t pe, uint32_t ae, int32_t cost) {
    auto ag = mAgents.find(pe);
    if (ag == mAgents.end()) return false;
    for (Action& x : ag->second.actions) {
        if (x.entity == ae) {
            x.cost = std::max(cost, 0);
            touched(ag->second);
            return true;
        }
    }
    return false;
}

void Planner::setState(uint32_t pe, uint64_t state) {
    Agent& a = agentFor(pe);
    a.state = state;
    touched(a);
}

// Replaces any goal and silently drops a running plan: no event is emitted for the abandoned
// action. Going back to Idle makes the next step evaluate the new goal.
void Planner::setGoal(uint32_t pe, uint64_t goal, bool rmIfFail, bool rmIfSucc) {
    Agent& a = agentFor(pe);
    a.goal = goal;
    a.hasGoal = true;
    a.removeIfFail = rmIfFail;
    a.removeIfSucceed = rmIfSucc;
    a.phase = Phase::Idle;
    a.plan.clear();
    a.step = 0;
    a.actionState = NX_ACTION_RUNNING;
}

void Planner::setBlacklisted(uint32_t pe, int32_t actionId, bool inBlack) {
    Agent& a = agentFor(pe);
    // lower_bound gives both the membership test and the insertion point that keeps the list
    // sorted and free of duplicates.
    auto it = std::lower_bound(a.blacklist.begin(), a.blacklist.end(), actionId);
    const bool present = it != a.blacklist.end() && *it == actionId;
    if (inBlack && !present) a.blacklist.insert(it, actionId);
    if (!inBlack && present) a.blacklist.erase(it);
    touched(a);
}

// Only stores the value; stepAgent reacts to it at its next Running step. A value set before a
// plan starts is overwritten with NX_ACTION_RUNNING.
void Planner::setActionState(uint32_t pe, int32_t v) { agentFor(pe).actionState = v; }

const Planner::Agent* Planner::agent(uint32_t pe) const {
    auto it = mAgents.find(pe);
    return it == mAgents.end() ? nullptr : &it->second;
}

// The pointer refers into a.actions, so it must not be kept across a change to that list or across
// a callback.
const Planner::Action* Planner::findAction(const Agent& a, uint32_t entity) const {
    for (const Action& x : a.actions) {
        if (x.entity == entity) return &x;
    }
    return nullptr;
}

// An entity can be a planner itself and an action of its owner, so both roles are cleared; owner 0
// means it had none.
void Planner::entityDestroyed(uint32_t e, uint32_t owner) {
    mAgents.erase(e);
    if (owner != 0) removeAction(owner, e);
}

void Planner::removeAction(uint32_t pe, uint32_t e) {
    auto found = mAgents.find(pe);
    if (found == mAgents.end()) return;
    Agent& a = found->second;
    const auto before = a.actions.size();
    std::erase_if(a.actions, [&](const Action& x) { return x.entity == e; });
    if (a.actions.size() == before) return;
    // A running plan that needs the action fails at the next step (or replans past it).
    if (a.phase == Phase::Running && a.step < a.plan.size() && a.plan[a.step] == e) {
        a.actionState = NX_ACTION_FAILED;
    }
    touched(a);
}

// A* from the given state, returning the cheapest action sequence, or true with an empty plan if
// the goal already holds. Example: goal 2 from 0, A (needs 0, adds 1, cost 2), B (needs 1, adds 2,
// cost 3). A leads to state 1 with f = 2 + 2, B to state 3 with f = 5, and the plan is A, B.
bool Planner::search(const World& world, const Agent& agent, uint64_t from, std::vector<uint32_t>& plan) const {
    plan.clear();
    const uint64_t goal = agent.goal;
    if (holds(from, goal)) return true;

    std::vector<const Action*> usable;
    int maxGoalBits = 0;
    int64_t cheapest = -1;
    for (const Action& x : agent.actions) {
        if (blacklisted(agent, x.actionId) || !world.alive(x.entity)) continue;
        usable.push_back(&x);
        maxGoalBits = std::max(maxGoalBits, std::popcount(x.effect & goal));
        cheapest = cheapest < 0 ? x.cost : std::min<int64_t>(cheapest, x.cost);
    }
    // No usable action adds a goal bit, so the goal is out of reach; returning here also keeps the
    // heuristic from dividing by zero.
    if (maxGoalBits == 0) return false;
    // Lower bound on the remaining cost: the fewest actions that could supply the missing goal
    // bits, each at the cheapest price. With 3 bits missing, at most 2 per action and a cheapest
    // cost of 5, it is 2 * 5 = 10. It must never overestimate, or the plan found may not be the
    // cheapest.
    auto heuristic = [&](uint64_t s) -> int64_t {
        const int missing = std::popcount(goal & ~s);
        return static_cast<int64_t>((missing + maxGoalBits - 1) / maxGoalBits) * cheapest;
    };

    struct Node {
        uint64_t state;
        int64_t g;
        int32_t parent;
        uint32_t action;  // action entity that led here
    };
    struct Open {
        int64_t f;
        uint32_t node;  // generation order: lower was generated first
        bool operator>(const Open& o) const { return f != o.f ? f > o.f : node > o.node; }
    };
    std::vector<Node> nodes;
    std::priority_queue<Open, std::vector<Open>, std::greater<Open>> open;
    // Only looked up, never iterated, so its unspecified order cannot influence the plan.
    std::unordered_map<uint64_t, int64_t> bestG;
    nodes.push_back({from, 0, -1, 0});
    bestG[from] = 0;
    open.push({heuristic(from), 0});
    int expanded = 0;
    while (!open.empty()) {
        const Open top = open.top();
        open.pop();
        // A copy, because push_back below may reallocate nodes.
        const Node node = nodes[top.node];
        if (node.g > bestG[node.state]) continue;  // a cheaper path to this state was found later
        // The goal is tested when a node is taken out, not when it is generated, since a cheaper
        // route may still be waiting in the queue.
        if (holds(node.state, goal)) {
            for (int32_t i = static_cast<int32_t>(top.node); nodes[i].parent >= 0; i = nodes[i].parent) {
                plan.push_back(nodes[i].action);
            }
            std::reverse(plan.begin(), plan.end());
            return true;
        }
        // Running out of either node budget is reported just like having no plan.
        if (++expanded > kMaxNodes) return false;
        for (const Action* x : usable) {
            if (!holds(node.state, x->condition)) continue;
            const uint64_t next = node.state | x->effect;
            if (next == node.state) continue;
            const int64_t g = node.g + x->cost;
            auto it = bestG.find(next);
            // On equal cost the path found first stays.
            if (it != bestG.end() && it->second <= g) continue;
            if (nodes.size() >= static_cast<size_t>(kMaxNodes) * 16) return false;
            bestG[next] = g;
            nodes.push_back({next, g, static_cast<int32_t>(top.node), x->entity});
            open.push({g + heuristic(next), static_cast<uint32_t>(nodes.size() - 1)});
        }
    }
    return false;
}

// Works on a snapshot of the ids, since callbacks may alter mAgents during the loop. An agent
// added by a callback gets its first step in the next call.
void Planner::step(World& world) {
    std::vector<uint32_t> ids;
    ids.reserve(mAgents.size());
    for (const auto& entry : mAgents) ids.push_back(entry.first);
    // Callbacks may add or remove agents: each one is looked up again before its step.
    for (uint32_t pe : ids) {
        if (mAgents.count(pe) != 0) stepAgent(world, pe);
    }
}

void Planner::stepAgent(World& world, uint32_t pe) {
    Agent& a = mAgents.at(pe);
    // Every branch below finishes its changes to `a` before it emits: the callback may change
    // or remove the agent.
    auto finish = [&](bool succeeded, uint32_t last) {
        a.phase = Phase::Waiting;
        a.plan.clear();
        a.step = 0;
        if (succeeded ? a.removeIfSucceed : a.removeIfFail) a.hasGoal = false;
        world.emitPlan(pe, last, 0, succeeded ? NX_PLAN_SUCCEEDED : NX_PLAN_FAILED);
    };
    std::vector<uint32_t> plan;
    switch (a.phase) {
        case Phase::Waiting:
            return;
        case Phase::Idle: {
            if (!a.hasGoal) return;
            // This check also guarantees that a successful search below returns at least one
            // action, which a.plan[0] relies on.
            if (holds(a.state, a.goal)) return finish(true, 0);
            if (!search(world, a, a.state, plan)) return finish(false, 0);
            a.plan = std::move(plan);
            a.step = 0;
            a.phase = Phase::Running;
            a.actionState = NX_ACTION_RUNNING;
            world.emitPlan(pe, 0, a.plan[0], NX_PLAN_START);
            return;
        }
        case Phase::Running: {
            const uint32_t current = a.plan[a.step];
            if (a.actionState == NX_ACTION_FAILED) return finish(false, current);
            if (a.actionState != NX_ACTION_DONE) return;
            // The effect enters the state only once the action is reported done; a failed action
            // adds nothing.
            if (const Action* done = findAction(a, current)) a.state |= done->effect;
            ++a.step;
            if (holds(a.state, a.goal)) return finish(true, current);
            if (a.step < a.plan.size()) {
                // State, blacklist or actions may have changed since the search, so the next
                // action is checked again before it starts.
                const Action* next = findAction(a, a.plan[a.step]);
                if (next != nullptr && !blacklisted(a, next->actionId) && world.alive(next->entity) &&
                    holds(a.state, next->condition)) {
                    a.actionState = NX_ACTION_RUNNING;
                    world.emitPlan(pe, current, next->entity, NX_PLAN_NEXT);
                    return;
                }
            }
            // The rest of the plan no longer applies: plan again from the state reached.
            if (!search(world, a, a.state, plan) || plan.empty()) return finish(false, current);
            a.plan = std::move(plan);
            a.step = 0;
            a.actionState = NX_ACTION_RUNNING;
            // A new plan made midway is reported as NX_PLAN_NEXT, with the finished action as its
            // predecessor, not as a new start.
            world.emitPlan(pe, current, a.plan[0], NX_PLAN_NEXT);
            return;
        }
    }
}

// Counts go in before the elements so that neighbouring lists cannot blur: without them, blacklist
// {5} with an empty plan would feed the same bytes as an empty blacklist with plan {5}.
void Planner::hashInto(Hasher& h) const {
    h.value(static_cast<uint64_t>(mAgents.size()));
    for (const auto& [pe, a] : mAgents) {
        h.value(pe);
        h.value(a.state);
        h.value(a.goal);
        const uint8_t flags[] = {static_cast<uint8_t>(a.hasGoal), static_cast<uint8_t>(a.removeIfFail),
                                 static_cast<uint8_t>(a.removeIfSucceed), static_cast<uint8_t>(a.phase)};
        h.bytes(flags, sizeof flags);
        h.value(a.actionState);
        h.value(static_cast<uint64_t>(a.actions.size()));
        for (const Action& x : a.actions) {
            h.value(x.entity);
            h.value(x.condition);
            h.value(x.effect);
            h.value(x.actionId);
            h.value(x.cost);
        }
        h.value(static_cast<uint64_t>(a.blacklist.size()));
        for (int32_t id : a.blacklist) h.value(id);
        h.value(static_cast<uint64_t>(a.plan.size()));
        for (uint32_t e : a.plan) h.value(e);
        h.value(a.step);
    }
}

// An estimate: vectors count by capacity, not size, and the map's links by a flat 32 bytes per
// agent.
uint64_t Planner::memoryBytes() const {
    uint64_t total = 0;
    for (const auto& entry : mAgents) {
        const Agent& a = entry.second;
        total += sizeof(entry) + 32;  // map node and its links
        total += a.actions.capacity() * sizeof(Action) + a.blacklist.capacity() * sizeof(int32_t) +
                 a.plan.capacity() * sizeof(uint32_t);
    }
    return total;
}

}  // namespace nx
