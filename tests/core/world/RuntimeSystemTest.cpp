// RuntimeSystem: ids handed to the world, the eleventh id, runs reaching the delegate, bounded
// reads of the entity buffer, and Destroy that never frees a buffer the world still holds.
#include "core/world/RuntimeSystem.h"

#include <gtest/gtest.h>

#include "core/world/GameInstance.h"
#include "tests/core/world/GameScripts.h"
#include "tests/support/nativedll/RecordingNativeLib.h"

namespace {

using GCore::RuntimeSystem;
using nxdouble::RecordingNativeLib;

TEST(RuntimeSystem, PassesTenTypeIdsAndTenExcludeIdsWithZerosInEmptySlots) {
  RecordingNativeLib lib;
  // The handler fills these from what the world is given. The counts start at -1, a value the call
  // would not pass, so an untouched one shows that the handler never ran.
  std::vector<int32_t> types, excludes;
  int32_t ntypes = -1, capacity = -1;
  lib.on<decltype(::entt_add_system)>("entt_add_system", [&](void*, const int32_t* tp, int32_t ntp, const int32_t* ex,
                                                             int32_t nex, uint32_t*, int32_t cap, NxSystemCallback,
                                                             void*) {
    // Copies both arrays during the call, so the checks below do not depend on how long the system
    // keeps them.
    types.assign(tp, tp + ntp);
    excludes.assign(ex, ex + nex);
    ntypes = ntp;
    capacity = cap;
    return 1;
  });
  auto system = RuntimeSystem::Create(lib.fakeWorld());
  system->AddTypeId(3);
  system->AddTypeId(7);
  system->AddSystem();
  EXPECT_EQ(ntypes, 10);
  // Ids fill the slots from the front and the count passed is the full 10, not the 2 that were
  // added.
  EXPECT_EQ(types, (std::vector<int32_t>{3, 7, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(excludes, std::vector<int32_t>(10, 0));
  EXPECT_EQ(capacity, 1024);
}

TEST(RuntimeSystem, TheEleventhIdIsAnError) {
  // A null world is enough, because ids are only stored until AddSystem is called.
  auto system = RuntimeSystem::Create(nullptr);
  for (int i = 1; i <= 10; ++i) {
    system->AddTypeId(i);
    system->AddExclude(i);
  }
  // Types and excludes have separate limits: the loop put ten into each, and each refuses its own
  // eleventh.
  EXPECT_THROW(system->AddTypeId(11), std::out_of_range);
  EXPECT_THROW(system->AddExclude(11), std::out_of_range);
}

TEST(RuntimeSystem, RunsReachTheDelegateAndGetEntityReadsOnlyTheCurrentRun) {
  RecordingNativeLib lib;
  auto made = gitest::MakeInstance(gitest::EntryModules(R"(
    const sys = gi.CreateRuntSystem();
    sys.AddTypeId(5);
    sys.RunDelegate = (num) => {
      const ids = [];
      for (let i = 0; i < num; i++) ids.push(sys.GetEntity(i));
      let outside = 'none';
      try { sys.GetEntity(num); } catch (e) { outside = 'refused'; }
      log.push('run:' + num + ':' + ids.join('/') + ':' + outside);
    };
    sys.AddSystem();)"));
  ASSERT_EQ(made.gi->AllRuntimeSystems.size(), 1u);
  lib.queueSystemRun(0, {11, 12, 13});
  made.gi->UpdateGamePlay();
  lib.queueSystemRun(0, {21});
  made.gi->UpdateGamePlay();
  // The second run holds one id, so index 1 is refused although the first run had an id in that
  // slot. The limit is the current run's length, not the buffer's 1024.
  EXPECT_EQ(gitest::Log(*made.gi), "init,launch,run:3:11/12/13:refused,run:1:21:refused");
  auto system = made.gi->AllRuntimeSystems[0];
  EXPECT_THROW(system->GetEntity(-1), std::out_of_range);
  EXPECT_THROW(system->GetEntity(1), std::out_of_range);
  EXPECT_EQ(system->GetEntity(0), 21u);
  made.gi->Destroy();
  EXPECT_FALSE(system->BufferHeld());
  // Index 0 answered 21 just before, so Destroy must end the current run as well as release the
  // buffer.
  EXPECT_THROW(system->GetEntity(0), std::out_of_range);
}

// The world writes runs into the buffer until it is cleaned: a system destroyed before that
// keeps its buffer, and stops answering runs.
TEST(RuntimeSystem, DestroyWhileTheWorldHoldsTheBufferWaitsForTheClean) {
  RecordingNativeLib lib;
  auto made = gitest::MakeInstance(gitest::EntryModules());
  int runs = 0;
  auto system = made.gi->CreateRuntSystem();
  system->RunDelegate = [&](uint32_t) { ++runs; };
  system->AddSystem();
  // Comes before the world is cleaned, which is the order that makes the buffer outlive the
  // system's own Destroy.
  system->Destroy();
  EXPECT_TRUE(system->BufferHeld());
  lib.queueSystemRun(0, {1, 2});
  made.gi->UpdateGamePlay();  // the double still writes into the kept buffer
  EXPECT_EQ(runs, 0);
  made.gi->EndGamePlay();
  // EndGamePlay cleans the world, after which nothing writes into the buffer and it is released.
  EXPECT_FALSE(system->BufferHeld());
  system->Destroy();  // a second call does nothing
  EXPECT_FALSE(system->BufferHeld());

  auto unregistered = made.gi->CreateRuntSystem();
  unregistered->Destroy();
  // A system that was never registered has no world writing into its buffer, so Destroy releases
  // it at once.
  EXPECT_FALSE(unregistered->BufferHeld());
  EXPECT_THROW(unregistered->AddSystem(), std::runtime_error);
  made.gi->Destroy();
}

TEST(RuntimeSystem, EverySystemStaysListed) {
  // Other tests leave systems in the shared list, so only the difference is checked.
  const std::size_t before = RuntimeSystem::Count();
  auto a = RuntimeSystem::Create(nullptr);
  auto b = RuntimeSystem::Create(nullptr);
  EXPECT_EQ(RuntimeSystem::Count(), before + 2);
}

}  // namespace
