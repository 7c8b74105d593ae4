// The 2D skeleton components: the skeleton renderer (a skeleton posed from data and drawn
// as a mesh), the animated skeleton (plays one animation by name on its own clock) and the
// animator-driven skeleton (poses from the animation named like its animator's state).
//
// A renderer builds its Skeleton from its data asset the first time it is needed (skin
// initialSkinName when set, else the default skin), poses it and rebuilds its mesh every late
// frame; updateMesh() does both at once. Template fields: "skeletonDataAsset" ({"asset":
// path}), "initialSkinName"; SkeletonAnimation adds "AnimationName", "loop", "timeScale";
// SkeletonMecanim adds "animator" (a reference; else the animator on its own object).
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "engine/Component.h"
#include "engine/Object.h"
#include "engine/skeleton/Skeleton.h"

namespace engine {

class Animator;

class SkeletonRenderer : public ComponentOf<SkeletonRenderer> {
public:
    SkeletonRenderer() = default;
    SkeletonRenderer(const SkeletonRenderer& other);

    std::shared_ptr<SkeletonDataAsset> skeletonDataAsset;
    std::string initialSkinName;

    // The posed skeleton, made on first use; null without a data asset. Throws
    // std::runtime_error when initialSkinName names no skin.
    Skeleton* skeleton();
    // Drops the skeleton; the next use makes it again from the data asset.
    void clearState() { mSkeleton.reset(); }
    // Poses and rebuilds the mesh now.
    void updateMesh();
    // Mesh rebuilds so far (the late frames' and updateMesh's).
    int meshBuilds() const { return mMeshBuilds; }

    void readFields(const nlohmann::json& fields, TemplateReader& reader) override;

protected:
    void lateUpdate() override;
    // Sets the bones and slots for this frame; the plain renderer keeps what was set.
    virtual void pose(Skeleton&) {}

private:
    std::unique_ptr<Skeleton> mSkeleton;
    int mMeshBuilds = 0;
};

class SkeletonAnimation final : public ComponentOf<SkeletonAnimation, SkeletonRenderer> {
public:
    SkeletonAnimation() = default;
    SkeletonAnimation(const SkeletonAnimation& other) = default;

    bool loop = true;
    float timeScale = 1;

    const std::string& AnimationName() const { return mAnimation; }
    // Starts the animation of this name from its beginning, also when it is the current one;
    // "" stops animating (the pose stays). std::runtime_error for a name the data lacks.
    void setAnimationName(const std::string& name);
    // Seconds into the current animation, at timeScale.
    float trackTime() const { return mTime; }

    void readFields(const nlohmann::json& fields, TemplateReader& reader) override;

protected:
    void update() override;
    void pose(Skeleton& s) override;

private:
    std::string mAnimation;
    float mTime = 0;
};

class SkeletonMecanim final : public ComponentOf<SkeletonMecanim, SkeletonRenderer> {
public:
    Ref<Animator> animator;

    void readFields(const nlohmann::json& fields, TemplateReader& reader) override;
    void remapReferences(const ReferenceMap& map) override;

protected:
    void awake() override;
    void pose(Skeleton& s) override;
};

void registerSkeletonComponents();

}  // namespace engine
