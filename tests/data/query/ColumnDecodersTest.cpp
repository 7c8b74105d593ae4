/*
 * Pins down how JSON text from a database column becomes int32 maps, int32 lists and serialized
 * protobuf messages, and which text is refused with std::runtime_error. The decoders are called
 * directly, so no database is needed; the first argument names the column, and a descriptor, where
 * there is one, picks the message type. Integer maps and lists read empty text or JSON of another
 * shape as empty, while JSON null, broken JSON and a bad element throw. A single message column is
 * stricter and refuses empty text as well.
 */
#include "data/messages/Messages.h"
#include "data/query/ColumnDecoders.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using Entries = std::vector<std::pair<int32_t, int32_t>>;
using Values = std::vector<int32_t>;

// Catches only std::runtime_error; another exception type leaves the helper and fails the test.
// The fixed fallback text shows up in the mismatch when nothing was thrown.
std::string FailureOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(no failure)";
}

TEST(ColumnDecoders, IntMapAcceptedValues) {
  const struct {
    const char* text;
    // A list of pairs rather than a map, so the comparison also sees order and repeated keys:
    // {"3":1,"4":2,"3":9} must yield 3 first, although its value 9 is read last.
    Entries entries;
  } cases[] = {
      {"", {}},
      {"{}", {}},
      {"[1,2]", {}},
      {"5", {}},
      {"\"x\"", {}},
      {"true", {}},
      {R"({"7":5})", {{7, 5}}},
      {R"({"+7":5})", {{7, 5}}},
      {R"({" 7 ":5})", {{7, 5}}},
      {R"({"-7":-5})", {{-7, -5}}},
      {R"({"2147483647":2147483647,"-2147483648":-2147483648})", {{2147483647, 2147483647}, {INT32_MIN, INT32_MIN}}},
      // The same member twice counts once with its last value; "1" and "01" are two
      // members giving one key, so the wire form keeps the later.
      {R"({"3":1,"4":2,"3":9})", {{3, 9}, {4, 2}}},
      {R"({"1":5,"01":6})", {{1, 5}, {1, 6}}},
      {R"({"3":5.0,"3":1})", {{3, 1}}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ColumnDecoders::IntMap("attributes", row.text), row.entries);
  }
}

TEST(ColumnDecoders, IntMapRefusedValues) {
  // 5.0 and 5e0 are refused although they equal 5, and 2147483648 and -2147483649 lie one step
  // outside int32. Keys keep to the same range.
  const char* cases[] = {
      "null",           R"({"7":5.0})",        R"({"7":"5"})",     R"({"7":2147483648})", R"({"7":-2147483649})",
      R"({"7":5e0})",   R"({"7":true})",       R"({"7":null})",    R"({"7":[5]})",        R"({"7":{}})",
      R"({"x":5})",     R"({"7x":5})",         R"({"":5})",        R"({"2147483648":1})", R"({"1.0":1})",
      R"({"7":5)",      "{",                   "not json",         R"({"- 7":1})",        R"({"7":99999999999999999999})",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_THROW(ColumnDecoders::IntMap("attributes", text), std::runtime_error);
  }
  EXPECT_EQ(FailureOf([] { ColumnDecoders::IntMap("attributes", "{"); }),
            "Unexpected end of document in state: ObjectStart");
  // If nothing is thrown, FailureOf returns text without the column name, so this check fails then
  // too.
  EXPECT_NE(FailureOf([] { ColumnDecoders::IntMap("attributes", R"({"7":5.0})"); }).find("attributes"),
            std::string::npos);
}

TEST(ColumnDecoders, IntList) {
  EXPECT_EQ(ColumnDecoders::IntList("l", ""), Values{});
  EXPECT_EQ(ColumnDecoders::IntList("l", "[3,1,3]"), (Values{3, 1, 3}));
  EXPECT_EQ(ColumnDecoders::IntList("l", R"({"1":2})"), Values{});
  EXPECT_EQ(ColumnDecoders::IntList("l", "7"), Values{});
  for (const char* text : {"null", "[1.5]", "[\"1\"]", "[null]", "[[1]]", "[2147483648]", "[1,"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(ColumnDecoders::IntList("l", text), std::runtime_error);
  }
}

TEST(ColumnDecoders, MessageList) {
  const auto* para = config::LocalUnitPara::descriptor();
  EXPECT_TRUE(ColumnDecoders::MessageList("local_units", "", para).empty());
  EXPECT_TRUE(ColumnDecoders::MessageList("local_units", "{}", para).empty());
  // groupId and group_id name the same field. The empty pos object still marks pos as present,
  // which has_pos below tells apart from leaving it out.
  const auto elements = ColumnDecoders::MessageList("local_units", R"([{"groupId":1},{"group_id":2,"pos":{}}])", para);
  ASSERT_EQ(elements.size(), 2u);
  config::LocalUnitPara a, b;
  ASSERT_TRUE(a.ParseFromString(elements[0]));
  ASSERT_TRUE(b.ParseFromString(elements[1]));
  EXPECT_EQ(a.group_id(), 1);
  EXPECT_FALSE(a.has_pos());
  EXPECT_EQ(b.group_id(), 2);
  EXPECT_TRUE(b.has_pos());
  EXPECT_EQ(FailureOf([&] { ColumnDecoders::MessageList("local_units", R"([{"nope":1}])", para); }),
            "Unknown field: nope");
  EXPECT_THROW(ColumnDecoders::MessageList("local_units", "[1]", para), std::runtime_error);
  EXPECT_THROW(ColumnDecoders::MessageList("local_units", "null", para), std::runtime_error);
}

TEST(ColumnDecoders, MessageColumn) {
  const auto* v3 = config::V3::descriptor();
  config::V3 v;
  ASSERT_TRUE(v.ParseFromString(ColumnDecoders::Message("offset", R"({"x":1,"z":-2})", v3)));
  EXPECT_EQ(v.x(), 1);
  EXPECT_EQ(v.y(), 0);
  EXPECT_EQ(v.z(), -2);
  EXPECT_EQ(FailureOf([&] { ColumnDecoders::Message("offset", "", v3); }),
            "Unexpected end of document in state: StartOfDocument");
  for (const char* text : {"null", "[]", "5", R"({"w":1})"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(ColumnDecoders::Message("offset", text, v3), std::runtime_error);
  }
}

TEST(ColumnDecoders, InvalidUtf8IsRepairedBeforeDecoding) {
  const auto* para = config::EditorLocalUnitPara::descriptor();
  // The byte FF cannot occur in UTF-8, so it is replaced by U+FFFD, which is encoded as EF BF BD.
  const auto elements = ColumnDecoders::MessageList("editor_units", "[{\"markName\":\"a\xFF\"}]", para);
  ASSERT_EQ(elements.size(), 1u);
  config::EditorLocalUnitPara e;
  ASSERT_TRUE(e.ParseFromString(elements[0]));
  EXPECT_EQ(e.mark_name(), "a\xEF\xBF\xBD");
}

TEST(ColumnDecoders, MapKeys) {
  const struct {
    const char* name;
    // Empty when the name is not a decimal int32. Leading zeros do not mean octal (007 is 7) and
    // outer blanks are dropped, but an inner blank refuses the name.
    std::optional<int32_t> key;
  } cases[] = {
      {"0", 0}, {"-0", 0}, {"+12", 12}, {"\t12 ", 12}, {"007", 7}, {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt}, {"1 2", std::nullopt},
      {"0x10", std::nullopt}, {"99999999999999999999", std::nullopt},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ColumnDecoders::MapKey(row.name), row.key);
  }
}

}  // namespace
