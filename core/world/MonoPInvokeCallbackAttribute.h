#pragma once
// MonoPInvokeCallbackAttribute: marks a static host function that the native library calls
// back, naming the callback shape it implements. It only records the shape; nothing reads it
// to change behaviour. Keep one next to each callback, e.g.
//   static inline const MonoPInvokeCallbackAttribute kOnCollideMark{typeid(OnCollideFn)};

#include <typeinfo>

namespace GCore {

class MonoPInvokeCallbackAttribute {
 public:
  explicit MonoPInvokeCallbackAttribute(const std::type_info& t) : type(&t) {}

  // The callback shape this mark names.
  const std::type_info& shape() const { return *type; }

 private:
  const std::type_info* type;
};

}  // namespace GCore
