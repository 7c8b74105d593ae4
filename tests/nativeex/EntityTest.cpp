// Entities, components, children, systems, random and the checks on handles and ids.
#include "tests/nativeex/WorldTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>

namespace {

using namespace nxtest;

// Drives the native world through its C entry points and checks what they return and leave behind.
// Each test builds its own TestWorld and passes it as the handle, so no entities carry over
// between tests. Changing calls report 1 for success and 0 for refusal, while entt_isvalid and
// entt_has_com add -1 for a question that cannot be answered. The error text is copied into a
// std::string here so tests can search it. System tests register a SystemRun with the buffer the
// world fills, then compare the batches it collected after an update or a collect.
std::string lastError() { return nx_last_error(); }

TEST(NativeWorld, EntityIdsAreNonzeroUniqueAndCounted) {
    TestWorld w;
    std::set<uint32_t> ids;
    for (int i = 0; i < 100; ++i) {
        const uint32_t e = entt_create_unit(w, 0);
        ASSERT_NE(e, 0u);
        EXPECT_EQ(entt_isvalid(w, e), 1);
        ids.insert(e);
    }
    // A set drops duplicates, so 100 distinct elements prove that no id was handed out twice.
    EXPECT_EQ(ids.size(), 100u);
    EXPECT_EQ(entt_num(w), 100u);
    // The set is not changed by the destroy, so *ids.begin() names the same entity here and in the
    // validity check below.
    EXPECT_EQ(entt_destroy_unit(w, *ids.begin()), 1);
    EXPECT_EQ(entt_num(w), 99u);
    EXPECT_EQ(entt_isvalid(w, *ids.begin()), 0);
}

TEST(NativeWorld, DestroyedIdStaysInvalidAfterItsSlotIsReused) {
    TestWorld w;
    const uint32_t first = entt_create_unit(w, 0);
    ASSERT_EQ(entt_destroy_unit(w, first), 1);
    const uint32_t second = entt_create_unit(w, 0);
    ASSERT_NE(second, 0u);
    // The two ids must differ even when the second entity takes over the freed slot. Otherwise a
    // caller still holding the first id would silently act on the new entity.
    EXPECT_NE(second, first);
    EXPECT_EQ(entt_isvalid(w, first), 0);
    EXPECT_EQ(entt_isvalid(w, second), 1);
    const NxFVector3 p = v3i(1, 2, 3);
    EXPECT_EQ(entt_set_pos(w, first, &p), 0);
    EXPECT_NE(lastError().find("is not live"), std::string::npos);
    EXPECT_EQ(entt_destroy_unit(w, first), 0);
    EXPECT_EQ(entt_isvalid(w, second), 1);  // the stale destroy did not reach the new entity
}

TEST(NativeWorld, DepthIndexMustLieInsideTheWorldsDepths) {
    TestWorld w(2);
    EXPECT_NE(entt_create_unit(w, 0), 0u);
    EXPECT_NE(entt_create_unit(w, 1), 0u);
    // With two depths the accepted indexes are 0 and 1, so 2 is the first one past the end.
    // Creation reports failure as id 0, which is why no live entity may have that id.
    EXPECT_EQ(entt_create_unit(w, 2), 0u);
    EXPECT_NE(lastError().find("depth 2"), std::string::npos);
    EXPECT_EQ(entt_create_unit(w, -1), 0u);
    // A world with 0 depths and one with 65 are both refused with a null handle.
    EXPECT_EQ(entt_create_world(0, nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(entt_create_world(65, nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST(NativeWorld, BadWorldHandlesGiveErrorResults) {
    int notAWorld = 0;
    void* dead = entt_create_world(1, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(dead, nullptr);
    // The pointer is kept after the destroy on purpose: the loop below passes it as a handle whose
    // world is gone, next to null and the address of a plain int.
    ASSERT_EQ(nx_world_destroy(dead), 1);
    const NxFVector3 v = v3i(1, 1, 1);
    NxFVector3 out = v3(7, 7, 7);
    uint32_t kids[4] = {9, 9, 9, 9};
    for (void* bad : {static_cast<void*>(nullptr), static_cast<void*>(&notAWorld), dead}) {
        SCOPED_TRACE(bad == nullptr ? "null" : (bad == dead ? "destroyed" : "foreign"));
        // Clearing first ties the message checked below to this handle's entt_update; text left
        // from the previous round would satisfy the check as well.
        nx_clear_error();
        EXPECT_EQ(entt_update(bad), 0);
        EXPECT_FALSE(lastError().empty());
        EXPECT_EQ(entt_create_unit(bad, 0), 0u);
        EXPECT_EQ(entt_num(bad), 0u);
        // Queries answer -1 here, because 0 would read as a real answer: not valid, or component
        // absent.
        EXPECT_EQ(entt_isvalid(bad, 1), -1);
        EXPECT_EQ(entt_has_com(bad, 1, 5), -1);
        EXPECT_EQ(entt_set_pos(bad, 1, &v), 0);
        EXPECT_EQ(entt_get_pos(bad, 1, &out), 0);
        EXPECT_EQ(entt_get_children(bad, 1, kids, 4), 0);
        EXPECT_EQ(entt_clean(bad), 0);
        EXPECT_EQ(initRandom(bad, 1), 0);
        EXPECT_EQ(randomInt(bad, 1, 5), 0);
        EXPECT_EQ(entt_setgoal(bad, 1, 1, 0, 0), 0);
        EXPECT_EQ(nx_world_destroy(bad), 0);
    }
    // Outputs are untouched by failed calls.
    EXPECT_EQ(out.X, 7);
    // The buffer was filled with 9 beforehand, so a failed call that wrote even a zero would show.
    EXPECT_EQ(kids[0], 9u);
}

TEST(NativeWorld, BadEntityIdsGiveErrorResults) {
    TestWorld w;
    const uint32_t live = entt_create_unit(w, 0);
    const NxFVector3 v = v3i(1, 0, 0);
    const int64_t s = kOne;
    // Four ways to be wrong: the failure value 0, a number not handed out, the neighbour of a live
    // id, and the live id with its top 12 bits set. The last keeps the low 20 bits intact, so a
    // lookup that ignored the upper bits would wrongly find the live entity.
    for (uint32_t bad : {0u, 12345u, live + 1, live | 0xFFF00000u}) {
        SCOPED_TRACE(bad);
        // In a good world a bad id is an answerable question for entt_isvalid, hence 0, but
        // entt_has_com still gives -1 since there is no entity to ask about.
        EXPECT_EQ(entt_isvalid(w, bad), 0);
        EXPECT_EQ(entt_has_com(w, bad, 3), -1);
        EXPECT_EQ(entt_replace_com(w, bad, 3), 0);
        EXPECT_EQ(entt_set_velocity(w, bad, &v), 0);
        EXPECT_EQ(entt_set_speed(w, bad, &s), 0);
        EXPECT_EQ(entt_navigate_to(w, bad, &v), 0);
        // The bad id is tried in both roles, first as the action and then as the planning entity,
        // because each argument needs its own check.
        EXPECT_EQ(entt_addaction(w, bad, live, 0, 1, 1, 1), 0);
        EXPECT_EQ(entt_addaction(w, live, bad, 0, 1, 1, 1), 0);
        EXPECT_EQ(entt_set_actionstate(w, bad, NX_ACTION_DONE), 0);
        EXPECT_EQ(entt_rot_bymove(w, bad), 0);
    }
    // The count shows that none of the refused calls created or removed an entity.
    EXPECT_EQ(entt_num(w), 1u);
}

TEST(NativeWorld, NullArgumentsAreErrorsNotCrashes) {
    TestWorld w;
    const uint32_t e = entt_create_unit(w, 0);
    EXPECT_EQ(entt_set_pos(w, e, nullptr), 0);
    EXPECT_EQ(entt_get_pos(w, e, nullptr), 0);
    EXPECT_EQ(entt_set_rotation(w, e, nullptr), 0);
    EXPECT_EQ(entt_set_speed(w, e, nullptr), 0);
    EXPECT_EQ(entt_get_speed(w, e, nullptr), 0);
    EXPECT_EQ(entt_set_accelerate(w, e, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(entt_get_children(w, e, nullptr, 5), 0);
    EXPECT_EQ(entt_add_system(w, nullptr, 3, nullptr, 0, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(entt_build_nav(w, nullptr, 0), 0);
}

TEST(NativeWorld, ComponentsAreAddedOnceAndRemoved) {
    TestWorld w;
    const uint32_t e = entt_create_unit(w, 0);
    EXPECT_EQ(entt_has_com(w, e, 7), 0);
    EXPECT_EQ(entt_replace_com(w, e, 7), 1);
    // Adding twice succeeds but must not stack: the single removal below is enough to make the
    // component absent.
    EXPECT_EQ(entt_replace_com(w, e, 7), 1);
    EXPECT_EQ(entt_has_com(w, e, 7), 1);
    EXPECT_EQ(entt_has_com(w, e, 8), 0);
    EXPECT_EQ(entt_remove_com(w, e, 7), 1);
    EXPECT_EQ(entt_has_com(w, e, 7), 0);
    EXPECT_EQ(entt_remove_com(w, e, 7), 1);  // removing an absent component is harmless
    EXPECT_EQ(entt_replace_com(w, e, 0), 0);  // 0 marks empty id slots
    // A destroyed entity's components do not pass to the entity that reuses its slot.
    EXPECT_EQ(entt_replace_com(w, e, 9), 1);
    EXPECT_EQ(entt_destroy_unit(w, e), 1);
    const uint32_t again = entt_create_unit(w, 0);
    EXPECT_EQ(entt_has_com(w, again, 9), 0);
}

// Collects what a system reports. The callback receives a count but no ids, so buffer must point
// to the same array that was passed at registration, and the user data must be this object. Ids
// are copied out during the call because the next batch overwrites the array.
struct SystemRun {
    std::vector<std::vector<uint32_t>> batches;
    uint32_t* buffer = nullptr;
    static void cb(void* ud, uint32_t num) {
        auto* self = static_cast<SystemRun*>(ud);
        self->batches.emplace_back(self->buffer, self->buffer + num);
    }
    std::vector<uint32_t> all() const {
        std::vector<uint32_t> out;
        for (const auto& b : batches) out.insert(out.end(), b.begin(), b.end());
        return out;
    }
};

TEST(NativeWorld, SystemRunsOverEntitiesWithEveryTypeAndNoExcludedOne) {
    TestWorld w;
    std::vector<uint32_t> e;
    for (int i = 0; i < 6; ++i) e.push_back(entt_create_unit(w, 0));
    // e0: 3 7; e1: 3; e2: 3 7 9; e3: 7; e4: none; e5: 3 7
    for (int i : {0, 1, 2, 5}) entt_replace_com(w, e[i], 3);
    for (int i : {0, 2, 3, 5}) entt_replace_com(w, e[i], 7);
    entt_replace_com(w, e[2], 9);
    // The count passed below is 10 for both lists, so the trailing zeros are included and have to
    // be skipped as empty slots rather than matched as a type.
    const int32_t types[NX_SYSTEM_MAX_IDS] = {3, 7, 0, 0, 0, 0, 0, 0, 0, 0};
    const int32_t excludes[NX_SYSTEM_MAX_IDS] = {9, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::array<uint32_t, 1024> buffer{};
    SystemRun run;
    run.buffer = buffer.data();
    ASSERT_GT(entt_add_system(w, types, 10, excludes, 10, buffer.data(), 1024, &SystemRun::cb, &run), 0);
    EXPECT_TRUE(run.batches.empty());  // systems run inside updates only
    ASSERT_EQ(entt_update(w), 1);
    std::vector<uint32_t> got = run.all();
    // Both sides are sorted because the test fixes which entities match, not the order in which
    // they arrive.
    std::sort(got.begin(), got.end());
    std::vector<uint32_t> want = {e[0], e[5]};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    // Every update runs it again, with the components of that moment.
    entt_remove_com(w, e[2], 9);
    // Batches pile up across updates, so the old ones must go before counting. Without type 9, e2
    // now matches beside e0 and e5, which gives 3.
    run.batches.clear();
    entt_update(w);
    EXPECT_EQ(run.all().size(), 3u);
}

TEST(NativeWorld, SystemMatchesBeyondItsBufferArriveInBatches) {
    TestWorld w;
    for (int i = 0; i < 2500; ++i) entt_replace_com(w, entt_create_unit(w, 0), 4);
    const int32_t types[1] = {4};
    // One slot more than the capacity is watched: it must never be written.
    std::vector<uint32_t> buffer(1025, 0xDEADBEEFu);
    SystemRun run;
    run.buffer = buffer.data();
    ASSERT_GT(entt_add_system(w, types, 1, nullptr, 0, buffer.data(), 1024, &SystemRun::cb, &run), 0);
    entt_update(w);
    ASSERT_EQ(run.batches.size(), 3u);
    EXPECT_EQ(run.batches[0].size(), 1024u);
    EXPECT_EQ(run.batches[1].size(), 1024u);
    // 2500 matches fill two batches of 1024, and 2500 - 2048 leaves 452 for the last.
    EXPECT_EQ(run.batches[2].size(), 452u);
    EXPECT_EQ(buffer[1024], 0xDEADBEEFu);
    std::vector<uint32_t> all = run.all();
    // The sizes alone could hide an id delivered twice in place of another; 2500 distinct ids rule
    // that out.
    EXPECT_EQ(std::set<uint32_t>(all.begin(), all.end()).size(), 2500u);
}

TEST(NativeWorld, SystemArgumentsAreChecked) {
    TestWorld w;
    uint32_t buffer[8];
    SystemRun run;
    const int32_t eleven[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // Each call breaks one rule: too many type ids, a buffer with no room, no callback, and an
    // exclude count of 3 with a null list.
    EXPECT_EQ(entt_add_system(w, eleven, 11, nullptr, 0, buffer, 8, &SystemRun::cb, &run), 0);
    EXPECT_EQ(entt_add_system(w, eleven, 1, nullptr, 0, buffer, 0, &SystemRun::cb, &run), 0);
    EXPECT_EQ(entt_add_system(w, eleven, 1, nullptr, 0, buffer, 8, nullptr, &run), 0);
    EXPECT_EQ(entt_add_system(w, eleven, 1, nullptr, 3, buffer, 8, &SystemRun::cb, &run), 0);
}

TEST(NativeWorld, CollectRunsOnceAtOnceAndCounts) {
    TestWorld w;
    for (int i = 0; i < 5; ++i) {
        const uint32_t e = entt_create_unit(w, 0);
        if (i % 2 == 0) entt_replace_com(w, e, 11);
    }
    uint32_t buffer[2];
    SystemRun run;
    run.buffer = buffer;
    const int32_t types[1] = {11};
    // Entities 0, 2 and 4 carry the type, so the result is 3. It counts matches, not callbacks: a
    // buffer of two ids delivers them as 2 + 1.
    EXPECT_EQ(entt_collect(w, types, 1, nullptr, 0, buffer, 2, &SystemRun::cb, &run), 3);
    ASSERT_EQ(run.batches.size(), 2u);
    EXPECT_EQ(run.batches[0].size(), 2u);
    EXPECT_EQ(run.batches[1].size(), 1u);
    // No type ids: every entity matches.
    run.batches.clear();
    EXPECT_EQ(entt_collect(w, nullptr, 0, nullptr, 0, buffer, 2, &SystemRun::cb, &run), 5);
}

TEST(NativeWorld, ChildrenAreListedWithinTheCapacityAndDieWithTheirParent) {
    TestWorld w;
    const uint32_t pe = entt_create_unit(w, 0);
    std::vector<uint32_t> actions;
    for (int i = 0; i < 5; ++i) {
        actions.push_back(entt_create_unit(w, 0));
        ASSERT_EQ(entt_addaction(w, actions.back(), pe, 0, 1ull << i, i + 1, 1), 1);
    }
    uint32_t out[4] = {0, 0, 0, 0xABCDu};
    // Five children exist but there is room for three, so the result is the number written, taken
    // in the order the actions were added.
    EXPECT_EQ(entt_get_children(w, pe, out, 3), 3);
    EXPECT_EQ(out[0], actions[0]);
    EXPECT_EQ(out[2], actions[2]);
    EXPECT_EQ(out[3], 0xABCDu);  // never past the capacity
    uint32_t none[2] = {0, 0};
    EXPECT_EQ(entt_get_children(w, actions[0], none, 2), 0);
    EXPECT_EQ(entt_destroy_unit(w, pe), 1);
    for (uint32_t a : actions) EXPECT_EQ(entt_isvalid(w, a), 0);
    EXPECT_EQ(entt_num(w), 0u);
}

TEST(NativeWorld, DestroyingTheRootOfADeepChainDestroysItAll) {
    // Each planning entity is an action of the next one: a chain far deeper than a call stack.
    TestWorld w;
    uint32_t root = entt_create_unit(w, 0);
    uint32_t child = root;
    // Every round makes the current entity an action of a new one, so the chain grows upwards.
    // Afterwards child holds the topmost planning entity and root the deepest action, with 100001
    // entities in all.
    for (int i = 0; i < 100000; ++i) {
        const uint32_t parent = entt_create_unit(w, 0);
        ASSERT_EQ(entt_addaction(w, child, parent, 0, 1, 1, 1), 1);
        child = parent;
    }
    // Making the topmost entity an action of the deepest one would close the chain into a loop,
    // and a walk down the children would never end.
    EXPECT_EQ(entt_addaction(w, child, root, 0, 1, 1, 1), 0);  // no cycles
    ASSERT_EQ(entt_destroy_unit(w, child), 1);
    EXPECT_EQ(entt_num(w), 0u);
    EXPECT_EQ(entt_isvalid(w, root), 0);
}

TEST(NativeWorld, CleanEmptiesTheWorldAndKeepsItUsable) {
    TestWorld w;
    for (int i = 0; i < 10; ++i) entt_create_unit(w, 0);
    EXPECT_EQ(entt_clean(w), 1);
    EXPECT_EQ(entt_num(w), 0u);
    const uint32_t e = entt_create_unit(w, 0);
    EXPECT_EQ(entt_isvalid(w, e), 1);
    EXPECT_EQ(entt_update(w), 1);
}

TEST(NativeWorld, CleanFromACallbackWaitsForTheEndOfTheUpdate) {
    TestWorld w;
    const uint32_t pe = entt_create_unit(w, 0);
    entt_setgoal(w, pe, 0, 0, 0);  // holds at once: a success event during the update
    // This runs inside the entt_update below. The clean is accepted but postponed, so the entity
    // still counts, while a nested update and destroying the world are refused outright.
    w.onPlan = [](TestWorld& tw, const PlanEvent&) {
        EXPECT_EQ(entt_clean(tw), 1);
        EXPECT_EQ(entt_num(tw), 1u);       // not yet
        EXPECT_EQ(entt_update(tw), 0);     // no update inside an update
        EXPECT_EQ(nx_world_destroy(tw), 0);
    };
    EXPECT_EQ(entt_update(w), 1);
    // One recorded event proves the callback ran; without it the expectations inside would have
    // been skipped unnoticed.
    EXPECT_EQ(w.plans.size(), 1u);
    EXPECT_EQ(entt_num(w), 0u);
}

TEST(NativeWorld, NavigationBuildRefusesAnEmptyBlob) {
    TestWorld w;
    const uint8_t blob[4] = {1, 2, 3, 4};
    // Without a navigation blob there is nothing to build, whatever the library holds.
    EXPECT_EQ(entt_build_nav(w, blob, 0), 0);
    EXPECT_FALSE(lastError().empty());
}

TEST(NativeRandom, SameSeedGivesTheSameSequence) {
    TestWorld a, b;
    initRandom(a, 42);
    initRandom(b, 42);
    std::vector<int32_t> sa, sb;
    for (int i = 0; i < 200; ++i) {
        // Draws alternate between the worlds, so a generator shared by both would split one
        // sequence in two and the lists would differ.
        sa.push_back(randomInt(a, -1000, 1000));
        sb.push_back(randomInt(b, -1000, 1000));
    }
    EXPECT_EQ(sa, sb);
    initRandom(b, 43);
    std::vector<int32_t> sc;
    for (int i = 0; i < 200; ++i) sc.push_back(randomInt(b, -1000, 1000));
    EXPECT_NE(sa, sc);
}

TEST(NativeRandom, RangeIncludesBothBoundsInEitherOrder) {
    TestWorld w;
    initRandom(w, 7);
    std::set<int32_t> seen;
    for (int i = 0; i < 400; ++i) {
        // The bounds are given high first and must be treated as 2 to 5. With 400 draws all four
        // values are expected to turn up, both ends included.
        const int32_t r = randomInt(w, 5, 2);
        ASSERT_GE(r, 2);
        ASSERT_LE(r, 5);
        seen.insert(r);
    }
    EXPECT_EQ(seen, (std::set<int32_t>{2, 3, 4, 5}));
    EXPECT_EQ(randomInt(w, 9, 9), 9);
    // This range holds 2^32 values, one more than a 32-bit unsigned number can express, so a width
    // computed as max - min + 1 in 32 bits would wrap to 0.
    const int32_t any = randomInt(w, INT32_MIN, INT32_MAX);
    (void)any;  // the full range must not divide by zero or loop
    std::set<int32_t> wide;
    for (int i = 0; i < 50; ++i) wide.insert(randomInt(w, INT32_MIN, INT32_MAX));
    // A few repeats among the 50 draws are tolerated, but a generator stuck on one value or a
    // narrow band fails.
    EXPECT_GT(wide.size(), 45u);
}

}  // namespace
