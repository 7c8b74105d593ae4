// VUnit: the pooled scene body of one simulation entity (namespace Client).
//
// Scripts get units from the pools by template path and drive them every frame: position,
// facing, movement speed and actions through the unit's animator driver (`mecani`; every
// animation call does nothing without one), attach points by slot id, and two trigger
// callbacks named by the other collider's object. DeSpawn clears both callbacks and
// deactivates the unit, which returns it to its pool at the pool manager's next frame.
// Disabling a unit resets `enttId` to 0 and `debug` to false; nothing else is reset when a
// unit is handed out again. Vectors are the engine's three-float vectors, by value.
//
// A 2D unit shows a skeleton (SpineRender: set in content, or found on mecani's own object
// when the unit is enabled); with For2D it faces left or right by mirroring the skeleton
// renderer's local x scale (positive faces left) instead of turning. SetSkin shows one
// attachment of a named skin in a slot named by the decimal slot id; an unknown skin is an
// error. With IsFollowScale, SetParent scales the unit to the size of the animator-driven
// skeleton of the pooled object holding the new parent. Template fields (all optional,
// besides the pooled base's): "mecani", "SpineRender" (references), "For2D",
// "IsFollowScale", "MoveSpd", "MaxMoveSpd", "SlotObjects" ({"<slot id>": {"ref": path}}).
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/Math.h"
#include "engine/Object.h"
#include "presentation/pool/CachedComponent.h"
#include "presentation/unit/InstancedStaticMeshComponent.h"

namespace engine {
class Collider;
class GameObject;
class SkeletonRenderer;
}  // namespace engine

class MecaniManager;

namespace Client {

class VUnit final : public engine::ComponentOf<VUnit, CachedComponent> {
public:
    VUnit();
    VUnit(const VUnit& other);

    float MoveSpd = 0;
    float MaxMoveSpd = 0;
    std::shared_ptr<Client::InstancedStaticMeshComponent> InstancedStaticMeshComponent;
    engine::Ref<MecaniManager> mecani;
    bool For2D = false;
    bool IsFollowScale = false;
    std::function<void(std::string)> OnTriggerEnterCB;
    std::function<void(std::string)> OnTriggerExitCB;
    std::map<int32_t, engine::Ref<engine::GameObject>> SlotObjects;
    engine::Ref<engine::SkeletonRenderer> SpineRender;
    uint32_t enttId = 0;
    bool debug = false;

    // True while SpineRender refers to a live skeleton renderer.
    bool IsSpineUnit() const;

    // Shows attachment "<slotid>/<attachid>" of skin `fromskin` in the slot named
    // "<slotid>" (a skin without it empties the slot). Nothing without a skeleton or such a
    // slot; std::runtime_error for a skin the skeleton data lacks.
    void SetSkin(int32_t slotid, int32_t attachid, const std::string& fromskin);
    // Rebuilds the skeleton's mesh now; nothing without a skeleton.
    void UpdateSpineMesh();

    // The attach point stored under slot, or null.
    engine::GameObject* GetSlot(int32_t slot) const;
    // Scales the unit (1, or the skeleton size with IsFollowScale), moves it onto p and,
    // with follow, makes it p's child keeping its world pose. Nothing without p.
    void SetParent(engine::GameObject* p, bool follow);
    void DeSpawn();
    void SetActorHiddenInGame(bool ishidden);
    void SetPosition(engine::Vector3 pos);
    engine::Vector3 GetPosition() const;
    engine::GameObject* ToRaw() const;
    void SetName(const std::string& n);
    // Faces along forward (world up stays up); a zero-length vector is ignored.
    void SetForward(engine::Vector3 forward);
    // Turns part of the way (lerpspd limited to 0..1) towards forward.
    void LerpRotation(engine::Vector3 forward, float lerpspd);
    // Moves part of the way (lerpspd limited to 0..1) towards dst.
    void LerpPosition(engine::Vector3 dst, float lerpspd);
    void PlayAnimation(int32_t actid, float speed);
    // mecani.moveSpd = spd / (maxspd when above 0, else 1).
    void SetSpeed(float spd, float maxspd);
    void SetActSpeed(float spd);
    void SetInBattle(bool st);
    void SetJob(int32_t v);
    void SetAnimSpeeddRate(float rate);

    void onEnable() override;
    void onDisable() override;

    void readFields(const nlohmann::json& fields, engine::TemplateReader& reader) override;
    void remapReferences(const engine::ReferenceMap& map) override;

protected:
    // With For2D and a skeleton: mirrors the skeleton for forward and returns true.
    bool mirror2D(engine::Vector3 forward);
    void onTriggerEnter(engine::Collider& other) override;
    void onTriggerExit(engine::Collider& other) override;
};

}  // namespace Client

namespace script {
template <class T>
class Class;
}

namespace Client {
// The attach points as scripts hold them (System.Collections.Generic.Dictionary_Int32_GameObject).
using SlotObjectMap = std::map<int32_t, engine::GameObject*>;
void BindSlotObjectMap(script::Class<SlotObjectMap>& c);
void BindVUnit(script::Class<VUnit>& c);
}
