/*
 * Passes script type registration on to each layer's own function in one fixed sequence, holding
 * no types or state itself.
 */
#include "launcher/ScriptTypes.h"

#include "data/script/DataScriptTypes.h"
#include "launcher/EnvInit.h"
#include "launcher/UExtensionsBinding.h"
#include "launcher/buildin/BuildinTypes.h"
#include "launcher/content/ContentTypes.h"
#include "launcher/delivery/DeliveryTypes.h"
#include "launcher/script/LauncherScriptTypes.h"
#include "launcher/ui/UITypes.h"
#include "platform/PlatformTypes.h"
#include "presentation/PresentationTypes.h"

namespace Client {

// Being repeatable rests on the functions called here, as nothing in this body guards against a
// second run.
void RegisterScriptTypes() {
    DataScriptTypes::AddTypes();
    RegisterUITypes();
    RegisterPresentationTypes();
    RegisterLauncherScriptTypes();
    RegisterDeliveryTypes();
    RegisterContentTypes();
    RegisterBuildinTypes();
    RegisterEnvInitTypes();
    RegisterUExtensionsTypes();
    GCore::RegisterPlatformTypes();
}

}  // namespace Client
