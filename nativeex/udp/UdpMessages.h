#pragma once
// Reliable UDP game messages on ENet, behind the six dl* entry points of the native library.
//
// A connection owns one ENet client host with a single peer. Every event (connected,
// disconnected, received) is delivered only from inside dlUpdate, synchronously on the calling
// thread; nothing runs on a thread of its own. Handles are checked against the live ones, so a
// stale or foreign handle is a no-op (or a false result), never a crash. Callbacks may call back
// into the entry points (dlSendData, dlClose, even dlDestroy); a nested dlUpdate does nothing,
// the outer one goes on delivering.
//
// Wire form of one message: one ENet packet holding the 16-bit message type (big-endian) and the
// payload. Packets shorter than 2 bytes are dropped.
//
// Priority and reliability use RakNet's numbering; ENet has no priorities and no
// reliable-unordered mode, so they map to ENet channels and flags:
//
//   reliability                              ENet flags                       channel
//   0 UNRELIABLE, 5 ..._WITH_ACK_RECEIPT      UNSEQUENCED | UNRELIABLE_FRAGMENT 1
//   1 UNRELIABLE_SEQUENCED                    UNRELIABLE_FRAGMENT (sequenced)   1
//   2 RELIABLE, 6 ..._WITH_ACK_RECEIPT        RELIABLE                          2
//   3 RELIABLE_ORDERED, 7 ..._WITH_ACK_RECEIPT RELIABLE                         0
//   4 RELIABLE_SEQUENCED                      RELIABLE                          3
//
// Reliable messages on one channel arrive in order; "reliable" (2) only gets its own channel so
// it never waits behind the ordered stream. Priorities 0 (immediate) to 3 (low) are accepted and
// all sent at once: every send flushes the host, so a round trip never waits for the next pump.
// Numbers outside these ranges make dlSendData return 0.
//
// Disconnect reasons: dlClose(reason) reports that reason at the next dlUpdate; a peer that
// disconnects reports the value it sent with its disconnect; a time-out or a refused connection
// reports DL_REASON_LOST.

#include <cstdint>

extern "C" {

typedef void (*DlOnConnected)(void* user);
typedef void (*DlOnDisconnected)(void* user, int32_t reason);
typedef void (*DlOnReceived)(void* user, uint16_t msgtp, int32_t len, const uint8_t* data);

/// A new connection, not yet connected [user: handed back unchanged as every callback's first
/// argument; callbacks opt]. Returns null only when ENet cannot be started.
void* dlGetConnection(void* user, DlOnConnected onConnected, DlOnDisconnected onDisconnected, DlOnReceived onReceived);
/// Starts connecting to host:port [host: NUL-terminated name or dotted address; port 1..65535].
/// Resolves the name on the calling thread. 1 when the attempt started, 0 otherwise (bad
/// handle, unresolvable name, bad port). An earlier connection of the handle is dropped first.
int32_t dlConnect(void* conn, const char* host, int32_t port);
/// Sends one message [data: length bytes, opt when length is 0]. 1 when queued and flushed,
/// 0 when not connected, on a bad handle, bad numbers or a refused packet.
int32_t dlSendData(void* conn, uint16_t msgtp, int32_t priority, int32_t reliability, uint32_t length,
                   const uint8_t* data);
/// Services the connection and delivers its events through the callbacks.
void dlUpdate(void* conn);
/// Ends the connection; the disconnect with this reason is delivered by the next dlUpdate.
void dlClose(void* conn, int32_t reason);
/// Frees the connection. The handle is dead afterwards.
void dlDestroy(void* conn);

}

/// Reason reported when the link is lost or the connection attempt fails.
constexpr int32_t DL_REASON_LOST = -2;
