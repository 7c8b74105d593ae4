#include "foundation/NumberText.h"

#include <cmath>
#include <cstdio>

namespace {

std::string general(double v, int digits) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  if (v == 0) return "0";  // also turns -0 into "0"
  char buf[40];
  // %G matches the general format rules: fixed notation while the decimal exponent lies in
  // [-4, digits), trailing zeros removed, an exponent of at least two digits otherwise.
  std::snprintf(buf, sizeof buf, "%.*G", digits, v);
  return buf;
}

}  // namespace

namespace NumberText {

std::string fromFloat(float v) { return general(static_cast<double>(v), 7); }
std::string fromDouble(double v) { return general(v, 15); }

}  // namespace NumberText
