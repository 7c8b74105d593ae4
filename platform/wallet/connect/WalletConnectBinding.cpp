// The connector as scripts see it: its settings, connect, the deep link and close-session.
// The session itself stays inside the host; scripts learn of it through the login tools.
#include "core/script/Bind.h"
#include "platform/wallet/connect/WalletConnect.h"

namespace GCore::wallet {

void BindWalletConnect(script::Class<WalletConnect>& c) {
    c.Base<engine::Component>()
        .Field("BridgeUrl", &WalletConnect::BridgeUrl)
        .Field("AppName", &WalletConnect::AppName)
        .Field("AppUrl", &WalletConnect::AppUrl)
        .Field("DeepLinkFormat", &WalletConnect::DeepLinkFormat)
        .Field("CreateNewSessionOnSessionDisconnect", &WalletConnect::CreateNewSessionOnSessionDisconnect)
        .Method("Connect", &WalletConnect::Connect)
        .Method("OpenDeepLink", &WalletConnect::OpenDeepLink)
        .Property("DeepLink", &WalletConnect::DeepLink)
        .Method("CloseSession", &WalletConnect::CloseSession);
}

}  // namespace GCore::wallet
