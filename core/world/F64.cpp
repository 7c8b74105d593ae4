/*
 * Renders an F64 as text through float, losing finer digits.
 */
#include "core/world/F64.h"

#include "foundation/NumberText.h"

namespace GCore {

std::string F64::ToString() const { return NumberText::fromFloat(ToFloat()); }

}  // namespace GCore
