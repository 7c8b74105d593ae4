// The wallet session's wire: connection URIs, their redaction, and the encrypted payloads that
// a wrong key or a changed byte must not pass.
#include "platform/wallet/connect/WalletProtocol.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

namespace wallet = GCore::wallet;

// Making and parsing a URI are inverse. The bridge address is percent-encoded in the text (":" as
// %3A, "/" as %2F) and comes back decoded, while redaction leaves the encoded form alone and
// replaces only the key.
TEST(WalletProtocol, UrisCarryTopicBridgeAndKeyAndLogRedacted) {
    const auto key = wallet::NewSessionKey();
    const std::string uri = wallet::MakeUri("a1b2-topic", "ws://127.0.0.1:5000/", key);
    const auto parts = wallet::ParseUri(uri);
    EXPECT_EQ(parts.topic, "a1b2-topic");
    EXPECT_EQ(parts.version, "1");
    EXPECT_EQ(parts.bridge, "ws://127.0.0.1:5000/");
    EXPECT_EQ(parts.key, key);
    const std::string shown = wallet::RedactUri(uri);
    EXPECT_EQ(shown, "wc:a1b2-topic@1?bridge=ws%3A%2F%2F127.0.0.1%3A5000%2F&key=<redacted>");
    // In turn: another scheme, no parameters at all, a key that is too short, and an empty topic
    // with an empty key.
    for (const char* bad : {"http://x", "wc:topic@1", "wc:topic@1?bridge=ws%3A%2F%2Fh&key=00", "wc:@1?bridge=b&key="}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(wallet::ParseUri(bad), std::invalid_argument);
    }
    EXPECT_NE(wallet::NewId(), wallet::NewId());
    EXPECT_EQ(wallet::NewId().size(), 36u);
}

TEST(WalletProtocol, PayloadsDecryptOnlyUnchangedAndUnderTheirKey) {
    const auto key = wallet::NewSessionKey();
    const std::string text = R"({"id":1,"method":"personal_sign","params":["0x6869","0xabc"]})";
    const std::string payload = wallet::Encrypt(key, text);
    EXPECT_EQ(payload.find("personal_sign"), std::string::npos);
    EXPECT_EQ(wallet::Decrypt(key, payload), text);
    EXPECT_NE(wallet::Encrypt(key, text), payload);  // a fresh IV each time

    // Every kind of rejection below has the same exception type, so callers need a single handler.
    EXPECT_THROW(wallet::Decrypt(wallet::NewSessionKey(), payload), std::invalid_argument);
    auto p = nlohmann::json::parse(payload);
    std::string data = p["data"];
    // Always changes the digit and keeps it hexadecimal, so the payload still parses and only the
    // integrity check can refuse it.
    data[0] = data[0] == '0' ? '1' : '0';
    p["data"] = data;
    EXPECT_THROW(wallet::Decrypt(key, p.dump()), std::invalid_argument);
    EXPECT_THROW(wallet::Decrypt(key, "not json"), std::invalid_argument);
    EXPECT_THROW(wallet::Decrypt(key, R"({"data":"00","hmac":"00"})"), std::invalid_argument);
}

}  // namespace
