// WalletLoginTools with a real wallet connection: a loopback bridge, the connector's encrypted
// session and a wallet double that approves with a secp256k1 key and signs personal messages.
// Frames are stepped with a fixed dt; waits poll with a deadline.
#include "platform/wallet/WalletLoginTools.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zbar.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "core/script/JSManager.h"
#include "engine/Clipboard.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/SystemInfo.h"
#include "platform/PlatformTypes.h"
#include "platform/wallet/EthCrypto.h"
#include "tests/support/wallet/WalletDouble.h"
#include "tools/walletbridge/WalletBridge.h"

namespace {

using Client::WalletLoginTools;
using GCore::wallet::WalletConnect;
using testsupport::WalletDouble;

// The one key used by the wallet doubles in these tests. Expected addresses are read from the
// double's Address() and not written out, so changing the key needs no other edits.
const std::string kWalletKey = "0x5de4111afa1a4b94908f83103eb1f1706367c2e68ca870fc3fb9a804cdab365a";

// Collects log lines from its construction until its destruction, so where a test declares it
// decides which lines count. The hook captures this, so the object must stay where it was built,
// and the destructor removes the hook before the members it writes to go away.
class LogLines {
public:
    LogLines() {
        mId = engine::Log::addHook([this](const std::string& text, const std::string&, engine::LogType type) {
            std::lock_guard<std::mutex> g(mLock);
            mLines.emplace_back(type, text);
        });
    }
    ~LogLines() { engine::Log::removeHook(mId); }
    // Returns copies in the order they were logged. The lock is held for the whole scan, so a line
    // logged meanwhile from another thread cannot move the vector under the loop.
    std::vector<std::string> Of(engine::LogType type) const {
        std::lock_guard<std::mutex> g(mLock);
        std::vector<std::string> out;
        for (const auto& [t, s] : mLines)
            if (t == type) out.push_back(s);
        return out;
    }

private:
    std::uint64_t mId = 0;
    // Mutable so that the const reader Of can lock it too.
    mutable std::mutex mLock;
    std::vector<std::pair<engine::LogType, std::string>> mLines;
};

// One running game with a bridge, an engine and an object carrying both wallet components. The two
// raw pointers refer to components that belong to the engine's object, so they are valid only
// while the engine lives.
struct Scene {
    explicit Scene(bool mobile = false, bool newSessionOnDisconnect = true) : engine(Settings(mobile)) {
        auto obj = engine.createObject("wallet");
        // Inactive while it is being built, because adding a component to an active object would
        // wake it before BridgeUrl and the other fields are set.
        obj->setActive(false);
        connector = &obj->addComponent<WalletConnect>();
        connector->BridgeUrl = bridge.Url();
        connector->AppName = "Test Game";
        connector->CreateNewSessionOnSessionDisconnect = newSessionOnDisconnect;
        tools = &obj->addComponent<WalletLoginTools>();
        obj->setActive(true);  // wakes both: the connector first, then the login tools
    }
    static engine::Settings Settings(bool mobile) {
        engine::Settings s;
        s.mobilePlatform = mobile;
        return s;
    }
    // Steps frames of dt until done() or 30 s of real time. The default dt is tiny so that a
    // pending login cannot reach its frame-time time-out while the bridge traffic takes its
    // real time.
    template <class F>
    bool StepUntil(F done, double dt = 1e-6) {
        // The condition is tested before the clock and before any step, so a condition that
        // already holds costs no frame. At the default dt, five seconds of frame time would take
        // 5,000,000 frames.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            engine.step(dt);
            std::this_thread::yield();
        }
        return true;
    }
    // A wallet that joins the current session and is approved by the time this returns.
    std::unique_ptr<WalletDouble> ConnectWallet(WalletDouble::Options o = {}) {
        // Session() is dereferenced at once, so callers first step until it is not null. What is
        // awaited depends on the options: an approving wallet ends in HasLogined, a refusing one
        // in an ended session.
        auto w = std::make_unique<WalletDouble>(kWalletKey, o);
        w->Join(connector->Session()->Uri());
        EXPECT_TRUE(StepUntil([&] { return o.approve ? tools->HasLogined() : connector->Session()->Ended(); }));
        return w;
    }

    // Declared before the engine because members are built in order and destroyed in reverse: the
    // bridge has a URL before the connector needs one, and it is still there while the engine and
    // its components shut down.
    tools::WalletBridge bridge;
    engine::Engine engine;
    WalletConnect* connector = nullptr;
    WalletLoginTools* tools = nullptr;
};

// The texture's PNG decoded and scanned as a QR code.
std::string ScanQr(const engine::Texture2D& tex) {
    // Each failure returns a bracketed text instead of throwing. It can never equal a URI starting
    // with "wc:", so the caller's comparison fails and prints the reason.
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    const auto& bytes = tex.pngBytes();
    if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) return "(not a PNG)";
    // One byte per pixel, so PNG_IMAGE_SIZE is width times height. The format has to be set before
    // that macro is used, since it computes the size from it.
    img.format = PNG_FORMAT_GRAY;
    std::vector<std::uint8_t> gray(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, gray.data(), 0, nullptr)) return "(unreadable PNG)";
    // The code has no quiet zone; the scanner needs one, so the scan gets a white margin.
    const int margin = 40, w = static_cast<int>(img.width) + 2 * margin, h = static_cast<int>(img.height) + 2 * margin;
    // Filled with 255, which is white, so the margin needs no drawing of its own.
    std::vector<std::uint8_t> framed(static_cast<std::size_t>(w) * h, 255);
    // Copies row by row because the two buffers have different strides. For a code 290 pixels
    // wide, w is 370 and the first row lands at 40 * 370 + 40 = 14840.
    for (unsigned y = 0; y < img.height; ++y)
        std::copy_n(&gray[y * img.width], img.width, &framed[(y + margin) * w + margin]);
    zbar::ImageScanner scanner;
    // The first call turns every symbology off and the second turns QR back on. In the other order
    // QR would be disabled as well.
    scanner.set_config(zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    scanner.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
    // Y800 is 8-bit grey, matching the buffer. The image refers to framed without copying it, so
    // framed must outlive the image.
    zbar::Image image(w, h, "Y800", framed.data(), framed.size());
    if (scanner.scan(image) <= 0) return "(no code found)";
    return image.symbol_begin()->get_data();
}

TEST(WalletLoginTools, ADesktopSessionBecomesAQrCodeOfItsUriOnTheClipboardWithTheKeyRedactedInTheLog) {
    // Created before the scene so that lines logged while the components wake and connect are
    // caught too.
    LogLines log;
    Scene scene;
    EXPECT_EQ(WalletLoginTools::Inst.get(), scene.tools);
    EXPECT_FALSE(scene.tools->IsMobile);
    ASSERT_TRUE(scene.StepUntil([&] { return scene.tools->QRTexture != nullptr; }));
    // A reference of the test's own, kept so that the old texture can still be asked whether it
    // was destroyed after the tools have replaced it.
    const auto tex = scene.tools->QRTexture;
    const std::string uri = scene.connector->Session()->Uri();
    EXPECT_EQ(uri.rfind("wc:", 0), 0u);
    EXPECT_EQ(engine::SystemClipboard::text(), uri);
    // Goes the whole way round: URI to modules, to pixels, to PNG, and back through an independent
    // decoder.
    EXPECT_EQ(ScanQr(*tex), uri);

    // Modules read back: 10x10 blocks of pure black or white, a dark finder corner at (0,0)
    // (no quiet zone), a side of 21 + 4k modules.
    ASSERT_EQ(tex->width(), tex->height());
    // For example, a side of 290 pixels gives 29 modules, and 29 - 21 = 8 is a multiple of 4. The
    // asserts come first because the loops below index the pixels using these sizes.
    ASSERT_EQ(tex->width() % 10, 0);
    const int modules = tex->width() / 10;
    EXPECT_EQ((modules - 21) % 4, 0);
    EXPECT_EQ(tex->filterMode(), engine::FilterMode::Point);
    const auto& px = tex->pixels();
    for (int my = 0; my < modules; ++my)
        for (int mx = 0; mx < modules; ++mx) {
            // The block's first pixel stands for the whole module and the inner loops compare the
            // other pixels with it. There are four bytes per pixel: in a 290 wide texture, module
            // (2, 1) starts at (10 * 290 + 20) * 4 = 11680.
            const std::uint8_t v = px[((my * 10) * tex->width() + mx * 10) * 4];
            ASSERT_TRUE(v == 0 || v == 255);
            for (int dy = 0; dy < 10; ++dy)
                for (int dx = 0; dx < 10; ++dx) {
                    const std::size_t at = ((my * 10 + dy) * tex->width() + mx * 10 + dx) * 4;
                    ASSERT_EQ(px[at], v);
                    ASSERT_EQ(px[at + 1], v);
                    ASSERT_EQ(px[at + 3], 255);
                }
        }
    EXPECT_EQ(px[0], 0);

    // The key is the last parameter, so everything after "key=" belongs to it. The length check
    // also makes sure that the search below looks for a real key and not for an empty text, which
    // every line would contain.
    const std::string key = uri.substr(uri.find("key=") + 4);
    ASSERT_EQ(key.size(), 64u);
    // Without this flag the test would pass if the connecting line were never logged, since the
    // loop would then have nothing to compare.
    bool logged = false;
    for (const auto& line : log.Of(engine::LogType::Log)) {
        // Checked on every ordinary line, so the key may not slip out through some other message
        // either.
        EXPECT_EQ(line.find(key), std::string::npos) << line;
        if (line.rfind("Connecting to: ", 0) == 0) {
            logged = true;
            EXPECT_EQ(line, "Connecting to: " + uri.substr(0, uri.find("key=") + 4) + "<redacted>");
        }
    }
    EXPECT_TRUE(logged);

    // A new texture replaces the old one, which is destroyed.
    const auto again = scene.tools->GenerateQRTex();
    EXPECT_TRUE(tex->isDestroyed());
    EXPECT_FALSE(again->isDestroyed());
    EXPECT_EQ(scene.tools->QRTexture, again);
}

TEST(WalletLoginTools, AWalletThatApprovesAnswersThePendingLoginAndLaterLoginsAtOnce) {
    LogLines log;
    Scene scene;
    std::vector<std::string> got;
    // Called before any frame has been stepped, so the login is pending before there is a wallet
    // to answer it.
    scene.tools->Login([&](std::string a) { got.push_back(a); });
    EXPECT_TRUE(got.empty());
    WalletDouble wallet(kWalletKey);
    // The wallet needs the session's URI to join. The tiny default dt keeps the pending login far
    // from its time-out during both waits.
    ASSERT_TRUE(scene.StepUntil([&] { return scene.connector->Session() != nullptr; }));
    wallet.Join(scene.connector->Session()->Uri());
    ASSERT_TRUE(scene.StepUntil([&] { return !got.empty(); }));
    EXPECT_EQ(got, std::vector<std::string>{wallet.Address()});
    EXPECT_EQ(wallet.AppName(), "Test Game");
    EXPECT_TRUE(scene.tools->HasLogined());
    // An answered login clears its callback, which is what keeps a later frame from answering it a
    // second time.
    EXPECT_FALSE(scene.tools->ConnectedCB);
    const auto lines = log.Of(engine::LogType::Log);
    // The label and the address are joined without a space, and the search compares whole lines.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "wallet addr" + wallet.Address()), lines.end());

    scene.tools->Login([&](std::string a) { got.push_back("again " + a); });
    // No frame is stepped between the call and this check: with an account known, Login answers
    // synchronously. Callers must therefore be ready for the callback to run before Login returns.
    ASSERT_EQ(got.size(), 2u);  // inside the call
    EXPECT_EQ(got[1], "again " + wallet.Address());
}

TEST(WalletLoginTools, SignaturesComeFromTheWalletAndRecoverToItsAddress) {
    Scene scene;
    ASSERT_TRUE(scene.StepUntil([&] { return scene.connector->Session() != nullptr; }));
    auto wallet = scene.ConnectWallet();
    std::optional<std::string> sig;
    scene.tools->SignMsg("sign in: nonce 42", [&](std::string s) { sig = s; });
    // The request has to travel to the wallet and back through the bridge, so nothing can have
    // arrived before the next frame.
    EXPECT_FALSE(sig.has_value());
    ASSERT_TRUE(scene.StepUntil([&] { return sig.has_value(); }));
    ASSERT_EQ(wallet->SignRequests().size(), 1u);
    // The wallet must see the readable text exactly as given, together with the address that is
    // asked to sign.
    EXPECT_EQ(wallet->SignRequests()[0], std::make_pair(std::string("sign in: nonce 42"), wallet->Address()));
    const std::string text = "sign in: nonce 42";
    // Recovering the signer needs only the text and the signature. It gives the wallet's address
    // only if this text was signed with this key, so no expected signature has to be stored.
    EXPECT_EQ(GCore::eth::RecoverPersonalSigner({text.begin(), text.end()}, GCore::eth::FromHex(*sig)), wallet->Address());

    // A callback that fails gets the empty text once more; when that fails too it is logged.
    LogLines log;
    std::vector<std::string> calls;
    scene.tools->SignMsg("again", [&](std::string s) {
        calls.push_back(s);
        // The number in the message tells the two failures apart. Finding "script error 2" in a
        // single error line shows that the failure of the retry is the one reported.
        throw std::runtime_error("script error " + std::to_string(calls.size()));
    });
    ASSERT_TRUE(scene.StepUntil([&] { return calls.size() == 2; }));
    // The first call carries the real signature. A script that throws while handling it is called
    // again with the empty text, so its callback can run twice for one request.
    EXPECT_FALSE(calls[0].empty());
    EXPECT_EQ(calls[1], "");
    const auto errors = log.Of(engine::LogType::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("script error 2"), std::string::npos);
}

TEST(WalletLoginTools, SignMsgFailuresGiveTheEmptyText) {
    Scene scene;
    // Before any wallet: inside the call.
    std::vector<std::string> early;
    scene.tools->SignMsg("x", [&](std::string s) { early.push_back(s); });
    EXPECT_EQ(early, std::vector<std::string>{""});
    // A wallet that refuses to sign.
    ASSERT_TRUE(scene.StepUntil([&] { return scene.connector->Session() != nullptr; }));
    // Approving is needed for the request to reach the wallet at all. The refusal then comes back
    // as an answer from the wallet and not from the check for a missing account.
    auto wallet = scene.ConnectWallet({.approve = true, .signs = false});
    // Optional, so that "no answer yet" differs from the empty text that is the expected answer.
    std::optional<std::string> sig;
    scene.tools->SignMsg("x", [&](std::string s) { sig = s; });
    ASSERT_TRUE(scene.StepUntil([&] { return sig.has_value(); }));
    EXPECT_EQ(*sig, "");
}

// The counter adds up frame time and the limit is inclusive: 19 frames of 0.25 s make 4.75 s and
// leave the login pending, the 20th makes exactly 5 s and ends it. A quarter is exact in binary,
// so no rounding blurs the limit.
TEST(WalletLoginTools, ALoginTimesOutAtFiveSecondsOfFrameTime) {
    struct Case {
        const char* what;
        double dt;
        int framesBefore;  // frames that must not time it out
    } cases[] = {{"quarter-second frames", 0.25, 19}, {"one five-second frame", 5.0, 0}, {"a longer frame", 7.5, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new scene for each case, so that no counter or callback carries over from the one
        // before.
        Scene scene;
        scene.engine.step(0.1);  // frames without a pending login keep the counter at 0
        std::vector<std::string> got;
        scene.tools->Login([&](std::string a) { got.push_back(a); });
        for (int i = 0; i < c.framesBefore; ++i) scene.engine.step(c.dt);
        EXPECT_TRUE(got.empty());
        scene.engine.step(c.dt);
        EXPECT_EQ(got, std::vector<std::string>{""});
        EXPECT_FALSE(scene.tools->ConnectedCB);
        // One more frame after the time-out must not call the callback again, however long that
        // frame is.
        scene.engine.step(c.dt);
        EXPECT_EQ(got.size(), 1u);
    }
}

// There is room for one pending login. The replaced callback is dropped without an answer, and the
// new one inherits the time already counted: 12 frames give 3 s, 7 more give 4.75 s, and the next
// reaches 5 s. A restarted counter would stand at only 2 s there.
TEST(WalletLoginTools, ASecondLoginReplacesTheFirstAndKeepsItsCounter) {
    Scene scene;
    std::vector<std::string> got;
    scene.tools->Login([&](std::string a) { got.push_back("first" + a); });
    for (int i = 0; i < 12; ++i) scene.engine.step(0.25);  // 3 s
    scene.tools->Login([&](std::string a) { got.push_back("second" + a); });
    for (int i = 0; i < 7; ++i) scene.engine.step(0.25);  // 4.75 s since the first Login
    EXPECT_TRUE(got.empty());
    scene.engine.step(0.25);
    EXPECT_EQ(got, std::vector<std::string>{"second"});
}

// Runs with both settings of the connector, because the new session is started from a different
// place in each and must appear exactly once either way.
TEST(WalletLoginTools, LogOutAnswersAPendingLoginAndANewSessionFollows) {
    for (bool newOnDisconnect : {true, false}) {
        SCOPED_TRACE(newOnDisconnect ? "the connector makes new sessions" : "close-session makes the new session");
        Scene scene(false, newOnDisconnect);
        ASSERT_TRUE(scene.StepUntil([&] { return scene.tools->QRTexture != nullptr; }));
        auto wallet = scene.ConnectWallet();
        // Both are kept past their replacement: the session to check that it ended, the texture to
        // recognise that a new one has been made.
        const auto first = scene.connector->Session();
        const auto firstQr = scene.tools->QRTexture;
        std::vector<std::string> got;
        // Set directly because Login would answer at once here, the wallet being connected
        // already, and would leave nothing pending for LogOut.
        scene.tools->ConnectedCB = [&](std::string a) {
            got.push_back(a);
            EXPECT_TRUE(scene.connector->Session()->Connected());  // before the session is closed
        };
        scene.tools->LogOut();
        EXPECT_EQ(got, std::vector<std::string>{""});
        // Waits for both changes, since the new session can exist some frames before its code has
        // been drawn. Scanning too early would read the old URI.
        ASSERT_TRUE(scene.StepUntil([&] { return scene.connector->Session() != first && scene.tools->QRTexture != firstQr; }));
        EXPECT_TRUE(first->Ended());
        EXPECT_FALSE(scene.tools->HasLogined());
        EXPECT_TRUE(scene.connector->Session()->Connecting());
        EXPECT_NE(scene.connector->Session()->Uri(), first->Uri());
        EXPECT_EQ(ScanQr(*scene.tools->QRTexture), scene.connector->Session()->Uri());
        // Exactly one new session.
        const auto second = scene.connector->Session();
        // Gives a second, surplus session some frames in which to show up. It would replace the
        // one held in second.
        for (int i = 0; i < 20; ++i) scene.engine.step(0.01);
        EXPECT_EQ(scene.connector->Session(), second);
    }
}

TEST(WalletLoginTools, OnAPhoneNoQrCodeIsMadeAndLoginOpensTheDeepLink) {
    Scene scene(true);
    EXPECT_TRUE(scene.tools->IsMobile);
    // Enough frames for a code to appear if one were going to be made, as absence cannot be waited
    // for.
    for (int i = 0; i < 20; ++i) scene.engine.step(0.01);
    EXPECT_EQ(scene.tools->QRTexture, nullptr);
    // The list is static and may already hold links opened by other tests, so only its growth is
    // compared.
    const auto before = engine::SystemInfo::openedURLs().size();
    scene.tools->Login([](std::string) {});
    ASSERT_EQ(engine::SystemInfo::openedURLs().size(), before + 1);
    EXPECT_EQ(engine::SystemInfo::openedURLs().back(), scene.connector->Session()->Uri());
    // A wallet refusing the session leaves the login pending until its time-out.
    auto wallet = scene.ConnectWallet({.approve = false, .signs = true});
    EXPECT_FALSE(scene.tools->HasLogined());
    EXPECT_TRUE(scene.tools->ConnectedCB);
}

TEST(WalletLoginTools, ToChecksumAddressAndFailuresWithoutASession) {
    Scene scene;
    // The checksum lies in the case of the letters alone (EIP-55), so the digits stay the same and
    // a lower-case address is valid input.
    EXPECT_EQ(scene.tools->ToChecksumAddress("0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed"), "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed");
    EXPECT_THROW(scene.tools->ToChecksumAddress("0x5aaeb"), std::invalid_argument);
    // Called by hand without a wallet. It must throw and not report a login with an empty address.
    EXPECT_THROW(scene.tools->OnConnected(), std::runtime_error);  // no account yet
}

TEST(WalletLoginTools, ScriptsReachTheLoginMembers) {
    GCore::RegisterPlatformTypes();
    Scene scene;
    GCore::JSManager js(nullptr, GCore::JSManager::Options{0});
    // The script is a function in parentheses that it does not call itself. The values read with
    // r.at() are the elements of the array the function returns, in that order. The list got is
    // put on globalThis so that the second script can read what arrived in between.
    auto r = js.DoString(R"((function () {
        const w = Client.WalletLoginTools.Inst;
        globalThis.got = [];
        w.Login((a) => got.push('login:' + a));
        w.SignMsg('m', (s) => got.push('sign:' + s));
        return [w.HasLogined, w.IsMobile, w.ToChecksumAddress('0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed'), got.join('|')];
    }))");
    EXPECT_FALSE(r.at(0).As<bool>());
    EXPECT_FALSE(r.at(1).As<bool>());
    EXPECT_EQ(r.at(2).As<std::string>(), "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed");
    EXPECT_EQ(r.at(3).As<std::string>(), "sign:");  // no wallet yet: inside the call
    // 20 frames of 0.25 s make the 5 s at which the script's login times out, which adds "login:"
    // with an empty address.
    for (int i = 0; i < 20; ++i) scene.engine.step(0.25);
    auto after = js.DoString(R"((function () {
        let err = '';
        try { Client.WalletLoginTools.Inst.ToChecksumAddress('0x12'); } catch (e) { err = String(e); }
        return [got.join('|'), err];
    }))");
    EXPECT_EQ(after.at(0).As<std::string>(), "sign:|login:");
    // The C++ exception reaches the script as a catchable error that keeps its message.
    EXPECT_NE(after.at(1).As<std::string>().find("40 hexadecimal digits"), std::string::npos) << after.at(1).As<std::string>();
}

TEST(WalletLoginTools, ScriptsReachTheConnectorTheCallbackTheQrTextureAndTheComponentBase) {
    GCore::RegisterPlatformTypes();
    Scene scene;
    ASSERT_TRUE(scene.StepUntil([&] { return scene.tools->QRTexture != nullptr; }));  // the first session's code
    engine::Texture2D* first = scene.tools->QRTexture.get();
    const std::string uri = scene.connector->Session()->Uri();
    GCore::JSManager js(nullptr, GCore::JSManager::Options{0});
    // The order inside the script matters: the first texture's sides are read before
    // GenerateQRTex, which destroys it. Reading the width afterwards must raise an error in the
    // script, and its text is returned as the last element.
    auto r = js.DoString(R"((function () {
        const w = Client.WalletLoginTools.Inst;
        const first = w.QRTexture;
        const isTexture = first instanceof engine.Texture2D, firstSide = first.width, square = first.width === first.height;
        const made = w.GenerateQRTex();
        let released = '';
        try { first.width; } catch (e) { released = String(e); }
        globalThis.got = [];
        w.ConnectedCB = (a) => got.push('cb:' + a);
        const c = w.Connect;
        return [isTexture, firstSide, square,
                made.width, made.filterMode === engine.FilterMode.Point, w.QRTexture.width,
                c instanceof GCore.wallet.WalletConnect, c instanceof engine.Component, c.BridgeUrl,
                c.CreateNewSessionOnSessionDisconnect, w instanceof engine.Component,
                w.gameObject.name, w.getComponent(GCore.wallet.WalletConnect).AppName,
                typeof w.ConnectedCB, released];
    }))");
    EXPECT_TRUE(r.at(0).As<bool>());
    const int side = static_cast<int>(r.at(1).As<double>());
    EXPECT_EQ(side, first->width());
    EXPECT_TRUE(r.at(2).As<bool>());
    EXPECT_EQ(side % 10, 0);
    EXPECT_EQ(r.at(3).As<double>(), side);  // the same URI gives the same code
    EXPECT_TRUE(r.at(4).As<bool>());
    EXPECT_EQ(r.at(5).As<double>(), side);
    EXPECT_TRUE(r.at(6).As<bool>());
    EXPECT_TRUE(r.at(7).As<bool>());
    EXPECT_EQ(r.at(8).As<std::string>(), scene.bridge.Url());
    EXPECT_TRUE(r.at(9).As<bool>());
    EXPECT_TRUE(r.at(10).As<bool>());
    EXPECT_EQ(r.at(11).As<std::string>(), "wallet");
    EXPECT_EQ(r.at(12).As<std::string>(), "Test Game");
    EXPECT_EQ(r.at(13).As<std::string>(), "function");
    EXPECT_NE(r.at(14).As<std::string>().find("destroyed"), std::string::npos) << r.at(14).As<std::string>();
    // The script's call made a new texture of the same URI and released the first one.
    ASSERT_TRUE(scene.tools->QRTexture);
    EXPECT_NE(scene.tools->QRTexture.get(), first);
    EXPECT_EQ(ScanQr(*scene.tools->QRTexture), uri);
    // The script's callback is the pending login: it times out like one given to Login.
    ASSERT_TRUE(scene.tools->ConnectedCB);
    for (int i = 0; i < 20; ++i) scene.engine.step(0.25);
    EXPECT_FALSE(scene.tools->ConnectedCB);

    // Written from scripts: a texture of their own, no connector, then the connector again.
    auto w = js.DoString(R"((function () {
        const w = Client.WalletLoginTools.Inst;
        const t = new engine.Texture2D(2, 1);
        t.setPixels([255, 0, 0, 255, 0, 0, 255, 255]);
        t.apply();
        t.filterMode = engine.FilterMode.Bilinear;
        w.QRTexture = t;
        const back = engine.Texture2D.fromPng(t.pngBytes);
        const c = w.Connect;
        w.Connect = null;
        const none = w.Connect;
        globalThis.connector = c;
        return [got.join('|'), w.ConnectedCB === null, back.width, back.height, none === null,
                t.pixels.Count, t.pixels.get_Item(6)];
    }))");
    EXPECT_EQ(w.at(0).As<std::string>(), "cb:");
    EXPECT_TRUE(w.at(1).As<bool>());
    EXPECT_EQ(w.at(2).As<double>(), 2);
    EXPECT_EQ(w.at(3).As<double>(), 1);
    EXPECT_TRUE(w.at(4).As<bool>());
    EXPECT_EQ(w.at(5).As<double>(), 8);
    EXPECT_EQ(w.at(6).As<double>(), 255);  // the second texel's blue
    // Read from C++ after the script has returned: the tools hold the texture the script made,
    // with its pixels and filter mode.
    ASSERT_TRUE(scene.tools->QRTexture);
    EXPECT_EQ(scene.tools->QRTexture->width(), 2);
    EXPECT_EQ(scene.tools->QRTexture->filterMode(), engine::FilterMode::Bilinear);
    EXPECT_EQ(scene.tools->QRTexture->pixels(), (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));
    EXPECT_FALSE(scene.tools->Connect);
    // Without a connector, close-session fails to the script; with it back, LogOut works again.
    auto back = js.DoString(R"((function () {
        const w = Client.WalletLoginTools.Inst;
        let err = '';
        try { w.LogOut(); } catch (e) { err = String(e); }
        w.Connect = connector;
        return [err, w.Connect.BridgeUrl];
    }))");
    EXPECT_NE(back.at(0).As<std::string>().find("no wallet connector"), std::string::npos) << back.at(0).As<std::string>();
    EXPECT_EQ(back.at(1).As<std::string>(), scene.bridge.Url());
    // Compares the addresses: the script handed back the very same component and not a copy.
    EXPECT_EQ(scene.tools->Connect.get(), scene.connector);
}

}  // namespace
