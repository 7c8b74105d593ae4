#pragma once
// Field registry and deep clone of CoreExtensions.
//
// A type makes its instance fields known once, in declaration order, with their access and its
// base type, usually from a static member so that private fields can be named:
//
//   class Unit : public Actor {
//     int mHp = 0;
//    public:
//     std::string name;
//     static void describeFields(CoreExtensions::TypeBuilder<Unit>& t) {
//       t.base<Actor>().field("mHp", &Unit::mHp, CoreExtensions::FieldAccess::Private)
//                      .field("name", &Unit::name);
//     }
//   };
//   CoreExtensions::defineType<Unit>("Unit", &Unit::describeFields);   // before first use
//
// Registered classes are reference types: objects held by std::shared_ptr, default
// constructible. defineValueType<T> registers a value type (copied, never cloned field by
// field). Numbers, bool and std::string are known without registration.
//
//   deepClone(ori)        absent -> absent; value types and texts -> a copy of themselves;
//                         std::vector -> a new vector of deep clones; maps -> a new map with the
//                         same keys and values (shared, not cloned); a registered object -> a new
//                         object of its dynamic type whose every field, level by level from the
//                         dynamic type down to the root, is the deep clone of the source's field.
//   deepClone(ori, ins)   the same, into the given target (of the source's type or derived).
//   getField / allFields  lookup by exact name: first the non-public fields visible to the type
//                         (its own private and protected ones, its bases' protected ones), then
//                         the public ones (its own and inherited); allFields keeps the first
//                         field of a name, sorted by name.
//
// Errors: std::invalid_argument for an unregistered type, a target of the wrong type and an
// object graph with a cycle (which would otherwise recurse without end).
// Registration and lookups are safe from any thread; cloning touches only its arguments.

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeindex>
#include <unordered_set>
#include <utility>
#include <vector>

namespace CoreExtensions {

enum class FieldAccess { Private, Protected, Public };

class CloneContext;

struct FieldInfo {
  std::string name;
  FieldAccess access = FieldAccess::Public;
  std::type_index declaringType = typeid(void);
  std::type_index fieldType = typeid(void);
  // The field's value (a copy) of an object of the declaring type.
  std::function<std::any(const void* object)> getValue;
  // Sets the field of dst to the deep clone of the field of src (both of the declaring type).
  std::function<void(const void* src, void* dst, CloneContext& context)> cloneInto;
};

struct TypeInfo {
  std::string name;
  std::type_index type = typeid(void);
  bool isValue = false;
  const TypeInfo* base = nullptr;
  void* (*toBase)(void* object) = nullptr;  // this type's pointer -> its base's pointer
  std::vector<FieldInfo> fields;            // declared order
  std::function<std::shared_ptr<void>()> make;  // a new default-constructed object (classes)
  std::function<std::any()> makeInstance;       // std::shared_ptr<T> for classes, T for values
};

namespace detail {
const TypeInfo& addType(TypeInfo info, std::optional<std::type_index> base);
const TypeInfo* findType(std::type_index type);
const TypeInfo& requireType(std::type_index type);
bool isKnownValueType(std::type_index type);
[[noreturn]] void throwCycle();
[[noreturn]] void throwWrongTarget(const TypeInfo& source, std::type_index target);
// Pointer to an object of type `from` -> pointer to its base part of type `to`, walking the
// registered bases; nullptr when `to` is not among them.
void* castToBase(const TypeInfo& from, void* object, std::type_index to);
}  // namespace detail

// The objects on the current clone path, to refuse cycles.
class CloneContext {
 public:
  class Guard {
   public:
    Guard(CloneContext& c, const void* p) : mContext(c), mObject(p) {
      if (!mContext.mPath.insert(p).second) detail::throwCycle();
    }
    ~Guard() { mContext.mPath.erase(mObject); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    CloneContext& mContext;
    const void* mObject;
  };

 private:
  std::unordered_set<const void*> mPath;
};

template <class T> class TypeBuilder {
 public:
  explicit TypeBuilder(TypeInfo& info) : mInfo(info) {}

  template <class B> TypeBuilder& base() {
    static_assert(std::is_base_of_v<B, T> && !std::is_same_v<B, T>);
    mBase = std::type_index(typeid(B));
    mInfo.toBase = [](void* p) -> void* { return static_cast<B*>(static_cast<T*>(p)); };
    return *this;
  }

  template <class F> TypeBuilder& field(std::string name, F T::*member, FieldAccess access = FieldAccess::Public);

  std::optional<std::type_index> baseType() const { return mBase; }

 private:
  TypeInfo& mInfo;
  std::optional<std::type_index> mBase;
};

// Registers T (a class held by std::shared_ptr); its base must be registered first. The first
// registration of a type stays; later ones return it unchanged.
template <class T>
const TypeInfo& defineType(std::string name, const std::function<void(TypeBuilder<T>&)>& describe = {}) {
  static_assert(std::is_default_constructible_v<T>, "registered types must be default-constructible");
  TypeInfo info;
  info.name = std::move(name);
  info.type = typeid(T);
  info.make = [] { return std::static_pointer_cast<void>(std::make_shared<T>()); };
  info.makeInstance = [] { return std::any(std::make_shared<T>()); };
  TypeBuilder<T> builder(info);
  if (describe) describe(builder);
  return detail::addType(std::move(info), builder.baseType());
}

// Registers T as a value type: deepClone copies it, getInstance default-constructs it.
template <class T> const TypeInfo& defineValueType(std::string name) {
  TypeInfo info;
  info.name = std::move(name);
  info.type = typeid(T);
  info.isValue = true;
  info.makeInstance = [] { return std::any(T()); };
  return detail::addType(std::move(info), std::nullopt);
}

// ---- cloning ----

template <class T> struct IsSharedPtr : std::false_type {};
template <class T> struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};
template <class T> struct IsVector : std::false_type {};
template <class E, class A> struct IsVector<std::vector<E, A>> : std::true_type {};

template <class T> T deepClone(const T& ori, CloneContext& context);

template <class U>
std::shared_ptr<U> deepClone(const std::shared_ptr<U>& ori, std::shared_ptr<U> ins, CloneContext& context) {
  if (!ori) return nullptr;
  const void* most;
  std::type_index dynamicType = typeid(U);
  if constexpr (std::is_polymorphic_v<U>) {
    most = dynamic_cast<const void*>(ori.get());
    dynamicType = typeid(*ori);
  } else {
    most = ori.get();
  }
  const TypeInfo& type = detail::requireType(dynamicType);
  CloneContext::Guard guard(context, most);

  std::shared_ptr<void> target;
  void* targetAsSource;  // the target viewed as the source's dynamic type
  if (ins) {
    std::type_index targetType = typeid(U);
    void* targetMost = ins.get();
    if constexpr (std::is_polymorphic_v<U>) {
      targetType = typeid(*ins);
      targetMost = dynamic_cast<void*>(ins.get());
    }
    const TypeInfo& targetInfo = detail::requireType(targetType);
    targetAsSource = detail::castToBase(targetInfo, targetMost, type.type);
    if (!targetAsSource) detail::throwWrongTarget(type, targetType);
  } else {
    target = type.make();
    targetAsSource = target.get();
  }

  // Level by level from the dynamic type to the root, non-public fields first.
  const void* src = most;
  void* dst = targetAsSource;
  for (const TypeInfo* level = &type; level != nullptr; level = level->base) {
    for (bool publicPass : {false, true}) {
      for (const FieldInfo& f : level->fields) {
        if ((f.access == FieldAccess::Public) == publicPass) f.cloneInto(src, dst, context);
      }
    }
    if (level->base) {
      src = level->toBase(const_cast<void*>(src));
      dst = level->toBase(dst);
    }
  }
  if (ins) return ins;
  // target points to the dynamic type; view it as U.
  void* asU = detail::castToBase(type, target.get(), typeid(U));
  if (!asU) detail::throwWrongTarget(type, typeid(U));
  return std::shared_ptr<U>(target, static_cast<U*>(asU));
}

template <class T> T deepClone(const T& ori, CloneContext& context) {
  if constexpr (IsSharedPtr<T>::value) {
    return deepClone(ori, T(), context);
  } else if constexpr (IsVector<T>::value) {
    T out;
    out.reserve(ori.size());
    for (const auto& element : ori) out.push_back(deepClone(element, context));
    return out;
  } else {
    // Values, texts, maps (keys and values shared) and anything else copyable.
    return ori;
  }
}

template <class T> T deepClone(const T& ori) {
  CloneContext context;
  return deepClone(ori, context);
}

template <class U> std::shared_ptr<U> deepClone(const std::shared_ptr<U>& ori, std::shared_ptr<U> ins) {
  CloneContext context;
  return deepClone(ori, std::move(ins), context);
}

template <class T>
template <class F>
TypeBuilder<T>& TypeBuilder<T>::field(std::string name, F T::*member, FieldAccess access) {
  FieldInfo f;
  f.name = std::move(name);
  f.access = access;
  f.declaringType = typeid(T);
  f.fieldType = typeid(F);
  f.getValue = [member](const void* object) { return std::any(static_cast<const T*>(object)->*member); };
  f.cloneInto = [member](const void* src, void* dst, CloneContext& context) {
    static_cast<T*>(dst)->*member = deepClone(static_cast<const T*>(src)->*member, context);
  };
  mInfo.fields.push_back(std::move(f));
  return *this;
}

// ---- type queries ----

// "" for std::string, a default value for numbers, bool and registered value types (in a
// std::any), a new object (std::shared_ptr<T> in a std::any) for registered classes.
std::any getInstance(std::type_index tp);

// True for numbers, bool, std::string and registered value types.
bool isValOrStringType(std::type_index tp);

// The field named fn, or nullptr. Throws std::invalid_argument for an unregistered type.
const FieldInfo* getField(std::type_index tp, const std::string& fn);

std::map<std::string, const FieldInfo*> allFields(std::type_index tp);

}  // namespace CoreExtensions
