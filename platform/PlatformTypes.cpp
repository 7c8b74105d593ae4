#include "platform/PlatformTypes.h"

#include "core/script/AutoStaticCodeRegister.h"
#include "platform/PlatformTools.h"
#include "platform/PlatformToolsBinding.h"
#include "platform/sdk/PelionTools.h"
#include "platform/sdk/PelionToolsBinding.h"
#include "platform/wallet/EthereumUtil.h"

namespace GCore {

void RegisterPlatformTypes() {
  static const bool done = [] {
    AutoStaticCodeRegister::FillSlot(script::Entry<EthereumUtil, &BindEthereumUtil>("GCore.EthereumUtil"));
    AutoStaticCodeRegister::AddTypes(
        AutoStaticCodeRegister::Group::Client,
        {script::Entry<Client::OrderRecord, &Client::BindOrderRecord>("Client.OrderRecord", script::Kind::Boxed),
         script::Entry<Client::ProductInfo, &Client::BindProductInfo>("Client.ProductInfo"),
         script::Entry<Client::PlatformTools, &Client::BindPlatformTools>("Client.PlatformTools"),
         script::Entry<Client::PelionTools, &Client::BindPelionTools>("Client.PelionTools")});
    Client::PelionTools::registerComponent();
    return true;
  }();
  (void)done;
}

}  // namespace GCore
