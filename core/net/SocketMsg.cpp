/*
 * Builds a zero-filled message and rejects a negative length before the size_t conversion.
 */
#include "core/net/SocketMsg.h"

#include <stdexcept>

SocketMsg::SocketMsg(int32_t type, int32_t len) : msgType(type) {
    if (len < 0) throw std::invalid_argument("message length must not be negative");
    data.assign(static_cast<size_t>(len), 0);
}
