// Position, rotation and scale of a scene object, relative to its parent.
//
// Axes and rotation conventions are those of Math.h (y up, z forward, left-handed, Euler
// order z-x-y in degrees). World values are composed on demand from the chain of parents:
// world = parentWorld * TRS(local). With non-uniform scale under rotation, lossyScale is the
// best axis-aligned approximation, as the name says. Parenting moves ownership of the
// object; a live object cannot go under a template or vice versa, nor under itself or its
// own descendant (std::invalid_argument). Main thread only.
#pragma once

#include <string>

#include "engine/Component.h"
#include "engine/Math.h"

namespace engine {

class Transform final : public Component {
public:
    Transform() = default;

    Vector3 localPosition() const { return mLocalPosition; }
    void setLocalPosition(Vector3 p) { mLocalPosition = p; }
    Quaternion localRotation() const { return mLocalRotation; }
    void setLocalRotation(Quaternion q) { mLocalRotation = q.normalized(); }
    Vector3 localEulerAngles() const { return mLocalRotation.eulerAngles(); }
    void setLocalEulerAngles(Vector3 deg) { mLocalRotation = Quaternion::Euler(deg); }
    Vector3 localScale() const { return mLocalScale; }
    void setLocalScale(Vector3 s) { mLocalScale = s; }

    Vector3 position() const;
    void setPosition(Vector3 p);
    Quaternion rotation() const;
    void setRotation(Quaternion q);
    Vector3 eulerAngles() const { return rotation().eulerAngles(); }
    void setEulerAngles(Vector3 deg) { setRotation(Quaternion::Euler(deg)); }
    Vector3 lossyScale() const;

    Vector3 forward() const { return rotation() * Vector3::forward(); }
    Vector3 right() const { return rotation() * Vector3::right(); }
    Vector3 up() const { return rotation() * Vector3::up(); }

    Matrix4x4 localToWorldMatrix() const;
    Matrix4x4 worldToLocalMatrix() const;
    Vector3 transformPoint(Vector3 p) const { return localToWorldMatrix().MultiplyPoint3x4(p); }
    Vector3 inverseTransformPoint(Vector3 p) const { return worldToLocalMatrix().MultiplyPoint3x4(p); }
    Vector3 transformDirection(Vector3 d) const { return rotation() * d; }
    Vector3 inverseTransformDirection(Vector3 d) const { return Quaternion::Inverse(rotation()) * d; }
    void translate(Vector3 worldDelta) { setPosition(position() + worldDelta); }
    // Turns so that forward points at the target.
    void lookAt(Vector3 target, Vector3 worldUp = Vector3::up());

    Transform* parent() const;
    // Re-parents, keeping the world pose when worldPositionStays (the default); null
    // detaches to the root of the object's scene. Runs enable/disable handlers when the
    // move changes the subtree's activeInHierarchy.
    void setParent(Transform* parent, bool worldPositionStays = true);
    Transform* root();
    int childCount() const;
    // Throws std::out_of_range.
    Transform& getChild(int index) const;
    // Child by name path "a/b/c" below this transform, or null.
    Transform* find(const std::string& path) const;
    int siblingIndex() const;
    bool isChildOf(const Transform& ancestor) const;

    std::shared_ptr<Component> clone() const override;
    void readFields(const nlohmann::json& fields, TemplateReader& reader) override;

private:
    Vector3 mLocalPosition;
    Quaternion mLocalRotation;
    Vector3 mLocalScale{1, 1, 1};
};

}  // namespace engine
