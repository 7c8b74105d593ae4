/*
 * Runs one script environment: a global in its own realm, the host types bound into it, its
 * modules, the patches on bound methods and the work of each frame. Registering a type puts no
 * more than a getter on the global; the first read of that getter, or the first need for the type
 * on the host side, loads the class and builds its prototype, constructor and members. Native
 * callbacks find their environment through the realm's private pointer, which disposal clears.
 * Failed engine calls travel as PendingException up to the native entry points, which return
 * failure to the engine. TraceRoots keeps classes, modules, patches and host references alive,
 * while the wrappers of host objects are held weakly.
 */
#include "core/script/JsEnv.h"

#include <cstring>

#include "core/script/AutoStaticCodeRegister.h"
#include "core/script/ClassRecord.h"
#include "core/script/Engine.h"
#include "core/script/Inspector.h"
#include "core/script/Log.h"

#include <sstream>
#include <stdexcept>

namespace script {
namespace {

const JSClass kGlobalClass = {"global", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};

// Gives the part after the last dot: "engine.ui.Node" becomes "Node", and a name without a dot
// comes back whole.
std::string LastSegment(const std::string& fullName) {
    auto dot = fullName.rfind('.');
    return dot == std::string::npos ? fullName : fullName.substr(dot + 1);
}

// Reserved slot 0 is the way back from the function to its record. The function does not own the
// record, so the record has to outlive it. The returned pointer is not rooted: root it before
// anything else allocates.
JSObject* NewMemberFunction(JSContext* cx, JSNative native, MemberRecord* rec, unsigned nargs, unsigned flags, const std::string& name) {
    JSFunction* f = js::NewFunctionWithReserved(cx, native, nargs, flags, name.c_str());
    Check(f != nullptr);
    JSObject* obj = JS_GetFunctionObject(f);
    js::SetFunctionNativeReserved(obj, 0, JS::PrivateValue(rec));
    return obj;
}

// The result becomes the script function's length. Overloads taking up to 2 and up to 3 arguments
// give 3; an empty set gives 0.
unsigned MaxArgs(const Overloads& overloads) {
    unsigned n = 0;
    for (const auto& o : overloads) n = std::max(n, o->maxArgs);
    return n;
}

// True for a sole overload with a fixed argument count, where there is nothing to choose and the
// record can point straight at it as `single`. A second overload, an optional argument (minimum 1,
// maximum 2) or a variadic tail makes it false, and so does an empty set.
bool Unchecked(const Overloads& overloads) {
    return overloads.size() == 1 && overloads[0]->minArgs == overloads[0]->maxArgs && !overloads[0]->variadic;
}

} // namespace

// Entering mRoots makes TraceRoots keep the value alive and lets Dispose find the slot to detach
// it.
RootSlot::RootSlot(JsEnv* env, const JS::Value& v) : env(env), shared(env->mShared), value(v) { env->mRoots.insert(this); }

// The test of `alive` and the push share one lock with Dispose, so a call is either queued in time
// to be dropped there or refused with false. True means queued, not run: RunPosted runs it in a
// later Tick, if the environment lasts that long.
bool PostToScriptThread(const std::shared_ptr<EnvShared>& shared, std::function<void()> call) {
    if (!shared) return false;
    std::lock_guard lock(shared->mutex);
    if (!shared->alive) return false;
    shared->posted.push_back(std::move(call));
    return true;
}

// Dispose sets `env` to null, so a reference that outlives the environment does not reach into a
// set that is gone.
RootSlot::~RootSlot() {
    if (env) env->mRoots.erase(this);
}

JsEnv::JsEnv(ModuleLoader& loader, Options options) : mLoader(loader), mOptions(std::move(options)) {
    mCx = Engine::ThreadContext();
    mShared->thread = std::this_thread::get_id();
    // The hook belongs to the runtime, not to this environment, which is why it is a static
    // function that looks up the calling environment through the realm.
    JS::SetModuleResolveHook(JS_GetRuntime(mCx), &JsEnv::ModuleResolveHook);
    JS::RealmOptions realmOptions;
    JS::RootedObject global(mCx, JS_NewGlobalObject(mCx, &kGlobalClass, nullptr, JS::FireOnNewGlobalHook, realmOptions));
    if (!global) throw std::runtime_error("the JavaScript engine could not create a global");
    mGlobal = std::make_unique<JS::PersistentRooted<JSObject*>>(mCx, global);
    JSAutoRealm realm(mCx, global);
    // Set before `require` exists and before any script runs, because Current depends on it:
    // without it natives would report a disposed environment.
    JS::SetRealmPrivate(js::GetContextRealm(mCx), this);
    if (!JS::InitRealmStandardClasses(mCx)) throw detail::TakeScriptError(mCx);
    JS_AddExtraGCRootsTracer(mCx, &JsEnv::TraceRoots, this);
    JS_AddWeakPointerZonesCallback(mCx, &JsEnv::SweepWeak, this);
    if (!JS_DefineFunction(mCx, global, "require", &JsEnv::RequireNative, 1, 0)) throw detail::TakeScriptError(mCx);

    if (mOptions.InspectorPort != 0) mInspector = std::make_unique<Inspector>(mOptions.InspectorPort, mOptions.InspectorTokenFile);
    // Bound types come before the startup modules, whose top-level code may already use them.
    if (mOptions.UseRegistry) AutoStaticCodeRegister::Register(*this);
    RunStartupModules();
}

// The accessor table points at member records, which are destroyed with the members right after
// this body, so it has to be dropped here.
JsEnv::~JsEnv() {
    Dispose();
    ForgetJitAccessors(this);
}

void JsEnv::ThrowIfDisposed() const {
    if (mDisposed) throw std::runtime_error("the script environment has been disposed");
}

// Null when the context is in no realm or when the realm's environment has been disposed. Natives
// have to test for it, since function objects can outlast Dispose.
JsEnv* JsEnv::Current(JSContext* cx) {
    JS::Realm* realm = js::GetContextRealm(cx);
    return realm ? static_cast<JsEnv*>(JS::GetRealmPrivate(realm)) : nullptr;
}

void JsEnv::Dispose() {
    if (mDisposed) return;
    // Set before the teardown, so a nested or repeated call returns at once.
    mDisposed = true;
    mInspector.reset();
    // Queued calls are swapped out under the lock but destroyed after it is released. Destroying
    // what they captured can run arbitrary destructors, and one that posted again would otherwise
    // lock the same mutex twice.
    std::vector<std::function<void()>> dropped;
    {
        std::lock_guard lock(mShared->mutex);
        mShared->alive = false;
        dropped.swap(mShared->posted);
    }
    dropped.clear(); // their script references die with the environment, below
    {
        JSAutoRealm realm(mCx, Global());
        // Every edge the tracer reports is cleared while its target is still alive.
        mPendingPatches.clear();
        mModules.clear();
        mModuleKeys.clear();
        mIdentity.clear();
        mDirect.clear();
        for (ClassRecord* rec : mClassOrder) {
            rec->ctor = nullptr;
            rec->proto = nullptr;
            for (auto& m : rec->members) {
                // Takes back the step InstallPatch added when this record got its first patch;
                // records without a patch are left out so the counter stays balanced.
                if (m->patch && m->single && m->single->directPatched) m->single->directPatched->fetch_sub(1);
                m->patch = nullptr;
            }
        }
        // The slots belong to references the host may still hold. Their values are cleared for the
        // collector, and the null `env` keeps their destructors away from mRoots.
        for (RootSlot* slot : mRoots) {
            slot->value = JS::UndefinedValue();
            slot->env = nullptr;
        }
        mRoots.clear();
        // The context is still in this environment's realm thanks to the JSAutoRealm above, so
        // this clears the right pointer. From here on Current yields null for functions of this
        // global.
        JS::SetRealmPrivate(js::GetContextRealm(mCx), nullptr);
    }
    JS_RemoveExtraGCRootsTracer(mCx, &JsEnv::TraceRoots, this);
    JS_RemoveWeakPointerZonesCallback(mCx, &JsEnv::SweepWeak);
    // Dropping the persistent root first lets the collection below take the global and what hangs
    // on it, unless something else still refers to them.
    mGlobal.reset();
    JS_GC(mCx);
    Engine::ReleaseCollected();
    // Member records stay until destruction: a function object of this global that the
    // collector has not reached yet still points at its record.
}

// Reports the strong references held in C++ memory, which the collector cannot find by itself. It
// passes the address of each field, because a moving collection may write a new pointer there. A
// new kind of strong reference has to be added here and cleared in Dispose. mIdentity is absent,
// as its wrappers are weak and SweepWeak handles them.
void JsEnv::TraceRoots(JSTracer* trc, void* data) {
    auto* env = static_cast<JsEnv*>(data);
    for (ClassRecord* rec : env->mClassOrder) {
        JS::TraceEdge(trc, &rec->ctor, "bound class");
        JS::TraceEdge(trc, &rec->proto, "bound prototype");
        for (auto& m : rec->members) JS::TraceEdge(trc, &m->patch, "patch");
    }
    for (auto& [key, module] : env->mModules) JS::TraceEdge(trc, &module.record, "module");
    for (RootSlot* slot : env->mRoots) JS::TraceEdge(trc, &slot->value, "host reference");
}

// For a wrapper that survived the collection the update call stores its possibly new address; for
// a dead one it returns false and the entry goes. The next WrapHost of that host object then
// builds a new wrapper. erase already yields the following iterator, so the loop steps forward
// just in the other branch.
void JsEnv::SweepWeak(JSTracer* trc, void* data) {
    auto* env = static_cast<JsEnv*>(data);
    for (auto it = env->mIdentity.begin(); it != env->mIdentity.end();) {
        if (!JS_UpdateWeakPointerAfterGC(trc, it->second.get())) it = env->mIdentity.erase(it);
        else ++it;
    }
}

ScriptRef JsEnv::MakeRef(JS::HandleValue v) { return ScriptRef(std::make_shared<RootSlot>(this, v.get())); }

// For Kind::Class the same pointer and type yield the same script object while that object lives,
// so === compares host objects as expected. Other kinds get a new wrapper at each call. The type
// is part of the key, so one address seen as two types has two wrappers. False means an exception
// is pending on the context.
bool JsEnv::WrapHost(HostRef ref, JS::MutableHandleValue out) {
    if (!ref.ptr) {
        out.setNull();
        return true;
    }
    const bool identity = ref.type->kind == Kind::Class;
    // Built before `ref` is moved into its box further down, since the key is needed again to
    // store the new wrapper.
    IdentityKey key{ref.ptr, ref.type};
    if (identity) {
        auto it = mIdentity.find(key);
        if (it != mIdentity.end() && it->second->get()) {
            out.setObject(*it->second->get());
            return true;
        }
    }
    ClassRecord* rec = EnsureClass(ref.type);
    JS::RootedObject proto(mCx, rec->proto);
    JS::RootedObject obj(mCx, JS_NewObjectWithGivenProto(mCx, &kHostObjectClass, proto));
    if (!obj) return false;
    JS::SetReservedSlot(obj, 0, JS::PrivateValue(new HostBox{std::move(ref)}));
    if (identity) mIdentity[key] = std::make_unique<JS::Heap<JSObject*>>(obj);
    out.setObject(*obj);
    return true;
}

bool JsEnv::WrapValue(const TypeInfo* type, const void* bytes, std::size_t size, JS::MutableHandleValue out) {
    if (size > kMaxValueBytes) throw std::logic_error("a by-value type of more than 32 bytes");
    // `obj` is a bare pointer the collector does not know about, so nothing that can trigger a
    // collection may come between its creation and the hand-over to `out`.
    JSObject* obj = NewWithProtoOf(type, ValueClass(size));
    if (!obj) return false;
    InitValueObject(obj, type, bytes, size);
    out.setObject(*obj);
    return true;
}

// Searches loaded classes alone, so a registered type that no one has used yet is not found. An
// enum's plain object matches too, as it is stored in `ctor`. The unbarriered read is enough for
// comparing addresses and does not mark the object as live.
const TypeInfo* JsEnv::TypeOfConstructor(JSObject* ctor) const {
    for (const ClassRecord* rec : mClassOrder)
        if (rec->ctor.unbarrieredGet() == ctor) return rec->def.type;
    return nullptr;
}

const TypeInfo* JsEnv::FindType(const std::string& fullName) const {
    auto it = mEntriesByName.find(fullName);
    return it == mEntriesByName.end() ? nullptr : it->second->info();
}

// --- types ---

void JsEnv::RegisterType(const TypeEntry& entry) {
    ThrowIfDisposed();
    std::string name = entry.fullName ? entry.fullName : "";
    // The name checks come before anything is changed, so a refused registration leaves the
    // environment as it was.
    if (name.empty()) throw std::invalid_argument("a bound type needs a full name");
    if (mEntriesByName.count(name)) throw std::invalid_argument("the type " + name + " is registered twice");
    TypeInfo* info = entry.info();
    info->fullName = name;
    info->kind = entry.kind;
    info->registered = true;
    RememberTypeInfo(*info);
    // The entry is copied to the heap because both maps and the getter's reserved slot keep its
    // address, which must stay put while mEntries grows.
    mEntries.push_back(std::make_unique<TypeEntry>(entry));
    const TypeEntry* stored = mEntries.back().get();
    mEntriesByName[name] = stored;
    mEntryByInfo[info] = stored;
    JSAutoRealm realm(mCx, Global());
    try {
        DefineTypeGetter(*stored);
    } catch (const PendingException&) {
        throw detail::TakeScriptError(mCx);
    }
}

void JsEnv::DefineTypeGetter(const TypeEntry& entry) {
    // Namespaces are plain objects on the global; the type itself is a getter that loads it.
    std::string fullName = entry.fullName;
    // A type nested in a bound type ("engine.ui.XmlDocument.Element") lives on its parent's
    // constructor; reaching the parent here would load it, so a parent not loaded yet takes
    // its nested types when it loads.
    if (const std::size_t last = fullName.rfind('.'); last != std::string::npos) {
        // A parent is recognised if it was registered before its nested type; otherwise its name
        // is treated below as a plain namespace.
        if (auto parent = mEntriesByName.find(fullName.substr(0, last)); parent != mEntriesByName.end()) {
            auto loaded = mClasses.find(parent->second->info());
            if (loaded == mClasses.end()) {
                mNested[parent->first].push_back(&entry);
            } else {
                JS::RootedObject holder(mCx, loaded->second->ctor);
                DefineTypeGetterOn(holder, entry, fullName.substr(last + 1));
            }
            return;
        }
    }
    JS::RootedObject ns(mCx, Global());
    // For "engine.ui.Node" `start` goes 0, 7, 10: "engine" and "ui" are found or created on the
    // way, and substr(10) leaves "Node" for the getter. A name without dots skips the loop and
    // lands on the global itself.
    std::size_t start = 0;
    for (std::size_t dot = fullName.find('.'); dot != std::string::npos; dot = fullName.find('.', start)) {
        std::string part = fullName.substr(start, dot - start);
        JS::RootedValue existing(mCx);
        Check(JS_GetProperty(mCx, ns, part.c_str(), &existing));
        // An object already under that name is reused, so types of one namespace share it. A
        // missing or primitive value is replaced by a new object.
        if (existing.isObject()) {
            ns = &existing.toObject();
        } else {
            JS::RootedObject created(mCx, JS_NewPlainObject(mCx));
            Check(created != nullptr);
            Check(JS_DefineProperty(mCx, ns, part.c_str(), created, JSPROP_ENUMERATE));
            ns = created;
        }
        start = dot + 1;
    }
    DefineTypeGetterOn(ns, entry, fullName.substr(start));
}

void JsEnv::DefineTypeGetterOn(JS::HandleObject holder, const TypeEntry& entry, const std::string& shortName) {
    JSFunction* f = js::NewFunctionWithReserved(mCx, &JsEnv::TypeGetterNative, 0, 0, shortName.c_str());
    Check(f != nullptr);
    JS::RootedObject getter(mCx, JS_GetFunctionObject(f));
    js::SetFunctionNativeReserved(getter, 0, JS::PrivateValue(const_cast<TypeEntry*>(&entry)));
    // There is no setter, and without JSPROP_PERMANENT the property stays configurable, which
    // TypeGetterNative needs to replace it by the loaded type.
    Check(JS_DefineProperty(mCx, holder, shortName.c_str(), getter, nullptr, JSPROP_ENUMERATE));
}

// Runs when a script first reads the type's name on its holder, loads the class and then
// overwrites its own property with a read-only value, so later reads skip this native. C++
// exceptions must not unwind through engine frames; they end here as a pending exception and a
// false return.
bool JsEnv::TypeGetterNative(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    auto* entry = static_cast<const TypeEntry*>(js::GetFunctionNativeReserved(&args.callee(), 0).toPrivate());
    JsEnv* env = Current(cx);
    if (!env) {
        JS_ReportErrorUTF8(cx, "the script environment has been disposed");
        return false;
    }
    try {
        ClassRecord* rec = env->EnsureClass(entry->info());
        JS::RootedValue ctor(cx, JS::ObjectValue(*rec->ctor.get()));
        if (args.thisv().isObject()) {
            // From now on the namespace holds the loaded type itself.
            JS::RootedObject ns(cx, &args.thisv().toObject());
            std::string shortName = LastSegment(entry->fullName);
            if (!JS_DefineProperty(cx, ns, shortName.c_str(), ctor, JSPROP_ENUMERATE | JSPROP_READONLY)) return false;
        }
        args.rval().set(ctor);
        return true;
    } catch (const PendingException&) {
        return false;
    } catch (const std::exception& e) {
        JS_ReportErrorUTF8(cx, "%s", e.what());
        return false;
    }
}

ClassRecord* JsEnv::LoadClass(const TypeInfo* type) {
    ClassCacheEntry& cached = CacheEntryOf(type);
    // A class can be loaded yet missing from the cache, since another type may have taken its
    // entry. The entry is then refilled and nothing is built again.
    auto found = mClasses.find(type);
    if (found != mClasses.end()) {
        cached = {type, found->second.get(), &found->second->proto};
        return cached.rec;
    }
    auto owned = std::make_unique<ClassRecord>(const_cast<TypeInfo*>(type));
    ClassRecord* rec = owned.get();
    auto entryIt = mEntryByInfo.find(type);
    // A type that was never registered has no entry. Its definition stays empty, so its objects
    // have no bound methods or properties beyond those of the first base.
    rec->entry = entryIt == mEntryByInfo.end() ? nullptr : entryIt->second;
    if (rec->entry) rec->entry->load(rec->def);

    JS::RootedObject baseProto(mCx);
    // A script prototype has a single parent, so the first base alone is chained. It is loaded
    // before this class joins mClassOrder, and there precedes it.
    if (!type->bases.empty()) baseProto = EnsureClass(type->bases.front().type)->proto;

    mClasses[type] = std::move(owned);
    // The record is listed before it holds any script object: TraceRoots walks this list, so the
    // prototype and constructor are kept alive from the moment they are stored.
    mClassOrder.push_back(rec);

    const std::string fullName = type->fullName.empty() ? std::string("HostObject") : type->fullName;
    const std::string shortName = LastSegment(fullName);
    JS::RootedObject proto(mCx, JS_NewPlainObject(mCx));
    Check(proto != nullptr);
    if (baseProto) Check(JS_SetPrototype(mCx, proto, baseProto));
    rec->proto = proto;

    JS::RootedObject ctor(mCx);
    // An enum cannot be constructed, so a plain object stands where other types have their
    // constructor, and static members are defined on it.
    if (type->kind == Kind::Enum) {
        ctor = JS_NewPlainObject(mCx);
        Check(ctor != nullptr);
    } else {
        auto member = std::make_unique<MemberRecord>();
        member->owner = rec;
        member->name = fullName + " constructor";
        member->fullName = fullName + ".constructor";
        member->overloads = &rec->def.ctors;
        member->unchecked = Unchecked(rec->def.ctors);
        if (member->unchecked) member->single = rec->def.ctors.front().get();
        ctor = NewMemberFunction(mCx, &CtorNative, member.get(), MaxArgs(rec->def.ctors), JSFUN_CONSTRUCTOR, shortName);
        rec->members.push_back(std::move(member));
        // Scripts can neither reassign nor delete `prototype`. Neither of the two links is
        // enumerable, so a for-in loop over a host object does not list "constructor".
        Check(JS_DefineProperty(mCx, ctor, "prototype", proto, JSPROP_READONLY | JSPROP_PERMANENT));
        Check(JS_DefineProperty(mCx, proto, "constructor", ctor, 0));
    }
    rec->ctor = ctor;
    // Nested types that were registered while this class was not loaded get their getters now.
    // Those registered later find the class in mClasses and go straight onto its constructor.
    if (auto nested = mNested.find(fullName); nested != mNested.end()) {
        const std::vector<const TypeEntry*> inner = std::move(nested->second);
        mNested.erase(nested);
        for (const TypeEntry* e : inner) DefineTypeGetterOn(ctor, *e, LastSegment(e->fullName));
    }

    for (auto& m : rec->def.methods) {
        auto member = std::make_unique<MemberRecord>();
        member->owner = rec;
        member->name = m.name;
        member->fullName = fullName + "." + m.name;
        member->overloads = &m.overloads;
        member->unchecked = Unchecked(m.overloads);
        if (member->unchecked) member->single = m.overloads.front().get();
        member->patchable = true;
        JS::RootedObject fn(mCx);
        const OverloadBase* direct = member->single && member->single->direct ? member->single : nullptr;
        // directName and directFullName are shared by whatever binds this native, so it can carry
        // one member name. A second member bound to the same function falls back to MemberNative,
        // while the same member loaded in another environment has an equal full name and stays
        // direct.
        if (direct && !direct->directName->empty() && *direct->directFullName != member->fullName) direct = nullptr; // bound twice
        if (direct) {
            *direct->directName = member->name;
            *direct->directFullName = member->fullName;
            JSFunction* f = JS_NewFunction(mCx, direct->direct, MaxArgs(m.overloads), 0, m.name.c_str());
            Check(f != nullptr);
            // The JIT information admits host objects as `this` and nothing else
            // (kHostObjectsOnly), which rules out static methods, whose `this` is the constructor.
            if (!m.isStatic && direct->directJit) SET_JITINFO(f, MethodJitInfo(direct->directJit));
            fn = JS_GetFunctionObject(f);
            // A direct native has no reserved slot for a record, so the address of its patch
            // counter serves as the key to this environment's record.
            mDirect[direct->directPatched] = member.get();
        } else {
            fn = NewMemberFunction(mCx, &MemberNative, member.get(), MaxArgs(m.overloads), 0, m.name);
        }
        JS::RootedObject target(mCx, m.isStatic ? ctor.get() : proto.get());
        Check(JS_DefineProperty(mCx, target, m.name.c_str(), fn, JSPROP_ENUMERATE));
        // The lower-case alias is what string conversion in scripts looks up, so `"" + obj`
        // reaches the host's ToString. With no flags it stays out of enumeration.
        if (m.name == "ToString" && !m.isStatic) Check(JS_DefineProperty(mCx, target, "toString", fn, 0));
        // Constructors and properties are not entered in byName, so FindMember finds methods alone
        // and patches cannot reach the others.
        rec->byName.emplace(m.name, member.get());
        if (auto p = mPendingPatches.find(member->fullName); p != mPendingPatches.end())
            member->patch = &p->second->value.get().toObject();
        rec->members.push_back(std::move(member));
    }
    for (auto& p : rec->def.properties) {
        MemberRecord* records[2] = {nullptr, nullptr};
        for (int which = 0; which < 2; ++which) {
            auto& overload = which == 0 ? p.get : p.set;
            // A missing half leaves its record null, so a property without a host setter gets none
            // in script either.
            if (overload.empty()) continue;
            auto member = std::make_unique<MemberRecord>();
            member->owner = rec;
            member->name = p.name;
            member->fullName = fullName + "." + p.name;
            member->overloads = &overload;
            // Reading a property passes no argument and writing passes one, so there is no
            // overload to choose and the first is taken.
            member->unchecked = true;
            member->single = overload.front().get();
            records[which] = member.get();
            rec->members.push_back(std::move(member));
        }
        JS::RootedObject target(mCx, p.isStatic ? ctor.get() : proto.get());
        // Number fields of by-value types get accessors the JIT calls directly; every other
        // property keeps plain natives (a direct call through the generic path costs more).
        JitAccessor jit[2];
        bool direct = !p.isStatic;
        // Both existing halves must qualify: the member has to be a by-value field with the
        // matching function, and the pool must still have an entry of that kind (1024 getters,
        // 1024 setters). If one half fails, both use plain natives.
        for (int which = 0; which < 2 && direct; ++which) {
            if (!records[which]) continue;
            const auto& field = records[which]->single->slotField;
            direct = field.type && (which == 0 ? field.get != nullptr : field.set != nullptr) &&
                     JitAccessorFor(type, p.name, which == 1, &jit[which]);
        }
        if (direct) {
            // Binding comes before the property is visible, because the accessor looks up its
            // record in the table filled here, and the first binding narrows the JIT information
            // to the field's wrapper class.
            for (int which = 0; which < 2; ++which)
                if (records[which]) BindJitAccessor(this, jit[which].slot, records[which]);
            const JSPropertySpec specs[2] = {JSPropertySpec::nativeAccessors(p.name.c_str(), JSPROP_ENUMERATE, jit[0].native, jit[0].info, jit[1].native, jit[1].info),
                                             JS_PS_END};
            Check(JS_DefineProperties(mCx, target, specs));
            continue;
        }
        JS::RootedObject getter(mCx), setter(mCx);
        if (records[0]) getter = NewMemberFunction(mCx, &MemberNative, records[0], 0, 0, p.name);
        if (records[1]) setter = NewMemberFunction(mCx, &MemberNative, records[1], 1, 0, p.name);
        Check(JS_DefineProperty(mCx, target, p.name.c_str(), getter, setter, JSPROP_ENUMERATE));
    }
    // Bases loaded on the way may have taken this type's cache entry.
    cached = {type, rec, &rec->proto};
    return rec;
}

// Names come in load order, with a class's first base before the class itself; types without a
// name are left out.
std::vector<std::string> JsEnv::LoadedTypes() const {
    std::vector<std::string> names;
    for (ClassRecord* rec : mClassOrder)
        if (!rec->def.type->fullName.empty()) names.push_back(rec->def.type->fullName);
    return names;
}

// The names are the debug paths the loader reported, not the requested ones. A module is listed
// once it is compiled, even if its evaluation failed or has not happened.
std::vector<std::string> JsEnv::LoadedModules() const {
    std::vector<std::string> names;
    for (const auto& [key, module] : mModules) names.push_back(key);
    return names;
}

// --- callback shapes ---

void JsEnv::AddShape(std::type_index sig) {
    // A signature already in the list is not added again, so repeated registration is harmless.
    for (const auto& s : mShapes)
        if (s == sig) return;
    mShapes.push_back(sig);
}

bool JsEnv::HasShape(std::type_index sig) const {
    for (const auto& s : mShapes)
        if (s == sig) return true;
    return false;
}

// --- evaluation and modules ---

ScriptRef JsEnv::Evaluate(const std::string& code, const std::string& chunkName) {
    ThrowIfDisposed();
    JSAutoRealm realm(mCx, Global());
    // The code runs as a classic script, not as a module: top-level `var` and function
    // declarations remain on the global for later chunks, and the result is the value of the last
    // expression statement.
    JS::CompileOptions options(mCx);
    options.setFileAndLine(chunkName.c_str(), 1);
    JS::SourceText<mozilla::Utf8Unit> source;
    // The engine borrows the text without copying it, which works because `code` outlives the
    // evaluation below.
    if (!source.init(mCx, code.data(), code.size(), JS::SourceOwnership::Borrowed)) throw detail::TakeScriptError(mCx);
    JS::RootedValue result(mCx);
    if (!JS::Evaluate(mCx, options, source, &result)) throw detail::TakeScriptError(mCx);
    return MakeRef(result);
}

// Names starting with "./" or "../" are taken from the referrer's directory, all others from the
// root. "../ui/View" requested by "game/battle/Main.js" becomes "game/battle/../ui/View"; ".."
// removes "battle", and the result is "game/ui/View.js".
std::string JsEnv::ResolveModuleName(const std::string& name, const std::string& referrer) {
    std::string path;
    const bool relative = name.rfind("./", 0) == 0 || name.rfind("../", 0) == 0;
    if (relative) {
        auto slash = referrer.rfind('/');
        path = (slash == std::string::npos ? std::string() : referrer.substr(0, slash + 1)) + name;
    } else {
        path = name;
    }
    // Normalise "." and ".." segments; ".." never climbs above the root.
    std::vector<std::string> parts;
    std::stringstream in(path);
    std::string part;
    while (std::getline(in, part, '/')) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
    // The extension depends on the last segment having no dot at all: "ui/View" gets one,
    // "ui/View.data" does not. A name that reduces to nothing stays empty.
    if (!parts.empty() && parts.back().find('.') == std::string::npos) out += ".js";
    return out;
}

// Finds or compiles a module but neither links nor runs it. mModuleKeys leads from the requested
// path to the debug path, and mModules from there to the record. Both are written after a
// successful compile, so a module with a syntax error is read and compiled afresh at the next
// request.
JSObject* JsEnv::LoadModule(const std::string& path) {
    if (auto k = mModuleKeys.find(path); k != mModuleKeys.end()) return mModules.at(k->second).record;
    if (!mLoader.FileExists(path)) throw std::runtime_error("cannot find the module \"" + path + "\"");
    std::string debugpath;
    std::string text = mLoader.ReadFile(path, debugpath);
    if (debugpath.empty()) debugpath = path;
    // Two requested paths may lead to one file. Sharing the record keeps a single instance of the
    // module's state and runs its top-level code once.
    if (auto m = mModules.find(debugpath); m != mModules.end()) {
        mModuleKeys[path] = debugpath;
        return m->second.record;
    }
    JS::CompileOptions options(mCx);
    options.setFileAndLine(debugpath.c_str(), 1);
    JS::SourceText<mozilla::Utf8Unit> source;
    Check(source.init(mCx, text.data(), text.size(), JS::SourceOwnership::Borrowed));
    JS::RootedObject module(mCx, JS::CompileModule(mCx, options, source));
    Check(module != nullptr);
    JS::RootedString key(mCx, JS_NewStringCopyN(mCx, debugpath.data(), debugpath.size()));
    Check(key != nullptr);
    // The engine hands this string back as `referencingPrivate` when the module imports something,
    // which is how relative imports find their directory.
    JS::SetModulePrivate(module, JS::StringValue(key));
    // The record is stored before its imports are resolved, which happens at linking. In a cycle,
    // where A imports B and B imports A, the second request for A therefore finds this record.
    mModules[debugpath].record = module;
    mModuleKeys[path] = debugpath;
    return module;
}

JSObject* JsEnv::ModuleResolveHook(JSContext* cx, JS::HandleValue referencingPrivate, JS::HandleObject request) {
    JsEnv* env = Current(cx);
    if (!env) {
        JS_ReportErrorUTF8(cx, "the script environment has been disposed");
        return nullptr;
    }
    // PendingException needs no report, as the script exception is already set on the context.
    // Other exceptions are turned into one, and null tells the engine that resolving failed.
    try {
        JS::RootedString spec(cx, JS::GetModuleRequestSpecifier(cx, request));
        Check(spec != nullptr);
        std::string referrer = referencingPrivate.isString() ? detail::ToUtf8(cx, referencingPrivate.toString()) : std::string();
        return env->LoadModule(ResolveModuleName(detail::ToUtf8(cx, spec), referrer));
    } catch (const PendingException&) {
    } catch (const std::exception& e) {
        JS_ReportErrorUTF8(cx, "%s", e.what());
    } catch (...) {
        JS_ReportErrorUTF8(cx, "module loading failed");
    }
    return nullptr;
}

// Names are resolved without a referrer, so "./x" starts at the root whichever module calls
// require. The engine does not run an already evaluated module again, so repeated calls return the
// same namespace. The caller must be in this realm and must root the result at once.
JSObject* JsEnv::RequireModule(const std::string& name) {
    JS::RootedObject module(mCx, LoadModule(ResolveModuleName(name, std::string())));
    Check(JS::ModuleInstantiate(mCx, module));
    JS::RootedValue result(mCx);
    Check(JS::ModuleEvaluate(mCx, module, &result));
    // A throw in the module's top-level code does not make ModuleEvaluate fail; it rejects the
    // returned promise. Without this step the error would be lost and the caller would get a
    // half-initialised namespace.
    if (result.isObject()) {
        JS::RootedObject promise(mCx, &result.toObject());
        Check(JS::ThrowOnModuleEvaluationFailure(mCx, promise, JS::ThrowModuleErrorsSync));
    }
    JSObject* ns = JS::GetModuleNamespace(mCx, module);
    Check(ns != nullptr);
    return ns;
}

ScriptRef JsEnv::Require(const std::string& name) {
    ThrowIfDisposed();
    JSAutoRealm realm(mCx, Global());
    try {
        JS::RootedValue ns(mCx, JS::ObjectValue(*RequireModule(name)));
        return MakeRef(ns);
    } catch (const PendingException&) {
        throw detail::TakeScriptError(mCx);
    }
}

bool JsEnv::RequireNative(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    JsEnv* env = Current(cx);
    if (!env) {
        JS_ReportErrorUTF8(cx, "the script environment has been disposed");
        return false;
    }
    try {
        if (args.length() < 1 || !args[0].isString()) throw std::invalid_argument("require takes a module name");
        std::string name = detail::ToUtf8(cx, args[0].toString());
        args.rval().setObject(*env->RequireModule(name));
        return true;
    } catch (const PendingException&) {
    } catch (const std::exception& e) {
        JS_ReportErrorUTF8(cx, "%s", e.what());
    } catch (...) {
        JS_ReportErrorUTF8(cx, "require failed");
    }
    return false;
}

void JsEnv::RunStartupModules() {
    for (const auto& path : mOptions.StartupModules) {
        // The listed path is tested as written, without the extension ResolveModuleName may add,
        // and an absent module is skipped. An error in a module that exists leaves through the
        // constructor.
        if (mLoader.FileExists(path)) Require(path);
    }
}

// --- patches ---

MemberRecord* JsEnv::FindMember(const std::string& member) {
    // "engine.ui.Node.Show" splits at the last dot into the type "engine.ui.Node" and the method
    // "Show". An empty half, as in ".Show" or "Node.", gives null. The lookup loads the class if
    // necessary, so it can throw PendingException.
    auto dot = member.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == member.size()) return nullptr;
    auto entry = mEntriesByName.find(member.substr(0, dot));
    if (entry == mEntriesByName.end()) return nullptr;
    JSAutoRealm realm(mCx, Global());
    ClassRecord* rec = EnsureClass(entry->second->info());
    auto m = rec->byName.find(member.substr(dot + 1));
    return m == rec->byName.end() ? nullptr : m->second;
}

void JsEnv::InstallPatch(const std::string& member, const ScriptRef& fn) {
    ThrowIfDisposed();
    if (!fn.Alive() || fn.Env() != this || !detail::IsCallable(fn.Slot()->value.get()))
        throw std::invalid_argument("the patch for " + member + " is not a function of this environment");
    MemberRecord* rec = nullptr;
    try {
        rec = FindMember(member);
    } catch (const PendingException&) {
        // FindMember's own realm guard was undone by the throw, so the realm is entered again to
        // take the error from the context.
        JSAutoRealm realm(mCx, Global());
        throw detail::TakeScriptError(mCx);
    }
    if (!rec || !rec->patchable) throw std::invalid_argument("no bound method " + member + " to patch");
    // Keeping the slot here holds the function alive after the caller drops its reference.
    mPendingPatches[member] = fn.Slot();
    // Counted when the record had no patch before. Replacing a patch adds nothing, because removal
    // subtracts once.
    if (!rec->patch && rec->single && rec->single->directPatched) rec->single->directPatched->fetch_add(1);
    rec->patch = &fn.Slot()->value.get().toObject();
}

void JsEnv::RemovePatch(const std::string& member) {
    ThrowIfDisposed();
    mPendingPatches.erase(member);
    // An unknown or unpatched member is left alone without an error, though the lookup may load
    // its class.
    if (MemberRecord* rec = FindMember(member)) {
        if (rec->patch && rec->single && rec->single->directPatched) rec->single->directPatched->fetch_sub(1);
        rec->patch = nullptr;
    }
}

bool JsEnv::HasPatch(const std::string& member) {
    ThrowIfDisposed();
    MemberRecord* rec = FindMember(member);
    return rec && rec->patch;
}

// --- per frame ---

void JsEnv::Tick() {
    if (mDisposed) return;
    {
        JSAutoRealm realm(mCx, Global());
        // Promise reactions run before the posted calls, so jobs those calls queue wait for a
        // later run of the job queue.
        js::RunJobs(mCx);
        // A leftover exception would otherwise seem to come from whichever engine call is made
        // next.
        if (JS_IsExceptionPending(mCx)) JS_ClearPendingException(mCx);
        RunPosted();
        JS_MaybeGC(mCx);
    }
    Engine::ReleaseCollected();
    if (mInspector) mInspector->Poll(*this);
}

void JsEnv::RunPosted() {
    // The calls run without the lock, so one of them may post again. The new call lands in the
    // emptied queue and waits for the next Tick, which keeps this loop finite.
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard lock(mShared->mutex);
        calls.swap(mShared->posted);
    }
    for (auto& call : calls) {
        try {
            call();
        } catch (const ScriptError& e) {
            // ScriptError is handled first because it carries the script stack. A failed call is
            // logged and the remaining ones still run.
            LogError(std::string("script callback failed: ") + e.what() + "\n" + e.Stack());
        } catch (const std::exception& e) {
            LogError(std::string("script callback failed: ") + e.what());
        }
    }
}

void JsEnv::CollectGarbage() {
    if (mDisposed) return;
    JS_GC(mCx);
    Engine::ReleaseCollected();
}

// Tells whether the context is in this environment's realm at this moment. That holds while its
// scripts run, but also while host code has entered the realm, as Tick does around posted calls.
// Just the innermost realm counts.
bool JsEnv::Running() const {
    if (mDisposed || !Global()) return false;
    JS::Realm* realm = js::GetContextRealm(mCx);
    return realm && JS::GetRealmPrivate(realm) == this;
}

// Answers as JavaScript's typeof does, including "object" for null. The final line may call
// toObject because the tests above have excluded the other kinds of value.
std::string JsEnv::TypeOf(const ScriptRef& value) const {
    if (!value.Alive()) return "undefined";
    const JS::Value& v = value.Slot()->value.get();
    if (v.isUndefined()) return "undefined";
    if (v.isNull()) return "object";
    if (v.isBoolean()) return "boolean";
    if (v.isNumber()) return "number";
    if (v.isString()) return "string";
    if (v.isBigInt()) return "bigint";
    if (v.isSymbol()) return "symbol";
    return JS::IsCallable(&v.toObject()) ? "function" : "object";
}

// Port 0 stands for no inspector, and the token is then empty.
int JsEnv::InspectorPort() const { return mInspector ? mInspector->Port() : 0; }
std::string JsEnv::InspectorToken() const { return mInspector && mInspector->Port() ? mInspector->Token() : std::string(); }

} // namespace script
