#pragma once
// Stateless cipher and digest helpers: session key drawing, MD5 digests, and RSA with PKCS#1
// v1.5 padding under keys given as XML key text (an RSAKeyValue root with Base64 Modulus and
// Exponent; a private key adds P, Q, DP, DQ, InverseQ and D).
//
// sPbublicKey is the public half of the TCP session server's key pair; it is a setting with this
// default, and the server must hold the matching private half. Every function may run on any
// thread; failures (malformed key text, input too long for the key, bad padding, an empty key
// pool) throw std::invalid_argument or std::runtime_error and are neither caught nor logged.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class EncryptTools {
public:
    /// Public key of the TCP session server [XML key text, 2048-bit modulus, exponent AQAB].
    static std::string sPbublicKey;

    /// len characters, each drawn uniformly from the positions of seedstr (a character present
    /// twice is twice as likely), from the OpenSSL random generator.
    /// Throws std::invalid_argument for a negative len, or an empty seedstr with len above 0.
    static std::string GenerateKey(std::string_view seedstr, int len = 16);

    /// 16-byte MD5 digest.
    static std::vector<uint8_t> GetMD5(std::span<const uint8_t> buffers);
    /// Base64 text (24 characters) of the MD5 digest of str's UTF-8 bytes.
    static std::string GetMD5Str(std::string_view str);
    /// Base64 text (24 characters) of the MD5 digest of the bytes.
    static std::string GetMD5Str(std::span<const uint8_t> buffers);

    /// RSA, PKCS#1 v1.5 padding. The result is as long as the modulus; buffers may hold at most
    /// the modulus length minus 11 bytes.
    static std::vector<uint8_t> RSAEncrypt(std::string_view publickey, std::span<const uint8_t> buffers);
    /// RSA, PKCS#1 v1.5 padding, under a private key in XML key text.
    static std::vector<uint8_t> RSADecrypt(std::string_view privatekey, std::span<const uint8_t> buffers);

    /// A freshly generated key pair as XML key texts. The private text writes every private
    /// component padded to its full length (half the modulus length, D the modulus length).
    struct KeyPair {
        std::string publicKey;
        std::string privateKey;
    };
    static KeyPair GenerateRSAKeyPair(int bits = 2048);
};
