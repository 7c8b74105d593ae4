/*
 * Keeps one process-wide table of type descriptions and answers lookups by type and by field name
 * from it. Registration goes through addType, which links each entry to its base's entry, so field
 * lookups and pointer casts can walk from a type to its root. Numbers, bool and std::string live
 * in a separate fixed list that is consulted before the table. A base has to be registered before
 * the types derived from it.
 */
#include "foundation/FieldRegistry.h"

#include "foundation/TypeName.h"

#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>


namespace CoreExtensions {

namespace {

struct Registry {
  std::shared_mutex lock;
  // unique_ptr keeps every TypeInfo at a fixed address: derived types point at their base.
  std::unordered_map<std::type_index, std::unique_ptr<TypeInfo>> types;
};

Registry& registry() {
  static Registry* const r = new Registry();  // entries are referenced for the whole process
  return *r;
}

struct BuiltIn {
  std::type_index type;
  std::any (*make)();
};

template <class T> BuiltIn builtIn() {
  return {typeid(T), [] { return std::any(T()); }};
}

const std::vector<BuiltIn>& builtIns() {
  // Where two of these names mean the same type, such as int64_t and long long on some platforms,
  // the extra row is harmless because the search stops at the first match.
  static const std::vector<BuiltIn> all = {
      builtIn<bool>(),     builtIn<char>(),     builtIn<int8_t>(),   builtIn<uint8_t>(),
      builtIn<int16_t>(),  builtIn<uint16_t>(), builtIn<int32_t>(),  builtIn<uint32_t>(),
      builtIn<int64_t>(),  builtIn<uint64_t>(), builtIn<long long>(), builtIn<unsigned long long>(),
      builtIn<float>(),    builtIn<double>(),   builtIn<std::string>(),
  };
  return all;
}

const BuiltIn* findBuiltIn(std::type_index type) {
  for (const auto& b : builtIns()) {
    if (b.type == type) return &b;
  }
  return nullptr;
}

bool visibleFromDerived(FieldAccess access) { return access == FieldAccess::Protected; }

}  // namespace

namespace detail {

// The duplicate check comes before the base check, so repeating a registration returns the stored
// entry and ignores the new description. Since a base must already be stored, base chains cannot
// loop.
const TypeInfo& addType(TypeInfo info, std::optional<std::type_index> base) {
  Registry& r = registry();
  std::unique_lock<std::shared_mutex> guard(r.lock);
  if (auto it = r.types.find(info.type); it != r.types.end()) return *it->second;
  if (base) {
    auto it = r.types.find(*base);
    if (it == r.types.end()) {
      throw std::invalid_argument("type " + info.name + ": its base " + readableTypeName(*base) +
                                  " is not registered");
    }
    info.base = it->second.get();
  }
  auto stored = std::make_unique<TypeInfo>(std::move(info));
  // Taken before the move below: the map receives the pointer while the object stays where it is,
  // so the reference remains valid.
  const TypeInfo& ref = *stored;
  r.types.emplace(ref.type, std::move(stored));
  return ref;
}

// The shared lock covers only the search. The result is used after it is released, which relies on
// entries never being removed or changed once stored.
const TypeInfo* findType(std::type_index type) {
  Registry& r = registry();
  std::shared_lock<std::shared_mutex> guard(r.lock);
  auto it = r.types.find(type);
  return it == r.types.end() ? nullptr : it->second.get();
}

const TypeInfo& requireType(std::type_index type) {
  if (const TypeInfo* info = findType(type)) return *info;
  throw std::invalid_argument("type " + readableTypeName(type) + " has no field registry entry");
}

bool isKnownValueType(std::type_index type) {
  if (findBuiltIn(type)) return true;
  const TypeInfo* info = findType(type);
  return info && info->isValue;
}

void throwCycle() { throw std::invalid_argument("deepClone: the object graph has a cycle"); }

void throwWrongTarget(const TypeInfo& source, std::type_index target) {
  throw std::invalid_argument("deepClone: a " + readableTypeName(target) + " cannot take the fields of a " +
                              source.name);
}

// Compares before converting, so object always matches level. With C deriving from B and B from A,
// a cast from C to A applies C's toBase, then B's; each step may shift the address.
void* castToBase(const TypeInfo& from, void* object, std::type_index to) {
  for (const TypeInfo* level = &from; level != nullptr; level = level->base) {
    if (level->type == to) return object;
    if (!level->base) break;
    object = level->toBase(object);
  }
  return nullptr;
}

}  // namespace detail

std::any getInstance(std::type_index tp) {
  if (const BuiltIn* b = findBuiltIn(tp)) return b->make();
  return detail::requireType(tp).makeInstance();
}

bool isValOrStringType(std::type_index tp) { return detail::isKnownValueType(tp); }

// emplace ignores a name already present, so the order of the passes decides which field wins: an
// own private "hp" hides a base's public "hp".
std::map<std::string, const FieldInfo*> allFields(std::type_index tp) {
  const TypeInfo& type = detail::requireType(tp);
  std::map<std::string, const FieldInfo*> out;
  // Non-public: the type's own private and protected fields, then its bases' protected ones.
  for (const FieldInfo& f : type.fields) {
    if (f.access != FieldAccess::Public) out.emplace(f.name, &f);
  }
  for (const TypeInfo* b = type.base; b != nullptr; b = b->base) {
    for (const FieldInfo& f : b->fields) {
      if (visibleFromDerived(f.access)) out.emplace(f.name, &f);
    }
  }
  // Public: own, then inherited.
  for (const TypeInfo* level = &type; level != nullptr; level = level->base) {
    for (const FieldInfo& f : level->fields) {
      if (f.access == FieldAccess::Public) out.emplace(f.name, &f);
    }
  }
  return out;
}

// Searches in the same order as allFields; change both together. A base's private field is never
// found, giving nullptr unless another visible field has that name.
const FieldInfo* getField(std::type_index tp, const std::string& fn) {
  const TypeInfo& type = detail::requireType(tp);
  for (const FieldInfo& f : type.fields) {
    if (f.access != FieldAccess::Public && f.name == fn) return &f;
  }
  for (const TypeInfo* b = type.base; b != nullptr; b = b->base) {
    for (const FieldInfo& f : b->fields) {
      if (visibleFromDerived(f.access) && f.name == fn) return &f;
    }
  }
  for (const TypeInfo* level = &type; level != nullptr; level = level->base) {
    for (const FieldInfo& f : level->fields) {
      if (f.access == FieldAccess::Public && f.name == fn) return &f;
    }
  }
  return nullptr;
}

}  // namespace CoreExtensions
