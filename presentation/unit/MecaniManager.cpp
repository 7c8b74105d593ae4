#include "presentation/unit/MecaniManager.h"

#include <nlohmann/json.hpp>

#include "engine/Animator.h"
#include "engine/Engine.h"
#include "engine/FieldReader.h"
#include "engine/Template.h"

MecaniManager::MecaniManager() : mRandom(std::random_device{}()) {}

MecaniManager::MecaniManager(const MecaniManager& other)
    : ComponentOf(other),
      animator(other.animator),
      baseAnimSpd(other.baseAnimSpd),
      moveSpd(other.moveSpd),
      rndIdleTime(other.rndIdleTime),
      mRandom(std::random_device{}()) {}

void MecaniManager::update() {
    engine::Animator* a = animator.get();
    if (!a) return;
    a->setFloat("SPD", moveSpd);
    a->setLayerWeight(2, moveSpd > 0 ? 1.0f : 0.0f);
    if (wantPlayAni != 0) play(wantPlayAni, 1);
    if (rndIdleTime > 0) {
        dt += static_cast<float>(engine::Engine::current().deltaTime());
        if (dt >= rndIdleTime) {
            dt = 0;
            a->setInteger("LEISURE", std::uniform_int_distribution<int>(1, 99)(mRandom));
        }
    }
}

void MecaniManager::onDisable() {
    wantPlayAni = 0;
    mLastAni = 0;
    dt = 0;
}

void MecaniManager::play(int32_t actid, float speed) {
    engine::Animator& a = *animator;
    wantPlayAni = actid;
    a.setInteger("ID", actid);
    a.speed = speed;
    baseAnimSpd = speed;
    mLastAni = actid;
    wantPlayAni = 0;
}

void MecaniManager::SetBool(const std::string& name, bool val) { animator->setBool(name, val); }

void MecaniManager::SetInteger(const std::string& name, int32_t val) { animator->setInteger(name, val); }

void MecaniManager::SetAnimSpeeddRate(float rate) { animator->speed = baseAnimSpd * rate; }

void MecaniManager::readFields(const nlohmann::json& f, engine::TemplateReader& r) {
    engine::fields::requireObject(f, "MecaniManager");
    if (f.contains("animator")) animator = r.componentAs<engine::Animator>(f["animator"]);
    engine::fields::read(f, "rndIdleTime", rndIdleTime);
}

void MecaniManager::remapReferences(const engine::ReferenceMap& map) { map.remap(animator); }
