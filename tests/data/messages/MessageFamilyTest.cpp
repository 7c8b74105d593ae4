/*
 * Pins the behaviour that MessageOps gives the messages of both schemas: equality, hash, merge,
 * clone and text form. The first test runs over the whole message tables with fresh objects, and
 * the later ones use types picked for one kind of field, such as a map, a list or a sub-message.
 * Presence of a sub-message matters in each of these operations, even when its fields are all
 * zero. The last test ties the naming rule used for the text form to the names protoc produces.
 */
#include "data/messages/MessageOps.h"
#include "data/messages/MessageParser.h"
#include "data/messages/Messages.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace {

// The name in config is an alias of the global class and not a wrapper around it, so descriptors
// and casts agree whichever spelling is used.
static_assert(std::is_same_v<config::UnitConfig, ::UnitConfig>);
static_assert(std::is_final_v<config::UnitConfig>);

TEST(MessageFamily, FreshMessagesOfEveryTypeAreEmptyAndEqual) {
  for (const auto* infos : {&DataReflection::Messages(), &ProfilerReflection::Messages()}) {
    for (const MessageInfo& info : *infos) {
      SCOPED_TRACE(info.descriptor->name());
      const auto a = info.parser->New();
      const auto b = info.parser->New();
      EXPECT_EQ(MessageOps::ToString(*a), "{ }");
      EXPECT_EQ(MessageOps::CalculateSize(*a), 0u);
      EXPECT_EQ(MessageOps::WriteTo(*a), "");
      // The hash starts from 1 and set fields are XORed into it, so an empty message keeps the
      // bare seed.
      EXPECT_EQ(MessageOps::GetHashCode(*a), 1);
      EXPECT_TRUE(MessageOps::Equals(*a, b.get()));
      EXPECT_FALSE(MessageOps::Equals(*a, nullptr));
      // The first type is paired with the second, and the rest with the first, so the two types
      // always differ. Both messages are empty, which leaves the type as the only thing that can
      // make them unequal.
      const auto& other = infos->at(info.descriptor->index() == 0 ? 1 : 0);
      EXPECT_FALSE(MessageOps::Equals(*a, other.parser->New().get()));
    }
  }
}

TEST(MessageFamily, HashFollowsTheCombinationRule) {
  config::LocalUnitConfig m;
  m.set_id(7);
  (*m.mutable_override_attrs())[3] = 5;
  m.add_sub_local_units(1);
  m.add_sub_local_units(2);
  m.set_mark_name("a");
  const uint32_t fnvA = 0xe40c292cu;  // FNV-1a of "a"
  // The terms are the seed, the id, the map entry as key * 31 + value, the list folded with 31,
  // and the string. Without the string it runs 1 ^ 7 = 6, then 6 ^ 98 = 100, then 100 ^ 33 = 69.
  const uint32_t expected = 1u ^ 7u ^ (3u * 31u + 5u) ^ ((1u * 31u) + 2u) ^ fnvA;
  // The hash is compared as unsigned because the string term sets the top bit, which would make a
  // signed result negative.
  EXPECT_EQ(static_cast<uint32_t>(MessageOps::GetHashCode(m)), expected);

  config::CombineConfig c;
  c.set_target_id((int64_t{1} << 32) | 2);  // low 2 XOR high 1
  EXPECT_EQ(MessageOps::GetHashCode(c), 1 ^ 3);

  config::LocalUnitPara p;
  p.mutable_pos();  // a present all-default V3 hashes 1
  // The seed 1 XORed with the sub-message's hash 1 gives 0, so a present empty pos hashes
  // differently from an absent one. The flag below reaches 0 the same way, with true counting as
  // 1.
  EXPECT_EQ(MessageOps::GetHashCode(p), 0);
  config::AttributeConfig flag;
  flag.set_db_index(true);
  EXPECT_EQ(MessageOps::GetHashCode(flag), 0);
}

TEST(MessageFamily, EqualityComparesEveryFieldByExactType) {
  config::TaskConfig task;
  task.set_id(3);
  config::QualityConfig quality;
  quality.set_id(3);
  // Both messages carry id 3, so only the type separates them.
  EXPECT_FALSE(MessageOps::Equals(task, &quality));

  profiler::AttributeProfiler attr;
  profiler::SlotAttrProfiler slot;
  EXPECT_FALSE(MessageOps::Equals(attr, &slot));

  config::LocalUnitPara absent, zero;
  zero.mutable_pos();
  EXPECT_FALSE(MessageOps::Equals(absent, &zero));
  EXPECT_EQ(MessageOps::ToString(absent), "{ }");
  EXPECT_EQ(MessageOps::ToString(zero), "{ \"pos\": { } }");

  config::UnitConfig a, b;
  (*a.mutable_attributes())[1] = 10;
  (*a.mutable_attributes())[2] = 20;
  (*b.mutable_attributes())[2] = 20;
  (*b.mutable_attributes())[1] = 10;
  // The two maps were filled in opposite order. Neither equality nor the hash may depend on
  // insertion order, whereas the lists below differ by order alone.
  EXPECT_TRUE(MessageOps::Equals(a, &b));
  EXPECT_EQ(MessageOps::GetHashCode(a), MessageOps::GetHashCode(b));
  (*b.mutable_attributes())[1] = 11;
  EXPECT_FALSE(MessageOps::Equals(a, &b));

  config::EditorLocalUnitPara l1, l2;
  l1.add_sub_local_units(1);
  l1.add_sub_local_units(2);
  l2.add_sub_local_units(2);
  l2.add_sub_local_units(1);
  EXPECT_FALSE(MessageOps::Equals(l1, &l2));

  profiler::ArenaUnitProfiler n1, n2;
  n1.set_pet_name("a");
  n2.set_pet_name("A");
  EXPECT_FALSE(MessageOps::Equals(n1, &n2));
}

TEST(MessageFamily, MergeNeverClearsAndReplacesMapKeys) {
  config::ArenaConfig target;
  target.set_id(7);
  target.set_mark_name("keep");
  config::ArenaConfig source;  // id 0 and empty mark_name change nothing
  source.set_nav_map("nav");
  MessageOps::MergeFrom(target, &source);
  EXPECT_EQ(target.id(), 7);
  EXPECT_EQ(target.mark_name(), "keep");
  EXPECT_EQ(target.nav_map(), "nav");

  config::UnitConfig u;
  (*u.mutable_attributes())[5] = 2;
  (*u.mutable_attributes())[6] = 1;
  config::UnitConfig nine;
  (*nine.mutable_attributes())[5] = 9;
  MessageOps::MergeFrom(u, &nine);
  // The value for key 5 is replaced, not added to: 2 becomes 9. Key 6 is not in the source and
  // stays.
  EXPECT_EQ(u.attributes().at(5), 9);
  EXPECT_EQ(u.attributes().at(6), 1);

  config::LocalUnitPara absentPos, zeroPos;
  zeroPos.mutable_pos();
  MessageOps::MergeFrom(absentPos, &zeroPos);
  // The source's pos holds only zeros, yet its presence alone is carried over.
  EXPECT_TRUE(absentPos.has_pos());

  config::LocalUnitPara px, py;
  px.mutable_pos()->set_x(1);
  py.mutable_pos()->set_y(2);
  MessageOps::MergeFrom(px, &py);
  // Sub-messages merge field by field. Replacing pos as a whole would have lost x.
  EXPECT_EQ(px.pos().x(), 1);
  EXPECT_EQ(px.pos().y(), 2);

  // A null source changes nothing and does not throw, while a source of another type is refused.
  MessageOps::MergeFrom(u, nullptr);
  EXPECT_EQ(u.attributes().size(), 2u);
  config::TaskConfig other;
  EXPECT_THROW(MessageOps::MergeFrom(u, &other), std::invalid_argument);
}

TEST(MessageFamily, MergedListElementsAreCopies) {
  config::ArenaConfig source;
  source.add_local_units()->set_group_id(1);
  config::ArenaConfig target;
  // The target already has one element, so the merged one is appended at index 1. Changing the
  // source to 99 afterwards must not reach it.
  target.add_local_units()->set_group_id(0);
  MessageOps::MergeFrom(target, &source);
  ASSERT_EQ(target.local_units_size(), 2);
  source.mutable_local_units(0)->set_group_id(99);
  EXPECT_EQ(target.local_units(1).group_id(), 1);

  // Merging a message into itself appends its own elements once.
  MessageOps::MergeFrom(target, &target);
  // Two elements become four. Those appended during the merge must not be visited again, or the
  // list would keep growing.
  EXPECT_EQ(target.local_units_size(), 4);
}

TEST(MessageFamily, CloneSharesNothing) {
  config::LocalUnitPara p;
  p.mutable_pos()->set_x(1);
  (*p.mutable_override_attrs())[1] = 2;
  const auto copy = MessageOps::Clone(p);
  // The cast relies on Clone returning the same concrete type behind the base pointer.
  auto& c = static_cast<config::LocalUnitPara&>(*copy);
  EXPECT_TRUE(MessageOps::Equals(p, &c));
  c.mutable_pos()->set_x(5);
  (*c.mutable_override_attrs())[1] = 3;
  EXPECT_EQ(p.pos().x(), 1);
  EXPECT_EQ(p.override_attrs().at(1), 2);

  config::LocalUnitPara zero;
  zero.mutable_pos();
  const auto zc = MessageOps::Clone(zero);
  EXPECT_TRUE(static_cast<config::LocalUnitPara&>(*zc).has_pos());
}

TEST(MessageFamily, TextForm) {
  config::LocalUnitConfig l;
  l.set_id(7);
  (*l.mutable_override_attrs())[3] = 5;
  EXPECT_EQ(MessageOps::ToString(l), "{ \"id\": 7, \"overrideAttrs\": { \"3\": 5 } }");

  config::UnitConfig u;
  (*u.mutable_attributes())[10] = 1;
  (*u.mutable_attributes())[-2] = 2;
  (*u.mutable_attributes())[3] = 3;
  u.set_mark_name("a\"b\\");
  // Keys come out in numeric order. Sorting them as text would put "10" ahead of "3". The quote
  // and the backslash in the name are each escaped.
  EXPECT_EQ(MessageOps::ToString(u),
            "{ \"attributes\": { \"-2\": 2, \"3\": 3, \"10\": 1 }, \"markName\": \"a\\\"b\\\\\" }");

  config::CombineConfig c;
  c.set_target_id(-5);
  // A 64-bit integer is written in quotes, unlike the int32 id above, so that JSON readers which
  // use doubles do not round it.
  EXPECT_EQ(MessageOps::ToString(c), "{ \"targetId\": \"-5\" }");

  config::EditorLocalUnitPara e;
  e.set_data_only(true);
  for (int v : {3, 1, 3}) e.add_sub_local_units(v);
  EXPECT_EQ(MessageOps::ToString(e), "{ \"dataOnly\": true, \"subLocalUnits\": [ 3, 1, 3 ] }");

  config::ArenaConfig a;
  a.add_local_units()->set_group_id(1);
  // An element with nothing set still prints as an empty object, which keeps its place in the
  // list.
  a.add_local_units();
  a.set_editor_sizex(2);
  EXPECT_EQ(MessageOps::ToString(a), "{ \"localUnits\": [ { \"groupId\": 1 }, { } ], \"editorSizex\": 2 }");
}

TEST(MessageFamily, PropertyAndJsonNames) {
  const struct {
    const char* field;
    const char* property;
    const char* json;
  } cases[] = {
      {"id", "Id", "id"},
      {"t_login", "TLogin", "tLogin"},
      {"c_time", "CTime", "cTime"},
      {"recyle_num", "RecyleNum", "recyleNum"},
      {"editor_sizex", "EditorSizex", "editorSizex"},
      {"rank_scorevalue", "RankScorevalue", "rankScorevalue"},
      {"sp_condiction", "SpCondiction", "spCondiction"},
      {"upgrade_attrid", "UpgradeAttrid", "upgradeAttrid"},
      {"sub_local_units", "SubLocalUnits", "subLocalUnits"},
  };
  // A letter after an underscore becomes a capital and the underscore goes: t_login gives TLogin,
  // and tLogin for JSON. Spellings such as recyle_num follow the schema, and correcting them here
  // would break the match.
  for (const auto& row : cases) {
    SCOPED_TRACE(row.field);
    EXPECT_EQ(MessageOps::PropertyName(row.field), row.property);
    EXPECT_EQ(MessageOps::JsonName(row.field), row.json);
  }
  // Our rule and protoc's JSON names agree on every field of both schemas.
  for (const auto* infos : {&DataReflection::Messages(), &ProfilerReflection::Messages()}) {
    for (const MessageInfo& info : *infos) {
      for (int i = 0; i < info.descriptor->field_count(); ++i) {
        const auto* f = info.descriptor->field(i);
        EXPECT_EQ(MessageOps::JsonName(f->name()), f->json_name()) << f->full_name();
      }
    }
  }
}

}  // namespace
