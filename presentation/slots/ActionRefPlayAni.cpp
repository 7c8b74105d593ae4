/*
 * Drives material floats from the slot's running time: update turns the base counter into progress
 * while the slot plays, and disabling applies progress 1, so the end values are left behind
 * however the slot stops. Both go through apply, which writes into one property block kept between
 * calls.
 */
#include "presentation/slots/ActionRefPlayAni.h"

#include <nlohmann/json.hpp>

#include "engine/FieldReader.h"
#include "engine/Renderer.h"
#include "engine/Template.h"

ActionRefPlayAni::ActionRefPlayAni(const ActionRefPlayAni& o)
    : ComponentOf(o), target(o.target), aniInfos(o.aniInfos), matIdx(o.matIdx) {}

void ActionRefPlayAni::play(float spd) {
    ActionRelfBase::play(spd);
    // The base play returns early for a slot already running and active, before it stores spd;
    // this call hands the new speed over in that case too.
    ActionRelfBase::setSpeed(spd);
}

void ActionRefPlayAni::update() {
    ActionRelfBase::update();
    // Tested after the base update, which may just have closed the slot: counter is then 0, and
    // applying it would overwrite the end values with the start. With autoDisableT 2 and counter
    // 0.5 the progress is 0.25.
    if (playing) apply(autoDisableT > 0 ? counter / autoDisableT : 0.f);
}

void ActionRefPlayAni::onDisable() { apply(1); }

void ActionRefPlayAni::apply(float p) {
    engine::Renderer* r = target.get();
    if (!r) return;
    if (!mMatBlocks) mMatBlocks = std::make_unique<engine::MaterialPropertyBlock>();
    for (const MatAniInfo& info : aniInfos) {
        const float v = info.curve.Evaluate(p);
        for (const auto& [name, factor] : info.floatParams) mMatBlocks->setFloat(name, v * factor);
    }
    if (matIdx == -1) {
        const int n = static_cast<int>(r->sharedMaterials().size());
        for (int i = 0; i < n; ++i) r->setPropertyBlock(*mMatBlocks, i);
    } else {
        r->setPropertyBlock(*mMatBlocks, matIdx);
    }
}

void ActionRefPlayAni::readFields(const nlohmann::json& f, engine::TemplateReader& r) {
    ActionRelfBase::readFields(f, r);
    if (f.contains("target")) target = r.componentAs<engine::Renderer>(f["target"]);
    engine::fields::read(f, "matIdx", matIdx);
    if (f.contains("aniInfos")) {
        if (!f["aniInfos"].is_array()) engine::fields::fail("aniInfos", "an array");
        aniInfos.clear();
        for (const auto& e : f["aniInfos"]) {
            if (!e.is_object()) engine::fields::fail("aniInfos", "an array of objects");
            MatAniInfo info;
            if (e.contains("floatParams")) {
                if (!e["floatParams"].is_object()) engine::fields::fail("floatParams", "an object of numbers");
                for (const auto& [k, v] : e["floatParams"].items()) {
                    if (!v.is_number()) engine::fields::fail("floatParams", "an object of numbers");
                    info.floatParams[k] = v.get<float>();
                }
            }
            // An entry without a curve keeps the default-constructed one.
            if (e.contains("curve")) info.curve = engine::AnimationCurve::fromJson(e["curve"]);
            aniInfos.push_back(std::move(info));
        }
    }
}

void ActionRefPlayAni::remapReferences(const engine::ReferenceMap& map) { map.remap(target); }
