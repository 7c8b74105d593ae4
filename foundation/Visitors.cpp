/*
 * Throws the converters' shared error with both type names readable, so the header's templates
 * need not include TypeName.h.
 */
#include "foundation/Visitors.h"

#include "foundation/TypeName.h"

namespace CoreExtensions::detail {

void throwConversion(const std::type_info& from, const std::type_info& to) {
  throw std::runtime_error("cannot convert an element of type " + readableTypeName(from) + " to " +
                           readableTypeName(to));
}

}  // namespace CoreExtensions::detail
