// SplitMap: switchable map pieces. `inst` is the map enabled last (set on every enable, in
// edit mode too); SetActive(idx, active) shows or hides piece idx when 0 <= idx < the number
// of pieces and the piece is a live object, and ignores any other index. Template fields:
// "splits" (object references).
//
// World: the scripts' slot for their world object; the host neither sets nor reads `Inst`.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Component.h"
#include "engine/Object.h"

namespace engine {
class GameObject;
}

namespace Client {

class SplitMap final : public engine::ComponentOf<SplitMap> {
public:
    static engine::Ref<SplitMap> inst;
    std::vector<engine::Ref<engine::GameObject>> splits;

    void SetActive(int32_t idx, bool active);

    bool runsInEditMode() const override { return true; }
    void readFields(const nlohmann::json& fields, engine::TemplateReader& reader) override;
    void remapReferences(const engine::ReferenceMap& map) override;

protected:
    void onEnable() override;
};

class World final : public engine::ComponentOf<World> {
public:
    static engine::Ref<World> Inst;
};

}  // namespace Client

namespace script {
template <class T>
class Class;
}

namespace Client {
void BindSplitMap(script::Class<SplitMap>& c);
void BindWorld(script::Class<World>& c);
}
