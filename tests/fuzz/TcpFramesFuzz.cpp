// What a game server sends on the TCP session: the input is the byte stream of one
// connection, written by a loopback peer and cut into frames by the transport, then handed on
// by the session manager, once with payloads in the clear and once under the session cipher.
// In the clear, the frames delivered must be exactly the complete, well-formed frames the
// stream starts with; under the cipher, a payload that does not decrypt costs its frame only.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core/net/SocketConnection.h"
#include "core/net/SocketManager.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

struct Frame {
    int32_t type;
    std::vector<uint8_t> payload;
    bool operator==(const Frame&) const = default;
};

// The frames a reader must deliver from this stream before it stops: a length of 6 up to
// the transport's buffer, then the type and payload; a bad length ends the stream.
std::vector<Frame> FramesOf(const std::uint8_t* data, std::size_t size) {
    std::vector<Frame> frames;
    std::size_t at = 0;
    while (size - at >= 4) {
        const uint32_t len = uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 | data[at + 3];
        if (len < 6 || len > uint32_t(SocketConnection::kBufferSize) || len > size - at) break;
        const auto type = static_cast<int16_t>(uint16_t(data[at + 4] << 8 | data[at + 5]));
        frames.push_back({type, std::vector<uint8_t>(data + at + 6, data + at + len)});
        at += len;
    }
    return frames;
}

struct Loopback {
    int fd = -1;
    uint16_t port = 0;
};

// One listening socket for the whole run; each session is one accepted connection.
const Loopback& Listener() {
    static const Loopback l = [] {
        Loopback made;
        made.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (made.fd < 0 || ::bind(made.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(made.fd, 4) != 0 || ::getsockname(made.fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            std::perror("fuzz: loopback listener");
            std::abort();
        }
        made.port = ntohs(addr.sin_port);
        return made;
    }();
    return l;
}

// One session over loopback: the peer writes the stream and closes it; the manager is
// pumped until it reports the loss. Returns the frames it delivered.
std::vector<Frame> Session(const std::uint8_t* data, std::size_t size, bool cipher) {
    const Loopback& listener = Listener();
    std::vector<Frame> got;
    int disconnects = 0;
    SocketManager manager([&](std::vector<uint8_t> payload, int32_t type) { got.push_back({type, std::move(payload)}); },
                          nullptr, [&](int32_t) { ++disconnects; });
    manager.Host = "127.0.0.1";
    manager.Port = listener.port;
    manager.encrypt = cipher;
    if (cipher) manager.oldk = "fuzz-session-key";  // a fixed key: the same input takes the same road
    manager.connect();
    const int peer = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (peer < 0) {
        std::perror("fuzz: accept");
        std::abort();
    }
    fuzz::pumpUntil([&] { return manager.State() == SocketState::SS_CONNECTED || disconnects > 0; },
                    [&] { manager.handleMsgs(); }, "the TCP connection");
    std::size_t sent = 0;
    bool shut = false;
    fuzz::pumpUntil([&] { return disconnects > 0; },
                    [&] {
                        while (sent < size) {
                            const ssize_t n = ::send(peer, data + sent, size - sent, MSG_NOSIGNAL);
                            if (n <= 0) break;
                            sent += std::size_t(n);
                        }
                        if (sent == size && !shut) {
                            ::shutdown(peer, SHUT_WR);
                            shut = true;
                        }
                        char sink[4096];  // the key frame and anything else the session sends
                        while (::recv(peer, sink, sizeof sink, MSG_DONTWAIT) > 0) {
                        }
                        manager.handleMsgs();
                    },
                    "the TCP session");
    ::close(peer);
    return got;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<Frame> expected = FramesOf(data, size);
    const std::vector<Frame> plain = Session(data, size, false);
    if (plain != expected) {
        std::fprintf(stderr, "fuzz: %zu frames delivered, %zu expected\n", plain.size(), expected.size());
        std::abort();
    }
    const std::vector<Frame> decrypted = Session(data, size, true);
    if (decrypted.size() > expected.size()) {
        std::fprintf(stderr, "fuzz: %zu frames delivered under the cipher, at most %zu expected\n", decrypted.size(),
                     expected.size());
        std::abort();
    }
    return 0;
}
