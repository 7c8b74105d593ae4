#include "nativeex/udp/UdpMessages.h"

#include "nativeex/Boundary.h"

#include <enet/enet.h>

#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

namespace {

constexpr size_t kChannels = 4;
// The largest message payload the host's connection takes (its receive buffer), plus the
// two-byte type. ENet's own defaults (32 MB per packet and of waiting data) would let a peer
// make us hold far more than any message can be.
constexpr size_t kMaxPayload = 2u << 20;
constexpr size_t kMaxPacket = kMaxPayload + 2;

struct UdpConnection {
    void* user = nullptr;
    DlOnConnected onConnected = nullptr;
    DlOnDisconnected onDisconnected = nullptr;
    DlOnReceived onReceived = nullptr;
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    bool connected = false;
    // A local close is reported by the next dlUpdate, not inside dlClose.
    bool closePending = false;
    int32_t closeReason = 0;
    bool inUpdate = false;
    bool destroyPending = false;
};

std::mutex gLiveLock;
std::unordered_set<UdpConnection*>& LiveSet() {
    static std::unordered_set<UdpConnection*> live;
    return live;
}

UdpConnection* Checked(void* handle) {
    std::lock_guard lock(gLiveLock);
    auto* conn = static_cast<UdpConnection*>(handle);
    return LiveSet().count(conn) ? conn : nullptr;
}

bool StartEnet() {
    static const bool ok = enet_initialize() == 0;
    return ok;
}

void DropPeer(UdpConnection& c) {
    if (c.peer) {
        enet_peer_reset(c.peer);
        c.peer = nullptr;
    }
    c.connected = false;
}

void Free(UdpConnection* c) {
    {
        std::lock_guard lock(gLiveLock);
        LiveSet().erase(c);
    }
    if (c->peer) {
        enet_peer_disconnect_now(c->peer, 0);
        c->peer = nullptr;
    }
    if (c->host) enet_host_destroy(c->host);
    delete c;
}

bool MapReliability(int32_t reliability, enet_uint32& flags, enet_uint8& channel) {
    switch (reliability) {
    case 0:
    case 5: flags = ENET_PACKET_FLAG_UNSEQUENCED | ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT; channel = 1; return true;
    case 1: flags = ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT; channel = 1; return true;
    case 2:
    case 6: flags = ENET_PACKET_FLAG_RELIABLE; channel = 2; return true;
    case 3:
    case 7: flags = ENET_PACKET_FLAG_RELIABLE; channel = 0; return true;
    case 4: flags = ENET_PACKET_FLAG_RELIABLE; channel = 3; return true;
    default: return false;
    }
}

void Deliver(UdpConnection& c, const ENetEvent& event) {
    switch (event.type) {
    case ENET_EVENT_TYPE_CONNECT:
        if (event.peer != c.peer) return;
        c.connected = true;
        if (c.onConnected) c.onConnected(c.user);
        break;
    case ENET_EVENT_TYPE_DISCONNECT: {
        if (event.peer != c.peer) return;
        // ENet reports 0 both for a time-out and for a refused attempt.
        const int32_t reason = event.data == 0 ? DL_REASON_LOST : static_cast<int32_t>(event.data);
        c.peer = nullptr;
        c.connected = false;
        if (c.onDisconnected) c.onDisconnected(c.user, reason);
        break;
    }
    case ENET_EVENT_TYPE_RECEIVE: {
        ENetPacket* packet = event.packet;
        if (event.peer == c.peer && packet->dataLength >= 2 && packet->dataLength - 2 <= INT32_MAX && c.onReceived) {
            const uint16_t type = static_cast<uint16_t>(packet->data[0] << 8 | packet->data[1]);
            c.onReceived(c.user, type, static_cast<int32_t>(packet->dataLength - 2), packet->data + 2);
        }
        enet_packet_destroy(packet);
        break;
    }
    case ENET_EVENT_TYPE_NONE: break;
    }
}

void Update(UdpConnection& c) {
    c.inUpdate = true;
    for (;;) {
        if (c.destroyPending) break;
        if (c.closePending) {
            c.closePending = false;
            if (c.onDisconnected) c.onDisconnected(c.user, c.closeReason);
            continue;
        }
        if (!c.host) break;
        ENetEvent event;
        const int got = enet_host_service(c.host, &event, 0);
        if (got <= 0) break;
        Deliver(c, event);
    }
    c.inUpdate = false;
}

UdpConnection& Live(void* handle, const char* what = "UDP connection") {
    UdpConnection* c = Checked(handle);
    if (!c) throw nx::Failure(std::string(what) + " is not a live connection");
    return *c;
}

} // namespace

// Every entry point runs inside nx::guard: a failure returns the failure value and leaves its
// reason for nx_last_error(); no exception reaches the caller.
extern "C" {

void* dlGetConnection(void* user, DlOnConnected onConnected, DlOnDisconnected onDisconnected, DlOnReceived onReceived) {
    return nx::guard("dlGetConnection", static_cast<void*>(nullptr), [&]() -> void* {
        if (!StartEnet()) throw nx::Failure("ENet could not be started");
        auto* c = new UdpConnection;
        c->user = user;
        c->onConnected = onConnected;
        c->onDisconnected = onDisconnected;
        c->onReceived = onReceived;
        std::lock_guard lock(gLiveLock);
        LiveSet().insert(c);
        return c;
    });
}

int32_t dlConnect(void* conn, const char* host, int32_t port) {
    return nx::guardStatus("dlConnect", [&] {
        UdpConnection& c = Live(conn);
        if (!host) throw nx::Failure("host is null");
        if (port <= 0 || port > 65535) throw nx::Failure("port " + std::to_string(port) + " is out of range");
        ENetAddress address{};
        if (enet_address_set_host(&address, host) != 0) throw nx::Failure(std::string("host ") + host + " could not be resolved");
        address.port = static_cast<enet_uint16>(port);
        DropPeer(c);
        c.closePending = false;
        if (!c.host) {
            c.host = enet_host_create(nullptr, 1, kChannels, 0, 0);
            if (!c.host) throw nx::Failure("ENet client host could not be made");
            c.host->maximumPacketSize = kMaxPacket;
            c.host->maximumWaitingData = kMaxPacket;
        }
        c.peer = enet_host_connect(c.host, &address, kChannels, 0);
        if (!c.peer) throw nx::Failure("ENet refused the connection attempt");
        enet_host_flush(c.host);
    });
}

int32_t dlSendData(void* conn, uint16_t msgtp, int32_t priority, int32_t reliability, uint32_t length,
                   const uint8_t* data) {
    return nx::guardStatus("dlSendData", [&] {
        UdpConnection& c = Live(conn);
        if (!c.connected || !c.peer) throw nx::Failure("not connected");
        if (length > 0 && !data) throw nx::Failure("data is null");
        if (priority < 0 || priority > 3) throw nx::Failure("priority " + std::to_string(priority) + " is not 0 to 3");
        enet_uint32 flags = 0;
        enet_uint8 channel = 0;
        if (!MapReliability(reliability, flags, channel))
            throw nx::Failure("reliability " + std::to_string(reliability) + " is not 0 to 7");
        if (length > UINT32_MAX - 2) throw nx::Failure("message is too large");
        ENetPacket* packet = enet_packet_create(nullptr, static_cast<size_t>(length) + 2, flags);
        if (!packet) throw nx::Failure("packet could not be made");
        packet->data[0] = static_cast<enet_uint8>(msgtp >> 8);
        packet->data[1] = static_cast<enet_uint8>(msgtp & 0xFF);
        if (length > 0) std::memcpy(packet->data + 2, data, length);
        if (enet_peer_send(c.peer, channel, packet) != 0) {
            enet_packet_destroy(packet);
            throw nx::Failure("ENet refused the message");
        }
        enet_host_flush(c.host);
    });
}

void dlUpdate(void* conn) {
    nx::guardStatus("dlUpdate", [&] {
        UdpConnection& c = Live(conn);
        if (c.inUpdate) return;  // nested inside a callback: the outer pump goes on delivering
        Update(c);
        if (c.destroyPending) Free(&c);
    });
}

void dlClose(void* conn, int32_t reason) {
    nx::guardStatus("dlClose", [&] {
        UdpConnection& c = Live(conn);
        // Send what is queued, then tell the peer; the local report waits for the next pump so
        // that it arrives on the same road as every other event. A connection without a peer
        // (never connected, or already lost) still reports the close, so the owner always
        // learns that it ended.
        if (c.peer) {
            enet_host_flush(c.host);
            enet_peer_disconnect_now(c.peer, static_cast<enet_uint32>(reason));
            c.peer = nullptr;
        }
        c.connected = false;
        c.closePending = true;
        c.closeReason = reason;
    });
}

void dlDestroy(void* conn) {
    nx::guardStatus("dlDestroy", [&] {
        UdpConnection& c = Live(conn);
        if (c.inUpdate) {
            c.destroyPending = true;
            std::lock_guard lock(gLiveLock);
            LiveSet().erase(&c);  // dead for every later call; freed when the outer pump unwinds
            return;
        }
        Free(&c);
    });
}

}
