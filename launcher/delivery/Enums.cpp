/*
 * Converts the launcher's two enumerations to text and back, with one table per enumeration
 * serving both directions. A new member needs a row here; without it the value is written as
 * digits and its name is refused by the parser.
 */
#include <array>
#include <utility>

#include "launcher/delivery/EnumText.h"
#include "launcher/delivery/GameChannel.h"
#include "launcher/delivery/ServerGroup.h"

namespace Client {

namespace {

constexpr std::array<std::pair<ServerGroup, const char*>, 6> kGroups{{
    {ServerGroup::local, "local"},
    {ServerGroup::dev, "dev"},
    {ServerGroup::dev2, "dev2"},
    {ServerGroup::aliyun, "aliyun"},
    {ServerGroup::amazonrelease, "amazonrelease"},
    {ServerGroup::amazonvt1, "amazonvt1"},
}};

constexpr std::array<std::pair<GameChannel, const char*>, 4> kChannels{{
    {GameChannel::GC_TEST, "GC_TEST"},
    {GameChannel::GC_GOOGLE, "GC_GOOGLE"},
    {GameChannel::GC_IOS, "GC_IOS"},
    {GameChannel::GC_WALLET, "GC_WALLET"},
}};

}  // namespace

std::string ServerGroupName(ServerGroup g) { return detail::enumName(kGroups, g); }
ServerGroup ParseServerGroup(std::string_view text) { return detail::parseEnum(kGroups, text, "ServerGroup"); }

std::string GameChannelName(GameChannel c) { return detail::enumName(kChannels, c); }
// "GC_IOS" and "2" both give GC_IOS; "9" gives the value 9, which GameChannelName writes back as
// "9".
GameChannel ParseGameChannel(std::string_view text) { return detail::parseEnum(kChannels, text, "GameChannel"); }

}  // namespace Client
