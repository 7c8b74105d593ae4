// The ENet message transport behind the six UDP entry points of the native library, driven
// through its C ABI against a loopback ENet server.
#include "nativeex/udp/UdpMessages.h"

#include "nativeex/NativeEx.h"

#include "tests/support/net/UdpGameServer.h"
#include "tests/support/net/UdpRelay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testsupport::PollUntil;
using testsupport::UdpGameServer;

namespace {

// Records what the callbacks report so that a test can compare it afterwards. Its own address is
// the user pointer given to the library, so an instance must stay where it was built for as long
// as the handle lives.
struct Client {
    int connects = 0;
    std::vector<int32_t> disconnects;
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> messages;
    void* conn = nullptr;
    // Optional reaction run inside the received callback.
    std::function<void(Client&)> onMessage;

    Client() { conn = dlGetConnection(this, &OnConnected, &OnDisconnected, &OnReceived); }
    ~Client() { dlDestroy(conn); }

    static void OnConnected(void* user) { ++static_cast<Client*>(user)->connects; }
    static void OnDisconnected(void* user, int32_t reason) { static_cast<Client*>(user)->disconnects.push_back(reason); }
    static void OnReceived(void* user, uint16_t type, int32_t len, const uint8_t* data) {
        auto* c = static_cast<Client*>(user);
        // The bytes are copied before the reaction runs, because a reaction may close or destroy
        // the connection that delivered them.
        c->messages.emplace_back(type, std::vector<uint8_t>(data, data + len));
        if (c->onMessage) c->onMessage(*c);
    }

    bool Pump(const std::function<bool()>& cond) {
        return PollUntil(cond, [this] { dlUpdate(conn); });
    }
    bool ConnectTo(uint16_t port) {
        // Counting from the present value makes this wait for a new connect event, even on a
        // client that has connected before.
        const int before = connects;
        if (dlConnect(conn, "127.0.0.1", port) != 1) return false;
        return Pump([this, before] { return connects > before; });
    }
};

// Makes a payload that can be rebuilt from its size and seed. With seed 3 it starts 3, 34, 65. The
// i * 31 part repeats every 256 bytes, so i >> 9 shifts the pattern by one for each 512 bytes and
// a misplaced block shows up.
std::vector<uint8_t> Bytes(size_t n, uint8_t seed = 3) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 31 + (i >> 9));
    return v;
}

TEST(UdpMessages, EchoesMessagesWithTheirType) {
    UdpGameServer server;
    Client client;
    ASSERT_TRUE(client.ConnectTo(server.Port()));
    const std::vector<uint8_t> payload = Bytes(100);
    ASSERT_EQ(dlSendData(client.conn, 0xBEEF, 1, 3, static_cast<uint32_t>(payload.size()), payload.data()), 1);
    // A null pointer is accepted when the length is 0, and the message still arrives with its type
    // and an empty payload.
    ASSERT_EQ(dlSendData(client.conn, 7, 1, 3, 0, nullptr), 1);
    ASSERT_TRUE(client.Pump([&] { return client.messages.size() == 2; }));
    EXPECT_EQ(client.messages[0].first, 0xBEEF);
    EXPECT_EQ(client.messages[0].second, payload);
    EXPECT_EQ(client.messages[1].first, 7);
    EXPECT_TRUE(client.messages[1].second.empty());
    // The type travels big-endian ahead of the payload.
    const auto got = server.Received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].type, 0xBEEF);
}

// Reliabilities 2 and 6 share channel 2, 3 and 7 share channel 0, 4 has channel 3 to itself, and
// 0, 1 and 5 go unreliably on channel 1. Channels keep no order among themselves, so the
// reliability is also sent as the message type and each arrival is matched to its row by that.
TEST(UdpMessages, MapsReliabilityToChannelsAndFlags) {
    struct Row {
        int32_t reliability;
        uint8_t channel;
        bool reliable;
    };
    const Row rows[] = {{2, 2, true}, {3, 0, true}, {4, 3, true}, {6, 2, true}, {7, 0, true}, {0, 1, false}, {1, 1, false}, {5, 1, false}};
    UdpGameServer server(false);
    Client client;
    ASSERT_TRUE(client.ConnectTo(server.Port()));
    for (const Row& r : rows) {
        const uint8_t b = static_cast<uint8_t>(r.reliability);
        ASSERT_EQ(dlSendData(client.conn, static_cast<uint16_t>(r.reliability), 1, r.reliability, 1, &b), 1);
    }
    // Unreliable datagrams on loopback arrive; wait for all of them.
    ASSERT_TRUE(client.Pump([&] { return server.ReceivedCount() == std::size(rows); }));
    for (const auto& m : server.Received()) {
        SCOPED_TRACE(m.type);
        const Row* row = nullptr;
        for (const Row& r : rows)
            if (r.reliability == m.type) row = &r;
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(m.channel, row->channel);
        EXPECT_EQ(m.reliable, row->reliable);
    }
}

TEST(UdpMessages, RefusesBadNumbersAndSendsBeforeConnecting) {
    UdpGameServer server;
    Client client;
    const uint8_t b = 1;
    EXPECT_EQ(dlSendData(client.conn, 1, 1, 3, 1, &b), 0);  // not connected
    ASSERT_TRUE(client.ConnectTo(server.Port()));
    // The third argument is refused at 4 and at -1, and the last send of this test shows that 0 is
    // still accepted. The fourth is refused at 8, one past the highest value in the mapping table
    // above.
    EXPECT_EQ(dlSendData(client.conn, 1, 4, 3, 1, &b), 0);
    EXPECT_EQ(dlSendData(client.conn, 1, -1, 3, 1, &b), 0);
    EXPECT_EQ(dlSendData(client.conn, 1, 1, 8, 1, &b), 0);
    EXPECT_EQ(dlSendData(client.conn, 1, 1, 3, 5, nullptr), 0);
    EXPECT_STREQ(nx_last_error(), "dlSendData: data is null");
    EXPECT_EQ(dlSendData(client.conn, 1, 0, 3, 1, &b), 1);
}

TEST(UdpMessages, CarriesPayloadsAroundTheArenaLimit) {
    UdpGameServer server;
    Client client;
    ASSERT_TRUE(client.ConnectTo(server.Port()));
    // One byte below 2 MiB and exactly 2 MiB. The seeds are the low bytes of the sizes, 255 and 0,
    // so the two payloads differ from their first byte.
    for (size_t n : {size_t{2097151}, size_t{2097152}}) {
        const std::vector<uint8_t> payload = Bytes(n, static_cast<uint8_t>(n));
        ASSERT_EQ(dlSendData(client.conn, 9, 1, 3, static_cast<uint32_t>(n), payload.data()), 1);
    }
    // The transport carries both; refusing the larger one is the host's business.
    ASSERT_TRUE(client.Pump([&] { return client.messages.size() == 2; }));
    EXPECT_EQ(client.messages[0].second, Bytes(2097151, static_cast<uint8_t>(2097151)));
    EXPECT_EQ(client.messages[1].second.size(), 2097152u);
}

TEST(UdpMessages, ReportsThePeersDisconnectReason) {
    UdpGameServer server;
    Client client;
    ASSERT_TRUE(client.ConnectTo(server.Port()));
    // The client can learn of the connection before the server does, and a disconnect sent too
    // early would reach no peer. No pump is passed because the server advances without help from
    // the test.
    ASSERT_TRUE(PollUntil([&] { return server.ConnectedPeers() == 1; }, nullptr));
    server.DisconnectAll(42);
    ASSERT_TRUE(client.Pump([&] { return !client.disconnects.empty(); }));
    EXPECT_EQ(client.disconnects, std::vector<int32_t>{42});
    const uint8_t b = 1;
    EXPECT_EQ(dlSendData(client.conn, 1, 1, 3, 1, &b), 0);
}

TEST(UdpMessages, LocalCloseIsReportedByTheNextUpdateAndReachesThePeer) {
    UdpGameServer server;
    Client client;
    ASSERT_TRUE(client.ConnectTo(server.Port()));
    ASSERT_TRUE(PollUntil([&] { return server.ConnectedPeers() == 1; }, nullptr));
    dlClose(client.conn, -1);
    // dlClose runs no callback itself. The reason is kept and handed over by the next dlUpdate,
    // without waiting for the peer to answer.
    EXPECT_TRUE(client.disconnects.empty());
    dlUpdate(client.conn);
    EXPECT_EQ(client.disconnects, std::vector<int32_t>{-1});
    EXPECT_TRUE(PollUntil([&] { return server.ConnectedPeers() == 0; }, nullptr));
    // The handle connects again.
    ASSERT_EQ(dlConnect(client.conn, "127.0.0.1", server.Port()), 1);
    EXPECT_TRUE(client.Pump([&] { return client.connects == 2; }));
}

TEST(UdpMessages, UnresolvableHostOrBadPortFailsAtOnce) {
    Client client;
    EXPECT_EQ(dlConnect(client.conn, "bad host name!", 5000), 0);
    EXPECT_EQ(dlConnect(client.conn, nullptr, 5000), 0);
    EXPECT_EQ(dlConnect(client.conn, "127.0.0.1", 0), 0);
    EXPECT_EQ(dlConnect(client.conn, "127.0.0.1", 70000), 0);
    EXPECT_STREQ(nx_last_error(), "dlConnect: port 70000 is out of range");
    // Repeated because the port check above replaced the last error, and the message compared next
    // must come from this call.
    EXPECT_EQ(dlConnect(client.conn, "bad host name!", 5000), 0);
    EXPECT_STREQ(nx_last_error(), "dlConnect: host bad host name! could not be resolved");
}

TEST(UdpMessages, StaleHandlesAreIgnored) {
    void* conn = dlGetConnection(nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(conn, nullptr);
    dlDestroy(conn);
    const uint8_t b = 1;
    // The address of this variable is a valid pointer that was never a connection handle, so it
    // has to be refused just like a destroyed one.
    int local = 0;
    EXPECT_EQ(dlConnect(conn, "127.0.0.1", 1234), 0);
    EXPECT_EQ(dlSendData(conn, 1, 1, 3, 1, &b), 0);
    EXPECT_EQ(dlConnect(&local, "127.0.0.1", 1234), 0);
    EXPECT_STREQ(nx_last_error(), "dlConnect: UDP connection is not a live connection");
    // These calls return nothing to compare. The test passes if they come back, the second
    // dlDestroy on the same handle included.
    dlUpdate(conn);
    dlClose(conn, 1);
    dlDestroy(conn);
}

TEST(UdpMessages, CallbacksMayCloseAndDestroyFromInsideTheUpdate) {
    UdpGameServer server;
    Client client;
    ASSERT_TRUE(client.ConnectTo(server.Port()));
    // Two messages queued; the first one's callback closes, so the second is never delivered,
    // and the close is still reported within the same pump.
    client.onMessage = [](Client& c) {
        dlClose(c.conn, 5);
        dlUpdate(c.conn);  // nested: must not re-enter ENet
    };
    const uint8_t b = 1;
    ASSERT_EQ(dlSendData(client.conn, 1, 1, 3, 1, &b), 1);
    ASSERT_EQ(dlSendData(client.conn, 2, 1, 3, 1, &b), 1);
    // The server echoes both messages, but waiting for the disconnect is enough: the close made in
    // the first callback drops the second message and reports reason 5 exactly once, despite the
    // nested update.
    ASSERT_TRUE(client.Pump([&] { return !client.disconnects.empty(); }));
    EXPECT_EQ(client.messages.size(), 1u);
    EXPECT_EQ(client.disconnects, std::vector<int32_t>{5});

    Client other;
    ASSERT_TRUE(other.ConnectTo(server.Port()));
    other.onMessage = [](Client& c) {
        dlDestroy(c.conn);
        c.conn = nullptr;
    };
    ASSERT_EQ(dlSendData(other.conn, 1, 1, 3, 1, &b), 1);
    // The callback sets other.conn to null, so the pump keeps its own copy of the handle and may
    // go on updating it after it was destroyed. Client's destructor later passes null to
    // dlDestroy, which must be harmless too.
    void* conn = other.conn;
    ASSERT_TRUE(PollUntil([&] { return !other.messages.empty(); }, [&] { dlUpdate(conn); }));
    EXPECT_EQ(other.conn, nullptr);
}

TEST(UdpMessages, ReliableOrderedMessagesSurviveALossyReorderingLink) {
    UdpGameServer server;
    testsupport::UdpRelay relay(server.Port(), 20261227u, 0.1, 0.1);
    Client client;
    ASSERT_TRUE(client.ConnectTo(relay.Port()));
    constexpr int kCount = 200;
    for (int i = 0; i < kCount; ++i) {
        // Sizes up to three datagrams, so fragments are dropped and reordered too.
        const std::vector<uint8_t> payload = Bytes(static_cast<size_t>(1 + (i * 97) % 3000), static_cast<uint8_t>(i));
        ASSERT_EQ(dlSendData(client.conn, static_cast<uint16_t>(i), 1, 3, static_cast<uint32_t>(payload.size()), payload.data()), 1);
    }
    // A disconnect ends the wait as well, so a broken link fails at once and not after two
    // minutes. The long limit leaves room for resending.
    ASSERT_TRUE(PollUntil([&] { return client.messages.size() == kCount || !client.disconnects.empty(); },
                          [&] { dlUpdate(client.conn); }, std::chrono::milliseconds(120000)));
    ASSERT_TRUE(client.disconnects.empty()) << "the link was dropped, reason " << client.disconnects[0];
    ASSERT_EQ(client.messages.size(), static_cast<size_t>(kCount));
    for (int i = 0; i < kCount; ++i) {
        // The type equals the send index, so this one comparison catches a lost, repeated or
        // reordered message. The payload is rebuilt from the same formula: i = 30 gives 2911
        // bytes, and i = 31 wraps round to 8.
        ASSERT_EQ(client.messages[static_cast<size_t>(i)].first, i);
        ASSERT_EQ(client.messages[static_cast<size_t>(i)].second, Bytes(static_cast<size_t>(1 + (i * 97) % 3000), static_cast<uint8_t>(i)));
    }
    // Without these two checks the test could pass over a link that never disturbed anything.
    EXPECT_GT(relay.Dropped(), 0u);
    EXPECT_GT(relay.Reordered(), 0u);
}

} // namespace
