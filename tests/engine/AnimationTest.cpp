/*
 * Drives an engine by hand and checks what animators, particle systems and ray casts report
 * afterwards. Time moves just through eng.step and simulate, so the expected times and counts
 * follow from the step sizes by arithmetic. The fixture supplies eng and also log, whose warnings
 * are compared as part of the result.
 */
#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "engine/Animator.h"
#include "engine/Collider.h"
#include "engine/ParticleSystem.h"
#include "engine/Template.h"
#include "engine/Transform.h"

using namespace engine;
using enginetest::EngineTest;

class Animation : public EngineTest {};

TEST_F(Animation, ParametersKeepTheirTypeAndUnknownOnesWarn) {
    auto o = eng.createObject("unit");
    auto& a = o->addComponent<Animator>();
    a.declareParameter("speed", AnimatorParameterType::Float);
    a.declareParameter("combo", AnimatorParameterType::Int);
    a.declareParameter("run", AnimatorParameterType::Bool);
    a.declareParameter("attack", AnimatorParameterType::Trigger);
    a.setFloat("speed", 1.5f);
    a.setInteger("combo", 3);
    a.setBool("run", true);
    a.setTrigger("attack");
    EXPECT_EQ(a.getFloat("speed"), 1.5f);
    EXPECT_EQ(a.getInteger("combo"), 3);
    EXPECT_TRUE(a.getBool("run"));
    EXPECT_TRUE(a.isTriggerSet("attack"));
    // Consuming a trigger reports it and resets it in one call, so the second call finds nothing.
    EXPECT_TRUE(a.consumeTrigger("attack"));
    EXPECT_FALSE(a.consumeTrigger("attack"));
    EXPECT_EQ(log.count(LogType::Warning), 0);

    a.setFloat("run", 2);     // wrong type
    a.setBool("missing", true);  // undeclared
    EXPECT_TRUE(a.getBool("run"));
    EXPECT_EQ(a.getFloat("missing"), 0.f);
    // The three warnings are the mistyped setFloat, the setBool on an undeclared name and the
    // getFloat on that same name. Reading "run" with its right type adds none.
    EXPECT_EQ(log.count(LogType::Warning), 3);
    EXPECT_TRUE(log.contains(LogType::Warning, "\"run\" is a bool, not a float"));
    EXPECT_TRUE(log.contains(LogType::Warning, "\"missing\" does not exist"));
}

TEST_F(Animation, StatesAdvanceByFrameTimeAndCrossFadesArrive) {
    // Parameter types follow from the JSON values: 0.5 is a float, 2 an int, false a bool, and the
    // string "trigger" declares a trigger that starts unset.
    auto tmpl = buildTemplate(nlohmann::json::parse(R"({"name": "u", "components": [{"type": "Animator", "fields":
        {"parameters": {"hp": 0.5, "lvl": 2, "dead": false, "hit": "trigger"}, "state": "idle", "stateLengths": {"idle": 2}}}]})"));
    auto o = eng.instantiate(*tmpl);
    auto& a = *o->getComponent<Animator>();
    EXPECT_EQ(a.getFloat("hp"), 0.5f);
    EXPECT_EQ(a.getInteger("lvl"), 2);
    EXPECT_FALSE(a.isTriggerSet("hit"));
    EXPECT_EQ(a.currentState(), "idle");
    eng.step(0.5);
    EXPECT_FLOAT_EQ(a.normalizedTime(), 0.25f);  // 0.5 s of a 2 s state
    // Speed scales the frame time: 0.5 s at speed 2 is 1 s, half of the 2 s state, so 0.25 becomes
    // 0.75.
    a.speed = 2;
    eng.step(0.5);
    EXPECT_FLOAT_EQ(a.normalizedTime(), 0.75f);
    a.speed = 1;
    // The fade takes 0.3 s. After 0.2 s the old state is still current and the target shows in
    // fadingTo; at 0.4 s the target has taken over, with its time at 0.
    a.crossFade("run", 0.3f);
    eng.step(0.2);
    EXPECT_EQ(a.currentState(), "idle");
    EXPECT_EQ(a.fadingTo(), "run");
    eng.step(0.2);
    EXPECT_EQ(a.currentState(), "run");
    EXPECT_EQ(a.normalizedTime(), 0.f);
    a.play("attack", 0.5f);
    EXPECT_EQ(a.normalizedTime(), 0.5f);
    EXPECT_THROW(a.crossFade("x", -1), std::invalid_argument);
    EXPECT_THROW(a.setStateLength("x", 0), std::invalid_argument);
}

TEST_F(Animation, ParticlesEmitAgeAndRetire) {
    auto o = eng.createObject("fx");
    // The object is inactive while the fields are set, so the system starts with these values and
    // not with its defaults.
    o->setActive(false);
    auto& p = o->addComponent<ParticleSystem>();
    p.emissionRate = 10;
    p.startLifetime = 0.5f;
    p.loop = false;
    p.duration = 1;
    o->setActive(true);  // plays on awake
    EXPECT_TRUE(p.isPlaying());
    // At 10 particles a second, each 0.1 s step emits one: 3 after three steps.
    for (int i = 0; i < 3; ++i) eng.step(0.1);
    EXPECT_EQ(p.particleCount(), 3);
    for (int i = 0; i < 7; ++i) eng.step(0.1);
    EXPECT_EQ(p.particleCount(), 5);  // steady state: rate x lifetime
    EXPECT_FALSE(p.isEmitting());     // duration reached, no loop
    EXPECT_TRUE(p.isAlive());
    // Emission has ended, and 0.6 s is longer than the 0.5 s lifetime, so the last particle
    // retires and the system stops playing by itself.
    for (int i = 0; i < 6; ++i) eng.step(0.1);
    EXPECT_EQ(p.particleCount(), 0);
    EXPECT_FALSE(p.isAlive());
    EXPECT_FALSE(p.isPlaying());
}

TEST_F(Animation, ParticleControlsReachChildSystems) {
    auto root = eng.createObject("fx");
    auto child = eng.createObject("sparks");
    child->transform().setParent(&root->transform());
    auto& a = root->addComponent<ParticleSystem>();
    auto& b = child->addComponent<ParticleSystem>();
    a.maxParticles = 4;
    eng.step(1);
    EXPECT_EQ(a.particleCount(), 4);  // capped
    EXPECT_EQ(b.particleCount(), 10);
    // Pausing the parent also freezes the child: its count stays at 10 through a further second.
    a.pause();
    eng.step(1);
    EXPECT_EQ(b.particleCount(), 10);
    EXPECT_TRUE(b.isPaused());
    a.play();
    a.stop(true, true);
    EXPECT_EQ(a.particleCount(), 0);
    EXPECT_EQ(b.particleCount(), 0);
    EXPECT_FALSE(b.isPlaying());
    // 0.35 s at 10 a second gives 3.5, so 3 whole particles. Simulating the child leaves the
    // parent stopped: control passes down, not up.
    b.simulate(0.35);
    EXPECT_EQ(b.particleCount(), 3);
    EXPECT_FALSE(a.isPlaying());
    b.clear(false);
    EXPECT_EQ(b.particleCount(), 0);
}

class RayCasts : public EngineTest {};

TEST_F(RayCasts, HitSpheresAndOrientedBoxesNearestFirst) {
    auto ball = eng.createObject("ball");
    ball->transform().setPosition({0, 0, 10});
    ball->addComponent<SphereCollider>().radius = 1;
    auto crate = eng.createObject("crate");
    crate->transform().setPosition({0, 0, 5});
    crate->transform().setEulerAngles({0, 45, 0});
    auto& box = crate->addComponent<BoxCollider>();
    box.size = {2, 2, 2};

    auto hits = Physics::raycastAll({{0, 0, 0}, {0, 0, 1}});
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].collider.get(), &box);
    // The crate turned 45 degrees shows an edge: its nearest point is sqrt 2 before its centre.
    EXPECT_NEAR(hits[0].distance, 5 - std::sqrt(2.f), 1e-3f);
    EXPECT_NEAR(hits[0].normal.magnitude(), 1, 1e-4f);
    EXPECT_LT(hits[0].normal.z, 0);
    EXPECT_NEAR(hits[1].distance, 9, 1e-4f);
    EXPECT_NEAR(hits[1].normal.z, -1, 1e-4f);

    RaycastHit hit;
    // The nearest surface is about 3.59 away, beyond the maximum of 3.
    EXPECT_FALSE(Physics::raycast({{0, 0, 0}, {0, 0, 1}}, hit, 3));   // too short
    EXPECT_FALSE(Physics::raycast({{0, 0, 0}, {0, 0, -1}}, hit));     // wrong way
    EXPECT_FALSE(Physics::raycast({{0, 0, 10}, {0, 1, 0}}, hit));     // starts inside the ball
    crate->setLayer(2);                                                // the ignore-casts layer
    ASSERT_TRUE(Physics::raycast({{0, 0, 0}, {0, 0, 1}}, hit));
    EXPECT_EQ(hit.collider->gameObject().name(), "ball");
    // With the crate ignored and the ball now a trigger, the last argument, false, leaves nothing
    // to hit.
    ball->getComponent<SphereCollider>()->isTrigger = true;
    EXPECT_FALSE(Physics::raycast({{0, 0, 0}, {0, 0, 1}}, hit, 100, Physics::kDefaultRaycastLayers, false));
}
