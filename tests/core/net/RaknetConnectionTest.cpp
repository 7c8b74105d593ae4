/*
 * Drives a RaknetConnection against a UDP game server inside the test process and checks the rules
 * its callers rely on: how payloads are laid out in the shared arena, when sends are dropped or
 * refused, and what is reported on loss. The fixture records the callbacks in vectors, and a wait
 * loop pumps HandleMsgs until a condition on those records holds. Messages arrive through that
 * pump, whereas a local close or a refused send reports at once. The arena is reused, so payloads
 * are copied out during the callback, before a later message can overwrite them.
 */
#include "core/net/RaknetConnection.h"

#include "core/world/NativeDll.h"

#include "foundation/Logger.h"
#include "tests/support/net/UdpGameServer.h"
#include "tests/support/net/UdpRelay.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

using GCore::RaknetConnection;
using testsupport::PollUntil;
using testsupport::UdpGameServer;

namespace {

struct Delivery {
    int32_t type;
    int32_t offset;
    int32_t length;
    std::vector<uint8_t> bytes;  // copied out of the arena at delivery
};

// Captures every Logger line of the info and error sinks.
class LogLines {
public:
    // Both sinks capture this object, so it has to outlive whatever logs through them. The
    // destructor detaches them before the vectors go away.
    LogLines() {
        Logger::clntLog([this](const std::string& t) { info.push_back(t); });
        Logger::clntLogError([this](const std::string& t) { errors.push_back(t); });
    }
    ~LogLines() {
        Logger::clntLog(nullptr);
        Logger::clntLogError(nullptr);
    }
    std::vector<std::string> info, errors;
};

class RaknetConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        conn = std::make_unique<RaknetConnection>();
        conn->OnConnectedCb = [this](bool up) { connected.push_back(up); };
        conn->OnDisconnectedCb = [this](int32_t reason) { disconnects.push_back(reason); };
        conn->ReceiveCb = [this](int32_t type, RaknetConnection::ArrayBuffer ab, int32_t offset, int32_t len) {
            EXPECT_EQ(ab.Bytes(), conn->Data.Bytes());  // the arena itself, not a copy
            deliveries.push_back({type, offset, len, std::vector<uint8_t>(ab.Data() + offset, ab.Data() + offset + len)});
        };
    }
    // Deliveries and state changes come through HandleMsgs, so a wait that did not pump would sit
    // until its time-out.
    bool Pump(const std::function<bool()>& cond) {
        return PollUntil(cond, [this] { conn->HandleMsgs(); });
    }
    bool ConnectTo(uint16_t port) {
        conn->Connect("127.0.0.1", port);
        return Pump([this] { return conn->State() == SocketState::SS_CONNECTED; });
    }
    // Has the server send one message of n bytes and waits for its delivery (or refusal).
    void Deliver(UdpGameServer& server, size_t n, uint8_t seed) {
        // Entries recorded before this call are left out of the search, so only this call's own
        // marker can end the wait.
        const size_t before = deliveries.size();
        // The type stays between 1 and 30000, below the marker's 0x7FFF (32767), so a payload
        // cannot pass for the marker: 2097151 bytes give 27151 + 1 = 27152.
        server.Send(static_cast<uint16_t>(1 + n % 30000), Bytes(n, seed));
        // The marker behind it arrives in order, so once it is in, the big one was handled.
        server.Send(0x7FFF, {});
        // A failing ASSERT returns from Deliver only, not from the test that called it, so the
        // test still goes on to its own checks.
        ASSERT_TRUE(Pump([&] {
            for (size_t i = before; i < deliveries.size(); ++i)
                if (deliveries[i].type == 0x7FFF) return true;
            return false;
        }));
        // Drop the marker from the record.
        for (size_t i = before; i < deliveries.size(); ++i)
            if (deliveries[i].type == 0x7FFF) {
                // After a refused payload the marker is the only new entry. Removing it brings the
                // record back to its old size, which is how the tests recognise a refusal.
                deliveries.erase(deliveries.begin() + static_cast<long>(i));
                break;
            }
    }
    static std::vector<uint8_t> Bytes(size_t n, uint8_t seed = 5) {
        std::vector<uint8_t> v(n);
        // The i * 7 part repeats every 256 bytes, so on its own it would hide a block that landed
        // 2048 bytes off. The i >> 11 part adds one more per 2048 bytes and makes such a shift
        // visible.
        for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 11));
        return v;
    }

    std::unique_ptr<RaknetConnection> conn;
    std::vector<bool> connected;
    std::vector<int32_t> disconnects;
    std::vector<Delivery> deliveries;
};

// A new object reports SS_CONNECTING before Connect was ever called, so that state alone does not
// show that an attempt is under way. Pumping it changes nothing.
TEST_F(RaknetConnectionTest, FreshConnectionIsConnectingWithAFullArena) {
    EXPECT_EQ(conn->State(), SocketState::SS_CONNECTING);
    ASSERT_TRUE(conn->Data.Bytes());
    EXPECT_EQ(conn->Data.Count(), 2097152);
    EXPECT_EQ(RaknetConnection::MAX_SIZE, 2097152);
    EXPECT_STREQ(RaknetConnection::mPluginName, "NativeEx");
    conn->HandleMsgs();
    EXPECT_EQ(conn->State(), SocketState::SS_CONNECTING);
}

TEST_F(RaknetConnectionTest, EchoesMessagesThroughTheArena) {
    UdpGameServer server;
    LogLines logs;
    ASSERT_TRUE(ConnectTo(server.Port()));
    EXPECT_EQ(connected, std::vector<bool>{true});
    ASSERT_FALSE(logs.info.empty());
    EXPECT_EQ(logs.info.back(), "raknet connected     ");
    conn->SendMsg(300, Bytes(10));
    conn->SendMsg(301, Bytes(20));
    ASSERT_TRUE(Pump([&] { return deliveries.size() == 2; }));
    EXPECT_EQ(deliveries[0].type, 300);
    EXPECT_EQ(deliveries[0].offset, 0);
    EXPECT_EQ(deliveries[0].bytes, Bytes(10));
    // The second payload lies directly behind the first: it starts at 10 and moves the write
    // position to 10 + 20 = 30.
    EXPECT_EQ(deliveries[1].offset, 10);
    EXPECT_EQ(deliveries[1].bytes, Bytes(20));
    EXPECT_EQ(conn->DataOffset(), 30);
    // Defaults: priority 1, reliability 3, which the transport sends reliable on channel 0.
    const auto got = server.Received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(got[0].reliable);
    EXPECT_EQ(got[0].channel, 0);
}

TEST_F(RaknetConnectionTest, SendBufferIgnoresTheReliableFlag) {
    UdpGameServer server(false);
    ASSERT_TRUE(ConnectTo(server.Port()));
    // The last argument asks for an unreliable send, yet the server must see type 9 as reliable on
    // channel 0.
    conn->SendBuffer(9, RaknetConnection::ArrayBuffer(std::make_shared<std::vector<uint8_t>>(Bytes(4))), false);
    conn->SendMsg(10, Bytes(4), 1, 0);  // unreliable, for contrast
    ASSERT_TRUE(PollUntil([&] { return server.ReceivedCount() == 2; }, [&] { conn->HandleMsgs(); }));
    // A reliable and an unreliable message have no fixed order between them, so they are told
    // apart by type and not by position.
    for (const auto& m : server.Received()) {
        if (m.type == 9) {
            EXPECT_TRUE(m.reliable);
            EXPECT_EQ(m.channel, 0);
            EXPECT_EQ(m.payload, Bytes(4));
        } else {
            EXPECT_FALSE(m.reliable);
        }
    }
}

// Early sends neither throw nor wait in a queue. Had type 1 or 2 been queued, ordered delivery
// would have brought it to the server ahead of type 3, and the count would be more than one by the
// time type 3 is echoed.
TEST_F(RaknetConnectionTest, SendBeforeConnectedIsDroppedSilently) {
    UdpGameServer server;
    conn->SendMsg(1, Bytes(3));
    conn->Connect("127.0.0.1", server.Port());
    conn->SendMsg(2, Bytes(3));  // still connecting
    ASSERT_TRUE(Pump([&] { return conn->State() == SocketState::SS_CONNECTED; }));
    conn->SendMsg(3, Bytes(3));
    ASSERT_TRUE(Pump([&] { return deliveries.size() == 1; }));
    EXPECT_EQ(deliveries[0].type, 3);
    ASSERT_EQ(server.ReceivedCount(), 1u);
}

// The size limit is strict although the arena holds exactly 2097152 bytes: 2097151 is taken and
// 2097152 is refused. A refusal logs one error, keeps the connection up, and changes neither the
// arena nor the write position.
TEST_F(RaknetConnectionTest, AcceptsJustUnderTheLimitAndRefusesTheLimit) {
    UdpGameServer server;
    LogLines logs;
    ASSERT_TRUE(ConnectTo(server.Port()));
    Deliver(server, 2097151, 1);
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].offset, 0);
    EXPECT_EQ(deliveries[0].bytes, Bytes(2097151, 1));
    EXPECT_EQ(conn->DataOffset(), 2097151);
    // This is a full copy, because Bytes() points at the live arena and comparing pointers would
    // not reveal a partial write.
    const std::vector<uint8_t> arenaBefore = *conn->Data.Bytes();

    Deliver(server, 2097152, 2);
    EXPECT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(conn->DataOffset(), 2097151);
    EXPECT_EQ(*conn->Data.Bytes(), arenaBefore);
    ASSERT_EQ(logs.errors.size(), 1u);
    EXPECT_EQ(logs.errors[0], "data is too large, should be less than     2097152    ");
    EXPECT_EQ(conn->State(), SocketState::SS_CONNECTED);
}

// A payload stays at the write position only if the space left is strictly larger than it. At 900
// of 1000, 99 bytes go to offset 900 because 100 > 99, while 100 and 101 bytes go to offset 0.
TEST_F(RaknetConnectionTest, WrapsWhenTheSpaceLeftIsNotLarger) {
    UdpGameServer server;
    ASSERT_TRUE(ConnectTo(server.Port()));
    struct Row {
        const char* name;
        size_t second;
        int32_t offset;
    };
    // A 1000-byte arena with 900 bytes written leaves 100 bytes after the write position.
    const Row rows[] = {{"exact fit starts over", 100, 0}, {"one short fits in place", 99, 900}, {"larger wraps", 101, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row gets a new arena, and the three deliveries below bring the write position to
        // 900 whatever the row before left behind: 1000, then 100, then 900.
        conn->Data = RaknetConnection::ArrayBuffer(std::make_shared<std::vector<uint8_t>>(1000));
        deliveries.clear();
        Deliver(server, 1000, 3);  // a whole-arena payload always starts over: write position 1000
        Deliver(server, 100, 4);   // no space left: offset 0
        Deliver(server, 800, 5);   // write position 900
        ASSERT_EQ(conn->DataOffset(), 900);
        Deliver(server, r.second, 6);
        ASSERT_FALSE(deliveries.empty());
        EXPECT_EQ(deliveries.back().offset, r.offset);
        EXPECT_EQ(deliveries.back().bytes, Bytes(r.second, 6));
    }
}

// Besides the fixed limit, the arena in use sets one of its own, and that one is inclusive: with
// 50 bytes of arena, 60 are refused and 50 are accepted at offset 0.
TEST_F(RaknetConnectionTest, RefusesPayloadsLongerThanTheCurrentArena) {
    UdpGameServer server;
    LogLines logs;
    ASSERT_TRUE(ConnectTo(server.Port()));
    conn->Data = RaknetConnection::ArrayBuffer(std::make_shared<std::vector<uint8_t>>(50));
    Deliver(server, 60, 1);
    EXPECT_TRUE(deliveries.empty());
    ASSERT_EQ(logs.errors.size(), 1u);
    Deliver(server, 50, 2);
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].offset, 0);
    // With no arena at all even the empty message is refused and logged, so the two sends take the
    // error count from one to three.
    conn->Data = RaknetConnection::ArrayBuffer();
    server.Send(1, {1});
    server.Send(2, {});
    ASSERT_TRUE(Pump([&] { return logs.errors.size() == 3; }));
    EXPECT_EQ(deliveries.size(), 1u);
}

TEST_F(RaknetConnectionTest, ReportsTheServersDisconnectReasonThenIgnoresCloseAndPump) {
    UdpGameServer server;
    LogLines logs;
    ASSERT_TRUE(ConnectTo(server.Port()));
    // The client can see the connection before the server has listed its peer, and DisconnectAll
    // would then have nobody to disconnect.
    ASSERT_TRUE(PollUntil([&] { return server.ConnectedPeers() == 1; }, nullptr));
    server.DisconnectAll(17);
    ASSERT_TRUE(Pump([&] { return !disconnects.empty(); }));
    EXPECT_EQ(disconnects, std::vector<int32_t>{17});
    EXPECT_EQ(conn->State(), SocketState::SS_DISCONNECTD);
    EXPECT_EQ(logs.info.back(), "raknet disconnect by reason     17    ");
    // The loss was already reported with reason 17, so neither Close nor another pump may report
    // it a second time.
    conn->Close();
    conn->HandleMsgs();
    EXPECT_EQ(disconnects.size(), 1u);
}

TEST_F(RaknetConnectionTest, CloseReportsMinusOneAndCanConnectAgain) {
    UdpGameServer server;
    ASSERT_TRUE(ConnectTo(server.Port()));
    conn->Close();
    // Close runs the callback before it returns, and passes -1 where a server disconnect would
    // pass its reason.
    EXPECT_EQ(disconnects, std::vector<int32_t>{-1});
    EXPECT_EQ(conn->State(), SocketState::SS_DISCONNECTD);
    ASSERT_TRUE(ConnectTo(server.Port()));
    EXPECT_EQ(connected.size(), 2u);
}

TEST_F(RaknetConnectionTest, RefusedSendClosesTheConnection) {
    UdpGameServer server;
    ASSERT_TRUE(ConnectTo(server.Port()));
    conn->SendMsg(1, Bytes(2), 9, 3);  // no such priority: the transport refuses the message
    // The refusal closes the connection inside SendMsg, before any pump, so a caller must be ready
    // for its disconnect callback to run during a send.
    EXPECT_EQ(disconnects, std::vector<int32_t>{-1});
    EXPECT_EQ(conn->State(), SocketState::SS_DISCONNECTD);
}

TEST_F(RaknetConnectionTest, UnresolvableHostFailsAtOnce) {
    LogLines logs;
    conn->Connect("bad host name!", 4000);
    // The failure is known when Connect returns, and it shows only in the state and the log.
    // OnDisconnectedCb stays silent even on a later pump, so a caller has to look at State().
    EXPECT_EQ(conn->State(), SocketState::SS_DISCONNECTD);
    ASSERT_FALSE(logs.info.empty());
    EXPECT_EQ(logs.info.back(), "try connect raknet     bad host name!    4000    SS_DISCONNECTD    ");
    conn->HandleMsgs();
    EXPECT_TRUE(disconnects.empty());
}

TEST_F(RaknetConnectionTest, UnsetCallbacksAreSkippedAndThrowingOnesAreLogged) {
    UdpGameServer server;
    LogLines logs;
    conn->OnConnectedCb = nullptr;
    conn->OnDisconnectedCb = nullptr;
    conn->ReceiveCb = nullptr;
    ASSERT_TRUE(ConnectTo(server.Port()));
    conn->SendMsg(1, Bytes(8));
    // With ReceiveCb unset the payload still takes its place in the arena, and the write position
    // is the one thing left to wait on.
    ASSERT_TRUE(Pump([&] { return conn->DataOffset() == 8; }));
    conn->ReceiveCb = [](int32_t, RaknetConnection::ArrayBuffer, int32_t, int32_t) { throw std::runtime_error("script error"); };
    conn->SendMsg(2, Bytes(8));
    conn->SendMsg(3, Bytes(8));
    // A throwing callback stops neither the pump nor the message behind it: 8 + 8 + 8 = 24, with
    // one logged error per throw.
    ASSERT_TRUE(Pump([&] { return conn->DataOffset() == 24; }));
    EXPECT_EQ(logs.errors.size(), 2u);
    EXPECT_NE(logs.errors[0].find("script error"), std::string::npos);
    conn->Close();
    EXPECT_EQ(conn->State(), SocketState::SS_DISCONNECTD);
}

TEST_F(RaknetConnectionTest, DestroyPumpsClosesAndClearsTheCallbacks) {
    UdpGameServer server;
    ASSERT_TRUE(ConnectTo(server.Port()));
    // Destroy reports the close before it drops the callbacks; the other way round the -1 would be
    // lost. Unlike Close it is final, and the later Connect leaves the state at SS_DISCONNECTD.
    conn->Destroy();
    EXPECT_EQ(disconnects, std::vector<int32_t>{-1});
    EXPECT_FALSE(conn->ReceiveCb);
    EXPECT_FALSE(conn->OnConnectedCb);
    EXPECT_FALSE(conn->OnDisconnectedCb);
    conn->HandleMsgs();
    conn->Connect("127.0.0.1", server.Port());
    EXPECT_EQ(conn->State(), SocketState::SS_DISCONNECTD);
    conn.reset();
}

TEST_F(RaknetConnectionTest, ReliableOrderedMessagesArriveWholeAndInOrderOverALossyLink) {
    UdpGameServer server;
    testsupport::UdpRelay relay(server.Port(), 7u, 0.1, 0.1);
    ASSERT_TRUE(ConnectTo(relay.Port()));
    constexpr int kCount = 150;
    // Sizes lie between 1 and 4000 bytes: i = 30 gives 3931, and i = 31 wraps round to 62. Type
    // and seed both follow i, so a missing, swapped or damaged message shows up below.
    for (int i = 0; i < kCount; ++i) conn->SendMsg(static_cast<uint16_t>(i), Bytes(static_cast<size_t>(1 + (i * 131) % 4000), static_cast<uint8_t>(i)));
    // A lost connection also ends the wait, so a failure does not have to use up the full two
    // minutes.
    ASSERT_TRUE(PollUntil([&] { return deliveries.size() == kCount || !disconnects.empty(); }, [&] { conn->HandleMsgs(); },
                          std::chrono::milliseconds(120000)));
    // The streamed text is evaluated only when the assertion fails, so disconnects[0] is not read
    // while the vector is empty.
    ASSERT_TRUE(disconnects.empty()) << "the link was dropped, reason " << disconnects[0];
    ASSERT_EQ(deliveries.size(), static_cast<size_t>(kCount));
    for (int i = 0; i < kCount; ++i) {
        ASSERT_EQ(deliveries[static_cast<size_t>(i)].type, i);
        ASSERT_EQ(deliveries[static_cast<size_t>(i)].bytes, Bytes(static_cast<size_t>(1 + (i * 131) % 4000), static_cast<uint8_t>(i)));
    }
    // If the relay had dropped or reordered nothing, the checks above would say no more than a run
    // over a perfect link.
    EXPECT_GT(relay.Dropped(), 0u);
    EXPECT_GT(relay.Reordered(), 0u);
}

// The connection reaches the library NativeDll loads from its configured path, never a copy of
// its own by name; a connection keeps the library it was made with when the path changes.
TEST_F(RaknetConnectionTest, UsesTheLibraryOfTheConfiguredPath) {
    // The library path is shared by the whole process. A destructor resets it even when an ASSERT
    // leaves the test early.
    struct Restore {
        ~Restore() { GCore::NativeDll::setLibraryPath(""); }
    } restore;
    // The process id keeps test runs that go on at the same time out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("raknet-path-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path copy = folder / "libNativeEx.so";
    std::filesystem::copy_file(GCore::NativeDll::libraryPath(), copy, std::filesystem::copy_options::overwrite_existing);

    GCore::NativeDll::setLibraryPath(copy.string());
    auto other = std::make_unique<RaknetConnection>();
    std::vector<int32_t> types;
    other->ReceiveCb = [&](int32_t type, RaknetConnection::ArrayBuffer, int32_t, int32_t) { types.push_back(type); };
    UdpGameServer server;
    other->Connect("127.0.0.1", server.Port());
    ASSERT_TRUE(PollUntil([&] { return other->State() == SocketState::SS_CONNECTED; }, [&] { other->HandleMsgs(); }));

    const std::string missing = (folder / "absent" / "libNativeEx.so").string();
    GCore::NativeDll::setLibraryPath(missing);
    try {
        // The library is loaded during construction, so a bad path shows up here as an exception
        // and not later in Connect.
        RaknetConnection refused;
        ADD_FAILURE() << "a connection was made without a library at the configured path";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("cannot load " + missing), std::string::npos) << e.what();
    }
    // The connection made before the change still runs on its own library.
    other->SendMsg(77, Bytes(3));
    ASSERT_TRUE(PollUntil([&] { return !types.empty(); }, [&] { other->HandleMsgs(); }));
    EXPECT_EQ(types, std::vector<int32_t>{77});
    other->Destroy();
    // The connection goes before the folder that holds the library file it was made with.
    other.reset();
    std::filesystem::remove_all(folder);
}

} // namespace
