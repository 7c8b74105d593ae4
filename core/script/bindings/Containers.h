// Bindings of the system library's containers that scripts use: lists (std::vector) and maps
// (std::map) of the element types below. Scripts hold them as host objects with `Count`,
// `get_Item(i)` / `set_Item(i, v)`, `Add`, `Remove`, `Clear` (lists also `RemoveAt`,
// `Contains`, `IndexOf`; maps also `ContainsKey`, `Keys`). A list element or map value read by
// a script is a copy.
#pragma once

#include "core/script/Object.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace engine {
class GameObject;
}

namespace script {
template <class T> class Class;

void BindListInt32(Class<std::vector<int32_t>>& c);
void BindListInt64(Class<std::vector<int64_t>>& c);
void BindListUInt32(Class<std::vector<uint32_t>>& c);
void BindListString(Class<std::vector<std::string>>& c);
void BindListObject(Class<ObjectList>& c);
void BindListByte(Class<std::vector<uint8_t>>& c);
void BindMapStringListInt32(Class<std::map<std::string, std::vector<int32_t>>>& c);
void BindMapInt32ListInt32(Class<std::map<int32_t, std::vector<int32_t>>>& c);
void BindMapInt32ListString(Class<std::map<int32_t, std::vector<std::string>>>& c);
void BindListGameObject(Class<std::vector<engine::GameObject*>>& c);
void BindMapInt32ListGameObject(Class<std::map<int32_t, std::vector<engine::GameObject*>>>& c);
void BindMapInt32Int64(Class<std::map<int32_t, int64_t>>& c);
void BindMapStringInt32(Class<std::map<std::string, int32_t>>& c);
void BindMapStringListByte(Class<std::map<std::string, std::vector<uint8_t>>>& c);
void BindMapStringString(Class<std::map<std::string, std::string>>& c);
} // namespace script
