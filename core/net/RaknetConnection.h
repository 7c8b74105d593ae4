#pragma once
// The scripts' client connection to a game server over the native library's reliable UDP
// message transport. A game message is a 16-bit type and a byte payload.
//
// Owns the native connection (made by the constructor, freed by Destroy or the destructor) and
// one receive arena, `Data`, of MAX_SIZE bytes: each inbound payload is copied once into the
// arena and handed to ReceiveCb as (type, arena, offset, length), so receiving allocates nothing
// per message. A payload stays valid until the write position wraps over it; keep a copy to
// hold it longer. Payloads of MAX_SIZE bytes or more, or longer than the arena currently in
// `Data`, are refused and logged; the connection is unaffected.
//
// Every event (connected, disconnected, received) arrives inside HandleMsgs, Connect (on
// failure) or Close, on the calling thread: one thread only, no locks. Unset callbacks are
// skipped; an exception a callback throws is logged and goes no further (it would otherwise
// unwind through the native library). Messages are sent only while SS_CONNECTED; otherwise they
// are dropped without notice. Priority and reliability use RakNet's numbering (1 high,
// 3 reliable-ordered by default); nativeex/udp/UdpMessages.h maps them to the transport.
// Throws std::runtime_error from the constructor when the native library cannot be loaded; the
// library is the one NativeDll loads (NativeDll::library(), from its configured path).

#include "core/net/SocketState.h"
#include "core/script/Object.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace script {
template <class T> class Class;
}

namespace GCore {

class RaknetConnection {
public:
    /// A byte buffer shared with scripts (a JavaScript ArrayBuffer over the same bytes).
    using ArrayBuffer = script::ArrayBuffer;
    using ReceiveCallback = std::function<void(int32_t msgtp, ArrayBuffer data, int32_t offset, int32_t length)>;
    using ConnectedCallback = std::function<void(bool connected)>;
    using DisconnectedCallback = std::function<void(int32_t reason)>;

    static constexpr const char* mPluginName = "NativeEx";
    /// Size of the receive arena and the bound on inbound payloads, in bytes.
    static constexpr int32_t MAX_SIZE = 2097152;

    RaknetConnection();
    ~RaknetConnection();
    RaknetConnection(const RaknetConnection&) = delete;
    RaknetConnection& operator=(const RaknetConnection&) = delete;

    SocketState State() const { return mState; }
    /// Starts connecting [host: name or dotted address; port: 1..65535]. A refused attempt
    /// (bad name or port) sets SS_DISCONNECTD and pumps once.
    void Connect(const std::string& host, int32_t port);
    /// Sends buffers while connected; a native send failure closes the connection.
    void SendMsg(uint16_t msgtp, const std::vector<uint8_t>& buffers, int32_t priority = 1, int32_t reliabletp = 3);
    /// SendMsg(msgtp, the bytes scripts see in ab, 1, 3); `reliable` has no effect.
    void SendBuffer(uint16_t msgtp, const ArrayBuffer& ab, bool reliable);
    /// Pumps the connection unless SS_DISCONNECTD; events arrive inside.
    void HandleMsgs();
    /// Ends the connection unless SS_DISCONNECTD; the disconnect (reason -1) arrives in this
    /// pump or a later one.
    void Close();
    /// HandleMsgs, Close, clears the callbacks and frees the native connection.
    void Destroy();

    ReceiveCallback ReceiveCb;
    ConnectedCallback OnConnectedCb;
    DisconnectedCallback OnDisconnectedCb;
    /// The receive arena [settable; its byte count bounds what fits; a null one refuses all].
    ArrayBuffer Data;

    /// Write position in the arena.
    int32_t DataOffset() const { return mDataOffset; }

private:
    struct Entries;
    static const Entries& LoadEntries();
    static void OnConnected(void* user);
    static void OnDisconnected(void* user, int32_t reason);
    static void OnReceived(void* user, uint16_t msgtp, int32_t len, const uint8_t* data);
    void Received(uint16_t msgtp, int32_t len, const uint8_t* data);

    SocketState mState = SocketState::SS_CONNECTING;
    void* mPtr = nullptr;
    int32_t mDataOffset = 0;
    void* mHandle = nullptr;  // object handle naming this connection in native callbacks
    const Entries* mDl = nullptr;  // the library's entry points this connection was made with
};

/// Script binding (core/net/NetBindings.cpp).
void BindRaknetConnection(script::Class<RaknetConnection>& c);

} // namespace GCore
