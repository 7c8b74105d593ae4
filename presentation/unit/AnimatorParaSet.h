// AnimatorParaSet: a behaviour content attaches to animator states; when its state is
// entered it sets the animator's integer parameters named by the keys of `Paras` to their
// values. State behaviour type name "AnimatorParaSet", field "Paras": {name: integer}.
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "engine/Animator.h"

class AnimatorParaSet final : public engine::StateMachineBehaviourOf<AnimatorParaSet> {
public:
    std::map<std::string, int32_t> Paras;

    void OnStateEnter(engine::Animator& animator, const engine::AnimatorStateInfo& stateInfo, int layerIndex) override;
    void readFields(const nlohmann::json& fields) override;
};
