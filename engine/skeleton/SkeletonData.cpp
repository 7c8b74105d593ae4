/*
 * Parses skeleton JSON into data that posing code reads by index, and samples its animation
 * curves. Parsing runs through bones, slots, skins and animations in that order, because each
 * section turns names into indices by looking them up in the sections before it. Every fault found
 * goes through bad, which throws, so a caller never receives partly filled data. The asset at the
 * end pairs the parsed data with its scale to world units.
 */
#include "engine/skeleton/SkeletonData.h"

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace engine {

namespace {
[[noreturn]] void bad(const std::string& what) { throw std::runtime_error("skeleton data: " + what); }

// A missing key gives the default, but a key that is present must be a number; an explicit null is
// an error here, whereas text treats null as missing.
float num(const nlohmann::json& o, const char* key, float dflt, const std::string& where) {
    if (!o.contains(key)) return dflt;
    if (!o[key].is_number()) bad(where + ": \"" + key + "\" must be a number");
    return o[key].get<float>();
}

std::string text(const nlohmann::json& o, const char* key, const std::string& where, bool required) {
    if (!o.contains(key) || o[key].is_null()) {
        if (required) bad(where + " has no \"" + key + "\"");
        return {};
    }
    if (!o[key].is_string()) bad(where + ": \"" + key + "\" must be a text");
    return o[key].get<std::string>();
}

// [[time, v1(, v2)], ...] in ascending time.
CurveKeys keys(const nlohmann::json& j, std::size_t values, const std::string& where) {
    if (!j.is_array()) bad(where + " must be an array of keys");
    CurveKeys k;
    for (const auto& e : j) {
        // The parameter values is how many numbers follow the time: 1 for rotate, 2 for translate
        // and scale.
        if (!e.is_array() || e.size() != values + 1) bad(where + ": a key must be [time" + (values == 2 ? ", x, y]" : ", value]"));
        for (const auto& n : e)
            if (!n.is_number()) bad(where + ": keys hold numbers");
        const float t = e[0].get<float>();
        // Equal times pass, which allows a jump: two keys at the same time end one stretch and
        // start the next with another value.
        if (!k.times.empty() && t < k.times.back()) bad(where + ": key times must ascend");
        k.times.push_back(t);
        // A single value goes into first and second stays 0, which is why a rotate timeline is
        // read through first alone.
        k.values.emplace_back(e[1].get<float>(), values == 2 ? e[2].get<float>() : 0.f);
    }
    // At least one key is required, so fromJson can take times.back() of a parsed timeline without
    // checking.
    if (k.times.empty()) bad(where + " has no keys");
    return k;
}
}  // namespace

std::pair<float, float> CurveKeys::at(float time) const {
    if (times.empty()) return {0, 0};
    // The two clamps also answer for a curve with a single key, and leave the search below with
    // times strictly between the first and last key.
    if (time <= times.front()) return values.front();
    if (time >= times.back()) return values.back();
    // The first key later than the time ends the stretch and the key before it starts it. With
    // keys at 0, 1, 1 and 2, time 1 gives i = 3, so the second key at 1 supplies the value.
    auto hi = std::upper_bound(times.begin(), times.end(), time);
    const std::size_t i = static_cast<std::size_t>(hi - times.begin());
    const float t0 = times[i - 1], t1 = times[i];
    // The share of the stretch already passed: between keys (0, 10) and (2, 30), time 0.5 gives s
    // = 0.25 and a value of 15.
    const float s = t1 > t0 ? (time - t0) / (t1 - t0) : 1.f;
    const auto& a = values[i - 1];
    const auto& b = values[i];
    return {a.first + (b.first - a.first) * s, a.second + (b.second - a.second) * s};
}

void Skin::setAttachment(int slotIndex, const std::string& name, Attachment a) {
    // The lookup name overrides whatever name the attachment came with, so the two always agree.
    // Setting the same slot and name again replaces the entry; holders of the earlier shared
    // pointer keep the old attachment.
    a.name = name;
    mAttachments[{slotIndex, name}] = std::make_shared<const Attachment>(std::move(a));
}

std::shared_ptr<const Attachment> Skin::getAttachment(int slotIndex, const std::string& name) const {
    auto it = mAttachments.find({slotIndex, name});
    return it == mAttachments.end() ? nullptr : it->second;
}

const BoneData* SkeletonData::findBone(const std::string& name) const {
    // The pointer leads into the vector and would dangle once the vector grows, so fromJson copies
    // the index out of it rather than keeping the pointer.
    for (const auto& b : mBones)
        if (b.name == name) return &b;
    return nullptr;
}

const SlotData* SkeletonData::findSlot(const std::string& name) const {
    for (const auto& s : mSlots)
        if (s.name == name) return &s;
    return nullptr;
}

const Skin* SkeletonData::findSkin(const std::string& name) const {
    // Each skin is its own heap object, so the returned pointer survives growth of the list and
    // lasts as long as this data.
    for (const auto& s : mSkins)
        if (s->name() == name) return s.get();
    return nullptr;
}

const SkeletonAnimationData* SkeletonData::findAnimation(const std::string& name) const {
    auto it = mAnimations.find(name);
    return it == mAnimations.end() ? nullptr : &it->second;
}

std::vector<std::string> SkeletonData::animationNames() const {
    std::vector<std::string> out;
    // The map is ordered by key, so names come out sorted, not in the order of the JSON.
    for (const auto& [n, a] : mAnimations) out.push_back(n);
    return out;
}

std::shared_ptr<SkeletonData> SkeletonData::fromJson(const nlohmann::json& j) {
    if (!j.is_object()) bad("must be an object");
    auto d = std::make_shared<SkeletonData>();
    d->width = num(j, "width", 0, "skeleton");
    d->height = num(j, "height", 0, "skeleton");
    if (j.contains("bones")) {
        if (!j["bones"].is_array()) bad("\"bones\" must be an array");
        for (const auto& b : j["bones"]) {
            if (!b.is_object()) bad("a bone must be an object");
            BoneData bd;
            // The index is the position the bone will take when pushed below; slots do the same.
            // Posing code relies on index and position being equal.
            bd.index = static_cast<int>(d->mBones.size());
            bd.name = text(b, "name", "a bone", true);
            const std::string where = "bone " + bd.name;
            // Names must be unique because every later reference is by name and the search stops
            // at the first match.
            if (d->findBone(bd.name)) bad(where + " occurs twice");
            const std::string parent = text(b, "parent", where, false);
            if (!parent.empty()) {
                // Only bones already pushed can be found, and this one is pushed last, so a bone
                // cannot be its own parent or part of a loop. The single pass of
                // Skeleton::updateWorldTransform depends on this order. Without a parent the index
                // stays -1, which marks a root; several roots are accepted.
                const BoneData* p = d->findBone(parent);
                if (!p) bad(where + ": parent " + parent + " is not an earlier bone");
                bd.parent = p->index;
            }
            bd.x = num(b, "x", 0, where);
            bd.y = num(b, "y", 0, where);
            bd.rotation = num(b, "rotation", 0, where);
            bd.scaleX = num(b, "scaleX", 1, where);
            bd.scaleY = num(b, "scaleY", 1, where);
            d->mBones.push_back(bd);
        }
    }
    if (j.contains("slots")) {
        if (!j["slots"].is_array()) bad("\"slots\" must be an array");
        for (const auto& s : j["slots"]) {
            if (!s.is_object()) bad("a slot must be an object");
            SlotData sd;
            sd.index = static_cast<int>(d->mSlots.size());
            sd.name = text(s, "name", "a slot", true);
            const std::string where = "slot " + sd.name;
            if (d->findSlot(sd.name)) bad(where + " occurs twice");
            const BoneData* bone = d->findBone(text(s, "bone", where, true));
            if (!bone) bad(where + " names an unknown bone");
            sd.bone = bone->index;
            // The name is not checked, since skins are parsed later. If no skin in use has it,
            // Skeleton::getAttachment gives null and the slot shows nothing.
            sd.attachmentName = text(s, "attachment", where, false);
            d->mSlots.push_back(sd);
        }
    }
    if (j.contains("skins")) {
        if (!j["skins"].is_array()) bad("\"skins\" must be an array");
        for (const auto& s : j["skins"]) {
            if (!s.is_object()) bad("a skin must be an object");
            auto skin = std::make_unique<Skin>(text(s, "name", "a skin", true));
            const std::string where = "skin " + skin->name();
            if (d->findSkin(skin->name())) bad(where + " occurs twice");
            if (s.contains("attachments")) {
                if (!s["attachments"].is_object()) bad(where + ": \"attachments\" must be an object of slots");
                for (const auto& [slotName, list] : s["attachments"].items()) {
                    // The JSON groups attachments by slot name, while the skin stores them by slot
                    // index, so the name is resolved once here.
                    const SlotData* slot = d->findSlot(slotName);
                    if (!slot) bad(where + " names an unknown slot " + slotName);
                    if (!list.is_object()) bad(where + ": slot " + slotName + " must hold an object of attachments");
                    for (const auto& [name, a] : list.items()) {
                        if (!a.is_object()) bad(where + ": attachment " + name + " must be an object");
                        const std::string aw = where + " attachment " + name;
                        Attachment at;
                        at.x = num(a, "x", 0, aw);
                        at.y = num(a, "y", 0, aw);
                        at.rotation = num(a, "rotation", 0, aw);
                        at.width = num(a, "width", 0, aw);
                        at.height = num(a, "height", 0, aw);
                        // The name of at is still empty here; setAttachment fills it in from its
                        // argument.
                        skin->setAttachment(slot->index, name, at);
                    }
                }
            }
            d->mSkins.push_back(std::move(skin));
        }
    }
    if (j.contains("animations")) {
        if (!j["animations"].is_object()) bad("\"animations\" must be an object");
        for (const auto& [name, a] : j["animations"].items()) {
            const std::string where = "animation " + name;
            if (!a.is_object()) bad(where + " must be an object");
            SkeletonAnimationData ad;
            ad.name = name;
            // Collects the latest key time over all bone and slot timelines, as the default
            // duration.
            float last = 0;
            if (a.contains("bones")) {
                if (!a["bones"].is_object()) bad(where + ": \"bones\" must be an object");
                for (const auto& [boneName, tl] : a["bones"].items()) {
                    const BoneData* bone = d->findBone(boneName);
                    if (!bone) bad(where + " names an unknown bone " + boneName);
                    if (!tl.is_object()) bad(where + ": bone " + boneName + " must hold timelines");
                    BoneTimeline bt;
                    bt.bone = bone->index;
                    const std::string bw = where + " bone " + boneName;
                    // A timeline that is absent leaves its optional empty, and Skeleton::apply
                    // then leaves that part of the bone as it was.
                    if (tl.contains("rotate")) bt.rotate = keys(tl["rotate"], 1, bw + " rotate");
                    if (tl.contains("translate")) bt.translate = keys(tl["translate"], 2, bw + " translate");
                    if (tl.contains("scale")) bt.scale = keys(tl["scale"], 2, bw + " scale");
                    // Pointers avoid copying the curves. With rotate ending at 0.8 and translate
                    // at 1.2, last becomes 1.2.
                    for (const auto* k : {&bt.rotate, &bt.translate, &bt.scale})
                        if (*k) last = std::max(last, (*k)->times.back());
                    ad.bones.push_back(std::move(bt));
                }
            }
            if (a.contains("slots")) {
                if (!a["slots"].is_object()) bad(where + ": \"slots\" must be an object");
                for (const auto& [slotName, tl] : a["slots"].items()) {
                    const SlotData* slot = d->findSlot(slotName);
                    if (!slot) bad(where + " names an unknown slot " + slotName);
                    if (!tl.is_object() || !tl.contains("attachment") || !tl["attachment"].is_array())
                        bad(where + ": slot " + slotName + " needs an \"attachment\" array");
                    AttachmentTimeline at;
                    at.slot = slot->index;
                    // An empty array is accepted here, unlike for bone curves; apply skips a
                    // timeline without keys.
                    for (const auto& k : tl["attachment"]) {
                        if (!k.is_array() || k.size() != 2 || !k[0].is_number() || !(k[1].is_string() || k[1].is_null()))
                            bad(where + ": slot " + slotName + " keys must be [time, name or null]");
                        const float t = k[0].get<float>();
                        if (!at.times.empty() && t < at.times.back()) bad(where + ": key times must ascend");
                        at.times.push_back(t);
                        // A null name becomes an empty optional, which apply turns into hiding the
                        // slot. times and names grow together, so one index serves both.
                        at.names.push_back(k[1].is_null() ? std::nullopt : std::optional(k[1].get<std::string>()));
                        last = std::max(last, t);
                    }
                    ad.attachments.push_back(std::move(at));
                }
            }
            // A given duration wins even when it is shorter than the last key; the keys beyond it
            // are kept.
            ad.duration = num(a, "duration", last, where);
            if (ad.duration < 0) bad(where + ": duration must not be negative");
            d->mAnimations.emplace(name, std::move(ad));
        }
    }
    return d;
}

SkeletonDataAsset::SkeletonDataAsset(std::shared_ptr<const SkeletonData> data, float s)
    : scale(s), mData(std::move(data)) {
    // Tests the member, because the parameter has already been moved from.
    if (!mData) throw std::invalid_argument("skeleton data is null");
}

std::shared_ptr<SkeletonDataAsset> SkeletonDataAsset::fromJson(const nlohmann::json& j) {
    auto data = SkeletonData::fromJson(j);
    // The scale sits in the same JSON object as the bones but belongs to the asset; the parsed
    // data stays in skeleton units. Without it, one skeleton unit is one world unit.
    return std::make_shared<SkeletonDataAsset>(std::move(data), num(j, "scale", 1, "skeleton"));
}

}  // namespace engine
