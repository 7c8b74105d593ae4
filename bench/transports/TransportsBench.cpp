// Transport costs against loopback servers on 127.0.0.1.
//
// UDP: messages per second (a batch sent, every echo received) and round-trip latency (one
// message at a time) through RaknetConnection, against a bare ENet client doing the same work
// in the same run: one packet per message with the 16-bit type prefix, reliable ordered on
// channel 0, the host flushed after every send, serviced with a zero time-out. Both talk to the
// same echo server. Many short runs side by side alternate which side goes first; the figures
// are each side's best run and the ratios the median of the per-pair ratios, so a busy machine
// hurts both sides alike.
// TCP: frames per second through SocketManager with encryption on (AES payloads both ways),
// against an echo server that decrypts and re-encrypts every frame.
#include "core/net/EncryptTools.h"
#include "core/net/RaknetConnection.h"
#include "core/net/SocketManager.h"
#include "tests/support/net/TcpGameServer.h"
#include "tests/support/net/UdpGameServer.h"

#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBatch = 1000;
constexpr int kRoundTrips = 300;
constexpr int kReps = 41;
constexpr size_t kPayload = 64;
constexpr auto kDeadline = std::chrono::seconds(60);

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(what);
}

// ---- ours ----
class Ours {
public:
    explicit Ours(uint16_t port) {
        mConn.ReceiveCb = [this](int32_t, GCore::RaknetConnection::ArrayBuffer, int32_t, int32_t) { ++mReceived; };
        mConn.Connect("127.0.0.1", port);
        const auto end = Clock::now() + kDeadline;
        while (mConn.State() != SocketState::SS_CONNECTED) {
            Check(Clock::now() < end, "connection did not come up");
            mConn.HandleMsgs();
        }
    }
    ~Ours() { mConn.Destroy(); }
    // Seconds for n messages sent in a batch and all echoed back.
    double Batch(int n) {
        const int64_t target = mReceived + n;
        const auto start = Clock::now();
        for (int i = 0; i < n; ++i) mConn.SendMsg(7, mPayload);
        while (mReceived < target) {
            Check(Seconds(start) < 60, "batch echo timed out");
            mConn.HandleMsgs();
        }
        return Seconds(start);
    }
    double RoundTrips(int n) {
        const auto start = Clock::now();
        for (int i = 0; i < n; ++i) {
            const int64_t target = mReceived + 1;
            mConn.SendMsg(7, mPayload);
            while (mReceived < target) {
                Check(Seconds(start) < 60, "round trip timed out");
                mConn.HandleMsgs();
            }
        }
        return Seconds(start);
    }

private:
    GCore::RaknetConnection mConn;
    std::vector<uint8_t> mPayload = std::vector<uint8_t>(kPayload, 0x5A);
    int64_t mReceived = 0;
};

// ---- bare ENet, the reference ----
class Bare {
public:
    explicit Bare(uint16_t port) {
        mHost = enet_host_create(nullptr, 1, 4, 0, 0);
        Check(mHost != nullptr, "ENet client host could not be made");
        ENetAddress address{};
        enet_address_set_host_ip(&address, "127.0.0.1");
        address.port = port;
        mPeer = enet_host_connect(mHost, &address, 4, 0);
        Check(mPeer != nullptr, "ENet connect failed");
        const auto end = Clock::now() + kDeadline;
        bool up = false;
        while (!up) {
            Check(Clock::now() < end, "ENet connection did not come up");
            ENetEvent e;
            while (enet_host_service(mHost, &e, 0) > 0)
                if (e.type == ENET_EVENT_TYPE_CONNECT) up = true;
        }
    }
    ~Bare() {
        enet_peer_disconnect_now(mPeer, 0);
        enet_host_destroy(mHost);
    }
    void Send() {
        ENetPacket* p = enet_packet_create(nullptr, kPayload + 2, ENET_PACKET_FLAG_RELIABLE);
        p->data[0] = 0;
        p->data[1] = 7;
        std::memset(p->data + 2, 0x5A, kPayload);
        if (enet_peer_send(mPeer, 0, p) != 0) enet_packet_destroy(p);
        enet_host_flush(mHost);
    }
    void Pump() {
        ENetEvent e;
        while (enet_host_service(mHost, &e, 0) > 0) {
            if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                // The same work the connection does with a payload: one copy out of the packet.
                if (e.packet->dataLength >= 2) std::memcpy(mSink.data(), e.packet->data + 2, std::min(mSink.size(), e.packet->dataLength - 2));
                ++mReceived;
                enet_packet_destroy(e.packet);
            }
        }
    }
    double Batch(int n) {
        const int64_t target = mReceived + n;
        const auto start = Clock::now();
        for (int i = 0; i < n; ++i) Send();
        while (mReceived < target) {
            Check(Seconds(start) < 60, "bare batch echo timed out");
            Pump();
        }
        return Seconds(start);
    }
    double RoundTrips(int n) {
        const auto start = Clock::now();
        for (int i = 0; i < n; ++i) {
            const int64_t target = mReceived + 1;
            Send();
            while (mReceived < target) {
                Check(Seconds(start) < 60, "bare round trip timed out");
                Pump();
            }
        }
        return Seconds(start);
    }

private:
    ENetHost* mHost = nullptr;
    ENetPeer* mPeer = nullptr;
    std::vector<uint8_t> mSink = std::vector<uint8_t>(4096);
    int64_t mReceived = 0;
};

double TcpFramesPerSecond() {
    const EncryptTools::KeyPair pair = EncryptTools::GenerateRSAKeyPair(2048);
    const std::string saved = EncryptTools::sPbublicKey;
    EncryptTools::sPbublicKey = pair.publicKey;
    testsupport::TcpGameServer server(pair.privateKey, true);
    int64_t received = 0;
    SocketManager mgr([&](std::vector<uint8_t>, int32_t) { ++received; }, nullptr, nullptr);
    mgr.Host = "127.0.0.1";
    mgr.Port = server.Port();
    mgr.connect();
    const auto end = Clock::now() + kDeadline;
    while (mgr.State() != SocketState::SS_CONNECTED) {
        Check(Clock::now() < end, "TCP session did not come up");
        mgr.handleMsgs();
    }
    const std::vector<uint8_t> payload(kPayload, 0x33);
    double best = 0;
    for (int rep = 0; rep < kReps; ++rep) {
        const int64_t target = received + kBatch;
        const auto start = Clock::now();
        for (int i = 0; i < kBatch; ++i) mgr.sendMsgByteType(9, &payload);
        while (received < target) {
            Check(Seconds(start) < 60, "TCP echo timed out");
            mgr.handleMsgs();
        }
        best = std::max(best, kBatch / Seconds(start));
    }
    mgr.disconnect(0);
    EncryptTools::sPbublicKey = saved;
    return best;
}

} // namespace

int main() {
    try {
        testsupport::UdpGameServer server(true, std::chrono::seconds(600));
        Ours ours(server.Port());
        Bare bare(server.Port());
        ours.Batch(200);  // warm both paths up
        bare.Batch(200);

        // Short runs side by side, alternating which side goes first. Figures are each side's
        // best run; ratios are the median of the per-pair ratios, which a load that comes and
        // goes between pairs does not move.
        double oursBatch = 1e9, bareBatch = 1e9, oursRtt = 1e9, bareRtt = 1e9;
        std::vector<double> msgRatios, rttRatios;
        for (int rep = 0; rep < kReps; ++rep) {
            const bool oursFirst = rep % 2 == 0;
            double ob = 0, bb = 0, ort = 0, brt = 0;
            if (oursFirst) ob = ours.Batch(kBatch);
            bb = bare.Batch(kBatch);
            if (!oursFirst) ob = ours.Batch(kBatch);
            if (oursFirst) ort = ours.RoundTrips(kRoundTrips) / kRoundTrips;
            brt = bare.RoundTrips(kRoundTrips) / kRoundTrips;
            if (!oursFirst) ort = ours.RoundTrips(kRoundTrips) / kRoundTrips;
            oursBatch = std::min(oursBatch, ob);
            bareBatch = std::min(bareBatch, bb);
            oursRtt = std::min(oursRtt, ort);
            bareRtt = std::min(bareRtt, brt);
            msgRatios.push_back(ob / bb);
            rttRatios.push_back(ort / brt);
        }
        auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        const double tcp = TcpFramesPerSecond();

        std::printf("figure udp_msgs_raknet = %.0f messages/s\n", kBatch / oursBatch);
        std::printf("figure udp_msgs_bare_enet = %.0f messages/s\n", kBatch / bareBatch);
        std::printf("figure udp_rtt_raknet = %.1f us\n", oursRtt * 1e6);
        std::printf("figure udp_rtt_bare_enet = %.1f us\n", bareRtt * 1e6);
        std::printf("figure tcp_frames_encrypted = %.0f frames/s\n", tcp);
        std::printf("ratio udp_msgs = %.3f\n", median(msgRatios));
        std::printf("ratio udp_rtt = %.3f\n", median(rttRatios));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "transports bench failed: %s\n", e.what());
        return 1;
    }
}
