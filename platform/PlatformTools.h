// PlatformTools: the host's view of the device platform.
//
// PlatformName is the platform folder of every local, package and server content path and
// the name of the bundle manifest. The host is built for one device family, so the name is
// a constant; it cannot fail and needs no engine. The member is defined here, inline, so
// the content paths can use it without linking the platform layer.
#pragma once

#include <string>

namespace Client {

class PlatformTools {
public:
    static const std::string& PlatformName() {
        static const std::string kName = "Android";
        return kName;
    }
};

}  // namespace Client
