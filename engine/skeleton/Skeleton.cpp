/*
 * Poses one instance of shared skeleton data and turns it into quads to draw. The steps build on
 * each other: apply writes local bone values and slot attachments, updateWorldTransform turns the
 * locals into world matrices, and buildMesh places quads with those matrices. No step triggers the
 * next, so a caller runs them in that order for each new pose. The constructor does the setup pose
 * and the world transforms but leaves the mesh empty until buildMesh.
 */
#include "engine/skeleton/Skeleton.h"

#include <cmath>
#include <stdexcept>

namespace engine {

namespace {
constexpr float kDeg = 3.14159265358979323846f / 180.f;
}

// (a, c) is the bone's x axis in world space, so its angle is the rotation. The result lies within
// -180 to 180: a root bone turned by 270 reads about -90.
float Bone::worldRotation() const { return std::atan2(c, a) / kDeg; }

Bone& Slot::bone() const { return mSkeleton->bones()[static_cast<std::size_t>(mData->bone)]; }

Skeleton::Skeleton(std::shared_ptr<const SkeletonData> data, float scale) : mData(std::move(data)), mScale(scale) {
    if (!mData) throw std::invalid_argument("skeleton data is null");
    // Bones and slots keep pointers into the data, which stay valid because mData shares ownership
    // of it. Data order is kept, so an index from the data also indexes mBones and mSlots.
    for (const BoneData& b : mData->bones()) mBones.push_back(Bone{&b, b.parent});
    for (const SlotData& s : mData->slots()) mSlots.push_back(std::make_unique<Slot>(s, *this));
    setToSetupPose();
    updateWorldTransform();
}

Bone* Skeleton::findBone(const std::string& name) {
    for (Bone& b : mBones)
        if (b.data->name == name) return &b;
    return nullptr;
}

Slot* Skeleton::findSlot(const std::string& name) {
    for (auto& s : mSlots)
        if (s->data().name == name) return s.get();
    return nullptr;
}

void Skeleton::setSkin(const std::string& name) {
    const Skin* skin = mData->findSkin(name);
    if (!skin) throw std::runtime_error("skin " + name + " does not exist");
    mSkin = skin;
    // Slots return to their setup attachment, resolved through the new skin, which replaces what
    // an animation showed. Slots without a setup attachment are left alone.
    for (auto& s : mSlots)
        if (!s->data().attachmentName.empty()) s->setAttachment(getAttachment(s->data().index, s->data().attachmentName));
}

std::shared_ptr<const Attachment> Skeleton::getAttachment(int slotIndex, const std::string& name) const {
    if (mSkin)
        if (auto a = mSkin->getAttachment(slotIndex, name)) return a;
    if (const Skin* d = mData->defaultSkin()) return d->getAttachment(slotIndex, name);
    return nullptr;
}

void Skeleton::setToSetupPose() {
    setBonesToSetupPose();
    for (auto& s : mSlots)
        s->setAttachment(s->data().attachmentName.empty() ? nullptr
                                                          : getAttachment(s->data().index, s->data().attachmentName));
}

void Skeleton::setBonesToSetupPose() {
    for (Bone& b : mBones) {
        b.x = b.data->x;
        b.y = b.data->y;
        b.rotation = b.data->rotation;
        b.scaleX = b.data->scaleX;
        b.scaleY = b.data->scaleY;
    }
}

void Skeleton::apply(const SkeletonAnimationData& anim, float time) {
    for (const BoneTimeline& tl : anim.bones) {
        Bone& b = mBones[static_cast<std::size_t>(tl.bone)];
        // Values start from the setup pose, not the current one, so applying the same time twice
        // changes nothing: setup 30 with a key of 15 gives 45 each time.
        if (tl.rotate) b.rotation = b.data->rotation + tl.rotate->at(time).first;
        if (tl.translate) {
            auto [x, y] = tl.translate->at(time);
            b.x = b.data->x + x;
            b.y = b.data->y + y;
        }
        if (tl.scale) {
            auto [x, y] = tl.scale->at(time);
            b.scaleX = b.data->scaleX * x;
            b.scaleY = b.data->scaleY * y;
        }
    }
    for (const AttachmentTimeline& tl : anim.attachments) {
        if (tl.times.empty() || time < tl.times.front()) continue;
        // Finds the last key at or before the time: with keys at 0, 0.5 and 1, time 0.7 gives i =
        // 1. Names switch at keys and are not blended.
        std::size_t i = 0;
        while (i + 1 < tl.times.size() && tl.times[i + 1] <= time) ++i;
        Slot& s = *mSlots[static_cast<std::size_t>(tl.slot)];
        s.setAttachment(tl.names[i] ? getAttachment(tl.slot, *tl.names[i]) : nullptr);
    }
}

void Skeleton::updateWorldTransform() {
    // One forward pass is enough because parents come before their children, so p already holds
    // this update's values.
    for (Bone& b : mBones) {
        const float r = b.rotation * kDeg;
        const float cs = std::cos(r), sn = std::sin(r);
        const float la = cs * b.scaleX, lb = -sn * b.scaleY, lc = sn * b.scaleX, ld = cs * b.scaleY;
        float pa = mScale, pb = 0, pc = 0, pd = mScale, px = 0, py = 0;
        if (b.parent >= 0) {
            const Bone& p = mBones[static_cast<std::size_t>(b.parent)];
            pa = p.a, pb = p.b, pc = p.c, pd = p.d, px = p.worldX, py = p.worldY;
        }
        b.a = pa * la + pb * lc;
        b.b = pa * lb + pb * ld;
        b.c = pc * la + pd * lc;
        b.d = pc * lb + pd * ld;
        b.worldX = pa * b.x + pb * b.y + px;
        b.worldY = pc * b.x + pd * b.y + py;
    }
}

void Skeleton::buildMesh() {
    mMesh = {};
    for (auto& s : mSlots) {
        const Attachment* at = s->attachment();
        if (!at) continue;
        const Bone& b = s->bone();
        const float r = at->rotation * kDeg;
        const float cs = std::cos(r), sn = std::sin(r);
        const float hw = at->width * 0.5f, hh = at->height * 0.5f;
        const int first = static_cast<int>(mMesh.vertices.size());
        const float corners[4][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
        for (const auto& c : corners) {
            // Attachment space -> bone space -> world.
            const float lx = at->x + c[0] * cs - c[1] * sn, ly = at->y + c[0] * sn + c[1] * cs;
            mMesh.vertices.push_back({b.a * lx + b.b * ly + b.worldX, b.c * lx + b.d * ly + b.worldY});
        }
        // Two triangles share the diagonal from corner 0 to corner 2; the second quad, with first
        // = 4, gives 4, 5, 6, 6, 7, 4.
        for (int t : {0, 1, 2, 2, 3, 0}) mMesh.triangles.push_back(first + t);
        mMesh.attachments.push_back(at->name);
    }
}

}  // namespace engine
