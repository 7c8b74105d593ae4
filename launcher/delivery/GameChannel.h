#pragma once
// GameChannel: the release channel a package was built for.
//
// GameChannelName gives the member name, or the decimal digits of a value that is no member.
// ParseGameChannel takes an exact-case member name or a decimal number (taken as the numeric
// value, member or not); anything else throws std::invalid_argument naming the text.

#include <cstdint>
#include <string>
#include <string_view>

namespace Client {

enum class GameChannel : int32_t {
    GC_TEST = 0,
    GC_GOOGLE = 1,
    GC_IOS = 2,
    GC_WALLET = 3,
};

std::string GameChannelName(GameChannel c);
GameChannel ParseGameChannel(std::string_view text);

}  // namespace Client
