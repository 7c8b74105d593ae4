/*
 * Loads a table of integer animator parameters from a state's fields and writes the whole table to
 * the animator on each entry to that state. Loading adds to the table: a name already present is
 * overwritten and others stay.
 */
#include "presentation/unit/AnimatorParaSet.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

void AnimatorParaSet::OnStateEnter(engine::Animator& animator, const engine::AnimatorStateInfo&, int) {
    for (const auto& [name, value] : Paras) animator.setInteger(name, value);
}

void AnimatorParaSet::readFields(const nlohmann::json& f) {
    if (!f.is_object()) throw std::runtime_error("AnimatorParaSet fields must be an object");
    if (!f.contains("Paras")) return;
    if (!f["Paras"].is_object()) throw std::runtime_error("field \"Paras\" must be an object of integers");
    for (const auto& [k, v] : f["Paras"].items()) {
        // Numbers written with a fraction, such as 1.0, are refused too, as are booleans.
        if (!v.is_number_integer()) throw std::runtime_error("field \"Paras\" must be an object of integers");
        Paras[k] = v.get<int32_t>();
    }
}
