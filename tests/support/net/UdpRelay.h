#pragma once
// Seeded lossy UDP relay between one client and one server, both on 127.0.0.1. It listens on an
// ephemeral port, forwards client datagrams to the server and server datagrams to the client
// that spoke last, and on the way drops a share of them and holds back another share, releasing
// each held datagram after the next one in the same direction (a reorder). The same seed gives
// the same drop and reorder decisions. Runs on its own thread; stops when destroyed or after its
// lifetime.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace testsupport {

class UdpRelay {
public:
    UdpRelay(uint16_t serverPort, uint32_t seed, double dropShare, double reorderShare,
             std::chrono::seconds lifetime = std::chrono::seconds(120));
    ~UdpRelay();
    UdpRelay(const UdpRelay&) = delete;
    UdpRelay& operator=(const UdpRelay&) = delete;

    uint16_t Port() const { return mPort; }
    uint64_t Dropped() const { return mDropped.load(); }
    uint64_t Reordered() const { return mReordered.load(); }
    uint64_t Forwarded() const { return mForwarded.load(); }

private:
    void Run();

    int mSocket = -1;   // faces the client
    int mUpstream = -1; // faces the server
    uint16_t mPort = 0;
    uint16_t mServerPort;
    uint32_t mSeed;
    double mDrop;
    double mReorder;
    std::chrono::steady_clock::time_point mEnd;
    std::atomic<bool> mStop{false};
    std::atomic<uint64_t> mDropped{0}, mReordered{0}, mForwarded{0};
    std::thread mThread;
};

} // namespace testsupport
