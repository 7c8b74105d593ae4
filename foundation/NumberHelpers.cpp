#include "foundation/NumberHelpers.h"

namespace CoreExtensions {

int32_t parseNumber(std::string_view str) {
  int64_t value = 0;
  bool any = false;
  for (char c : str) {
    if (c < '0' || c > '9') continue;
    any = true;
    value = value * 10 + (c - '0');
    if (value > INT32_MAX) return 0;  // does not fit (leading zeros do not count)
  }
  return any ? static_cast<int32_t>(value) : 0;
}

}  // namespace CoreExtensions
