/*
 * Stores placement relative to the parent and derives world values on demand by walking up the
 * parent chain, so nothing has to be updated when an ancestor moves. The parent and child links
 * themselves belong to GameObject, with root objects listed in their Scene. World setters convert
 * into the parent's space before storing. setParent changes those links and, on request,
 * recomputes the local values so that the object stays in place.
 */
#include "engine/Transform.h"

#include <algorithm>
#include <stdexcept>

#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Scene.h"
#include "engine/Template.h"

namespace engine {

Transform* Transform::parent() const {
    GameObject* p = gameObject().parent();
    return p ? &p->transform() : nullptr;
}

Vector3 Transform::position() const {
    Transform* p = parent();
    return p ? p->transformPoint(mLocalPosition) : mLocalPosition;
}

void Transform::setPosition(Vector3 pos) {
    Transform* p = parent();
    mLocalPosition = p ? p->inverseTransformPoint(pos) : pos;
}

Quaternion Transform::rotation() const {
    Transform* p = parent();
    // Parent on the left, so the local turn applies first. Normalizing stops rounding errors from
    // building up along a deep chain.
    return p ? (p->rotation() * mLocalRotation).normalized() : mLocalRotation;
}

void Transform::setRotation(Quaternion q) {
    Transform* p = parent();
    // Solves parent * local = q for local. With the parent turned 90 degrees about an axis and q
    // 120 degrees about the same one, 30 degrees are stored.
    mLocalRotation = (p ? Quaternion::Inverse(p->rotation()) * q : q).normalized();
}

// Carries each unit axis to world space, turns it back by the world rotation and keeps the
// matching component. An unrotated child of scale 3 under a parent of scale 2 gives 6. A rotated
// child under uneven scale is sheared, and the components off the axis are dropped, so the result
// is then approximate.
Vector3 Transform::lossyScale() const {
    Transform* p = parent();
    if (!p) return mLocalScale;
    // Scale of each local axis once carried into world space.
    Matrix4x4 m = localToWorldMatrix();
    Quaternion inv = Quaternion::Inverse(rotation());
    Vector3 ax = inv * m.MultiplyVector(Vector3::right());
    Vector3 ay = inv * m.MultiplyVector(Vector3::up());
    Vector3 az = inv * m.MultiplyVector(Vector3::forward());
    return {ax.x, ay.y, az.z};
}

Matrix4x4 Transform::localToWorldMatrix() const {
    Matrix4x4 local = Matrix4x4::TRS(mLocalPosition, mLocalRotation, mLocalScale);
    Transform* p = parent();
    // The parent's matrix stands on the left, so a point passes through the local transform first.
    return p ? p->localToWorldMatrix() * local : local;
}

Matrix4x4 Transform::worldToLocalMatrix() const {
    // A zero scale has no inverse: treat its axis as collapsed instead of failing.
    Vector3 s = mLocalScale;
    auto safe = [](float v) { return v == 0 ? 1e-12f : v; };
    Matrix4x4 local = Matrix4x4::TRS(mLocalPosition, mLocalRotation, {safe(s.x), safe(s.y), safe(s.z)});
    Matrix4x4 inv = local.inverse();
    Transform* p = parent();
    // The inverse of a product reverses its order: the point leaves the parent's space first, then
    // this one.
    return p ? inv * p->worldToLocalMatrix() : inv;
}

void Transform::lookAt(Vector3 target, Vector3 worldUp) {
    Vector3 dir = target - position();
    // A target within about 1e-6 units gives no usable direction, so the rotation stays as it is.
    if (dir.sqrMagnitude() < 1e-12f) return;
    setRotation(Quaternion::LookRotation(dir, worldUp));
}

// A null parent makes the object a root of the scene it is in. All refusals come before the first
// change, so a throw leaves the hierarchy intact. Without worldPositionStays the local values are
// kept, and the object moves to wherever they place it under the new parent.
void Transform::setParent(Transform* newParentT, bool worldPositionStays) {
    GameObject& self = gameObject();
    GameObject* newParent = newParentT ? &newParentT->gameObject() : nullptr;
    // Setting the same parent again does nothing, so the object also keeps its place among its
    // siblings.
    if (newParent == self.mParent) return;
    if (newParent) {
        // Without this check the parent chain could form a loop, and walks such as root() would
        // not end.
        if (newParent == &self || newParentT->isChildOf(*this))
            throw std::invalid_argument("cannot parent an object under itself or its own descendant");
        if (newParent->isTemplate() != self.isTemplate())
            throw std::invalid_argument("templates and live objects cannot be parented to each other");
        if (newParent->isDestroyed()) throw std::invalid_argument("cannot parent under a destroyed object");
    }
    // World values and the active state must be read now, since they depend on the parent that is
    // about to be replaced.
    Vector3 wp = position();
    Quaternion wr = rotation();
    Vector3 ws = lossyScale();
    bool before = self.activeInHierarchy();

    // Holds a reference across the move: the list it is erased from may own the object alone, and
    // erasing would then destroy it.
    auto keep = std::static_pointer_cast<GameObject>(self.shared_from_this());
    // Detach from the old owner.
    if (self.mParent) {
        std::erase(self.mParent->mChildren, keep);
    } else if (self.mScene) {
        std::erase(self.mScene->mRoots, keep);
    }
    Scene* scene = self.mScene;
    self.mParent = newParent;
    if (newParent) {
        newParent->mChildren.push_back(keep);
        scene = newParent->mScene;
    } else if (scene) {
        scene->mRoots.push_back(keep);
    }
    self.setSceneRecursive(scene);

    if (worldPositionStays) {
        // Works because mParent already names the new parent, which setPosition and setRotation
        // use for the conversion.
        setPosition(wp);
        setRotation(wr);
        if (newParentT) {
            Vector3 ps = newParentT->lossyScale();
            // Divides the world scale by the parent's, so 6 under a parent of 2 becomes 3. An axis
            // where the parent's scale is zero keeps the world value, avoiding a division by zero.
            auto div = [](float a, float b) { return b == 0 ? a : a / b; };
            mLocalScale = {div(ws.x, ps.x), div(ws.y, ps.y), div(ws.z, ps.z)};
        } else {
            mLocalScale = ws;
        }
    }
    // The object may have moved under an inactive parent or out from under one; the subtree is
    // refreshed when its effective state really changed.
    if (before != self.activeInHierarchy()) self.refreshSubtree();
}

Transform* Transform::root() {
    Transform* t = this;
    while (Transform* p = t->parent()) t = p;
    return t;
}

int Transform::childCount() const { return static_cast<int>(gameObject().children().size()); }

Transform& Transform::getChild(int index) const {
    auto& ch = gameObject().children();
    if (index < 0 || index >= static_cast<int>(ch.size())) throw std::out_of_range("child index out of range");
    return ch[static_cast<std::size_t>(index)]->transform();
}

// Walks the path one name at a time, starting below this object. Empty parts are skipped, so
// "a//b" and "/a/b" equal "a/b", and an empty path gives this transform. The first live child with
// a matching name is taken with no going back: if two children are called "a" and just the second
// has "b", "a/b" finds nothing.
Transform* Transform::find(const std::string& path) const {
    const GameObject* cur = &gameObject();
    std::size_t start = 0;
    // Start may equal the size after a trailing slash; that last part is empty and ends the loop.
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!part.empty()) {
            const GameObject* next = nullptr;
            for (auto& ch : cur->children())
                if (ch->name() == part && !ch->isDestroyed()) {
                    next = ch.get();
                    break;
                }
            if (!next) return nullptr;
            cur = next;
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return &cur->transform();
}

int Transform::siblingIndex() const {
    GameObject& self = gameObject();
    // Roots are counted in their scene's list. An object with neither parent nor scene gets an
    // empty list and so index 0.
    const auto& list = self.parent() ? self.parent()->children()
                                     : (self.scene() ? self.scene()->mRoots : std::vector<std::shared_ptr<GameObject>>{});
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == &self) return static_cast<int>(i);
    return 0;
}

// Counts an object as its own child, since the walk starts at the object itself.
bool Transform::isChildOf(const Transform& ancestor) const {
    for (const GameObject* o = &gameObject(); o; o = o->parent())
        if (o == &ancestor.gameObject()) return true;
    return false;
}

// Code that copies an object's components one by one has to leave the Transform out, because this
// throws.
std::shared_ptr<Component> Transform::clone() const {
    throw std::logic_error("a Transform is copied with its object");
}

namespace {
Vector3 readVec3(const nlohmann::json& j, const char* what) {
    if (!j.is_array() || j.size() != 3) throw std::runtime_error(std::string(what) + " must be an array of 3 numbers");
    for (auto& v : j)
        if (!v.is_number()) throw std::runtime_error(std::string(what) + " must be an array of 3 numbers");
    return {j[0].get<float>(), j[1].get<float>(), j[2].get<float>()};
}
}  // namespace

// Members are stored as they are read, so a fault in a later one leaves the earlier ones changed.
// "rotation" is read after "euler" and overrides it.
void Transform::readFields(const nlohmann::json& f, TemplateReader&) {
    if (!f.is_object()) throw std::runtime_error("Transform fields must be an object");
    if (f.contains("position")) mLocalPosition = readVec3(f["position"], "position");
    if (f.contains("scale")) mLocalScale = readVec3(f["scale"], "scale");
    if (f.contains("euler")) mLocalRotation = Quaternion::Euler(readVec3(f["euler"], "euler"));
    if (f.contains("rotation")) {
        auto& r = f["rotation"];
        if (!r.is_array() || r.size() != 4) throw std::runtime_error("rotation must be an array of 4 numbers");
        for (auto& v : r)
            if (!v.is_number()) throw std::runtime_error("rotation must be an array of 4 numbers");
        // The numbers need not have unit length: [0, 0, 0, 2] is stored as [0, 0, 0, 1].
        mLocalRotation = Quaternion(r[0].get<float>(), r[1].get<float>(), r[2].get<float>(), r[3].get<float>()).normalized();
    }
}

}  // namespace engine
