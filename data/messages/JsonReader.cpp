/*
 * Converts JSON to protobuf wire bytes by walking the JSON and the message descriptor together,
 * then merges those bytes into the target. ParseDocument gives the JSON tree; AppendMessage finds
 * the field for each member, AppendField splits maps and lists into single values, and
 * AppendSingle encodes one value, calling AppendMessage again for a sub-message. The wire form is
 * complete before MergeInto runs, so a conversion error leaves the target as it was.
 */
#include "data/messages/JsonReader.h"

#include "engine/JsonBounds.h"
#include "data/messages/Utf8Text.h"
#include "data/messages/WireBuilder.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace JsonReader {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using Json = nlohmann::ordered_json;

namespace {

// Where a tokenizer stands when the text runs out; used only to word the early-end error.
std::string StateAtEnd(std::string_view text) {
  // Follows structure only, without judging validity. The text {"a":1 moves through ObjectStart,
  // ObjectBeforeColon and ObjectAfterColon to ObjectAfterProperty.
  enum class Kind { Object, Array };
  std::vector<Kind> stack;
  std::string state = "StartOfDocument";
  // A finished value hands back to its container; with no container left, the document is
  // complete.
  const auto afterValue = [&] {
    if (stack.empty()) state = "ExpectedEndOfDocument";
    else state = stack.back() == Kind::Object ? "ObjectAfterProperty" : "ArrayAfterValue";
  };
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else if (c == '{') {
      stack.push_back(Kind::Object);
      state = "ObjectStart";
      ++i;
    } else if (c == '[') {
      stack.push_back(Kind::Array);
      state = "ArrayStart";
      ++i;
    } else if (c == '}' || c == ']') {
      if (!stack.empty()) stack.pop_back();
      afterValue();
      ++i;
    } else if (c == ':') {
      state = "ObjectAfterColon";
      ++i;
    } else if (c == ',') {
      state = !stack.empty() && stack.back() == Kind::Object ? "ObjectAfterComma" : "ArrayAfterComma";
      ++i;
    } else if (c == '"') {
      // An escape advances two characters so that an escaped quote does not close the string; j
      // may therefore pass the end, which the >= test covers.
      size_t j = i + 1;
      while (j < text.size() && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
      if (j >= text.size()) return state;  // the string itself runs out
      i = j + 1;
      // A string right after an opening brace, or after a comma in an object, is a member name;
      // elsewhere it is a value.
      if (state == "ObjectStart" || state == "ObjectAfterComma") state = "ObjectBeforeColon";
      else afterValue();
    } else {
      while (i < text.size() && std::string_view(" \t\r\n{}[]:,\"").find(text[i]) == std::string_view::npos) ++i;
      afterValue();
    }
  }
  return state;
}

[[noreturn]] void Fail(const std::string& text) { throw std::runtime_error(text); }

std::string Describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::object: return "an object";
    case Json::value_t::array: return "an array";
    case Json::value_t::string: return "a string";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::null: return "null";
    default: return "a number";
  }
}

// Integral value of a JSON number, or of a string holding one, within [lo, hi].
int64_t IntegerValue(const Json& v, int64_t lo, int64_t hi, const std::string& what) {
  // is_number_integer() is also true for unsigned values, so those are kept out here and compared
  // as uint64_t in the next branch, where a value above INT64_MAX cannot turn negative.
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    const int64_t x = v.get<int64_t>();
    if (x >= lo && x <= hi) return x;
  } else if (v.is_number_unsigned()) {
    const uint64_t x = v.get<uint64_t>();
    if (x <= static_cast<uint64_t>(hi)) return static_cast<int64_t>(x);
  } else if (v.is_number_float()) {
    // A whole number written as a float is accepted: 1e3 gives 1000, while 1.5 fails the floor
    // test.
    const double d = v.get<double>();
    if (std::isfinite(d) && std::floor(d) == d && d >= static_cast<double>(lo) && d <= static_cast<double>(hi)) {
      return static_cast<int64_t>(d);
    }
  } else if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    size_t pos = 0;
    const bool negative = !s.empty() && s[0] == '-';
    if (negative) pos = 1;
    // std::stoll alone would accept leading spaces, a plus sign or trailing letters, so the text
    // must be digits after an optional minus. An empty string or a lone minus falls through to the
    // final Fail.
    if (pos < s.size() && s.find_first_not_of("0123456789", pos) == std::string::npos) {
      try {
        const long long x = std::stoll(s);
        if (x >= lo && x <= hi) return x;
      } catch (const std::exception&) {
        // out of range: refused below
      }
    }
  } else {
    Fail("Invalid value for " + what + ": expected a number, got " + Describe(v));
  }
  Fail("Invalid value for " + what + ": " + engine::describeJson(v) + " is not an integer in range");
}

void AppendMessage(WireBuilder& wire, const Descriptor* d, const Json& object);

void AppendSingle(WireBuilder& wire, const FieldDescriptor* f, const Json& v, const std::string& what) {
  const int n = f->number();
  switch (f->type()) {
    case FieldDescriptor::TYPE_INT32:
      wire.AddInt32(n, static_cast<int32_t>(IntegerValue(v, INT32_MIN, INT32_MAX, what)));
      return;
    case FieldDescriptor::TYPE_INT64:
      wire.AddVarint(n, static_cast<uint64_t>(IntegerValue(v, INT64_MIN, INT64_MAX, what)));
      return;
    case FieldDescriptor::TYPE_BOOL:
      if (!v.is_boolean()) Fail("Invalid value for " + what + ": expected true or false, got " + Describe(v));
      wire.AddVarint(n, v.get<bool>() ? 1 : 0);
      return;
    case FieldDescriptor::TYPE_STRING: {
      if (!v.is_string()) Fail("Invalid value for " + what + ": expected a string, got " + Describe(v));
      const std::string& s = v.get_ref<const std::string&>();
      // A Json value handed straight to MergeValue or ToWire need not have passed the parser's
      // UTF-8 check, so bad bytes are repaired before they reach a string field.
      if (Utf8Text::IsValid(s)) wire.AddBytes(n, s);
      else wire.AddBytes(n, Utf8Text::Repaired(s));
      return;
    }
    case FieldDescriptor::TYPE_MESSAGE: {
      if (!v.is_object()) Fail("Invalid value for " + what + ": expected an object, got " + Describe(v));
      // Built apart because the wire format puts the length of a sub-message before its bytes.
      WireBuilder sub;
      AppendMessage(sub, f->message_type(), v);
      wire.AddBytes(n, sub.Bytes());
      return;
    }
    default:
      Fail("Field " + what + " has a type this reader does not handle");
  }
}

void AppendField(WireBuilder& wire, const FieldDescriptor* f, const Json& v) {
  const std::string what = "field \"" + f->json_name() + "\"";
  // Nothing is written for null, so a merge keeps whatever value the target already has.
  if (v.is_null()) return;
  if (f->is_map()) {
    if (!v.is_object()) Fail("Invalid value for " + what + ": expected an object, got " + Describe(v));
    const FieldDescriptor* kf = f->message_type()->map_key();
    const FieldDescriptor* vf = f->message_type()->map_value();
    // On the wire a map is a repeated entry message holding key and value. JSON keys are text, so
    // an integer key goes through the string branch of IntegerValue: "12" becomes 12.
    for (const auto& [key, value] : v.items()) {
      WireBuilder entry;
      AppendSingle(entry, kf, Json(key), what + " key");
      if (value.is_null()) Fail("Invalid value for " + what + ": a map value cannot be null");
      AppendSingle(entry, vf, value, what + " value");
      wire.AddBytes(f->number(), entry.Bytes());
    }
    return;
  }
  if (f->is_repeated()) {
    if (!v.is_array()) Fail("Invalid value for " + what + ": expected an array, got " + Describe(v));
    for (const Json& element : v) {
      if (element.is_null()) Fail("Invalid value for " + what + ": a list element cannot be null");
      // Each element becomes a record of its own under the field number; protobuf parsers accept
      // this for packed fields too.
      AppendSingle(wire, f, element, what);
    }
    return;
  }
  AppendSingle(wire, f, v, what);
}

void AppendMessage(WireBuilder& wire, const Descriptor* d, const Json& object) {
  for (const auto& [name, value] : object.items()) {
    // The declared name is tried first and the JSON name only when that finds nothing. If both
    // spellings occur, both are written, and for a single scalar the later one wins when parsed.
    const FieldDescriptor* f = d->FindFieldByName(name);
    for (int i = 0; f == nullptr && i < d->field_count(); ++i) {
      if (d->field(i)->json_name() == name) f = d->field(i);
    }
    if (f == nullptr) Fail("Unknown field: " + name);
    AppendField(wire, f, value);
  }
}

}  // namespace

Json ParseDocument(std::string_view text) {
  try {
    Json j = Json::parse(text.begin(), text.end());
    engine::requireJsonDepth(j, "JSON document");
    return j;
  } catch (const Json::parse_error& e) {
    const std::string what = e.what();
    const std::string state = StateAtEnd(text);
    // These phrases come from the JSON library's messages. If its wording changed, early ends
    // would be reported as plain invalid JSON.
    const bool early = what.find("end of input") != std::string::npos ||
                       what.find("empty input") != std::string::npos ||
                       what.find("missing closing quote") != std::string::npos;
    if (early && state != "ExpectedEndOfDocument") Fail("Unexpected end of document in state: " + state);
    Fail("Invalid JSON text: " + what);
  }
}

void MergeValue(Message& message, const Json& object) {
  if (!object.is_object()) {
    Fail("Invalid JSON for message " + message.GetDescriptor()->name() + ": expected an object, got " +
         Describe(object));
  }
  WireBuilder wire;
  AppendMessage(wire, message.GetDescriptor(), object);
  wire.MergeInto(message);
}

void Merge(Message& message, std::string_view text) { MergeValue(message, ParseDocument(text)); }

std::string ToWire(const Descriptor* type, const Json& object) {
  if (!object.is_object()) {
    Fail("Invalid JSON for message " + type->name() + ": expected an object, got " + Describe(object));
  }
  WireBuilder wire;
  AppendMessage(wire, type, object);
  return wire.Bytes();
}

}  // namespace JsonReader
