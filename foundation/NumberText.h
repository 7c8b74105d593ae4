#pragma once
// Text forms of numbers as the system prints them everywhere a number becomes text
// (log lines, vector texts, list texts): general format, at most 7 significant digits for
// single precision and 15 for double precision, exponent as "E+10"/"E-05", "Infinity",
// "-Infinity" and "NaN" for the special values, and negative zero printed as "0".
// Pure functions, safe from any thread, never throw except std::bad_alloc.

#include <string>

namespace NumberText {

std::string fromFloat(float v);
std::string fromDouble(double v);

}  // namespace NumberText
