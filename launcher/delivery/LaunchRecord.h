#pragma once
// The launch record "batc": which code version, release channel and deployment a package
// belongs to, protected by a salted digest.
//
// Form: UTF-8 items "key=value" separated by "#". The body is everything before the last "#";
// the last item carries, after its first "=" (up to a second "=", if any), the expected
// digest: 32 lowercase hexadecimal digits of MD5(body bytes + salt), compared exactly.
//
// CheckLaunchRecord:
//  - a text with no "#", or whose last item has no "=", throws std::runtime_error (a broken
//    record stops the start-up);
//  - a digest that does not match writes "key not pair" to the engine's plain log and gives
//    nullopt: nothing is to be applied;
//  - otherwise the body's items are read in order: `codev`, `channel` (GameChannel member
//    name or decimal number) and `host` (ServerGroup likewise); a later item overrides an
//    earlier one; other keys and items without "=" are skipped. A `channel` or `host` value
//    that names no member throws std::invalid_argument.
// The salt and the record's text are never logged or put into an error message.

#include <optional>
#include <string>
#include <string_view>

#include "launcher/delivery/GameChannel.h"
#include "launcher/delivery/ServerGroup.h"

namespace Client {

struct LaunchRecordValues {
    std::optional<std::string> codeVersion;
    std::optional<GameChannel> channel;
    std::optional<ServerGroup> server;
};

/// The digest the record's last item must carry for this body and salt.
std::string LaunchRecordSignature(std::string_view body, std::string_view salt);

std::optional<LaunchRecordValues> CheckLaunchRecord(std::string_view text, std::string_view salt);

/// Copies the values the record carries over the given ones; absent values leave theirs.
void ApplyLaunchRecord(const LaunchRecordValues& values, std::string& codeVersion, GameChannel& channel,
                       ServerGroup& server);

}  // namespace Client
