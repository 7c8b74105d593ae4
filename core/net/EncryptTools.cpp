/*
 * Draws random keys, computes MD5 digests and runs RSA through OpenSSL's EVP interface, with
 * pugixml and Base64 translating keys to and from their XML text. Encryption and decryption share
 * RsaCrypt, which has LoadKey rebuild an OpenSSL key from the text on every call, so no parsed key
 * is kept between calls. Key generation goes the other way: NumberText reads each number out of a
 * new key and KeyText prints the tree. The kPrivate table drives both the reading and the writing
 * of private components, which keeps the two forms in step.
 */
#include "core/net/EncryptTools.h"

#include "foundation/Base64.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <pugixml.hpp>

#include <memory>
#include <sstream>
#include <stdexcept>

std::string EncryptTools::sPbublicKey =
    "<RSAKeyValue><Modulus>uPSagJAfYe0gSCGpajI9MJNy3cuAd1h4lknh+naNLCn2fNBrtZTiP6vtee2CJmut+dEs13ATp589y05kvabo6hBluJUhhurMVewRmJADCwIb2u+xLgQY9UZIfJHznBgA/cY5jLUgSsLPNHIa/6dTtKvLXAmKVYCDfbsDz5o/gH0BG7UihWbW+2dc36g/ZBgw2r51A3ahubfQ7PEzkek0qgUQ07PSIj97Tb8wTCCyh56R+MtS77GyG5OgWwycN2ghkImoQS3sFJiwMnH/BEFbgjEalzg8OPvz0e1DHodVCFIX12pQgpYfROWPfPWzXdfj6dAJqqwu60ZeX6OuzXRnaw==</Modulus><Exponent>AQAB</Exponent></RSAKeyValue>";

namespace {

// Makes an OpenSSL free function part of the deleter's type, so the smart pointers below need no
// stored function pointer and release their object on every exit, including the throws.
template <class T, void (*F)(T*)>
struct Deleter {
    void operator()(T* p) const { F(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using ParamPtr = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;

// Reports the earliest queued OpenSSL error, then empties the thread's queue so that a later
// failure on the same thread does not show a stale reason. With nothing queued, the message is
// just what.
[[noreturn]] void ThrowOpenSsl(const std::string& what) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) throw std::runtime_error(what);
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    throw std::runtime_error(what + ": " + text);
}

struct Component {
    const char* element;
    const char* param;
};
// XML element and OpenSSL parameter of every private component, in the order the XML form lists them.
constexpr Component kPrivate[] = {
    {"P", OSSL_PKEY_PARAM_RSA_FACTOR1},      {"Q", OSSL_PKEY_PARAM_RSA_FACTOR2},
    {"DP", OSSL_PKEY_PARAM_RSA_EXPONENT1},   {"DQ", OSSL_PKEY_PARAM_RSA_EXPONENT2},
    {"InverseQ", OSSL_PKEY_PARAM_RSA_COEFFICIENT1}, {"D", OSSL_PKEY_PARAM_RSA_D},
};

// Turns the Base64 text of one child element into a number, reading the bytes as big-endian: AQAB
// decodes to 01 00 01, which is 65537. A missing, malformed or empty element throws with the
// element's name in the message.
BnPtr ReadNumber(const pugi::xml_node& root, const char* element) {
    const pugi::xml_node node = root.child(element);
    if (!node) throw std::invalid_argument(std::string("RSA key text has no ") + element + " element");
    std::vector<uint8_t> bytes;
    if (!Base64::TryDecode(node.text().get(), bytes) || bytes.empty())
        throw std::invalid_argument(std::string("RSA key text has a malformed ") + element + " element");
    BnPtr bn(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
    if (!bn) ThrowOpenSsl("RSA key number could not be read");
    return bn;
}

// Collects the numbers in a parameter builder and has OpenSSL make the key from them. A public key
// needs Modulus and Exponent; a private one needs all six kPrivate components as well, and one
// that is absent throws instead of being derived from the others. Private elements in a text
// loaded as public are ignored.
PkeyPtr LoadKey(std::string_view xml, bool isPrivate) {
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xml.size())) throw std::invalid_argument("RSA key text is not well-formed XML");
    const pugi::xml_node root = doc.child("RSAKeyValue");
    if (!root) throw std::invalid_argument("RSA key text has no RSAKeyValue root");

    ParamBldPtr bld(OSSL_PARAM_BLD_new());
    if (!bld) ThrowOpenSsl("RSA parameters could not be made");
    std::vector<BnPtr> numbers;  // must outlive OSSL_PARAM_BLD_to_param
    // The builder refers to the pushed number instead of copying it, so each one is stored in
    // numbers first. Growth of the vector moves the smart pointers but not the BIGNUMs they own,
    // so earlier references stay valid.
    auto push = [&](const char* element, const char* param) {
        numbers.push_back(ReadNumber(root, element));
        if (OSSL_PARAM_BLD_push_BN(bld.get(), param, numbers.back().get()) != 1) ThrowOpenSsl("RSA parameters could not be set");
    };
    push("Modulus", OSSL_PKEY_PARAM_RSA_N);
    push("Exponent", OSSL_PKEY_PARAM_RSA_E);
    if (isPrivate)
        for (const Component& c : kPrivate) push(c.element, c.param);
    ParamPtr params(OSSL_PARAM_BLD_to_param(bld.get()));
    if (!params) ThrowOpenSsl("RSA parameters could not be built");

    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1) ThrowOpenSsl("RSA key context could not be made");
    // EVP_PKEY_fromdata allocates the key and hands it to the caller through raw; the PkeyPtr
    // returned below takes over that ownership.
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_fromdata(ctx.get(), &raw, isPrivate ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        ThrowOpenSsl("RSA key could not be loaded");
    return PkeyPtr(raw);
}

// Writes one number of the key as Base64 of its big-endian bytes. A positive padTo fixes the byte
// count and fills with leading zeros, and a number too big for it throws. Zero means the shortest
// form, so the exponent 65537 takes 3 bytes and gives AQAB.
std::string NumberText(const EVP_PKEY* key, const char* param, int padTo) {
    // Starting from null makes OpenSSL allocate a new BIGNUM, which the caller must free; bn does
    // that.
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(key, param, &raw) != 1) ThrowOpenSsl("RSA key number could not be read");
    BnPtr bn(raw);
    const int len = padTo > 0 ? padTo : BN_num_bytes(bn.get());
    std::vector<uint8_t> bytes(static_cast<size_t>(len));
    if (BN_bn2binpad(bn.get(), bytes.data(), len) != len) ThrowOpenSsl("RSA key number does not fit its length");
    return Base64::Encode(bytes);
}

// Encryption loads the public part of the key and decryption the private part, hence the negated
// flag passed to LoadKey.
std::vector<uint8_t> RsaCrypt(std::string_view keyText, std::span<const uint8_t> input, bool encrypt) {
    PkeyPtr key = LoadKey(keyText, !encrypt);
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!ctx) ThrowOpenSsl("RSA context could not be made");
    if ((encrypt ? EVP_PKEY_encrypt_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get())) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
        ThrowOpenSsl("RSA context could not be set up");
    const size_t modulus = static_cast<size_t>(EVP_PKEY_get_size(key.get()));
    // PKCS#1 v1.5 padding takes at least 11 bytes of the block. A 2048-bit key has a 256-byte
    // modulus and so accepts up to 245 bytes; checking here gives a message with both numbers.
    if (encrypt && input.size() > modulus - 11)
        throw std::invalid_argument("RSA input of " + std::to_string(input.size()) + " bytes is longer than the " +
                                    std::to_string(modulus - 11) + " bytes the key can take");
    // Goes in as the capacity of out and comes back as the length produced. Decryption yields
    // fewer bytes than the modulus, so the resize below cuts off the unused end.
    size_t outLen = modulus;
    std::vector<uint8_t> out(outLen);
    const int ok = encrypt ? EVP_PKEY_encrypt(ctx.get(), out.data(), &outLen, input.data(), input.size())
                           : EVP_PKEY_decrypt(ctx.get(), out.data(), &outLen, input.data(), input.size());
    if (ok != 1) ThrowOpenSsl(encrypt ? "RSA encryption failed" : "RSA decryption failed");
    out.resize(outLen);
    return out;
}

} // namespace

std::string EncryptTools::GenerateKey(std::string_view seedstr, int len) {
    if (len < 0) throw std::invalid_argument("key length must not be negative");
    if (len == 0) return {};
    if (seedstr.empty()) throw std::invalid_argument("key pool must not be empty");
    if (seedstr.size() > UINT32_MAX) throw std::invalid_argument("key pool is too large");
    // Rejection sampling keeps every position equally likely: draws at or above the largest
    // multiple of the pool size are thrown away instead of folded in with a modulo.
    const uint64_t n = seedstr.size();
    // For a pool of 62 characters this is 4294967292, so the top 4 of the 2^32 possible draws are
    // rejected. The 64-bit type matters: for a pool size that is a power of two the limit is 2^32
    // itself, which 32 bits cannot hold, and no draw is rejected.
    const uint64_t limit = (uint64_t{1} << 32) / n * n;
    std::string key;
    key.reserve(static_cast<size_t>(len));
    while (key.size() < static_cast<size_t>(len)) {
        // Random bytes are fetched 16 draws at a time. Rejected draws make the outer loop fetch
        // another batch, and draws left over once the key is full are dropped.
        uint32_t draws[16];
        if (RAND_bytes(reinterpret_cast<unsigned char*>(draws), sizeof draws) != 1)
            ThrowOpenSsl("random bytes could not be drawn");
        for (uint32_t d : draws) {
            if (d >= limit) continue;
            key.push_back(seedstr[d % n]);
            if (key.size() == static_cast<size_t>(len)) break;
        }
    }
    return key;
}

std::vector<uint8_t> EncryptTools::GetMD5(std::span<const uint8_t> buffers) {
    std::vector<uint8_t> digest(16);
    unsigned int len = 0;
    if (EVP_Digest(buffers.data(), buffers.size(), digest.data(), &len, EVP_md5(), nullptr) != 1 || len != 16)
        ThrowOpenSsl("MD5 digest failed");
    return digest;
}

std::string EncryptTools::GetMD5Str(std::string_view str) {
    return Base64::Encode(GetMD5({reinterpret_cast<const uint8_t*>(str.data()), str.size()}));
}

std::string EncryptTools::GetMD5Str(std::span<const uint8_t> buffers) {
    return Base64::Encode(GetMD5(buffers));
}

std::vector<uint8_t> EncryptTools::RSAEncrypt(std::string_view publickey, std::span<const uint8_t> buffers) {
    return RsaCrypt(publickey, buffers, true);
}

std::vector<uint8_t> EncryptTools::RSADecrypt(std::string_view privatekey, std::span<const uint8_t> buffers) {
    return RsaCrypt(privatekey, buffers, false);
}

namespace {

// XML key text without blanks, as the key value form is usually exchanged.
std::string KeyText(const pugi::xml_document& doc) {
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    return out.str();
}

} // namespace

EncryptTools::KeyPair EncryptTools::GenerateRSAKeyPair(int bits) {
    // A multiple of 16 bits makes half the modulus a whole number of bytes, which the padding of
    // the private components below relies on.
    if (bits < 1024 || bits % 16 != 0) throw std::invalid_argument("RSA key size must be a multiple of 16, at least 1024");
    PkeyPtr key(EVP_RSA_gen(static_cast<unsigned int>(bits)));
    if (!key) ThrowOpenSsl("RSA key pair could not be generated");
    const int modulus = EVP_PKEY_get_size(key.get());

    pugi::xml_document pub;
    pugi::xml_node root = pub.append_child("RSAKeyValue");
    root.append_child("Modulus").text().set(NumberText(key.get(), OSSL_PKEY_PARAM_RSA_N, modulus).c_str());
    root.append_child("Exponent").text().set(NumberText(key.get(), OSSL_PKEY_PARAM_RSA_E, 0).c_str());

    pugi::xml_document priv;
    // The copy is taken while root holds just Modulus and Exponent. The private components are
    // then added to the copy, so they never enter the public document.
    priv.append_copy(root);
    pugi::xml_node privRoot = priv.child("RSAKeyValue");
    for (const Component& c : kPrivate) {
        // For 2048 bits, D is written as 256 bytes and the two primes, their exponents and the
        // coefficient as 128 each. Without the padding, a number with a leading zero byte would
        // come out shorter.
        const int full = std::string_view(c.element) == "D" ? modulus : modulus / 2;
        privRoot.append_child(c.element).text().set(NumberText(key.get(), c.param, full).c_str());
    }
    return {KeyText(pub), KeyText(priv)};
}
