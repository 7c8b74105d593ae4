#pragma once
// CoreExtensions::CalMD5: the MD5 digest of some bytes as 32 lowercase hexadecimal digits
// without separators, the form every integrity check of the host compares. OpenSSL EVP;
// safe from any thread; throws std::runtime_error only if the digest itself fails.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace CoreExtensions {

std::string CalMD5(std::span<const uint8_t> bts);
std::string CalMD5(std::string_view bts);

}  // namespace CoreExtensions
