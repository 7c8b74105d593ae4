#pragma once
// Writers of the two start-up records a package ships: the signed launch record "batc" and the
// encrypted server configuration "server_conf.conf". Used by the tests and by the demo
// package; the salt and the key text come from the same settings the host reads.
//
// SignLaunchRecord joins the items as "key=value" with "#" and appends the signature item
// "<signKey>=<MD5(body + salt) in lowercase hex>". Keys and values may not hold "#" or "="
// (std::invalid_argument): the record's form has no escape for them.
// SealServerConfig writes the object as compact JSON, encrypted under keyText; the expected
// digest the host must be given is CoreExtensions::CalMD5 of the returned bytes.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace records {

using Items = std::vector<std::pair<std::string, std::string>>;

std::string SignLaunchRecord(const Items& items, std::string_view salt, std::string_view signKey = "sign");

std::vector<uint8_t> SealServerConfig(const nlohmann::json& config, const std::string& keyText);

}  // namespace records
