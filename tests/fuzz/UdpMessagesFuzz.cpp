// What a game server sends on the UDP connection: the input is a run of packets, each sent
// whole by a loopback ENet peer and taken apart by the connection (type, payload, the receive
// arena). Input: one byte that sizes the receive arena (8 + 64 * n bytes, or the connection's
// own arena for 0), then packets of a big-endian 16-bit length and that many bytes (the last
// one takes what is left). Every packet of 2 bytes or more whose payload fits the arena must
// reach the script callback with its type and bytes, in order, at a place inside the arena.
#include <enet/enet.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>

#include "core/net/RaknetConnection.h"
#include "core/world/NativeDll.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

using GCore::RaknetConnection;

struct Message {
    int32_t type;
    std::vector<uint8_t> payload;
    bool operator==(const Message&) const = default;
};

// Sent after the input's packets on the same ordered channel: when it arrives, all have.
const std::vector<uint8_t> kEnd = {0xFF, 0xFF, 'f', 'u', 'z', 'z', '-', 'e', 'n', 'd'};

struct Loopback {
    ENetHost* server = nullptr;
    ENetPeer* peer = nullptr;  // the connection, as the server sees it
    std::unique_ptr<RaknetConnection> client;
    std::vector<Message> got;
    bool ended = false;
    int32_t arena = 0;

    Loopback() {
        GCore::NativeDll::setLibraryPath(fuzz::nativeLibrary());
        if (enet_initialize() != 0) std::abort();
        ENetAddress address{};
        enet_address_set_host_ip(&address, "127.0.0.1");
        address.port = 0;
        server = enet_host_create(&address, 4, 4, 0, 0);
        if (!server) {
            std::fprintf(stderr, "fuzz: no loopback ENet server\n");
            std::abort();
        }
    }

    void Serve() {
        ENetEvent event;
        while (enet_host_service(server, &event, 0) > 0) {
            if (event.type == ENET_EVENT_TYPE_CONNECT) peer = event.peer;
            if (event.type == ENET_EVENT_TYPE_DISCONNECT && event.peer == peer) peer = nullptr;
            if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
        }
    }

    void Pump() {
        Serve();
        client->HandleMsgs();
    }

    void Connect() {
        client = std::make_unique<RaknetConnection>();
        client->ReceiveCb = [this](int32_t type, RaknetConnection::ArrayBuffer data, int32_t offset, int32_t length) {
            if (offset < 0 || length < 0 || int64_t(offset) + length > data.Count()) {
                std::fprintf(stderr, "fuzz: payload at %d (%d bytes) outside an arena of %d\n", offset, length, data.Count());
                std::abort();
            }
            std::vector<uint8_t> payload(data.Data() + offset, data.Data() + offset + length);
            if (type == 0xFFFF && payload == std::vector<uint8_t>(kEnd.begin() + 2, kEnd.end())) {
                ended = true;
                return;
            }
            got.push_back({type, std::move(payload)});
        };
        peer = nullptr;
        client->Connect("127.0.0.1", server->address.port);
        fuzz::pumpUntil([this] { return client->State() == SocketState::SS_CONNECTED && peer; }, [this] { Pump(); },
                        "the UDP connection");
    }

    void Send(const std::uint8_t* bytes, std::size_t size) {
        ENetPacket* packet = enet_packet_create(bytes, size, ENET_PACKET_FLAG_RELIABLE);
        if (!packet || enet_peer_send(peer, 0, packet) != 0) std::abort();
        enet_host_flush(server);
    }
};

// Kept for the whole run and never torn down: the native library's own statics may be gone
// by the time this one's destructor would run.
Loopback& Link() {
    static Loopback* link = new Loopback;
    return *link;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    Loopback& link = Link();
    if (!link.client || link.client->State() != SocketState::SS_CONNECTED || !link.peer) link.Connect();
    const int32_t arena = data[0] == 0 ? RaknetConnection::MAX_SIZE : 8 + 64 * int32_t(data[0]);
    link.client->Data = RaknetConnection::ArrayBuffer(std::make_shared<std::vector<uint8_t>>(std::size_t(arena)));
    link.got.clear();
    link.ended = false;

    std::vector<Message> expected;
    std::size_t at = 1;
    while (at < size) {
        std::size_t len = size - at;
        if (len >= 2) {
            const std::size_t declared = std::size_t(data[at]) << 8 | data[at + 1];
            at += 2;
            len = std::min(declared, size - at);
        }
        const std::uint8_t* packet = data + at;
        at += len;
        if (len == kEnd.size() && std::memcmp(packet, kEnd.data(), len) == 0) continue;  // not the input's to send
        if (len == 0) continue;  // ENet sends no empty packet
        link.Send(packet, len);
        if (len >= 2 && int64_t(len) - 2 <= arena)
            expected.push_back({int32_t(packet[0]) << 8 | packet[1], std::vector<uint8_t>(packet + 2, packet + len)});
    }
    link.Send(kEnd.data(), kEnd.size());
    fuzz::pumpUntil([&] { return link.ended || !link.peer; }, [&] { link.Pump(); }, "the UDP messages");
    if (!link.ended) return 0;  // the link was lost on the way; nothing to compare
    if (link.got != expected) {
        std::fprintf(stderr, "fuzz: %zu messages delivered, %zu expected\n", link.got.size(), expected.size());
        std::abort();
    }
    return 0;
}
