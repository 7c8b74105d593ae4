/*
 * Carries calls and values between SpiderMonkey scripts and bound host code. A script call enters
 * through MemberNative or CtorNative, finds its MemberRecord in the callee's reserved slot, and
 * runs a script patch or a matching overload. Overloads use the Convert specialisations and detail
 * helpers, which signal failure by throwing; the natives catch at the boundary and turn the
 * exception into a script error. Host objects travel as wrappers owning a HostBox, by-value types
 * as words in the wrapper's own slots, read through a thread-local ring of scratch boxes. Byte
 * buffers are shared both ways through the mutex-guarded gBuffers table.
 */
#include "core/script/Convert.h"

#include "core/script/ClassRecord.h"
#include "core/script/Engine.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cxxabi.h>
#include <mutex>
#include <unordered_map>

namespace script {
namespace {

// Type-erased deleter, so that Engine::DeferRelease can hold a box as a plain pointer until the
// release runs.
void DeleteBox(void* p) { delete static_cast<HostBox*>(p); }

// Script wrappers of host objects. Objects of class types are released at the next Tick (the
// scripts' drop must not run host destructors inside the collector); value copies go at once.
void HostFinalize(JS::GCContext*, JSObject* obj) {
    JS::Value v = JS::GetReservedSlot(obj, 0);
    // Reserved slots start out undefined, so a wrapper that dies before its box was stored has
    // nothing to free.
    if (v.isUndefined()) return;
    auto* box = static_cast<HostBox*>(v.toPrivate());
    // Only a box that shares ownership of a class object can end that object's life, so only that
    // one waits; a box without an owner merely borrows its pointer and goes at once.
    if (box->ref.owner && box->ref.type && box->ref.type->kind == Kind::Class) Engine::DeferRelease(DeleteBox, box);
    else delete box;
}

const JSClassOps kHostObjectOps = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, HostFinalize, nullptr, nullptr, nullptr};

// Each holder owns a heap-allocated shared_ptr, so this drops one reference; the callable itself
// lives on while the host still holds others.
void DeleteCallable(void* p) { delete static_cast<std::shared_ptr<detail::HostCallable>*>(p); }
void CallableFinalize(JS::GCContext*, JSObject* obj) {
    JS::Value v = JS::GetReservedSlot(obj, 0);
    // Always deferred, because dropping the last reference destroys the callable along with
    // whatever it captured.
    if (!v.isUndefined()) Engine::DeferRelease(DeleteCallable, v.toPrivate());
}
const JSClassOps kCallableOps = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, CallableFinalize, nullptr, nullptr, nullptr};
// Foreground finalization keeps CallableFinalize on the main thread instead of a collector helper
// thread.
const JSClass kCallableHolderClass = {"HostFunction", JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE, &kCallableOps, nullptr, nullptr, nullptr};

// Byte buffers handed to scripts, so a buffer coming back is shared again instead of copied.
struct ExternalBytes {
    // The strong reference that keeps the bytes in place for as long as the script's buffer points
    // at them. The gBuffers table holds only a weak one.
    std::shared_ptr<std::vector<uint8_t>> bytes;
};
std::mutex gBuffersMutex;
// Keyed by the address of the bytes; the int counts the live script buffers over that address.
// Handing the same vector out twice gives 2, and the entry goes when the second buffer is freed.
std::unordered_map<const void*, std::pair<std::weak_ptr<std::vector<uint8_t>>, int>> gBuffers;

void FreeExternal(void* contents, void* user) {
    // May run on an engine helper thread.
    {
        // The entry is dropped while the holder still keeps the vector alive, so the address
        // cannot yet belong to another vector. The holder is deleted after the lock is released,
        // so freeing a large vector does not hold up other threads.
        std::lock_guard lock(gBuffersMutex);
        auto it = gBuffers.find(contents);
        if (it != gBuffers.end() && --it->second.second == 0) gBuffers.erase(it);
    }
    delete static_cast<ExternalBytes*>(user);
}

std::string Demangle(const char* name) {
    int status = 0;
    // The demangler returns a malloc'd string or null, hence the free below, which accepts null. A
    // name it cannot read is returned as it came.
    char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string out = (status == 0 && d) ? d : name;
    std::free(d);
    return out;
}

// The message goes through "%s" because it may contain percent signs, which would otherwise be
// read as format directives.
void Report(JSContext* cx, const std::string& message) { JS_ReportErrorUTF8(cx, "%s", message.c_str()); }

bool HostCallableNative(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    JSObject* holder = &js::GetFunctionNativeReserved(&args.callee(), 0).toObject();
    // Copies the shared_ptr rather than borrowing it, so the callable outlives this call even if
    // the script drops the function and the holder is released meanwhile.
    auto fn = *static_cast<std::shared_ptr<detail::HostCallable>*>(JS::GetReservedSlot(holder, 0).toPrivate());
    try {
        return fn->Call(cx, args);
    } catch (const PendingException&) {
        // The error is already pending on the context; returning false passes it on unchanged.
        return false;
    } catch (const ArgMismatch&) {
        Report(cx, "invalid arguments to host function");
    } catch (const std::exception& e) {
        Report(cx, std::string("c# exception:") + e.what() + ",stack:   at host function");
    } catch (...) {
        Report(cx, "c# exception:unknown host error,stack:   at host function");
    }
    return false;
}

// Turns the exception of a failed host call into the script error of the binding rules.
bool ReportHostError(JSContext* cx, const std::string& name, const std::string& fullName) {
    // Rethrows the exception being handled so that one list of handlers can sort it, which means
    // this may only run inside a catch block: with no current exception the bare throw terminates
    // the process. An exception with text "boom" in GCore.JSManager.DoString becomes "c#
    // exception:boom,stack:   at GCore.JSManager.DoString". A PendingException adds nothing, as
    // its error is already set.
    try {
        throw;
    } catch (const PendingException&) {
    } catch (const ArgMismatch&) {
        Report(cx, "invalid arguments to " + name);
    } catch (const BindingError& e) {
        Report(cx, e.what());
    } catch (const ScriptError& e) {
        // A script that failed inside a host call brings its own stack; the host member is added
        // below it, so the nesting reads from the inside out.
        Report(cx, std::string("c# exception:") + e.what() + ",stack:" + e.Stack() + "\n   at " + fullName);
    } catch (const std::exception& e) {
        Report(cx, std::string("c# exception:") + e.what() + ",stack:   at " + fullName);
    } catch (...) {
        Report(cx, "c# exception:unknown host error,stack:   at " + fullName);
    }
    return false;
}

bool ReportHostError(JSContext* cx, const MemberRecord* rec) { return ReportHostError(cx, rec->name, rec->fullName); }

bool CallPatch(JSContext* cx, MemberRecord* rec, JS::CallArgs& args) {
    // Rooted locally because the call can collect garbage, and because the patch may be replaced
    // while it runs.
    JS::RootedValue fn(cx, JS::ObjectValue(*rec->patch.get()));
    JS::RootedValue self(cx, args.thisv());
    return JS::Call(cx, self, fn, JS::HandleValueArray(args), args.rval());
}

bool Dispatch(JSContext* cx, MemberRecord* rec, JS::CallArgs& args) {
    try {
        // With a single signature no Match runs, so wrong argument kinds show up as exceptions
        // from the conversion inside Invoke.
        if (rec->single) {
            rec->single->Invoke(cx, args);
            return true;
        }
        const Overloads& overloads = *rec->overloads;
        const unsigned argc = args.length();
        for (const auto& o : overloads) {
            // The count test comes before the kind tests, and the first overload to pass both
            // wins. Registration order therefore decides between overloads that accept the same
            // arguments.
            if (o->Fits(argc) && o->Match(cx, args)) {
                o->Invoke(cx, args);
                return true;
            }
        }
        // Thrown inside the try so that the handler below words it like any other mismatch:
        // "invalid arguments to " and the member's name.
        throw ArgMismatch{};
    } catch (...) {
        // Building the message allocates and can throw in turn. No C++ exception may unwind into
        // the engine's frames, so this inner catch is the last stop.
        try {
            return ReportHostError(cx, rec);
        } catch (...) {
            return false; // out of memory while reporting
        }
    }
}

} // namespace

namespace detail {
// Has the same precondition as ReportHostError: the caller must be inside a catch block, since the
// current exception is rethrown to be sorted.
bool ReportMemberError(JSContext* cx, const std::string& name, const std::string& fullName) {
    try {
        return ReportHostError(cx, name, fullName);
    } catch (...) {
        return false;
    }
}

// The result and *called must be read together. True with *called false means there is no patch
// and the caller goes on to the host method; with *called true the patch has run and the result is
// its success or failure.
bool CallPatchIfAny(JSContext* cx, const std::atomic<int>* key, JS::CallArgs& args, bool* called) {
    *called = false;
    JsEnv* env = JsEnv::Current(cx);
    MemberRecord* rec = env ? env->DirectMember(key) : nullptr;
    // A null test needs no read barrier because the pointer is not used here; CallPatch reads it
    // again through get().
    if (!rec || !rec->patch.unbarrieredGet()) return true;
    *called = true;
    return CallPatch(cx, rec, args);
}
} // namespace detail

// Slot 0 holds the owned HostBox as a private pointer. Foreground finalization matters here
// because HostFinalize may delete the box on the spot.
const JSClass kHostObjectClass = {"HostObject", JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_IS_DOMJSCLASS | JSCLASS_FOREGROUND_FINALIZE, &kHostObjectOps, nullptr, nullptr, nullptr};

// By-value wrappers, one class per count of 32-bit words: slot 0 holds the TypeInfo, slots 1.. the
// words as int32 values. Nothing to finalize, so they live and die in the nursery. Host classes
// are marked as DOM classes (slot 0 a private pointer): the JIT then calls their accessors
// directly (JitAccessors.cpp).
#define GH_VALUE_CLASS(words) {"HostValue", JSCLASS_HAS_RESERVED_SLOTS(1 + (words)) | JSCLASS_IS_DOMJSCLASS, nullptr, nullptr, nullptr, nullptr}
const JSClass kHostValueClasses[kValueWords] = {GH_VALUE_CLASS(1), GH_VALUE_CLASS(2), GH_VALUE_CLASS(3), GH_VALUE_CLASS(4),
                                                GH_VALUE_CLASS(5), GH_VALUE_CLASS(6), GH_VALUE_CLASS(7), GH_VALUE_CLASS(8)};
#undef GH_VALUE_CLASS
// Raising kMaxValueBytes without adding entries above would leave zeroed classes at the end of the
// array.
static_assert(kValueWords == 8, "one value class per word count");

// Rounds bytes up to whole words and takes one off for the index: 12 bytes give 15 / 4 - 1 = 2,
// the three-word class, and 5 bytes give 1, the two-word class. An empty type shares the one-word
// class. The size must not exceed kMaxValueBytes, or the index leaves the array.
const JSClass* ValueClass(std::size_t size) { return &kHostValueClasses[size == 0 ? 0 : (size + 3) / 4 - 1]; }

namespace {

// The boxes host code sees by-value wrappers through (see ValueBox).
constexpr std::size_t kScratchBoxes = 64;
// A ring of reusable boxes, so that reading a by-value wrapper allocates nothing. Each box's
// ref.ptr points into the same box, so a box must never be copied or moved.
struct ScratchBoxes {
    ScratchBoxes() {
        for (auto& b : boxes) {
            b.inlineValue = true;
            b.ref.ptr = b.bytes;
        }
    }
    ValueBox boxes[kScratchBoxes];
    std::size_t next = 0;
};
thread_local ScratchBoxes tScratch;

// Returns a borrowed box that stays valid until this thread has loaded 64 more values; the 65th
// load overwrites the first. Whoever keeps the value longer must copy it, as DetachValue does. The
// box is a copy, so changes made to it reach the script's object only through StoreValue.
HostBox* LoadValue(JSObject* obj, std::size_t words) {
    ValueBox& box = tScratch.boxes[tScratch.next++ % kScratchBoxes];
    detail::LoadValueBytes(obj, 0, box.bytes, words * 4);
    // The wrapper records words, not the exact size, so a 6-byte value reads back as 8 bytes.
    box.size = words * 4;
    box.ref.type = static_cast<const TypeInfo*>(JS::GetReservedSlot(obj, 0).toPrivate());
    return &box;
}
} // namespace

void InitValueObject(JSObject* obj, const TypeInfo* type, const void* bytes, std::size_t size) {
    // Checked before any write, because the words are then stored straight into the object's
    // slots.
    detail::CheckInlineSlots(obj);
    JS::SetReservedSlot(obj, 0, JS::PrivateValue(const_cast<TypeInfo*>(type)));
    detail::StoreValue(obj, bytes, size);
}

bool MemberNative(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // The record was put into the function's reserved slot when the function was made, which lets
    // one native serve many members.
    auto* rec = static_cast<MemberRecord*>(js::GetFunctionNativeReserved(&args.callee(), 0).toPrivate());
    return CallMember(cx, rec, args);
}

bool CallMember(JSContext* cx, MemberRecord* rec, JS::CallArgs& args) {
    // The patch is tested first, so a patched member never reaches its host overloads, whatever
    // the arguments.
    if (rec->patch.unbarrieredGet()) [[unlikely]]
        return CallPatch(cx, rec, args);
    if (const OverloadBase* single = rec->single) [[likely]] {
        try {
            single->invoke(single, cx, args);
            return true;
        } catch (...) {
            // Guards the reporting itself, as in Dispatch: nothing may be thrown out of a native.
            try {
                return ReportHostError(cx, rec);
            } catch (...) {
                return false;
            }
        }
    }
    return Dispatch(cx, rec, args);
}

bool CtorNative(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    auto* rec = static_cast<MemberRecord*>(js::GetFunctionNativeReserved(&args.callee(), 0).toPrivate());
    // A type bound without constructors has an empty list; constructing it from script fails with
    // the same wording as wrong arguments.
    if (rec->overloads->empty()) {
        Report(cx, "invalid arguments to " + rec->name);
        return false;
    }
    return Dispatch(cx, rec, args);
}

// --- ScriptRef, ArrayBuffer, Object ---

bool ScriptRef::Alive() const { return mSlot && mSlot->env; }
// Null both for an empty reference and for one whose environment is gone, so callers need a single
// test.
JsEnv* ScriptRef::Env() const { return mSlot ? mSlot->env : nullptr; }
// Compares the stored values bit by bit: the same object matches, equal content in two objects
// does not. A dead reference equals nothing, not even itself, so do not rely on reflexivity.
bool ScriptRef::operator==(const ScriptRef& other) const {
    if (!Alive() || !other.Alive()) return false;
    return mSlot->value.get() == other.mSlot->value.get();
}

// The count is an int32, so a larger vector is exposed only up to INT32_MAX bytes. The initialiser
// reads mBytes, not the moved-from parameter, so mBytes has to be declared before mCount.
ArrayBuffer::ArrayBuffer(std::shared_ptr<std::vector<uint8_t>> bytes)
    : mBytes(std::move(bytes)), mCount(mBytes ? int32_t(std::min<std::size_t>(mBytes->size(), INT32_MAX)) : 0) {}

// Exposes just the first count bytes of the vector: for 16 bytes, a count of 10 is accepted and 17
// or -1 throws.
ArrayBuffer::ArrayBuffer(std::shared_ptr<std::vector<uint8_t>> bytes, int32_t count) : mBytes(std::move(bytes)) {
    std::size_t size = mBytes ? mBytes->size() : 0;
    if (count < 0 || std::size_t(count) > size)
        throw std::invalid_argument("ArrayBuffer count " + std::to_string(count) + " is outside the buffer's " + std::to_string(size) + " bytes");
    mCount = count;
}

namespace {
// Gives the shortest text that reads back as the same double, whatever the locale: 3.0 becomes "3"
// and 0.1 stays "0.1". NaN and the infinities are handled first because to_chars would spell them
// in its own way.
std::string NumberText(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}
} // namespace

std::string Object::ToString() const {
    struct Visitor {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(bool b) const { return b ? "True" : "False"; }
        std::string operator()(double d) const { return NumberText(d); }
        std::string operator()(int64_t i) const { return std::to_string(i); }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(const HostRef& h) const {
            if (!h.ptr) return {};
            // The type's own text comes first, then its full name, then a generic word for a
            // reference without either.
            if (h.type && h.type->toText) return h.type->toText(h.ptr);
            return h.type && !h.type->fullName.empty() ? h.type->fullName : "HostObject";
        }
        std::string operator()(const ArrayBuffer&) const { return "ArrayBuffer"; }
        std::string operator()(const ScriptRef& r) const {
            JsEnv* env = r.Env();
            if (!env) return {};
            JSContext* cx = env->Context();
            // Host code may call this outside any realm, and converting a value can run the
            // script's own toString, which needs one.
            JSAutoRealm realm(cx, env->Global());
            JS::RootedValue v(cx, r.Slot()->value.get());
            JS::RootedString s(cx, JS::ToString(cx, v));
            if (!s) {
                // A toString that throws, or a symbol, which has no implicit text, yields an empty
                // string. The exception is cleared so that it does not surface in some later,
                // unrelated engine call.
                JS_ClearPendingException(cx);
                return {};
            }
            return detail::ToUtf8(cx, s);
        }
    };
    return std::visit(Visitor{}, mValue);
}

bool Object::operator==(const Object& other) const {
    // Different kinds never compare equal, so the double 5 and the int64 5 differ even though both
    // print as "5".
    if (mValue.index() != other.mValue.index()) return false;
    struct Same {
        const Object::Value& b;
        bool operator()(std::monostate) const { return true; }
        bool operator()(bool v) const { return v == std::get<bool>(b); }
        bool operator()(double v) const { return v == std::get<double>(b); }
        bool operator()(int64_t v) const { return v == std::get<int64_t>(b); }
        bool operator()(const std::string& v) const { return v == std::get<std::string>(b); }
        // Identity, not content: two detached copies of the same value have different addresses
        // and are unequal.
        bool operator()(const HostRef& v) const { return v.ptr == std::get<HostRef>(b).ptr; }
        bool operator()(const ArrayBuffer& v) const {
            const auto& o = std::get<ArrayBuffer>(b);
            // Equal only when both share the same vector and the same count; the bytes are not
            // compared.
            return v.Bytes() == o.Bytes() && v.Count() == o.Count();
        }
        bool operator()(const ScriptRef& v) const { return v == std::get<ScriptRef>(b); }
    };
    return std::visit(Same{other.mValue}, mValue);
}

HostRef DetachValue(const HostBox& box) {
    // The cast holds only for by-value boxes, so callers test inlineValue first.
    const auto& value = static_cast<const ValueBox&>(box);
    struct Bytes {
        alignas(16) unsigned char b[kMaxValueBytes];
    };
    auto copy = std::make_shared<Bytes>();
    std::memcpy(copy->b, value.bytes, value.size);
    void* raw = copy->b;
    // The aliasing constructor makes the void pointer share ownership with the copy, so the bytes
    // live as long as the returned reference or any copy of it.
    return HostRef{std::shared_ptr<void>(copy, raw), raw, box.ref.type};
}

// --- bound types named by scripts ---

bool BoundType::Accepts(std::type_index dynamic) const {
    const TypeInfo* info = FindTypeInfo(dynamic);
    if (!info || !type) return false;
    // An exact match is settled before the binding has to be loaded.
    if (info == type) return true;
    // A type's bases are known once its binding has run.
    if (env && info->registered) env->EnsureClass(info);
    return IsAssignable(info, type);
}

HostRef BoundType::Construct() const {
    if (!env || !type) throw std::logic_error("no bound type to construct");
    JSContext* cx = env->Context();
    JS::RootedObject ctor(cx, env->EnsureClass(type)->ctor);
    JS::RootedValue fn(cx, JS::ObjectValue(*ctor));
    JS::RootedObject made(cx);
    Check(JS::Construct(cx, fn, JS::HandleValueArray::empty(), &made));
    // For a by-value type this is a scratch box, so the value is detached below before later loads
    // can overwrite it. A class object's reference is copied and shares its owner.
    HostBox* box = detail::UnwrapHost(made);
    if (!box) throw std::runtime_error("the constructor of " + type->fullName + " made no host object");
    return box->inlineValue ? DetachValue(*box) : box->ref;
}

namespace {
// Accepts a constructor object or a type name. Anything else, or an unknown name, gives null
// rather than an exception, which lets Is use it as a plain test.
const TypeInfo* NamedType(JSContext* cx, JS::HandleValue v) {
    JsEnv* env = JsEnv::Current(cx);
    if (!env) return nullptr;
    if (v.isObject()) return env->TypeOfConstructor(&v.toObject());
    if (v.isString()) return env->FindType(detail::ToUtf8(cx, v));
    return nullptr;
}
} // namespace

bool Convert<BoundType>::Is(JSContext* cx, JS::HandleValue v) { return NamedType(cx, v) != nullptr; }

BoundType Convert<BoundType>::From(JSContext* cx, JS::HandleValue v) {
    const TypeInfo* type = NamedType(cx, v);
    if (!type) {
        // Reached when no kind test ran beforehand, as with a single signature; naming the missing
        // type tells the script more than a bare mismatch.
        if (v.isString()) throw std::invalid_argument("no bound type is named " + detail::ToUtf8(cx, v));
        throw ArgMismatch{};
    }
    return BoundType{type, JsEnv::Current(cx)};
}

void Convert<BoundType>::To(JSContext* cx, const BoundType& t, JS::MutableHandleValue out) {
    JsEnv* env = JsEnv::Current(cx);
    if (!env || !t.type) {
        out.setNull();
        return;
    }
    // Hands out the type's constructor, one of the two forms NamedType takes back.
    out.setObject(*env->EnsureClass(t.type)->ctor);
}

namespace detail {

// Saturates instead of wrapping: 2^63 becomes the largest int64, and anything below -2^63 the
// smallest.
int64_t BigIntToInt64(JS::BigInt* bi) {
    int64_t out = 0;
    if (JS::BigIntFits(bi, &out)) return out;
    return JS::BigIntIsNegative(bi) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

// Saturates at both ends: -1 becomes 0 and 2^64 becomes the largest uint64.
uint64_t BigIntToUint64(JS::BigInt* bi) {
    uint64_t out = 0;
    if (JS::BigIntFits(bi, &out)) return out;
    return JS::BigIntIsNegative(bi) ? 0 : std::numeric_limits<uint64_t>::max();
}

double ToNumber(JSContext* cx, JS::HandleValue v) {
    if (v.isNumber()) return v.toNumber();
    // Undefined reads as 0 here, where JavaScript's own conversion would give NaN.
    if (v.isNullOrUndefined()) return 0;
    if (v.isBoolean()) return v.toBoolean() ? 1 : 0;
    double d = 0;
    Check(JS::ToNumber(cx, v, &d));
    return d;
}

std::string ToUtf8(JSContext* cx, JSString* str) {
    // The whole text, U+0000 included: a host API that would cut it at a NUL checks for one.
    JSLinearString* linear = JS_EnsureLinearString(cx, str);
    Check(linear != nullptr);
    // Sized in UTF-8 bytes, not characters: "é" is one character but takes two bytes.
    std::string out(JS::GetDeflatedUTF8StringLength(linear), '\0');
    std::size_t written = JS::DeflateStringToUTF8Buffer(linear, mozilla::Span<char>(out.data(), out.size()));
    out.resize(written);
    return out;
}

std::string ToUtf8(JSContext* cx, JS::HandleValue v) {
    if (v.isString()) return ToUtf8(cx, v.toString());
    // For anything but a string this can run the script's toString or valueOf, so it may throw and
    // may collect garbage.
    JSString* s = JS::ToString(cx, v);
    Check(s != nullptr);
    return ToUtf8(cx, s);
}

void FromUtf8(JSContext* cx, const std::string& s, JS::MutableHandleValue out) {
    // The length is passed along, so a NUL inside the text does not end it.
    JSString* str = JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(s.data(), s.size()));
    Check(str != nullptr);
    out.setString(str);
}

HostBox* UnwrapHostOther(JSObject* obj) {
    // Zero words means the object is not a by-value wrapper, and the caller gets null.
    std::size_t words = ValueWords(obj);
    return words ? LoadValue(obj, words) : nullptr;
}

void StoreValue(JSObject* obj, const void* bytes, std::size_t size) {
    std::size_t words = ValueWords(obj);
    if (!words) return;
    if (size == words * 4) {
        StoreValueBytes(obj, 0, bytes, size);
        return;
    }
    uint32_t w[kValueWords] = {};
    // Goes through a zeroed buffer so that no byte past the source is read and the padding is
    // defined. A 6-byte value in a two-word wrapper fills w[0] and the low-address half of w[1];
    // the other two bytes stay zero.
    std::memcpy(w, bytes, std::min(size, words * 4));
    JS::Value* slots = ValueSlots(obj);
    // Direct slot writes skip the collector's barriers, which is allowed because int32 values
    // refer to no collected cell.
    for (std::size_t i = 0; i < words; ++i) slots[i] = JS::Int32Value(int32_t(w[i]));
}

bool IsArray(JSContext* cx, JS::HandleValue v) {
    if (!v.isObject()) return false;
    bool isArray = false;
    JS::RootedObject obj(cx, &v.toObject());
    if (!JS::IsArrayObject(cx, obj, &isArray)) {
        // A test must not leave an exception behind, so a failed check just counts as "not an
        // array".
        JS_ClearPendingException(cx);
        return false;
    }
    return isArray;
}

bool IsCallable(const JS::Value& v) { return v.isObject() && JS::IsCallable(&v.toObject()); }

void WrapHost(JSContext* cx, HostRef ref, JS::MutableHandleValue out) {
    JsEnv* env = JsEnv::Current(cx);
    if (!env) throw BindingError("the script environment has been disposed");
    if (!env->WrapHost(std::move(ref), out)) throw PendingException{};
}

void ThrowEnvDisposed() { throw BindingError("the script environment has been disposed"); }

void CheckInlineSlots(JSObject* obj) {
    // One fixed slot for the TypeInfo plus one per word: a three-word wrapper needs at least four.
    if (reinterpret_cast<JS::shadow::Object*>(obj)->numFixedSlots() < 1 + ValueWords(obj))
        throw std::logic_error("a by-value wrapper without inline slots");
}

void WrapValue(JSContext* cx, const TypeInfo* type, const void* bytes, std::size_t size, JS::MutableHandleValue out) {
    JsEnv* env = JsEnv::Current(cx);
    if (!env) ThrowEnvDisposed();
    if (!env->WrapValue(type, bytes, size, out)) throw PendingException{};
}

// A BigInt keeps all 64 bits; a script number is exact only up to 2^53.
void NewBigInt(JSContext* cx, int64_t v, JS::MutableHandleValue out) {
    JS::BigInt* bi = JS::NumberToBigInt(cx, v);
    Check(bi != nullptr);
    out.setBigInt(bi);
}

void NewBigIntU(JSContext* cx, uint64_t v, JS::MutableHandleValue out) {
    // The unsigned argument type picks the unsigned conversion, so the largest uint64 stays
    // positive instead of turning into -1.
    JS::BigInt* bi = JS::NumberToBigInt(cx, v);
    Check(bi != nullptr);
    out.setBigInt(bi);
}

ScriptError TakeScriptError(JSContext* cx) {
    JS::RootedValue exc(cx);
    // A failed call with no exception pending is how the engine reports a script that was stopped
    // rather than one that threw.
    if (!JS_IsExceptionPending(cx) || !JS_GetPendingException(cx, &exc)) {
        JS_ClearPendingException(cx);
        return ScriptError("the script was terminated", "");
    }
    // Cleared before the error is examined: reading "stack" and converting to text can run script,
    // which must start without a pending exception. Whatever those steps raise is dropped by the
    // later clears, so the original error is the one returned.
    JS_ClearPendingException(cx);
    std::string message;
    std::string stack;
    if (exc.isObject()) {
        JS::RootedObject obj(cx, &exc.toObject());
        JS::RootedValue st(cx);
        if (JS_GetProperty(cx, obj, "stack", &st) && st.isString()) stack = ToUtf8(cx, st.toString());
        JS_ClearPendingException(cx);
        if (JSErrorReport* report = JS_ErrorFromException(cx, obj)) {
            // Without a stack property the error's own location stands in, written as file:line.
            if (stack.empty() && report->filename) stack = std::string(report->filename) + ":" + std::to_string(report->lineno);
        }
    }
    JSString* s = JS::ToString(cx, exc);
    if (s) {
        JS::UniqueChars chars = JS_EncodeStringToUTF8(cx, JS::RootedString(cx, s));
        if (chars) message = chars.get();
    }
    JS_ClearPendingException(cx);
    // Covers an empty text, such as from throw "", and a value that could not be converted at all.
    if (message.empty()) message = "script error";
    return ScriptError(message, stack);
}

ScriptRef DelegateRef(JSContext* cx, JS::HandleValue v, std::type_index shape, const char* shapeName) {
    JsEnv* env = JsEnv::Current(cx);
    if (!env) throw BindingError("the script environment has been disposed");
    // Checked when the callback is handed over, so an unregistered shape fails here under its
    // readable type name rather than at the first call. Whether v is callable is not tested.
    if (!env->HasShape(shape)) throw BindingError("no callback shape is registered for " + Demangle(shapeName));
    return env->MakeRef(v);
}

void WrapHostCallable(JSContext* cx, std::shared_ptr<HostCallable> fn, JS::MutableHandleValue out) {
    JS::RootedObject holder(cx, JS_NewObject(cx, &kCallableHolderClass));
    Check(holder != nullptr);
    // The holder owns the shared_ptr from here on. If making the function fails below, the
    // collector finalizes the holder and CallableFinalize releases it.
    JS::SetReservedSlot(holder, 0, JS::PrivateValue(new std::shared_ptr<HostCallable>(std::move(fn))));
    JSFunction* f = js::NewFunctionWithReserved(cx, HostCallableNative, 0, 0, "HostFunction");
    Check(f != nullptr);
    JSObject* fobj = JS_GetFunctionObject(f);
    // The function's slot is what keeps the holder alive, so the callable lives at least as long
    // as the script can reach the function.
    js::SetFunctionNativeReserved(fobj, 0, JS::ObjectValue(*holder));
    out.setObject(*fobj);
}

HostCallable* UnwrapHostCallable(const JS::Value& v) {
    if (!v.isObject()) return nullptr;
    JSObject* obj = &v.toObject();
    // Only functions running this native have a holder in slot 0; the test must come before the
    // slot is read.
    if (!JS_ObjectIsFunction(obj) || !JS_IsNativeFunction(obj, HostCallableNative)) return nullptr;
    JSObject* holder = &js::GetFunctionNativeReserved(obj, 0).toObject();
    // A borrowed pointer: it lasts only while the function object or another owner keeps the
    // callable alive.
    return static_cast<std::shared_ptr<HostCallable>*>(JS::GetReservedSlot(holder, 0).toPrivate())->get();
}

} // namespace detail

// --- conversions of the binding's own types ---

Object Convert<Object>::From(JSContext* cx, JS::HandleValue v) {
    if (v.isNullOrUndefined()) return Object();
    if (v.isBoolean()) return Object(v.toBoolean());
    if (v.isNumber()) return Object(v.toNumber());
    // BigInts outside the int64 range saturate here, so they do not come back to the script
    // unchanged.
    if (v.isBigInt()) return Object(detail::BigIntToInt64(v.toBigInt()));
    if (v.isString()) return Object(detail::ToUtf8(cx, v.toString()));
    if (v.isObject()) {
        if (HostBox* box = detail::UnwrapHost(v)) {
            if (box->inlineValue) return Object(DetachValue(*box)); // outlives the script's copy
            // A wrapper whose host object has been destroyed reads as null instead of carrying a
            // dead pointer onward.
            return box->ref.Destroyed() ? Object() : Object(box->ref);
        }
        if (JS::IsArrayBufferObject(&v.toObject())) return Object(Convert<ArrayBuffer>::From(cx, v));
    }
    // What is left, such as functions, arrays and plain objects, stays in the script and is held
    // by reference, so later changes to it remain visible.
    return Object(Convert<ScriptRef>::From(cx, v));
}

void Convert<Object>::To(JSContext* cx, const Object& o, JS::MutableHandleValue out) {
    struct Visitor {
        JSContext* cx;
        // Mutable so that the const call operators can set the result through the handle.
        mutable JS::MutableHandleValue out;
        void operator()(std::monostate) const { out.setNull(); }
        void operator()(bool b) const { out.setBoolean(b); }
        void operator()(double d) const { out.setNumber(d); }
        void operator()(int64_t i) const { detail::NewBigInt(cx, i, out); }
        void operator()(const std::string& s) const { detail::FromUtf8(cx, s, out); }
        void operator()(const HostRef& h) const {
            if (!h.ptr) out.setNull();
            else detail::WrapHost(cx, h, out);
        }
        void operator()(const ArrayBuffer& b) const { Convert<ArrayBuffer>::To(cx, b, out); }
        void operator()(const ScriptRef& r) const { Convert<ScriptRef>::To(cx, r, out); }
    };
    std::visit(Visitor{cx, out}, o.Get());
}

ObjectArray Convert<ObjectArray>::From(JSContext* cx, JS::HandleValue v) {
    ObjectArray out;
    if (v.isNullOrUndefined()) return out;
    if (!detail::IsArray(cx, v)) {
        // A lone value counts as a list of one: 7 gives one element, [1, 2] gives two, and null
        // gives none.
        out.push_back(Convert<Object>::From(cx, v));
        return out;
    }
    JS::RootedObject arr(cx, &v.toObject());
    uint32_t n = 0;
    Check(JS::GetArrayLength(cx, arr, &n));
    out.reserve(n);
    JS::RootedValue e(cx);
    for (uint32_t i = 0; i < n; ++i) {
        // The length was read once up front, and an element getter may shrink the array meanwhile;
        // an index that is gone then reads as undefined and becomes an empty Object.
        Check(JS_GetElement(cx, arr, i, &e));
        out.push_back(Convert<Object>::From(cx, e));
    }
    return out;
}

void Convert<ObjectArray>::To(JSContext* cx, const ObjectArray& a, JS::MutableHandleValue out) {
    JS::RootedObject arr(cx, JS::NewArrayObject(cx, a.size()));
    Check(arr != nullptr);
    JS::RootedValue e(cx);
    for (std::size_t i = 0; i < a.size(); ++i) {
        Convert<Object>::To(cx, a[i], &e);
        Check(JS_SetElement(cx, arr, uint32_t(i), e));
    }
    out.setObject(*arr);
}

ArrayBuffer Convert<ArrayBuffer>::From(JSContext* cx, JS::HandleValue v) {
    if (v.isNullOrUndefined()) return ArrayBuffer();
    if (!v.isObject() || !JS::IsArrayBufferObject(&v.toObject())) throw ArgMismatch{};
    JSObject* obj = &v.toObject();
    size_t length = 0;
    bool shared = false;
    uint8_t* data = nullptr;
    JS::GetArrayBufferLengthAndData(obj, &length, &shared, &data);
    // Counts are int32 on the host side, so a longer buffer is refused rather than cut.
    if (length > size_t(INT32_MAX)) throw BindingError("an ArrayBuffer larger than 2 GiB cannot reach the host");
    if (data && length > 0) {
        std::lock_guard lock(gBuffersMutex);
        auto it = gBuffers.find(data);
        if (it != gBuffers.end()) {
            // The address shows that the bytes came from the host, so the same vector is returned
            // and no copy is made. The size test covers a vector that the host has shrunk since.
            if (auto bytes = it->second.first.lock(); bytes && bytes->size() >= length) return ArrayBuffer(bytes, int32_t(length));
        }
    }
    // A buffer the script made itself: the host gets its own copy (script memory may move).
    auto bytes = std::make_shared<std::vector<uint8_t>>(data, data + length);
    (void)cx;
    return ArrayBuffer(bytes);
}

void Convert<ArrayBuffer>::To(JSContext* cx, const ArrayBuffer& b, JS::MutableHandleValue out) {
    // No buffer at all is null for scripts, apart from an empty one.
    if (!b.Bytes()) {
        out.setNull();
        return;
    }
    // An empty vector may have no data address to serve as a key, so it gets an ordinary buffer
    // and is never registered.
    if (b.Count() == 0) {
        JSObject* empty = JS::NewArrayBuffer(cx, 0);
        Check(empty != nullptr);
        out.setObject(*empty);
        return;
    }
    auto* holder = new ExternalBytes{b.Bytes()};
    uint8_t* data = b.Data();
    {
        std::lock_guard lock(gBuffersMutex);
        // Registered before the buffer exists, so that each FreeExternal call has a count to take
        // down. A new entry starts at 0 and becomes 1; a second buffer over the same bytes makes
        // it 2.
        auto& entry = gBuffers[data];
        entry.first = b.Bytes();
        ++entry.second;
    }
    JSObject* obj = JS::NewExternalArrayBuffer(cx, size_t(b.Count()), data, FreeExternal, holder);
    if (!obj) {
        // No buffer was made to release the holder, so the registration and the reference are
        // undone by hand.
        FreeExternal(data, holder);
        throw PendingException{};
    }
    out.setObject(*obj);
}

ScriptRef Convert<ScriptRef>::From(JSContext* cx, JS::HandleValue v) {
    JsEnv* env = JsEnv::Current(cx);
    if (!env) throw BindingError("the script environment has been disposed");
    return env->MakeRef(v);
}

void Convert<ScriptRef>::To(JSContext* cx, const ScriptRef& r, JS::MutableHandleValue out) {
    if (!r.Alive()) {
        out.setNull();
        return;
    }
    out.set(r.Slot()->value.get());
    // The reference may come from another compartment; wrapping makes the value usable in the
    // current one.
    Check(JS_WrapValue(cx, out));
}

// Only real Date objects pass. From also takes a number of milliseconds, but overload matching
// through this test will not choose a date parameter for a number.
bool Convert<std::chrono::system_clock::time_point>::Is(JSContext* cx, JS::HandleValue v) {
    if (!v.isObject()) return false;
    JS::RootedObject obj(cx, &v.toObject());
    bool isDate = false;
    return JS::ObjectIsDate(cx, obj, &isDate) && isDate;
}

std::chrono::system_clock::time_point Convert<std::chrono::system_clock::time_point>::From(JSContext* cx, JS::HandleValue v) {
    double ms = 0;
    if (Is(cx, v)) {
        JS::RootedObject obj(cx, &v.toObject());
        Check(js::DateGetMsecSinceEpoch(cx, obj, &ms));
    } else if (v.isNumber()) {
        ms = v.toNumber();
    } else {
        throw ArgMismatch{};
    }
    // Has to come before the clamp, which would let NaN through.
    if (std::isnan(ms)) ms = 0; // an invalid date reads as the epoch
    // The host clock counts nanoseconds in 64 bits: about 292 years either side of 1970.
    ms = std::clamp(ms, -9.2e12, 9.2e12);
    // 9.2e12 ms is 9.2e18 ns, just under the int64 limit of about 9.22e18, so the cast to the
    // clock's unit does not overflow.
    auto millis = detail::NumberToInt<int64_t>(ms);
    return TP(std::chrono::duration_cast<TP::duration>(std::chrono::milliseconds(millis)));
}

void Convert<std::chrono::system_clock::time_point>::To(JSContext* cx, const TP& t, JS::MutableHandleValue out) {
    // Script dates hold whole milliseconds, and the cast cuts toward zero: 1.9 ms becomes 1 and
    // -1.9 ms becomes -1, so finer parts are lost on a round trip.
    double ms = double(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
    JSObject* date = JS::NewDateObject(cx, JS::TimeClip(ms));
    Check(date != nullptr);
    out.setObject(*date);
}

} // namespace script
