/*
 * Builds a slot's optional material from a template field; a missing or null field gives a null
 * pointer, which callers must expect.
 */
#include "presentation/slots/SlotFields.h"

#include "engine/Material.h"

namespace slotfields {

std::shared_ptr<engine::Material> material(const nlohmann::json& f, const char* m, engine::TemplateReader& r) {
    if (!f.contains(m) || f[m].is_null()) return nullptr;
    const auto& j = f[m];
    // contains is false for a value that is not an object, so such a value also goes to fromJson.
    return j.contains("asset") ? r.assetAs<engine::Material>(j) : engine::Material::fromJson(j, r);
}

}  // namespace slotfields
