#pragma once
// Loopback game server on ENet: binds 127.0.0.1 on an ephemeral port and services its host on a
// thread of its own. It records every message it receives (16-bit big-endian type prefix, then
// the payload) and, in echo mode, sends each one back on the channel and with the reliability it
// came with. Commands from the test thread are queued and run by the server thread, so the ENet
// host is only ever touched by one thread. Stops when destroyed or after its lifetime.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

struct _ENetHost;

namespace testsupport {

struct UdpMessage {
    uint16_t type = 0;
    std::vector<uint8_t> payload;
    uint8_t channel = 0;
    bool reliable = false;
};

class UdpGameServer {
public:
    explicit UdpGameServer(bool echo = true, std::chrono::seconds lifetime = std::chrono::seconds(120));
    ~UdpGameServer();
    UdpGameServer(const UdpGameServer&) = delete;
    UdpGameServer& operator=(const UdpGameServer&) = delete;

    uint16_t Port() const { return mPort; }

    /// Sends a message to every connected peer (reliable ordered on channel 0 when reliable).
    void Send(uint16_t type, std::vector<uint8_t> payload, bool reliable = true);
    /// Disconnects every connected peer with this reason.
    void DisconnectAll(uint32_t reason);

    std::vector<UdpMessage> Received() const;
    size_t ReceivedCount() const;
    int ConnectedPeers() const;
    int Connects() const;

private:
    void Run();
    void Post(std::function<void()> command);

    _ENetHost* mHost = nullptr;
    uint16_t mPort = 0;
    bool mEcho;
    std::chrono::steady_clock::time_point mEnd;
    mutable std::mutex mLock;
    std::vector<std::function<void()>> mCommands;
    std::vector<UdpMessage> mReceived;
    int mConnected = 0;
    int mConnects = 0;
    bool mStop = false;
    std::thread mThread;
};

/// Polls cond until it holds or the deadline passes, calling pump between tries.
bool PollUntil(const std::function<bool()>& cond, const std::function<void()>& pump,
               std::chrono::milliseconds deadline = std::chrono::milliseconds(10000));

} // namespace testsupport
