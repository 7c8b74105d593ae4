/*
 * Checks AES encryption and decryption as a pair: cipher sizes, the round trip, one published
 * vector, how key text becomes a key, and the errors for bad cipher text. Inputs come from Bytes,
 * a repeatable pattern, or from Hex, so no test depends on chance. Each test builds its own
 * encryptors and shares no state with the others. Encryption under one key is expected to be
 * repeatable, which lets the key tests compare whole cipher texts from two key strings to show
 * whether both lead to the same key.
 */
#include "core/net/AESEncryptor.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <string>
#include <vector>

namespace {

// Byte i is seed + 7 * i cut to eight bits, so the default seed gives 1, 8, 15 and so on, wrapping
// past 255.
std::vector<uint8_t> Bytes(size_t n, uint8_t seed = 1) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

std::vector<uint8_t> Hex(const std::string& hex) {
    std::vector<uint8_t> v;
    // Stopping at i + 1 < size leaves an odd last digit out instead of reading a half pair.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) v.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return v;
}

TEST(AESEncryptor, EmptyInputComesBackEmptyBothWays) {
    const AESEncryptor aes("0123456789abcdef");
    EXPECT_TRUE(aes.AESEncrypt({}).empty());
    EXPECT_TRUE(aes.AESDecrypt({}).empty());
}

TEST(AESEncryptor, PadsToTheNextBlockAndDecryptsBack) {
    struct Row {
        size_t in;
        size_t out;
    };
    // A whole block of padding is added when the input already ends on a block boundary: 16 gives
    // 32 and 32 gives 48. For 1000, the next multiple of 16 is 1008.
    const Row rows[] = {{1, 16}, {15, 16}, {16, 32}, {17, 32}, {31, 32}, {32, 48}, {1000, 1008}};
    const AESEncryptor aes("session-key-1234");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.in);
        const std::vector<uint8_t> plain = Bytes(r.in);
        const std::vector<uint8_t> cipher = aes.AESEncrypt(plain);
        EXPECT_EQ(cipher.size(), r.out);
        // The min keeps the plain text range inside inputs shorter than a block; for 15 bytes it
        // is the whole input.
        EXPECT_NE(std::vector<uint8_t>(cipher.begin(), cipher.begin() + 16), std::vector<uint8_t>(plain.begin(), plain.begin() + std::min<size_t>(16, r.in)));
        EXPECT_EQ(aes.AESDecrypt(cipher), plain);
    }
}

TEST(AESEncryptor, MatchesTheNistCbcVectorUnderAZeroVector) {
    // NIST SP 800-38A F.2.1 with the vector set to zero: the first block of CBC under a zero
    // vector is plain AES-ECB of the first block.
    const std::vector<uint8_t> key = Hex("2b7e151628aed2a6abf7158809cf4f3c");
    const std::string keyText(key.begin(), key.end());
    const AESEncryptor aes(keyText);
    const std::vector<uint8_t> plain = Hex("6bc1bee22e409f96e93d7e117393172a");
    const std::vector<uint8_t> cipher = aes.AESEncrypt(plain);
    // The 16-byte input gains a full padding block, hence 32. The assertion stops the test before
    // the slice below could run past a shorter result.
    ASSERT_EQ(cipher.size(), 32u);
    EXPECT_EQ(std::vector<uint8_t>(cipher.begin(), cipher.begin() + 16), Hex("3ad77bb40d7a3660a89ecaf32466ef97"));
}

TEST(AESEncryptor, UsesOnlyTheFirstSixteenKeyBytesAndZeroFillsShortKeys) {
    const std::vector<uint8_t> plain = Bytes(40);
    EXPECT_EQ(AESEncryptor("abcdefghijklmnopqrst").AESEncrypt(plain), AESEncryptor("abcdefghijklmnop").AESEncrypt(plain));
    // These keys differ in their sixteenth byte alone, which shows that the last byte before the
    // cut still counts.
    EXPECT_NE(AESEncryptor("abcdefghijklmnoX").AESEncrypt(plain), AESEncryptor("abcdefghijklmnop").AESEncrypt(plain));
    // The explicit length 16 is needed: a std::string built from the bare literal would end at its
    // first zero byte and hold just "abc".
    EXPECT_EQ(AESEncryptor("abc").AESEncrypt(plain), AESEncryptor(std::string("abc\0\0\0\0\0\0\0\0\0\0\0\0\0", 16)).AESEncrypt(plain));
    EXPECT_EQ(AESEncryptor("").AESEncrypt(plain), AESEncryptor(std::string(16, '\0')).AESEncrypt(plain));
}

TEST(AESEncryptor, CutsAMultiByteCharacterAtTheSixteenthByte) {
    // 15 ASCII bytes then a two-byte character: only its first byte is part of the key.
    const std::string key = "aaaaaaaaaaaaaaa\xC3\xA9";
    const std::vector<uint8_t> plain = Bytes(20);
    EXPECT_EQ(AESEncryptor(key).AESEncrypt(plain), AESEncryptor("aaaaaaaaaaaaaaa\xC3").AESEncrypt(plain));
}

TEST(AESEncryptor, SameInputGivesTheSameOutput) {
    const AESEncryptor aes("k");
    EXPECT_EQ(aes.AESEncrypt(Bytes(33)), aes.AESEncrypt(Bytes(33)));
}

TEST(AESEncryptor, RefusesMalformedCipherText) {
    const AESEncryptor aes("0123456789abcdef");
    // 20 is not a multiple of the 16-byte block, so this input is refused whatever its contents.
    EXPECT_THROW(aes.AESDecrypt(Bytes(20)), std::runtime_error);
    // A whole block whose padding is wrong under this key.
    std::vector<uint8_t> cipher = aes.AESEncrypt(Bytes(16));
    // A wrong key can by chance, about once in 256, yield bytes that look like valid padding. Both
    // keys and the input are fixed here, so the outcome does not vary between runs; recheck it
    // when changing any of them.
    EXPECT_THROW(AESEncryptor("another key 1234").AESDecrypt(cipher), std::runtime_error);
}

} // namespace
