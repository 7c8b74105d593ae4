// One script environment: a global (realm) of the thread's shared engine context, with its
// module loader, the bound host types, the registered callback shapes, the patch table, the
// host objects scripts hold and the inspector.
//
// Owns its global and everything rooted in it; borrows the module loader for its whole life.
// Main (owning) thread only. Script errors reach the host as `script::ScriptError` (engine
// message, script stack); other failures are std::runtime_error / std::invalid_argument.
//
// Module names. `import` specifiers and `require(name)` resolve the same way: a name starting
// with "./" or "../" is taken relative to the folder of the module that imports it (for
// `require`, relative to the root), any other name from the root of the module map; ".js" is
// appended when the last path segment has no extension. The result goes to the loader, which
// applies its own lookup key (the game's loader lower-cases it and turns every ".mjs" into
// ".js"). So `require('GI')` asks the loader for "GI.js" and the game's loader reads "gi.js";
// `import './util.mjs'` inside "lib/main.js" asks for "lib/util.mjs" and reads "lib/util.js".
// `require` evaluates the module at once and returns its namespace object; a module is
// evaluated once per environment (by the loader's debug path), later requests share it.
//
// Scripts reach bound types as globals by their full names: `GCore.FVector3`, `Logger`,
// `System.Collections.Generic.List_Int32`. A type is loaded (its member table built) the first
// time a script reads it.
#pragma once

#include "core/script/JsApi.h"
#include "core/script/Object.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace script {

class Inspector;
struct MemberRecord;
struct ClassRecord;
struct TypeEntry;

// A callback shape as the registration compares it: parameter and result types without
// references or const, so action(const std::string&) is the shape action(text).
template <class Sig> struct ShapeOf;
template <class R, class... A> struct ShapeOf<R(A...)> {
    using type = std::remove_cvref_t<R>(std::remove_cvref_t<A>...);
};

class ModuleLoader {
public:
    virtual ~ModuleLoader() = default;
    virtual bool FileExists(const std::string& filepath) = 0;
    // Sets `debugpath` to the module's name for stacks and the inspector. Throws when absent.
    virtual std::string ReadFile(const std::string& filepath, std::string& debugpath) = 0;
};

// What other threads may see of an environment: its thread and the calls they hand it.
struct EnvShared {
    std::mutex mutex;
    bool alive = true;
    std::thread::id thread;
    std::vector<std::function<void()>> posted;
};

// A script value the host keeps alive (see ScriptRef).
struct RootSlot {
    RootSlot(JsEnv* env, const JS::Value& v);
    ~RootSlot();
    RootSlot(const RootSlot&) = delete;
    RootSlot& operator=(const RootSlot&) = delete;
    JsEnv* env;
    std::shared_ptr<EnvShared> shared;
    JS::Heap<JS::Value> value;
};

// Hands `call` to the environment's thread, which runs it at its next Tick. False when the
// environment is gone.
bool PostToScriptThread(const std::shared_ptr<EnvShared>& shared, std::function<void()> call);

class JsEnv {
public:
    // Inspector port: 0 turns it off; kEphemeralPort binds a free port (tests), read back
    // through `InspectorPort()`.
    static constexpr int kEphemeralPort = -1;
    struct Options {
        int InspectorPort = 0;
        // Where the inspector writes its token, readable by the owner only (empty: nowhere).
        std::string InspectorTokenFile;
        // The environment's own start-up modules: each one the loader has is evaluated, in
        // order, while the environment is made.
        std::vector<std::string> StartupModules{"env/startup.js"};
        // Register the registry's types (AutoStaticCodeRegister) while the environment is made.
        bool UseRegistry = true;
    };

    JsEnv(ModuleLoader& loader, Options options);
    ~JsEnv();
    JsEnv(const JsEnv&) = delete;
    JsEnv& operator=(const JsEnv&) = delete;

    // Drops every script value, module, bound class and patch, collects the global and
    // releases the host objects scripts held. Idempotent; nothing else may be called after.
    void Dispose();
    bool Disposed() const { return mDisposed; }
    // True while one of this environment's scripts is running (the context is in its realm).
    bool Running() const;
    // The script `typeof` of a value.
    std::string TypeOf(const ScriptRef& value) const;
    JSContext* Context() const { return mCx; }
    JSObject* Global() const { return mGlobal ? mGlobal->get() : nullptr; }

    // Registration. The registry calls RegisterType for each of its types; tests and tools may
    // add their own. A full name may be registered once (std::invalid_argument otherwise).
    void RegisterType(const TypeEntry& entry);
    template <class Sig> void UsingShape() { AddShape(std::type_index(typeid(typename ShapeOf<Sig>::type))); }
    bool HasShape(std::type_index sig) const;
    const std::vector<std::type_index>& Shapes() const { return mShapes; }

    // Evaluates `code` as a classic script named `chunkName`; `require` is available.
    ScriptRef Evaluate(const std::string& code, const std::string& chunkName);
    // Evaluates `code`, whose value must be a function, as a host delegate of shape `Sig`.
    template <class Sig> std::function<Sig> EvaluateFunction(const std::string& code, const std::string& chunkName);
    // The module namespace of `name` (see the module names above).
    ScriptRef Require(const std::string& name);
    static std::string ResolveModuleName(const std::string& name, const std::string& referrer);

    // The patch table: `member` is the type's full name, ".", the member's name
    // ("GCore.JSManager.DoString"); `fn` replaces the member's host body for scripts (called
    // with the same `this` and arguments). Throws std::invalid_argument for an unknown member
    // or a value that is no function.
    void InstallPatch(const std::string& member, const ScriptRef& fn);
    void RemovePatch(const std::string& member);
    bool HasPatch(const std::string& member);

    // Per-frame step: pending jobs (promises), script callbacks other threads handed over,
    // collection and release of the host objects scripts no longer hold, inspector traffic.
    void Tick();
    // Full collection and release now (tests, low-memory handling).
    void CollectGarbage();
    // The bound inspector port, 0 when off or when binding failed.
    int InspectorPort() const;
    // The token a connection must send first (empty when the inspector is off). Host side
    // only: never logged, never given to scripts.
    std::string InspectorToken() const;

    // Names of the types loaded so far and the modules evaluated (the inspector's list).
    std::vector<std::string> LoadedTypes() const;
    std::vector<std::string> LoadedModules() const;

    // --- used by the generated bindings and the inspector ---
    static JsEnv* Current(JSContext* cx);
    ClassRecord* EnsureClass(const TypeInfo* type) {
        const ClassCacheEntry& cached = CacheEntryOf(type);
        return cached.type == type ? cached.rec : LoadClass(type);
    }
    // A new object of `clasp` whose prototype is the one of `type` (loaded if need be).
    JSObject* NewWithProtoOf(const TypeInfo* type, const JSClass* clasp) {
        if (CacheEntryOf(type).type != type) [[unlikely]]
            LoadClass(type); // fills the entry
        JS::Rooted<JSObject*> proto(mCx, CacheEntryOf(type).proto->get());
        return JS_NewObjectWithGivenProto(mCx, clasp, proto);
    }
    ScriptRef MakeRef(JS::HandleValue v);
    // Wraps a host object; the same object (and type) gives the same script object while
    // scripts hold it.
    bool WrapHost(HostRef ref, JS::MutableHandleValue out);
    // A new script object of by-value type `type` holding a copy of `size` bytes.
    bool WrapValue(const TypeInfo* type, const void* bytes, std::size_t size, JS::MutableHandleValue out);
    // The registered type whose script constructor is `ctor` (loaded types only), or null.
    const TypeInfo* TypeOfConstructor(JSObject* ctor) const;
    // The registered type of that full name, or null.
    const TypeInfo* FindType(const std::string& fullName) const;
    // The record of a directly bound member in this environment (see Class::Method<F>).
    struct MemberRecord* DirectMember(const void* key) const {
        auto it = mDirect.find(key);
        return it == mDirect.end() ? nullptr : it->second;
    }
    // Host objects currently wrapped for scripts (their wrappers not yet collected).
    std::size_t LiveWrappers() const { return mIdentity.size(); }

private:
    friend struct RootSlot;
    void RunPosted();
    struct Module {
        JS::Heap<JSObject*> record;
    };
    struct IdentityKey {
        void* ptr;
        const TypeInfo* type;
        bool operator==(const IdentityKey&) const = default;
    };
    struct IdentityHash {
        std::size_t operator()(const IdentityKey& k) const {
            return std::hash<void*>()(k.ptr) ^ (std::hash<const void*>()(k.type) << 1);
        }
    };

    void AddShape(std::type_index sig);
    void DefineGlobals();
    void DefineTypeGetter(const TypeEntry& entry);
    void DefineTypeGetterOn(JS::HandleObject holder, const TypeEntry& entry, const std::string& shortName);
    void RunStartupModules();
    JSObject* LoadModule(const std::string& path);   // throws PendingException on script errors
    JSObject* RequireModule(const std::string& name); // throws PendingException on script errors
    static JSObject* ModuleResolveHook(JSContext* cx, JS::HandleValue referencingPrivate, JS::HandleObject request);
    static bool RequireNative(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool TypeGetterNative(JSContext* cx, unsigned argc, JS::Value* vp);
    static void TraceRoots(JSTracer* trc, void* data);
    static void SweepWeak(JSTracer* trc, void* data);
    void ThrowIfDisposed() const;
    struct MemberRecord* FindMember(const std::string& member);

    JSContext* mCx = nullptr;
    ModuleLoader& mLoader;
    Options mOptions;
    bool mDisposed = false;
    std::unique_ptr<JS::PersistentRooted<JSObject*>> mGlobal;
    std::vector<std::type_index> mShapes;
    std::vector<std::unique_ptr<TypeEntry>> mEntries;
    std::unordered_map<std::string, const TypeEntry*> mEntriesByName;
    std::unordered_map<const TypeInfo*, const TypeEntry*> mEntryByInfo;
    // Types nested in a bound type that has not loaded yet, by the parent's full name.
    std::unordered_map<std::string, std::vector<const TypeEntry*>> mNested;
    std::unordered_map<const TypeInfo*, std::unique_ptr<ClassRecord>> mClasses;
    // The loaded types last asked for, by a hash of their TypeInfo (values wrap one per call).
    ClassRecord* LoadClass(const TypeInfo* type);
    struct ClassCacheEntry {
        const TypeInfo* type = nullptr;
        ClassRecord* rec = nullptr;
        const JS::Heap<JSObject*>* proto = nullptr; // rec's, read without knowing the record
    };
    static constexpr std::size_t kClassCache = 64;
    ClassCacheEntry mClassCache[kClassCache];
    ClassCacheEntry& CacheEntryOf(const TypeInfo* type) { return mClassCache[(reinterpret_cast<std::uintptr_t>(type) >> 4) % kClassCache]; }
    std::vector<ClassRecord*> mClassOrder;
    std::unordered_map<std::string, std::shared_ptr<RootSlot>> mPendingPatches;
    std::map<std::string, Module> mModules;                   // by loader debug path
    std::unordered_map<std::string, std::string> mModuleKeys; // resolved name -> debug path
    std::unordered_set<RootSlot*> mRoots;
    std::unordered_map<IdentityKey, std::unique_ptr<JS::Heap<JSObject*>>, IdentityHash> mIdentity;
    std::unordered_map<const void*, struct MemberRecord*> mDirect;
    std::shared_ptr<EnvShared> mShared = std::make_shared<EnvShared>();
    std::unique_ptr<Inspector> mInspector;
};

} // namespace script
