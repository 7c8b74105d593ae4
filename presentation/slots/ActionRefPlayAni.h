// ActionRefPlayAni: the slot that animates material values of one renderer along curves.
//
// Progress p (counter / autoDisableT while running; 1 when the slot's object is disabled)
// is applied through a property block made once: for each MatAniInfo in order, each of its
// float properties becomes curve(p) x factor (a later entry overwrites an earlier one), and
// the block goes to every material of `target` (matIdx -1) or to material matIdx alone. With
// autoDisableT of 0 or less the running values hold their start (progress 0). Template
// fields, besides the base's: "target" (a renderer reference), "matIdx", "aniInfos":
// [{"floatParams": {name: factor}, "curve": curve JSON (engine/AnimationCurve.h)}, ...].
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/AnimationCurve.h"
#include "engine/MaterialPropertyBlock.h"
#include "engine/Object.h"
#include "presentation/slots/ActionRelfBase.h"

namespace engine {
class Renderer;
}

struct MatAniInfo {
    std::map<std::string, float> floatParams;
    engine::AnimationCurve curve;
};

class ActionRefPlayAni final : public engine::ComponentOf<ActionRefPlayAni, ActionRelfBase> {
public:
    ActionRefPlayAni() = default;
    ActionRefPlayAni(const ActionRefPlayAni& other);

    engine::Ref<engine::Renderer> target;
    std::vector<MatAniInfo> aniInfos;
    int32_t matIdx = -1;

    void play(float spd) override;

    void readFields(const nlohmann::json& fields, engine::TemplateReader& reader) override;
    void remapReferences(const engine::ReferenceMap& map) override;

protected:
    void update() override;
    void onDisable() override;

private:
    void apply(float progress);
    std::unique_ptr<engine::MaterialPropertyBlock> mMatBlocks;
};
