/*
 * Runs one TCP stream at a time and cuts it into length-prefixed frames. connect hands an address
 * to Start, which opens a non-blocking socket and leaves a pool thread to poll until the attempt
 * succeeds, fails or is cancelled. Each attempt has its own Link, which carries the descriptor,
 * the status and the error flag between the threads; close cancels that Link, so a late job gives
 * up quietly. The owner must keep calling handleMsg: a call first delivers whole frames from the
 * buffer, then reads bytes for the next call.
 */
#include "core/net/SocketConnection.h"

#include "core/net/ThreadCall.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

std::chrono::milliseconds SocketConnection::sConnectTimeout{15000};
std::chrono::milliseconds SocketConnection::sSendTimeout{5000};

// One TCP connection, shared by the owner and the pool thread that completes the attempt, so the
// descriptor stays open until both are done with it.
struct SocketConnection::Link {
    enum Status { kConnecting, kConnected, kFailed };
    int fd = -1;
    // Read without cbLock by sendMessage, handleMsg and Connected, hence atomic.
    std::atomic<int> status{kConnecting};
    // Held while a callback runs on the pool thread and while the owner cancels, so a callback
    // never runs after close(). Recursive: a callback may close the connection itself.
    std::recursive_mutex cbLock;
    bool cancelled = false;
    // Guarded by cbLock, like cancelled. The pool job, sendMessage and ReportError test it before
    // reporting, so one connection yields at most one error from them.
    bool errorReported = false;
    std::mutex sendLock;

    ~Link() {
        if (fd >= 0) ::close(fd);
    }
};

SocketConnection::SocketConnection() : mReceivedBufferCache(new uint8_t[kBufferSize]) {}

SocketConnection::~SocketConnection() {
    close();
}

bool SocketConnection::Connected() const {
    return mClient && mClient->status.load(std::memory_order_acquire) == Link::kConnected;
}

void SocketConnection::ReportError() {
    std::shared_ptr<Link> link = mClient;
    if (!link) return;
    Action report;
    {
        std::lock_guard lock(link->cbLock);
        link->status = Link::kFailed;
        if (link->cancelled || link->errorReported) return;
        link->errorReported = true;
        report = mErrorCallback;
    }
    if (report) report();
}

void SocketConnection::Start(int family, const void* addr, size_t addrLen, Action connected) {
    // The Link owns the descriptor, so the throw after a failed connect closes it, and mClient is
    // not set until the attempt is under way.
    auto link = std::make_shared<Link>();
    link->fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (link->fd < 0) throw std::runtime_error(std::string("TCP socket could not be made: ") + std::strerror(errno));
    const int one = 1;
    ::setsockopt(link->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(link->fd, static_cast<const sockaddr*>(addr), static_cast<socklen_t>(addrLen)) != 0 && errno != EINPROGRESS)
        throw std::runtime_error(std::string("TCP connection could not be started: ") + std::strerror(errno));
    mClient = link;

    Action onerror = mErrorCallback;
    const auto timeout = sConnectTimeout;
    // The job holds link and copies of the callbacks and timeout, not this, so the Link stays
    // usable even if the SocketConnection is destroyed meanwhile.
    ThreadCall::CallInThread([link, connected = std::move(connected), onerror = std::move(onerror), timeout] {
        const auto end = std::chrono::steady_clock::now() + timeout;
        bool ok = false;
        for (;;) {
            {
                std::lock_guard lock(link->cbLock);
                if (link->cancelled) return;
            }
            pollfd p{link->fd, POLLOUT, 0};
            // Short slices so a close() during the attempt frees this thread soon.
            const int got = ::poll(&p, 1, 50);
            if (got > 0) {
                // A refused attempt also wakes poll, so readiness alone proves nothing; SO_ERROR
                // tells success (0) from failure.
                int err = 0;
                socklen_t len = sizeof err;
                ok = ::getsockopt(link->fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
                break;
            }
            if (got < 0 && errno != EINTR) break;
            if (std::chrono::steady_clock::now() >= end) break;
        }
        std::lock_guard lock(link->cbLock);
        // Checked again under the lock that stays held through the callback: a close() since the
        // last slice is noticed here, and a later one from another thread waits.
        if (link->cancelled) return;
        if (ok) {
            // Stored before the callback, which may send its first frame at once; sendMessage
            // throws in any other status.
            link->status.store(Link::kConnected, std::memory_order_release);
            if (connected) connected();
        } else {
            link->status.store(Link::kFailed, std::memory_order_release);
            if (!link->errorReported) {
                link->errorReported = true;
                if (onerror) onerror();
            }
        }
    });
}

// A null result means the attempt has begun, not that it succeeded. A bad port, or a literal
// address whose attempt cannot start, throws to the caller; a failure on the name path runs
// onerror on the calling thread and comes back as the returned exception. The earlier connection
// is closed in each case.
std::exception_ptr SocketConnection::connect(const std::string& host, int32_t port, Action connected, Action onerror,
                                             FrameCallback receivedCb) {
    close();
    mErrorCallback = std::move(onerror);
    mReceivedCallback = std::move(receivedCb);
    if (port < 0 || port > 65535) throw std::invalid_argument("TCP port " + std::to_string(port) + " is out of range");

    sockaddr_in v4{};
    sockaddr_in6 v6{};
    if (::inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<uint16_t>(port));
        Start(AF_INET, &v4, sizeof v4, std::move(connected));
        return nullptr;
    }
    if (::inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<uint16_t>(port));
        Start(AF_INET6, &v6, sizeof v6, std::move(connected));
        return nullptr;
    }
    try {
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
        if (rc != 0 || !found)
            throw std::runtime_error("host " + host + " could not be resolved: " + (rc ? ::gai_strerror(rc) : "no address"));
        std::unique_ptr<addrinfo, void (*)(addrinfo*)> guard(found, ::freeaddrinfo);
        if (found->ai_family == AF_INET) {
            std::memcpy(&v4, found->ai_addr, sizeof v4);
            v4.sin_port = htons(static_cast<uint16_t>(port));
            Start(AF_INET, &v4, sizeof v4, std::move(connected));
        } else if (found->ai_family == AF_INET6) {
            std::memcpy(&v6, found->ai_addr, sizeof v6);
            v6.sin6_port = htons(static_cast<uint16_t>(port));
            Start(AF_INET6, &v6, sizeof v6, std::move(connected));
        } else {
            throw std::runtime_error("host " + host + " has no IP address");
        }
        return nullptr;
    } catch (...) {
        if (mErrorCallback) mErrorCallback();
        return std::current_exception();
    }
}

void SocketConnection::sendMessage(const std::vector<uint8_t>& bytes) {
    std::shared_ptr<Link> link = mClient;
    if (!link || link->status.load(std::memory_order_acquire) != Link::kConnected)
        throw std::runtime_error("no TCP connection to send on");
    std::lock_guard lock(link->sendLock);  // frames from two threads must not interleave
    // A peer that stops reading must not hold the sending thread for ever.
    const auto end = std::chrono::steady_clock::now() + sSendTimeout;
    size_t sent = 0;
    while (sent < bytes.size()) {
        // May take part of the frame: with 600 of 1000 bytes accepted, the next round starts at
        // offset 600 with 400 to go. MSG_NOSIGNAL turns a send on a broken stream into an error
        // instead of a SIGPIPE, which by default ends the process.
        const ssize_t n = ::send(link->fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        std::string why;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{link->fd, POLLOUT, 0};
            // Waits in slices of 100 ms so that a close() from another thread, which changes the
            // status, ends the wait early. The end time covers the whole frame and is not renewed
            // when some bytes get through.
            if (std::chrono::steady_clock::now() < end && ::poll(&p, 1, 100) >= 0 &&
                link->status.load() == Link::kConnected)
                continue;
            why = "TCP send timed out";
        } else {
            why = std::string("TCP send failed: ") + std::strerror(errno);
        }
        // The stream is broken (or holds part of a frame): the connection is lost.
        Action report;
        {
            std::lock_guard cb(link->cbLock);
            link->status = Link::kFailed;
            if (!link->cancelled && !link->errorReported) {
                link->errorReported = true;
                report = mErrorCallback;
            }
        }
        if (report) report();
        throw std::runtime_error(why);
    }
}

void SocketConnection::handleMsg() {
    std::shared_ptr<Link> link = mClient;
    if (!link || link->status.load(std::memory_order_acquire) != Link::kConnected) return;
    uint8_t* buf = mReceivedBufferCache.get();

    // 1. Deliver the complete frames already held.
    while (mUnDealLength >= 4) {
        // Bytes 00 00 00 0A give 10: 6 of header and 4 of payload. A first byte of hex 80 or more
        // makes len negative, which the check below refuses.
        const int32_t len = static_cast<int32_t>(static_cast<uint32_t>(buf[0]) << 24 | static_cast<uint32_t>(buf[1]) << 16 |
                                                 static_cast<uint32_t>(buf[2]) << 8 | buf[3]);
        if (len < 6 || len > kBufferSize) {
            // Such a frame can never be cut from the stream; the stream is unusable from here.
            ReportError();
            return;
        }
        if (mUnDealLength < len) break;
        if (mReceivedCallback) mReceivedCallback(buf, len);
        // close() has set mUnDealLength to 0 by then, so going on would compute a negative size
        // for memmove.
        if (mClient != link) return;  // the callback closed or replaced the connection
        std::memmove(buf, buf + len, static_cast<size_t>(mUnDealLength - len));
        mUnDealLength -= len;
    }

    // 2. Read what has arrived; delivered by the next call.
    if (mUnDealLength >= kBufferSize) return;
    // The space asked for is at least one byte thanks to the test above; with zero, recv could
    // return 0 and look like the peer closing.
    const ssize_t n = ::recv(link->fd, buf + mUnDealLength, static_cast<size_t>(kBufferSize - mUnDealLength), MSG_DONTWAIT);
    if (n > 0) {
        mUnDealLength += static_cast<int32_t>(n);
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        ReportError();  // the peer closed the stream, or the link broke
    }
}

void SocketConnection::close() {
    mUnDealLength = 0;
    std::shared_ptr<Link> link = mClient;
    if (!link) return;
    // Under the callback lock: the pool thread reads mClient while its connect callback runs.
    std::lock_guard lock(link->cbLock);
    link->cancelled = true;
    link->status = Link::kFailed;
    ::shutdown(link->fd, SHUT_RDWR);
    // The descriptor itself is closed by ~Link once the pool job lets go too; closing it here
    // could let its number be reused while poll still watches it.
    mClient.reset();
}
