// A posed instance of skeleton data: bones with local and world transforms, slots showing
// attachments, the skin in use, and a drawable mesh of the attachments.
//
// Bone world transforms: a bone's local matrix is [cos r x sx, -sin r x sy; sin r x sx,
// cos r x sy] with its position (x, y); world = parent world x local (the root's parent is
// the skeleton's scale as a uniform matrix at the origin), so world values are in world units.
// apply(animation, time) sets the keyed bones' local values from the setup pose plus the
// animation's timelines at `time` (rotate adds degrees, translate adds, scale multiplies) and
// the keyed slots' attachments from its attachment timelines (from their first key on); updateWorldTransform recomputes the
// world transforms. The mesh holds four corners per shown attachment, in slot order, placed
// by the bone world transforms at the last updateWorldTransform. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/Math.h"
#include "engine/skeleton/SkeletonData.h"

namespace engine {

struct Bone {
    const BoneData* data = nullptr;
    int parent = -1;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
    // World transform: [a b; c d] and the position.
    float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;
    float worldRotation() const;
};

class Skeleton;

class Slot {
public:
    Slot(const SlotData& data, Skeleton& skeleton) : mData(&data), mSkeleton(&skeleton) {}
    const SlotData& data() const { return *mData; }
    Bone& bone() const;
    // The shown attachment, or null.
    const Attachment* attachment() const { return mAttachment.get(); }
    void setAttachment(std::shared_ptr<const Attachment> a) { mAttachment = std::move(a); }

private:
    const SlotData* mData;
    Skeleton* mSkeleton;
    std::shared_ptr<const Attachment> mAttachment;
};

struct SkeletonMesh {
    std::vector<Vector2> vertices;
    std::vector<int> triangles;
    // The attachment each quad shows, in draw order.
    std::vector<std::string> attachments;
};

class Skeleton {
public:
    Skeleton(std::shared_ptr<const SkeletonData> data, float scale);
    Skeleton(const Skeleton&) = delete;
    Skeleton& operator=(const Skeleton&) = delete;

    const SkeletonData& data() const { return *mData; }
    float scale() const { return mScale; }
    std::vector<Bone>& bones() { return mBones; }
    const std::vector<Bone>& bones() const { return mBones; }
    Bone* findBone(const std::string& name);
    std::vector<std::unique_ptr<Slot>>& slots() { return mSlots; }
    Slot* findSlot(const std::string& name);

    // The skin slots take their attachments from, before the default skin; null = default only.
    const Skin* skin() const { return mSkin; }
    // Throws std::runtime_error when the data holds no skin of that name.
    void setSkin(const std::string& name);
    // The attachment of that name for the slot, from the skin in use, then the default skin.
    std::shared_ptr<const Attachment> getAttachment(int slotIndex, const std::string& name) const;

    // Bones and slots back to the setup pose.
    void setToSetupPose();
    // Bones only; slots keep what they show.
    void setBonesToSetupPose();
    void apply(const SkeletonAnimationData& animation, float time);
    void updateWorldTransform();

    const SkeletonMesh& mesh() const { return mMesh; }
    // Rebuilds the mesh from the slots' attachments and the bones' world transforms.
    void buildMesh();

private:
    std::shared_ptr<const SkeletonData> mData;
    float mScale;
    std::vector<Bone> mBones;
    std::vector<std::unique_ptr<Slot>> mSlots;
    const Skin* mSkin = nullptr;
    SkeletonMesh mMesh;
};

}  // namespace engine
