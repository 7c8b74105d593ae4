// Animation curves, material property blocks, vector properties and animator state behaviours.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/AnimationCurve.h"
#include "engine/Animator.h"
#include "engine/Material.h"
#include "engine/Renderer.h"
#include "engine/Template.h"
#include "tests/engine/EngineFixture.h"

namespace {

using engine::AnimationCurve;

TEST(AnimationCurve, EvaluatesHermiteSegmentsAndHoldsOutside) {
    struct Row {
        const char* what;
        AnimationCurve curve;
        float t, want;
    };
    // Ease: 0 -> 1 over 0..1 with flat ends gives the smoothstep 3t^2 - 2t^3.
    const AnimationCurve ease({{0, 0, 0, 0}, {1, 1, 0, 0}});
    // By hand: the linear curve at 0.25 gives 2 + 2 * 0.25 = 2.5, and the ease gives 0.1875 -
    // 0.03125 = 0.15625. In "json linear" 0.75 lies halfway from (0.5, 1) to (1, 0), hence 0.5.
    // Outside the keys the nearest end value holds, and a curve without keys gives 0.
    const Row rows[] = {
        {"linear middle", AnimationCurve::Linear(0, 2, 1, 4), 0.25f, 2.5f},
        {"linear before", AnimationCurve::Linear(0, 2, 1, 4), -1, 2},
        {"linear after", AnimationCurve::Linear(0, 2, 1, 4), 3, 4},
        {"ease quarter", ease, 0.25f, 3 * 0.0625f - 2 * 0.015625f},
        {"ease half", ease, 0.5f, 0.5f},
        {"constant", AnimationCurve::Constant(0, 1, 7), 0.3f, 7},
        {"empty", AnimationCurve(), 0.5f, 0},
        {"json linear", AnimationCurve::fromJson(nlohmann::json::parse("[[0, 0], [0.5, 1], [1, 0]]")), 0.75f, 0.5f},
        {"json tangents", AnimationCurve::fromJson(nlohmann::json::parse("[[0, 0, 0, 0], [1, 1, 0, 0]]")), 0.5f, 0.5f},
    };
    for (const Row& r : rows) EXPECT_NEAR(r.curve.Evaluate(r.t), r.want, 1e-5f) << r.what;
    // A key needs at least a time and a value, so one number alone is refused.
    EXPECT_THROW(AnimationCurve::fromJson(nlohmann::json::parse("[[0]]")), std::runtime_error);
    AnimationCurve c = AnimationCurve::Linear(0, 0, 1, 1);
    // The return value is the key's index, here that of the replaced second key. Its value becomes
    // 5 and the length stays 2.
    EXPECT_EQ(c.AddKey({1, 5, 0, 0}), 1);  // same time replaces
    EXPECT_EQ(c.length(), 2);
    EXPECT_FLOAT_EQ(c.Evaluate(1), 5);
}

class MaterialAnimationTest : public enginetest::EngineTest {};

TEST_F(MaterialAnimationTest, PropertyBlocksOverrideWithoutTouchingSharedMaterials) {
    auto a = std::make_shared<engine::Material>("skin");
    a->setFloat("_Dissolve", 0.1f);
    a->setVector("_Tint", {1, 2, 3, 4});
    auto b = std::make_shared<engine::Material>("outline");
    auto obj = eng.createObject("body");
    auto& r = obj->addComponent<engine::SkinnedMeshRenderer>();
    r.setSharedMaterials({a, b});

    engine::MaterialPropertyBlock block;
    block.setFloat("_Dissolve", 0.8f);
    // The index limits the block to the second material slot, so slot 0 still reads 0.1 from its
    // material.
    r.setPropertyBlock(block, 1);
    EXPECT_FLOAT_EQ(r.effectiveFloat(0, "_Dissolve"), 0.1f);
    EXPECT_FLOAT_EQ(r.effectiveFloat(1, "_Dissolve"), 0.8f);
    engine::MaterialPropertyBlock all;
    all.setFloat("_Dissolve", 0.5f);
    // Without an index the block covers the whole renderer. A value is looked up in the slot's own
    // block, then in this one, then in the material, so slot 0 now gives 0.5.
    r.setPropertyBlock(all);
    EXPECT_FLOAT_EQ(r.effectiveFloat(0, "_Dissolve"), 0.5f);
    EXPECT_FLOAT_EQ(r.effectiveFloat(1, "_Dissolve"), 0.8f);  // the index's own block first
    EXPECT_FLOAT_EQ(a->getFloat("_Dissolve"), 0.1f);
    // With two materials the valid slots are 0 and 1.
    EXPECT_THROW(r.setPropertyBlock(block, 2), std::out_of_range);
    engine::MaterialPropertyBlock out;
    // Asks for slot 0's own block only; the block set for the whole renderer is not reported in
    // its place.
    r.getPropertyBlock(out, 0);
    EXPECT_TRUE(out.isEmpty());

    engine::Material copy(*a);
    EXPECT_EQ(copy.getVector("_Tint"), (engine::Vector4{1, 2, 3, 4}));
    engine::Material other("other", "Unlit");
    other.setFloat("_Dissolve", 9);
    // Copying properties merges: _Dissolve is overwritten with 9, while _Tint, which the source
    // lacks, and the shader name stay as they were.
    copy.copyPropertiesFrom(other);
    EXPECT_FLOAT_EQ(copy.getFloat("_Dissolve"), 9);
    EXPECT_EQ(copy.shaderName(), "Standard");
    EXPECT_TRUE(copy.hasProperty("_Tint"));
}

// Counts its entries, the state it entered and sets a parameter on entry.
class CountEnter : public engine::StateMachineBehaviourOf<CountEnter> {
public:
    int entered = 0;
    std::string state;
    void OnStateEnter(engine::Animator& a, const engine::AnimatorStateInfo& info, int layer) override {
        ++entered;
        state = info.name;
        EXPECT_EQ(layer, 0);
        // Writes back through the animator it was given, so the test can see that a behaviour's
        // change reaches that animator's parameters.
        a.setInteger("N", entered);
    }
};

TEST_F(MaterialAnimationTest, StateBehavioursRunWhenTheirStateIsEntered) {
    // Must come before buildTemplate, which looks behaviour types up by this name.
    engine::StateBehaviourRegistry::add<CountEnter>("TestCountEnter");
    auto tmpl = engine::buildTemplate(nlohmann::json::parse(R"({"name": "a", "components": [{"type": "Animator",
        "fields": {"parameters": {"N": 0}, "state": "idle",
                   "behaviours": {"attack": [{"type": "TestCountEnter"}], "idle": [{"type": "TestCountEnter"}]}}}]})"));
    auto obj = eng.instantiate(*tmpl);
    auto* a = obj->getComponent<engine::Animator>();
    // The list holds base class pointers; the cast gives null if the registry had built another
    // type, which the assertion below catches.
    auto* idle = dynamic_cast<CountEnter*>(a->behaviours("idle").at(0));
    auto* attack = dynamic_cast<CountEnter*>(a->behaviours("attack").at(0));
    ASSERT_TRUE(idle && attack);
    // The copy has behaviours of its own.
    EXPECT_NE(idle, tmpl->getComponent<engine::Animator>()->behaviours("idle").at(0));
    // Entering the initial state is reported by the first step. The second step stays in the same
    // state and must not report it again.
    eng.step(0.1);
    EXPECT_EQ(idle->entered, 1);
    eng.step(0.1);
    EXPECT_EQ(idle->entered, 1);
    a->play("attack");
    a->play("attack");  // two entries before a frame count once
    eng.step(0.1);
    EXPECT_EQ(attack->entered, 1);
    EXPECT_EQ(attack->state, "attack");
    a->play("attack");  // entering the current state again counts
    eng.step(0.1);
    EXPECT_EQ(attack->entered, 2);
    // Both behaviours write N: idle set it to 1 and attack then counted up to 2, so the last entry
    // wins.
    EXPECT_EQ(a->getInteger("N"), 2);
    // The fade lasts 0.15, so after one step of 0.1 idle is not yet entered; at 0.2 the fade is
    // over and the entry counts.
    a->crossFade("idle", 0.15f);
    eng.step(0.1);
    EXPECT_EQ(idle->entered, 1);
    eng.step(0.1);
    EXPECT_EQ(idle->entered, 2);
    // An unknown behaviour type is refused while the template is built, not when the state is
    // first entered.
    EXPECT_THROW(engine::buildTemplate(nlohmann::json::parse(
                     R"({"name": "a", "components": [{"type": "Animator", "fields": {"behaviours": {"x": [{"type": "Nope"}]}}}]})")),
                 std::runtime_error);
}

}  // namespace
