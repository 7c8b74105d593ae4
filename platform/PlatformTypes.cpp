#include "platform/PlatformTypes.h"

#include "core/script/AutoStaticCodeRegister.h"
#include "platform/wallet/EthereumUtil.h"

namespace GCore {

void RegisterPlatformTypes() {
  static const bool done = [] {
    AutoStaticCodeRegister::FillSlot(script::Entry<EthereumUtil, &BindEthereumUtil>("GCore.EthereumUtil"));
    return true;
  }();
  (void)done;
}

}  // namespace GCore
