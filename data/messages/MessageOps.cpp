/*
 * Generic operations on protobuf messages, driven by descriptors and reflection: hashing,
 * comparison, text, wire output, merging and copying. Hashing and text both walk the fields in
 * descriptor order, skip defaults through IsDefaultScalar and recurse into sub-messages. Merging
 * from bytes takes two passes, one that repairs strings into a copy and one that parses, and both
 * forms of merge drop unknown fields from the target. The name helpers turn underscore names into
 * Pascal or camel case.
 */
#include "data/messages/MessageOps.h"

#include "data/messages/Utf8Text.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/wire_format_lite.h>
#include <google/protobuf/util/message_differencer.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

namespace MessageOps {

using google::protobuf::Reflection;
using google::protobuf::internal::WireFormatLite;
using google::protobuf::io::CodedInputStream;

namespace {

uint32_t ScalarHash(const Message& m, const Reflection* r, const FieldDescriptor* f, int index) {
  const bool rep = f->is_repeated();
  switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      return static_cast<uint32_t>(rep ? r->GetRepeatedInt32(m, f, index) : r->GetInt32(m, f));
    case FieldDescriptor::CPPTYPE_INT64: {
      const auto v = static_cast<uint64_t>(rep ? r->GetRepeatedInt64(m, f, index) : r->GetInt64(m, f));
      // Both halves count: 0x100000002 folds to 2 ^ 1 = 3.
      return static_cast<uint32_t>(v) ^ static_cast<uint32_t>(v >> 32);
    }
    case FieldDescriptor::CPPTYPE_UINT32:
      return rep ? r->GetRepeatedUInt32(m, f, index) : r->GetUInt32(m, f);
    case FieldDescriptor::CPPTYPE_UINT64: {
      const uint64_t v = rep ? r->GetRepeatedUInt64(m, f, index) : r->GetUInt64(m, f);
      return static_cast<uint32_t>(v) ^ static_cast<uint32_t>(v >> 32);
    }
    case FieldDescriptor::CPPTYPE_BOOL:
      return (rep ? r->GetRepeatedBool(m, f, index) : r->GetBool(m, f)) ? 1u : 0u;
    case FieldDescriptor::CPPTYPE_STRING: {
      // The returned reference may point into scratch, so scratch has to outlive s.
      std::string scratch;
      const std::string& s = rep ? r->GetRepeatedStringReference(m, f, index, &scratch)
                                 : r->GetStringReference(m, f, &scratch);
      return static_cast<uint32_t>(StringHash(s));
    }
    case FieldDescriptor::CPPTYPE_MESSAGE:
      return static_cast<uint32_t>(
          GetHashCode(rep ? r->GetRepeatedMessage(m, f, index) : r->GetMessage(m, f)));
    default:
      // Our schemas use none of the other kinds; hash them as nothing rather than guess.
      return 0;
  }
}

// Scalars are judged by value and sub-messages by presence, so a sub-message that is set but empty
// still counts in the hash and the text. Callers pass singular fields only, since these getters do
// not accept repeated ones.
bool IsDefaultScalar(const Message& m, const Reflection* r, const FieldDescriptor* f) {
  switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32: return r->GetInt32(m, f) == 0;
    case FieldDescriptor::CPPTYPE_INT64: return r->GetInt64(m, f) == 0;
    case FieldDescriptor::CPPTYPE_UINT32: return r->GetUInt32(m, f) == 0;
    case FieldDescriptor::CPPTYPE_UINT64: return r->GetUInt64(m, f) == 0;
    case FieldDescriptor::CPPTYPE_BOOL: return !r->GetBool(m, f);
    case FieldDescriptor::CPPTYPE_STRING: {
      std::string scratch;
      return r->GetStringReference(m, f, &scratch).empty();
    }
    case FieldDescriptor::CPPTYPE_MESSAGE: return !r->HasField(m, f);
    default: return !r->HasField(m, f);
  }
}

std::string Quoted(const std::string& text) {
  // With the replace handler, invalid UTF-8 comes out as the replacement character; the default
  // handler would throw. Non-ASCII text stays unescaped.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void AppendScalarText(std::string& out, const Message& m, const Reflection* r,
                      const FieldDescriptor* f, int index);

// An empty message gives "{ }". The first printed field is preceded by a space and later ones by a
// comma and a space, as in { "a": 1, "b": 2 }.
void AppendMessageText(std::string& out, const Message& m) {
  const Descriptor* d = m.GetDescriptor();
  const Reflection* r = m.GetReflection();
  bool any = false;
  out += "{";
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    if (f->is_repeated()) {
      if (r->FieldSize(m, f) == 0) continue;
    } else if (IsDefaultScalar(m, r, f)) {
      continue;
    }
    out += any ? ", " : " ";
    any = true;
    out += Quoted(f->json_name());
    out += ": ";
    if (f->is_map()) {
      const auto entries = SortedMapEntries(m, f);
      out += "{ ";
      for (size_t k = 0; k < entries.size(); ++k) {
        if (k) out += ", ";
        out += "\"" + std::to_string(entries[k].first) + "\": " + std::to_string(entries[k].second);
      }
      out += " }";
    } else if (f->is_repeated()) {
      out += "[ ";
      for (int k = 0; k < r->FieldSize(m, f); ++k) {
        if (k) out += ", ";
        AppendScalarText(out, m, r, f, k);
      }
      out += " ]";
    } else {
      AppendScalarText(out, m, r, f, -1);
    }
  }
  out += " }";
}

void AppendScalarText(std::string& out, const Message& m, const Reflection* r,
                      const FieldDescriptor* f, int index) {
  const bool rep = index >= 0;
  switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      out += std::to_string(rep ? r->GetRepeatedInt32(m, f, index) : r->GetInt32(m, f));
      break;
    case FieldDescriptor::CPPTYPE_INT64:
      // 64-bit values are quoted, as in the proto3 JSON mapping, because a reader that holds
      // numbers as doubles loses exactness above 2^53.
      out += "\"" + std::to_string(rep ? r->GetRepeatedInt64(m, f, index) : r->GetInt64(m, f)) + "\"";
      break;
    case FieldDescriptor::CPPTYPE_UINT32:
      out += std::to_string(rep ? r->GetRepeatedUInt32(m, f, index) : r->GetUInt32(m, f));
      break;
    case FieldDescriptor::CPPTYPE_UINT64:
      out += "\"" + std::to_string(rep ? r->GetRepeatedUInt64(m, f, index) : r->GetUInt64(m, f)) + "\"";
      break;
    case FieldDescriptor::CPPTYPE_BOOL:
      out += (rep ? r->GetRepeatedBool(m, f, index) : r->GetBool(m, f)) ? "true" : "false";
      break;
    case FieldDescriptor::CPPTYPE_STRING: {
      std::string scratch;
      out += Quoted(rep ? r->GetRepeatedStringReference(m, f, index, &scratch)
                        : r->GetStringReference(m, f, &scratch));
      break;
    }
    case FieldDescriptor::CPPTYPE_MESSAGE:
      AppendMessageText(out, rep ? r->GetRepeatedMessage(m, f, index) : r->GetMessage(m, f));
      break;
    default:
      out += "null";
      break;
  }
}

void PutVarint(std::string& out, uint64_t value) {
  // Seven bits go out per byte, lowest first, with the top bit marking that more follow: 300
  // becomes AC 02. Zero still writes one byte.
  while (value >= 0x80) {
    out.push_back(static_cast<char>(static_cast<uint8_t>(value) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

// Copies one message's wire bytes from `in` to `out`, repairing invalid UTF-8 in declared
// string fields (also inside sub-messages). Returns false on input it cannot walk; the
// caller then hands the original bytes to the generated parser, which reports the fault.
bool RepairStrings(const Descriptor* d, CodedInputStream& in, std::string& out, bool& changed) {
  for (;;) {
    const uint32_t tag = in.ReadTag();
    // ReadTag gives 0 at the end of the input or limit and also for a bad tag;
    // ConsumedEntireMessage tells these apart.
    if (tag == 0) return in.ConsumedEntireMessage();
    const FieldDescriptor* f = d->FindFieldByNumber(static_cast<int>(tag >> 3));
    switch (tag & 7) {
      case 0: {
        uint64_t v;
        if (!in.ReadVarint64(&v)) return false;
        PutVarint(out, tag);
        PutVarint(out, v);
        break;
      }
      case 1: {
        uint64_t v;
        if (!in.ReadLittleEndian64(&v)) return false;
        PutVarint(out, tag);
        // Written lowest byte first by shifting, so the result does not depend on the host's byte
        // order.
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
        break;
      }
      case 5: {
        uint32_t v;
        if (!in.ReadLittleEndian32(&v)) return false;
        PutVarint(out, tag);
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
        break;
      }
      case 2: {
        uint32_t length;
        if (!in.ReadVarint32(&length)) return false;
        std::string payload;
        if (f && f->type() == FieldDescriptor::TYPE_MESSAGE) {
          // The limit makes the nested call see the end of the sub-message as the end of its
          // input. Map entries are messages too, so strings in maps are also reached.
          const auto limit = in.PushLimit(static_cast<int>(length));
          // Bounds the recursion: nesting past the stream's limit ends the walk, and the parser
          // then judges the original bytes.
          if (!in.IncrementRecursionDepth()) return false;
          const bool ok = RepairStrings(f->message_type(), in, payload, changed);
          in.DecrementRecursionDepth();
          if (!ok || in.BytesUntilLimit() != 0) return false;
          in.PopLimit(limit);
        } else {
          if (!in.ReadString(&payload, static_cast<int>(length))) return false;
          if (f && f->type() == FieldDescriptor::TYPE_STRING && !Utf8Text::IsValid(payload)) {
            payload = Utf8Text::Repaired(payload);
            changed = true;
          }
        }
        // The length is taken from the finished payload, since a repair at any depth may have
        // changed its size and the input's length would no longer fit.
        PutVarint(out, tag);
        PutVarint(out, payload.size());
        out += payload;
        break;
      }
      case 3:
        // No field of ours is a group: the parser drops it unread, so it is left out here too
        // (with its nested groups) rather than stopping the repair of the fields around it.
        if (!WireFormatLite::SkipField(&in, tag)) return false;
        break;
      default:
        return false;
    }
  }
}

}  // namespace

// This is 32-bit FNV-1a: xor the byte, then multiply, with unsigned wrap-around. Reading through
// unsigned char matters because a byte above 0x7F taken as signed char would also set the upper
// bits.
int32_t StringHash(std::string_view text) {
  uint32_t h = 2166136261u;
  for (unsigned char c : text) {
    h ^= c;
    h *= 16777619u;
  }
  return static_cast<int32_t>(h);
}

// XORs one hash per field into a start value of 1. Default singular fields and empty collections
// add nothing, so a message with no fields set hashes to 1.
int32_t GetHashCode(const Message& message) {
  const Descriptor* d = message.GetDescriptor();
  const Reflection* r = message.GetReflection();
  uint32_t h = 1;
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    if (f->is_map()) {
      const FieldDescriptor* kf = f->message_type()->map_key();
      const FieldDescriptor* vf = f->message_type()->map_value();
      // Entries are combined with XOR, so the order in which the map yields them does not matter.
      // Multiplying the key by 31 keeps swapped key and value apart: key 1 with value 2 gives 33,
      // key 2 with value 1 gives 63.
      uint32_t mh = 0;
      for (int k = 0; k < r->FieldSize(message, f); ++k) {
        const Message& e = r->GetRepeatedMessage(message, f, k);
        const Reflection* er = e.GetReflection();
        mh ^= ScalarHash(e, er, kf, -1) * 31u + ScalarHash(e, er, vf, -1);
      }
      h ^= mh;
    } else if (f->is_repeated()) {
      uint32_t lh = 0;
      // Here order counts: [1, 2] gives 1 * 31 + 2 = 33 and [2, 1] gives 63.
      for (int k = 0; k < r->FieldSize(message, f); ++k) lh = lh * 31u + ScalarHash(message, r, f, k);
      h ^= lh;
    } else if (!IsDefaultScalar(message, r, f)) {
      h ^= ScalarHash(message, r, f, -1);
    }
  }
  return static_cast<int32_t>(h);
}

bool Equals(const Message& message, const Message* other) {
  if (other == nullptr) return false;
  if (other == &message) return true;
  // MessageDifferencer requires both messages to be of one type, so a different type answers false
  // here first.
  if (other->GetDescriptor() != message.GetDescriptor()) return false;
  return google::protobuf::util::MessageDifferencer::Equals(message, *other);
}

std::string ToString(const Message& message) {
  std::string out;
  AppendMessageText(out, message);
  return out;
}

std::string WriteTo(const Message& message) {
  std::string out;
  out.reserve(message.ByteSizeLong());
  {
    // Both streams must be destroyed before out is returned: until then out can hold buffer space
    // that was not written.
    google::protobuf::io::StringOutputStream stream(&out);
    google::protobuf::io::CodedOutputStream coded(&stream);
    // Writes map entries in key order, so that equal maps give equal bytes.
    coded.SetSerializationDeterministic(true);
    message.SerializePartialToCodedStream(&coded);
  }
  return out;
}

size_t CalculateSize(const Message& message) { return message.ByteSizeLong(); }

void MergeFrom(Message& message, std::string_view bytes) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const int size = static_cast<int>(bytes.size());
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) {
    throw std::runtime_error("Protocol message input is too large");
  }
  std::string repaired;
  bool changed = false;
  {
    CodedInputStream walk(data, size);
    // The copy is used only if the walk reached the end and repaired something; otherwise the
    // parser gets the original bytes and reports any fault itself.
    if (!RepairStrings(message.GetDescriptor(), walk, repaired, changed)) changed = false;
  }
  CodedInputStream in(changed ? reinterpret_cast<const uint8_t*>(repaired.data()) : data,
                      changed ? static_cast<int>(repaired.size()) : size);
  const bool ok = message.MergePartialFromCodedStream(&in) && in.ConsumedEntireMessage();
  // Done before the throw, so a failed merge leaves no unknown fields either; the fields parsed
  // before the fault do stay in the message.
  message.DiscardUnknownFields();
  if (!ok) {
    throw std::runtime_error("Protocol message " + message.GetDescriptor()->name() +
                             " is malformed: truncated input, a bad length or an invalid tag");
  }
}

void MergeFrom(Message& message, const Message* other) {
  if (other == nullptr) return;
  if (other->GetDescriptor() != message.GetDescriptor()) {
    throw std::invalid_argument("cannot merge a " + other->GetDescriptor()->name() + " into a " +
                                message.GetDescriptor()->name());
  }
  if (other == &message) {
    // MergeFrom must not be given its own target, so a self-merge reads from a copy. Lists are
    // appended: [1, 2] becomes [1, 2, 1, 2].
    const std::unique_ptr<Message> copy = Clone(*other);
    message.MergeFrom(*copy);
  } else {
    message.MergeFrom(*other);
  }
  message.DiscardUnknownFields();
}

std::unique_ptr<Message> Clone(const Message& message) {
  std::unique_ptr<Message> copy(message.New());
  copy->CopyFrom(message);
  return copy;
}

// An underscore is dropped and capitalises the next letter, as do the start and a digit: unit_id
// gives UnitId and item2name gives Item2Name.
std::string PropertyName(std::string_view fieldName) {
  std::string out;
  bool upper = true;
  for (char c : fieldName) {
    if (c == '_') {
      upper = true;
      continue;
    }
    const bool digit = c >= '0' && c <= '9';
    out.push_back(upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    upper = digit;
  }
  return out;
}

// Keeps the first letter as it is and, unlike PropertyName, does not capitalise after a digit:
// unit_id gives unitId and item2name stays unchanged.
std::string JsonName(std::string_view fieldName) {
  std::string out;
  bool upper = false;
  for (char c : fieldName) {
    if (c == '_') {
      upper = true;
      continue;
    }
    out.push_back(upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    upper = false;
  }
  return out;
}

std::vector<std::string> PropertyNames(const Descriptor* descriptor) {
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(descriptor->field_count()));
  for (int i = 0; i < descriptor->field_count(); ++i) names.push_back(PropertyName(descriptor->field(i)->name()));
  return names;
}

// The field must be a map with int32 keys and values, because GetInt32 on a field of another type
// is a fatal error in protobuf. Map iteration order is not fixed, so entries are sorted
// numerically by key, 2 before 10, which keeps the text from ToString stable.
std::vector<std::pair<int32_t, int32_t>> SortedMapEntries(const Message& message,
                                                          const FieldDescriptor* field) {
  const Reflection* r = message.GetReflection();
  const FieldDescriptor* kf = field->message_type()->map_key();
  const FieldDescriptor* vf = field->message_type()->map_value();
  std::vector<std::pair<int32_t, int32_t>> entries;
  entries.reserve(static_cast<size_t>(r->FieldSize(message, field)));
  for (int k = 0; k < r->FieldSize(message, field); ++k) {
    const Message& e = r->GetRepeatedMessage(message, field, k);
    const Reflection* er = e.GetReflection();
    entries.emplace_back(er->GetInt32(e, kf), er->GetInt32(e, vf));
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace MessageOps
