#pragma once
// The wallet connection: a connector scene component that keeps one WalletConnect-style session
// with a wallet app through a bridge server over WebSocket, and the component base whose
// close-session operation restarts it.
//
// A session is made locally (a handshake topic, a 32-byte symmetric key and a client id) and
// published as its connection URI; the connector subscribes to its client id at the bridge and
// publishes an encrypted session request on the handshake topic. A wallet that reads the URI
// (from a QR code, the clipboard or a deep link) answers with its approval and accounts; later
// requests (personal_sign) go to the wallet's peer id and their answers come back on the client
// id. Every payload is encrypted and authenticated with the session key (WalletProtocol.h).
//
// Events and completions are raised on the main thread, in the connector's per-frame step:
// connection-started (sender, URI) once a new session's URI is ready, connected when the wallet
// approved. A session that ends (the wallet's refusal or disconnect, a closed bridge connection,
// a local disconnect) makes a new one at once when CreateNewSessionOnSessionDisconnect is set
// and the session had been connected or was closed by CloseSession; one that never reached the
// wallet (no bridge) is only logged.
// The session key is never logged; log lines carry the URI with its key redacted.
//
// Main thread only, apart from the bridge I/O inside each session.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/Component.h"
#include "platform/wallet/connect/WalletProtocol.h"

namespace script {
template <class T> class Class;
}

namespace GCore::wallet {

class WsClient;
class WalletConnect;

class WalletConnectSession {
public:
    using SignDone = std::function<void(const std::string& signature, const std::string& error)>;
    ~WalletConnectSession();

    const std::string& Uri() const { return mUri; }
    const std::string& ClientId() const { return mClientId; }
    // The wallet's accounts once it approved; absent until then and after the session ended.
    const std::optional<std::vector<std::string>>& Accounts() const { return mAccounts; }
    bool Connecting() const { return !mEnded && !mApproved; }
    bool Connected() const { return !mEnded && mApproved; }
    bool Ended() const { return mEnded; }
    const std::string& WalletName() const { return mWalletName; }

    // Sends a personal_sign request (the message as UTF-8 hex, then the address) to the wallet;
    // done runs on the main thread with the signature text or an error text. Throws
    // std::runtime_error when the session is not connected.
    void PersonalSign(const std::string& address, const std::string& message, SignDone done);
    // Tells the wallet the session is over and closes the bridge connection; the end is noticed
    // on the main thread (the connector's ended handling).
    void Disconnect();

private:
    friend class WalletConnect;
    WalletConnectSession() = default;
    void Handle(const std::string& bridgeText);
    void Send(const std::string& topic, const nlohmann::json& rpc);
    void End(const std::string& reason);

    WalletConnect* mOwner = nullptr;
    std::unique_ptr<WsClient> mSocket;
    std::string mUri, mTopic, mClientId, mPeerId, mWalletName;
    SessionKey mKey{};
    std::int64_t mRequestId = 0;
    std::int64_t mNextId = 1;
    bool mApproved = false, mEnded = false;
    std::optional<std::vector<std::string>> mAccounts;
    std::map<std::int64_t, SignDone> mPendingSigns;
};

class WalletConnect : public engine::ComponentOf<WalletConnect> {
public:
    using StartedHandler = std::function<void(WalletConnect& sender, const std::string& uri)>;
    using ConnectedHandler = std::function<void()>;

    WalletConnect() = default;
    WalletConnect(const WalletConnect& other);
    ~WalletConnect() override;

    // Settings (scene content).
    std::string BridgeUrl;           // ws://host:port/path of the bridge server
    std::string AppName = "Game";    // what the wallet shows of this app
    std::string AppUrl;
    // Opens the wallet app; "{uri}" is replaced by the URL-encoded connection URI (without it
    // the bare URI is opened).
    std::string DeepLinkFormat = "{uri}";
    bool CreateNewSessionOnSessionDisconnect = true;

    // Starts a new session (dropping the current one without telling the wallet). Its
    // connection-started event comes at the next frame. A bad bridge address is logged and the
    // session ends at once.
    void Connect();
    // The current session, or null before the first Connect.
    const std::shared_ptr<WalletConnectSession>& Session() const { return mSession; }
    // Opens the deep link of the current session; throws std::runtime_error without one.
    void OpenDeepLink();
    std::string DeepLink() const;

    // Disconnects the active session, waits for that, and then, when waitForNewSession is set,
    // connects again (only when neither a connecting nor a connected session is there already
    // in case the connector makes new sessions on its own). Returns at once.
    void CloseSession(bool waitForNewSession);

    void AddConnectionStarted(StartedHandler h) { mStarted.push_back(std::move(h)); }
    void AddConnected(ConnectedHandler h) { mConnected.push_back(std::move(h)); }

    // Runs what the sessions' bridge traffic queued (the per-frame step does this; tests too).
    void Pump();

    void readFields(const nlohmann::json& fields, engine::TemplateReader& reader) override;

protected:
    void update() override { Pump(); }
    void onDestroy() override;

private:
    friend class WalletConnectSession;
    struct Inbox {
        std::mutex lock;
        std::deque<std::function<void()>> items;
    };
    void Post(std::function<void()> f);
    void SessionEnded(WalletConnectSession& s, const std::string& reason);
    void RaiseStarted(std::shared_ptr<WalletConnectSession> s);
    void RaiseConnected();

    std::shared_ptr<Inbox> mInbox = std::make_shared<Inbox>();
    std::shared_ptr<WalletConnectSession> mSession;
    std::vector<StartedHandler> mStarted;
    std::vector<ConnectedHandler> mConnected;
    // Close-session requests waiting for their session to end: (session, wait for new).
    std::vector<std::pair<WalletConnectSession*, bool>> mClosing;
};

// The base of components that act on a connector: its close-session operation.
class WalletConnectActions : public engine::Component {
public:
    // The connector acted on; null when none is set.
    virtual WalletConnect* Connector() const = 0;
    // See WalletConnect::CloseSession; throws std::runtime_error without a connector.
    void CloseSession(bool waitForNewSession);
};

void BindWalletConnect(script::Class<WalletConnect>& c);

}  // namespace GCore::wallet
