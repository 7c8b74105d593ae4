#pragma once
// A wallet app for tests. Given a session's connection URI it joins the session through the
// bridge named there, decrypts the session request with the URI's key and answers it: an
// approval with the address of its secp256k1 key as the one account (or a refusal), and then
// personal_sign requests signed with the Ethereum message prefix (or refused). It can also end
// the session from its side. Works on its own I/O thread; the accessors are thread-safe.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/wallet/EthCrypto.h"
#include "platform/wallet/connect/WalletProtocol.h"

namespace GCore::wallet {
class WsClient;
}

namespace testsupport {

class WalletDouble {
public:
    struct Options {
        bool approve = true;
        bool signs = true;
    };
    explicit WalletDouble(const std::string& privateKey, Options options);
    explicit WalletDouble(const std::string& privateKey) : WalletDouble(privateKey, Options{}) {}
    ~WalletDouble();

    const std::string& Address() const { return mAccount.Address(); }
    // Joins the session of uri; throws std::invalid_argument for a URI that is not one.
    void Join(const std::string& uri);
    // Tells the app the session is over.
    void EndSession();

    bool SawSessionRequest() const;
    std::string AppName() const;
    // The personal_sign requests seen: (message text, address asked for).
    std::vector<std::pair<std::string, std::string>> SignRequests() const;

private:
    void Handle(const std::string& text);
    void Reply(const nlohmann::json& rpc);

    GCore::eth::EthAccount mAccount;
    Options mOptions;
    std::unique_ptr<GCore::wallet::WsClient> mSocket;
    mutable std::mutex mLock;
    GCore::wallet::UriParts mUri;
    std::string mWalletId, mAppId, mAppName;
    bool mSawRequest = false;
    std::vector<std::pair<std::string, std::string>> mSigns;
};

}  // namespace testsupport
