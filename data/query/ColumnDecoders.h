// Decoders of the JSON text columns of config tables, by column kind.
//
// Int map: an object whose member names are decimal int32 keys (optional sign, optional
// blanks around the digits) and whose values are JSON numbers written without ".", "e"
// or "E" within int32. Empty text gives an empty map; the literal null fails; any other
// non-object value gives an empty map. A member name given twice counts once with its last
// value; two names giving the same key leave the later one's value.
// Int list: an array of such values; empty text or a non-array gives an empty list.
// Message list: an array of objects, each read by the element type's JSON mapping; empty
// text or a non-array gives an empty list; a non-object element fails.
// Message (V3): one JSON object; empty text, null or anything else fails.
// Invalid UTF-8 in a column is repaired before decoding. Failures throw
// std::runtime_error: our own rules name the column, the JSON reader's texts pass through
// unchanged. Reentrant.
#pragma once

#include <google/protobuf/descriptor.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ColumnDecoders {

// Map entries in order of first appearance of their member names.
std::vector<std::pair<int32_t, int32_t>> IntMap(std::string_view column, std::string_view text);
std::vector<int32_t> IntList(std::string_view column, std::string_view text);
// The wire form of each element, in array order.
std::vector<std::string> MessageList(std::string_view column, std::string_view text,
                                     const google::protobuf::Descriptor* element);
// The wire form of the one message.
std::string Message(std::string_view column, std::string_view text, const google::protobuf::Descriptor* type);

// A map key: ws* [+-]? digits ws* within int32, else nothing.
std::optional<int32_t> MapKey(std::string_view name);

}  // namespace ColumnDecoders
