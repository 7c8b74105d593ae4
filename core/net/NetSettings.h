#pragma once
// Applies the host settings that the transports read: the TCP session server's public key
// (settings key "tcpSessionPublicKey", XML key text, defaulting to the built-in one) and the
// HTTPS CA bundle of the HTTP post queue (settings "caFile", empty for the system's).
// Call on the main thread at start-up, before any transport is used.

namespace engine {
class Settings;
}

/// The settings key of the TCP session server's public key.
inline constexpr const char* kTcpSessionPublicKey = "tcpSessionPublicKey";

/// Declares the transports' keys with their defaults (idempotent).
void DeclareNetKeys();
/// Declares the keys, then copies the values into EncryptTools and HttpSender.
void ApplyNetSettings(const engine::Settings& settings);
