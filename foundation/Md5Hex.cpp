/*
 * Hashes the bytes in one EVP call and spells the digest as text; the string_view overload views
 * its characters as bytes and forwards, so both give the same result for the same bytes.
 */
#include "foundation/Md5Hex.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace CoreExtensions {

std::string CalMD5(std::span<const uint8_t> bts) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bts.data(), bts.size(), digest, &length, EVP_md5(), nullptr) != 1) {
    throw std::runtime_error("MD5 digest failed");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: byte 0x3A becomes "3a".
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0x0F];
  }
  return out;
}

std::string CalMD5(std::string_view bts) {
  return CalMD5(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bts.data()), bts.size()));
}

}  // namespace CoreExtensions
