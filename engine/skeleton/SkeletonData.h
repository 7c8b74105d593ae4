// 2D skeleton data: the setup pose of bones and slots, skins of attachments and named
// animations, as loaded from a bundle's "skeleton" asset.
//
// JSON form (every member but the bones' names optional):
//   {"width": 200, "height": 150, "scale": 0.01,
//    "bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 10, "y": 0,
//               "rotation": 90, "scaleX": 1, "scaleY": 1}, ...],
//    "slots": [{"name": "210001", "bone": "arm", "attachment": "210001/1"}, ...],
//    "skins": [{"name": "default", "attachments": {"<slot>": {"<attachment>":
//               {"x": 0, "y": 0, "rotation": 0, "width": 10, "height": 10}}}}, ...],
//    "animations": {"walk": {"duration": 1,
//       "bones": {"arm": {"rotate": [[time, degrees], ...], "translate": [[time, x, y], ...],
//                         "scale": [[time, sx, sy], ...]}},
//       "slots": {"210001": {"attachment": [[time, "210001/2" | null], ...]}}}}}
// Bones come parents first; a bone's "parent" names an earlier bone. Rotations are degrees
// counter-clockwise, lengths in skeleton units (world units are skeleton units x "scale",
// the data asset's scale). "width" and "height" are the setup pose's bounds in skeleton
// units. Slots are drawn in the order given. A skin's attachments are found by slot index
// and attachment name; the skin "default" holds what slots show in the setup pose. An
// animation's "duration" defaults to its last key's time. Parsing throws std::runtime_error
// naming the fault. Immutable once loaded.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/Asset.h"

namespace engine {

struct BoneData {
    int index = 0;
    std::string name;
    int parent = -1;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
};

struct SlotData {
    int index = 0;
    std::string name;
    int bone = 0;
    std::string attachmentName;
};

// A rectangle image placed in its bone's space, centred on (x, y).
struct Attachment {
    std::string name;
    float x = 0, y = 0, rotation = 0, width = 0, height = 0;
};

class Skin {
public:
    explicit Skin(std::string name) : mName(std::move(name)) {}
    const std::string& name() const { return mName; }
    void setAttachment(int slotIndex, const std::string& name, Attachment a);
    // The attachment of this name for the slot, or null.
    std::shared_ptr<const Attachment> getAttachment(int slotIndex, const std::string& name) const;
    std::size_t size() const { return mAttachments.size(); }

private:
    std::string mName;
    std::map<std::pair<int, std::string>, std::shared_ptr<const Attachment>> mAttachments;
};

// One timeline's keys: times ascending, each with up to two values.
struct CurveKeys {
    std::vector<float> times;
    std::vector<std::pair<float, float>> values;
    // Linear between keys; the first value before the first key, the last after the last.
    std::pair<float, float> at(float time) const;
};

struct BoneTimeline {
    int bone = 0;
    std::optional<CurveKeys> rotate, translate, scale;
};

struct AttachmentTimeline {
    int slot = 0;
    std::vector<float> times;
    // Empty optional: the slot shows nothing from that key on.
    std::vector<std::optional<std::string>> names;
};

struct SkeletonAnimationData {
    std::string name;
    float duration = 0;
    std::vector<BoneTimeline> bones;
    std::vector<AttachmentTimeline> attachments;
};

class SkeletonData {
public:
    static std::shared_ptr<SkeletonData> fromJson(const nlohmann::json& j);

    float width = 0;
    float height = 0;

    const std::vector<BoneData>& bones() const { return mBones; }
    const std::vector<SlotData>& slots() const { return mSlots; }
    const BoneData* findBone(const std::string& name) const;
    const SlotData* findSlot(const std::string& name) const;
    // The skin of this name, or null.
    const Skin* findSkin(const std::string& name) const;
    const Skin* defaultSkin() const { return findSkin("default"); }
    // The animation of this name, or null.
    const SkeletonAnimationData* findAnimation(const std::string& name) const;
    std::vector<std::string> animationNames() const;

private:
    std::vector<BoneData> mBones;
    std::vector<SlotData> mSlots;
    std::vector<std::unique_ptr<Skin>> mSkins;
    std::map<std::string, SkeletonAnimationData> mAnimations;
};

// The asset of a bundle: the data and the scale from skeleton units to world units.
class SkeletonDataAsset final : public Asset {
public:
    SkeletonDataAsset(std::shared_ptr<const SkeletonData> data, float scale);
    // Throws std::runtime_error (see the file header).
    static std::shared_ptr<SkeletonDataAsset> fromJson(const nlohmann::json& j);

    const std::shared_ptr<const SkeletonData>& GetSkeletonData() const { return mData; }
    float scale;

private:
    std::shared_ptr<const SkeletonData> mData;
};

}  // namespace engine
