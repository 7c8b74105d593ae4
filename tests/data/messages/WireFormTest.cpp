/*
 * Pins the binary form of the messages byte by byte. One table goes from message to bytes and
 * back, another from hand-made bytes to a message and then to the bytes it writes again. The
 * remaining tests cover undeclared fields and damaged input. Messages are handled through the
 * protobuf base class, with the parser found by descriptor, and byte strings are compared as hex
 * so that a mismatch can be read.
 */
#include "data/messages/MessageOps.h"
#include "data/messages/MessageParser.h"
#include "data/messages/Messages.h"
#include "tests/data/messages/TestBytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using google::protobuf::Message;

// T has to be named by the caller, because it cannot be deduced from the generic lambdas passed as
// fill. The result is returned as the base type so that one table can hold rows of different
// types.
template <class T>
std::unique_ptr<Message> Make(std::function<void(T&)> fill) {
  auto m = std::make_unique<T>();
  fill(*m);
  return m;
}

// The message is built by make when its row runs, and bytes is the exact output expected from it,
// empty where nothing is written.
struct WriteCase {
  const char* name;
  std::function<std::unique_ptr<Message>()> make;
  std::string bytes;
};

TEST(MessageWireForm, WritesTheDocumentedBytesAndReadsThemBack) {
  // A varint carries seven bits per byte. Nine 0xff bytes give 63 one bits and the final 0x01
  // gives the 64th, which together is -1 as a 64-bit value.
  const std::string ten = Bytes({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01});
  // A tag is the field number times 8 plus the wire type: 80 is field 10 as a varint, and 82 is
  // field 10 with a length. From field 16 on the tag passes 127 and needs a second byte, so field
  // 17 as a varint is 136, 1. Values follow the same rule: 300 is 2 * 128 + 44, which gives 0xAC,
  // 0x02.
  const WriteCase cases[] = {
      // Defaults write nothing.
      {"new ArenaConfig", [] { return Make<config::ArenaConfig>([](auto&) {}); }, ""},
      {"ArenaConfig id 0", [] { return Make<config::ArenaConfig>([](auto& m) { m.set_id(0); }); }, ""},
      {"EditorLocalUnitPara data_only false",
       [] { return Make<config::EditorLocalUnitPara>([](auto& m) { m.set_data_only(false); }); }, ""},
      {"empty list", [] { return Make<config::EditorLocalUnitPara>([](auto& m) { m.mutable_sub_local_units(); }); },
       ""},
      // Negative int32 goes out sign-extended to ten bytes.
      {"ArenaConfig min_boundx -1", [] { return Make<config::ArenaConfig>([](auto& m) { m.set_min_boundx(-1); }); },
       Bytes({80}) + ten},
      {"UserProfiler rnd_times -1", [] { return Make<profiler::UserProfiler>([](auto& m) { m.set_rnd_times(-1); }); },
       Bytes({88}) + ten},
      {"ArenaUnitProfiler area_idx -1",
       [] { return Make<profiler::ArenaUnitProfiler>([](auto& m) { m.set_area_idx(-1); }); }, Bytes({0x28}) + ten},
      {"ArenaUnitProfiler posx -1",
       [] { return Make<profiler::ArenaUnitProfiler>([](auto& m) { m.set_posx(-1); }); }, Bytes({0x38}) + ten},
      {"MarketGoodsProfiler good_price -1",
       [] { return Make<profiler::MarketGoodsProfiler>([](auto& m) { m.set_good_price(-1); }); }, Bytes({40}) + ten},
      // bool, packed list, present empty sub-message.
      {"EditorLocalUnitPara data_only true",
       [] { return Make<config::EditorLocalUnitPara>([](auto& m) { m.set_data_only(true); }); }, Bytes({64, 1})},
      {"EditorLocalUnitPara sub_local_units 1 2 3",
       [] {
         return Make<config::EditorLocalUnitPara>([](auto& m) {
           // The list is packed: one tag 82, the length 3, then the three values without tags of
           // their own.
           for (int v : {1, 2, 3}) m.add_sub_local_units(v);
         });
       },
       Bytes({82, 3, 1, 2, 3})},
      {"LocalUnitPara zero pos", [] { return Make<config::LocalUnitPara>([](auto& m) { m.mutable_pos(); }); },
       Bytes({18, 0})},
      // Two-byte tags from field 16 on.
      {"UpgradeConfig level_step 1", [] { return Make<config::UpgradeConfig>([](auto& m) { m.set_level_step(1); }); },
       Bytes({136, 1, 1})},
      {"UpgradeConfig auto_func", [] { return Make<config::UpgradeConfig>([](auto& m) { m.set_auto_func("a"); }); },
       Bytes({130, 1, 1, 'a'})},
      {"ArenaUnitProfiler t_time 1", [] { return Make<profiler::ArenaUnitProfiler>([](auto& m) { m.set_t_time(1); }); },
       Bytes({0x78, 0x01})},
      {"ArenaUnitProfiler type 1", [] { return Make<profiler::ArenaUnitProfiler>([](auto& m) { m.set_type(1); }); },
       Bytes({0x80, 0x01, 0x01})},
      {"ArenaUnitProfiler name abc",
       [] { return Make<profiler::ArenaUnitProfiler>([](auto& m) { m.set_name("abc"); }); },
       Bytes({0xB2, 0x01, 0x03, 'a', 'b', 'c'})},
      {"ArenaUnitProfiler pet_lv 5", [] { return Make<profiler::ArenaUnitProfiler>([](auto& m) { m.set_pet_lv(5); }); },
       Bytes({0xD0, 0x01, 0x05})},
      // Plain records.
      {"AccountProfiler id 1", [] { return Make<profiler::AccountProfiler>([](auto& m) { m.set_id(1); }); },
       Bytes({0x08, 0x01})},
      {"AccountProfiler wallet_addr ab",
       [] { return Make<profiler::AccountProfiler>([](auto& m) { m.set_wallet_addr("ab"); }); },
       Bytes({0x52, 0x02, 0x61, 0x62})},
      {"MarektTypeProfiler 3 2",
       [] {
         return Make<profiler::MarektTypeProfiler>([](auto& m) {
           m.set_id(3);
           m.set_num(2);
         });
       },
       Bytes({0x08, 0x03, 0x10, 0x02})},
      {"OnlineBattleProfiler port 300",
       [] { return Make<profiler::OnlineBattleProfiler>([](auto& m) { m.set_port(300); }); },
       Bytes({0x20, 0xAC, 0x02})},
      {"MailProfiler title", [] { return Make<profiler::MailProfiler>([](auto& m) { m.set_title("t"); }); },
       Bytes({58, 1, 't'})},
      // Map entries: one field each, ascending key order, zero keys and values written.
      {"LocalUnitConfig id 7 with 3 -> 5",
       [] {
         return Make<config::LocalUnitConfig>([](auto& m) {
           // The id takes the bytes 08 07. The map entry follows as 1A 04, a tag for field 3 and a
           // length of four, with the key as 08 03 and the value as 10 05.
           m.set_id(7);
           (*m.mutable_override_attrs())[3] = 5;
         });
       },
       Bytes({0x08, 0x07, 0x1A, 0x04, 0x08, 0x03, 0x10, 0x05})},
      {"UnitConfig attributes ascending",
       [] {
         return Make<config::UnitConfig>([](auto& m) {
           // The keys go in as 9, 0, 2 and must come out as 0, 2, 9. A protobuf map has no fixed
           // iteration order, so without sorting the bytes could vary. The entry for 0 is written
           // in full as 8, 0, 16, 0, although zero scalars outside a map are left out.
           auto& a = *m.mutable_attributes();
           a[9] = 1;
           a[0] = 0;
           a[2] = 4;
         });
       },
       Bytes({26, 4, 8, 0, 16, 0, 26, 4, 8, 2, 16, 4, 26, 4, 8, 9, 16, 1})},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const auto m = row.make();
    EXPECT_EQ(Hex(MessageOps::WriteTo(*m)), Hex(row.bytes));
    // The size is calculated apart from the writing, so the two have to be shown to agree.
    EXPECT_EQ(MessageOps::CalculateSize(*m), row.bytes.size());
    const auto back = MessageParser::For(m->GetDescriptor()).ParseFrom(row.bytes);
    // Equality after reading back also covers presence, which matters for the row with an empty
    // pos.
    EXPECT_TRUE(MessageOps::Equals(*back, m.get()));
  }
}

// The type column selects the parser, check looks at the parsed fields, and rewritten shows the
// form the message settles into. The rewritten bytes often differ from the input, since dropped
// fields and split lists do not come back as they were.
struct ReadCase {
  const char* name;
  const google::protobuf::Descriptor* type;
  std::string bytes;
  // The checks cast the base reference without a runtime test, so the type named in the lambda
  // must match the row's type column.
  std::function<void(const Message&)> check;
  std::string rewritten;  // WriteTo of the parsed message
};

TEST(MessageWireForm, ReadsByTheMergeRules) {
  const ReadCase cases[] = {
      {"unpacked int32 values append", config::EditorLocalUnitPara::descriptor(), Bytes({80, 5, 80, 6, 82, 2, 7, 8}),
       [](const Message& m) {
         const auto& e = static_cast<const config::EditorLocalUnitPara&>(m);
         // The bytes 80, 5 and 80, 6 are single values, and 82, 2, 7, 8 is a packed pair. Both
         // forms append to the same list. A failed ASSERT leaves only this lambda, so the row's
         // rewrite check still runs.
         ASSERT_EQ(e.sub_local_units_size(), 4);
         EXPECT_EQ(e.sub_local_units(0), 5);
         EXPECT_EQ(e.sub_local_units(3), 8);
       },
       Bytes({82, 4, 5, 6, 7, 8})},
      {"a sub-message read twice merges", config::LocalUnitPara::descriptor(), Bytes({18, 2, 8, 1, 18, 2, 16, 2}),
       [](const Message& m) {
         const auto& p = static_cast<const config::LocalUnitPara&>(m);
         // The first occurrence sets x and the second sets y. If the second replaced the first, x
         // would be 0. Rewriting joins them into one sub-message of four bytes.
         EXPECT_EQ(p.pos().x(), 1);
         EXPECT_EQ(p.pos().y(), 2);
       },
       Bytes({18, 4, 8, 1, 16, 2})},
      {"undeclared field 4 of UnitConfig dropped", config::UnitConfig::descriptor(), Bytes({8, 3, 34, 1, 'a'}),
       [](const Message& m) { EXPECT_EQ(static_cast<const config::UnitConfig&>(m).id(), 3); }, Bytes({8, 3})},
      {"a map key read twice keeps the later value", config::UnitConfig::descriptor(),
       Bytes({26, 4, 8, 5, 16, 1, 26, 4, 8, 5, 16, 2}),
       [](const Message& m) {
         const auto& a = static_cast<const config::UnitConfig&>(m).attributes();
         // Key 5 arrives first with 1 and then with 2. The size check rules out two entries for
         // the same key.
         ASSERT_EQ(a.size(), 1u);
         EXPECT_EQ(a.at(5), 2);
       },
       Bytes({26, 4, 8, 5, 16, 2})},
      {"a map entry without key or value counts 0", config::UnitConfig::descriptor(), Bytes({26, 0}),
       [](const Message& m) { EXPECT_EQ(static_cast<const config::UnitConfig&>(m).attributes().at(0), 0); },
       Bytes({26, 4, 8, 0, 16, 0})},
      {"id with wire type 2 is skipped", config::ArenaConfig::descriptor(), Bytes({10, 1, 'x'}),
       [](const Message& m) { EXPECT_EQ(static_cast<const config::ArenaConfig&>(m).id(), 0); }, ""},
      {"field 1 of StoreRecordProfiler is uuid", profiler::StoreRecordProfiler::descriptor(), Bytes({8, 9}),
       [](const Message& m) { EXPECT_EQ(static_cast<const profiler::StoreRecordProfiler&>(m).uuid(), 9); },
       Bytes({8, 9})},
      {"field 27 and a length-delimited posx skipped", profiler::ArenaUnitProfiler::descriptor(),
       Bytes({0xD8, 0x01, 0x01, 0x3A, 0x01, 0x00, 0x08, 0x04}),
       [](const Message& m) {
         const auto& a = static_cast<const profiler::ArenaUnitProfiler&>(m);
         // The tag D8 01 is field 27, one past the last declared field. 3A is field 7 with a
         // length, although posx is a varint and is written under 38. Both are skipped by their
         // wire type, so the id after them is still read.
         EXPECT_EQ(a.posx(), 0);
         EXPECT_EQ(a.id(), 4);
       },
       Bytes({8, 4})},
      {"a scalar read twice keeps the last", profiler::UserDataProfiler::descriptor(),
       Bytes({26, 1, 'a', 26, 1, 'b', 42, 1, 'z'}),
       [](const Message& m) { EXPECT_EQ(static_cast<const profiler::UserDataProfiler&>(m).key(), "b"); },
       Bytes({26, 1, 'b'})},
      {"fields in any order", profiler::IslandRecordProfiler::descriptor(), Bytes({56, 2, 48, 1}),
       [](const Message& m) {
         // The input has field 7 before field 6. Reading accepts that order, and writing puts them
         // back in ascending order.
         EXPECT_EQ(static_cast<const profiler::IslandRecordProfiler&>(m).nation_id(), 2);
       },
       Bytes({48, 1, 56, 2})},
      // Invalid UTF-8 is repaired, also inside list elements, so the message writes again.
      {"invalid UTF-8 replaced", config::UnitConfig::descriptor(), Bytes({74, 3, 'a', 0xFF, 'b'}),
       [](const Message& m) { EXPECT_EQ(static_cast<const config::UnitConfig&>(m).mark_name(), "a\xEF\xBF\xBD" "b"); },
       Bytes({74, 5, 'a', 0xEF, 0xBF, 0xBD, 'b'})},
      {"invalid UTF-8 inside a list element", config::ArenaConfig::descriptor(), Bytes({42, 3, 90, 1, 0xC3}),
       [](const Message& m) {
         // C3 opens a two-byte character that never continues, so it is replaced by the three
         // bytes EF BF BD. The string grows from 1 to 3 bytes, and the length of the enclosing
         // element has to grow with it, from 3 to 5.
         EXPECT_EQ(static_cast<const config::ArenaConfig&>(m).editor_units(0).mark_name(), "\xEF\xBF\xBD");
       },
       Bytes({42, 5, 90, 3, 0xEF, 0xBF, 0xBD})},
      // An undeclared group (field 20, with a group nested in it) is dropped, and the invalid
      // UTF-8 beside it is still repaired.
      {"invalid UTF-8 beside an undeclared group", config::UnitConfig::descriptor(),
       Bytes({0xA3, 0x01, 8, 1, 0xAB, 0x01, 0xAC, 0x01, 0xA4, 0x01, 74, 3, 'a', 0xFF, 'b'}),
       [](const Message& m) { EXPECT_EQ(static_cast<const config::UnitConfig&>(m).mark_name(), "a\xEF\xBF\xBD" "b"); },
       Bytes({74, 5, 'a', 0xEF, 0xBF, 0xBD, 'b'})},
      {"invalid UTF-8 beside a group inside a list element", config::ArenaConfig::descriptor(),
       Bytes({42, 7, 0xA3, 0x01, 0xA4, 0x01, 90, 1, 0xC3}),
       [](const Message& m) {
         // A3 01 and A4 01 open and close field 20 as a group. The element's seven bytes lose the
         // four of the group and gain two from the repair, which leaves five.
         EXPECT_EQ(static_cast<const config::ArenaConfig&>(m).editor_units(0).mark_name(), "\xEF\xBF\xBD");
       },
       Bytes({42, 5, 90, 3, 0xEF, 0xBF, 0xBD})},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const auto m = MessageParser::For(row.type).ParseFrom(row.bytes);
    row.check(*m);
    // Writing again after the check shows what was really kept, including anything the check did
    // not look at.
    EXPECT_EQ(Hex(MessageOps::WriteTo(*m)), Hex(row.rewritten));
  }
}

TEST(MessageWireForm, UndeclaredFieldsLeaveNoTrace) {
  config::UnitConfig plain;
  plain.set_id(3);
  // The tag 34 is field 4 with a length, which UnitConfig does not declare. Protobuf can retain
  // such fields and write them back, so the comparisons below show that nothing of it remains in
  // equality, hash or text.
  const auto read = MessageParser::Of<config::UnitConfig>().ParseFrom(Bytes({8, 3, 34, 1, 'a'}));
  EXPECT_TRUE(MessageOps::Equals(*read, &plain));
  EXPECT_EQ(MessageOps::GetHashCode(*read), MessageOps::GetHashCode(plain));
  EXPECT_EQ(MessageOps::ToString(*read), MessageOps::ToString(plain));
}

TEST(MessageWireForm, MalformedInputFailsAndKeepsWhatWasRead) {
  // Each row starts with 8, 7, which sets x to 7 before the damage begins. In the group rows, A3
  // 01 opens field 20, and AC 01 would close field 21, so it does not match.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"truncated varint", Bytes({8, 7, 16})},
      {"length beyond the end", Bytes({8, 7, 0x12, 5, 'a'})},
      {"varint longer than ten bytes", Bytes({8, 7, 16, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01})},
      {"tag 0", Bytes({8, 7, 0, 1})},
      {"end-group without start", Bytes({8, 7, 0x0C})},
      {"start-group without end", Bytes({8, 7, 0xA3, 0x01, 8, 1})},
      {"start-group without end, beside invalid UTF-8", Bytes({8, 7, 0xA3, 0x01, 0x1A, 1, 0xFF})},
      {"group ended by another field's end", Bytes({8, 7, 0xA3, 0x01, 0xAC, 0x01})},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    config::V3 v;
    EXPECT_THROW(MessageOps::MergeFrom(v, row.bytes), std::runtime_error);
    // A failed merge keeps the fields read before the error. This differs from the JSON reader,
    // which leaves its target as it was, so a caller must not treat the message as unchanged after
    // an exception.
    EXPECT_EQ(v.x(), 7);
    // ParseFrom reports the same damage by throwing, so its caller gets no partly filled message.
    EXPECT_THROW(MessageParser::Of<config::V3>().ParseFrom(row.bytes), std::runtime_error);
  }
}

TEST(MessageWireForm, NestedLengthBeyondTheEndFails) {
  // A list element that claims ten bytes when three follow, holding a V3 whose own length
  // also overruns: the repair walk and the parser must both stop cleanly.
  const std::string bytes = Bytes({42, 10, 26, 200, 1});
  config::ArenaConfig a;
  EXPECT_THROW(MessageOps::MergeFrom(a, bytes), std::runtime_error);
}

}  // namespace
