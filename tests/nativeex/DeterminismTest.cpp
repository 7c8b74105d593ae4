// A scripted world (entities, components, motion, planner, random) run twice in fresh worlds
// must reach the same state bits, and the bits checked in here: a change to any simulation
// rule, rounding or order shows up as a different hash.
#include "tests/nativeex/WorldTestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using namespace nxtest;

// The hash of the scripted world below after its 200 updates. Update it only together with
// a deliberate change of a simulation rule.
constexpr uint64_t kGoldenHash = 0x42141AEA0156A807ULL;

struct Script {
    static void onPlan(TestWorld& tw, const PlanEvent& ev) {
        // Scripts answer planner events from inside the update, as the game does.
        if (ev.type == NX_PLAN_START || ev.type == NX_PLAN_NEXT) {
            entt_set_actionstate(tw, ev.id, (ev.next % 5 == 0) ? NX_ACTION_FAILED : NX_ACTION_DONE);
        }
    }
};

uint64_t runScriptedWorld(std::vector<PlanEvent>* events = nullptr) {
    TestWorld w(2);
    w.onPlan = &Script::onPlan;
    initRandom(w, 20240601);
    std::vector<uint32_t> units;
    for (int i = 0; i < 64; ++i) {
        const uint32_t e = entt_create_unit(w, i % 2);
        units.push_back(e);
        // One draw per statement: the order of draws inside one argument list is up to the compiler,
        // and the golden hash below was recorded with z first, then x's whole part, then its fraction.
        const int64_t z = static_cast<int64_t>(randomInt(w, -50, 50)) * kOne;
        const int64_t xWhole = static_cast<int64_t>(randomInt(w, -50, 50)) * kOne;
        const int64_t xFraction = randomInt(w, 0, 1 << 30);
        const NxFVector3 p = v3(xWhole + xFraction, 0, z);
        entt_set_pos(w, e, &p);
        entt_replace_com(w, e, 1 + (i % 3));
        switch (i % 4) {
            case 0: {
                const NxFVector3 v = v3(randomInt(w, -3, 3) * kOne, 0, kOne / 3);
                entt_set_velocity(w, e, &v);
                entt_rot_bymove(w, e);
                break;
            }
            case 1: {
                const int64_t speed = kOne * 2 + randomInt(w, 0, 1000);
                const int64_t destZ = randomInt(w, -20, 20) * kOne;
                const int64_t destX = randomInt(w, -20, 20) * kOne;
                const NxFVector3 dest = v3(destX, 0, destZ);
                entt_set_speed(w, e, &speed);
                entt_set_destination(w, e, &dest);
                break;
            }
            case 2: {
                const NxFVector3 deg = v3(0, randomInt(w, 0, 359) * kOne, 0);
                const int64_t acc = kOne / 2, maxspd = 5 * kOne, minspd = 0;
                entt_set_localeuler(w, e, &deg);
                entt_set_accelerate(w, e, &acc, &maxspd, &minspd);
                break;
            }
            default: {
                const NxFVector3 ag = v3(kOne / 7, kOne, -kOne / 5);
                entt_set_agvelocity(w, e, &ag);
                break;
            }
        }
    }
    // Eight planning entities with four actions each, some black-listed, goals of two bits.
    for (int p = 0; p < 8; ++p) {
        const uint32_t pe = units[static_cast<size_t>(p)];
        for (int a = 0; a < 4; ++a) {
            const uint32_t ae = entt_create_unit(w, 0);
            const uint64_t cond = a == 0 ? 0 : (1ull << (a - 1));
            entt_addaction(w, ae, pe, cond, 1ull << a, a + 1, randomInt(w, 1, 4));
        }
        if (p % 3 == 0) entt_setblacklst(w, pe, 2, 1);
        entt_setgoal(w, pe, (1ull << 3) | (1ull << 1), p % 2, 1 - p % 2);
    }
    for (int step = 0; step < 200; ++step) {
        if (step % 50 == 25) {
            entt_destroy_unit(w, units[static_cast<size_t>(40 + step / 50)]);
            entt_create_unit(w, 1);
        }
        EXPECT_EQ(entt_update(w), 1);
    }
    if (events != nullptr) *events = w.plans;
    return nx_world_hash(w);
}

TEST(NativeDeterminism, TheSameCallsGiveTheSameStateBits) {
    std::vector<PlanEvent> first, second;
    const uint64_t a = runScriptedWorld(&first);
    const uint64_t b = runScriptedWorld(&second);
    EXPECT_EQ(a, b);
    EXPECT_EQ(first, second);
    EXPECT_GT(first.size(), 10u);  // the planner really ran
}

TEST(NativeDeterminism, TheStateMatchesTheCheckedInHash) {
    EXPECT_EQ(runScriptedWorld(), kGoldenHash) << std::hex << "hash is 0x" << runScriptedWorld();
}

TEST(NativeDeterminism, WorldsOnSeparateThreadsDoNotDisturbEachOther) {
    uint64_t hashes[4] = {};
    std::vector<std::thread> threads;
    for (uint64_t& h : hashes) threads.emplace_back([&h] { h = runScriptedWorld(); });
    for (std::thread& t : threads) t.join();
    for (uint64_t h : hashes) EXPECT_EQ(h, kGoldenHash);
}

TEST(NativeDeterminism, TheHashSeesEveryKindOfChange) {
    TestWorld w;
    const uint32_t e = entt_create_unit(w, 0);
    uint64_t last = nx_world_hash(w);
    auto changed = [&] {
        const uint64_t now = nx_world_hash(w);
        const bool differs = now != last;
        last = now;
        return differs;
    };
    const NxFVector3 p = v3(1, 0, 0);
    entt_set_pos(w, e, &p);
    EXPECT_TRUE(changed());
    entt_replace_com(w, e, 3);
    EXPECT_TRUE(changed());
    entt_set_worldstate(w, e, 8);
    EXPECT_TRUE(changed());
    randomInt(w, 0, 10);
    EXPECT_TRUE(changed());
    w.logicStep += 1;
    EXPECT_TRUE(changed());
    EXPECT_FALSE(changed());
}

}  // namespace
