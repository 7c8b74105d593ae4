#include "core/script/Bind.h"
#include "presentation/pool/LowMemoryManager.h"

namespace Client {

void BindLowMemoryManager(script::Class<LowMemoryManager>& c) {
    c.Destroyed([](const LowMemoryManager& m) { return m.isDestroyed(); })
        .Property("Instance", &LowMemoryManager::Instance)
        .Property("BeTriggered", &LowMemoryManager::BeTriggered)
        .Self("reboot", [](LowMemoryManager& m, const script::ObjectArray&) { m.reboot({}); })
        .Self("shutDown", [](LowMemoryManager& m, const script::ObjectArray&) { m.shutDown({}); });
}

}  // namespace Client
