/*
 * Checks skeleton posing, mesh building, data validation and the components that play skeleton
 * animations, on the three-bone skeleton that armJson() describes. The pose tests drive a Skeleton
 * directly: they change or animate its bones, call updateWorldTransform, then read the world
 * matrices or build the mesh. The component tests let eng.step advance the animation, and the last
 * one first sends the skeleton through a bundle and a template. Expected numbers are worked out by
 * hand from armJson(), so changing a value there changes expectations in several tests.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/Animator.h"
#include "engine/AssetBundle.h"
#include "engine/BundleFormat.h"
#include "engine/Template.h"
#include "engine/skeleton/Skeleton.h"
#include "engine/skeleton/SkeletonRenderer.h"
#include "tests/engine/EngineFixture.h"

namespace {

using engine::Skeleton;
using engine::SkeletonData;
using engine::SkeletonDataAsset;

constexpr float kPi = 3.14159265358979323846f;

// Root at (10, 5) turned 90 degrees; the arm 4 along the root's x, scaled 2 on x; the hand
// 3 along the arm's x turned 30 more.
nlohmann::json armJson() {
    // nlohmann turns a braced list into an object when each element is a pair starting with a
    // string, and into an array otherwise; that is why keys such as {1, 60} stay arrays. Animation
    // keys start with their time in seconds, and rotations and translations are added to the setup
    // pose. For "wave" at 0.5 s the rotation is 60 * 0.5 / 1 = 30 degrees and the translation is a
    // quarter of (4, -2). Slot 210002 starts without an attachment.
    return {
        {"width", 200},
        {"height", 150},
        {"scale", 0.5},
        {"bones",
         {{{"name", "root"}, {"x", 10}, {"y", 5}, {"rotation", 90}},
          {{"name", "arm"}, {"parent", "root"}, {"x", 4}, {"scaleX", 2}},
          {{"name", "hand"}, {"parent", "arm"}, {"x", 3}, {"rotation", 30}}}},
        {"slots",
         {{{"name", "210001"}, {"bone", "hand"}, {"attachment", "210001/1"}}, {{"name", "210002"}, {"bone", "arm"}}}},
        {"skins",
         {{{"name", "default"},
           {"attachments", {{"210001", {{"210001/1", {{"width", 2}, {"height", 2}}}}}}}},
          {{"name", "gold"},
           {"attachments",
            {{"210001", {{"210001/3", {{"width", 4}, {"height", 4}}}}},
             {"210002", {{"210002/3", {{"x", 1}, {"width", 1}, {"height", 1}}}}}}}}}},
        {"animations",
         {{"wave",
           {{"bones", {{"hand", {{"rotate", {{0, 0}, {1, 60}}}, {"translate", {{0, 0, 0}, {2, 4, -2}}}}}}},
            {"slots", {{"210001", {{"attachment", {{0.5, nullptr}, {1.5, "210001/1"}}}}}}}}},
          {"idle", {{"duration", 3}}}}}};
}

// Expected world transform of one bone: the matrix [a b; c d] in row order, then the world
// position.
struct Expect {
    const char* bone;
    float a, b, c, d, x, y;
};

// A missing bone ends this helper but not the calling test. The tolerance is absolute because
// several expected entries are zero.
void expectBones(Skeleton& s, const std::vector<Expect>& want) {
    for (const Expect& e : want) {
        SCOPED_TRACE(e.bone);
        const engine::Bone* b = s.findBone(e.bone);
        ASSERT_NE(b, nullptr);
        EXPECT_NEAR(b->a, e.a, 1e-4f);
        EXPECT_NEAR(b->b, e.b, 1e-4f);
        EXPECT_NEAR(b->c, e.c, 1e-4f);
        EXPECT_NEAR(b->d, e.d, 1e-4f);
        EXPECT_NEAR(b->worldX, e.x, 1e-4f);
        EXPECT_NEAR(b->worldY, e.y, 1e-4f);
    }
}

TEST(SkeletonPose, SetupAndAnimatedPosesMatchHandComputedTransforms) {
    auto asset = SkeletonDataAsset::fromJson(armJson());
    EXPECT_FLOAT_EQ(asset->scale, 0.5f);
    EXPECT_FLOAT_EQ(asset->GetSkeletonData()->width, 200);
    // The pose is checked straight after construction, so the constructor must leave the world
    // transforms computed. The asset's scale reaches the bones only through the second argument;
    // the width read above stays 200.
    Skeleton s(asset->GetSkeletonData(), asset->scale);
    // Root: scale 0.5 times rotation 90: [0 -0.5; 0.5 0] at (5, 2.5).
    // Arm: root x [2 0; 0 1] = [0 -0.5; 1 0] at root * (4, 0) = (5, 4.5).
    // Hand: arm x rot30 = [0*c - 0.5*s, 0*-s - 0.5*c; c, -s] at arm * (3, 0) = (5, 7.5).
    const float c30 = std::cos(kPi / 6), s30 = std::sin(kPi / 6);
    expectBones(s, {{"root", 0, -0.5f, 0.5f, 0, 5, 2.5f},
                    {"arm", 0, -0.5f, 1, 0, 5, 4.5f},
                    {"hand", -0.5f * s30, -0.5f * c30, c30, -s30, 5, 7.5f}});

    // Half way through "wave": hand rotation 30 + 30 = 60, translation (1, -0.5) in arm space.
    s.apply(*s.data().findAnimation("wave"), 0.5f);
    s.updateWorldTransform();
    const float c60 = 0.5f, s60 = std::sin(kPi / 3);
    // Hand position: arm * (3 + 1, -0.5) = (5 + 0*4 + -0.5*-0.5, 4.5 + 1*4 + 0) = (5.25, 8.5).
    expectBones(s, {{"hand", -0.5f * s60, -0.5f * c60, c60, -s60, 5.25f, 8.5f}});
    EXPECT_EQ(s.findSlot("210001")->attachment(), nullptr);  // keyed off at 0.5
    // A key takes effect at exactly its own time: the key at 0.5 hid the attachment and the one at
    // 1.5 brings it back. Both times are exact in binary, so rounding cannot shift them past the
    // key.
    s.apply(*s.data().findAnimation("wave"), 1.5f);
    ASSERT_NE(s.findSlot("210001")->attachment(), nullptr);
    EXPECT_EQ(s.findSlot("210001")->attachment()->name, "210001/1");
}

TEST(SkeletonPose, MeshPlacesAttachmentCornersThroughTheirBones) {
    auto asset = SkeletonDataAsset::fromJson(armJson());
    Skeleton s(asset->GetSkeletonData(), 1);
    // Removing the 90 and 30 degree turns leaves an axis-aligned pose with simple corner numbers.
    // The fields are written directly, so the world transforms have to be updated before the mesh
    // is built.
    s.findBone("root")->rotation = 0;
    s.findBone("hand")->rotation = 0;
    s.updateWorldTransform();
    s.buildMesh();
    // Arm at (10 + 4, 5) with [2 0; 0 1]; hand at arm * (3, 0) = (20, 5) with the arm's matrix,
    // so the 2x2 quad spans x +-2 and y +-1 around it.
    const auto& m = s.mesh();
    // Only slot 210001 shows something; the empty slot 210002 adds no vertices.
    ASSERT_EQ(m.vertices.size(), 4u);
    EXPECT_EQ(m.attachments, std::vector<std::string>{"210001/1"});
    // The two triangles share the diagonal from corner 0 to corner 2. Those opposite corners are
    // the ones checked below, which is enough to fix the extent of an axis-aligned quad.
    EXPECT_EQ(m.triangles, (std::vector<int>{0, 1, 2, 2, 3, 0}));
    EXPECT_NEAR(m.vertices[0].x, 18, 1e-4f);
    EXPECT_NEAR(m.vertices[0].y, 4, 1e-4f);
    EXPECT_NEAR(m.vertices[2].x, 22, 1e-4f);
    EXPECT_NEAR(m.vertices[2].y, 6, 1e-4f);
    // A second slot shown through a skin adds its quad after the first.
    s.findSlot("210002")->setAttachment(s.data().findSkin("gold")->getAttachment(1, "210002/3"));
    s.buildMesh();
    EXPECT_EQ(s.mesh().attachments, (std::vector<std::string>{"210001/1", "210002/3"}));
}

TEST(SkeletonPose, SkinsAndMalformedDataAreReported) {
    auto data = SkeletonData::fromJson(armJson());
    Skeleton s(data, 1);
    EXPECT_THROW(s.setSkin("silver"), std::runtime_error);
    s.setSkin("gold");
    // The slot's setup attachment is not in "gold": the default skin still supplies it.
    EXPECT_EQ(s.findSlot("210001")->attachment()->name, "210001/1");
    // This lookup goes through the skeleton, whose active skin is now "gold", where slot 0 has
    // 210001/3.
    EXPECT_NE(s.getAttachment(0, "210001/3"), nullptr);
    EXPECT_EQ(s.data().findSkin("gold")->getAttachment(0, "210002/3"), nullptr);  // wrong slot
    // In order: a parent that does not exist, a slot on an unknown bone, rotation keys whose times
    // run backwards, and text where a number is needed.
    const std::vector<nlohmann::json> bad = {
        {{"bones", {{{"name", "a"}, {"parent", "b"}}}}},
        {{"bones", {{{"name", "a"}}}}, {"slots", {{{"name", "1"}, {"bone", "z"}}}}},
        {{"bones", {{{"name", "a"}}}}, {"animations", {{"x", {{"bones", {{"a", {{"rotate", {{1, 0}, {0, 1}}}}}}}}}}}},
        {{"width", "wide"}},
    };
    for (const auto& j : bad) EXPECT_THROW(SkeletonData::fromJson(j), std::runtime_error) << j.dump();
}

class SkeletonComponentTest : public enginetest::EngineTest {};

TEST_F(SkeletonComponentTest, AnimatedSkeletonRestartsItsAnimationWhenSetAgain) {
    auto obj = eng.createObject("spine");
    auto& anim = obj->addComponent<engine::SkeletonAnimation>();
    anim.skeletonDataAsset = SkeletonDataAsset::fromJson(armJson());
    anim.setAnimationName("wave");
    for (int i = 0; i < 10; ++i) eng.step(0.1);
    EXPECT_NEAR(anim.trackTime(), 1.0f, 1e-4f);
    // Ten steps of 0.1 s reach the last rotation key, at 1 s, which adds its full 60 degrees to
    // the setup angle of 30.
    EXPECT_NEAR(anim.skeleton()->findBone("hand")->rotation, 30 + 60, 1e-3f);
    // Setting the name already in use is not ignored: the track restarts at 0. After 0.25 s the
    // hand has turned 60 * 0.25 = 15 degrees.
    anim.setAnimationName("wave");
    EXPECT_EQ(anim.trackTime(), 0);
    eng.step(0.25);
    EXPECT_NEAR(anim.skeleton()->findBone("hand")->rotation, 30 + 15, 1e-3f);
    EXPECT_EQ(anim.AnimationName(), "wave");
    EXPECT_THROW(anim.setAnimationName("run"), std::runtime_error);
    // The refused name must leave the previous animation selected.
    EXPECT_EQ(anim.AnimationName(), "wave");
    // Compared with an earlier count, because the steps above may have built the mesh any number
    // of times.
    const int builds = anim.meshBuilds();
    anim.updateMesh();
    EXPECT_EQ(anim.meshBuilds(), builds + 1);
}

TEST_F(SkeletonComponentTest, AnimatorDrivenSkeletonPosesFromTheAnimatorState) {
    auto obj = eng.createObject("spine");
    auto& animator = obj->addComponent<engine::Animator>();
    animator.setStateLength("wave", 2);
    auto& mec = obj->addComponent<engine::SkeletonMecanim>();
    mec.skeletonDataAsset = SkeletonDataAsset::fromJson(armJson());
    animator.play("wave", 0.25f);  // a quarter of the 2 s animation: 0.5 s in
    // A step of zero length runs the components without moving time, so the pose is the one at 0.5
    // s.
    eng.step(0);
    // Nothing assigned this member: the component found the Animator on its own object.
    EXPECT_EQ(mec.animator.get(), &animator);
    EXPECT_NEAR(mec.skeleton()->findBone("hand")->rotation, 30 + 30, 1e-3f);
}

TEST_F(SkeletonComponentTest, SkeletonAssetsTravelInBundles) {
    engine::BundleWriter w("units/hero.assetpak");
    // The lambda keeps one dumped string alive while both iterators are taken from it; two
    // separate dump() calls would give iterators into different strings.
    w.add("assets/units/hero.skeleton", engine::AssetType::Skeleton, [] {
        std::string t = armJson().dump();
        return engine::Bytes(t.begin(), t.end());
    }());
    w.addTemplate("assets/units/hero.prefab",
                  {{"name", "hero"},
                   {"components",
                    {{{"type", "SkeletonAnimation"},
                      {"fields", {{"skeletonDataAsset", {{"asset", "assets/units/hero.skeleton"}}}, {"AnimationName", "wave"}}}}}}});
    // addSkeleton checks the data when it is added. The refusal must leave the writer usable,
    // since the bundle is finished right after.
    EXPECT_THROW(w.addSkeleton("assets/bad.skeleton", {{"bones", 3}}), std::runtime_error);
    auto bundle = engine::AssetBundle::loadFromMemory(w.finish());
    ASSERT_NE(bundle, nullptr);
    // Two assets in the bundle have the short name "hero"; the requested type picks the skeleton
    // and not the prefab.
    auto data = bundle->loadAsset<SkeletonDataAsset>("hero");
    ASSERT_NE(data, nullptr);
    EXPECT_FLOAT_EQ(data->GetSkeletonData()->height, 150);
    auto tmpl = bundle->loadAsset<engine::GameObject>("assets/units/hero.prefab");
    ASSERT_NE(tmpl, nullptr);
    auto hero = eng.instantiate(*tmpl);
    auto* anim = hero->getComponent<engine::SkeletonAnimation>();
    ASSERT_NE(anim, nullptr);
    // The reference in the template resolves to the object already loaded, not to a second copy.
    EXPECT_EQ(anim->skeletonDataAsset, data);
    EXPECT_EQ(anim->AnimationName(), "wave");
    eng.step(0.5);
    EXPECT_NEAR(anim->skeleton()->findBone("hand")->rotation, 30 + 30, 1e-3f);
    bundle->unload(true);
}

}  // namespace
