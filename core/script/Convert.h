// Conversions between script values and host values, one `Convert<T>` per host type.
//
// Each conversion has three parts: `Is` (the overload-choice kind test: a number matches numeric
// parameters of 32 bits or less and float/double, a BigInt matches 64-bit integers, text, null
// and undefined match text, a boolean matches bool, a host object matches the types it is
// assignable to, null and undefined also match class, list and delegate parameters, a
// function matches delegates), `From` (script to host; used without `Is` by single-signature
// members, so it converts whatever it gets) and `To` (host to script).
//
// Rules that hold everywhere: numbers become integers by truncation toward zero, NaN gives 0
// and out-of-range values saturate; BigInts outside a 64-bit range saturate; 64-bit integers
// go to scripts as BigInts; texts are UTF-8 on the host; dates are milliseconds since
// 1970-01-01 (no time zone). A failed engine call throws `PendingException` (the script error
// stays pending); an argument that cannot be used throws `ArgMismatch`.
#pragma once

#include "core/script/JsEnv.h"
#include "engine/Object.h"

#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace script {

struct PendingException {};
struct ArgMismatch {};
// A binding failure that is not the host member's own (reported with its message alone).
struct BindingError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline void Check(bool ok) {
    if (!ok) throw PendingException{};
}

// The host object a script wrapper holds.
struct HostBox {
    HostRef ref;
    bool inlineValue = false; // a ValueBox: the value lives in the box itself
};

// The script's own copy of a by-value type lives in its wrapper's slots, 32 bits a slot, so a
// value crossing to scripts costs one small collectable object and no host allocation. Host
// code sees it as a ValueBox: the bytes copied out of the wrapper into one of a few boxes per
// thread, valid until a few dozen further unwraps (take a copy before calling further host or
// script code); a change made through it reaches the script's copy only by `StoreValue`.
inline constexpr std::size_t kMaxValueBytes = 32;
struct ValueBox : HostBox {
    alignas(16) unsigned char bytes[kMaxValueBytes];
    std::size_t size = 0;
};
// A copy of a ValueBox's value that lives on its own (the box is reused).
HostRef DetachValue(const HostBox& box);

// A bound type as a script names it: its constructor (`engine.ParticleSystem`) or its full
// name as text. Members that look up or make objects by type take it.
struct BoundType {
    const TypeInfo* type = nullptr;
    JsEnv* env = nullptr;
    // True when host objects of dynamic type `dynamic` are this type or derive from it.
    bool Accepts(std::type_index dynamic) const;
    // A new object of the type through its script constructor without arguments (its
    // binding's rules and errors apply). Throws PendingException with the script error.
    HostRef Construct() const;
};

namespace detail {

template <class I> I NumberToInt(double d) {
    if (std::isnan(d)) return 0;
    // Bounds as doubles: max+1 is exact for every width (a power of two).
    constexpr double hi = double(std::numeric_limits<I>::max()) + 1.0;
    constexpr double lo = double(std::numeric_limits<I>::min());
    if (d >= hi) return std::numeric_limits<I>::max();
    if (d <= lo) return std::numeric_limits<I>::min();
    return static_cast<I>(std::trunc(d));
}

int64_t BigIntToInt64(JS::BigInt* bi);   // saturating
uint64_t BigIntToUint64(JS::BigInt* bi); // saturating, negatives give 0
double ToNumber(JSContext* cx, JS::HandleValue v);
std::string ToUtf8(JSContext* cx, JS::HandleValue v);
std::string ToUtf8(JSContext* cx, JSString* s);
void FromUtf8(JSContext* cx, const std::string& s, JS::MutableHandleValue out);
// Writes `size` bytes back into a by-value wrapper (the script's copy); nothing for others.
void StoreValue(JSObject* obj, const void* bytes, std::size_t size);
} // namespace detail

// The wrapper classes of by-value copies, by their count of 32-bit words (1 to 8), and of
// host class objects (slot 0 their HostBox).
extern const JSClass kHostValueClasses[kMaxValueBytes / 4];
extern const JSClass kHostObjectClass;

namespace detail {
// Words held by a by-value wrapper, 0 for any other object.
inline std::size_t ValueWords(JSObject* obj) {
    auto at = reinterpret_cast<std::uintptr_t>(JS::GetClass(obj));
    auto first = reinterpret_cast<std::uintptr_t>(&kHostValueClasses[0]);
    if (at < first || at > reinterpret_cast<std::uintptr_t>(&kHostValueClasses[kMaxValueBytes / 4 - 1])) return 0;
    return (at - first) / sizeof(JSClass) + 1;
}
// The box of an object known to be of the host class.
inline HostBox* HostBoxOf(JSObject* obj) {
    const JS::Value& v = reinterpret_cast<JS::shadow::Object*>(obj)->fixedSlots()[0];
    return v.isUndefined() ? nullptr : static_cast<HostBox*>(v.toPrivate());
}
// Host class objects (the most common `this`) are unwrapped inline; others out of line.
HostBox* UnwrapHostOther(JSObject* obj);
inline HostBox* UnwrapHost(JSObject* obj) {
    if (JS::GetClass(obj) != &kHostObjectClass) return UnwrapHostOther(obj);
    return HostBoxOf(obj);
}
inline HostBox* UnwrapHost(const JS::Value& v) { return v.isObject() ? UnwrapHost(&v.toObject()) : nullptr; }
// True for the wrapper of a by-value copy.
inline bool IsValueObject(JSObject* obj) { return ValueWords(obj) != 0; }
// The type of a by-value wrapper, or null for any other object.
inline const TypeInfo* ValueTypeOf(JSObject* obj) {
    return ValueWords(obj) ? static_cast<const TypeInfo*>(reinterpret_cast<JS::shadow::Object*>(obj)->fixedSlots()[0].toPrivate()) : nullptr;
}
// The word slots of a by-value wrapper. Its few reserved slots are all fixed slots (the
// engine gives an object of up to 16 reserved slots that many inline), and they only ever hold
// int32 values, so they are read and written in place: no barrier applies to non-GC values.
inline JS::Value* ValueSlots(JSObject* obj) {
    auto* shadow = reinterpret_cast<JS::shadow::Object*>(obj);
    return shadow->fixedSlots() + 1;
}
// One word slot as its 32 bits (an int32 value keeps them in its low half).
inline uint32_t SlotWord(const JS::Value& v) { return uint32_t(v.toInt32()); }
// Two 64-bit words moved as one 16-byte unit.
typedef uint64_t WordPairs __attribute__((vector_size(16)));
// The bytes [offset, offset + size) of a by-value wrapper (which holds at least that much).
// Whole words are moved two at a time, straight between slots and the destination: a value
// read back right after (a field, a parameter) then loads what was stored as it was stored.
inline void LoadValueBytes(JSObject* obj, std::size_t offset, void* out, std::size_t size) {
    const JS::Value* slots = ValueSlots(obj);
    if (offset % 4 == 0 && size % 4 == 0) {
        const JS::Value* from = slots + offset / 4;
        auto* to = static_cast<unsigned char*>(out);
        std::size_t i = 0;
        // Whole slots are loaded, and two pairs stored as one 16-byte unit: a copy of the value
        // made right after (a parameter passed on) reads 16 bytes at a time, and a read that
        // spans two narrower stores would stall until they retire.
        for (; i + 16 <= size; i += 16, from += 4) {
            const WordPairs pairs = {(from[0].asRawBits() & 0xffffffffu) | from[1].asRawBits() << 32,
                                     (from[2].asRawBits() & 0xffffffffu) | from[3].asRawBits() << 32};
            std::memcpy(to + i, &pairs, 16);
        }
        for (; i + 8 <= size; i += 8, from += 2) {
            const uint64_t pair = (from[0].asRawBits() & 0xffffffffu) | from[1].asRawBits() << 32;
            std::memcpy(to + i, &pair, 8);
        }
        if (i < size) {
            const uint32_t word = SlotWord(from[0]);
            std::memcpy(to + i, &word, 4);
        }
        return;
    }
    uint32_t w[kMaxValueBytes / 4 + 1];
    const std::size_t first = offset / 4, last = (offset + size + 3) / 4;
    for (std::size_t i = first; i < last; ++i) w[i - first] = SlotWord(slots[i]);
    std::memcpy(out, reinterpret_cast<const unsigned char*>(w) + offset % 4, size);
}
// Writes the bytes [offset, offset + size) of a by-value wrapper.
inline void StoreValueBytes(JSObject* obj, std::size_t offset, const void* in, std::size_t size) {
    JS::Value* slots = ValueSlots(obj);
    if (offset % 4 == 0 && size % 4 == 0) {
        JS::Value* to = slots + offset / 4;
        const auto* from = static_cast<const unsigned char*>(in);
        std::size_t i = 0;
        for (; i + 8 <= size; i += 8, to += 2) {
            uint64_t pair;
            std::memcpy(&pair, from + i, 8);
            to[0] = JS::Int32Value(int32_t(uint32_t(pair)));
            to[1] = JS::Int32Value(int32_t(uint32_t(pair >> 32)));
        }
        if (i < size) {
            uint32_t word;
            std::memcpy(&word, from + i, 4);
            to[0] = JS::Int32Value(int32_t(word));
        }
        return;
    }
    uint32_t w[kMaxValueBytes / 4 + 1];
    const std::size_t first = offset / 4, last = (offset + size + 3) / 4;
    w[0] = SlotWord(slots[first]);
    w[last - first - 1] = SlotWord(slots[last - 1]);
    std::memcpy(reinterpret_cast<unsigned char*>(w) + offset % 4, in, size);
    for (std::size_t i = first; i < last; ++i) slots[i] = JS::Int32Value(int32_t(w[i - first]));
}

bool IsArray(JSContext* cx, JS::HandleValue v);
bool IsCallable(const JS::Value& v);
void WrapHost(JSContext* cx, HostRef ref, JS::MutableHandleValue out);
// A by-value type's bytes copied into a new script object of that type.
void WrapValue(JSContext* cx, const TypeInfo* type, const void* bytes, std::size_t size, JS::MutableHandleValue out);
// The same for a size known when compiled: whole words are copied unrolled, in line.
[[noreturn]] void ThrowEnvDisposed();
void CheckInlineSlots(JSObject* obj);
template <std::size_t Size> void WrapValueOf(JSContext* cx, const TypeInfo* type, const void* bytes, JS::MutableHandleValue out) {
    if constexpr (Size == 0 || Size % 4 != 0 || Size > kMaxValueBytes) {
        WrapValue(cx, type, bytes, Size, out);
    } else {
        JsEnv* env = JsEnv::Current(cx);
        if (!env) [[unlikely]] ThrowEnvDisposed();
        JSObject* obj = env->NewWithProtoOf(type, &kHostValueClasses[Size / 4 - 1]);
        if (!obj) throw PendingException{};
        // Each class's first object shows the engine kept its slots inline.
        static std::atomic<bool> checked{false};
        if (!checked.load(std::memory_order_relaxed)) [[unlikely]] {
            CheckInlineSlots(obj);
            checked.store(true, std::memory_order_relaxed);
        }
        reinterpret_cast<JS::shadow::Object*>(obj)->fixedSlots()[0] = JS::PrivateValue(const_cast<TypeInfo*>(type));
        StoreValueBytes(obj, 0, bytes, Size);
        out.setObject(*obj);
    }
}
void NewBigInt(JSContext* cx, int64_t v, JS::MutableHandleValue out);
void NewBigIntU(JSContext* cx, uint64_t v, JS::MutableHandleValue out);
// A script error pending on `cx`, taken off the context as a host exception.
ScriptError TakeScriptError(JSContext* cx);
// Script function of a delegate; throws BindingError if the shape was never registered.
ScriptRef DelegateRef(JSContext* cx, JS::HandleValue v, std::type_index shape, const char* shapeName);

// Host function exposed to scripts (a delegate that did not come from a script).
struct HostCallable {
    virtual ~HostCallable() = default;
    virtual bool Call(JSContext* cx, JS::CallArgs& args) = 0;
    virtual const void* Function() const = 0; // the std::function it holds
    virtual std::type_index Signature() const = 0;
};
void WrapHostCallable(JSContext* cx, std::shared_ptr<HostCallable> fn, JS::MutableHandleValue out);
HostCallable* UnwrapHostCallable(const JS::Value& v);

template <class T> struct IsVector : std::false_type {};
template <class E, class A> struct IsVector<std::vector<E, A>> : std::true_type {};
template <class T> struct IsMap : std::false_type {};
template <class K, class V, class C, class A> struct IsMap<std::map<K, V, C, A>> : std::true_type {};
template <class T> struct IsSharedPtr : std::false_type {};
template <class T> struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};
template <class T> struct IsEngineRef : std::false_type {};
template <class T> struct IsEngineRef<engine::Ref<T>> : std::true_type {};

// The all-zero value of a by-value type: what null or a missing value reads as.
template <class T> T ZeroValue() {
    if constexpr (std::is_trivially_copyable_v<T>) return std::bit_cast<T>(std::array<unsigned char, sizeof(T)>{});
    else return T{};
}
template <class T> constexpr bool kInlineValue = std::is_trivially_copyable_v<T> && sizeof(T) <= kMaxValueBytes && alignof(T) <= 16;
template <class T> struct IsFunction : std::false_type {};
template <class S> struct IsFunction<std::function<S>> : std::true_type {};

template <class T>
concept Integral32 = std::is_integral_v<T> && !std::is_same_v<T, bool> && sizeof(T) <= 4;
template <class T>
concept Integral64 = std::is_integral_v<T> && sizeof(T) == 8;

// The JS object of a host type, with the most derived registered type of a polymorphic object.
template <class T> HostRef MakeHostRef(std::shared_ptr<void> owner, T* p) {
    using U = std::remove_cv_t<T>;
    HostRef ref{std::move(owner), const_cast<U*>(p), &TypeOf<U>()};
    if constexpr (std::is_polymorphic_v<U>) {
        if (p && typeid(*p) != typeid(U)) {
            if (const TypeInfo* dyn = FindTypeInfo(std::type_index(typeid(*p)))) {
                ref.ptr = dynamic_cast<void*>(const_cast<U*>(p));
                ref.type = dyn;
            }
        }
    }
    return ref;
}

template <class T> std::shared_ptr<void> SharedOwner(T* p) {
    if constexpr (requires { p->weak_from_this(); }) {
        // The owner only keeps the object alive; it may be typed as a base of T (engine
        // objects share ownership as engine::Object), so it is kept untyped.
        auto owner = p->weak_from_this().lock();
        return std::shared_ptr<void>(owner, const_cast<void*>(static_cast<const void*>(owner.get())));
    } else {
        return {};
    }
}

// A host object reachable as `T` from a script value, or null (also for destroyed objects).
template <class T> T* HostPointer(JS::HandleValue v) {
    HostBox* box = UnwrapHost(v);
    if (!box) return nullptr;
    T* p = box->ref.template As<T>();
    if (p && box->ref.Destroyed()) return nullptr;
    return p;
}

} // namespace detail

template <class T, class = void> struct Convert;

namespace detail {
// Class types with a conversion of their own below.
template <class T>
constexpr bool kOwnConversion = std::is_same_v<T, std::string> || std::is_same_v<T, Object> ||
                                std::is_same_v<T, ObjectArray> || std::is_same_v<T, ArrayBuffer> ||
                                std::is_same_v<T, ScriptRef> || IsVector<T>::value || IsMap<T>::value ||
                                IsSharedPtr<T>::value || IsFunction<T>::value || IsEngineRef<T>::value ||
                                std::is_same_v<T, BoundType> || std::is_same_v<T, std::optional<std::string>> ||
                                std::is_same_v<T, std::chrono::system_clock::time_point>;
} // namespace detail

// Host value and class types: everything not handled by a specialisation below.
template <class T> struct Convert<T, std::enable_if_t<std::is_class_v<T> && !detail::kOwnConversion<T>>> {
    static bool Is(JSContext*, JS::HandleValue v) {
        HostBox* box = detail::UnwrapHost(v);
        return box && IsAssignable(box->ref.type, &TypeOf<T>());
    }
    static T From(JSContext*, JS::HandleValue v) {
        if constexpr (detail::kInlineValue<T>) {
            if (v.isObject() && detail::ValueTypeOf(&v.toObject()) == &TypeOf<T>()) {
                alignas(T) unsigned char bytes[sizeof(T)];
                detail::LoadValueBytes(&v.toObject(), 0, bytes, sizeof(T));
                return std::bit_cast<T>(bytes);
            }
        }
        if constexpr (std::is_copy_constructible_v<T>) {
            if (T* p = detail::HostPointer<T>(v)) return *p;
            if constexpr (std::is_default_constructible_v<T> || std::is_trivially_copyable_v<T>) {
                if (v.isNullOrUndefined() && TypeOf<T>().kind == Kind::ByValue) return detail::ZeroValue<T>();
            }
            throw ArgMismatch{};
        } else {
            static_assert(std::is_copy_constructible_v<T>, "a non-copyable host type crosses by pointer, reference or shared_ptr");
        }
    }
    static void To(JSContext* cx, const T& value, JS::MutableHandleValue out) {
        if constexpr (detail::kInlineValue<T>) {
            if (TypeOf<T>().kind == Kind::ByValue) {
                detail::WrapValueOf<sizeof(T)>(cx, &TypeOf<T>(), &value, out);
                return;
            }
        }
        if constexpr (std::is_copy_constructible_v<T>) {
            auto copy = std::make_shared<T>(value);
            T* raw = copy.get();
            detail::WrapHost(cx, detail::MakeHostRef<T>(std::move(copy), raw), out);
        } else {
            static_assert(std::is_copy_constructible_v<T>, "a non-copyable host type crosses by pointer, reference or shared_ptr");
        }
    }
};

template <> struct Convert<bool> {
    static bool Is(JSContext*, JS::HandleValue v) { return v.isBoolean(); }
    static bool From(JSContext*, JS::HandleValue v) { return v.isBoolean() ? v.toBoolean() : JS::ToBoolean(v); }
    static void To(JSContext*, bool b, JS::MutableHandleValue out) { out.setBoolean(b); }
};

template <detail::Integral32 T> struct Convert<T> {
    static bool Is(JSContext*, JS::HandleValue v) { return v.isNumber(); }
    static T From(JSContext* cx, JS::HandleValue v) {
        if (v.isInt32()) {
            int32_t i = v.toInt32();
            if constexpr (std::is_signed_v<T>) {
                if (i < int32_t(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
                if (i > int32_t(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
            } else {
                if (i < 0) return 0;
                if (uint32_t(i) > uint32_t(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
            }
            return T(i);
        }
        if (v.isBigInt()) return detail::NumberToInt<T>(double(detail::BigIntToInt64(v.toBigInt())));
        return detail::NumberToInt<T>(detail::ToNumber(cx, v));
    }
    static void To(JSContext*, T value, JS::MutableHandleValue out) {
        if constexpr (std::is_signed_v<T> || sizeof(T) < 4) {
            out.setInt32(int32_t(value));
        } else {
            out.setNumber(uint32_t(value));
        }
    }
};

template <detail::Integral64 T> struct Convert<T> {
    static bool Is(JSContext*, JS::HandleValue v) { return v.isBigInt(); }
    static T From(JSContext* cx, JS::HandleValue v) {
        if (v.isBigInt()) {
            if constexpr (std::is_signed_v<T>) return T(detail::BigIntToInt64(v.toBigInt()));
            else return T(detail::BigIntToUint64(v.toBigInt()));
        }
        return detail::NumberToInt<T>(detail::ToNumber(cx, v));
    }
    static void To(JSContext* cx, T value, JS::MutableHandleValue out) {
        if constexpr (std::is_signed_v<T>) detail::NewBigInt(cx, int64_t(value), out);
        else detail::NewBigIntU(cx, uint64_t(value), out);
    }
};

template <class T> struct Convert<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static bool Is(JSContext*, JS::HandleValue v) { return v.isNumber(); }
    static T From(JSContext* cx, JS::HandleValue v) {
        double d = v.isNumber() ? v.toNumber()
                   : v.isBigInt() ? JS::BigIntToNumber(v.toBigInt())
                                  : detail::ToNumber(cx, v);
        if constexpr (std::is_same_v<T, float>) {
            if (std::isfinite(d) && std::fabs(d) > double(std::numeric_limits<float>::max()))
                return std::copysign(std::numeric_limits<float>::infinity(), float(d > 0 ? 1 : -1));
        }
        return T(d);
    }
    static void To(JSContext*, T value, JS::MutableHandleValue out) { out.setNumber(double(value)); }
};

template <class T> struct Convert<T, std::enable_if_t<std::is_enum_v<T>>> {
    using U = std::underlying_type_t<T>;
    static bool Is(JSContext*, JS::HandleValue v) { return v.isNumber(); }
    static T From(JSContext* cx, JS::HandleValue v) { return T(Convert<U>::From(cx, v)); }
    static void To(JSContext* cx, T value, JS::MutableHandleValue out) { Convert<U>::To(cx, U(value), out); }
};

template <> struct Convert<std::string> {
    static bool Is(JSContext*, JS::HandleValue v) { return v.isString() || v.isNullOrUndefined(); }
    static std::string From(JSContext* cx, JS::HandleValue v) {
        if (v.isNullOrUndefined()) return {};
        return detail::ToUtf8(cx, v);
    }
    static void To(JSContext* cx, const std::string& s, JS::MutableHandleValue out) { detail::FromUtf8(cx, s, out); }
};

// A text that may be null: null and undefined stay apart from the empty text.
template <> struct Convert<std::optional<std::string>> {
    static bool Is(JSContext*, JS::HandleValue v) { return v.isString() || v.isNullOrUndefined(); }
    static std::optional<std::string> From(JSContext* cx, JS::HandleValue v) {
        if (v.isNullOrUndefined()) return std::nullopt;
        return detail::ToUtf8(cx, v);
    }
    static void To(JSContext* cx, const std::optional<std::string>& s, JS::MutableHandleValue out) {
        if (!s) out.setNull();
        else detail::FromUtf8(cx, *s, out);
    }
};

template <> struct Convert<Object> {
    static bool Is(JSContext*, JS::HandleValue) { return true; }
    static Object From(JSContext* cx, JS::HandleValue v);
    static void To(JSContext* cx, const Object& o, JS::MutableHandleValue out);
};

// An object array crosses as a script array. From a script, a value that is not an array is
// an array of that one value; null and undefined give the empty array.
template <> struct Convert<ObjectArray> {
    static bool Is(JSContext* cx, JS::HandleValue v) { return v.isNullOrUndefined() || detail::IsArray(cx, v); }
    static ObjectArray From(JSContext* cx, JS::HandleValue v);
    static void To(JSContext* cx, const ObjectArray& a, JS::MutableHandleValue out);
};

template <> struct Convert<ArrayBuffer> {
    static bool Is(JSContext*, JS::HandleValue v) {
        return v.isNullOrUndefined() || (v.isObject() && JS::IsArrayBufferObject(&v.toObject()));
    }
    static ArrayBuffer From(JSContext* cx, JS::HandleValue v);
    static void To(JSContext* cx, const ArrayBuffer& b, JS::MutableHandleValue out);
};

template <> struct Convert<ScriptRef> {
    static bool Is(JSContext*, JS::HandleValue) { return true; }
    static ScriptRef From(JSContext* cx, JS::HandleValue v);
    static void To(JSContext* cx, const ScriptRef& r, JS::MutableHandleValue out);
};

template <> struct Convert<std::chrono::system_clock::time_point> {
    using TP = std::chrono::system_clock::time_point;
    static bool Is(JSContext* cx, JS::HandleValue v);
    static TP From(JSContext* cx, JS::HandleValue v);
    static void To(JSContext* cx, const TP& t, JS::MutableHandleValue out);
};

// Host lists: scripts hold them as host objects; a script array converts element by element.
template <class E, class A> struct Convert<std::vector<E, A>, std::enable_if_t<!std::is_same_v<E, Object>>> {
    using V = std::vector<E, A>;
    static bool Is(JSContext* cx, JS::HandleValue v) {
        if (v.isNullOrUndefined()) return true;
        HostBox* box = detail::UnwrapHost(v);
        if (box) return IsAssignable(box->ref.type, &TypeOf<V>());
        return detail::IsArray(cx, v);
    }
    static V From(JSContext* cx, JS::HandleValue v) {
        if (v.isNullOrUndefined()) return {};
        if (V* p = detail::HostPointer<V>(v)) return *p;
        if (!detail::IsArray(cx, v)) throw ArgMismatch{};
        JS::RootedObject arr(cx, &v.toObject());
        uint32_t n = 0;
        Check(JS::GetArrayLength(cx, arr, &n));
        V out;
        out.reserve(n);
        JS::RootedValue e(cx);
        for (uint32_t i = 0; i < n; ++i) {
            Check(JS_GetElement(cx, arr, i, &e));
            out.push_back(Convert<E>::From(cx, e));
        }
        return out;
    }
    static void To(JSContext* cx, const V& value, JS::MutableHandleValue out) {
        auto copy = std::make_shared<V>(value);
        V* raw = copy.get();
        detail::WrapHost(cx, HostRef{std::move(copy), raw, &TypeOf<V>()}, out);
    }
};

template <class K, class V, class C, class A> struct Convert<std::map<K, V, C, A>> {
    using M = std::map<K, V, C, A>;
    static bool Is(JSContext*, JS::HandleValue v) {
        if (v.isNullOrUndefined()) return true;
        HostBox* box = detail::UnwrapHost(v);
        return box && IsAssignable(box->ref.type, &TypeOf<M>());
    }
    static M From(JSContext*, JS::HandleValue v) {
        if (v.isNullOrUndefined()) return {};
        if (M* p = detail::HostPointer<M>(v)) return *p;
        throw ArgMismatch{};
    }
    static void To(JSContext* cx, const M& value, JS::MutableHandleValue out) {
        auto copy = std::make_shared<M>(value);
        M* raw = copy.get();
        detail::WrapHost(cx, HostRef{std::move(copy), raw, &TypeOf<M>()}, out);
    }
};

template <class T> struct Convert<std::shared_ptr<T>> {
    using U = std::remove_cv_t<T>;
    static bool Is(JSContext*, JS::HandleValue v) {
        if (v.isNullOrUndefined()) return true;
        HostBox* box = detail::UnwrapHost(v);
        return box && IsAssignable(box->ref.type, &TypeOf<U>());
    }
    static std::shared_ptr<T> From(JSContext*, JS::HandleValue v) {
        if (v.isNullOrUndefined()) return nullptr;
        HostBox* box = detail::UnwrapHost(v);
        if (!box) throw ArgMismatch{};
        U* p = box->ref.template As<U>();
        if (!p) throw ArgMismatch{};
        if (box->ref.Destroyed()) return nullptr;
        if constexpr (std::is_copy_constructible_v<U>) {
            if (box->inlineValue) return std::make_shared<U>(*p); // the host's own copy
        }
        if (box->ref.owner) return std::shared_ptr<T>(box->ref.owner, p);
        if (auto owner = detail::SharedOwner(p)) return std::shared_ptr<T>(owner, p);
        // A borrowed object: its owner keeps it alive, the host borrows it for the call.
        return std::shared_ptr<T>(std::shared_ptr<void>(), p);
    }
    static void To(JSContext* cx, const std::shared_ptr<T>& p, JS::MutableHandleValue out) {
        if (!p) {
            out.setNull();
            return;
        }
        detail::WrapHost(cx, detail::MakeHostRef<T>(std::const_pointer_cast<U>(p), p.get()), out);
    }
};

template <class T> struct Convert<T*, std::enable_if_t<std::is_class_v<T>>> {
    using U = std::remove_cv_t<T>;
    static bool Is(JSContext* cx, JS::HandleValue v) { return Convert<std::shared_ptr<U>>::Is(cx, v); }
    static T* From(JSContext*, JS::HandleValue v) {
        if (v.isNullOrUndefined()) return nullptr;
        HostBox* box = detail::UnwrapHost(v);
        if (!box) throw ArgMismatch{};
        U* p = box->ref.template As<U>();
        if (!p) throw ArgMismatch{};
        return box->ref.Destroyed() ? nullptr : p;
    }
    static void To(JSContext* cx, T* p, JS::MutableHandleValue out) {
        if (!p) {
            out.setNull();
            return;
        }
        detail::WrapHost(cx, detail::MakeHostRef<T>(detail::SharedOwner(p), p), out);
    }
};

// Engine handles: a destroyed or absent object goes to scripts as null; from scripts, null
// gives an empty handle.
template <class T> struct Convert<engine::Ref<T>> {
    static bool Is(JSContext* cx, JS::HandleValue v) { return Convert<std::shared_ptr<T>>::Is(cx, v); }
    static engine::Ref<T> From(JSContext* cx, JS::HandleValue v) {
        std::shared_ptr<T> p = Convert<std::shared_ptr<T>>::From(cx, v);
        if (!p) return {};
        return engine::Ref<T>(p.get());
    }
    static void To(JSContext* cx, const engine::Ref<T>& r, JS::MutableHandleValue out) { Convert<T*>::To(cx, r.get(), out); }
};

template <> struct Convert<BoundType> {
    static bool Is(JSContext* cx, JS::HandleValue v);
    static BoundType From(JSContext* cx, JS::HandleValue v);
    static void To(JSContext* cx, const BoundType& t, JS::MutableHandleValue out);
};

// Host side of a script function: calling it calls the script (on the environment's thread).
template <class Sig> struct ScriptFunction;
template <class R, class... A> struct ScriptFunction<R(A...)> {
    ScriptRef fn;
    R operator()(A... a) const;
};

template <class R, class... A> struct Convert<std::function<R(A...)>> {
    using F = std::function<R(A...)>;
    struct Callable final : detail::HostCallable {
        explicit Callable(F f) : f(std::move(f)) {}
        F f;
        bool Call(JSContext* cx, JS::CallArgs& args) override;
        const void* Function() const override { return &f; }
        std::type_index Signature() const override { return typeid(R(A...)); }
    };
    static bool Is(JSContext*, JS::HandleValue v) { return v.isNullOrUndefined() || detail::IsCallable(v); }
    static F From(JSContext* cx, JS::HandleValue v) {
        if (v.isNullOrUndefined()) return nullptr;
        if (detail::HostCallable* host = detail::UnwrapHostCallable(v)) {
            if (host->Signature() == typeid(R(A...))) return *static_cast<const F*>(host->Function());
        }
        if (!detail::IsCallable(v)) throw ArgMismatch{};
        using Shape = typename ShapeOf<R(A...)>::type;
        return ScriptFunction<R(A...)>{detail::DelegateRef(cx, v, typeid(Shape), typeid(Shape).name())};
    }
    static void To(JSContext* cx, const F& f, JS::MutableHandleValue out) {
        if (!f) {
            out.setNull();
            return;
        }
        if (auto* sf = f.template target<ScriptFunction<R(A...)>>(); sf && sf->fn.Alive()) {
            Convert<ScriptRef>::To(cx, sf->fn, out);
            return;
        }
        detail::WrapHostCallable(cx, std::make_shared<Callable>(f), out);
    }
};

// True when both delegates call the same script function (events use it to remove handlers).
template <class Sig> bool SameScriptFunction(const std::function<Sig>& a, const std::function<Sig>& b) {
    auto* x = a.template target<ScriptFunction<Sig>>();
    auto* y = b.template target<ScriptFunction<Sig>>();
    return x && y && x->fn == y->fn;
}

template <class T> using Bare = std::remove_cvref_t<T>;

template <class R, class... A> R ScriptFunction<R(A...)>::operator()(A... a) const {
    const auto& slot = fn.Slot();
    if (slot && std::this_thread::get_id() != slot->shared->thread) {
        // The engine belongs to its thread. An action from another thread (a log line from a
        // worker) runs on the script thread at its next Tick; a call that needs a result fails.
        if constexpr (std::is_void_v<R>) {
            PostToScriptThread(slot->shared, [self = *this, ... v = Bare<A>(a)]() mutable { self(v...); });
            return;
        } else {
            throw std::runtime_error("a script function cannot be called off the script thread");
        }
    }
    JsEnv* env = fn.Env();
    if (!env) {
        // A script action kept by the host after its environment ended does nothing.
        if constexpr (std::is_void_v<R>) return;
        else throw std::runtime_error("the script environment of this callback has been disposed");
    }
    JSContext* cx = env->Context();
    JSAutoRealm realm(cx, env->Global());
    try {
        JS::RootedValue f(cx, fn.Slot()->value.get());
        JS::RootedValue rval(cx);
        constexpr std::size_t n = sizeof...(A);
        if constexpr (n == 0) {
            Check(JS::Call(cx, JS::UndefinedHandleValue, f, JS::HandleValueArray::empty(), &rval));
        } else {
            JS::RootedValueArray<n> argv(cx);
            // Indexed by a sequence, not a counter: GCC 12 misreads `argv[i++]` in a fold as
            // unsequenced.
            [&]<std::size_t... I>(std::index_sequence<I...>) {
                (Convert<Bare<A>>::To(cx, a, argv[I]), ...);
            }(std::index_sequence_for<A...>{});
            Check(JS::Call(cx, JS::UndefinedHandleValue, f, argv, &rval));
        }
        if constexpr (!std::is_void_v<R>) return Convert<Bare<R>>::From(cx, rval);
    } catch (const PendingException&) {
        throw detail::TakeScriptError(cx);
    } catch (const ArgMismatch&) {
        throw std::runtime_error("a script callback returned a value the host cannot use");
    }
}

template <class R, class... A>
bool Convert<std::function<R(A...)>>::Callable::Call(JSContext* cx, JS::CallArgs& args) {
    auto arg = [&](std::size_t i) { return i < args.length() ? args[i] : JS::UndefinedHandleValue; };
    auto values = [&]<std::size_t... I>(std::index_sequence<I...>) {
        return std::tuple<Bare<A>...>{Convert<Bare<A>>::From(cx, arg(I))...};
    }(std::index_sequence_for<A...>{});
    if constexpr (std::is_void_v<R>) {
        std::apply(f, std::move(values));
        args.rval().setUndefined();
    } else {
        Convert<Bare<R>>::To(cx, std::apply(f, std::move(values)), args.rval());
    }
    return true;
}

template <class Sig>
std::function<Sig> JsEnv::EvaluateFunction(const std::string& code, const std::string& chunkName) {
    ScriptRef value = Evaluate(code, chunkName);
    JSAutoRealm realm(mCx, Global());
    JS::RootedValue v(mCx, value.Slot()->value.get());
    if (!detail::IsCallable(v)) throw std::runtime_error("the chunk \"" + chunkName + "\" did not evaluate to a function");
    // The host asked for this shape itself, so no registration is needed.
    return ScriptFunction<Sig>{value};
}

} // namespace script
