/*
 * Verifies a launch record and extracts the settings it carries. CheckLaunchRecord splits off the
 * last item, recomputes the digest over the rest with LaunchRecordSignature, and reads the other
 * items only when the two agree. Its result goes to ApplyLaunchRecord, which overwrites just the
 * values that were present.
 */
#include "launcher/delivery/LaunchRecord.h"

#include <stdexcept>

#include "engine/Log.h"
#include "foundation/Md5Hex.h"

namespace Client {

namespace {

// The piece after the first "=" up to the next "=" (or the end); nullopt without any "=".
std::optional<std::string_view> valueOf(std::string_view item) {
    // "channel=1=x" gives "1", and "codev=" gives an empty value that still counts as present.
    auto eq = item.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    std::string_view rest = item.substr(eq + 1);
    auto eq2 = rest.find('=');
    return eq2 == std::string_view::npos ? rest : rest.substr(0, eq2);
}

}  // namespace

std::string LaunchRecordSignature(std::string_view body, std::string_view salt) {
    std::string salted;
    salted.reserve(body.size() + salt.size());
    salted.append(body).append(salt);
    return CoreExtensions::CalMD5(std::string_view(salted));
}

std::optional<LaunchRecordValues> CheckLaunchRecord(std::string_view text, std::string_view salt) {
    auto lastHash = text.rfind('#');
    if (lastHash == std::string_view::npos) throw std::runtime_error("launch record has no \"#\" separator");
    auto expected = valueOf(text.substr(lastHash + 1));
    if (!expected) throw std::runtime_error("launch record's signature item has no \"=\"");
    std::string_view body = text.substr(0, lastHash);

    if (LaunchRecordSignature(body, salt) != *expected) {
        engine::Log::info("key not pair");
        return std::nullopt;
    }

    LaunchRecordValues values;
    std::size_t start = 0;
    // For "codev=1.2#channel=2" (19 bytes) the items end at 9 and 19, and start becomes 10 and
    // then 20, which ends the loop. An empty body makes one pass with an empty item, which has no
    // "=" and is skipped.
    while (start <= body.size()) {
        auto end = body.find('#', start);
        if (end == std::string_view::npos) end = body.size();
        std::string_view item = body.substr(start, end - start);
        start = end + 1;
        auto value = valueOf(item);
        if (!value) continue;
        std::string_view key = item.substr(0, item.find('='));
        // The enum readers quote what they were given; the record's values stay out of the text.
        try {
            if (key == "codev")
                values.codeVersion = std::string(*value);
            else if (key == "channel")
                values.channel = ParseGameChannel(*value);
            else if (key == "host")
                values.server = ParseServerGroup(*value);
        } catch (const std::invalid_argument&) {
            throw std::invalid_argument("launch record: the " + std::string(key) + " value is not a " +
                                        (key == "channel" ? "GameChannel" : "ServerGroup") + " member");
        }
    }
    return values;
}

void ApplyLaunchRecord(const LaunchRecordValues& values, std::string& codeVersion, GameChannel& channel,
                       ServerGroup& server) {
    // Tests presence, not content: an empty code version in the record still replaces the
    // caller's.
    if (values.codeVersion) codeVersion = *values.codeVersion;
    if (values.channel) channel = *values.channel;
    if (values.server) server = *values.server;
}

}  // namespace Client
