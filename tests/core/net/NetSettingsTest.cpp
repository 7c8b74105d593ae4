/*
 * Checks how a settings object reaches the network code's process-wide statics: default settings
 * leave them as they are, while a settings file replaces the server key and the CA bundle path.
 */
#include "core/net/NetSettings.h"

#include "core/net/EncryptTools.h"
#include "core/net/HttpSender.h"
#include "engine/Settings.h"

#include <gtest/gtest.h>

namespace {

TEST(NetSettings, DefaultsKeepTheBuiltInKeyAndTheSystemCaBundle) {
    const std::string builtIn = EncryptTools::sPbublicKey;
    engine::Settings settings;
    ApplyNetSettings(settings);
    EXPECT_EQ(EncryptTools::sPbublicKey, builtIn);
    EXPECT_EQ(Client::HttpSender::sCaFile, "");
    EXPECT_EQ(settings.key(kTcpSessionPublicKey), builtIn);
}

TEST(NetSettings, TheSettingsFileReplacesTheKeyAndTheCaBundle) {
    const std::string builtIn = EncryptTools::sPbublicKey;
    const EncryptTools::KeyPair pair = EncryptTools::GenerateRSAKeyPair(1024);
    DeclareNetKeys();
    const nlohmann::json file = {{"caFile", "/etc/ssl/certs/ca-certificates.crt"}, {"keys", {{kTcpSessionPublicKey, pair.publicKey}}}};
    const engine::Settings settings = engine::Settings::fromJson(file, "/tmp");
    ApplyNetSettings(settings);
    EXPECT_EQ(EncryptTools::sPbublicKey, pair.publicKey);
    EXPECT_EQ(Client::HttpSender::sCaFile, "/etc/ssl/certs/ca-certificates.crt");
    // The written settings carry the key with the value in force.
    EXPECT_EQ(settings.toJson()["keys"][kTcpSessionPublicKey], pair.publicKey);
    // Both statics outlive this test, so they are put back by hand. The defaults test expects an
    // empty CA path and must hold whichever of the two tests runs first.
    EncryptTools::sPbublicKey = builtIn;
    Client::HttpSender::sCaFile.clear();
}

} // namespace
