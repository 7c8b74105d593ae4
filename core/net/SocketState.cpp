/*
 * Maps a connection state to its fixed name, with SS_UNKNOWN for values outside the enum.
 */
#include "core/net/SocketState.h"

const char* SocketStateName(SocketState state) {
    switch (state) {
    case SocketState::SS_CONNECTING: return "SS_CONNECTING";
    case SocketState::SS_CONNECTED: return "SS_CONNECTED";
    case SocketState::SS_DISCONNECTD: return "SS_DISCONNECTD";
    }
    return "SS_UNKNOWN";
}
