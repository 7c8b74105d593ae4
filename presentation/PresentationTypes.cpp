#include "presentation/PresentationTypes.h"

#include <mutex>

#include "core/script/AutoStaticCodeRegister.h"
#include "presentation/pool/PoolBindings.h"
#include "presentation/pool/PoolManager.h"

namespace Client {

void RegisterPresentationTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        using script::Entry;
        AutoStaticCodeRegister::AddTypes(AutoStaticCodeRegister::Group::Client,
                                         {
                                             Entry<CachedComponent, &BindCachedComponent>("Client.CachedComponent"),
                                             Entry<Pool, &BindPool>("Client.Pool"),
                                             Entry<PoolTask, &BindPoolTask>("Client.PoolTask"),
                                             Entry<PoolManager, &BindPoolManager>("Client.PoolManager"),
                                         });
    });
}

}  // namespace Client
