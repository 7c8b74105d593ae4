#pragma once
// ServerGroup: the deployment a package talks to. Member names are used as text (keys of the
// server configuration, parts of server addresses), so the name functions are the contract.
//
// ServerGroupName gives the member name, or the decimal digits of a value that is no member.
// ParseServerGroup takes an exact-case member name or a decimal number (taken as the numeric
// value, member or not); anything else throws std::invalid_argument naming the text.

#include <cstdint>
#include <string>
#include <string_view>

namespace Client {

enum class ServerGroup : int32_t {
    local = 0,
    dev = 1,
    dev2 = 2,
    aliyun = 3,
    amazonrelease = 4,
    amazonvt1 = 5,
};

std::string ServerGroupName(ServerGroup g);
ServerGroup ParseServerGroup(std::string_view text);

}  // namespace Client
