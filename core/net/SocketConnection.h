#pragma once
// TCP transport of the framed session. Owns one receive buffer of 512000 bytes for its whole
// life, reused by every connection. A connection to an address literal starts at once; a name is
// resolved on the calling thread first. The connection completes on a pool thread, which then
// runs the connected callback (or onerror when the attempt fails or times out).
//
// Frames are cut in place: a big-endian 32-bit total length (header of 6 bytes included), a
// 16-bit type, the payload. A length below 6 or above the buffer, and the peer closing the
// stream, are reported through onerror once, from handleMsg, and nothing more is read.
//
// sendMessage writes the whole frame on the calling thread (serialised between threads) and does
// not wait for the peer. A send that fails, or finds the socket full for sSendTimeout (5 s; a peer
// that stops reading), ends the connection: onerror runs once and the error is thrown. close() waits for a connect callback that is running on the pool
// thread, so no callback runs after close() returns.

#include "core/net/ISocket.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

class SocketConnection : public ISocket {
public:
    static constexpr int32_t kBufferSize = 512000;

    SocketConnection();
    ~SocketConnection() override;
    SocketConnection(const SocketConnection&) = delete;
    SocketConnection& operator=(const SocketConnection&) = delete;

    std::exception_ptr connect(const std::string& host, int32_t port, Action connected, Action onerror,
                               FrameCallback receivedCb) override;
    void sendMessage(const std::vector<uint8_t>& bytes) override;
    void handleMsg() override;
    void close() override;

    /// True while the TCP client reports itself connected.
    bool Connected() const;
    int32_t HeldBytes() const { return mUnDealLength; }

    /// How long an attempt may take before it counts as failed.
    static std::chrono::milliseconds sConnectTimeout;
    /// How long a send may find the socket full before the connection counts as lost.
    static std::chrono::milliseconds sSendTimeout;

private:
    struct Link;
    void Start(int family, const void* addr, size_t addrLen, Action connected);
    void ReportError();

    std::shared_ptr<Link> mClient;
    std::unique_ptr<uint8_t[]> mReceivedBufferCache;
    int32_t mUnDealLength = 0;
    FrameCallback mReceivedCallback;
    Action mErrorCallback;
};
