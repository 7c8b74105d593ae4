// Scripts of a live environment reach every host type and member they are promised
// (ScriptReachTable.inc), and the registry hands the environment its types in the list's order.
#include "core/script/AutoStaticCodeRegister.h"
#include "core/script/JSManager.h"
#include "engine/Engine.h"
#include "launcher/ScriptTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// The order matters: Check uses the value as an index into its array of names for the script.
enum Side { Type, Ctor, Static, Instance };
// Starts at 10 so that a small number such as 0 in a row's kind is taken for neither. Such a row
// is checked for its presence and side only.
enum Kind { Method = 10, Value };

// One row of the table. For a Ctor row, member holds the argument list as script text instead of a
// name.
struct Promise {
    const char* type;
    const char* member;
    Side side;
    int kind;
    // Null when the promise must hold now, otherwise a text saying what it waits for.
    const char* pending;
};

// Each REACH line of the included table becomes one initializer here, so a new promise needs a
// line in the table and no change in this file.
const Promise kPromises[] = {
#define REACH(type, member, side, kind, pending) {type, member, side, kind, pending},
#include "ScriptReachTable.inc"
#undef REACH
};

// The registry's list. Group 2 (the UI toolkit) is every public type of our toolkit, in the
// registry's order; the other groups are the list itself. pending as in the table.
struct Listed {
    // The full dotted name, compared character by character with what the registry returns.
    const char* name;
    const char* pending;
};
#define REACH_ALL "Scripts reach every host type and member they are promised"
#define UNITS "Visual units in 2D and 3D, and their action slots"
#define INPUT "Touch input, the main camera and the small scene components"
// The order of the rows is part of the test: the three lists are joined in the order they stand
// here and compared position by position with the registry.
const Listed kEngineAndSystem[] = {
    {"engine.Color", nullptr},
    {"engine.Debug", nullptr},
    {"engine.Vector3", nullptr},
    {"engine.Vector2", nullptr},
    {"engine.GameObject", nullptr},
    {"engine.Transform", nullptr},
    {"engine.Vector4", nullptr},
    {"engine.Quaternion", nullptr},
    {"System.Collections.Generic.List_Int32", nullptr},
    {"System.Collections.Generic.List_String", nullptr},
    {"System.Collections.Generic.List_Object", nullptr},
    {"System.Collections.Generic.List_GameObject", nullptr},
    {"System.Collections.Generic.Dictionary_String_List_Int32", nullptr},
    {"System.Collections.Generic.Dictionary_Int32_List_Int32", nullptr},
    {"System.Collections.Generic.Dictionary_Int32_List_String", nullptr},
    {"System.Collections.Generic.Dictionary_Int32_List_GameObject", nullptr},
    {"engine.Time", nullptr},
    {"engine.Component", nullptr},
    {"engine.Object", nullptr},
    {"System.Delegate", nullptr},
    {"engine.ParticleSystem", nullptr},
    {"engine.Behaviour", nullptr},
    {"engine.ScriptBehaviour", nullptr},
    {"Logger", nullptr},
    {"engine.QualitySettings", nullptr},
    {"engine.Application", nullptr},
};
// Comes second in the joined list, so these types must be registered after all of the engine and
// system types and before the Client ones.
const Listed kUiToolkit[] = {
    {"engine.ui.UIObject", nullptr},
    {"engine.ui.UIComponent", nullptr},
    {"engine.ui.UIText", nullptr},
    {"engine.ui.UIImage", nullptr},
    {"engine.ui.UILoader", nullptr},
    {"engine.ui.UIProgressBar", nullptr},
    {"engine.ui.UIButton", nullptr},
    {"engine.ui.UIRoot", nullptr},
    {"engine.ui.ScreenMatchMode", nullptr},
    {"engine.ui.DrawEntry", nullptr},
    {"engine.ui.UIPackage", nullptr},
    {"engine.ui.PackageItem", nullptr},
    {"engine.ui.PackageItemType", nullptr},
    {"engine.ui.LoadedResource", nullptr},
    {"engine.ui.ResourceType", nullptr},
    {"engine.ui.DestroyMethod", nullptr},
    {"engine.ui.UIToolkit", nullptr},
    {"engine.Font", nullptr},
    {"engine.ui.BaseFont", nullptr},
    {"engine.ui.DynamicFont", nullptr},
    {"engine.ui.FontManager", nullptr},
    {"engine.ui.XmlDocument", nullptr},
    {"engine.ui.XmlDocument.Element", nullptr},
    {"engine.ui.StringsSource", nullptr},
    {"engine.ui.StageCamera", nullptr},
    {"engine.Light2D", nullptr},
    {"engine.Light2DType", nullptr},
};
// Comes last in the joined list; types that are in none of the three lists may be registered only
// after these.
const Listed kClientAndGCore[] = {
    {"Client.AutoCollect", nullptr},
    {"Client.AnalysicTool", nullptr},
    {"Client.BuildinLoading", nullptr},
    {"Client.BuildinMsgbox", nullptr},
    {"Client.SafeWWW", nullptr},
    {"Client.BundleLoader", nullptr},
    {"Client.OBBUtil", nullptr},
    {"Client.TextureManager", nullptr},
    {"Client.CameraController", nullptr},
    {"Client.ComponentsWrap", nullptr},
    {"Client.EnvInit", nullptr},
    {"Client.GameLaunch", nullptr},
    {"Client.HttpTask", nullptr},
    {"Client.HttpSender", nullptr},
    {"Client.InputController", nullptr},
    {"Client.InstTrans", nullptr},
    {"Client.InstancedStaticMeshComponent", nullptr},
    {"Client.JSBehaviour", nullptr},
    {"Client.LineRendererHelp", nullptr},
    {"Client.LowMemoryManager", nullptr},
    {"Client.MapAreaController", nullptr},
    {"Client.ActionRefCamSlot", nullptr},
    {"Client.OrderRecord", nullptr},
    {"Client.ProductInfo", nullptr},
    {"Client.PlatformTools", nullptr},
    {"Client.CachedComponent", nullptr},
    {"Client.Pool", nullptr},
    {"Client.PoolTask", nullptr},
    {"Client.PoolManager", nullptr},
    {"Client.SceneConfig", nullptr},
    {"Client.PelionTools", nullptr},
    {"Client.SplitMap", nullptr},
    {"Client.UIAssetManager", nullptr},
    {"Client.VUnit", nullptr},
    {"Client.WalletLoginTools", nullptr},
    {"Client.World", nullptr},
    {"GCore.DBPool", nullptr},
    {"GCore.EthereumUtil", nullptr},
    {"GCore.GameInstance", nullptr},
    {"GCore.HtpServer", nullptr},
    {"GCore.IRedisConnect", nullptr},
    {"GCore.JSManager", nullptr},
    {"GCore.PhyHitInfo", nullptr},
    {"GCore.F64", nullptr},
    {"GCore.FVector3", nullptr},
    {"GCore.FVector4", nullptr},
    {"GCore.MonoPInvokeCallbackAttribute", nullptr},
    {"GCore.NavBuildSetting", nullptr},
    {"GCore.NativeDll", nullptr},
    {"GCore.RaknetConnection", nullptr},
    {"GCore.RuntimeSystem", nullptr},
};

// The check of one promise, run in the script: "" when kept, else what is wrong.
const char* const kCheck = R"JS(
(function (paras) {
  const [typeName, member, side, kind, args] = paras;
  let t = globalThis;
  for (const part of typeName.split('.')) {
    if (t === undefined || t === null) break;
    t = t[part];
  }
  if (t === undefined || t === null) return ['the type does not resolve'];
  if (side === 'type') return [''];
  if (side === 'ctor') {
    try { eval('(T) => new T(' + args + ')')(t); } catch (e) {
      if (String(e.message).startsWith('invalid arguments to')) return ['no public constructor takes (' + args + '): ' + e.message];
    }
    return [''];
  }
  const isStatic = side === 'static';
  const own = Object.getOwnPropertyDescriptor(t, member);
  let d = own;
  if (!isStatic) {
    if (own && !(member in (t.prototype || {}))) return ['is static, must be an instance member'];
    d = undefined;
    for (let p = t.prototype; p && !d; p = Object.getPrototypeOf(p)) d = Object.getOwnPropertyDescriptor(p, member);
    if (!d) return ['no such instance member'];
  } else if (!d) {
    for (let p = t.prototype; p; p = Object.getPrototypeOf(p))
      if (Object.getOwnPropertyDescriptor(p, member)) return ['is an instance member, must be static'];
    return ['no such static member'];
  }
  const isMethod = typeof d.value === 'function';
  if (kind === 'method' && !isMethod) return ['is not a method'];
  if (kind === 'value' && isMethod) return ['is a method, must be a property or field'];
  return [''];
})
)JS";

// Gives each test its own engine and script environment, while the registration of types is shared
// by the whole suite.
class ScriptReach : public ::testing::Test {
protected:
    // Must run before the first JSManager is made, since the environment takes its types from the
    // registry. The registry test below calls it again in the same process, so a second call must
    // not add names or change their order.
    static void SetUpTestSuite() { Client::RegisterScriptTypes(); }
    void SetUp() override {
        mEngine = std::make_unique<engine::Engine>();
        mJs = std::make_unique<GCore::JSManager>(nullptr, GCore::JSManager::Options{0});
    }
    void TearDown() override {
        // The environment is disposed and freed while the engine still exists, the reverse of
        // SetUp, because the script types stand for engine objects.
        mJs->Dispose();
        mJs.reset();
        mEngine.reset();
    }
    // Returns "" for a kept promise, else the reason. The script walks the dotted name from
    // globalThis, then looks at property descriptors, so no getter runs during the check. Instance
    // members are searched along the prototype chain, but a static member must sit on the type
    // itself; one found on the wrong side gets a message of its own.
    std::string Check(const Promise& p) {
        static const char* const sides[] = {"type", "ctor", "static", "instance"};
        // For "other" the script skips its last test, so the member may be a method or a value.
        const std::string kind = p.kind == Method ? "method" : p.kind == Value ? "value" : "other";
        // member is passed twice, as the name to look up and as constructor arguments. A Ctor row
        // with member "1, 2" makes the script evaluate new T(1, 2); only an error starting with
        // "invalid arguments to" breaks the promise, as any other error means that a constructor
        // was found and ran.
        auto r = mJs->CallFunction(kCheck, {std::string(p.type), std::string(p.member), std::string(sides[p.side]), kind,
                                            std::string(p.member)});
        // An empty result becomes a non-empty text, so a call that returned nothing counts as a
        // broken promise, not a kept one.
        return r.empty() ? std::string("no answer") : r[0].ToString();
    }
    std::unique_ptr<engine::Engine> mEngine;
    std::unique_ptr<GCore::JSManager> mJs;
};

TEST_F(ScriptReach, EveryBuiltPromiseIsKept) {
    std::size_t kept = 0, pending = 0;
    // Failures are gathered in one text instead of stopping at the first, so a single run names
    // every broken promise.
    std::string broken;
    for (const Promise& p : kPromises) {
        // Pending rows are counted for the printed summary but not checked here.
        if (p.pending) {
            ++pending;
            continue;
        }
        const std::string wrong = Check(p);
        if (wrong.empty()) {
            ++kept;
        } else {
            // A member is written as Type.member, a constructor as Type constructor(arguments),
            // since member holds the arguments there.
            broken += std::string(p.type) + (p.side == Ctor ? " constructor(" : ".") + p.member + (p.side == Ctor ? ")" : "") +
                      ": " + wrong + "\n";
        }
    }
    std::cout << "script reach: " << kept << " kept, " << pending << " pending on open issues\n";
    // Comparing with "" makes a failure print the whole gathered list.
    EXPECT_EQ(broken, "");
    // Without this, an empty table or one with every row pending would pass.
    EXPECT_GT(kept, 0u);
}

TEST_F(ScriptReach, PendingPromisesAreNotYetKept) {
    // A pending mark on a kept promise hides it from the check above; remove the mark instead.
    for (const Promise& p : kPromises) {
        // Only static and instance members are held to this rule; a pending type or constructor is
        // passed over even when scripts can reach it.
        if (!p.pending || p.side == Type || p.side == Ctor) continue;
        EXPECT_NE(Check(p), "") << p.type << "." << p.member << " is reached: remove its mark \"" << p.pending << "\"";
    }
}

// Compares the registry with the three lists joined together: the listed types must fill the front
// of the registry in the same order, and none of them may turn up again behind it.
TEST(RegistryOrder, ListedTypesComeInTheListsOrderAndEveryOtherTypeAfterThem) {
    Client::RegisterScriptTypes();
    // The position in this list is what the test is about, so it is never sorted.
    const auto names = AutoStaticCodeRegister::TypeNames();
    std::vector<std::string> listed;
    std::set<std::string> pendingNames;
    for (const Listed& l : kEngineAndSystem) {
        listed.push_back(l.name);
        if (l.pending) pendingNames.insert(l.name);
    }
    for (const Listed& l : kUiToolkit) {
        listed.push_back(l.name);
        if (l.pending) pendingNames.insert(l.name);
    }
    for (const Listed& l : kClientAndGCore) {
        listed.push_back(l.name);
        if (l.pending) pendingNames.insert(l.name);
    }
    // The vector keeps the order for the comparison, the set answers whether a name is listed at
    // all.
    const std::set<std::string> listedSet(listed.begin(), listed.end());

    // Every listed type that is built is registered, in the list's order, before any other.
    std::vector<std::string> expected;
    for (const std::string& n : listed) {
        const bool present = std::find(names.begin(), names.end(), n) != names.end();
        // A pending type may be absent; one without a mark may not.
        if (!pendingNames.count(n)) {
            EXPECT_TRUE(present) << n << " is listed and built but not registered";
        }
        // Absent types are left out, so a gap does not shift the rest: with A, B, C listed and B
        // unregistered, A, C is expected, and only B is reported.
        if (present) expected.push_back(n);
    }
    // Guards the iterator arithmetic below. A name that stands twice in the lists is counted twice
    // here and could make expected longer than the registry.
    ASSERT_GE(names.size(), expected.size());
    const std::vector<std::string> head(names.begin(), names.begin() + std::ptrdiff_t(expected.size()));
    EXPECT_EQ(head, expected);
    // Behind the front part no listed name may appear, which also catches a listed type that was
    // registered twice.
    for (std::size_t i = expected.size(); i < names.size(); ++i) {
        EXPECT_FALSE(listedSet.count(names[i])) << names[i] << " is listed but registered among the other types";
    }
    // A pending listed type that is registered must lose its mark.
    for (const std::string& n : pendingNames) {
        EXPECT_EQ(std::find(names.begin(), names.end(), n), names.end()) << n << " is registered: remove its pending mark";
    }
}

}  // namespace
