// Repairs text that is not valid UTF-8 before it reaches a message.
//
// proto3 refuses invalid UTF-8 in string fields, both on parse and (with an error log) on
// write. Text from database columns and from wire input is therefore repaired on the way
// in: every byte that does not start a well-formed sequence becomes U+FFFD, so every
// message we hold can be written and read back. Pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace Utf8Text {

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values above
// U+10FFFF).
bool IsValid(std::string_view text);

// `text` with each ill-formed byte replaced by U+FFFD; valid text comes back unchanged.
std::string Repaired(std::string_view text);

}  // namespace Utf8Text
