/*
 * Runs wallet sessions over a WebSocket bridge. Connect() makes a session with its own key and
 * ids, subscribes to its client id and publishes an encrypted session request. Socket callbacks do
 * no work themselves: they queue closures in the inbox, and Pump() runs these, leading to Handle()
 * for messages and End() for a closed connection. The session reports back through mOwner, which
 * the connector clears when it drops a session so that a late ending cannot reach it.
 * SessionEnded() then decides whether a new session follows.
 */
#include "platform/wallet/connect/WalletConnect.h"

#include <stdexcept>

#include "engine/Log.h"
#include "engine/SystemInfo.h"
#include "engine/Template.h"
#include "platform/wallet/EthCrypto.h"
#include "platform/wallet/connect/WsClient.h"

namespace GCore::wallet {

using Json = nlohmann::json;

namespace {

// Writes the bytes of the text as hexadecimal, so "Hi" becomes "0x4869".
std::string HexOfText(const std::string& text) {
    return "0x" + eth::ToHex(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

}  // namespace

WalletConnectSession::~WalletConnectSession() = default;

// Encrypts with the session key before publishing. The topic is mTopic for the first request, when
// the wallet is still unknown, and the wallet's mPeerId afterwards. Without a socket the message
// is silently dropped.
void WalletConnectSession::Send(const std::string& topic, const Json& rpc) {
    if (mSocket) mSocket->Send(PublishMessage(topic, Encrypt(mKey, rpc.dump())));
}

// Throws when not connected, in which case done is not called. Otherwise done waits under the
// request's id until Handle() sees the answer or End() gives up on it. The parameters go message
// first, address second, as personal_sign expects.
void WalletConnectSession::PersonalSign(const std::string& address, const std::string& message, SignDone done) {
    if (!Connected() || mPeerId.empty()) throw std::runtime_error("the wallet session is not connected");
    const std::int64_t id = mNextId++;
    mPendingSigns[id] = std::move(done);
    Send(mPeerId, Json{{"id", id}, {"jsonrpc", "2.0"}, {"method", "personal_sign"}, {"params", Json::array({HexOfText(message), address})}});
}

// Tells the wallet only if one has answered, then closes the socket. The session is not marked as
// ended here; that is the work of End(), queued by the socket's closing callback.
void WalletConnectSession::Disconnect() {
    if (mEnded) return;
    if (!mPeerId.empty())
        Send(mPeerId, Json{{"id", mNextId++}, {"jsonrpc", "2.0"}, {"method", "wc_sessionUpdate"},
                           {"params", Json::array({Json{{"approved", false}, {"chainId", nullptr}, {"accounts", nullptr}}})}});
    if (mSocket) mSocket->Close();
}

// Runs its body once: where Handle() closes the socket and then calls this, a closing callback
// arriving later finds mEnded set and returns.
void WalletConnectSession::End(const std::string& reason) {
    if (mEnded) return;
    mEnded = true;
    mAccounts.reset();
    // The callbacks are moved out first, so one that touches the session's pending requests cannot
    // disturb the loop.
    auto pending = std::move(mPendingSigns);
    mPendingSigns.clear();
    for (auto& [id, done] : pending)
        if (done) done("", "the wallet session ended: " + reason);
    // Last, because the owner may replace this session with a new one. The object survives that,
    // as the queued closure that led here holds a shared pointer to it.
    if (mOwner) mOwner->SessionEnded(*this, reason);
}

void WalletConnectSession::Handle(const std::string& bridgeText) {
    if (mEnded) return;
    Json rpc;
    try {
        const Json msg = Json::parse(bridgeText);
        // Messages of another type or for another topic are skipped without a log line; text that
        // cannot be parsed or decrypted is logged below.
        if (msg.value("type", std::string()) != "pub" || msg.value("topic", std::string()) != mClientId) return;
        rpc = Json::parse(Decrypt(mKey, msg.at("payload").get<std::string>()));
    } catch (const std::exception& e) {
        engine::Log::warning(std::string("wallet session: a bridge message was dropped: ") + e.what());
        return;
    }
    if (rpc.contains("method")) {
        // The wallet's own request: only a session update is understood.
        if (rpc["method"] == "wc_sessionUpdate") {
            // Empty or missing parameters become an empty object, which reads as not approved and
            // therefore ends the session.
            const Json p = rpc.value("params", Json::array()).empty() ? Json::object() : rpc["params"][0];
            if (!p.value("approved", false)) {
                if (mSocket) mSocket->Close();
                End("the wallet ended the session");
            } else if (p.contains("accounts") && p["accounts"].is_array()) {
                // A change of accounts replaces the list quietly: the connected event is not
                // raised again.
                mAccounts = p["accounts"].get<std::vector<std::string>>();
            }
        }
        return;
    }
    const std::int64_t id = rpc.value("id", std::int64_t{0});
    // Matches the answer to the session request, and only until it is approved. A repeated
    // approval falls through to the pending signatures and is ignored there unless its id is
    // waiting.
    if (id == mRequestId && !mApproved) {
        const Json r = rpc.value("result", Json::object());
        if (rpc.contains("error") || !r.value("approved", false)) {
            if (mSocket) mSocket->Close();
            End("the wallet refused the session");
            return;
        }
        mApproved = true;
        mPeerId = r.value("peerId", std::string());
        if (r.contains("peerMeta") && r["peerMeta"].is_object()) mWalletName = r["peerMeta"].value("name", std::string());
        std::vector<std::string> accounts;
        if (r.contains("accounts") && r["accounts"].is_array())
            for (const auto& a : r["accounts"])
                if (a.is_string()) accounts.push_back(a.get<std::string>());
        // The peer id and the accounts must be in place before RaiseConnected(), since its
        // handlers read the accounts and may ask for a signature at once. Entries that are not
        // text are left out, and an empty list still counts as connected.
        mAccounts = std::move(accounts);
        if (mOwner) mOwner->RaiseConnected();
        return;
    }
    auto it = mPendingSigns.find(id);
    if (it == mPendingSigns.end()) return;
    // Taken out of the map before it is called, so done may request another signature and a
    // duplicate answer finds nothing to call.
    SignDone done = std::move(it->second);
    mPendingSigns.erase(it);
    if (!done) return;
    if (rpc.contains("result") && rpc["result"].is_string()) {
        done(rpc["result"].get<std::string>(), "");
    } else {
        std::string why = "the wallet gave no signature";
        if (rpc.contains("error") && rpc["error"].is_object()) why = "the wallet refused: " + rpc["error"].value("message", std::string("no reason"));
        done("", why);
    }
}

// Copies the settings but not the session, the handlers or the closing requests, so a copy does
// not share a live connection.
WalletConnect::WalletConnect(const WalletConnect& other)
    : ComponentOf(other),
      BridgeUrl(other.BridgeUrl),
      AppName(other.AppName),
      AppUrl(other.AppUrl),
      DeepLinkFormat(other.DeepLinkFormat),
      CreateNewSessionOnSessionDisconnect(other.CreateNewSessionOnSessionDisconnect) {}

WalletConnect::~WalletConnect() {
    if (mSession) mSession->mOwner = nullptr;
}

void WalletConnect::onDestroy() {
    if (mSession) {
        // Cleared before disconnecting, so the ending does not reach SessionEnded() and open a new
        // session for a connector being destroyed.
        mSession->mOwner = nullptr;
        mSession->Disconnect();
    }
}

void WalletConnect::Post(std::function<void()> f) {
    std::lock_guard<std::mutex> g(mInbox->lock);
    mInbox->items.push_back(std::move(f));
}

void WalletConnect::Pump() {
    for (;;) {
        // The closure is taken under the lock but run outside it: handlers may post again, and
        // locking the same std::mutex twice on one thread would deadlock. Closures posted
        // meanwhile run in this same loop, and one that throws is logged without stopping the
        // rest.
        std::function<void()> f;
        {
            std::lock_guard<std::mutex> g(mInbox->lock);
            if (mInbox->items.empty()) return;
            f = std::move(mInbox->items.front());
            mInbox->items.pop_front();
        }
        try {
            f();
        } catch (...) {
            engine::Log::exception(std::current_exception(), "wallet connection");
        }
    }
}

void WalletConnect::Connect() {
    if (mSession) {
        // Detaches the old session before closing it, so its end is not reported and cannot
        // trigger another Connect().
        mSession->mOwner = nullptr;
        if (mSession->mSocket) mSession->mSocket->Close();
    }
    auto s = std::shared_ptr<WalletConnectSession>(new WalletConnectSession());
    s->mOwner = this;
    s->mKey = NewSessionKey();
    s->mTopic = NewId();
    s->mClientId = NewId();
    s->mUri = MakeUri(s->mTopic, BridgeUrl, s->mKey);
    s->mRequestId = s->mNextId++;
    mSession = s;
    s->mSocket = std::make_unique<WsClient>();
    // The session owns the socket, so a strong pointer in the socket's callbacks would keep both
    // alive forever. The inbox is captured as a shared pointer instead of through this, so a
    // callback can still post after the connector is gone.
    std::weak_ptr<WalletConnectSession> weak = s;
    auto inbox = mInbox;
    auto post = [inbox](std::function<void()> f) {
        std::lock_guard<std::mutex> g(inbox->lock);
        inbox->items.push_back(std::move(f));
    };
    try {
        s->mSocket->Open(
            BridgeUrl,
            [post, weak](const std::string& text) {
                post([weak, text] {
                    if (auto s = weak.lock()) s->Handle(text);
                });
            },
            [post, weak](const std::string& reason) {
                post([weak, reason] {
                    if (auto s = weak.lock()) s->End(reason);
                });
            });
    } catch (const std::exception& e) {
        engine::Log::error(std::string("wallet connection: ") + e.what());
        // Queued rather than called, so SessionEnded() cannot run, and perhaps call Connect()
        // again, while this call is still in progress.
        Post([weak, why = std::string(e.what())] {
            if (auto s = weak.lock()) s->End(why);
        });
        RaiseStarted(s);
        return;
    }
    // Subscribes before publishing the request, so that the client id is already listened to when
    // the wallet answers on it. The request's id is mRequestId, by which Handle() recognises that
    // answer.
    s->mSocket->Send(SubscribeMessage(s->mClientId));
    Json meta = {{"name", AppName}, {"url", AppUrl}, {"description", AppName}, {"icons", Json::array()}};
    s->Send(s->mTopic, Json{{"id", s->mRequestId}, {"jsonrpc", "2.0"}, {"method", "wc_sessionRequest"},
                            {"params", Json::array({Json{{"peerId", s->mClientId}, {"peerMeta", meta}, {"chainId", nullptr}}})}});
    RaiseStarted(s);
}

void WalletConnect::RaiseStarted(std::shared_ptr<WalletConnectSession> s) {
    std::weak_ptr<WalletConnectSession> weak = s;
    Post([this, weak] {
        auto s = weak.lock();
        // Another Connect() may have run before this closure does; the event for the replaced
        // session is then dropped. The handlers are copied so that one may add another during the
        // loop.
        if (!s || s != mSession) return;
        const std::string uri = s->Uri();
        auto handlers = mStarted;
        for (auto& h : handlers)
            if (h) h(*this, uri);
    });
}

void WalletConnect::RaiseConnected() {
    auto handlers = mConnected;
    for (auto& h : handlers)
        if (h) h();
}

std::string WalletConnect::DeepLink() const {
    if (!mSession) throw std::runtime_error("the wallet connection has no session");
    const std::string& f = DeepLinkFormat;
    const auto at = f.find("{uri}");
    if (f.empty() || at == std::string::npos) return mSession->Uri();
    // The 5 is the length of "{uri}". For "x?u={uri}&v=1" the placeholder is at 4 and the rest
    // starts at 9, with the URI encoded in between. A format that is just the placeholder gets the
    // URI unencoded, and only the first placeholder is replaced.
    return f.substr(0, at) + (f == "{uri}" ? mSession->Uri() : UrlEncode(mSession->Uri())) + f.substr(at + 5);
}

void WalletConnect::OpenDeepLink() { engine::SystemInfo::openURL(DeepLink()); }

void WalletConnect::CloseSession(bool waitForNewSession) {
    if (!mSession || mSession->Ended()) {
        // Nothing to wait for: the follow-up runs at the next frame.
        Post([this, waitForNewSession] {
            if (!waitForNewSession) return;
            // By the time this runs a session may already have been opened; with automatic renewal
            // on, a live one is kept.
            if (CreateNewSessionOnSessionDisconnect && mSession && !mSession->Ended()) return;
            Connect();
        });
        return;
    }
    // Recorded before Disconnect(), so that SessionEnded() can tell a requested closing from a
    // lost connection. The pointer serves only for comparison.
    mClosing.emplace_back(mSession.get(), waitForNewSession);
    mSession->Disconnect();
}

void WalletConnect::SessionEnded(WalletConnectSession& s, const std::string& reason) {
    if (&s != mSession.get()) return;
    engine::Log::info("wallet session ended: " + reason);
    std::vector<bool> follow;
    for (auto it = mClosing.begin(); it != mClosing.end();) {
        if (it->first == &s) {
            follow.push_back(it->second);
            it = mClosing.erase(it);
        } else {
            ++it;
        }
    }
    // A session that never reached the wallet (bridge unreachable, refused) is not retried on
    // its own, so a missing bridge cannot make a new session every frame.
    if (CreateNewSessionOnSessionDisconnect && (s.mApproved || !follow.empty())) Connect();
    // With the flag off, a waiting closing opens the new session here. With it on, Connect() has
    // already run above, and a session that is connecting or connected is left alone, so one
    // closing does not open two.
    for (bool wait : follow) {
        if (!wait) continue;
        if (CreateNewSessionOnSessionDisconnect) {
            if (mSession && (mSession->Connecting() || mSession->Connected())) continue;
        }
        Connect();
    }
}

// Fields are assigned as they are met, so those before an unknown key have already changed when it
// throws.
void WalletConnect::readFields(const nlohmann::json& f, engine::TemplateReader&) {
    if (!f.is_object()) throw std::runtime_error("WalletConnect fields must be an object");
    for (auto it = f.begin(); it != f.end(); ++it) {
        const std::string& k = it.key();
        if (k == "BridgeUrl") BridgeUrl = it->get<std::string>();
        else if (k == "AppName") AppName = it->get<std::string>();
        else if (k == "AppUrl") AppUrl = it->get<std::string>();
        else if (k == "DeepLinkFormat") DeepLinkFormat = it->get<std::string>();
        else if (k == "CreateNewSessionOnSessionDisconnect") CreateNewSessionOnSessionDisconnect = it->get<bool>();
        else throw std::runtime_error("WalletConnect has no field \"" + k + "\"");
    }
}

void WalletConnectActions::CloseSession(bool waitForNewSession) {
    WalletConnect* c = Connector();
    if (!c) throw std::runtime_error("no wallet connector is set");
    c->CloseSession(waitForNewSession);
}

}  // namespace GCore::wallet
