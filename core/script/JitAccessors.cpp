// Accessors the JIT calls directly. Host objects are marked as DOM classes, with the host
// pointer in reserved slot 0; an accessor carrying JIT information is then called by compiled
// scripts without the generic native call (no callee, no argument vector). The information
// names no member, so each accessor gets an entry point of its own from a fixed pool; the
// entry finds its record in the calling environment.
#include "core/script/ClassRecord.h"
#include "core/script/JsEnv.h"

#include <js/experimental/JitInfo.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace script {
namespace {

constexpr std::size_t kPool = 1024; // entries per kind (getters, setters)

// What an entry's JIT information lets the JIT call it on (its prototype ID; see MatchesProto):
// any host class, host class objects only (methods), or the by-value wrapper of 1 to 8 words
// (a field's accessors, from its first binding on).
constexpr uint16_t kAnyHostClass = 0;
constexpr uint16_t kHostObjectsOnly = 1;
constexpr uint16_t kValueWrapperOf = 2; // + words - 1

// The environment's records by entry: getters first, then setters.
struct EnvTable {
    MemberRecord* records[2 * kPool] = {};
};
std::mutex gTablesMutex;
std::unordered_map<const JsEnv*, std::unique_ptr<EnvTable>> gTables;
// The table of the environment this thread last called into, valid while no environment has
// ended since (a later one may take the same address).
std::atomic<uint64_t> gEnded{0};
thread_local const JsEnv* tEnv = nullptr;
thread_local EnvTable* tTable = nullptr;
thread_local uint64_t tEnded = 0;

EnvTable* TableOf(const JsEnv* env) {
    const uint64_t ended = gEnded.load(std::memory_order_acquire);
    if (env == tEnv && ended == tEnded) return tTable;
    std::lock_guard lock(gTablesMutex);
    auto it = gTables.find(env);
    if (it == gTables.end()) return nullptr;
    tEnv = env;
    tTable = it->second.get();
    tEnded = ended;
    return tTable;
}

bool RunAccessor(JSContext* cx, std::size_t slot, JS::CallArgs& args) {
    JsEnv* env = JsEnv::Current(cx);
    EnvTable* table = env ? TableOf(env) : nullptr;
    MemberRecord* rec = table ? table->records[slot] : nullptr;
    if (!rec) {
        JS_ReportErrorUTF8(cx, "the script environment has been disposed");
        return false;
    }
    return CallMember(cx, rec, args);
}

bool RunJitGetter(JSContext* cx, std::size_t slot, JS::HandleObject obj, JS::MutableHandleValue rval) {
    JS::RootedValueArray<2> vp(cx);
    vp[1].setObject(*obj);
    JS::CallArgs args = JS::CallArgsFromVp(0, vp.begin());
    if (!RunAccessor(cx, slot, args)) return false;
    rval.set(vp[0]);
    return true;
}

bool RunJitSetter(JSContext* cx, std::size_t slot, JS::HandleObject obj, JS::HandleValue value) {
    JS::RootedValueArray<3> vp(cx);
    vp[1].setObject(*obj);
    vp[2].set(value);
    JS::CallArgs args = JS::CallArgsFromVp(1, vp.begin());
    return RunAccessor(cx, slot, args);
}

// Fields of by-value types by entry, the same in every environment: read and written in the
// script's copy without a record (see OverloadBase::SlotField).
// An entry's field is set once and never changed (a compiled script may still read it after
// the entry is cleared, when a second environment binds another field); it sits beside the
// pointer that publishes it, so a call reads one cache line.
using SlotField = OverloadBase::SlotField;
struct alignas(64) FieldEntry {
    std::atomic<const SlotField*> field{nullptr};
    SlotField held;
};
FieldEntry gSlotGet[kPool];
FieldEntry gSlotSet[kPool];

inline bool FastSettable(const JS::Value& v) { return v.isNumber() || v.isBigInt() || v.isBoolean(); }

template <std::size_t I> bool GetterNative(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    const SlotField* f = gSlotGet[I].field.load(std::memory_order_acquire);
    if (f && args.thisv().isObject() && detail::ValueTypeOf(&args.thisv().toObject()) == f->type)
        return f->get(cx, &args.thisv().toObject(), f->offset, args.rval());
    return RunAccessor(cx, I, args);
}
template <std::size_t I> bool SetterNative(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    const SlotField* f = gSlotSet[I].field.load(std::memory_order_acquire);
    if (f && argc >= 1 && FastSettable(args[0]) && args.thisv().isObject() && detail::ValueTypeOf(&args.thisv().toObject()) == f->type) {
        if (!f->set(cx, &args.thisv().toObject(), f->offset, args[0])) return false;
        args.rval().setUndefined();
        return true;
    }
    return RunAccessor(cx, kPool + I, args);
}
// An entry's field is set only after its JIT information was limited to the field type's
// wrapper class, and the JIT calls the entry only on objects of that class: the type in slot 0
// is then read without testing the class again.
inline const void* WrapperSlotType(JSObject* obj) {
    return reinterpret_cast<JS::shadow::Object*>(obj)->fixedSlots()[0].toPrivate();
}
// 64-bit fields (fixed-point numbers) are the common case: read and written here in line.
template <std::size_t I> bool GetterOp(JSContext* cx, JS::HandleObject obj, void*, JSJitGetterCallArgs out) {
    const SlotField* f = gSlotGet[I].field.load(std::memory_order_acquire);
    if (f && WrapperSlotType(obj) == f->type) {
        if (f->signed64) {
            int64_t v;
            detail::LoadValueBytes(obj, f->offset, &v, sizeof v);
            JS::BigInt* bi = JS::NumberToBigInt(cx, v);
            if (!bi) return false;
            out.rval().setBigInt(bi);
            return true;
        }
        return f->get(cx, obj, f->offset, out.rval());
    }
    return RunJitGetter(cx, I, obj, out.rval());
}
template <std::size_t I> bool SetterOp(JSContext* cx, JS::HandleObject obj, void*, JSJitSetterCallArgs in) {
    const SlotField* f = gSlotSet[I].field.load(std::memory_order_acquire);
    if (f && FastSettable(in[0]) && WrapperSlotType(obj) == f->type) {
        if (f->signed64 && in[0].isBigInt()) {
            const int64_t v = detail::BigIntToInt64(in[0].toBigInt());
            detail::StoreValueBytes(obj, f->offset, &v, sizeof v);
            return true;
        }
        return f->set(cx, obj, f->offset, in[0]);
    }
    return RunJitSetter(cx, kPool + I, obj, in[0]);
}

JSJitInfo MakeInfo(JSJitInfo::OpType type) {
    JSJitInfo info{};
    info.type_ = type;
    info.aliasSet_ = JSJitInfo::AliasEverything;
    info.returnType_ = JSVAL_TYPE_UNKNOWN;
    return info;
}

struct Pool {
    Pool() {
        // Expanded into lists, not folded: a fold of kPool terms nests deeper than clang allows.
        [this]<std::size_t... I>(std::index_sequence<I...>) {
            const JSNative gets[] = {&GetterNative<I>...};
            const JSNative sets[] = {&SetterNative<I>...};
            const JSJitGetterOp getOps[] = {&GetterOp<I>...};
            const JSJitSetterOp setOps[] = {&SetterOp<I>...};
            for (std::size_t i = 0; i < kPool; ++i) {
                getNative[i] = gets[i];
                setNative[i] = sets[i];
                getInfo[i] = MakeInfo(JSJitInfo::Getter);
                getInfo[i].getter = getOps[i];
                setInfo[i] = MakeInfo(JSJitInfo::Setter);
                setInfo[i].setter = setOps[i];
            }
        }(std::make_index_sequence<kPool>{});
    }
    JSNative getNative[kPool];
    JSNative setNative[kPool];
    JSJitInfo getInfo[kPool];
    JSJitInfo setInfo[kPool];
    std::mutex mutex;
    std::map<std::tuple<const TypeInfo*, std::string, bool>, std::size_t> given;
    std::size_t used[2] = {0, 0};
    bool mixed[2 * kPool] = {}; // an entry whose environments bound different fields
};

Pool& ThePool() {
    static Pool pool;
    return pool;
}

bool IsHostClass(const JSClass* c) {
    if (c == &kHostObjectClass) return true;
    auto at = reinterpret_cast<std::uintptr_t>(c);
    auto first = reinterpret_cast<std::uintptr_t>(&kHostValueClasses[0]);
    return at >= first && at <= reinterpret_cast<std::uintptr_t>(&kHostValueClasses[kValueWords - 1]);
}

// The JIT asks whether objects of a DOM class may take an entry of that prototype ID.
bool MatchesProto(const JSClass* c, uint32_t protoID, uint32_t) {
    if (protoID == kHostObjectsOnly) return c == &kHostObjectClass;
    if (protoID >= kValueWrapperOf) {
        const std::size_t words = protoID - kValueWrapperOf + 1;
        return words <= kValueWords && c == &kHostValueClasses[words - 1];
    }
    return protoID == kAnyHostClass && IsHostClass(c);
}
const js::DOMCallbacks kDomCallbacks = {&MatchesProto};

} // namespace

bool JitAccessorFor(const TypeInfo* type, const std::string& name, bool setter, JitAccessor* out) {
    Pool& pool = ThePool();
    std::lock_guard lock(pool.mutex);
    auto key = std::make_tuple(type, name, setter);
    auto it = pool.given.find(key);
    std::size_t index = 0;
    if (it != pool.given.end()) {
        index = it->second;
    } else {
        std::size_t& used = pool.used[setter ? 1 : 0];
        if (used == kPool) return false;
        index = used++;
        pool.given.emplace(std::move(key), index);
    }
    out->native = setter ? pool.setNative[index] : pool.getNative[index];
    out->info = setter ? &pool.setInfo[index] : &pool.getInfo[index];
    out->slot = setter ? kPool + index : index;
    return true;
}

void BindJitAccessor(const JsEnv* env, std::size_t slot, MemberRecord* rec) {
    {
        // The entry's field is shared by every environment, so it must be the same field in all.
        Pool& pool = ThePool();
        std::lock_guard lock(pool.mutex);
        const bool setter = slot >= kPool;
        FieldEntry& entry = setter ? gSlotSet[slot - kPool] : gSlotGet[slot];
        const SlotField& mine = rec->single->slotField;
        const bool usable = mine.type && (setter ? mine.set != nullptr : mine.get != nullptr);
        const SlotField* f = entry.field.load(std::memory_order_relaxed);
        if (!pool.mixed[slot]) {
            if (!usable) {
                pool.mixed[slot] = true; // this binding's member is no field of a by-value type
                entry.field.store(nullptr, std::memory_order_release);
            } else if (!f) {
                if (mine.words < 1 || mine.words > kValueWords) throw std::logic_error("a by-value field outside its wrapper");
                JSJitInfo& info = setter ? pool.setInfo[slot - kPool] : pool.getInfo[slot];
                info.protoID = uint16_t(kValueWrapperOf + mine.words - 1);
                entry.held = mine;
                entry.field.store(&entry.held, std::memory_order_release);
            } else if (f->type != mine.type || f->offset != mine.offset || f->get != mine.get || f->set != mine.set) {
                pool.mixed[slot] = true;
                entry.field.store(nullptr, std::memory_order_release);
            }
        }
    }
    std::lock_guard lock(gTablesMutex);
    auto& table = gTables[env];
    if (!table) table = std::make_unique<EnvTable>();
    table->records[slot] = rec;
}

void ForgetJitAccessors(const JsEnv* env) {
    std::lock_guard lock(gTablesMutex);
    gTables.erase(env);
    gEnded.fetch_add(1, std::memory_order_acq_rel);
}

const JSJitInfo* MethodJitInfo(JSJitMethodOp op) {
    static std::mutex mutex;
    static std::map<JSJitMethodOp, std::unique_ptr<JSJitInfo>> infos; // kept: compiled code may hold one
    std::lock_guard lock(mutex);
    auto& info = infos[op];
    if (!info) {
        info = std::make_unique<JSJitInfo>(MakeInfo(JSJitInfo::Method));
        info->method = op;
        info->protoID = kHostObjectsOnly;
    }
    return info.get();
}

void UseJitAccessors(JSContext* cx) { js::SetDOMCallbacks(cx, &kDomCallbacks); }

} // namespace script
