// Template-field helpers the slot components share.
#pragma once

#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/FieldReader.h"
#include "engine/Material.h"
#include "engine/Object.h"
#include "engine/Template.h"

namespace slotfields {

// An optional array of component references; null entries stay empty.
template <class T>
void refs(const nlohmann::json& f, const char* m, engine::TemplateReader& r, std::vector<engine::Ref<T>>& out) {
    if (!f.contains(m)) return;
    if (!f[m].is_array()) engine::fields::fail(m, "an array of references");
    out.clear();
    for (const auto& e : f[m]) out.push_back(e.is_null() ? engine::Ref<T>() : r.componentAs<T>(e));
}

// An optional material: {"asset": path} or an inline material.
std::shared_ptr<engine::Material> material(const nlohmann::json& f, const char* m, engine::TemplateReader& r);

}  // namespace slotfields
