#pragma once
// The wire of a WalletConnect-style session: the connection URI
// ("wc:<topic>@1?bridge=<url-encoded bridge>&key=<64 hex digits>"), the bridge's publish and
// subscribe messages, and the session's encrypted JSON-RPC payloads (AES-256-CBC with a fresh
// IV, authenticated by HMAC-SHA256 over ciphertext and IV, both under the session key):
//   {"data": "<hex ciphertext>", "hmac": "<hex>", "iv": "<hex>"}
// Thread-safe; throws std::invalid_argument with the reason for anything malformed.

#include <array>
#include <cstdint>
#include <string>

namespace GCore::wallet {

using SessionKey = std::array<std::uint8_t, 32>;

SessionKey NewSessionKey();
// A random identifier in the UUID text form.
std::string NewId();

std::string MakeUri(const std::string& topic, const std::string& bridge, const SessionKey& key);
struct UriParts {
    std::string topic;
    std::string version;
    std::string bridge;
    SessionKey key{};
};
UriParts ParseUri(const std::string& uri);
// The URI with the key's digits replaced, for logs.
std::string RedactUri(const std::string& uri);

std::string UrlEncode(const std::string& text);
std::string UrlDecode(const std::string& text);

// Bridge messages (JSON text).
std::string SubscribeMessage(const std::string& topic);
std::string PublishMessage(const std::string& topic, const std::string& payload);

std::string Encrypt(const SessionKey& key, const std::string& plaintext);
// Throws for a payload that is not of the form above or whose HMAC does not match.
std::string Decrypt(const SessionKey& key, const std::string& payload);

}  // namespace GCore::wallet
