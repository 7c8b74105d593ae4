/*
 * Builds the ordered list of host types given to a script environment, merging lines fixed here
 * with lines that upper layers hand in at start-up. The handed-in lines go to three process-wide
 * stores: fillings for reserved names, the growing toolkit list and a tail sorted by name. Table
 * merges the fixed groups with these stores afresh on each call; Register and TypeNames both read
 * its result and so agree on the order. AddTypes and FillSlot must run before Register, which
 * passes on only what the stores hold at that moment. The stores have no lock.
 */
#include "core/script/AutoStaticCodeRegister.h"

#include "core/net/HttpSender.h"
#include "core/net/RaknetConnection.h"
#include "core/net/SocketState.h"

#include "core/script/JSManager.h"
#include "core/script/JsEnv.h"
#include "core/script/bindings/Containers.h"
#include "core/script/bindings/EngineTypes.h"
#include "core/script/bindings/HostTypes.h"
#include "core/script/bindings/TimeHelperBinding.h"
#include "core/script/bindings/WebRequestBinding.h"
#include "core/storage/DBPool.h"
#include "core/world/F64.h"
#include "core/world/FVector3.h"
#include "core/world/FVector4.h"
#include "core/world/MonoPInvokeCallbackAttribute.h"
#include "core/world/NavBuildSetting.h"
#include "core/world/PhyHitInfo.h"
#include "foundation/Logger.h"
#include "foundation/TimeHelper.h"
#include "engine/WebRequest.h"
#include "engine/mesh/Mesh.h"
#include "core/world/GameInstance.h"
#include "core/world/HtpServer.h"
#include "core/world/IRedisConnect.h"
#include "core/world/NativeDll.h"
#include "core/world/NativeDllBinding.h"
#include "core/world/RuntimeSystem.h"
#include "engine/Application.h"
#include "engine/Behaviour.h"
#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "engine/ParticleSystem.h"
#include "engine/QualitySettings.h"
#include "engine/Texture.h"
#include "engine/Time.h"
#include "engine/Transform.h"
#include "engine/ui/Font.h"
#include "engine/ui/Light2D.h"
#include "engine/ui/StageCamera.h"
#include "engine/ui/Strings.h"
#include "engine/ui/UIPackage.h"
#include "engine/ui/UIRoot.h"
#include "engine/ui/UIToolkit.h"
#include "engine/ui/UIWidgets.h"
#include "core/script/bindings/UiTypes.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>

namespace {

using script::Entry;
using script::Kind;
using script::TypeEntry;
using Group = AutoStaticCodeRegister::Group;

// A reserved line for a type of an upper layer; the layer fills it through AddTypes or
// FillSlot, and until then the type is simply absent.
TypeEntry Slot(const char* fullName) { return TypeEntry{fullName, nullptr, nullptr, Kind::Class}; }

// Lines given for reserved names, keyed by full name. The static is built on first use, so a call
// made during another file's static initialisation still finds it ready. The key is a copy, but
// the stored line keeps the caller's fullName pointer, so that text must outlive every later use
// of the registry; a string literal does.
std::map<std::string, TypeEntry>& Filled() {
    static std::map<std::string, TypeEntry> filled;
    return filled;
}

// The registry table, in registration order. One line per bound type: the C++ type, its
// binding, the script's full name and, for value types, how values cross.
//
// Group 1: engine and system library types, in the list's order.
std::vector<TypeEntry> EngineAndSystem() {
    using namespace engine;
    // A container's script name spells out its C++ type: std::map<int32_t,
    // std::vector<std::string>> becomes Dictionary_Int32_List_String. The kind has to be chosen
    // per type, not per family: Vector3 and Vector4 cross by value, while Vector2 is boxed. A line
    // without a second argument takes Entry's default kind.
    return {
        Entry<Color, &script::BindColor>("engine.Color", Kind::Boxed),
        Entry<Debug, &script::BindDebug>("engine.Debug", Kind::Static),
        Entry<Vector3, &script::BindVector3>("engine.Vector3", Kind::ByValue),
        Entry<Vector2, &script::BindVector2>("engine.Vector2", Kind::Boxed),
        Entry<GameObject, &script::BindGameObject>("engine.GameObject"),
        Entry<Transform, &script::BindTransform>("engine.Transform"),
        Entry<Vector4, &script::BindVector4>("engine.Vector4", Kind::ByValue),
        Entry<Quaternion, &script::BindQuaternion>("engine.Quaternion", Kind::ByValue),
        Entry<std::vector<int32_t>, &script::BindListInt32>("System.Collections.Generic.List_Int32"),
        Entry<std::vector<std::string>, &script::BindListString>("System.Collections.Generic.List_String"),
        Entry<script::ObjectList, &script::BindListObject>("System.Collections.Generic.List_Object"),
        Entry<std::vector<GameObject*>, &script::BindListGameObject>("System.Collections.Generic.List_GameObject"),
        Entry<std::map<std::string, std::vector<int32_t>>, &script::BindMapStringListInt32>(
            "System.Collections.Generic.Dictionary_String_List_Int32"),
        Entry<std::map<int32_t, std::vector<int32_t>>, &script::BindMapInt32ListInt32>(
            "System.Collections.Generic.Dictionary_Int32_List_Int32"),
        Entry<std::map<int32_t, std::vector<std::string>>, &script::BindMapInt32ListString>(
            "System.Collections.Generic.Dictionary_Int32_List_String"),
        Entry<std::map<int32_t, std::vector<GameObject*>>, &script::BindMapInt32ListGameObject>(
            "System.Collections.Generic.Dictionary_Int32_List_GameObject"),
        Entry<Time, &script::BindTime>("engine.Time", Kind::Static),
        Entry<Component, &script::BindComponent>("engine.Component"),
        Entry<engine::Object, &script::BindObject>("engine.Object"),
        Entry<script::DelegateBase, &script::BindDelegateBase>("System.Delegate", Kind::Static),
        Entry<ParticleSystem, &script::BindParticleSystem>("engine.ParticleSystem"),
        Entry<Behaviour, &script::BindBehaviour>("engine.Behaviour"),
        Entry<ScriptBehaviour, &script::BindScriptBehaviour>("engine.ScriptBehaviour"),
        Entry<Logger, &script::BindLogger>("Logger"),
        Entry<QualitySettings, &script::BindQualitySettings>("engine.QualitySettings", Kind::Static),
        Entry<Application, &script::BindApplication>("engine.Application", Kind::Static),
    };
}

// Group 3: namespace Client, in the list's order. HttpTask and HttpSender are the core's own;
// every other line is reserved for the upper layer that builds the type.
std::vector<TypeEntry> ClientTypes() {
    // A line's place here fixes its place in the registration order, whenever its layer fills it:
    // World filled before Pool still comes after Pool. With nothing filled, the group yields just
    // HttpTask and HttpSender. Turning a Slot into an Entry makes Reserved answer false for that
    // name, so a layer that still passes it to FillSlot gets an exception.
    return {
        Slot("Client.AutoCollect"),
        Slot("Client.AnalysicTool"),
        Slot("Client.BuildinLoading"),
        Slot("Client.BuildinMsgbox"),
        Slot("Client.SafeWWW"),
        Slot("Client.BundleLoader"),
        Slot("Client.OBBUtil"),
        Slot("Client.TextureManager"),
        Slot("Client.CameraController"),
        Slot("Client.ComponentsWrap"),
        Slot("Client.EnvInit"),
        Slot("Client.GameLaunch"),
        Entry<Client::HttpTask, &Client::BindHttpTask>("Client.HttpTask"),
        Entry<Client::HttpSender, &Client::BindHttpSender>("Client.HttpSender"),
        Slot("Client.InputController"),
        Slot("Client.InstTrans"),
        Slot("Client.InstancedStaticMeshComponent"),
        Slot("Client.JSBehaviour"),
        Slot("Client.LineRendererHelp"),
        Slot("Client.LowMemoryManager"),
        Slot("Client.MapAreaController"),
        Slot("Client.ActionRefCamSlot"),
        Slot("Client.OrderRecord"),
        Slot("Client.ProductInfo"),
        Slot("Client.PlatformTools"),
        Slot("Client.CachedComponent"),
        Slot("Client.Pool"),
        Slot("Client.PoolTask"),
        Slot("Client.PoolManager"),
        Slot("Client.SceneConfig"),
        Slot("Client.PelionTools"),
        Slot("Client.SplitMap"),
        Slot("Client.UIAssetManager"),
        Slot("Client.VUnit"),
        Slot("Client.WalletLoginTools"),
        Slot("Client.World"),
    };
}

// Group 4: namespace GCore.
std::vector<TypeEntry> GCoreTypes() {
    // EthereumUtil is the one reserved line of this group. Once filled, it registers between
    // DBPool and GameInstance; until then GameInstance directly follows DBPool.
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

// Types outside the list: they reach scripts too, after every listed type, so that adding
// one never moves a listed type. The core's own come first, in this order; the upper layers'
// follow, ordered by full name whatever the order of their start-up calls.
std::vector<TypeEntry> CoreOffList() {
    // A line added here shifts only the off-list types behind it, among them the whole upper-layer
    // tail. The System.Array_ names belong to array types of their own: Array_FVector3 is bound to
    // GCore::FVector3Array, while List_Vector3 is a std::vector of engine::Vector3.
    return {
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
        // Engine enums that engine members return.
        Entry<engine::RuntimePlatform, &script::BindRuntimePlatform>("engine.RuntimePlatform", Kind::Enum),
        Entry<engine::NetworkReachability, &script::BindNetworkReachability>("engine.NetworkReachability", Kind::Enum),
        // The 2D texture and its filter, which upper layers hand to scripts (a QR code, icons).
        Entry<engine::FilterMode, &script::BindFilterMode>("engine.FilterMode", Kind::Enum),
        Entry<engine::Texture2D, &script::BindTexture2D>("engine.Texture2D"),
        // What the UI toolkit's members return: its lists and font table, and the assets its
        // packages load.
        Entry<std::vector<std::shared_ptr<engine::ui::UIObject>>, &script::BindListUIObject>(
            "System.Collections.Generic.List_UIObject"),
        Entry<std::vector<engine::ui::UIPackage*>, &script::BindListUIPackage>("System.Collections.Generic.List_UIPackage"),
        Entry<std::vector<engine::ui::PackageItem*>, &script::BindListPackageItem>(
            "System.Collections.Generic.List_PackageItem"),
        Entry<std::vector<engine::ui::DrawEntry>, &script::BindListDrawEntry>("System.Collections.Generic.List_DrawEntry"),
        Entry<std::vector<engine::ui::XmlDocument::Element>, &script::BindListXmlElement>(
            "System.Collections.Generic.List_XmlDocument_Element"),
        Entry<std::map<std::string, std::string>, &script::BindMapStringString>(
            "System.Collections.Generic.Dictionary_String_String"),
        Entry<std::map<std::string, std::shared_ptr<engine::ui::BaseFont>>, &script::BindMapStringBaseFont>(
            "System.Collections.Generic.Dictionary_String_BaseFont"),
        Entry<engine::Asset, &script::BindAsset>("engine.Asset"),
        Entry<engine::TextAsset, &script::BindTextAsset>("engine.TextAsset"),
        // Script-callable statics.
        Entry<TimeHelper, &script::BindTimeHelper>("TimeHelper", Kind::Static),
        // The engine's web request, as a fetch's result is read.
        Entry<engine::WebRequest, &script::BindWebRequest>("engine.WebRequest"),
        // The rectangle that limits take (the camera rig's).
        Entry<engine::Rect, &script::BindRect>("engine.Rect", Kind::Boxed),
        // Meshes: the mesh, its filter, the values and lists its channels cross as.
        Entry<engine::Color32, &script::BindColor32>("engine.Color32", Kind::Boxed),
        Entry<engine::Bounds, &script::BindBounds>("engine.Bounds", Kind::Boxed),
        Entry<engine::IndexFormat, &script::BindIndexFormat>("engine.IndexFormat", Kind::Enum),
        Entry<std::vector<engine::Vector2>, &script::BindListVector2>("System.Collections.Generic.List_Vector2"),
        Entry<std::vector<engine::Vector3>, &script::BindListVector3>("System.Collections.Generic.List_Vector3"),
        Entry<std::vector<engine::Vector4>, &script::BindListVector4>("System.Collections.Generic.List_Vector4"),
        Entry<std::vector<engine::Color32>, &script::BindListColor32>("System.Collections.Generic.List_Color32"),
        Entry<engine::Mesh, &script::BindMesh>("engine.Mesh"),
        Entry<engine::MeshFilter, &script::BindMeshFilter>("engine.MeshFilter"),
        Entry<std::vector<engine::MeshFilter*>, &script::BindListMeshFilter>("System.Collections.Generic.List_MeshFilter"),
    };
}

// Group 2: every public type of our UI toolkit (engine/ui/), in this order. Upper layers may
// append toolkit types of their own after these (AddTypes with Group::UiToolkit).
std::vector<TypeEntry> UiToolkitTypes() {
    using namespace engine::ui;
    // Group and name prefix are independent: engine.Font and engine.Light2D belong to this group
    // although their names lack the ui part. This list is read once, to seed the store in
    // UiToolkit().
    return {
        Entry<UIObject, &script::BindUIObject>("engine.ui.UIObject"),
        Entry<UIComponent, &script::BindUIComponent>("engine.ui.UIComponent"),
        Entry<UIText, &script::BindUIText>("engine.ui.UIText"),
        Entry<UIImage, &script::BindUIImage>("engine.ui.UIImage"),
        Entry<UILoader, &script::BindUILoader>("engine.ui.UILoader"),
        Entry<UIProgressBar, &script::BindUIProgressBar>("engine.ui.UIProgressBar"),
        Entry<UIButton, &script::BindUIButton>("engine.ui.UIButton"),
        Entry<UIRoot, &script::BindUIRoot>("engine.ui.UIRoot"),
        Entry<ScreenMatchMode, &script::BindScreenMatchMode>("engine.ui.ScreenMatchMode", Kind::Enum),
        Entry<DrawEntry, &script::BindDrawEntry>("engine.ui.DrawEntry", Kind::Boxed),
        Entry<UIPackage, &script::BindUIPackage>("engine.ui.UIPackage"),
        Entry<PackageItem, &script::BindPackageItem>("engine.ui.PackageItem"),
        Entry<PackageItemType, &script::BindPackageItemType>("engine.ui.PackageItemType", Kind::Enum),
        Entry<LoadedResource, &script::BindLoadedResource>("engine.ui.LoadedResource", Kind::Boxed),
        Entry<ResourceType, &script::BindResourceType>("engine.ui.ResourceType", Kind::Enum),
        Entry<DestroyMethod, &script::BindDestroyMethod>("engine.ui.DestroyMethod", Kind::Enum),
        Entry<UIToolkit, &script::BindUIToolkit>("engine.ui.UIToolkit"),
        Entry<engine::Font, &script::BindFont>("engine.Font"),
        Entry<BaseFont, &script::BindBaseFont>("engine.ui.BaseFont"),
        Entry<DynamicFont, &script::BindDynamicFont>("engine.ui.DynamicFont"),
        Entry<FontManager, &script::BindFontManager>("engine.ui.FontManager", Kind::Static),
        Entry<XmlDocument, &script::BindXmlDocument>("engine.ui.XmlDocument"),
        Entry<XmlDocument::Element, &script::BindXmlElement>("engine.ui.XmlDocument.Element", Kind::Boxed),
        Entry<StringsSource, &script::BindStringsSource>("engine.ui.StringsSource", Kind::Static),
        Entry<StageCamera, &script::BindStageCamera>("engine.ui.StageCamera"),
        Entry<engine::Light2D, &script::BindLight2D>("engine.Light2D"),
        Entry<engine::Light2DType, &script::BindLight2DType>("engine.Light2DType", Kind::Enum),
    };
}

// The one listed group kept as a lasting, changeable vector; the other groups are rebuilt on each
// use. AddTypes appends to this same vector, so an added toolkit type registers after the built-in
// ones and still ahead of the Client group.
std::vector<TypeEntry>& UiToolkit() {
    static std::vector<TypeEntry> types = UiToolkitTypes();
    return types;
}

// The map's key order is what makes the tail independent of the start-up calls. Strings compare
// byte by byte, so upper case sorts before lower case: a name starting with "Client." precedes one
// starting with "engine.", whichever was added first.
std::map<std::string, TypeEntry>& UpperOffList() {
    static std::map<std::string, TypeEntry> types;
    return types;
}

// Tells whether a name has a line still waiting for its binding in the fixed table. It looks at
// the table, not at Filled, so a name stays reserved after it has been filled, and a repeated call
// takes the same path into Keep. Only groups 3 and 4 are searched, as they hold all the Slot
// lines; a Slot put in another group could never be filled unless this loop covered that group
// too.
bool Reserved(const std::string& fullName) {
    for (const auto& group : {ClientTypes(), GCoreTypes()}) {
        for (const TypeEntry& line : group) {
            // A null load marks a Slot line. Client.HttpTask carries its own binding, so it is not
            // reserved.
            if (!line.load && fullName == line.fullName) return true;
        }
    }
    return false;
}

// Merges all sources into one list by value, so callers hold a snapshot that later additions do
// not change. Each line in the result has a binding: unfilled slots are dropped here, and AddTypes
// and FillSlot refuse lines without one.
std::vector<TypeEntry> Table() {
    std::vector<TypeEntry> table;
    auto append = [&table](const std::vector<TypeEntry>& group) {
        for (const TypeEntry& entry : group) {
            if (entry.load) {
                table.push_back(entry);
            } else if (auto it = Filled().find(entry.fullName); it != Filled().end()) {
                // The layer's whole line replaces the slot at the slot's position, its kind
                // included, so the Kind::Class that Slot writes is only a placeholder.
                table.push_back(it->second);
            }
        }
    };
    // The order of these calls is the registration order. The off-list types have to stay last, or
    // adding one would move the listed types after it.
    append(EngineAndSystem());
    append(UiToolkit());
    append(ClientTypes());
    append(GCoreTypes());
    append(CoreOffList());
    for (const auto& [name, entry] : UpperOffList()) table.push_back(entry);
    return table;
}

} // namespace

// Passes the current table to one environment. Lines added afterwards reach only environments
// registered later. The entries live in a temporary that ends with the loop, so a pointer to one
// of them would dangle afterwards.
void AutoStaticCodeRegister::Register(script::JsEnv& env) {
    for (const TypeEntry& entry : Table()) env.RegisterType(entry);
}

namespace {

// The same line given again (a layer's start-up run twice, tests) changes nothing; another
// type under a name already taken is a clash the registry must not hide.
template <class Store> void Keep(Store& store, const TypeEntry& entry) {
    // Two lines count as the same type when both info and load match; no other field is compared.
    auto same = [&entry](const TypeEntry& other) { return other.info == entry.info && other.load == entry.load; };
    auto it = store.find(entry.fullName);
    // The lookup comes first because emplace on a taken key leaves the old line in place without
    // an error, which would hide a clash.
    if (it == store.end()) {
        store.emplace(entry.fullName, entry);
    } else if (!same(it->second)) {
        throw std::invalid_argument(std::string("the registry already holds another type named ") + entry.fullName);
    }
}

} // namespace

// Sorts each line into one of the three stores as it is checked. When a line throws, the ones
// before it in the list stay registered; giving them again later is harmless, because an identical
// line changes nothing.
void AutoStaticCodeRegister::AddTypes(Group group, std::vector<TypeEntry> entries) {
    for (const TypeEntry& entry : entries) {
        // The name is tested before Reserved turns it into a std::string, which a null pointer
        // must not reach. The binding is tested because Table adds filled and off-list lines
        // without looking at their load again.
        if (!entry.fullName || !entry.load) throw std::invalid_argument("a registry line needs a full name and a binding");
        // This test has to precede the group test: otherwise a reserved Client name passed with
        // Group::UiToolkit would join the toolkit group and leave its own slot empty.
        if (Reserved(entry.fullName)) {
            Keep(Filled(), entry);
        } else if (group == Group::UiToolkit) {
            auto& toolkit = UiToolkit();
            // Names are compared as text, since fullName is a plain character pointer and equal
            // names may sit at different addresses. The search covers the built-in toolkit types
            // as well as those added earlier.
            auto it = std::find_if(toolkit.begin(), toolkit.end(),
                                   [&entry](const TypeEntry& t) { return std::string(t.fullName) == entry.fullName; });
            if (it == toolkit.end()) {
                // Toolkit additions keep the order of the calls, unlike the off-list names, which
                // get sorted.
                toolkit.push_back(entry);
            } else if (it->info != entry.info || it->load != entry.load) {
                throw std::invalid_argument(std::string("the registry already holds another type named ") + entry.fullName);
            }
        } else {
            Keep(UpperOffList(), entry);
        }
    }
}

void AutoStaticCodeRegister::FillSlot(TypeEntry entry) {
    // The short-circuit keeps a null name away from Reserved, and the message below replaces it
    // with a placeholder for the same reason. A missing binding is reported with this same
    // message, even when the name is reserved.
    if (!entry.fullName || !entry.load || !Reserved(entry.fullName)) {
        throw std::invalid_argument(std::string("the registry reserves no line for ") + (entry.fullName ? entry.fullName : "(null)"));
    }
    Keep(Filled(), entry);
}

// Reads the same merged table as Register, so it shows what an environment made now would receive.
// Unfilled reserved names are absent, and the names are copied, so the result does not depend on
// the table.
std::vector<std::string> AutoStaticCodeRegister::TypeNames() {
    std::vector<std::string> names;
    for (const TypeEntry& entry : Table()) names.push_back(entry.fullName);
    return names;
}
