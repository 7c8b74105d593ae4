// Builds the wire form of a message field by field, then parses it into the message.
//
// The row readers and the JSON reader fill messages this way instead of through
// reflection setters: the generated parser inserts into maps and lists natively, applies
// the merge rules (a scalar read twice keeps the last value, a map key read twice keeps
// the later value, a sub-message read twice merges) and is much faster than reflection on
// map fields. Callers append only declared fields with their own wire types and text that
// is already valid UTF-8. Not thread-safe per instance.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace google::protobuf {
class Message;
}

class WireBuilder {
 public:
  void Clear() { mBytes.clear(); }
  const std::string& Bytes() const { return mBytes; }

  // int32 (sign-extended to ten bytes when negative), int64 and bool fields.
  void AddVarint(int number, uint64_t value);
  void AddInt32(int number, int32_t value) { AddVarint(number, static_cast<uint64_t>(static_cast<int64_t>(value))); }
  // Strings, embedded messages and message list elements.
  void AddBytes(int number, std::string_view bytes);
  // One entry of a map<int32, int32> field.
  void AddMapEntry(int number, int32_t key, int32_t value);

  // Starts a packed int32 run for field `number`; AddPackedValue appends to it and
  // EndPacked writes it out (nothing when no value was added).
  void BeginPacked(int number);
  void AddPackedValue(int32_t value);
  void EndPacked();

  // Merges the bytes built so far into `message`. Throws std::runtime_error when the
  // generated parser refuses them.
  void MergeInto(google::protobuf::Message& message) const;

 private:
  static void PutVarint(std::string& out, uint64_t value);

  std::string mBytes;
  std::string mPacked;
  int mPackedNumber = 0;
};
