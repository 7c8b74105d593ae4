/*
 * Poses a skeleton from an animation and turns the result into a mesh. Each late frame runs
 * updateMesh(), which fetches the lazily built Skeleton, lets the component's own pose() set the
 * bones, then updates the transforms and the mesh, in that order so the mesh shows this frame's
 * pose. The two subclasses differ mainly in where the animation and its time come from.
 */
#include "engine/skeleton/SkeletonRenderer.h"

#include <cmath>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/Animator.h"
#include "engine/Engine.h"
#include "engine/FieldReader.h"
#include "engine/GameObject.h"
#include "engine/Template.h"

namespace engine {

// The built Skeleton and the mesh count are not copied, so a copy makes its own skeleton from the
// shared data asset.
SkeletonRenderer::SkeletonRenderer(const SkeletonRenderer& o)
    : ComponentOf(o), skeletonDataAsset(o.skeletonDataAsset), initialSkinName(o.initialSkinName) {}

Skeleton* SkeletonRenderer::skeleton() {
    if (!mSkeleton && skeletonDataAsset) {
        auto s = std::make_unique<Skeleton>(skeletonDataAsset->GetSkeletonData(), skeletonDataAsset->scale);
        if (!initialSkinName.empty()) s->setSkin(initialSkinName);
        // Stored only after the skin is set, so a skin name that throws leaves mSkeleton null.
        mSkeleton = std::move(s);
    }
    return mSkeleton.get();
}

void SkeletonRenderer::updateMesh() {
    Skeleton* s = skeleton();
    if (!s) return;
    pose(*s);
    s->updateWorldTransform();
    s->buildMesh();
    ++mMeshBuilds;
}

void SkeletonRenderer::lateUpdate() { updateMesh(); }

void SkeletonRenderer::readFields(const nlohmann::json& f, TemplateReader& r) {
    fields::requireObject(f, "skeleton renderer");
    if (f.contains("skeletonDataAsset")) skeletonDataAsset = r.assetAs<SkeletonDataAsset>(f["skeletonDataAsset"]);
    fields::read(f, "initialSkinName", initialSkinName);
}

void SkeletonAnimation::setAnimationName(const std::string& name) {
    if (!name.empty()) {
        // Checked before any change, so a rejected name leaves the current animation and its time
        // as they were.
        Skeleton* s = skeleton();
        if (!s || !s->data().findAnimation(name)) throw std::runtime_error("animation " + name + " does not exist");
    }
    mAnimation = name;
    mTime = 0;
}

void SkeletonAnimation::update() {
    if (!mAnimation.empty()) mTime += static_cast<float>(Engine::current().deltaTime()) * timeScale;
}

void SkeletonAnimation::pose(Skeleton& s) {
    const SkeletonAnimationData* a = mAnimation.empty() ? nullptr : s.data().findAnimation(mAnimation);
    if (!a) return;
    float t = mTime;
    // With a duration of 2 and a time of 5, looping gives 1 and not looping holds at 2. A negative
    // timeScale can bring the time to -0.5, which wraps to 1.5 below.
    if (a->duration > 0) t = loop ? std::fmod(mTime, a->duration) : std::min(mTime, a->duration);
    if (t < 0) t += a->duration;
    s.setBonesToSetupPose();
    s.apply(*a, t);
}

void SkeletonAnimation::readFields(const nlohmann::json& f, TemplateReader& r) {
    // The base fields come first because setAnimationName() needs the data asset to look the name
    // up.
    SkeletonRenderer::readFields(f, r);
    fields::read(f, "loop", loop);
    fields::read(f, "timeScale", timeScale);
    std::string name;
    fields::read(f, "AnimationName", name);
    if (!name.empty()) setAnimationName(name);
}

void SkeletonMecanim::awake() {
    if (!animator) animator = Ref<Animator>(gameObject().getComponent<Animator>());
}

void SkeletonMecanim::pose(Skeleton& s) {
    Animator* a = animator.get();
    if (!a) return;
    const SkeletonAnimationData* anim = s.data().findAnimation(a->currentState());
    if (!anim) return;
    // The time counts in animation lengths: 2.25 with a duration of 2 gives 4.5, which wraps to
    // 0.5.
    float t = a->normalizedTime() * anim->duration;
    if (anim->duration > 0) {
        t = std::fmod(t, anim->duration);
        if (t < 0) t += anim->duration;
    }
    s.setBonesToSetupPose();
    s.apply(*anim, t);
}

void SkeletonMecanim::readFields(const nlohmann::json& f, TemplateReader& r) {
    SkeletonRenderer::readFields(f, r);
    if (f.contains("animator")) animator = r.componentAs<Animator>(f["animator"]);
}

void SkeletonMecanim::remapReferences(const ReferenceMap& map) { map.remap(animator); }

void registerSkeletonComponents() {
    ComponentRegistry::add<SkeletonRenderer>("SkeletonRenderer");
    ComponentRegistry::add<SkeletonAnimation>("SkeletonAnimation");
    ComponentRegistry::add<SkeletonMecanim>("SkeletonMecanim");
}

}  // namespace engine
