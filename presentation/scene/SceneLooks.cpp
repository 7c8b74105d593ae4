/*
 * Changes how objects are drawn in three independent ways: a substitute shader while colliders
 * overlap, a draw order taken from position, and a timed dissolve. HideOnBlocked counts trigger
 * events and lets Fresh compare that count with the saved shader. SortingByPos writes its order
 * once or per frame. DissolveScript gathers its renderers in start, is armed by LaunchDissolve,
 * and advances in update.
 */
#include "presentation/scene/SceneLooks.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "engine/Engine.h"
#include "engine/FieldReader.h"
#include "engine/GameObject.h"
#include "engine/Material.h"
#include "engine/ParticleSystem.h"
#include "engine/Renderer.h"
#include "engine/Template.h"
#include "engine/Transform.h"

namespace Client {

namespace {
constexpr const char* kColor = "_Color";
constexpr const char* kDissolve = "_Dissolve";

engine::Ref<engine::Renderer> rendererField(const nlohmann::json& f, engine::TemplateReader& r) {
    // Callers check that "render" exists first, since indexing a const json object with a missing
    // key is undefined.
    auto* renderer = dynamic_cast<engine::Renderer*>(r.component(f["render"]));
    if (!renderer) throw std::runtime_error("field \"render\" must refer to a renderer");
    return engine::Ref<engine::Renderer>(renderer);
}
}  // namespace

// ---- HideOnBlocked

void HideOnBlocked::onTriggerEnter(engine::Collider&) {
    // A count, not a flag: with two colliders inside, the first exit leaves 1 and the substitute
    // shader stays.
    ++num;
    Fresh();
}

void HideOnBlocked::onTriggerExit(engine::Collider&) {
    --num;
    Fresh();
}

void HideOnBlocked::onDisable() {
    num = 0;
    oldShader.reset();
}

void HideOnBlocked::Fresh() {
    engine::Renderer* r = render.get();
    if (!r) return;
    auto mat = r->material();
    if (!mat) return;
    // oldShader doubles as the hidden state. Without this test a second collider would save
    // hideShader as the original.
    if (!oldShader && num > 0) {
        oldShader = mat->shaderName();
        // Read before the shader changes, while the material still has its original properties;
        // white stands in when there is no colour.
        oldColor = mat->hasProperty(kColor) ? mat->getColor(kColor) : engine::Color::white();
        mat->setShaderName(hideShader);
        // Checked again because the new shader may lack the property. The tint becomes plain white
        // with the given alpha.
        if (mat->hasProperty(kColor)) mat->setColor(kColor, {1, 1, 1, alpha});
    }
    if (oldShader && num <= 0) {
        // The shader goes back before the colour, so the property check below applies to the
        // original shader.
        mat->setShaderName(*oldShader);
        oldShader.reset();
        if (mat->hasProperty(kColor)) mat->setColor(kColor, oldColor);
    }
}

void HideOnBlocked::SetColor(engine::Color c) {
    engine::Renderer* r = render.get();
    auto mat = r ? r->material() : nullptr;
    if (mat && mat->hasProperty(kColor)) mat->setColor(kColor, c);
}

engine::Color HideOnBlocked::GetColor() {
    engine::Renderer* r = render.get();
    auto mat = r ? r->material() : nullptr;
    // This reads the live material, so while hidden it gives the current colour, not the saved
    // one.
    return mat && mat->hasProperty(kColor) ? mat->getColor(kColor) : engine::Color::white();
}

void HideOnBlocked::readFields(const nlohmann::json& f, engine::TemplateReader& r) {
    engine::fields::requireObject(f, "HideOnBlocked");
    if (f.contains("render")) render = rendererField(f, r);
    engine::fields::read(f, "alpha", alpha);
    engine::fields::read(f, "hideShader", hideShader);
}

void HideOnBlocked::remapReferences(const engine::ReferenceMap& map) { map.remap(render); }

// ---- SortingByPos

int32_t SortingByPos::orderFor(int32_t sortOrder, engine::Vector3 p) {
    // One unit of z weighs as much as 100 of x, and y is ignored. For sortOrder 500 at x 3.7, z 2,
    // the key is 203.7, cut to 203, giving 297.
    const float key = p.x + 100.0f * p.z;
    return sortOrder - static_cast<int32_t>(key);
}

void SortingByPos::SortRender() {
    if (engine::Renderer* r = render.get()) r->setSortingOrder(orderFor(sortOrder, transform().position()));
}

void SortingByPos::start() {
    // A static object is sorted once here; update handles the others each frame.
    if (gameObject().isStatic()) SortRender();
}

void SortingByPos::update() {
    if (!gameObject().isStatic()) SortRender();
}

void SortingByPos::readFields(const nlohmann::json& f, engine::TemplateReader& r) {
    engine::fields::requireObject(f, "SortingByPos");
    if (f.contains("render")) render = rendererField(f, r);
    engine::fields::read(f, "sortOrder", sortOrder);
}

void SortingByPos::remapReferences(const engine::ReferenceMap& map) { map.remap(render); }

// ---- DissolveScript

void DissolveScript::start() {
    skin.clear();
    for (engine::MeshRenderer* m : gameObject().getComponentsInChildren<engine::MeshRenderer>()) {
        skin.emplace_back(m);
        // Sets the starting look before any launch.
        if (auto mat = m->material()) mat->setFloat(kDissolve, startDissolveValue);
    }
    particles = engine::Ref<engine::ParticleSystem>(gameObject().getComponentInChildren<engine::ParticleSystem>());
}

void DissolveScript::LaunchDissolve() {
    action = true;
    // update adds to time even while idle, so it must be zeroed here; launching again midway
    // restarts from the beginning.
    time = 0;
    if (engine::ParticleSystem* p = particles.get()) p->play();
}

void DissolveScript::update() {
    time += static_cast<float>(engine::Engine::current().deltaTime());
    if (!action) return;
    // With delay 2 and time 0.5 the share is 0.25. A delay of zero or less skips the division and
    // finishes in one frame.
    const float share = delay > 0 ? std::clamp(time / delay, 0.0f, 1.0f) : 1.0f;
    for (auto& s : skin)
        if (engine::MeshRenderer* m = s.get())
            if (auto mat = m->material()) mat->setFloat(kDissolve, startDissolveValue + share * (endDissolveValue - startDissolveValue));
    // Tested after the write, so the last frame still applies the full share of 1 before the run
    // stops.
    if (time >= delay) action = false;
}

void DissolveScript::readFields(const nlohmann::json& f, engine::TemplateReader&) {
    engine::fields::requireObject(f, "DissolveScript");
    engine::fields::read(f, "startDissolveValue", startDissolveValue);
    engine::fields::read(f, "endDissolveValue", endDissolveValue);
    engine::fields::read(f, "delay", delay);
}

}  // namespace Client
