/*
 * Tests a pool that keeps its objects in one array, with the handed-out ones in front and the
 * available ones behind. get takes the last object and swaps it to the front of the available
 * zone, which then shrinks by one; back swaps a returned object across that boundary. When none is
 * left, a strict pool returns null and another pool makes one more object. The letter names make
 * the array order visible.
 */
#include "foundation/ObjectArrayCachePool.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/Logger.h"

namespace {

struct Obj {
  std::string name;
};
using Ref = std::shared_ptr<Obj>;
using Pool = ObjectArrayCachePool<Obj>;

// Makes A, B, C, ... in order.
Pool::Factory lettered(int& made) {
  // Captures the counter by reference, so the counter must outlive the pool. Its value also tells
  // how often the pool called the factory.
  return [&made] { return std::make_shared<Obj>(Obj{std::string(1, static_cast<char>('A' + made++))}); };
}

// Lists the whole array in order, handed-out objects first, so a test can check the swaps and not
// just the counts.
std::string zones(const Pool& pool) {
  std::string out;
  for (const auto& o : pool.Datas()) out += o->name;
  return out;
}

// Compared character for character, with the pool's name following directly and no separator.
const char* kDuplicate = "able count more than capcacy, this may be casused by duplicate recycle!!";

TEST(ObjectArrayCachePool, GetHandsOutFromTheTailAndGrowsByOne) {
  int made = 0;
  Pool pool("units", 2, lettered(made), false);
  EXPECT_EQ(zones(pool), "AB");
  EXPECT_EQ(pool.get()->name, "B");
  EXPECT_EQ(pool.get()->name, "A");
  // Both objects are out, so the pool makes a third one and keeps it in its array; the size goes
  // from 2 to 3.
  Ref third = pool.get();
  EXPECT_EQ(third->name, "C");
  EXPECT_EQ(pool.Datas().size(), 3u);
  EXPECT_EQ(made, 3);
}

TEST(ObjectArrayCachePool, StrictPoolReturnsAbsentWhenDry) {
  int made = 0;
  Pool pool("strict", 2, lettered(made), true);
  pool.get();
  pool.get();
  EXPECT_EQ(pool.get(), nullptr);
  EXPECT_EQ(pool.Datas().size(), 2u);
  EXPECT_EQ(made, 2);
}

TEST(ObjectArrayCachePool, InUsingFollowsHandedOutObjects) {
  int made = 0;
  Pool pool("p", 2, lettered(made), false);
  EXPECT_FALSE(pool.InUsing());
  Ref b = pool.get();
  EXPECT_TRUE(pool.InUsing());
  pool.back(b);
  EXPECT_FALSE(pool.InUsing());
}

TEST(ObjectArrayCachePool, BackMovesTheObjectIntoTheAvailableZone) {
  int made = 0;
  Pool pool("p", 3, lettered(made), false);
  Ref c = pool.get();  // the last slot swaps with the first available one: CBA
  EXPECT_EQ(c->name, "C");
  Ref a = pool.get();  // CAB, handed-out zone [C, A]
  EXPECT_EQ(a->name, "A");
  EXPECT_EQ(zones(pool), "CAB");
  pool.back(c);  // C swaps with the slot that has just joined the available zone: ACB
  EXPECT_EQ(zones(pool), "ACB");
  EXPECT_EQ(pool.get()->name, "B");  // still from the tail
}

TEST(ObjectArrayCachePool, ReturningWhenNothingIsOutFails) {
  int made = 0;
  Pool pool("heroes", 2, lettered(made), false);
  // Taken straight from the array, so the object does belong to the pool but was not handed out.
  Ref stray = pool.Datas()[0];
  try {
    pool.back(stray);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), std::string(kDuplicate) + "heroes");
  }
  EXPECT_FALSE(pool.InUsing());
  EXPECT_EQ(zones(pool), "AB");
}

// A second return of an already available object while another is still out used to mark the
// still-used object available; it is the same duplicate-return error and changes nothing.
TEST(ObjectArrayCachePool, SecondReturnOfAnAvailableObjectFailsAndKeepsThePool) {
  int made = 0;
  Pool pool("heroes", 3, lettered(made), false);
  Ref c = pool.get();
  // The first get turned ABC into CBA, so this one takes the tail: the variable b holds the object
  // named "A". Returning c then leaves ACB, with only A out.
  Ref b = pool.get();
  pool.back(c);
  const std::string before = zones(pool);
  try {
    pool.back(c);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), std::string(kDuplicate) + "heroes");
  }
  EXPECT_EQ(zones(pool), before);
  EXPECT_TRUE(pool.InUsing());
  // b is still out: the next two gets hand out the two available objects, never b.
  Ref first = pool.get();
  Ref second = pool.get();
  EXPECT_NE(first, b);
  EXPECT_NE(second, b);
  EXPECT_NE(first, second);
}

TEST(ObjectArrayCachePool, ForeignObjectIsRejected) {
  int made = 0;
  Pool pool("p", 2, lettered(made), false);
  // One object is out, so the rejections below cannot come from the check for an idle pool.
  pool.get();
  const std::string before = zones(pool);
  // A new object with the same name as the one handed out: the pool compares identity, not
  // content.
  EXPECT_THROW(pool.back(std::make_shared<Obj>(Obj{"B"})), std::invalid_argument);
  EXPECT_THROW(pool.back(nullptr), std::invalid_argument);
  EXPECT_EQ(zones(pool), before);
  EXPECT_TRUE(pool.InUsing());
}

TEST(ObjectArrayCachePool, ConstructionErrorsAndDispose) {
  int made = 0;
  EXPECT_THROW(Pool("p", -1, lettered(made), false), std::invalid_argument);
  EXPECT_THROW(Pool("p", 1, nullptr, false), std::invalid_argument);
  // A factory that yields null is caught in the constructor, which fills the pool at once.
  EXPECT_THROW(Pool("p", 1, [] { return Ref(); }, false), std::invalid_argument);
  Pool pool("p", 1, lettered(made), false);
  pool.dispose();
  EXPECT_TRUE(pool.Datas().empty());
  // A disposed pool throws instead of making a new object, although it is not strict.
  EXPECT_THROW(pool.get(), std::logic_error);
}

TEST(ObjectArrayCachePool, RawPointerReferences) {
  // With raw pointers the pool does not own the objects. The owner is declared first so that it
  // outlives the pool, and growing the vector moves only the unique_ptrs, so the addresses handed
  // out stay valid.
  std::vector<std::unique_ptr<Obj>> owner;
  ObjectArrayCachePool<Obj, Obj*> pool("raw", 1, [&] {
    owner.push_back(std::make_unique<Obj>());
    return owner.back().get();
  }, true);
  Obj* o = pool.get();
  EXPECT_EQ(o, owner[0].get());
  EXPECT_EQ(pool.get(), nullptr);
  pool.back(o);
  EXPECT_FALSE(pool.InUsing());
}

TEST(ObjectArrayCachePool, LogReportsState) {
  std::vector<std::string> lines;
  Logger::clntLog([&](const std::string& s) { lines.push_back(s); });
  int made = 0;
  Pool pool("fx", 2, lettered(made), false);
  pool.log();
  pool.get();
  pool.log();
  // The sink is process-wide and refers to the local lines, so it must be cleared before this test
  // returns.
  Logger::clntLog(nullptr);
  EXPECT_EQ(lines, (std::vector<std::string>{"pool state is ok     fx    2    ",
                                             "fx    size:    2    remain:    1    "}));
}

}  // namespace
