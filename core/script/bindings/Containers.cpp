/*
 * Instantiates the shared list and map member tables for concrete element, key and value types.
 * Each function only forwards its class binder to BindList or BindMap, so a change to those
 * templates reaches every container bound here.
 */
#include "core/script/bindings/Containers.h"

#include "core/script/bindings/ContainerBinding.h"
#include "engine/GameObject.h"

namespace script {
void BindListInt32(Class<std::vector<int32_t>>& c) { BindList(c); }
// The elements are raw pointers, so Contains, IndexOf and Remove compare addresses, and removing
// an element does not delete the object.
void BindListGameObject(Class<std::vector<engine::GameObject*>>& c) { BindList(c); }
void BindListInt64(Class<std::vector<int64_t>>& c) { BindList(c); }
void BindListUInt32(Class<std::vector<uint32_t>>& c) { BindList(c); }
void BindListString(Class<std::vector<std::string>>& c) { BindList(c); }
void BindListByte(Class<std::vector<uint8_t>>& c) { BindList(c); }
void BindListObject(Class<ObjectList>& c) { BindList(c); }
// Since get_Item returns a copy of the inner list, a script that adds to it must store it back
// with set_Item to change the map.
void BindMapStringListInt32(Class<std::map<std::string, std::vector<int32_t>>>& c) { BindMap(c); }
void BindMapInt32ListInt32(Class<std::map<int32_t, std::vector<int32_t>>>& c) { BindMap(c); }
void BindMapInt32ListString(Class<std::map<int32_t, std::vector<std::string>>>& c) { BindMap(c); }
void BindMapInt32ListGameObject(Class<std::map<int32_t, std::vector<engine::GameObject*>>>& c) { BindMap(c); }
void BindMapInt32Int64(Class<std::map<int32_t, int64_t>>& c) { BindMap(c); }
void BindMapStringInt32(Class<std::map<std::string, int32_t>>& c) { BindMap(c); }
void BindMapStringListByte(Class<std::map<std::string, std::vector<uint8_t>>>& c) { BindMap(c); }
void BindMapStringString(Class<std::map<std::string, std::string>>& c) { BindMap(c); }

} // namespace script
