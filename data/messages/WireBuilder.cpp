/*
 * Appends tagged protobuf fields to a byte string and lets the generated parser merge them into a
 * message. A packed run is gathered in a separate buffer because its length has to be written
 * before its values; there is one such buffer, so runs cannot overlap. Merging leaves the bytes in
 * place, so call Clear before building another message.
 */
#include "data/messages/WireBuilder.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/message.h>

#include <stdexcept>

// Writes seven bits per byte, lowest first, with the top bit set on all but the last: 300 becomes
// AC 02.
void WireBuilder::PutVarint(std::string& out, uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>(static_cast<uint8_t>(value) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

void WireBuilder::AddVarint(int number, uint64_t value) {
  PutVarint(mBytes, static_cast<uint64_t>(number) << 3);
  PutVarint(mBytes, value);
}

void WireBuilder::AddBytes(int number, std::string_view bytes) {
  PutVarint(mBytes, (static_cast<uint64_t>(number) << 3) | 2);
  PutVarint(mBytes, bytes.size());
  mBytes.append(bytes);
}

void WireBuilder::AddMapEntry(int number, int32_t key, int32_t value) {
  std::string tmp;
  tmp.reserve(24);
  // Within an entry the key is field 1 and the value field 2, both varints, hence tags 08 and 10.
  // Two tags and two ten-byte negatives need at most 22 bytes.
  tmp.push_back(0x08);
  PutVarint(tmp, static_cast<uint64_t>(static_cast<int64_t>(key)));
  tmp.push_back(0x10);
  PutVarint(tmp, static_cast<uint64_t>(static_cast<int64_t>(value)));
  AddBytes(number, tmp);
}

void WireBuilder::BeginPacked(int number) {
  mPackedNumber = number;
  mPacked.clear();
}

void WireBuilder::AddPackedValue(int32_t value) {
  PutVarint(mPacked, static_cast<uint64_t>(static_cast<int64_t>(value)));
}

void WireBuilder::EndPacked() {
  if (!mPacked.empty()) AddBytes(mPackedNumber, mPacked);
  mPacked.clear();
}

void WireBuilder::MergeInto(google::protobuf::Message& message) const {
  google::protobuf::io::CodedInputStream in(reinterpret_cast<const uint8_t*>(mBytes.data()),
                                            static_cast<int>(mBytes.size()));
  // The parse can succeed yet stop early at an end-group tag, so the second test confirms that it
  // reached the real end.
  if (!message.MergePartialFromCodedStream(&in) || !in.ConsumedEntireMessage()) {
    throw std::runtime_error("Could not fill message " + message.GetDescriptor()->name());
  }
}
