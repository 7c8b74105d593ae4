/*
 * Both vector types build their text from one helper, so their components are formatted alike.
 */
#include "core/world/FVector3.h"
#include "core/world/FVector4.h"
#include "foundation/NumberText.h"

namespace GCore {

namespace {
// Raw 3 << 31 becomes 1.5f before formatting.
std::string part(int64_t raw) { return NumberText::fromFloat(CoreExtensions::ToFloat(raw)); }
}  // namespace

std::string FVector3::ToString() const {
  return "(" + part(X) + "," + part(Y) + "," + part(Z) + ")";
}

std::string FVector4::ToString() const {
  return "(" + part(X) + "," + part(Y) + "," + part(Z) + "," + part(W) + ")";
}

}  // namespace GCore
