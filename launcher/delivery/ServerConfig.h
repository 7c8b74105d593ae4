#pragma once
// The server configuration "server_conf.conf": per deployment the connection host, the content
// server and the wallet networks, and globally the database passwords and the script key.
//
// ReadServerConfig checks and opens the file's raw bytes, in this order:
//  1. their MD5, as 32 lowercase hexadecimal digits, must equal expectedDigest exactly, else
//     std::runtime_error "Error: check config file fail" (nothing is decrypted);
//  2. AES-128-CBC under keyText (AESEncryptor), decoded as UTF-8 JSON: one object;
//  3. the deployment's object is raw["group"][ServerGroupName(group)]; `conn` gives the
//     connection host, where "fc" stands for
//     "https://" account_id "." fc_middle "/" proj_name "-" group "/data/data/";
//  4. the content address is "https://" + PathJoin(cdn, "assets/" + group), every "\" made "/".
// Any other failure (wrong key, damaged padding, not JSON, not an object, a missing member)
// throws std::runtime_error whose text names the step or member but never quotes the
// decrypted content: the configuration holds passwords and keys, so neither the result nor
// any piece of the decrypted text is ever logged.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "launcher/delivery/ServerGroup.h"

namespace Client {

struct ServerConfigResult {
    nlohmann::json raw;     // the whole decrypted object (secret: never log it)
    nlohmann::json server;  // raw["group"][group name]
    std::string connHost;
    std::string assetURL;
};

ServerConfigResult ReadServerConfig(std::span<const uint8_t> bytes, std::string_view expectedDigest,
                                    const std::string& keyText, ServerGroup group);

/// The expected digest in the three pieces scripts see (10, 10 and 12 characters, in order).
/// Throws std::invalid_argument unless the digest is 32 lowercase hexadecimal digits; the
/// message does not quote it.
std::array<std::string, 3> DigestPieces(std::string_view digest);

/// One "/" between the parts unless the first is empty or already ends with "/".
std::string PathJoin(std::string_view first, std::string_view second);

/// A string's characters; a number or boolean gives its text form. Other kinds throw
/// std::runtime_error naming `what`.
std::string JsonText(const nlohmann::json& value, std::string_view what);

}  // namespace Client
