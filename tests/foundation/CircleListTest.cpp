/*
 * Checks a fixed-size ring that creates its slots once through a factory and then hands the same
 * slots out again and again. A producer calls push to get the next slot and fills it in place; a
 * consumer calls pop to get the oldest filled slot. The serial in each slot shows which one came
 * back, and the value shows whether its content survived. The final test runs both sides on
 * separate threads under a shared mutex.
 */
#include "foundation/CircleList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

struct Slot {
  int serial = 0;  // which factory call made it
  int value = 0;   // what the last producer wrote
};

// The returned factory holds a reference to the caller's counter, so the counter must outlive it.
// Serials start at 0, and the counter ends up as the number of slots made.
CircleList<Slot>::Factory counting(int& made) {
  return [&made] {
    auto s = std::make_unique<Slot>();
    s->serial = made++;
    return s;
  };
}

TEST(CircleList, NewRingIsEmpty) {
  int made = 0;
  CircleList<Slot> ring(3, counting(made), false);
  EXPECT_EQ(made, 3);
  EXPECT_EQ(ring.pop(), nullptr);
  EXPECT_EQ(ring.peak(), nullptr);
  EXPECT_EQ(ring.DataCount(), 0);
  EXPECT_EQ(ring.Capcity(), 3);
  ASSERT_EQ(ring.Data().size(), 3u);
  EXPECT_EQ(ring.Data()[2]->serial, 2);  // factory called in slot order
}

TEST(CircleList, OverfillFailsAndLeavesTheRing) {
  int made = 0;
  CircleList<Slot> ring(3, counting(made), false);
  for (int i = 0; i < 3; ++i) ring.push().value = 10 + i;
  try {
    ring.push();
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "data out of array size");
  }
  // The failed push changed neither the count nor slot 0, whose value is still the 10 written
  // first.
  EXPECT_EQ(ring.DataCount(), 3);
  Slot* first = ring.pop();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->serial, 0);
  EXPECT_EQ(first->value, 10);
  EXPECT_EQ(ring.push().serial, 0);  // the write index wrapped
}

TEST(CircleList, PushPopPushHandsOutTheSecondSlot) {
  int made = 0;
  CircleList<Slot> ring(3, counting(made), false);
  ring.push();
  ring.pop();
  // Popping does not rewind the write index. The ring is empty again, yet the next push moves on
  // to slot 1.
  EXPECT_EQ(ring.push().serial, 1);
}

TEST(CircleList, WrapAroundReusesSlotsWithTheirOldValues) {
  int made = 0;
  CircleList<Slot> ring(2, counting(made), false);
  ring.push().value = 5;
  ring.pop();
  ring.push();
  ring.pop();
  Slot& again = ring.push();  // slot 0 again; nothing was cleared
  EXPECT_EQ(again.serial, 0);
  EXPECT_EQ(again.value, 5);
  // Three pushes went through a ring of two without another factory call.
  EXPECT_EQ(made, 2);
}

TEST(CircleList, PeakDoesNotTake) {
  int made = 0;
  CircleList<Slot> ring(2, counting(made), false);
  ring.push().value = 1;
  EXPECT_EQ(ring.peak()->value, 1);
  EXPECT_EQ(ring.DataCount(), 1);
  EXPECT_EQ(ring.pop()->value, 1);
}

TEST(CircleList, WalkStopsAfterTheFirstTrue) {
  int made = 0;
  CircleList<Slot> ring(4, counting(made), false);
  ring.push();  // serial 0, taken below so the walk starts mid-ring
  ring.pop();
  // These fill serials 1, 2 and 3 with the values 0, 1 and 2. The walk starts at the oldest entry
  // and ends on value 1, so it sees serials 1 and 2.
  for (int i = 0; i < 3; ++i) ring.push().value = i;
  std::vector<int> visited;
  ring.walkDatas([&](Slot& s) {
    visited.push_back(s.serial);
    return s.value == 1;
  });
  EXPECT_EQ(visited, (std::vector<int>{1, 2}));
  // Walking only looks at entries and removes none, even when it stops early.
  EXPECT_EQ(ring.DataCount(), 3);
  visited.clear();
  ring.walkDatas([&](Slot& s) { visited.push_back(s.serial); return false; });
  EXPECT_EQ(visited, (std::vector<int>{1, 2, 3}));
  // A missing callback is accepted and must not throw.
  ring.walkDatas(nullptr);
}

TEST(CircleList, ResetEmptiesAndRewinds) {
  int made = 0;
  CircleList<Slot> ring(3, counting(made), false);
  ring.push();
  ring.push();
  ring.pop();
  // Two pushes have moved the write index to slot 2. After the reset the pending entry is gone and
  // the next push starts over at slot 0.
  ring.reset();
  EXPECT_EQ(ring.pop(), nullptr);
  EXPECT_EQ(ring.push().serial, 0);
}

TEST(CircleList, ConstructionErrors) {
  int made = 0;
  EXPECT_THROW(CircleList<Slot>(0, counting(made), false), std::invalid_argument);
  EXPECT_THROW(CircleList<Slot>(2, nullptr, false), std::invalid_argument);
  // A factory that returns no object is rejected during construction, so a ring never holds a null
  // slot.
  EXPECT_THROW(CircleList<Slot>(2, [] { return std::unique_ptr<Slot>(); }, false), std::invalid_argument);
}

// One producer and one consumer, locked around push-and-fill and around pop as the ring's
// users do: every value arrives once and in order.
TEST(CircleList, MultiThreadProducerAndConsumer) {
  int made = 0;
  CircleList<Slot> ring(8, counting(made), true);
  std::mutex lock;
  constexpr int kCount = 20000;
  std::thread producer([&] {
    // The counter advances only after a successful push, so a turn that finds the ring full
    // retries the same number.
    for (int i = 0; i < kCount;) {
      std::lock_guard<std::mutex> g(lock);
      // Leaving the turn also releases the lock, which gives the consumer a chance to make room.
      // Without this check push would throw on a full ring.
      if (ring.DataCount() == ring.Capcity()) continue;
      // The slot counts as filled once push returns, so the value must be written under the same
      // lock or the consumer could read an old one.
      ring.push().value = i++;
    }
  });
  std::vector<int> got;
  got.reserve(kCount);
  while (static_cast<int>(got.size()) < kCount) {
    std::lock_guard<std::mutex> g(lock);
    // The value is copied before the lock is released, because the producer may reuse a popped
    // slot from then on.
    if (Slot* s = ring.pop()) got.push_back(s->value);
  }
  producer.join();
  bool inOrder = true;
  for (int i = 0; i < kCount; ++i) inOrder = inOrder && got[static_cast<size_t>(i)] == i;
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(ring.DataCount(), 0);
}

}  // namespace
