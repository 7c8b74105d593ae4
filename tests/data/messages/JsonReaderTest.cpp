/*
 * Checks how JSON text becomes a message: which field names and value forms are accepted, what is
 * refused, and with which error text. Parse merges text straight into a typed message through
 * JsonReader, while FailureOf goes through the parser found by descriptor and turns the exception
 * into a string to compare. The last test closes the loop by reading back the text that MessageOps
 * writes.
 */
#include "data/messages/JsonReader.h"
#include "data/messages/MessageOps.h"
#include "data/messages/MessageParser.h"
#include "data/messages/Messages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

template <class T>
T Parse(const std::string& text) {
  T m;
  JsonReader::Merge(m, text);
  return m;
}

// Only runtime_error is turned into text. Another kind of exception escapes and fails the test,
// and input that parses gives the fixed marker, which matches none of the expected errors.
std::string FailureOf(const google::protobuf::Descriptor* type, const std::string& text) {
  try {
    MessageParser::For(type).ParseJson(text);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(no failure)";
}

TEST(JsonReader, AcceptsFieldAndJsonNames) {
  // One document mixes both spellings, such as group_id and unitId, so the choice is made for each
  // field and not once for the document.
  const auto a = Parse<config::EditorLocalUnitPara>(
      R"({"group_id":1,"unitId":2,"pos":{"x":1},"forward":{},"weight":3,"data_only":true,)"
      R"("overrideAttrs":{"4":5},"sub_local_units":[6,7],"markName":"m","name_key":"n"})");
  EXPECT_EQ(a.group_id(), 1);
  EXPECT_EQ(a.unit_id(), 2);
  EXPECT_EQ(a.pos().x(), 1);
  // An empty object sets no coordinate but still creates the sub-message, so presence is recorded.
  EXPECT_TRUE(a.has_forward());
  EXPECT_EQ(a.weight(), 3);
  EXPECT_TRUE(a.data_only());
  EXPECT_EQ(a.override_attrs().at(4), 5);
  ASSERT_EQ(a.sub_local_units_size(), 2);
  EXPECT_EQ(a.sub_local_units(1), 7);
  EXPECT_EQ(a.mark_name(), "m");
  EXPECT_EQ(a.name_key(), "n");

  EXPECT_EQ(Parse<config::LocalUnitPara>(R"({"groupId":4})").group_id(), 4);
  EXPECT_EQ(Parse<config::LocalUnitPara>(R"({"group_id":4})").group_id(), 4);
  EXPECT_FALSE(Parse<config::LocalUnitPara>(R"({"num":1})").has_pos());
  EXPECT_TRUE(Parse<config::LocalUnitPara>(R"({"pos":{}})").has_pos());
}

TEST(JsonReader, ValuesFollowTheMapping) {
  const struct {
    const char* text;
    int32_t num;
  } accepted[] = {
      {R"({"num":5})", 5},       {R"({"num":"5"})", 5},   {R"({"num":5.0})", 5},
      {R"({"num":-7})", -7},     {R"({"num":"-7"})", -7}, {R"({"num":null})", 0},
      {R"({"num":2147483647})", 2147483647},
  };
  // A quoted number and 5.0 both give 5, since the value is whole. A null leaves the field at its
  // default of 0, and 2147483647 is the largest int32.
  for (const auto& row : accepted) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(Parse<config::LocalUnitPara>(row.text).num(), row.num);
  }
  const char* refused[] = {
      R"({"num":5.5})",  R"({"num":2147483648})", R"({"num":"abc"})", R"({"num":true})",
      R"({"num":[1]})",  R"({"pos":5})",          R"({"overrideAttrs":[1]})",
      R"({"overrideAttrs":{"x":1}})", R"({"overrideAttrs":{"1":null}})",
  };
  // 5.5 has a fraction and 2147483648 is one past the int32 maximum. A null is refused as a map
  // value, although the scalar field above accepts it.
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    EXPECT_THROW(Parse<config::LocalUnitPara>(text), std::runtime_error);
  }
  // The number 1 is not converted to true for the bool dbIndex, and icon refuses it as well.
  EXPECT_THROW(Parse<config::AttributeConfig>(R"({"dbIndex":1})"), std::runtime_error);
  EXPECT_THROW(Parse<config::AttributeConfig>(R"({"icon":1})"), std::runtime_error);
  // This id is 2^53 + 1, which a double cannot hold. Reading it by way of a double would give an
  // even neighbour, so the digits have to be parsed as an integer.
  EXPECT_EQ(Parse<profiler::AccountProfiler>(R"({"id":"9007199254740993"})").id(), 9007199254740993);
}

TEST(JsonReader, RepeatedMapKeyKeepsTheLaterValue) {
  // Key 3 comes twice, so the map ends with two entries and 7 under that key. A repeated key is
  // not an error.
  const auto p = Parse<config::LocalUnitPara>(R"({"overrideAttrs":{"3":5,"3":7,"4":1}})");
  EXPECT_EQ(p.override_attrs().size(), 2u);
  EXPECT_EQ(p.override_attrs().at(3), 7);
  const auto k = Parse<config::KVP>(R"({"pairs":{"1":2,"-3":4}})");
  EXPECT_EQ(k.pairs().at(-3), 4);
}

TEST(JsonReader, FailureTexts) {
  const struct {
    const char* text;
    const char* failure;
  } cases[] = {
      {R"({"UnitId":1})", "Unknown field: UnitId"},
      {R"({"x":1,"w":2})", "Unknown field: w"},
      {"", "Unexpected end of document in state: StartOfDocument"},
      {"  ", "Unexpected end of document in state: StartOfDocument"},
      {"{", "Unexpected end of document in state: ObjectStart"},
      {R"({"x")", "Unexpected end of document in state: ObjectBeforeColon"},
      {R"({"x":)", "Unexpected end of document in state: ObjectAfterColon"},
      {R"({"x":"ab)", "Unexpected end of document in state: ObjectAfterColon"},
      {R"({"x":1)", "Unexpected end of document in state: ObjectAfterProperty"},
      {R"({"x":1,)", "Unexpected end of document in state: ObjectAfterComma"},
      {"[", "Unexpected end of document in state: ArrayStart"},
      {"[1", "Unexpected end of document in state: ArrayAfterValue"},
      {"[1,", "Unexpected end of document in state: ArrayAfterComma"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    // Only the "UnitId" row needs the type that has unitId, to show that names are case-sensitive.
    // The other rows use V3, where "w" is unknown. For the rows that open with a bracket, the
    // early end is reported, not the fact that the document is no object.
    const auto* type = std::string(row.text).find("UnitId") != std::string::npos
                           ? config::EditorLocalUnitPara::descriptor()
                           : config::V3::descriptor();
    EXPECT_EQ(FailureOf(type, row.text), row.failure);
  }
  // Not an early end: a syntax error, and a document that is not an object.
  EXPECT_EQ(FailureOf(config::V3::descriptor(), R"({"x" 1})").rfind("Invalid JSON text", 0), 0u);
  // These inputs only have to fail, and their wording is left open. The first two are valid JSON
  // but not objects, and the last has content after a complete object.
  EXPECT_NE(FailureOf(config::V3::descriptor(), "[1]"), "(no failure)");
  EXPECT_NE(FailureOf(config::V3::descriptor(), "null"), "(no failure)");
  EXPECT_NE(FailureOf(config::V3::descriptor(), R"({"x":1} 2)"), "(no failure)");
}

TEST(JsonReader, FailureLeavesTheTargetUntouched) {
  config::V3 v;
  v.set_x(1);
  // The valid y comes before the unknown field, so a reader that wrote straight into the target
  // would already have stored 2. Finding y at 0 afterwards shows that a failed document
  // contributes nothing.
  EXPECT_THROW(JsonReader::Merge(v, std::string(R"({"y":2,"bogus":1})")), std::runtime_error);
  EXPECT_EQ(v.x(), 1);
  EXPECT_EQ(v.y(), 0);
}

TEST(JsonReader, ListsOfMessages) {
  const auto u = Parse<config::UserInitConfig>(R"({"id":1,"units":[{"pairs":{"1":2}},{"pairs":{"3":4,"5":6}}]})");
  ASSERT_EQ(u.units_size(), 2);
  EXPECT_EQ(u.units(0).pairs().at(1), 2);
  EXPECT_EQ(u.units(1).pairs().size(), 2u);
  EXPECT_THROW(Parse<config::UserInitConfig>(R"({"units":[5]})"), std::runtime_error);
  // A null is refused as a list element, because there is no message it could stand for.
  EXPECT_THROW(Parse<config::UserInitConfig>(R"({"units":[null]})"), std::runtime_error);
}

TEST(JsonReader, TextFormReadsBack) {
  config::ArenaConfig a;
  a.set_id(3);
  // The name holds a three-byte UTF-8 character, a space and quotes, so the written text has to
  // escape the quotes and keep the other bytes.
  a.set_mark_name("\xE4\xB8\xAD \"q\"");
  auto* l = a.add_local_units();
  l->mutable_pos()->set_z(-2);
  (*l->mutable_override_attrs())[8] = -9;
  a.add_editor_units()->add_sub_local_units(4);
  const auto back = MessageParser::Of<config::ArenaConfig>().ParseJson(MessageOps::ToString(a));
  EXPECT_TRUE(MessageOps::Equals(a, back.get())) << MessageOps::ToString(*back);

  profiler::ArenaUnitProfiler r;
  // The value -2^40 lies far outside int32, so the text form must carry it in 64 bits and read it
  // back exactly.
  r.set_posx(-(int64_t{1} << 40));
  r.set_name("n");
  const auto rb = MessageParser::Of<profiler::ArenaUnitProfiler>().ParseJson(MessageOps::ToString(r));
  EXPECT_TRUE(MessageOps::Equals(r, rb.get()));
}

}  // namespace
