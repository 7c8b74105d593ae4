// Reads JSON text into messages under the proto3 JSON mapping, over descriptors.
//
// A member may be named by the field name ("unit_id") or the JSON name ("unitId"); any
// other name fails with "Unknown field: " and the name. Text that ends early fails with
// "Unexpected end of document in state: " and the tokenizer state (StartOfDocument,
// ObjectStart, ObjectBeforeColon, ObjectAfterColon, ObjectAfterProperty, ObjectAfterComma,
// ArrayStart, ArrayAfterValue, ArrayAfterComma). A member or map key given twice keeps the
// later value. Values: int32/int64 as a number with an integral value or a string holding
// one; bool as true or false; strings as strings; sub-messages and map values as objects;
// lists as arrays; null leaves a field at its default. Failures throw std::runtime_error
// and leave the target message untouched. Reentrant.
#pragma once

#include <google/protobuf/message.h>
#include <nlohmann/json.hpp>

#include <string_view>

namespace JsonReader {

// Parses a whole JSON document (member order kept). Invalid text fails with the early-end
// text above or with the JSON library's syntax message.
nlohmann::ordered_json ParseDocument(std::string_view text);

// Merges one JSON object into `message`; anything but an object fails.
void MergeValue(google::protobuf::Message& message, const nlohmann::ordered_json& object);
void Merge(google::protobuf::Message& message, std::string_view text);

// The wire form of one JSON object read as a message of type `type`, for callers that
// assemble a larger message's wire form (the row readers).
std::string ToWire(const google::protobuf::Descriptor* type, const nlohmann::ordered_json& object);

}  // namespace JsonReader
