/*
 * Plays the wallet's side of a WalletConnect session over a bridge. Join subscribes to the URI's
 * topic, where the session request arrives, and to the wallet's own id, which the approval names
 * as the peer to address from then on. Handle decrypts each published message with the URI's key,
 * records what tests ask about and answers through Reply.
 */
#include "tests/support/wallet/WalletDouble.h"

#include <nlohmann/json.hpp>

#include "platform/wallet/connect/WsClient.h"

namespace testsupport {

using Json = nlohmann::json;
namespace wallet = GCore::wallet;
namespace eth = GCore::eth;

WalletDouble::WalletDouble(const std::string& privateKey, Options options)
    : mAccount(privateKey), mOptions(options), mWalletId(wallet::NewId()) {}

// Members are destroyed in reverse order, and mSocket is declared before the lock, the key and the
// strings that Handle uses. Without this reset the socket, whose callback holds this, would
// outlive them.
WalletDouble::~WalletDouble() { mSocket.reset(); }

void WalletDouble::Join(const std::string& uri) {
    // Stored before the socket opens, because Handle reads the key without a lock.
    mUri = wallet::ParseUri(uri);
    mSocket = std::make_unique<wallet::WsClient>();
    mSocket->Open(mUri.bridge, [this](const std::string& text) { Handle(text); }, [](const std::string&) {});
    mSocket->Send(wallet::SubscribeMessage(mUri.topic));
    mSocket->Send(wallet::SubscribeMessage(mWalletId));
}

// Publishes to the app id taken from the session request, so that request must have come first.
// Callers must not hold mLock, which is not recursive.
void WalletDouble::Reply(const Json& rpc) {
    std::string app;
    {
        std::lock_guard<std::mutex> g(mLock);
        app = mAppId;
    }
    mSocket->Send(wallet::PublishMessage(app, wallet::Encrypt(mUri.key, rpc.dump())));
}

// In WalletConnect a session update with approved set to false closes the session.
void WalletDouble::EndSession() {
    Reply(Json{{"id", 9000}, {"jsonrpc", "2.0"}, {"method", "wc_sessionUpdate"},
               {"params", Json::array({Json{{"approved", false}, {"chainId", nullptr}, {"accounts", nullptr}}})}});
}

void WalletDouble::Handle(const std::string& text) {
    // With exceptions turned off, text that is not JSON gives a discarded value, which fails the
    // object test below and is ignored.
    const Json msg = Json::parse(text, nullptr, false);
    if (!msg.is_object() || msg.value("type", std::string()) != "pub") return;
    Json rpc = Json::parse(wallet::Decrypt(mUri.key, msg.value("payload", std::string())));
    const std::string method = rpc.value("method", std::string());
    // Copied into the answer as it came, so the app can match it to its request.
    const Json id = rpc.value("id", Json());
    if (method == "wc_sessionRequest") {
        const Json& p = rpc["params"][0];
        {
            std::lock_guard<std::mutex> g(mLock);
            mSawRequest = true;
            mAppId = p.value("peerId", std::string());
            mAppName = p.value("peerMeta", Json::object()).value("name", std::string());
        }
        if (mOptions.approve) {
            Reply(Json{{"id", id}, {"jsonrpc", "2.0"},
                       {"result", Json{{"approved", true}, {"chainId", 31337}, {"networkId", 0}, {"accounts", Json::array({Address()})},
                                       {"peerId", mWalletId}, {"peerMeta", Json{{"name", "Test Wallet"}}}}}});
        } else {
            Reply(Json{{"id", id}, {"jsonrpc", "2.0"}, {"error", Json{{"code", -32000}, {"message", "Session Rejected"}}}});
        }
    } else if (method == "personal_sign") {
        // The message comes first, as hex, and the address second: the bytes 68 65 6c 6c 6f are
        // recorded as hello. The address is recorded but not compared with this account, whose key
        // does the signing.
        const Json& params = rpc["params"];
        const eth::Bytes message = eth::FromHex(params[0].get<std::string>());
        const std::string address = params[1].get<std::string>();
        {
            std::lock_guard<std::mutex> g(mLock);
            mSigns.emplace_back(std::string(message.begin(), message.end()), address);
        }
        // The request is already recorded here, so refused ones show up in SignRequests too.
        if (mOptions.signs)
            Reply(Json{{"id", id}, {"jsonrpc", "2.0"}, {"result", "0x" + eth::ToHex(mAccount.SignPersonal(message))}});
        else
            Reply(Json{{"id", id}, {"jsonrpc", "2.0"}, {"error", Json{{"code", -32000}, {"message", "User rejected"}}}});
    }
}

bool WalletDouble::SawSessionRequest() const {
    std::lock_guard<std::mutex> g(mLock);
    return mSawRequest;
}

std::string WalletDouble::AppName() const {
    std::lock_guard<std::mutex> g(mLock);
    return mAppName;
}

std::vector<std::pair<std::string, std::string>> WalletDouble::SignRequests() const {
    std::lock_guard<std::mutex> g(mLock);
    return mSigns;
}

}  // namespace testsupport
