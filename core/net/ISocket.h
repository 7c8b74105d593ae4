#pragma once
// Transport of the framed TCP session: starts a connection, sends whole frames, cuts the inbound
// byte stream into frames, and closes.
//
// Callbacks: connected runs once when the connection is up (it may run on a pool thread);
// onerror reports that the connection failed or the link was lost (any thread, at most once per
// connection); receivedCb gets each complete frame as (buffer, frame length) with the frame at
// the buffer's first byte, header included, on the thread calling handleMsg. The buffer is lent
// for the call only.

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

class ISocket {
public:
    using Action = std::function<void()>;
    using FrameCallback = std::function<void(const uint8_t* buffer, int32_t length)>;

    virtual ~ISocket() = default;

    /// Starts connecting; returns an error to keep for the next pump, or null.
    virtual std::exception_ptr connect(const std::string& host, int32_t port, Action connected, Action onerror,
                                       FrameCallback receivedCb) = 0;
    /// Sends one whole frame. Throws when there is no connection to send on.
    virtual void sendMessage(const std::vector<uint8_t>& bytes) = 0;
    /// Delivers the complete frames held, then reads what has arrived.
    virtual void handleMsg() = 0;
    /// Ends the connection and empties the receive buffer.
    virtual void close() = 0;
};
