// The ComponentsWrap side of JSBehaviour: the wrap lookup and the wrap references of its
// template fields and copies.
#include "launcher/JSBehaviour.h"

#include "engine/FieldReader.h"
#include "engine/GameObject.h"
#include "engine/Template.h"
#include "presentation/scene/ComponentsWrap.h"

namespace Client {

ComponentsWrap* JSBehaviour::GetWrap(const std::string& wrapn) {
    if (mWrapDict.size() != AllWraps.size()) {
        for (const auto& slot : AllWraps) {
            // Empty slots and destroyed holders name nothing.
            if (ComponentsWrap* wrap = slot.get()) mWrapDict[wrap->gameObject().name()] = slot;
        }
    }
    auto it = mWrapDict.find(wrapn);
    return it == mWrapDict.end() ? nullptr : it->second.get();
}

void JSBehaviour::readWraps(const nlohmann::json& f, engine::TemplateReader& reader) {
    if (!f.contains("AllWraps")) return;
    const auto& wraps = f["AllWraps"];
    if (!wraps.is_array()) engine::fields::fail("AllWraps", "an array of component references");
    AllWraps.clear();
    for (const auto& w : wraps) {
        if (w.is_null())
            AllWraps.emplace_back();
        else
            AllWraps.push_back(reader.componentAs<ComponentsWrap>(w));
    }
}

void JSBehaviour::remapWraps(const engine::ReferenceMap& map) {
    for (auto& w : AllWraps) map.remap(w);
}

}  // namespace Client
