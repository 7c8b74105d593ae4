#pragma once
// Loss codes handed to the TCP session's disconnect callback.

#include <cstdint>

enum TcpDisconnectedError : int32_t {
    TdeForRelogin = -10,    ///< closed by its owner for a new login; the session never uses it itself
    TdeLocalNetError = -11, ///< the connection could not be made, failed, or the link was lost
};
