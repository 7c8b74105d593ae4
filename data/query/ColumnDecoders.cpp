/*
 * Decodes the JSON text of a column into integer pairs, integers or message bytes. Each decoder
 * has the text repaired and parsed as a whole before looking at its shape. The map and list
 * decoders treat empty text, and a document of another non-null kind, as no entries, but throw on
 * null. The single-message decoder makes no such checks and passes the document straight on.
 */
#include "data/query/ColumnDecoders.h"

#include "engine/JsonBounds.h"
#include "data/messages/JsonReader.h"
#include "data/messages/Utf8Text.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace ColumnDecoders {

using Json = nlohmann::ordered_json;

namespace {

// Being noreturn lets Value end in a call to it without a return statement.
[[noreturn]] void Fail(std::string_view column, const std::string& why) {
  throw std::runtime_error("column \"" + std::string(column) + "\": " + why);
}

// The JSON reader's own failure texts ("Unknown field: ", "Unexpected end of document in
// state: ") pass through unchanged: scripts see the same text as from the message parser.
Json Document(std::string_view text) {
  if (Utf8Text::IsValid(text)) return JsonReader::ParseDocument(text);
  return JsonReader::ParseDocument(Utf8Text::Repaired(text));
}

int32_t Value(std::string_view column, const Json& v) {
  // is_number_integer is true for unsigned values as well, so these are split off and compared as
  // uint64_t. Read as int64_t, 18446744073709551615 would turn into -1 and pass the range test.
  // Values held as floating point, bool or string match neither branch and fail.
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    const int64_t x = v.get<int64_t>();
    if (x >= INT32_MIN && x <= INT32_MAX) return static_cast<int32_t>(x);
  } else if (v.is_number_unsigned()) {
    const uint64_t x = v.get<uint64_t>();
    if (x <= static_cast<uint64_t>(INT32_MAX)) return static_cast<int32_t>(x);
  }
  Fail(column, "value " + engine::describeJson(v) + " is not a 32-bit integer");
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

// Allows blanks around the number, one sign and leading zeros, so " +07 " gives 7. Empty text, a
// lone sign, a blank between digits or a value outside int32 gives nullopt.
std::optional<int32_t> MapKey(std::string_view name) {
  size_t i = 0;
  while (i < name.size() && IsBlank(name[i])) ++i;
  bool negative = false;
  if (i < name.size() && (name[i] == '+' || name[i] == '-')) negative = name[i++] == '-';
  const size_t first = i;
  int64_t value = 0;
  while (i < name.size() && name[i] >= '0' && name[i] <= '9') {
    value = value * 10 + (name[i] - '0');
    // Checking after each digit keeps value from overflowing however long the name is. The bound
    // lets 2147483648 through because a minus sign makes it the lowest int32; without the sign,
    // the final range test refuses it.
    if (value > int64_t{INT32_MAX} + 1) return std::nullopt;
    ++i;
  }
  if (i == first) return std::nullopt;
  while (i < name.size() && IsBlank(name[i])) ++i;
  if (i != name.size()) return std::nullopt;
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

std::vector<std::pair<int32_t, int32_t>> IntMap(std::string_view column, std::string_view text) {
  std::vector<std::pair<int32_t, int32_t>> entries;
  if (text.empty()) return entries;
  const Json doc = Document(text);
  if (doc.is_null()) Fail(column, "null is not a map");
  if (!doc.is_object()) return entries;
  entries.reserve(doc.size());
  // Pairs keep document order and are not merged by key: the names "7" and "07" yield two pairs
  // with key 7. The first bad name or value throws, and the pairs gathered so far are lost.
  for (const auto& [name, value] : doc.items()) {
    const auto key = MapKey(name);
    if (!key) Fail(column, "map key \"" + name + "\" is not a 32-bit decimal integer");
    entries.emplace_back(*key, Value(column, value));
  }
  return entries;
}

std::vector<int32_t> IntList(std::string_view column, std::string_view text) {
  std::vector<int32_t> values;
  if (text.empty()) return values;
  const Json doc = Document(text);
  if (doc.is_null()) Fail(column, "null is not a list");
  if (!doc.is_array()) return values;
  values.reserve(doc.size());
  // One element that is not a 32-bit integer fails the whole list; nothing is skipped.
  for (const Json& v : doc) values.push_back(Value(column, v));
  return values;
}

std::vector<std::string> MessageList(std::string_view column, std::string_view text,
                                     const google::protobuf::Descriptor* element) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  const Json doc = Document(text);
  if (doc.is_null()) Fail(column, "null is not a list");
  if (!doc.is_array()) return out;
  out.reserve(doc.size());
  for (const Json& v : doc) {
    // Unlike a document of the wrong kind, an element that is not an object, null included, is an
    // error.
    if (!v.is_object()) Fail(column, "list element " + engine::describeJson(v) + " is not an object");
    out.push_back(JsonReader::ToWire(element, v));
  }
  return out;
}

// Empty text has no shortcut here and goes to the JSON parser like any other. The column name is
// ignored, so this function adds none to a failure.
std::string Message(std::string_view, std::string_view text, const google::protobuf::Descriptor* type) {
  return JsonReader::ToWire(type, Document(text));
}

}  // namespace ColumnDecoders
