#pragma once
// A wallet-session bridge: a WebSocket server that relays published messages to the
// subscribers of their topic. Clients send JSON texts
//   {"topic": T, "type": "sub", "payload": ""}      subscribe this connection to T
//   {"topic": T, "type": "pub", "payload": P}       deliver to every subscriber of T
// A message published to a topic nobody is subscribed to is kept (up to a bound per topic) and
// delivered to the first subscriber. Payloads are opaque: the bridge sees only encrypted text.
// Binds 127.0.0.1 by default and serves on its own thread until destroyed.

#include <cstdint>
#include <memory>
#include <string>

namespace tools {

class WalletBridge {
public:
    // port 0 takes an ephemeral port.
    explicit WalletBridge(std::uint16_t port = 0, const std::string& address = "127.0.0.1");
    ~WalletBridge();
    WalletBridge(const WalletBridge&) = delete;
    WalletBridge& operator=(const WalletBridge&) = delete;

    std::uint16_t Port() const;
    std::string Url() const;
    // Messages relayed so far (published and delivered or kept).
    std::uint64_t Relayed() const;

private:
    struct Impl;
    std::shared_ptr<Impl> mImpl;
};

}  // namespace tools
