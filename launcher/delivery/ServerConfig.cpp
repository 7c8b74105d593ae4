/*
 * Turns the raw bytes of an encrypted configuration into the addresses and JSON objects that
 * callers use. ReadServerConfig is a chain whose order matters: digest, decryption, parsing,
 * choice of the deployment object, then the addresses built from its members. The small helpers
 * look a member up, turn it into text and put the place they were looking at into the error. A
 * failure leaves by exception, so a half-filled result is not returned.
 */
#include "launcher/delivery/ServerConfig.h"

#include "engine/JsonBounds.h"
#include <algorithm>
#include <stdexcept>

#include "core/net/AESEncryptor.h"
#include "foundation/Md5Hex.h"

namespace Client {

namespace {

// Returns a reference into obj, so the result is usable only while obj lives and that member stays
// in place. The error names the missing member and its surroundings but quotes no values.
const nlohmann::json& member(const nlohmann::json& obj, const std::string& name, std::string_view where) {
    auto it = obj.find(name);
    if (it == obj.end())
        throw std::runtime_error("server configuration: " + std::string(where) + " has no \"" + name + "\" member");
    return *it;
}

std::string textMember(const nlohmann::json& obj, const std::string& name, std::string_view where) {
    return JsonText(member(obj, name, where), std::string(where) + " member \"" + name + "\"");
}

}  // namespace

std::array<std::string, 3> DigestPieces(std::string_view digest) {
    const bool hex = digest.size() == 32 && digest.find_first_not_of("0123456789abcdef") == std::string_view::npos;
    if (!hex) throw std::invalid_argument("the expected digest is not 32 lowercase hexadecimal digits");
    // The last piece takes the rest from offset 20, which the length check above makes 12
    // characters; joining the three in order gives the digest back.
    return {std::string(digest.substr(0, 10)), std::string(digest.substr(10, 10)), std::string(digest.substr(20))};
}

std::string PathJoin(std::string_view first, std::string_view second) {
    std::string out(first);
    if (!out.empty() && out.back() != '/') out += '/';
    out += second;
    return out;
}

std::string JsonText(const nlohmann::json& value, std::string_view what) {
    if (value.is_string()) return value.get<std::string>();
    // dump() gives 12 for the number 12 and true for a boolean, but would put quotes around a
    // string, hence the separate branch above. Null, arrays and objects fall through to the throw.
    if (value.is_number() || value.is_boolean()) return value.dump();
    throw std::runtime_error("server configuration: " + std::string(what) + " is not a text, number or boolean");
}

ServerConfigResult ReadServerConfig(std::span<const uint8_t> bytes, std::string_view expectedDigest,
                                    const std::string& keyText, ServerGroup group) {
    if (CoreExtensions::CalMD5(bytes) != expectedDigest) throw std::runtime_error("Error: check config file fail");

    std::vector<uint8_t> plain;
    try {
        plain = AESEncryptor(keyText).AESDecrypt(bytes);
    } catch (const std::exception&) {
        // The caught exception's own text is dropped, so nothing from the decryption step reaches
        // the message.
        throw std::runtime_error("server configuration: decryption failed (wrong key or damaged file)");
    }

    ServerConfigResult r;
    try {
        r.raw = nlohmann::json::parse(plain.begin(), plain.end());
    } catch (const nlohmann::json::parse_error& e) {
        // The parser's own text quotes the bytes it read last; only the position is kept.
        throw std::runtime_error("server configuration: not valid JSON (at byte " + std::to_string(e.byte) + ")");
    }
    engine::requireJsonDepth(r.raw, "server configuration");
    std::fill(plain.begin(), plain.end(), uint8_t{0});
    if (!r.raw.is_object()) throw std::runtime_error("server configuration: the top level is not a JSON object");

    const std::string g = ServerGroupName(group);
    const nlohmann::json& groups = member(r.raw, "group", "the top level");
    if (!groups.is_object()) throw std::runtime_error("server configuration: \"group\" is not a JSON object");
    const nlohmann::json& server = member(groups, g, "\"group\"");
    if (!server.is_object())
        throw std::runtime_error("server configuration: deployment \"" + g + "\" is not a JSON object");
    // A copy, since `server` refers into r.raw: later changes to r.raw do not show in r.server.
    r.server = server;

    const std::string where = "deployment \"" + g + "\"";
    r.connHost = textMember(r.server, "conn", where);
    if (r.connHost == "fc") {
        r.connHost = "https://" + textMember(r.server, "account_id", where) + "." +
                     textMember(r.server, "fc_middle", where) + "/" + textMember(r.raw, "proj_name", "the top level") +
                     "-" + g + "/data/data/";
    }

    r.assetURL = "https://" + PathJoin(textMember(r.server, "cdn", where), "assets/" + g);
    std::replace(r.assetURL.begin(), r.assetURL.end(), '\\', '/');
    return r;
}

}  // namespace Client
