/*
 * Implements the unit mostly as a thin layer over its transform, its game object, the animator
 * driver in mecani and the skeleton renderer in SpineRender. Animation calls go to mecani and do
 * nothing without it; facing calls first try to mirror a 2D skeleton and turn the transform only
 * when that does not apply. References come from the template or from scripts, onEnable fills in a
 * missing skeleton renderer, and remapReferences redirects what a copied unit took over from its
 * source. Disabling clears the entity id, so whoever enables a unit again has to set it anew.
 */
#include "presentation/unit/VUnit.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/Animator.h"
#include "engine/Collider.h"
#include "engine/FieldReader.h"
#include "engine/GameObject.h"
#include "engine/Template.h"
#include "engine/Transform.h"
#include "engine/skeleton/SkeletonRenderer.h"
#include "presentation/pool/PoolManager.h"
#include "presentation/unit/MecaniManager.h"

namespace Client {

namespace {
// Normalised linear blend of two rotations along the shorter way.
engine::Quaternion nlerp(engine::Quaternion a, engine::Quaternion b, float t) {
    // A quaternion and its negation are the same rotation, and a negative dot product means the
    // blend would take the long way round. For a = (0,0,0,1) and b = (0,0,0,-1) at t = 0.5 the
    // unflipped blend would be all zeros, with nothing to normalise; flipped, it stays a.
    if (engine::Quaternion::Dot(a, b) < 0) b = {-b.x, -b.y, -b.z, -b.w};
    engine::Quaternion q{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
    // A straight blend is shorter than a unit quaternion: half way from no turn to 90 degrees
    // about y it is about (0, 0.354, 0, 0.854), of length 0.924.
    return q.normalized();
}
}  // namespace

VUnit::VUnit() : InstancedStaticMeshComponent(std::make_shared<Client::InstancedStaticMeshComponent>()) {
    autoCollect = true;
}

// The copy gets its own mesh component rather than a share in the source's. Trigger callbacks,
// enttId and debug are left at their defaults, so a copy does not call the source's listeners or
// carry its entity id.
VUnit::VUnit(const VUnit& other)
    : ComponentOf(other),
      MoveSpd(other.MoveSpd),
      MaxMoveSpd(other.MaxMoveSpd),
      InstancedStaticMeshComponent(std::make_shared<Client::InstancedStaticMeshComponent>()),
      mecani(other.mecani),
      For2D(other.For2D),
      IsFollowScale(other.IsFollowScale),
      SlotObjects(other.SlotObjects),
      SpineRender(other.SpineRender) {}

bool VUnit::IsSpineUnit() const { return SpineRender.get() != nullptr; }

void VUnit::SetSkin(int32_t slotid, int32_t attachid, const std::string& fromskin) {
    engine::SkeletonRenderer* r = SpineRender.get();
    engine::Skeleton* sk = r ? r->skeleton() : nullptr;
    if (!sk) return;
    engine::Slot* slot = sk->findSlot(fmt::format("{0}", slotid));
    if (!slot) return;
    const std::string name = fmt::format("{0}/{1}", slotid, attachid);
    // SetSkin(3, 12, "red") looks in skin "red" for attachment "3/12" of slot "3". The slot is
    // checked first, so an unknown skin raises the error only when the slot exists.
    const engine::Skin* skin = sk->data().findSkin(fromskin);
    if (!skin) throw std::runtime_error("skin " + fromskin + " does not exist");
    slot->setAttachment(skin->getAttachment(slot->data().index, name));
}

void VUnit::UpdateSpineMesh() {
    if (engine::SkeletonRenderer* r = SpineRender.get()) r->updateMesh();
}

engine::GameObject* VUnit::GetSlot(int32_t slot) const {
    auto it = SlotObjects.find(slot);
    return it == SlotObjects.end() ? nullptr : it->second.get();
}

void VUnit::SetParent(engine::GameObject* p, bool follow) {
    if (!p) return;
    float s = 1;
    if (IsFollowScale) {
        // The climb starts at p itself and ends at the first object with the cell tag. If it runs
        // past the root, the scale stays 1.
        engine::GameObject* cell = p;
        while (cell && !cell->compareTag(PoolManager::kCellTag)) cell = cell->parent();
        if (cell)
            if (auto* m = cell->getComponentInChildren<engine::SkeletonMecanim>(false); m && m->skeletonDataAsset) {
                const engine::SkeletonDataAsset& a = *m->skeletonDataAsset;
                const engine::SkeletonData& d = *a.GetSkeletonData();
                // The smaller side decides: a skeleton of 300 by 500 with asset scale 0.01 gives
                // min(3, 5) = 3.
                s = std::min(d.width * a.scale, d.height * a.scale);
            }
    }
    engine::Transform& tr = transform();
    // Scale and position come before the parenting, which keeps the world pose. Set afterwards,
    // the local scale would count relative to p's own scale.
    tr.setLocalScale({s, s, s});
    tr.setPosition(p->transform().position());
    if (follow) tr.setParent(&p->transform(), true);
}

void VUnit::DeSpawn() {
    OnTriggerEnterCB = nullptr;
    OnTriggerExitCB = nullptr;
    gameObject().setActive(false);
}

void VUnit::SetActorHiddenInGame(bool ishidden) { gameObject().setActive(!ishidden); }

void VUnit::SetPosition(engine::Vector3 pos) { transform().setPosition(pos); }

engine::Vector3 VUnit::GetPosition() const { return transform().position(); }

engine::GameObject* VUnit::ToRaw() const { return &gameObject(); }

void VUnit::SetName(const std::string& n) { gameObject().setName(n); }

bool VUnit::mirror2D(engine::Vector3 forward) {
    engine::SkeletonRenderer* r = For2D ? SpineRender.get() : nullptr;
    if (!r) return false;
    engine::Transform& t = r->transform();
    engine::Vector3 s = t.localScale();
    // The absolute value drops the present sign, so repeated calls do not flip back and forth and
    // the size is kept: with x scale -1.5, a forward x of -2 gives 1.5 and one of 3 gives -1.5. A
    // forward x of 0 counts as right.
    s.x = forward.x < 0 ? std::fabs(s.x) : -std::fabs(s.x);
    t.setLocalScale(s);
    return true;
}

void VUnit::SetForward(engine::Vector3 forward) {
    // Written as a negation so that a NaN length is refused along with zero.
    if (!(forward.magnitude() > 0)) return;
    if (mirror2D(forward)) return;
    transform().setRotation(engine::Quaternion::LookRotation(forward, engine::Vector3::up()));
}

void VUnit::LerpRotation(engine::Vector3 forward, float lerpspd) {
    if (!(forward.magnitude() > 0)) return;
    // A mirrored 2D unit flips at once; lerpspd plays no part there.
    if (mirror2D(forward)) return;
    engine::Transform& tr = transform();
    const engine::Quaternion r0 = tr.rotation();
    const engine::Quaternion r1 = engine::Quaternion::LookRotation(forward, engine::Vector3::up());
    tr.setRotation(nlerp(r0, r1, std::clamp(lerpspd, 0.0f, 1.0f)));
}

void VUnit::LerpPosition(engine::Vector3 dst, float lerpspd) {
    const float t = std::clamp(lerpspd, 0.0f, 1.0f);
    const engine::Vector3 p = transform().position();
    // The step is a share of what remains, not of the whole way: from 0 to 10 with 0.25, two calls
    // give 2.5 and then 4.375.
    transform().setPosition(p + (dst - p) * t);
}

void VUnit::PlayAnimation(int32_t actid, float speed) {
    if (MecaniManager* m = mecani.get()) m->play(actid, speed);
}

void VUnit::SetSpeed(float spd, float maxspd) {
    // Just stores the ratio, which the driver's own frame update passes to the animator. It is not
    // capped: 3 of 6 gives 0.5, 8 of 4 gives 2, and 3 with a maximum of 0 gives 3.
    if (MecaniManager* m = mecani.get()) m->moveSpd = spd / (maxspd > 0 ? maxspd : 1.0f);
}

void VUnit::SetActSpeed(float spd) {
    if (MecaniManager* m = mecani.get()) m->animator->setFloat("ACT_SPD", spd);
}

void VUnit::SetInBattle(bool st) {
    if (MecaniManager* m = mecani.get()) m->SetBool("INBAT", st);
}

void VUnit::SetJob(int32_t v) {
    if (MecaniManager* m = mecani.get()) m->SetInteger("JOB", v);
}

void VUnit::SetAnimSpeeddRate(float rate) {
    if (MecaniManager* m = mecani.get()) m->SetAnimSpeeddRate(rate);
}

void VUnit::onEnable() {
    CachedComponent::onEnable();
    // A renderer that is already set wins over the one found here.
    if (MecaniManager* m = mecani.get(); m && !SpineRender)
        SpineRender = engine::Ref<engine::SkeletonRenderer>(m->gameObject().getComponent<engine::SkeletonRenderer>());
}

void VUnit::onDisable() {
    CachedComponent::onDisable();
    debug = false;
    enttId = 0;
}

void VUnit::onTriggerEnter(engine::Collider& other) {
    if (OnTriggerEnterCB) OnTriggerEnterCB(other.gameObject().name());
}

void VUnit::onTriggerExit(engine::Collider& other) {
    if (OnTriggerExitCB) OnTriggerExitCB(other.gameObject().name());
}

void VUnit::readFields(const nlohmann::json& f, engine::TemplateReader& r) {
    CachedComponent::readFields(f, r);
    if (f.contains("mecani")) mecani = r.componentAs<MecaniManager>(f["mecani"]);
    if (f.contains("SpineRender")) SpineRender = r.componentAs<engine::SkeletonRenderer>(f["SpineRender"]);
    engine::fields::read(f, "For2D", For2D);
    engine::fields::read(f, "IsFollowScale", IsFollowScale);
    engine::fields::read(f, "MoveSpd", MoveSpd);
    engine::fields::read(f, "MaxMoveSpd", MaxMoveSpd);
    if (f.contains("SlotObjects")) {
        const auto& slots = f["SlotObjects"];
        if (!slots.is_object()) engine::fields::fail("SlotObjects", "an object of slot ids");
        for (const auto& [key, ref] : slots.items()) {
            std::size_t used = 0;
            int32_t id = 0;
            try {
                id = std::stoi(key, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            // stoi stops at the first character it cannot use, so "12x" leaves used at 2 against a
            // size of 3 and fails; text without a number or out of range arrives here with used at
            // 0. The empty key needs its own test because 0 equals its size. "7" and "07" both
            // give id 7, and the later one replaces the earlier.
            if (used != key.size() || key.empty()) engine::fields::fail("SlotObjects", "keyed by decimal slot ids");
            SlotObjects[id] = r.object(ref);
        }
    }
}

void VUnit::remapReferences(const engine::ReferenceMap& map) {
    map.remap(mecani);
    map.remap(SpineRender);
    // Taken by reference so the stored entries themselves change. A new reference field in the
    // unit needs a line in this method and in the copy constructor.
    for (auto& [id, obj] : SlotObjects) map.remap(obj);
}

}  // namespace Client
