#include "core/script/AutoStaticCodeRegister.h"

#include "core/net/HttpSender.h"
#include "core/net/RaknetConnection.h"
#include "core/net/SocketState.h"

#include "core/script/JSManager.h"
#include "core/script/JsEnv.h"
#include "core/script/bindings/Containers.h"
#include "core/script/bindings/HostTypes.h"
#include "core/storage/DBPool.h"
#include "core/world/F64.h"
#include "core/world/FVector3.h"
#include "core/world/FVector4.h"
#include "core/world/MonoPInvokeCallbackAttribute.h"
#include "core/world/NavBuildSetting.h"
#include "core/world/PhyHitInfo.h"
#include "foundation/Logger.h"
#include "core/world/GameInstance.h"
#include "core/world/HtpServer.h"
#include "core/world/IRedisConnect.h"
#include "core/world/NativeDll.h"
#include "core/world/NativeDllBinding.h"
#include "core/world/RuntimeSystem.h"

#include <array>
#include <map>
#include <stdexcept>
#include <string>

namespace {

using script::Entry;
using script::Kind;
using script::TypeEntry;
using Group = AutoStaticCodeRegister::Group;

// A reserved line for a type of an upper layer, filled through FillSlot.
TypeEntry Slot(const char* fullName) { return TypeEntry{fullName, nullptr, nullptr, Kind::Class}; }

std::map<std::string, TypeEntry>& Filled() {
    static std::map<std::string, TypeEntry> filled;
    return filled;
}

// The registry table, in registration order. One line per bound type: the C++ type, its
// binding, the script's full name and, for value types, how values cross.
//
// Group 1: engine and system library types. The engine's types join at their places in the
// list (colour, debug output, vectors, scene object, transform, ...) as the engine layer
// offers them.
std::vector<TypeEntry> EngineAndSystem() {
    return {
        Entry<std::vector<int32_t>, &script::BindListInt32>("System.Collections.Generic.List_Int32"),
        Entry<std::vector<std::string>, &script::BindListString>("System.Collections.Generic.List_String"),
        Entry<script::ObjectList, &script::BindListObject>("System.Collections.Generic.List_Object"),
        Entry<std::map<std::string, std::vector<int32_t>>, &script::BindMapStringListInt32>(
            "System.Collections.Generic.Dictionary_String_List_Int32"),
        Entry<std::map<int32_t, std::vector<int32_t>>, &script::BindMapInt32ListInt32>(
            "System.Collections.Generic.Dictionary_Int32_List_Int32"),
        Entry<std::map<int32_t, std::vector<std::string>>, &script::BindMapInt32ListString>(
            "System.Collections.Generic.Dictionary_Int32_List_String"),
        Entry<Logger, &script::BindLogger>("Logger"),
        Entry<SocketState, &BindSocketState>("SocketState", Kind::Enum),
        // Containers that cross in callbacks and query results.
        Entry<std::vector<int64_t>, &script::BindListInt64>("System.Collections.Generic.List_Int64"),
        Entry<std::vector<uint32_t>, &script::BindListUInt32>("System.Collections.Generic.List_UInt32"),
        Entry<std::vector<uint8_t>, &script::BindListByte>("System.Collections.Generic.List_Byte"),
        Entry<std::map<int32_t, int64_t>, &script::BindMapInt32Int64>("System.Collections.Generic.Dictionary_Int32_Int64"),
        // The content loader's use states and script-module map.
        Entry<std::map<std::string, int32_t>, &script::BindMapStringInt32>(
            "System.Collections.Generic.Dictionary_String_Int32"),
        Entry<std::map<std::string, std::vector<uint8_t>>, &script::BindMapStringListByte>(
            "System.Collections.Generic.Dictionary_String_List_Byte"),
        // Arrays the game instance's queries return.
        Entry<GCore::PhyHitInfoArray, &GCore::BindPhyHitInfoArray>("System.Array_PhyHitInfo"),
        Entry<GCore::FVector3Array, &GCore::BindFVector3Array>("System.Array_FVector3"),
    };
}

// Group 3: namespace Client.
std::vector<TypeEntry> ClientTypes() {
    return {
        Entry<Client::HttpTask, &Client::BindHttpTask>("Client.HttpTask"),
        Entry<Client::HttpSender, &Client::BindHttpSender>("Client.HttpSender"),
    };
}

// Group 4: namespace GCore.
std::vector<TypeEntry> GCoreTypes() {
    return {
        Entry<GCore::DBPool, &GCore::BindDBPool>("GCore.DBPool"),
        Slot("GCore.EthereumUtil"), // platform/
        Entry<GCore::GameInstance, &GCore::BindGameInstance>("GCore.GameInstance"),
        Entry<GCore::HtpServer, &GCore::BindHtpServer>("GCore.HtpServer"),
        Entry<GCore::IRedisConnect, &GCore::BindIRedisConnect>("GCore.IRedisConnect"),
        Entry<GCore::JSManager, &GCore::BindJSManager>("GCore.JSManager"),
        Entry<GCore::PhyHitInfo, &script::BindPhyHitInfo>("GCore.PhyHitInfo", Kind::Boxed),
        Entry<GCore::F64, &script::BindF64>("GCore.F64", Kind::Boxed),
        Entry<GCore::FVector3, &script::BindFVector3>("GCore.FVector3", Kind::ByValue),
        Entry<GCore::FVector4, &script::BindFVector4>("GCore.FVector4", Kind::ByValue),
        Entry<GCore::MonoPInvokeCallbackAttribute, &script::BindMonoPInvokeCallbackAttribute>("GCore.MonoPInvokeCallbackAttribute"),
        Entry<GCore::NavBuildSetting, &script::BindNavBuildSetting>("GCore.NavBuildSetting", Kind::Boxed),
        Entry<GCore::NativeDll, &GCore::BindNativeDll>("GCore.NativeDll", Kind::Static),
        Entry<GCore::RaknetConnection, &GCore::BindRaknetConnection>("GCore.RaknetConnection"),
        Entry<GCore::RuntimeSystem, &GCore::BindRuntimeSystem>("GCore.RuntimeSystem"),
    };
}

std::array<std::vector<TypeEntry>, 4>& Extra() {
    static std::array<std::vector<TypeEntry>, 4> extra;
    return extra;
}

std::vector<TypeEntry> Table() {
    std::vector<TypeEntry> table = EngineAndSystem();
    auto append = [&table](const std::vector<TypeEntry>& more) { table.insert(table.end(), more.begin(), more.end()); };
    append(Extra()[0]);
    append(Extra()[1]);
    append(ClientTypes());
    append(Extra()[2]);
    for (const TypeEntry& entry : GCoreTypes()) {
        if (entry.load) {
            table.push_back(entry);
        } else if (auto it = Filled().find(entry.fullName); it != Filled().end()) {
            table.push_back(it->second);
        }
    }
    append(Extra()[3]);
    return table;
}

} // namespace

void AutoStaticCodeRegister::Register(script::JsEnv& env) {
    for (const TypeEntry& entry : Table()) env.RegisterType(entry);
}

void AutoStaticCodeRegister::AddTypes(Group group, std::vector<TypeEntry> entries) {
    auto& slot = Extra()[std::size_t(group) - 1];
    slot.insert(slot.end(), entries.begin(), entries.end());
}

void AutoStaticCodeRegister::FillSlot(TypeEntry entry) {
    for (const TypeEntry& line : GCoreTypes()) {
        if (!line.load && std::string(line.fullName) == entry.fullName) {
            Filled()[entry.fullName] = entry;
            return;
        }
    }
    throw std::invalid_argument(std::string("the registry reserves no line for ") + entry.fullName);
}

std::vector<std::string> AutoStaticCodeRegister::TypeNames() {
    std::vector<std::string> names;
    for (const TypeEntry& entry : Table()) names.push_back(entry.fullName);
    return names;
}
