// The behaviour every config and record message shares, over descriptors and reflection,
// so that no message type needs code of its own.
//
// - Hash: starts at 1 and XORs, in field order, each non-default scalar or string, each
//   present sub-message, and every list (h * 31 + element) and map (XOR of key * 31 +
//   value) hash, empty ones included. Strings hash with 32-bit FNV-1a over their bytes.
// - Equality needs the exact same message type.
// - Text form: JSON names in field order, defaults left out, int64 and map keys quoted,
//   "{ " ... " }" punctuation, "{ }" when empty. Map entries print in ascending key order.
// - Wire form: proto3 encoding with map entries in ascending key order (deterministic).
//   Reading drops every undeclared field and every declared one with a foreign wire type,
//   and repairs invalid UTF-8 in strings.
// All functions are reentrant; a message itself is not guarded.
#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace MessageOps {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

int32_t GetHashCode(const Message& message);

// False when `other` is null or of another message type.
bool Equals(const Message& message, const Message* other);

std::string ToString(const Message& message);

std::string WriteTo(const Message& message);
size_t CalculateSize(const Message& message);

// Reads wire-format bytes into `message` until they end. Throws std::runtime_error on
// malformed input; fields read before the fault stay merged.
void MergeFrom(Message& message, std::string_view bytes);

// Merges `other`'s set fields into `message` (non-default scalars and strings replace,
// sub-messages merge, list elements are appended as copies, map entries replace). Null
// does nothing; another message type throws std::invalid_argument.
void MergeFrom(Message& message, const Message* other);

std::unique_ptr<Message> Clone(const Message& message);

// "mark_name" gives "MarkName": each underscore-separated piece capitalised, joined.
std::string PropertyName(std::string_view fieldName);
// "mark_name" gives "markName": underscores dropped, the letter after one upper-cased.
std::string JsonName(std::string_view fieldName);
// Property names of `descriptor`'s fields in field order.
std::vector<std::string> PropertyNames(const Descriptor* descriptor);

// Map entries of a map<int32, int32> field, ascending by key.
std::vector<std::pair<int32_t, int32_t>> SortedMapEntries(const Message& message,
                                                          const FieldDescriptor* field);

// Hash of one string value as the message hash uses it.
int32_t StringHash(std::string_view text);

}  // namespace MessageOps
