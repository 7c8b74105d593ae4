/*
 * Publishes the low-memory manager to scripts by filling one class table. clearMem is registered
 * once for each argument count from zero to two, because a C++ default argument is not part of a
 * function pointer or lambda signature. The lifecycle calls accept a script array but ignore it
 * and pass empty paras. No constructor is registered here; scripts reach the installed manager
 * through Instance.
 */
#include "core/script/Bind.h"
#include "engine/Component.h"
#include "presentation/pool/LowMemoryManager.h"

namespace Client {

void BindLowMemoryManager(script::Class<LowMemoryManager>& c) {
    c.Base<engine::Component>()
        .Destroyed([](const LowMemoryManager& m) { return m.isDestroyed(); })
        .Property("Instance", &LowMemoryManager::Instance)
        .Property("BeTriggered", &LowMemoryManager::BeTriggered)
        .Property("TotalUsage", [](LowMemoryManager&) { return LowMemoryManager::TotalUsage(); })
        .Self("initialize", [](LowMemoryManager& m, const script::ObjectArray&) { m.initialize({}); })
        .Self("clearMem", [](LowMemoryManager& m) { m.clearMem(); })
        .Self("clearMem", [](LowMemoryManager& m, int32_t tf) { m.clearMem(tf); })
        .Self("clearMem", [](LowMemoryManager& m, int32_t tf, std::vector<int32_t> ignores) { m.clearMem(tf, ignores); })
        .Self("briefClearMem", [](LowMemoryManager& m, std::vector<int32_t> ignores) { m.briefClearMem(ignores); })
        .Method("doGC", &LowMemoryManager::doGC)
        .Method("briefClearMono", &LowMemoryManager::briefClearMono)
        .Self("reboot", [](LowMemoryManager& m, const script::ObjectArray&) { m.reboot({}); })
        .Self("shutDown", [](LowMemoryManager& m, const script::ObjectArray&) { m.shutDown({}); });
}

}  // namespace Client
