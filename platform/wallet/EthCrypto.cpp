/*
 * Hashes bytes with Keccak-256, converts hexadecimal text, and builds on both to derive addresses
 * and to sign and recover personal messages through libsecp256k1. Signing and recovery both take
 * their digest from PersonalMessageHash, so they agree on what was signed. Account construction
 * and recovery both end in AddressOf, so their address texts can be compared directly. The curve
 * calls share one library context, made on first use.
 */
#include "platform/wallet/EthCrypto.h"

#include <cryptopp/keccak.h>
#include <openssl/crypto.h>
#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <memory>
#include <stdexcept>

namespace GCore::eth {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view StripPrefix(std::string_view text) {
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    return text;
}

secp256k1_context* Context() {
    // Contexts are safe to share between threads for signing and verifying once randomised.
    static secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_SIGN | SECP256K1_CONTEXT_VERIFY);
    return ctx;
}

// The uncompressed form is one marker byte and then two 32-byte coordinates. Only those 64 bytes
// are hashed, hence raw + 1. The address is the last 20 of the 32 digest bytes, hence the offset
// 12.
std::string AddressOf(const secp256k1_pubkey& pub) {
    std::uint8_t raw[65];
    std::size_t len = sizeof raw;
    secp256k1_ec_pubkey_serialize(Context(), raw, &len, &pub, SECP256K1_EC_UNCOMPRESSED);
    Hash h = Keccak256(raw + 1, 64);
    return "0x" + ToHex(h.data() + 12, 20);
}

}  // namespace

Hash Keccak256(const std::uint8_t* data, std::size_t size) {
    CryptoPP::Keccak_256 k;
    k.Update(data, size);
    Hash out{};
    k.Final(out.data());
    return out;
}

std::string ToHex(const std::uint8_t* data, std::size_t size) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    s.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        s.push_back(digits[data[i] >> 4]);
        s.push_back(digits[data[i] & 15]);
    }
    return s;
}

Bytes FromHex(std::string_view text) {
    text = StripPrefix(text);
    if (text.size() % 2 != 0) throw std::invalid_argument("hexadecimal text of odd length");
    Bytes out(text.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Each pair of digits gives one byte, high digit first: "4f" becomes 4 * 16 + 15 = 79.
        int hi = HexValue(text[2 * i]), lo = HexValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0) throw std::invalid_argument("not a hexadecimal digit in hexadecimal text");
        out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return out;
}

bool IsHexAddress(std::string_view addr) {
    addr = StripPrefix(addr);
    if (addr.size() != 40) return false;
    for (char c : addr)
        if (HexValue(c) < 0) return false;
    return true;
}

std::string ToChecksumAddress(std::string_view addr) {
    if (!IsHexAddress(addr))
        throw std::invalid_argument("not an address (40 hexadecimal digits after an optional 0x): \"" +
                                    std::string(addr.substr(0, 100)) + "\"");
    std::string lower(StripPrefix(addr));
    for (char& c : lower)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    // The hash covers the 40 lower-case digits as text, without "0x", so the input's own letter
    // case cannot change the result.
    const std::string hash = ToHex(Keccak256(lower));
    std::string out = "0x";
    for (std::size_t i = 0; i < lower.size(); ++i) {
        char c = lower[i];
        // Digit i of the hash decides the case of digit i of the address: an "a" over hash digit 8
        // becomes "A", over 7 it stays "a". Decimal digits are left alone.
        if (c >= 'a' && c <= 'f' && HexValue(hash[i]) >= 8) c = static_cast<char>(c - 'a' + 'A');
        out.push_back(c);
    }
    return out;
}

Hash PersonalMessageHash(const Bytes& message) {
    // The literal is split after \x19 because the "E" that follows is itself a hexadecimal digit
    // and would be read as part of the escape. The length counts bytes, so "hello" is hashed as
    // the prefix, "5", then "hello".
    std::string prefixed = "\x19" "Ethereum Signed Message:\n" + std::to_string(message.size());
    prefixed.append(message.begin(), message.end());
    return Keccak256(prefixed);
}

EthAccount::EthAccount(std::string_view key) {
    key = StripPrefix(key);
    if (key.size() != 64) throw std::invalid_argument("a private key is 64 hexadecimal digits");
    Bytes raw;
    try {
        raw = FromHex(key);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("a private key is 64 hexadecimal digits");
    }
    std::copy(raw.begin(), raw.end(), mKey.begin());
    OPENSSL_cleanse(raw.data(), raw.size());
    secp256k1_pubkey pub;
    if (!secp256k1_ec_seckey_verify(Context(), mKey.data()) || !secp256k1_ec_pubkey_create(Context(), &pub, mKey.data())) {
        // A constructor that throws never reaches the destructor, so the key has to be wiped here.
        OPENSSL_cleanse(mKey.data(), mKey.size());
        throw std::invalid_argument("the private key is outside the curve's range");
    }
    mAddress = AddressOf(pub);
}

EthAccount::~EthAccount() { OPENSSL_cleanse(mKey.data(), mKey.size()); }

Bytes EthAccount::SignPersonal(const Bytes& message) const {
    const Hash digest = PersonalMessageHash(message);
    secp256k1_ecdsa_recoverable_signature sig;
    // With no nonce function given, the library derives the nonce from key and digest, so the same
    // message gives the same signature.
    if (!secp256k1_ecdsa_sign_recoverable(Context(), &sig, digest.data(), mKey.data(), nullptr, nullptr))
        throw std::runtime_error("signing failed");
    Bytes out(65);
    int recid = 0;
    secp256k1_ecdsa_recoverable_signature_serialize_compact(Context(), out.data(), &recid, &sig);
    out[64] = static_cast<std::uint8_t>(27 + recid);
    return out;
}

std::string RecoverPersonalSigner(const Bytes& message, const Bytes& signature) {
    if (signature.size() != 65) throw std::invalid_argument("a signature is 65 bytes");
    int v = signature[64];
    // Both numberings of the last byte are accepted: 28 becomes 1, and a plain 1 stays 1. Values 4
    // to 26 and those above 30 fail the range check.
    if (v >= 27) v -= 27;
    if (v < 0 || v > 3) throw std::invalid_argument("the signature's recovery id is out of range");
    secp256k1_ecdsa_recoverable_signature sig;
    if (!secp256k1_ecdsa_recoverable_signature_parse_compact(Context(), &sig, signature.data(), v))
        throw std::invalid_argument("the signature does not parse");
    const Hash digest = PersonalMessageHash(message);
    secp256k1_pubkey pub;
    if (!secp256k1_ecdsa_recover(Context(), &pub, &sig, digest.data()))
        throw std::invalid_argument("the signature does not recover to a key");
    return AddressOf(pub);
}

}  // namespace GCore::eth
