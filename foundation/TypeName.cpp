/*
 * Demangles type names through the C++ ABI, keeping the raw name when that fails.
 */
#include "foundation/TypeName.h"

#include <cxxabi.h>

#include <cstdlib>

namespace {
std::string demangle(const char* mangled) {
  int status = 0;
  char* name = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string out = status == 0 && name ? name : mangled;
  // The demangler allocates its result with malloc; free also accepts null.
  std::free(name);
  return out;
}
}  // namespace

std::string readableTypeName(const std::type_info& type) { return demangle(type.name()); }
std::string readableTypeName(std::type_index type) { return demangle(type.name()); }
