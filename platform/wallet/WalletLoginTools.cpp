/*
 * Ties one wallet connector to scripts that want a login or a signature. Waking subscribes to the
 * connector's started and connected events and begins a session; the started event leads to a QR
 * code on a desktop, the connected event to OnConnected(). Login() parks its callback in
 * ConnectedCB, a single slot that OnConnected(), the time-out in update() and LogOut() each answer
 * and then empty. Signing bypasses that slot: its callback travels with the request to the
 * session.
 */
#include "platform/wallet/WalletLoginTools.h"

#include <qrencode.h>

#include <stdexcept>

#include "core/script/Bind.h"
#include "engine/Clipboard.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Template.h"
#include "platform/wallet/EthCrypto.h"

namespace Client {

using GCore::wallet::WalletConnect;

// One reference shared by all instances: awake() overwrites it, and scripts can assign it through
// the binding below.
engine::Ref<WalletLoginTools> WalletLoginTools::Inst;

namespace {

constexpr float kLoginTimeout = 5.0f;
constexpr int kPixelsPerModule = 10;

// Copies the first address into out and returns a reference into the session's own list, so the
// reference must not be kept past a change of accounts. A missing connector, a missing session and
// an empty or absent list each throw their own message.
const std::vector<std::string>& FirstAccountOf(const WalletConnect* c, std::string& out) {
    if (!c) throw std::runtime_error("no wallet connector is set");
    const auto& s = c->Session();
    if (!s) throw std::runtime_error("the wallet connector has no session");
    const auto& accounts = s->Accounts();
    if (!accounts || accounts->empty()) throw std::runtime_error("the wallet session has no account");
    out = accounts->front();
    return *accounts;
}

}  // namespace

// WalletConnectActions::CloseSession() reaches the connector through this override, which is how
// LogOut() closes the session.
WalletConnect* WalletLoginTools::Connector() const { return Connect.get(); }

void WalletLoginTools::awake() {
    Inst = engine::Ref<WalletLoginTools>(this);
    if (!Connect) Connect = engine::Ref<WalletConnect>(gameObject().getComponent<WalletConnect>());
    WalletConnect* c = Connect.get();
    if (!c) throw std::runtime_error("WalletLoginTools needs a WalletConnect connector");
    // The handlers hold a Ref instead of a bare this and ask it for the component at each event,
    // doing nothing when it yields null.
    engine::Ref<WalletLoginTools> self(this);
    c->AddConnectionStarted([self](WalletConnect& sender, const std::string& uri) {
        if (auto* t = self.get()) t->OnStartConnect(sender, uri);
    });
    c->AddConnected([self] {
        if (auto* t = self.get()) t->OnConnected();
    });
    // Overwrites any value IsMobile held before waking. OnStartConnect() reads it later, because
    // Connect() merely queues the started event for the connector's Pump().
    IsMobile = engine::Engine::current().settings().mobilePlatform;
    c->Connect();
}

// Both arguments go unused: GenerateQRTex() reads the URI from the current session, and the
// connector drops a started event whose session has been replaced.
void WalletLoginTools::OnStartConnect(WalletConnect&, const std::string&) {
    if (!IsMobile) GenerateQRTex();
}

// Time counts only while a callback is pending; a frame without one sets the counter back to zero.
// With frames of 0.5 s the tenth update reaches 5.0 and answers with the empty text.
void WalletLoginTools::update() {
    if (!ConnectedCB) {
        mCounter = 0;
        return;
    }
    mCounter += static_cast<float>(engine::Engine::current().deltaTime());
    if (mCounter >= kLoginTimeout) {
        ConnectedCB("");
        ConnectedCB = nullptr;
        mCounter = 0;
    }
}

// False again once a session has ended, since ending it discards the account list; an approved
// session with an empty list also counts as not logged in.
bool WalletLoginTools::HasLogined() const {
    const WalletConnect* c = Connect.get();
    if (!c || !c->Session()) return false;
    const auto& a = c->Session()->Accounts();
    return a && !a->empty();
}

// The callback is stored before anything else, so the immediate answer, the connected event and
// the time-out all find it in the same place. On a desktop without an account nothing more happens
// here: the player scans the QR code made when the session started.
void WalletLoginTools::Login(TextCallback cb) {
    ConnectedCB = std::move(cb);
    if (HasLogined()) {
        std::string addr;
        FirstAccountOf(Connect.get(), addr);
        if (ConnectedCB) ConnectedCB(addr);
        ConnectedCB = nullptr;
        return;
    }
    if (IsMobile) {
        WalletConnect* c = Connect.get();
        if (!c) throw std::runtime_error("no wallet connector is set");
        c->OpenDeepLink();
    }
}

// The connector raises this after storing the accounts. If the list is empty, FirstAccountOf()
// throws before the callback is touched, so a pending login stays pending until update() times it
// out.
void WalletLoginTools::OnConnected() {
    std::string addr;
    FirstAccountOf(Connect.get(), addr);
    engine::Log::info("wallet addr" + addr);
    if (ConnectedCB) ConnectedCB(addr);
    ConnectedCB = nullptr;
}

void WalletLoginTools::SignMsg(const std::string& msg, TextCallback cb) {
    // Every failure, the callback's own included, ends in one call with the empty text; a
    // failure of that call is logged rather than let loose.
    auto fail = [](const TextCallback& cb) {
        if (!cb) return;
        try {
            cb("");
        } catch (const std::exception& e) {
            engine::Log::error(std::string("SignMsg: the callback failed: ") + e.what());
        } catch (...) {
            engine::Log::error("SignMsg: the callback failed");
        }
    };
    try {
        std::string addr;
        FirstAccountOf(Connect.get(), addr);
        // The error text alone decides the outcome; its wording is dropped and the caller sees
        // just the empty text. If cb throws while taking a signature, control falls through to
        // fail(), which calls it a second time with the empty text.
        Connect.get()->Session()->PersonalSign(addr, msg, [cb, fail](const std::string& signature, const std::string& error) {
            if (error.empty()) {
                try {
                    if (cb) cb(signature);
                    return;
                } catch (...) {
                }
            }
            fail(cb);
        });
    } catch (...) {
        fail(cb);
    }
}

void WalletLoginTools::LogOut() {
    if (ConnectedCB) ConnectedCB("");
    ConnectedCB = nullptr;
    WalletConnect* c = Connect.get();
    if (!c) throw std::runtime_error("no wallet connector is set");
    // The argument is the reverse of the connector's flag. With the flag on, the connector opens
    // the next session by itself when this one ends; with it off, true asks for that follow-up
    // explicitly.
    CloseSession(!c->CreateNewSessionOnSessionDisconnect);
}

std::string WalletLoginTools::ToChecksumAddress(const std::string& addr) const { return GCore::eth::ToChecksumAddress(addr); }

std::shared_ptr<engine::Texture2D> WalletLoginTools::GenerateQRTex() {
    if (QRTexture) {
        QRTexture->release();
        QRTexture = nullptr;
    }
    WalletConnect* c = Connect.get();
    if (!c || !c->Session()) throw std::runtime_error("the wallet connector has no session");
    const std::string uri = c->Session()->Uri();
    // The URI carries the session key: the log shows it redacted.
    engine::Log::info("Connecting to: " + GCore::wallet::RedactUri(uri));
    // Version 0 lets libqrencode pick the smallest size that fits. It returns null on failure,
    // which is checked before the clipboard is changed.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(QRcode_encodeString8bit(uri.c_str(), 0, QR_ECLEVEL_Q), &QRcode_free);
    if (!code) throw std::runtime_error("the connection URI does not fit a QR code");
    engine::SystemClipboard::setText(uri);
    const int modules = code->width;
    const int side = modules * kPixelsPerModule;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(side) * side * 4);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // Integer division maps a pixel to its module, and bit 0 of the module's byte means
            // dark. With 33 modules the side is 330 pixels; pixel x 25, y 12 falls in column 2,
            // row 1, so it reads data[35].
            const bool dark = code->data[(y / kPixelsPerModule) * modules + x / kPixelsPerModule] & 1;
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * side + x) * 4];
            p[0] = p[1] = p[2] = dark ? 0 : 255;
            p[3] = 255;
        }
    }
    auto tex = std::make_shared<engine::Texture2D>(side, side);
    tex->setPixels(std::move(rgba));
    tex->setFilterMode(engine::FilterMode::Point);
    tex->apply();
    QRTexture = tex;
    return tex;
}

// An unknown key throws, so a misspelled field name is reported instead of being ignored.
void WalletLoginTools::readFields(const nlohmann::json& f, engine::TemplateReader& reader) {
    if (!f.is_object()) throw std::runtime_error("WalletLoginTools fields must be an object");
    for (auto it = f.begin(); it != f.end(); ++it) {
        if (it.key() == "Connect") Connect = reader.componentAs<WalletConnect>(*it);
        else if (it.key() == "IsMobile") IsMobile = it->get<bool>();
        else throw std::runtime_error("WalletLoginTools has no field \"" + it.key() + "\"");
    }
}

void WalletLoginTools::remapReferences(const engine::ReferenceMap& map) { map.remap(Connect); }

void BindWalletLoginTools(script::Class<WalletLoginTools>& c) {
    // Scripts treat it as a component (gameObject, enabled, ...), like the engine's own.
    c.Base<engine::Component>();
    c.Method("Login", &WalletLoginTools::Login)
        .Method("SignMsg", &WalletLoginTools::SignMsg)
        .Method("LogOut", &WalletLoginTools::LogOut)
        .Method("ToChecksumAddress", &WalletLoginTools::ToChecksumAddress)
        .Method("OnConnected", &WalletLoginTools::OnConnected)
        .Property("HasLogined", &WalletLoginTools::HasLogined)
        .Property(
            "Inst", +[]() -> WalletLoginTools* { return WalletLoginTools::Inst.get(); },
            +[](WalletLoginTools* t) { WalletLoginTools::Inst = engine::Ref<WalletLoginTools>(t); })
        .Field("IsMobile", &WalletLoginTools::IsMobile)
        .Method("GenerateQRTex", &WalletLoginTools::GenerateQRTex)
        .Property(
            "Connect", [](WalletLoginTools& t) { return t.Connect.get(); },
            [](WalletLoginTools& t, GCore::wallet::WalletConnect* c) { t.Connect = engine::Ref<GCore::wallet::WalletConnect>(c); })
        .Field("ConnectedCB", &WalletLoginTools::ConnectedCB)
        .Field("QRTexture", &WalletLoginTools::QRTexture);
}

}  // namespace Client
