// Small helpers shared by the message tests.
#pragma once

#include <initializer_list>
#include <string>

// Taking int lets one list mix 0xff and 'a' without narrowing errors.
inline std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

inline std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // Unsigned matters: a signed 0xff would shift to a negative index instead of 15.
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}
