#pragma once
// readableTypeName: the demangled name of a type, for error messages.

#include <string>
#include <typeindex>
#include <typeinfo>

std::string readableTypeName(const std::type_info& type);
std::string readableTypeName(std::type_index type);
