// Script bindings of the unit, the pooled line and the instanced-mesh stubs.
#include "core/script/Bind.h"
#include "engine/Component.h"
#include "core/script/bindings/ContainerBinding.h"
#include "engine/Animator.h"
#include "presentation/unit/MecaniManager.h"
#include "engine/GameObject.h"
#include "engine/skeleton/SkeletonRenderer.h"
#include "presentation/slots/ActionRelfBase.h"
#include "presentation/unit/InstancedStaticMeshComponent.h"
#include "presentation/unit/LineRendererHelp.h"
#include "presentation/unit/MecaniManager.h"
#include "presentation/unit/VUnit.h"

namespace Client {

void BindInstTrans(script::Class<InstTrans>& c) { c.Ctor<>(); }

// No Base and no Destroyed test here, unlike the scene components below: a script makes one itself
// with the bound constructor, or takes the one a VUnit holds in a shared_ptr field.
void BindInstancedStaticMeshComponent(script::Class<InstancedStaticMeshComponent>& c) {
    c.Ctor<>()
        .Method("ClearInstances", &InstancedStaticMeshComponent::ClearInstances)
        .Method("UpdateInstanceTransform", &InstancedStaticMeshComponent::UpdateInstanceTransform)
        .Method("AddInstanceWorldSpace", &InstancedStaticMeshComponent::AddInstanceWorldSpace);
}

void BindLineRendererHelp(script::Class<LineRendererHelp>& c) {
    // The predicate lets the binding ask whether the component behind a script value has been
    // destroyed. No constructor is bound, so this binding gives scripts no way to create one.
    c.Destroyed([](const LineRendererHelp& l) { return l.isDestroyed(); })
        .Base<CachedComponent>()
        .Method("Init", &LineRendererHelp::Init)
        .Method("Dispose", &LineRendererHelp::Dispose)
        .Field("step", &LineRendererHelp::step)
        .Field("startPos", &LineRendererHelp::startPos)
        .Field("endPos", &LineRendererHelp::endPos);
}

void BindVUnit(script::Class<VUnit>& c) {
    c.Destroyed([](const VUnit& u) { return u.isDestroyed(); })
        .Base<CachedComponent>()
        .Field("MoveSpd", &VUnit::MoveSpd)
        .Field("MaxMoveSpd", &VUnit::MaxMoveSpd)
        .Field("InstancedStaticMeshComponent", &VUnit::InstancedStaticMeshComponent)
        .Field("For2D", &VUnit::For2D)
        .Field("IsFollowScale", &VUnit::IsFollowScale)
        .Field("enttId", &VUnit::enttId)
        .Field("debug", &VUnit::debug)
        .Property("mecani", [](VUnit& u) { return u.mecani.get(); },
                  [](VUnit& u, MecaniManager* m) { u.mecani = engine::Ref<MecaniManager>(m); })
        // The skeleton renderer reaches scripts as the component it is.
        .Property("SpineRender", [](VUnit& u) -> engine::Component* { return u.SpineRender.get(); },
                  [](VUnit& u, engine::Component* c) {
                      // The cast yields null for null and for a component that is not a skeleton
                      // renderer, so either one empties the reference instead of raising an error.
                      // IsSpineUnit is then false, and the next onEnable looks for a renderer on
                      // mecani's object again.
                      u.SpineRender = engine::Ref<engine::SkeletonRenderer>(dynamic_cast<engine::SkeletonRenderer*>(c));
                  })
        .Property("IsSpineUnit", &VUnit::IsSpineUnit)
        .Method("SetSkin", &VUnit::SetSkin)
        .Method("UpdateSpineMesh", &VUnit::UpdateSpineMesh)
        .Method("GetSlot", &VUnit::GetSlot)
        .Method("SetParent", &VUnit::SetParent)
        .Method("DeSpawn", &VUnit::DeSpawn)
        .Method("SetActorHiddenInGame", &VUnit::SetActorHiddenInGame)
        .Method("ToRaw", &VUnit::ToRaw)
        .Method("SetName", &VUnit::SetName)
        .Method("PlayAnimation", &VUnit::PlayAnimation)
        .Method("SetSpeed", &VUnit::SetSpeed)
        .Method("SetActSpeed", &VUnit::SetActSpeed)
        .Method("SetInBattle", &VUnit::SetInBattle)
        .Method("SetJob", &VUnit::SetJob)
        .Method("SetAnimSpeeddRate", &VUnit::SetAnimSpeeddRate)
        .Method("SetPosition", &VUnit::SetPosition)
        .Method("GetPosition", &VUnit::GetPosition)
        .Method("SetForward", &VUnit::SetForward)
        .Method("LerpRotation", &VUnit::LerpRotation)
        .Method("LerpPosition", &VUnit::LerpPosition)
        .Field("OnTriggerEnterCB", &VUnit::OnTriggerEnterCB)
        .Field("OnTriggerExitCB", &VUnit::OnTriggerExitCB)
        // A copy of the attach points by slot id; setting it replaces them.
        .Property("SlotObjects",
                  [](VUnit& u) {
                      // Built anew on each read, so a script that adds or removes entries in the
                      // result changes nothing on the unit until it assigns the map back.
                      SlotObjectMap out;
                      // An id whose reference is empty stays in the copy with a null object, so
                      // scripts can still see that the id exists.
                      for (const auto& [slot, go] : u.SlotObjects) out[slot] = go.get();
                      return out;
                  },
                  [](VUnit& u, const SlotObjectMap& slots) {
                      // Without the clear, ids missing from the new map would survive: with 1 and
                      // 2 stored, assigning a map of 2 and 3 must leave 2 and 3, not 1, 2 and 3.
                      // The source is a separate map of plain pointers, so clearing cannot empty
                      // it.
                      u.SlotObjects.clear();
                      // Plain pointers become references again here. A null value is stored too,
                      // and GetSlot then answers null for it, just as for an unknown id.
                      for (const auto& [slot, go] : slots) u.SlotObjects[slot] = engine::Ref<engine::GameObject>(go);
                  });
}

// Registers the map type that the SlotObjects property above passes in both directions; a change
// of its key or value type has to be made in both places.
void BindSlotObjectMap(script::Class<SlotObjectMap>& c) { script::BindMap(c); }


}  // namespace Client

// Stands outside namespace Client because the class and this function are declared at global
// scope. The animator goes through a property that turns the reference into a plain pointer and
// back, while allSlots is bound as the vector of references itself.
void BindMecaniManager(script::Class<MecaniManager>& c) {
    c.Base<engine::Component>()
        .Field("wantPlayAni", &MecaniManager::wantPlayAni)
        .Field("baseAnimSpd", &MecaniManager::baseAnimSpd)
        .Field("moveSpd", &MecaniManager::moveSpd)
        .Field("rndIdleTime", &MecaniManager::rndIdleTime)
        .Field("allSlots", &MecaniManager::allSlots)
        .Property("animator", [](MecaniManager& m) { return m.animator.get(); },
                  [](MecaniManager& m, engine::Animator* a) { m.animator = engine::Ref<engine::Animator>(a); })
        .Method("play", &MecaniManager::play)
        .Method("SetBool", &MecaniManager::SetBool)
        .Method("SetInteger", &MecaniManager::SetInteger)
        .Method("SetAnimSpeeddRate", &MecaniManager::SetAnimSpeeddRate)
        .Method("stopSlots", &MecaniManager::stopSlots)
        .Method("setSlotSpd", &MecaniManager::setSlotSpd);
}
