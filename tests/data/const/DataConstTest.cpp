/*
 * Checks the generated constant tables in two ways. One test walks the groups and tests rules that
 * hold for the whole set: unique names, values unique within a group, a clear owner for each name,
 * and arrays that match their constants. The others pin chosen arrays and values literally, so a
 * change in the source data shows up here. Array order is by decimal text, not by number,
 * throughout.
 */
#include "data/const/DataConst.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using V = std::vector<int32_t>;

TEST(DataConst, HoldsEveryGroupAndConstant) {
  const auto& groups = DataConst::Groups();
  EXPECT_EQ(groups.size(), 64u);
  size_t total = 0;
  // Names must be unique across all groups, while the values set below is rebuilt for each group.
  // The same number may therefore appear in two groups, as 33 does for ATTR_MAXHP and
  // SHOW_ATTR_MAXHP.
  std::set<std::string_view> names;
  for (const auto& g : groups) {
    SCOPED_TRACE(std::string(g.name));
    total += g.constants.size();
    ASSERT_EQ(g.array->size(), g.constants.size());
    std::set<int32_t> values;
    for (const auto& c : g.constants) {
      EXPECT_TRUE(names.insert(c.name).second) << c.name;
      EXPECT_TRUE(values.insert(c.value).second) << c.name;
      EXPECT_GE(c.value, 0);
      EXPECT_LE(c.value, 92000001);
      // The group is the only one whose name and an underscore begin the constant's name.
      int owners = 0;
      // Groups named X and X_Y would both claim a constant X_Y_Z and give two owners. The
      // underscore in the comparison stops X from claiming XY_Z.
      for (const auto& other : groups) {
        if (c.name.substr(0, other.name.size() + 1) == std::string(other.name) + "_") ++owners;
      }
      EXPECT_EQ(owners, 1) << c.name;
      EXPECT_EQ(c.name.substr(0, g.name.size() + 1), std::string(g.name) + "_");
    }
    // Together with the size check above, equal sets mean that the array has no duplicate and no
    // value from elsewhere.
    EXPECT_EQ(std::set<int32_t>(g.array->begin(), g.array->end()), values);
    // Starting at 1 lets a group with one element pass without a comparison.
    for (size_t i = 1; i < g.array->size(); ++i) {
      EXPECT_LT(std::to_string((*g.array)[i - 1]), std::to_string((*g.array)[i]));
    }
  }
  EXPECT_EQ(total, 913u);
}

TEST(DataConst, ArraysAreOrderedByDecimalText) {
  EXPECT_EQ(DataConst::UT, (V{0, 1, 10, 11, 12, 13, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(DataConst::SPTYPERACE, (V{0, 1, 101, 2, 3, 4}));
  EXPECT_EQ(DataConst::STAGE, (V{0, 101, 102, 103, 2, 3}));
  EXPECT_EQ(DataConst::EQUIPSLOT, (V{0, 1, 2, 21, 3, 4, 5, 6}));
  EXPECT_EQ(DataConst::ITEM, (V{1001, 1002, 1003, 1004, 103, 108, 204, 205, 92000001}));
  // As text, 22 follows 200042 because the second digit 2 is greater than 0.
  const V shown{0, 200002, 200003, 200004, 200006, 200007, 200008, 200010,
                200011, 200012, 200013, 200024, 200042, 22, 32, 33};
  EXPECT_EQ(DataConst::SHOW, shown);
  EXPECT_EQ(DataConst::EQUIP, shown);
  EXPECT_EQ(DataConst::SELECT, (V{0, 200020, 200021, 200029, 200030, 200031}));
  // The size is asserted first because the iterator arithmetic below needs enough elements.
  ASSERT_EQ(DataConst::ATTR.size(), 411u);
  EXPECT_EQ(V(DataConst::ATTR.begin(), DataConst::ATTR.begin() + 5), (V{1, 10, 100, 1000001, 1000002}));
  EXPECT_EQ(V(DataConst::ATTR.end() - 12, DataConst::ATTR.end()), (V{89, 9, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99}));
  EXPECT_EQ(DataConst::ES, (V{0}));
  EXPECT_EQ(DataConst::PLAYER, (V{10001001}));
  EXPECT_EQ(DataConst::CURRENCY, (V{101, 102}));
  // The input is unsorted on purpose. "1" is a prefix of "10" and so comes first, and "101" still
  // precedes "2".
  EXPECT_EQ(DataConst::ArrayOrder({2, 10, 1, 101}), (V{1, 10, 101, 2}));
}

TEST(DataConst, NamedValues) {
  EXPECT_EQ(DataConst::CURRENCY_KOLT_TOKEN, 102);
  EXPECT_EQ(DataConst::AT_IDLE, 10001);
  EXPECT_EQ(DataConst::AT_INIT, 10020);
  EXPECT_EQ(DataConst::AT_NPC_TALK, 20003);
  // Comparing two constants and then one of them with a literal pins both, so they cannot drift
  // together unnoticed.
  EXPECT_EQ(DataConst::SHOW_ATTR_MAXHP, DataConst::ATTR_MAXHP);
  EXPECT_EQ(DataConst::ATTR_MAXHP, 33);
  EXPECT_EQ(DataConst::EQUIP_A_S_MAXHP, 33);
  EXPECT_EQ(DataConst::SELECT_ROLE_ATTR_HAIR, DataConst::ATTR_TYPE_HAIR);
  EXPECT_EQ(DataConst::ATTR_TYPE_HAIR, 200029);
  EXPECT_EQ(DataConst::EQUIPSKILL_WARRIOR_TEST, DataConst::ATTR_SKILL_WARRIOR_TEST);
  EXPECT_EQ(DataConst::ATTR_SKILL_WARRIOR_TEST, 220001);
  EXPECT_EQ(DataConst::BATTLE_DATA_STAT_DURABLE_COST_COF, DataConst::ATTR_DURABLE_COST_COF);
  EXPECT_EQ(DataConst::ATTR_STORE_TYPE, 201041);
  EXPECT_EQ(DataConst::ATTR_STORE_LIMIT_TYPE, 201042);
  EXPECT_EQ(DataConst::ATTR_STORE_LIMIT_NUM, 201043);
  EXPECT_EQ(DataConst::PARTYMEMBER_STATE_LEAVE, 5);
  EXPECT_EQ(DataConst::CHANNEL_TYPE_TEAM, 5);
  EXPECT_EQ(DataConst::QUALITY_DIVINE, 5);
  EXPECT_EQ(DataConst::ARENAUNIT_NPC, 3);
  EXPECT_EQ(DataConst::SPTYPERACE_MYOO, 101);
}

}  // namespace
