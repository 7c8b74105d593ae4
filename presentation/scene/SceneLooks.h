// Small components that change how things look.
//
// HideOnBlocked: turns its renderer see-through while colliders are inside its trigger
// volume. It counts the colliders in and out and refreshes (Fresh): the first time the count
// is above 0 it remembers the material's shader and "_Color" (opaque white when the material
// has no "_Color"), switches the material to hideShader and sets "_Color" (only when the
// material has one) to white with `alpha`; once the count is 0 or less again it restores the
// shader and the colour. Disabling it zeroes the count and forgets the remembered shader
// without restoring the material. SetColor/GetColor set and read "_Color" (white when
// absent). Template fields: "render" (reference), "alpha", "hideShader" (a shader name).
//
// SortingByPos: sorting order = sortOrder - trunc(x + 100 z) of its world position (single
// precision, truncated towards zero); at start for static objects, every frame for the
// others. Template fields: "render" (reference), "sortOrder".
//
// DissolveScript: at start every mesh renderer of its object and children gets "_Dissolve" =
// startDissolveValue, and the first particle system there is remembered. LaunchDissolve starts
// the particles and the dissolve; every frame the time advances by the frame time and, while
// dissolving, "_Dissolve" = start + clamp01(time / delay) x (end - start), the dissolve ending
// once time reaches delay. Template fields: "startDissolveValue", "endDissolveValue", "delay".
// Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/Object.h"

namespace engine {
class Renderer;
class MeshRenderer;
class ParticleSystem;
}  // namespace engine

namespace Client {

class HideOnBlocked final : public engine::ComponentOf<HideOnBlocked> {
public:
    engine::Ref<engine::Renderer> render;
    float alpha = 0.2f;
    std::string hideShader;

    void Fresh();
    void SetColor(engine::Color c);
    engine::Color GetColor();
    int32_t count() const { return num; }
    bool remembersShader() const { return oldShader.has_value(); }

    void readFields(const nlohmann::json& fields, engine::TemplateReader& reader) override;
    void remapReferences(const engine::ReferenceMap& map) override;

protected:
    void onTriggerEnter(engine::Collider& other) override;
    void onTriggerExit(engine::Collider& other) override;
    void onDisable() override;

private:
    std::optional<std::string> oldShader;
    engine::Color oldColor = engine::Color::white();
    int32_t num = 0;
};

class SortingByPos final : public engine::ComponentOf<SortingByPos> {
public:
    engine::Ref<engine::Renderer> render;
    int32_t sortOrder = 9999;

    void SortRender();
    // The order for a world position.
    static int32_t orderFor(int32_t sortOrder, engine::Vector3 position);

    void readFields(const nlohmann::json& fields, engine::TemplateReader& reader) override;
    void remapReferences(const engine::ReferenceMap& map) override;

protected:
    void start() override;
    void update() override;
};

class DissolveScript final : public engine::ComponentOf<DissolveScript> {
public:
    void LaunchDissolve();

    float elapsed() const { return time; }
    bool dissolving() const { return action; }
    void setValues(float start, float end, float delaySeconds) {
        startDissolveValue = start;
        endDissolveValue = end;
        delay = delaySeconds;
    }

    void readFields(const nlohmann::json& fields, engine::TemplateReader& reader) override;

protected:
    void start() override;
    void update() override;

private:
    std::vector<engine::Ref<engine::MeshRenderer>> skin;
    engine::Ref<engine::ParticleSystem> particles;
    float time = 0;
    float startDissolveValue = 0;
    float endDissolveValue = 0;
    float delay = 0;
    bool action = false;
};

}  // namespace Client
