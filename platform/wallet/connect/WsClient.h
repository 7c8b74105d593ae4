#pragma once
// WsClient: a WebSocket client (Boost.Beast) on its own I/O thread, for the wallet connection's
// bridge. Open starts connecting and returns at once; text sent before the connection is up is
// kept and sent in order once it is. Messages and the close notice arrive on the I/O thread.
// Only "ws://host:port/path" addresses are served.
//
// Send and Close may be called from any thread. The destructor closes and joins the thread; the
// callbacks are not called after it returns.

#include <functional>
#include <memory>
#include <string>

namespace GCore::wallet {

class WsClient {
public:
    using OnMessage = std::function<void(const std::string& text)>;
    // Called once when the connection ends or cannot be made, with the reason.
    using OnClose = std::function<void(const std::string& reason)>;

    WsClient();
    ~WsClient();
    WsClient(const WsClient&) = delete;
    WsClient& operator=(const WsClient&) = delete;

    // Throws std::invalid_argument for an address that is not ws://host[:port][/path]; a
    // client opens once.
    void Open(const std::string& url, OnMessage onMessage, OnClose onClose);
    void Send(std::string text);
    void Close();

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

struct WsUrl {
    std::string host;
    std::string port;
    std::string target;
};
// Throws std::invalid_argument for an address that is not ws://host[:port][/path].
WsUrl ParseWsUrl(const std::string& url);

}  // namespace GCore::wallet
