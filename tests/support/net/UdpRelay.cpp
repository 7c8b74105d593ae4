/*
 * Passes datagrams between two loopback sockets on one thread: clients send to mSocket, and the
 * server sees all their traffic come from mUpstream. Each datagram read goes to pass, which draws
 * one random number to drop it, hold it or forward it through emit. The counters and the stop flag
 * are atomic, so tests can read the counts while the thread runs.
 */
#include "tests/support/net/UdpRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <random>
#include <stdexcept>
#include <vector>

namespace testsupport {

namespace {

// Binds to port 0 and reports the port the system chose, in host byte order. The caller owns the
// descriptor; a failed bind closes it before throwing.
int BindLoopback(uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) throw std::runtime_error("relay socket could not be made");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        throw std::runtime_error("relay socket could not bind");
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

} // namespace

UdpRelay::UdpRelay(uint16_t serverPort, uint32_t seed, double dropShare, double reorderShare, std::chrono::seconds lifetime)
    : mServerPort(serverPort), mSeed(seed), mDrop(dropShare), mReorder(reorderShare),
      mEnd(std::chrono::steady_clock::now() + lifetime) {
    mSocket = BindLoopback(mPort);
    // This port need not be published, as the server learns it from the datagrams it gets.
    uint16_t ignored = 0;
    mUpstream = BindLoopback(ignored);
    mThread = std::thread([this] { Run(); });
}

UdpRelay::~UdpRelay() {
    mStop = true;
    mThread.join();
    ::close(mSocket);
    ::close(mUpstream);
}

void UdpRelay::Run() {
    std::mt19937 rng(mSeed);
    std::uniform_real_distribution<double> share(0.0, 1.0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    server.sin_port = htons(mServerPort);
    std::optional<sockaddr_in> client;
    // One held datagram per direction: 0 towards the server, 1 towards the client.
    std::optional<std::vector<uint8_t>> held[2];
    std::vector<uint8_t> buf(65536);

    auto emit = [&](int dir, const uint8_t* data, size_t len) {
        if (dir == 0) ::sendto(mUpstream, data, len, 0, reinterpret_cast<sockaddr*>(&server), sizeof server);
        else if (client) ::sendto(mSocket, data, len, 0, reinterpret_cast<sockaddr*>(&*client), sizeof *client);
        ++mForwarded;
    };
    auto pass = [&](int dir, size_t len) {
        // One draw decides. With shares of 0.1 and 0.2, 0.05 drops, 0.25 holds and 0.5 forwards.
        // Both directions draw from the same sequence, so the order in which datagrams are handled
        // decides which draw each one gets.
        const double r = share(rng);
        if (r < mDrop) {
            ++mDropped;
            return;
        }
        // Only one datagram is held per direction. If one is held already, a draw in this range
        // forwards the new one and then releases the old. The bytes are copied because buf is
        // reused by the next read.
        if (r < mDrop + mReorder && !held[dir]) {
            held[dir].emplace(buf.begin(), buf.begin() + static_cast<long>(len));
            ++mReordered;
            return;
        }
        emit(dir, buf.data(), len);
        if (held[dir]) {
            emit(dir, held[dir]->data(), held[dir]->size());
            held[dir].reset();
        }
    };

    while (!mStop && std::chrono::steady_clock::now() < mEnd) {
        pollfd fds[2] = {{mSocket, POLLIN, 0}, {mUpstream, POLLIN, 0}};
        // The 20 ms limit also bounds how long the destructor waits for the thread to see mStop.
        if (::poll(fds, 2, 20) <= 0) {
            // Quiet link: release what is held so a lone last datagram is late, not lost.
            for (int dir = 0; dir < 2; ++dir)
                if (held[dir]) {
                    emit(dir, held[dir]->data(), held[dir]->size());
                    held[dir].reset();
                }
            continue;
        }
        if (fds[0].revents & POLLIN) {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(mSocket, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
            // Zero is a valid length for a UDP datagram, not a closed connection, so it is passed
            // on too.
            if (n >= 0) {
                // Set before pass, so replies follow a client that comes back from another port.
                client = from;
                pass(0, static_cast<size_t>(n));
            }
        }
        if (fds[1].revents & POLLIN) {
            const ssize_t n = ::recv(mUpstream, buf.data(), buf.size(), 0);
            if (n >= 0) pass(1, static_cast<size_t>(n));
        }
    }
}

} // namespace testsupport
