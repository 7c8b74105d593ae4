/*
 * Checks the CoreExtensions functions that use a sequence of fixed length as a list of pointers,
 * with null marking an empty slot. The length never changes: adding fills an empty slot, inserting
 * and removing shift the elements between slots. After a change the tests compare the whole array,
 * so a slot that moved by mistake shows as well as the one that was meant to change.
 */
#include "foundation/PackedArray.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ce = CoreExtensions;

namespace {

struct Item {
  std::string name;
};
using Ref = std::shared_ptr<Item>;

// The test framework builds a new fixture for each test, so no test sees another's objects.
// Comparing two vectors of Ref compares addresses, so an expected array matches only when the very
// same objects sit in the same slots.
class PackedArray : public ::testing::Test {
 protected:
  Ref a = std::make_shared<Item>(Item{"a"});
  Ref b = std::make_shared<Item>(Item{"b"});
  Ref c = std::make_shared<Item>(Item{"c"});
  Ref d = std::make_shared<Item>(Item{"d"});
  Ref x = std::make_shared<Item>(Item{"x"});
  // Same value as a, different object: identity, not value, decides.
  Ref aTwin = std::make_shared<Item>(Item{"a"});
};

TEST_F(PackedArray, AddFillsTheFirstEmptySlot) {
  std::vector<Ref> ar{a, nullptr, nullptr};
  // The result is the index that was filled, not the new count, which would be 2 here.
  EXPECT_EQ(ce::Add(ar, b), 1);
  EXPECT_EQ(ce::Add(ar, c), 2);
  EXPECT_EQ(ar, (std::vector<Ref>{a, b, c}));
}

TEST_F(PackedArray, AddOnAFullArrayFailsAndKeepsIt) {
  std::vector<Ref> ar{a, b, c, d};
  try {
    ce::Add(ar, x);
    // FAIL leaves the test at once, so an Add that does not throw cannot reach the checks below.
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "no enough capacy on array length== 4");
  }
  EXPECT_EQ(ar, (std::vector<Ref>{a, b, c, d}));
}

TEST_F(PackedArray, CountStopsAtTheFirstEmptySlot) {
  const std::vector<Ref> full{a, b};
  const std::vector<Ref> part{a, nullptr, c};
  const std::vector<Ref>* absent = nullptr;
  EXPECT_EQ(ce::Count(full), 2);
  // c sits behind the gap and is not counted, so the result is 1 although two slots are filled.
  EXPECT_EQ(ce::Count(part), 1);
  EXPECT_EQ(ce::Count(absent), 0);
  EXPECT_EQ(ce::Count(std::vector<Ref>{}), 0);
}

TEST_F(PackedArray, IndexOfComparesIdentity) {
  std::vector<Ref> ar{a, b, nullptr, c};
  EXPECT_EQ(ce::IndexOf(ar, c), 3);  // searches past the empty slot
  EXPECT_EQ(ce::IndexOf(ar, aTwin), -1);
}

TEST_F(PackedArray, InsertShiftsUntilTheFirstEmptySlot) {
  std::vector<Ref> ar{a, b, nullptr, nullptr};
  ce::Insert(ar, 1, x);
  EXPECT_EQ(ar, (std::vector<Ref>{a, x, b, nullptr}));

  std::vector<Ref> gap{a, nullptr, c, nullptr};
  ce::Insert(gap, 0, x);  // stops at the displaced empty slot; c stays
  EXPECT_EQ(gap, (std::vector<Ref>{x, a, c, nullptr}));

  std::vector<Ref> beyond{a, nullptr};
  // An index equal to the length neither throws nor writes, while a negative index throws.
  ce::Insert(beyond, 2, x);
  EXPECT_EQ(beyond, (std::vector<Ref>{a, nullptr}));
}

TEST_F(PackedArray, InsertErrors) {
  // Slot 1 is empty, yet this array is reported as full, because its last slot is taken.
  std::vector<Ref> full{a, nullptr, b};
  EXPECT_THROW(
      {
        try {
          ce::Insert(full, 5, x);  // the full test comes first, whatever the index
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "array is full");
          // Thrown again so that the enclosing EXPECT_THROW sees it; the inner catch only checks
          // the text.
          throw;
        }
      },
      std::runtime_error);
  EXPECT_EQ(full, (std::vector<Ref>{a, nullptr, b}));

  std::vector<Ref> empty;
  EXPECT_THROW(ce::Insert(empty, 0, x), std::invalid_argument);
  std::vector<Ref> ar{a, nullptr};
  EXPECT_THROW(ce::Insert(ar, -1, x), std::invalid_argument);
  EXPECT_EQ(ar, (std::vector<Ref>{a, nullptr}));
}

TEST_F(PackedArray, RemoveAtClosesTheGap) {
  std::vector<Ref> ar{a, b, c, nullptr};
  ce::RemoveAt(ar, 1);
  EXPECT_EQ(ar, (std::vector<Ref>{a, c, nullptr, nullptr}));

  std::vector<Ref> full{a, b, c, d};
  // With no empty slot to pull in from the end, the last slot has to be cleared, or d would appear
  // twice.
  ce::RemoveAt(full, 0);
  EXPECT_EQ(full, (std::vector<Ref>{b, c, d, nullptr}));
  ce::RemoveAt(full, 3);
  EXPECT_EQ(full, (std::vector<Ref>{b, c, d, nullptr}));

  // Index -1, which IndexOf gives for a miss, is ignored; index 4, the length, throws.
  ce::RemoveAt(full, -1);
  EXPECT_EQ(full, (std::vector<Ref>{b, c, d, nullptr}));
  EXPECT_THROW(ce::RemoveAt(full, 4), std::invalid_argument);
  EXPECT_EQ(full, (std::vector<Ref>{b, c, d, nullptr}));
}

TEST_F(PackedArray, RemoveTakesOutTheObjectItself) {
  std::vector<Ref> ar{a, b, c, nullptr};
  ce::Remove(ar, aTwin);
  EXPECT_EQ(ar, (std::vector<Ref>{a, b, c, nullptr}));
  ce::Remove(ar, b);
  EXPECT_EQ(ar, (std::vector<Ref>{a, c, nullptr, nullptr}));
}

TEST_F(PackedArray, WorksOverRawPointerSpans) {
  Item* raw[3] = {a.get(), nullptr, nullptr};
  // The span shares raw's storage, so changes made through view are read back from raw. The
  // fixture's pointers keep the items alive.
  std::span<Item*> view(raw);
  EXPECT_EQ(ce::Add(view, b.get()), 1);
  EXPECT_EQ(ce::Count(view), 2);
  ce::Remove(view, a.get());
  EXPECT_EQ(raw[0], b.get());
  EXPECT_EQ(raw[1], nullptr);
}

}  // namespace
