#pragma once
// A typed message of the TCP session: its 32-bit type and its bytes. A plain value for owners
// that queue messages; the session itself does not use it.

#include <cstdint>
#include <vector>

struct SocketMsg {
    int32_t msgType = 0;
    std::vector<uint8_t> data;

    SocketMsg() = default;
    /// A message of len zero bytes [Limits: len >= 0].
    SocketMsg(int32_t type, int32_t len);
    SocketMsg(int32_t type, std::vector<uint8_t> bytes) : msgType(type), data(std::move(bytes)) {}
};
