/*
 * Runs a SocketManager against a TCP game server inside the test process and checks a session from
 * both ends: key exchange, framing, encryption and the ways it can end. The connected callback
 * runs on a pool thread, while payloads and losses that the session finds by itself come out when
 * handleMsgs is pumped; disconnect and netErrorClose report at once. A frame is a 4-byte
 * big-endian length, a 2-byte type and the payload, and the length counts the 6 header bytes too.
 * Without encryption the payload travels as it is, and no key frame is sent.
 */
#include "core/net/SocketManager.h"

#include "core/net/AESEncryptor.h"
#include "core/net/EncryptTools.h"
#include "core/net/SocketConnection.h"
#include "core/net/SocketMsg.h"
#include "tests/support/net/TcpGameServer.h"
#include "tests/support/net/UdpGameServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

using testsupport::PollUntil;
using testsupport::TcpGameServer;

namespace {

// The pair is made on the first call and then shared by the tests, since generating a 2048-bit RSA
// key is slow.
const EncryptTools::KeyPair& Pair() {
    static const EncryptTools::KeyPair pair = EncryptTools::GenerateRSAKeyPair(2048);
    return pair;
}

// Every test runs with a freshly generated server key in place of the built-in one.
class SocketManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        mSavedKey = EncryptTools::sPbublicKey;
        EncryptTools::sPbublicKey = Pair().publicKey;
        // The callback receives the payload first and the type second; the record stores them the
        // other way round, so first is the type and second the payload.
        mgr = std::make_unique<SocketManager>(
            [this](std::vector<uint8_t> payload, int32_t type) { received.emplace_back(type, std::move(payload)); },
            [this] { ++connects; }, [this](int32_t code) { losses.push_back(code); });
    }
    void TearDown() override {
        // The manager goes first, because its callbacks write into this fixture and its sessions
        // read the key that is about to be put back.
        mgr.reset();
        EncryptTools::sPbublicKey = mSavedKey;
    }

    bool Pump(const std::function<bool()>& cond) {
        return PollUntil(cond, [this] { mgr->handleMsgs(); });
    }
    // The wait ends as soon as the state is SS_CONNECTED, so a test that connects again has to end
    // the earlier session first.
    bool ConnectTo(uint16_t port, const std::string& host = "127.0.0.1") {
        mgr->Host = host;
        mgr->Port = port;
        mgr->connect();
        return Pump([this] { return mgr->State() == SocketState::SS_CONNECTED; });
    }
    static std::vector<uint8_t> Bytes(size_t n, uint8_t seed = 9) {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 3);
        return v;
    }
    // The length is passed in and not computed, so that tests can also build frames that lie about
    // it. Frame(9, 0x0102, {1, 2, 3}) gives the bytes 0 0 0 9, 1 2, 1 2 3.
    static std::vector<uint8_t> Frame(int32_t length, uint16_t type, const std::vector<uint8_t>& payload) {
        const auto l = static_cast<uint32_t>(length);
        std::vector<uint8_t> f = {static_cast<uint8_t>(l >> 24), static_cast<uint8_t>(l >> 16), static_cast<uint8_t>(l >> 8),
                                  static_cast<uint8_t>(l), static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type)};
        f.insert(f.end(), payload.begin(), payload.end());
        return f;
    }

    std::unique_ptr<SocketManager> mgr;
    // This counter is atomic because a pool thread raises it while the test thread reads it. The
    // vectors below are filled on the test thread, by the pump or by a direct close.
    std::atomic<int> connects{0};
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> received;
    std::vector<int32_t> losses;

private:
    std::string mSavedKey;
};

TEST_F(SocketManagerTest, FirstFrameCarriesTheSessionKeyUnderRsa) {
    TcpGameServer server(Pair().privateKey, true);
    EXPECT_EQ(mgr->State(), SocketState::SS_DISCONNECTD);
    ASSERT_TRUE(ConnectTo(server.Port()));
    // SS_CONNECTED is published before the connected callback runs on the pool thread.
    ASSERT_TRUE(PollUntil([&] { return connects.load() == 1; }, nullptr));
    ASSERT_TRUE(PollUntil([&] { return server.FrameCount() == 1; }, nullptr));
    const testsupport::TcpFrame key = server.Frames()[0];
    // A 2048-bit RSA key gives a 256-byte cipher text, and the 6 header bytes make it 262.
    EXPECT_EQ(key.length, 262);
    EXPECT_EQ(key.raw.size(), 256u);
    EXPECT_EQ(key.type, 1);
    ASSERT_TRUE(key.decrypted);
    const std::string text(key.plain.begin(), key.plain.end());
    ASSERT_EQ(text.size(), 16u);
    // The session key is 16 characters of text, each taken from the pool, and both ends must hold
    // the same one.
    for (char c : text) EXPECT_NE(std::string(SocketManager::kKeyPool).find(c), std::string::npos);
    ASSERT_NE(mgr->Encryptor(), nullptr);
    EXPECT_EQ(mgr->Encryptor()->mKey, text);
    EXPECT_EQ(std::string(SocketManager::kKeyPool).size(), 47u);
}

TEST_F(SocketManagerTest, PayloadsTravelUnderAesBothWays) {
    TcpGameServer server(Pair().privateKey, true);
    ASSERT_TRUE(ConnectTo(server.Port()));
    struct Row {
        size_t len;
        int32_t frame;
    };
    // Padding fills up to the next 16-byte block and adds a whole block when the length already
    // fits: 16 becomes 32 + 6 = 38, 15 becomes 16 + 6 = 22, and 1000 becomes 1008 + 6 = 1014. An
    // empty payload is not padded and stays at 6.
    const Row rows[] = {{16, 38}, {15, 22}, {0, 6}, {1000, 1014}};
    for (const Row& r : rows) {
        const std::vector<uint8_t> msg = Bytes(r.len);
        mgr->sendMsgByteType(7, &msg);
    }
    ASSERT_TRUE(Pump([&] { return received.size() == std::size(rows); }));
    const auto frames = server.Frames();
    // The key frame comes first, so message i is found at frames[i + 1].
    ASSERT_EQ(frames.size(), std::size(rows) + 1);
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].len);
        EXPECT_EQ(frames[i + 1].length, rows[i].frame);
        EXPECT_TRUE(frames[i + 1].decrypted);
        EXPECT_EQ(frames[i + 1].plain, Bytes(rows[i].len));
        // An empty payload looks the same with and without encryption, so only the others can be
        // checked for a difference.
        if (rows[i].len > 0) {
            EXPECT_NE(frames[i + 1].raw, Bytes(rows[i].len));
        }
        EXPECT_EQ(received[i].first, 7);
        EXPECT_EQ(received[i].second, Bytes(rows[i].len));
    }
}

TEST_F(SocketManagerTest, PlainSessionSendsNoKeyFrame) {
    TcpGameServer server("", true);
    mgr->encrypt = false;
    ASSERT_TRUE(ConnectTo(server.Port()));
    const std::vector<uint8_t> msg = Bytes(5);
    mgr->sendMsgByteType(3, &msg);
    // A null payload is allowed and gives a frame of the header alone, with length 6.
    mgr->sendMsgByteType(4, nullptr);
    ASSERT_TRUE(Pump([&] { return received.size() == 2; }));
    const auto frames = server.Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].type, 3);
    EXPECT_EQ(frames[0].raw, msg);
    EXPECT_EQ(frames[1].length, 6);
    EXPECT_EQ(received[0].second, msg);
    EXPECT_TRUE(received[1].second.empty());
    EXPECT_EQ(mgr->Encryptor(), nullptr);
}

TEST_F(SocketManagerTest, CutsCoalescedAndSplitFrames) {
    TcpGameServer server("", false);
    mgr->encrypt = false;
    ASSERT_TRUE(ConnectTo(server.Port()));
    // Two frames go out in a single write, so the receiver has to cut them by their length fields
    // and not by how the bytes arrive.
    std::vector<uint8_t> two = Frame(9, 0x0102, {1, 2, 3});
    const std::vector<uint8_t> second = Frame(6, 0x8001, {});
    two.insert(two.end(), second.begin(), second.end());
    server.SendRaw(two);
    ASSERT_TRUE(Pump([&] { return received.size() == 2; }));
    EXPECT_EQ(received[0].first, 0x0102);
    EXPECT_EQ(received[0].second, (std::vector<uint8_t>{1, 2, 3}));
    // The type is read as a signed 16-bit number: 0x8001 is 32769, and 32769 - 65536 = -32767.
    EXPECT_EQ(received[1].first, -32767);
    EXPECT_TRUE(received[1].second.empty());

    // A frame split over three writes is delivered once, after its last byte.
    const std::vector<uint8_t> big = Frame(6 + 3000, 9, Bytes(3000));
    // The first cut falls inside the 4-byte length field, so the receiver cannot even know the
    // frame's size yet.
    server.SendRaw({big.begin(), big.begin() + 3});
    server.SendRaw({big.begin() + 3, big.begin() + 1500});
    // Waiting for exactly 1500 held bytes proves that both parts have arrived; otherwise the
    // missing delivery below could just mean that they were still on their way.
    ASSERT_TRUE(PollUntil([&] { return mgr->Socket() && static_cast<SocketConnection&>(*mgr->Socket()).HeldBytes() == 1500; },
                          [&] { mgr->handleMsgs(); }));
    for (int i = 0; i < 5; ++i) mgr->handleMsgs();
    EXPECT_EQ(received.size(), 2u);
    server.SendRaw({big.begin() + 1500, big.end()});
    ASSERT_TRUE(Pump([&] { return received.size() == 3; }));
    EXPECT_EQ(received[2].second, Bytes(3000));
    EXPECT_TRUE(losses.empty());
}

TEST_F(SocketManagerTest, FrameThatDoesNotDecryptIsDroppedAndTheSessionGoesOn) {
    TcpGameServer server(Pair().privateKey, false);
    ASSERT_TRUE(ConnectTo(server.Port()));
    // The server needs the session key before it can encrypt the good frame sent below.
    ASSERT_TRUE(PollUntil([&] { return !server.SessionKey().empty(); }, nullptr));
    server.SendRaw(Frame(6 + 20, 5, Bytes(20)));  // 20 bytes: not a whole number of blocks
    server.SendFrame(6, Bytes(4));
    // Both frames travel on one stream in order, so once type 6 is in, the bad type 5 frame has
    // already been handled.
    ASSERT_TRUE(Pump([&] { return !received.empty(); }));
    EXPECT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].first, 6);
    EXPECT_EQ(received[0].second, Bytes(4));
    EXPECT_EQ(mgr->State(), SocketState::SS_CONNECTED);
}

TEST_F(SocketManagerTest, BadLengthFieldEndsTheSessionOnce) {
    // The lengths are one below the 6-byte header, zero, negative, and one above the buffer size.
    // All rounds share one manager, so each also shows that a session can be opened after such an
    // end.
    for (int32_t length : {5, 0, -1, SocketConnection::kBufferSize + 1}) {
        SCOPED_TRACE(length);
        TcpGameServer server("", false);
        mgr->encrypt = false;
        losses.clear();
        received.clear();
        ASSERT_TRUE(ConnectTo(server.Port()));
        std::vector<uint8_t> bytes = Frame(9, 2, {7, 7, 7});
        const std::vector<uint8_t> bad = Frame(length, 3, Bytes(10));
        bytes.insert(bytes.end(), bad.begin(), bad.end());
        server.SendRaw(bytes);
        ASSERT_TRUE(Pump([&] { return !losses.empty(); }));
        // Further pumps must not report the same loss again.
        for (int i = 0; i < 5; ++i) mgr->handleMsgs();
        EXPECT_EQ(losses, std::vector<int32_t>{TdeLocalNetError});
        EXPECT_EQ(received.size(), 1u);  // the good frame ahead of the bad one still arrives
        EXPECT_EQ(mgr->State(), SocketState::SS_DISCONNECTD);
    }
}

TEST_F(SocketManagerTest, PeerClosingTheStreamEndsTheSessionOnce) {
    TcpGameServer server("", false);
    mgr->encrypt = false;
    ASSERT_TRUE(ConnectTo(server.Port()));
    // The frame and the close may reach the client together. The frame must still be delivered
    // before the session is reported as lost.
    server.SendFrame(4, Bytes(3));
    server.CloseClient();
    ASSERT_TRUE(Pump([&] { return !losses.empty(); }));
    for (int i = 0; i < 5; ++i) mgr->handleMsgs();
    EXPECT_EQ(losses, std::vector<int32_t>{TdeLocalNetError});
    ASSERT_EQ(received.size(), 1u);  // what came before the close is delivered first
    EXPECT_EQ(mgr->State(), SocketState::SS_DISCONNECTD);
}

TEST_F(SocketManagerTest, PeerThatStopsReadingEndsTheSessionOnce) {
    TcpGameServer server("", false);
    mgr->encrypt = false;
    const auto saved = SocketConnection::sSendTimeout;
    // The send time-out is shared by all connections, so the old value is kept and put back after
    // the sends.
    SocketConnection::sSendTimeout = std::chrono::milliseconds(200);
    ASSERT_TRUE(ConnectTo(server.Port()));
    server.PauseReading();
    server.SendFrame(1, {});  // runs after the pause: the client sees the pause is in force
    ASSERT_TRUE(Pump([&] { return received.size() == 1; }));
    // Frames pile up in the socket until a send finds it full past the time-out; no pump runs
    // meanwhile, so the loss can only come from the sending side.
    const std::vector<uint8_t> big = Bytes(400000);
    // The bound of 500 frames keeps the loop finite should the socket never fill up. Otherwise it
    // ends when a send times out and Connected() turns false.
    for (int i = 0; i < 500 && mgr->Socket() && static_cast<SocketConnection&>(*mgr->Socket()).Connected(); ++i)
        mgr->sendMsgByteType(2, &big);
    SocketConnection::sSendTimeout = saved;
    EXPECT_TRUE(losses.empty());  // reported by the pump, not by the sender
    // The first pump reports the loss, and the second shows that it is not reported twice.
    mgr->handleMsgs();
    mgr->handleMsgs();
    EXPECT_EQ(losses, std::vector<int32_t>{TdeLocalNetError});
    EXPECT_EQ(mgr->State(), SocketState::SS_DISCONNECTD);
}

TEST_F(SocketManagerTest, RefusedConnectionIsReportedOnceOnThePump) {
    // A port that was just free: bind, read the port, close.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port lets the system pick a free one. The socket never listens, so after the
    // close nothing answers there and a connect is refused.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    mgr->Host = "127.0.0.1";
    mgr->Port = ntohs(a.sin_port);
    mgr->connect();
    // connect returns while the attempt is still running; the refusal comes later through the loss
    // callback, and the connected callback never runs.
    EXPECT_EQ(mgr->State(), SocketState::SS_CONNECTING);
    ASSERT_TRUE(Pump([&] { return !losses.empty(); }));
    for (int i = 0; i < 5; ++i) mgr->handleMsgs();
    EXPECT_EQ(losses, std::vector<int32_t>{TdeLocalNetError});
    EXPECT_EQ(mgr->State(), SocketState::SS_DISCONNECTD);
    EXPECT_EQ(connects.load(), 0);
}

TEST_F(SocketManagerTest, ReconnectSendsTheSameKeyAgain) {
    TcpGameServer server(Pair().privateKey, true);
    ASSERT_TRUE(ConnectTo(server.Port()));
    ASSERT_TRUE(PollUntil([&] { return !server.SessionKey().empty(); }, nullptr));
    const std::string first = server.SessionKey();
    mgr->disconnect(TdeForRelogin);
    // disconnect passes its code to the loss callback before it returns, so no pump is needed
    // here.
    EXPECT_EQ(losses, std::vector<int32_t>{-10});
    // The encryptor is gone after the disconnect, but its key is kept in oldk, and the next
    // session uses it again instead of drawing a new one.
    EXPECT_EQ(mgr->oldk, first);
    EXPECT_EQ(mgr->Encryptor(), nullptr);
    ASSERT_TRUE(ConnectTo(server.Port()));
    ASSERT_TRUE(PollUntil([&] { return server.Accepted() == 2 && !server.SessionKey().empty(); }, nullptr));
    EXPECT_EQ(server.SessionKey(), first);
    const std::vector<uint8_t> msg = Bytes(20);
    mgr->sendMsgByteType(8, &msg);
    ASSERT_TRUE(Pump([&] { return !received.empty(); }));
    EXPECT_EQ(received[0].second, msg);
}

TEST_F(SocketManagerTest, NetErrorCloseReportsTheLocalNetCode) {
    TcpGameServer server(Pair().privateKey, true);
    ASSERT_TRUE(ConnectTo(server.Port()));
    mgr->netErrorClose();
    EXPECT_EQ(losses, std::vector<int32_t>{-11});
    EXPECT_EQ(mgr->State(), SocketState::SS_DISCONNECTD);
    // Sending on a closed session is swallowed but still counted.
    const int64_t before = SocketManager::sendedmsg.load();
    const std::vector<uint8_t> msg = Bytes(3);
    mgr->sendMsgByteType(9, &msg);
    EXPECT_EQ(SocketManager::sendedmsg.load(), before + 9);
}

TEST_F(SocketManagerTest, CountsFrameBytesBothWays) {
    TcpGameServer server("", true);
    mgr->encrypt = false;
    ASSERT_TRUE(ConnectTo(server.Port()));
    const int64_t sent = SocketManager::sendedmsg.load();
    const int64_t got = SocketManager::receivedmsg.load();
    const std::vector<uint8_t> msg = Bytes(10);
    mgr->sendMsgByteType(2, &msg);
    ASSERT_TRUE(Pump([&] { return received.size() == 1; }));
    // Both directions count whole frames, header included: 6 + 10 = 16.
    EXPECT_EQ(SocketManager::sendedmsg.load() - sent, 16);
    EXPECT_EQ(SocketManager::receivedmsg.load() - got, 16);
}

TEST_F(SocketManagerTest, ResolvesNamesAndRewritesAddresses) {
    TcpGameServer server("", true);
    mgr->encrypt = false;
    // No dotted quad: resolved by name.
    ASSERT_TRUE(ConnectTo(server.Port(), "localhost"));
    mgr->disconnect(0);
    // A dotted quad anywhere in the text: not resolved, and the rewrite picks the address.
    mgr->Host = "gate-10.0.0.1";
    mgr->Port = server.Port();
    std::string seen;
    mgr->connect([&](const std::string& address) {
        seen = address;
        return std::string("127.0.0.1");
    });
    EXPECT_EQ(seen, "gate-10.0.0.1");
    ASSERT_TRUE(Pump([&] { return mgr->State() == SocketState::SS_CONNECTED; }));
    // A name that cannot resolve fails at once, in connect.
    mgr->disconnect(0);
    mgr->Host = "bad host name!";
    // The name is looked up inside connect, so the caller gets an exception here and not a loss on
    // the pump. The state has already moved to SS_CONNECTING by then.
    EXPECT_THROW(mgr->connect(), std::runtime_error);
    EXPECT_EQ(mgr->State(), SocketState::SS_CONNECTING);
}

TEST_F(SocketManagerTest, BuildsFramesWithTheLowSixteenBitsOfTheType) {
    mgr->encrypt = false;
    const std::vector<uint8_t> payload = {1, 2};
    // Only the low 16 bits of the type fit into the header, so 0x12345 goes out as 0x2345.
    EXPECT_EQ(mgr->buildMsgByBytes(0x12345, &payload), Frame(8, 0x2345, payload));
    EXPECT_EQ(mgr->buildMsgByBytes(5, nullptr), Frame(6, 5, {}));
    // Type 1 is the type of the key frame, and unlike type 5 above it may not go without a
    // payload.
    EXPECT_THROW(mgr->buildMsgByBytes(1, nullptr), std::invalid_argument);
    EXPECT_EQ(mgr->buildEncryptMsg(3, "ab"), Frame(8, 3, {'a', 'b'}));
    EXPECT_EQ(mgr->buildMsg(3, nullptr), Frame(6, 3, {}));
    // Building follows the encryptor and not the encrypt flag, which is still false here: 2 bytes
    // are padded to 16, and the header makes 22.
    mgr->initEncryptor("0123456789abcdef");
    const std::vector<uint8_t> f = mgr->buildMsgByBytes(2, &payload);
    EXPECT_EQ(f.size(), 22u);
    // The header stays in clear, so decryption starts after its 6 bytes.
    EXPECT_EQ(AESEncryptor("0123456789abcdef").AESDecrypt(std::span<const uint8_t>(f).subspan(6)), payload);
    mgr->clearEncrypt();
    EXPECT_EQ(mgr->oldk, "0123456789abcdef");
}

TEST(SocketManager, InitReplacesTheSharedInstance) {
    auto first = SocketManager::init(nullptr, nullptr, nullptr);
    EXPECT_EQ(SocketManager::Instance(), first);
    auto second = SocketManager::init(nullptr, nullptr, nullptr);
    EXPECT_EQ(SocketManager::Instance(), second);
    EXPECT_NE(first, second);
    // A null socket is refused with an exception, whereas init accepts null for its three
    // callbacks.
    EXPECT_THROW(second->setSocket(nullptr), std::invalid_argument);
}

TEST(SocketMsg, MakesZeroedOrWrappedPayloads) {
    // A number as the second argument is a length and gives that many zero bytes, while a vector
    // is taken as the payload itself. A negative length throws.
    const SocketMsg zero(4, 3);
    EXPECT_EQ(zero.msgType, 4);
    EXPECT_EQ(zero.data, (std::vector<uint8_t>{0, 0, 0}));
    const SocketMsg wrapped(5, std::vector<uint8_t>{9});
    EXPECT_EQ(wrapped.data, std::vector<uint8_t>{9});
    EXPECT_THROW(SocketMsg(1, -1), std::invalid_argument);
}

} // namespace
