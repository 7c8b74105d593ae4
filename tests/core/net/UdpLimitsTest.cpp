// The bounds the UDP transport puts on what a server can make the client hold: one packet at
// most the connection's payload bound plus its type, and no more than that waiting in the
// transport. The server here is an ENet host of the test's own, serviced on the test thread,
// so every allocation it makes happens before the client's memory is measured.
#include "nativeex/udp/UdpMessages.h"

#include "core/net/RaknetConnection.h"
#include "tests/support/net/UdpGameServer.h"

#include <enet/enet.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

using testsupport::PollUntil;

namespace {

constexpr size_t kPayloadBound = GCore::RaknetConnection::MAX_SIZE;  // 2 MiB
constexpr size_t kPacketBound = kPayloadBound + 2;                    // and the 16-bit type

struct Peer {
    ENetHost* host = nullptr;
    ENetPeer* client = nullptr;
    std::vector<uint16_t> received;  // types of the messages the client sent

    Peer() {
        EXPECT_EQ(enet_initialize(), 0);
        ENetAddress address{};
        enet_address_set_host_ip(&address, "127.0.0.1");
        address.port = 0;
        host = enet_host_create(&address, 1, 4, 0, 0);
        EXPECT_NE(host, nullptr);
    }
    ~Peer() {
        if (host) enet_host_destroy(host);
        enet_deinitialize();
    }
    void Serve() {
        ENetEvent event;
        while (enet_host_service(host, &event, 0) > 0) {
            if (event.type == ENET_EVENT_TYPE_CONNECT) client = event.peer;
            if (event.type == ENET_EVENT_TYPE_DISCONNECT && event.peer == client) client = nullptr;
            if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                if (event.packet->dataLength >= 2)
                    received.push_back(static_cast<uint16_t>(event.packet->data[0] << 8 | event.packet->data[1]));
                enet_packet_destroy(event.packet);
            }
        }
    }
    // One message of `payload` bytes (a pattern named by seed) behind a 16-bit type.
    void Send(uint16_t type, size_t payload, uint8_t channel, uint8_t seed) {
        ENetPacket* packet = enet_packet_create(nullptr, payload + 2, ENET_PACKET_FLAG_RELIABLE);
        ASSERT_NE(packet, nullptr);
        packet->data[0] = static_cast<enet_uint8>(type >> 8);
        packet->data[1] = static_cast<enet_uint8>(type);
        for (size_t i = 0; i < payload; ++i) packet->data[2 + i] = static_cast<enet_uint8>(seed + i * 13 + (i >> 10));
        ASSERT_EQ(enet_peer_send(client, channel, packet), 0);
        enet_host_flush(host);
    }
};

bool Pattern(const std::vector<uint8_t>& bytes, size_t payload, uint8_t seed) {
    if (bytes.size() != payload) return false;
    for (size_t i = 0; i < payload; ++i)
        if (bytes[i] != static_cast<uint8_t>(seed + i * 13 + (i >> 10))) return false;
    return true;
}

struct Client {
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> messages;
    int connects = 0;
    std::vector<int32_t> disconnects;
    void* conn = nullptr;

    Client() { conn = dlGetConnection(this, &OnConnected, &OnDisconnected, &OnReceived); }
    ~Client() { dlDestroy(conn); }
    static void OnConnected(void* user) { ++static_cast<Client*>(user)->connects; }
    static void OnDisconnected(void* user, int32_t reason) { static_cast<Client*>(user)->disconnects.push_back(reason); }
    static void OnReceived(void* user, uint16_t type, int32_t len, const uint8_t* data) {
        static_cast<Client*>(user)->messages.emplace_back(type, std::vector<uint8_t>(data, data + len));
    }
};

// Heap in use by this process, small blocks and mapped ones alike.
size_t HeapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

class UdpLimits : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(dlConnect(client.conn, "127.0.0.1", server.host->address.port), 1);
        ASSERT_TRUE(Pump([&] { return client.connects == 1 && server.client; }));
    }
    bool Pump(const std::function<bool()>& done) {
        return PollUntil(done, [&] {
            server.Serve();
            dlUpdate(client.conn);
        });
    }
    // True once a message of this type has arrived.
    bool Arrived(uint16_t type) const {
        for (const auto& m : client.messages)
            if (m.first == type) return true;
        return false;
    }

    Peer server;
    Client client;
};

TEST_F(UdpLimits, APacketAtTheBoundArrivesWhole) {
    server.Send(0x0101, kPacketBound - 2, 0, 7);
    ASSERT_TRUE(Pump([&] { return Arrived(0x0101); }));
    ASSERT_EQ(client.messages.size(), 1u);
    EXPECT_TRUE(Pattern(client.messages[0].second, kPayloadBound, 7));
}

TEST_F(UdpLimits, APacketPastTheBoundIsDroppedWithoutBeingHeld) {
    // Sent whole by the server (every fragment made and in flight) before the client's heap is
    // taken: what the client would hold for it is the packet's size, 2 MiB, at its first
    // fragment.
    server.Send(0x0202, kPacketBound - 1, 0, 9);
    const size_t before = HeapInUse();
    size_t highest = before;
    // Until the server has had to resend: the client refused its fragments.
    const bool resent = Pump([&] {
        highest = std::max(highest, HeapInUse());
        return !server.client || server.client->packetsLost > 0;
    });
    EXPECT_TRUE(resent);
    ASSERT_NE(server.client, nullptr);
    EXPECT_FALSE(Arrived(0x0202));
    EXPECT_LT(highest - before, kPayloadBound / 4) << "the client held the oversized packet";
    // The transport keeps the connection: the client is not told of a loss and its own
    // messages still reach the server. (What the server sends after the refused packet waits
    // behind it in the server's window until the server gives the peer up.)
    const uint8_t hello[2] = {1, 2};
    ASSERT_EQ(dlSendData(client.conn, 0x0404, 1, 2, sizeof hello, hello), 1);
    ASSERT_TRUE(Pump([&] { return std::find(server.received.begin(), server.received.end(), 0x0404) != server.received.end(); }));
    EXPECT_TRUE(client.disconnects.empty());
    EXPECT_FALSE(Arrived(0x0202));
}

TEST_F(UdpLimits, MoreWaitingThanTheBoundStillArrivesInOrder) {
    // Four messages of 1 MiB each, sent at once on two channels: more than the transport lets
    // wait at a time, so it takes them as the client hands them on, and loses none.
    for (uint8_t i = 0; i < 4; ++i) server.Send(uint16_t(0x0500 + i), 1u << 20, uint8_t(i % 2 ? 2 : 0), uint8_t(20 + i));
    ASSERT_TRUE(Pump([&] { return client.messages.size() == 4; }));
    for (uint8_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        bool found = false;
        for (const auto& m : client.messages)
            if (m.first == 0x0500 + i) found = Pattern(m.second, 1u << 20, uint8_t(20 + i));
        EXPECT_TRUE(found);
    }
    // Each channel in its own order.
    std::vector<uint16_t> ordered, other;
    for (const auto& m : client.messages) (m.first % 2 ? other : ordered).push_back(m.first);
    EXPECT_EQ(ordered, (std::vector<uint16_t>{0x0500, 0x0502}));
    EXPECT_EQ(other, (std::vector<uint16_t>{0x0501, 0x0503}));
}

}  // namespace
