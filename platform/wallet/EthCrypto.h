#pragma once
// Ethereum's small primitives: Keccak-256 (the original padding, not SHA3-256), hexadecimal
// text, EIP-55 checksum addresses and a secp256k1 signing account with the "personal" message
// signature (the "\x19Ethereum Signed Message:\n" prefix) and its recovery.
//
// Thread-safe: nothing here keeps shared state.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace GCore::eth {

using Bytes = std::vector<std::uint8_t>;
using Hash = std::array<std::uint8_t, 32>;

Hash Keccak256(const std::uint8_t* data, std::size_t size);
inline Hash Keccak256(std::string_view text) {
    return Keccak256(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}
inline Hash Keccak256(const Bytes& bytes) { return Keccak256(bytes.data(), bytes.size()); }

// Lower-case hexadecimal without a prefix.
std::string ToHex(const std::uint8_t* data, std::size_t size);
inline std::string ToHex(const Bytes& b) { return ToHex(b.data(), b.size()); }
inline std::string ToHex(const Hash& h) { return ToHex(h.data(), h.size()); }
// Hexadecimal text with or without "0x"; throws std::invalid_argument for an odd length or a
// character that is not a hexadecimal digit.
Bytes FromHex(std::string_view text);

// The EIP-55 form of an address: 40 hexadecimal digits after an optional "0x" (any case).
// Throws std::invalid_argument naming the input for anything else.
std::string ToChecksumAddress(std::string_view addr);
// True for "0x" (or nothing) followed by exactly 40 hexadecimal digits.
bool IsHexAddress(std::string_view addr);

// The digest that personal_sign signs: Keccak-256 of the prefix, the decimal byte length and
// the message bytes.
Hash PersonalMessageHash(const Bytes& message);

// A signing account made from a secp256k1 private key. The key lives only in this object: it
// is never written out, logged or shown; copies are refused.
class EthAccount {
public:
    // key: 64 hexadecimal digits with or without "0x". Throws std::invalid_argument for a key
    // that is malformed or out of the curve's range (the message never carries the key).
    explicit EthAccount(std::string_view key);
    ~EthAccount();
    EthAccount(const EthAccount&) = delete;
    EthAccount& operator=(const EthAccount&) = delete;

    // "0x" and 40 lower-case hexadecimal digits.
    const std::string& Address() const { return mAddress; }
    // 65 bytes r | s | v with v = 27 + recovery id, over PersonalMessageHash(message).
    Bytes SignPersonal(const Bytes& message) const;

private:
    std::array<std::uint8_t, 32> mKey{};
    std::string mAddress;
};

// The address ("0x" + 40 lower-case digits) that made a 65-byte personal signature of message.
// Throws std::invalid_argument for a signature that does not recover.
std::string RecoverPersonalSigner(const Bytes& message, const Bytes& signature);

}  // namespace GCore::eth
