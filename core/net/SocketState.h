#pragma once
// Connection state shared by every transport (UDP connection, TCP session). The names are the
// ones scripts see, spelling included.

#include <cstdint>

enum class SocketState : int32_t {
    SS_CONNECTING = 0,  ///< a connection is being made (also the state of a fresh UDP connection)
    SS_CONNECTED = 1,   ///< messages flow
    SS_DISCONNECTD = 2, ///< not connected
};

/// The state's name as scripts and logs show it ("SS_CONNECTED").
const char* SocketStateName(SocketState state);

namespace script {
template <class T> class Class;
}
/// Script binding (core/net/NetBindings.cpp): the three named constants.
void BindSocketState(script::Class<SocketState>& c);
