// Base of every engine object (scene objects, components, assets) and the handle type.
//
// Objects are always owned through std::shared_ptr (scene objects by their parent or their
// scene, components by their scene object, assets by whoever loaded them). Everybody else
// holds a `Ref<T>`: a weak handle that reads as absent once the object is destroyed, even
// while some owner still keeps its memory. Destruction of scene objects and components is
// deferred to the end of the frame (see Engine.h); until then they read as present.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace engine {

class Object : public std::enable_shared_from_this<Object> {
public:
    virtual ~Object() = default;
    Object& operator=(const Object&) = delete;

    const std::string& name() const { return mName; }
    void setName(std::string name) { mName = std::move(name); }
    // Unique for the process, never reused.
    std::int64_t instanceId() const { return mId; }
    // True once the object has been destroyed (or released, for assets).
    bool isDestroyed() const { return mDestroyed; }

protected:
    Object();
    // A copy gets the name and nothing else: a fresh id, not destroyed.
    Object(const Object& other);
    void markDestroyed() { mDestroyed = true; }

private:
    friend class Engine;
    friend class GameObject;
    std::string mName;
    std::int64_t mId;
    bool mDestroyed = false;
};

// Weak handle to an engine object. Compares by identity.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(const std::shared_ptr<T>& p) : mPtr(p) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const std::shared_ptr<U>& p) : mPtr(std::shared_ptr<T>(p)) {}
    // From a raw pointer to an object owned by a shared_ptr (every engine object is).
    explicit Ref(T* p) {
        if (p) mPtr = std::static_pointer_cast<T>(std::const_pointer_cast<Object>(
                 static_cast<const Object*>(p)->shared_from_this()));
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& o) : mPtr(o.weak()) {}

    // The object, or null when it is absent or destroyed.
    T* get() const {
        auto p = mPtr.lock();
        if (!p || p->isDestroyed()) return nullptr;
        return p.get();
    }
    std::shared_ptr<T> lock() const {
        auto p = mPtr.lock();
        if (!p || p->isDestroyed()) return nullptr;
        return p;
    }
    // Throws std::runtime_error when the object is absent or destroyed.
    T* operator->() const {
        T* p = get();
        if (!p) throw std::runtime_error("the referenced object is absent or has been destroyed");
        return p;
    }
    T& operator*() const { return *operator->(); }
    explicit operator bool() const { return get() != nullptr; }
    // Identity of the referenced object, also after it was destroyed.
    bool operator==(const Ref& o) const { return !mPtr.owner_before(o.mPtr) && !o.mPtr.owner_before(mPtr); }
    const std::weak_ptr<T>& weak() const { return mPtr; }

private:
    std::weak_ptr<T> mPtr;
};

template <class T, class U>
Ref<T> refCast(const Ref<U>& r) {
    return Ref<T>(std::dynamic_pointer_cast<T>(r.weak().lock()));
}

}  // namespace engine
