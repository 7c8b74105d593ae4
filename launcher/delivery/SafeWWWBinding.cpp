// Script binding of SafeWWW: a fetch with a stall limit and retries, polled by the script.
#include "core/script/Bind.h"
#include "engine/WebRequest.h"
#include "launcher/delivery/DeliveryTypes.h"
#include "launcher/delivery/SafeWWW.h"

namespace Client {

void BindSafeWWW(script::Class<SafeWWW>& c) {
    c.Ctor<std::string, float, int>(script::Defaults(SafeWWW::kTimeout, SafeWWW::kMaxTry))
        .Property("www", &SafeWWW::www, &SafeWWW::setWww)
        .Property("isDone", &SafeWWW::isDone, &SafeWWW::setIsDone)
        // Absent until the first attempt starts: null, not "".
        .Property("Error", [](SafeWWW& w) {
            const auto e = w.Error();
            return e ? script::Object(*e) : script::Object();
        });
}

}  // namespace Client
