// LibraryText: the texts the native library handed to host code, by their address.
//
// Whoever receives a library text that a script may later pass back as an address (the row
// hook's table name, a facade member that returns the raw pointer) records it here at once,
// while it is valid. `DBPool::UTF8ToString` then answers from the copy, so a script-given
// address is never read: one that was not recorded is refused. The most recent 256 texts are
// kept; a newer text at the same address replaces the older one. Any thread; locked inside.
#pragma once

#include <optional>
#include <string>

namespace GCore::LibraryText {

// Copies `text` (up to its NUL) under its address; null is ignored.
void remember(const char* text);
// The copy recorded under `text`'s address, if any.
std::optional<std::string> lookup(const char* text);

}  // namespace GCore::LibraryText
