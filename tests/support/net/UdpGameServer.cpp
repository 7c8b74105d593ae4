/*
 * Drives an ENet host from one thread: each turn of Run takes the queued commands, runs them, then
 * services the host and handles the events it gives. Send and DisconnectAll only queue work, so
 * their effects come later and tests wait for them, for instance with PollUntil. The accessors
 * copy results out under mLock, which also guards the queue and the stop flag. ENet calls are made
 * outside that lock.
 */
#include "tests/support/net/UdpGameServer.h"

#include <enet/enet.h>

#include <cstring>
#include <stdexcept>

namespace testsupport {

UdpGameServer::UdpGameServer(bool echo, std::chrono::seconds lifetime)
    : mEcho(echo), mEnd(std::chrono::steady_clock::now() + lifetime) {
    // ENet is started once per process, by the first server made. The result is kept, so after a
    // failed start later constructors throw as well.
    static const bool started = enet_initialize() == 0;
    if (!started) throw std::runtime_error("ENet could not be started");
    ENetAddress address{};
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = 0;
    // Room for 8 peers with 4 channels each; the two zeros set no bandwidth limit.
    mHost = enet_host_create(&address, 8, 4, 0, 0);
    if (!mHost) throw std::runtime_error("test UDP server could not bind");
    // ENet stores the port it really bound in the host, already in host byte order.
    mPort = mHost->address.port;
    mThread = std::thread([this] { Run(); });
}

UdpGameServer::~UdpGameServer() {
    {
        std::lock_guard lock(mLock);
        mStop = true;
    }
    // No wake-up is needed, since Run waits about 2 ms at most in the service call. The host may
    // be destroyed only once the thread that uses it has ended.
    mThread.join();
    enet_host_destroy(mHost);
}

void UdpGameServer::Post(std::function<void()> command) {
    std::lock_guard lock(mLock);
    mCommands.push_back(std::move(command));
}

void UdpGameServer::Send(uint16_t type, std::vector<uint8_t> payload, bool reliable) {
    Post([this, type, payload = std::move(payload), reliable] {
        // peers is a fixed array of slots, used or not, so the state decides which ones get the
        // message.
        for (size_t i = 0; i < mHost->peerCount; ++i) {
            ENetPeer* peer = &mHost->peers[i];
            if (peer->state != ENET_PEER_STATE_CONNECTED) continue;
            // Each peer gets a packet of its own. The two extra bytes hold the type, high byte
            // first: 0x0102 becomes 01 02.
            ENetPacket* packet = enet_packet_create(nullptr, payload.size() + 2, reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
            packet->data[0] = static_cast<enet_uint8>(type >> 8);
            packet->data[1] = static_cast<enet_uint8>(type);
            if (!payload.empty()) std::memcpy(packet->data + 2, payload.data(), payload.size());
            // A successful send hands the packet to ENet; after a failed one it is still ours to
            // destroy.
            if (enet_peer_send(peer, 0, packet) != 0) enet_packet_destroy(packet);
        }
        enet_host_flush(mHost);
    });
}

// Only begins the disconnect. ConnectedPeers goes down when Run later gets the disconnect event
// for each peer.
void UdpGameServer::DisconnectAll(uint32_t reason) {
    Post([this, reason] {
        for (size_t i = 0; i < mHost->peerCount; ++i)
            if (mHost->peers[i].state == ENET_PEER_STATE_CONNECTED) enet_peer_disconnect(&mHost->peers[i], reason);
        enet_host_flush(mHost);
    });
}

std::vector<UdpMessage> UdpGameServer::Received() const {
    std::lock_guard lock(mLock);
    return mReceived;
}

size_t UdpGameServer::ReceivedCount() const {
    std::lock_guard lock(mLock);
    return mReceived.size();
}

int UdpGameServer::ConnectedPeers() const {
    std::lock_guard lock(mLock);
    return mConnected;
}

int UdpGameServer::Connects() const {
    std::lock_guard lock(mLock);
    return mConnects;
}

void UdpGameServer::Run() {
    for (;;) {
        std::vector<std::function<void()>> commands;
        {
            std::lock_guard lock(mLock);
            if (mStop || std::chrono::steady_clock::now() > mEnd) return;
            commands.swap(mCommands);
        }
        for (auto& command : commands) command();
        ENetEvent event;
        // Waits inside the socket's select, not a sleep: returns as soon as a datagram lands.
        int got = enet_host_service(mHost, &event, 2);
        while (got > 0) {
            switch (event.type) {
            case ENET_EVENT_TYPE_CONNECT: {
                // ENet's default time-outs (5 to 30 s): a lossy link on a loaded machine must
                // not look like a dead peer.
                std::lock_guard lock(mLock);
                ++mConnected;
                ++mConnects;
                break;
            }
            case ENET_EVENT_TYPE_DISCONNECT: {
                // Comes for a peer that timed out as well as for one that left. mConnects stays as
                // it is, so it counts connections over the whole run.
                std::lock_guard lock(mLock);
                --mConnected;
                break;
            }
            case ENET_EVENT_TYPE_RECEIVE: {
                ENetPacket* packet = event.packet;
                // A message too short to hold the type is neither recorded nor echoed, but its
                // packet is still freed below.
                if (packet->dataLength >= 2) {
                    UdpMessage m;
                    m.type = static_cast<uint16_t>(packet->data[0] << 8 | packet->data[1]);
                    m.payload.assign(packet->data + 2, packet->data + packet->dataLength);
                    m.channel = event.channelID;
                    m.reliable = (packet->flags & ENET_PACKET_FLAG_RELIABLE) != 0;
                    {
                        std::lock_guard lock(mLock);
                        mReceived.push_back(m);
                    }
                    // The message is recorded before the echo leaves, so a client that has its
                    // echo can count on finding it in Received.
                    if (mEcho) {
                        // The same packet goes back: its flags already carry the reliability.
                        if (enet_peer_send(event.peer, event.channelID, packet) == 0) packet = nullptr;
                        enet_host_flush(mHost);
                    }
                }
                // After a successful echo ENet owns the packet and may free it in the flush, which
                // is why the pointer was cleared.
                if (packet && packet->referenceCount == 0) enet_packet_destroy(packet);
                break;
            }
            case ENET_EVENT_TYPE_NONE: break;
            }
            // Takes events already waiting without reading the socket again, so the loop ends and
            // the commands and the stop flag get their turn.
            got = enet_host_check_events(mHost, &event);
        }
    }
}

// cond is tried before the clock, so a condition that already holds succeeds even with a deadline
// of zero. The deadline is checked only between tries and does not cut short a slow cond or pump.
// An empty pump is allowed.
bool PollUntil(const std::function<bool()>& cond, const std::function<void()>& pump, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        if (pump) pump();
        std::this_thread::yield();
    }
    return true;
}

} // namespace testsupport
