// Script binding of PlatformTools (the members built so far).
#include "platform/PlatformToolsBinding.h"

#include <string>

#include "core/script/Bind.h"
#include "platform/PlatformTools.h"

namespace Client {

void BindPlatformTools(script::Class<PlatformTools>& c) {
    c.Destroyed([](const PlatformTools& p) { return p.isDestroyed(); })
        .Constant("PLATFORM_ANDROID", std::string(PlatformTools::PLATFORM_ANDROID))
        .Constant("PLATFORM_IOS", std::string(PlatformTools::PLATFORM_IOS))
        .Constant("PLATFORM_WIN", std::string(PlatformTools::PLATFORM_WIN))
        .Constant("PLATFORM_MAC", std::string(PlatformTools::PLATFORM_MAC))
        .Constant("PLATFORM_WEB", std::string(PlatformTools::PLATFORM_WEB))
        .Constant("PLATFORM_LINUX", std::string(PlatformTools::PLATFORM_LINUX))
        .Property("Instance", &PlatformTools::Instance)
        .Property("PlatformName", +[]() { return PlatformTools::PlatformName(); })
        .Property("PlatformId", &PlatformTools::PlatformId)
        .Field("PlatformUid", &PlatformTools::PlatformUid)
        .Field("PlatformSession", &PlatformTools::PlatformSession)
        .Field("PlatformChannel", &PlatformTools::PlatformChannel)
        .Field("isUpdating", &PlatformTools::isUpdating)
        .Field("updateProgress", &PlatformTools::updateProgress)
        .Self("reboot", [](PlatformTools& p, const script::ObjectArray&) { p.reboot({}); })
        .Self("shutDown", [](PlatformTools& p, const script::ObjectArray&) { p.shutDown({}); });
}

}  // namespace Client
