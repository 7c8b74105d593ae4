#pragma once
// Symmetric cipher bound to one key text: AES-128-CBC with PKCS#7 padding and an all-zero
// initialisation vector, the form the stored server configuration, the script modules and the
// TCP peer all use (the vector is fixed, so it is never sent).
//
// Key bytes: the first 16 UTF-8 bytes of mKey, zero-filled when shorter. An empty input comes
// back unchanged (no padding block). Each call builds and frees its own OpenSSL cipher context,
// so one object may serve several threads at once. Failures (bad padding, a length that is not a
// multiple of 16 on decryption) throw std::runtime_error; nothing is logged here.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class AESEncryptor {
public:
    explicit AESEncryptor(std::string key);

    std::vector<uint8_t> AESEncrypt(std::span<const uint8_t> buffers) const;
    std::vector<uint8_t> AESDecrypt(std::span<const uint8_t> buffers) const;

    /// The key text given to the constructor.
    std::string mKey;
};
