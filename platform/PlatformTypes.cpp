/*
 * Puts the platform layer's C++ types into two registries: the script type registry, through
 * AutoStaticCodeRegister, and the component registry that scene templates look names up in. Each
 * script entry ties a type to its bind function and to the dotted name it is registered under. The
 * component names come after the script entries, and each name is added just when the registry
 * lacks it. All of it runs inside the initialiser of one function-local static.
 */
#include "platform/PlatformTypes.h"

#include "core/script/AutoStaticCodeRegister.h"
#include "engine/Template.h"
#include "platform/PlatformTools.h"
#include "platform/PlatformToolsBinding.h"
#include "platform/sdk/PelionTools.h"
#include "platform/sdk/PelionToolsBinding.h"
#include "platform/wallet/EthereumUtil.h"
#include "platform/wallet/WalletLoginTools.h"

namespace GCore {

void RegisterPlatformTypes() {
  // The language runs this initialiser once, even when threads race to the first call. If it
  // throws, done stays uninitialised and the next call runs the whole body again.
  static const bool done = [] {
    AutoStaticCodeRegister::FillSlot(script::Entry<EthereumUtil, &BindEthereumUtil>("GCore.EthereumUtil"));
    AutoStaticCodeRegister::AddTypes(
        AutoStaticCodeRegister::Group::Client,
        {script::Entry<Client::OrderRecord, &Client::BindOrderRecord>("Client.OrderRecord", script::Kind::Boxed),
         script::Entry<Client::ProductInfo, &Client::BindProductInfo>("Client.ProductInfo"),
         script::Entry<Client::PlatformTools, &Client::BindPlatformTools>("Client.PlatformTools"),
         script::Entry<Client::PelionTools, &Client::BindPelionTools>("Client.PelionTools"),
         script::Entry<Client::WalletLoginTools, &Client::BindWalletLoginTools>("Client.WalletLoginTools")});
    // The chain client's opaque handles, off the listed table.
    AutoStaticCodeRegister::AddTypes(AutoStaticCodeRegister::Group::GCore,
                                     {script::Entry<Web3Client, &BindWeb3Client>("GCore.Web3Client"),
                                      script::Entry<ContractHandle, &BindContractHandle>("GCore.ContractHandle")});
    // The wallet connector the login tools hold, off the listed table.
    AutoStaticCodeRegister::AddTypes(
        AutoStaticCodeRegister::Group::GCore,
        {script::Entry<wallet::WalletConnect, &wallet::BindWalletConnect>("GCore.wallet.WalletConnect")});
    // PelionTools adds its own component name and makes the same presence check as the two below.
    Client::PelionTools::registerComponent();
    // The wallet components as scene templates name them.
    if (!engine::ComponentRegistry::has("WalletConnect"))
      engine::ComponentRegistry::add<wallet::WalletConnect>("WalletConnect");
    if (!engine::ComponentRegistry::has("WalletLoginTools"))
      engine::ComponentRegistry::add<Client::WalletLoginTools>("WalletLoginTools");
    return true;
  }();
  (void)done;
}

}  // namespace GCore
