/*
 * Declares the session public key as a setting with the built-in key as its default, and copies
 * loaded settings into the static fields that the cipher and HTTP code read.
 */
#include "core/net/NetSettings.h"

#include "core/net/EncryptTools.h"
#include "core/net/HttpSender.h"
#include "engine/Settings.h"

#include <mutex>

namespace {
// The built-in default, taken before any setting can replace the field.
const std::string& BuiltInPublicKey() {
    static const std::string key = EncryptTools::sPbublicKey;
    return key;
}
} // namespace

void DeclareNetKeys() {
    static std::once_flag once;
    std::call_once(once, [] { engine::Settings::declareKey(kTcpSessionPublicKey, BuiltInPublicKey()); });
}

void ApplyNetSettings(const engine::Settings& settings) {
    // Comes before the assignment so that the default is captured first.
    DeclareNetKeys();
    EncryptTools::sPbublicKey = settings.key(kTcpSessionPublicKey);
    Client::HttpSender::sCaFile = settings.caFile;
}
