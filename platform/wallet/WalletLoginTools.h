#pragma once
// WalletLoginTools: the scene component through which a player logs in with an Ethereum wallet.
// It starts a wallet session as soon as it wakes; on a desktop build (the engine's
// mobile-platform flag off) every new session's connection URI becomes a QR code texture for
// the scripts to show, on a phone a login opens the wallet app through the deep link. It hands
// the wallet's first account to a pending login callback (or the empty text after 5 seconds of
// frame time), signs texts through the wallet, logs out by closing the session (a new one
// follows), and converts addresses to their EIP-55 form. The last one that woke is Inst.
//
// Main thread only: the connector raises its events and completions there.

#include <functional>
#include <memory>
#include <string>

#include "engine/Object.h"
#include "engine/Texture.h"
#include "platform/wallet/connect/WalletConnect.h"

namespace script {
template <class T> class Class;
}

namespace Client {

class WalletLoginTools : public engine::ComponentOf<WalletLoginTools, GCore::wallet::WalletConnectActions> {
public:
    using TextCallback = std::function<void(std::string)>;

    // The connector that owns the session; the one on the same object when unset at wake-up.
    engine::Ref<GCore::wallet::WalletConnect> Connect;
    static engine::Ref<WalletLoginTools> Inst;
    bool IsMobile = false;
    TextCallback ConnectedCB;
    std::shared_ptr<engine::Texture2D> QRTexture;

    // cb gets the first account's address at once when logged in, else when a wallet connects,
    // or the empty text once the login has been pending for 5 seconds of frame time.
    void Login(TextCallback cb);
    // cb gets the wallet's signature of msg by the first account, or the empty text on any
    // failure (inside the call when there is no session or account).
    void SignMsg(const std::string& msg, TextCallback cb);
    // A pending login gets the empty text; the session is closed and a new one follows.
    void LogOut();
    // Throws std::invalid_argument for anything but 40 hexadecimal digits after an optional "0x".
    std::string ToChecksumAddress(const std::string& addr) const;
    bool HasLogined() const;
    // The QR code of the current session's URI (level Q, smallest version, no quiet zone, 10
    // pixels per module, black on white, point filtering); the URI also goes on the system
    // clipboard and, with its key redacted, to the log. Throws without a session.
    std::shared_ptr<engine::Texture2D> GenerateQRTex();
    // The connected event's handler: logs "wallet addr<address>" and answers a pending login.
    // Throws without a session or account.
    void OnConnected();

    GCore::wallet::WalletConnect* Connector() const override;
    void readFields(const nlohmann::json& fields, engine::TemplateReader& reader) override;
    void remapReferences(const engine::ReferenceMap& map) override;

protected:
    void awake() override;
    void update() override;

private:
    void OnStartConnect(GCore::wallet::WalletConnect& sender, const std::string& uri);

    float mCounter = 0;
};

void BindWalletLoginTools(script::Class<WalletLoginTools>& c);

}  // namespace Client
