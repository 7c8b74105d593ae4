// The binder: a host type's script binding, declared once next to the type as a table of its
// members. Templates over the member pointers generate the argument checks and conversions;
// nothing is unpacked by hand.
//
// How a folder binds its type
// ---------------------------
// 1. Next to the type (its header or a `<Type>Binding.cpp` beside it), write the binding:
//
//        #include "core/script/Bind.h"
//        void BindFVector3(script::Class<GCore::FVector3>& c) {
//            c.Ctor<GCore::F64, GCore::F64, GCore::F64>()                   // overloads in
//             .Ctor<int64_t, int64_t, int64_t>(script::Defaults(0, 0, 0))   // declaration order,
//             .Ctor<int32_t, int32_t, int32_t>(script::Defaults(0, 0, 0))   // optional tails
//             .Field("X", &GCore::FVector3::X)                               // fields
//             .Method("ToString", &GCore::FVector3::ToString);               // methods
//        }
//
//    Declare `void BindFVector3(script::Class<GCore::FVector3>&);` where the registry table
//    can see it (the type's header; `core/script/Bind.h` need not be included there: declare
//    `namespace script { template <class T> class Class; }`).
// 2. Add one line to the registry table, `core/script/AutoStaticCodeRegister.cpp`, at the
//    type's place in the list: `script::Entry<GCore::FVector3, &BindFVector3>("GCore.FVector3",
//    script::Kind::ByValue)`. The full name (namespaces and type name, dots between) is what
//    scripts write. Types of upper layers (launcher/, presentation/, platform/), which core may
//    not name, go through `AutoStaticCodeRegister::AddTypes` from their own layer at start-up.
//
// Members. `Method<&T::m>(name)` binds a one-signature member known at compile time with a
// native of its own (the fastest form, used for hot calls). `Method(name, &T::m)` (instance
// or static by the pointer's kind; call it once per
// overload, in declaration order; pick an overload with `script::Overload<Args...>(&T::m)`),
// `Method(name, fn, Defaults(...))` for optional trailing parameters, `Method(name, fn,
// script::kParams)` when the last parameter (a std::vector) takes every remaining argument,
// `Self(name, lambda)` for an instance member written as a lambda taking `T&` first,
// `Property(name, getter[, setter])`, `Field(name, &T::f)` (or a pointer to a static
// variable), `Constant(name, value)`, `Event(name, add, remove)` (scripts call `add_<name>`
// and `remove_<name>`), `Base<B>()` (objects reach parameters of type B), `Destroyed(fn)`
// (the object reads as absent once it returns true).
//
// Parameter kinds. Numbers, bool, enums, std::string, `script::Object` / `ObjectArray`,
// `script::ArrayBuffer`, `std::chrono::system_clock::time_point`, host types by value, by
// pointer, by reference or by std::shared_ptr, std::vector / std::map of those, and
// std::function of a registered callback shape. A non-const lvalue reference to anything but
// a host class type is a ref/out parameter: the script passes a holder object whose `value`
// is read before the call and written after it.
//
// Lifetime. Scripts hold host objects through std::shared_ptr (a returned shared_ptr, a value
// copied into one, or `shared_from_this` of a raw pointer); a raw pointer to an object that
// is not shared is borrowed, and its owner keeps it alive while scripts may use it. Objects
// scripts drop are released at the next `Tick` after the engine collects their wrappers.
#pragma once

#include "core/script/Convert.h"

#include <js/experimental/JitInfo.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace script {

// One signature of a bound member.
class OverloadBase {
public:
    virtual ~OverloadBase() = default;
    // Kind tests of `args` (its count is already known to fit).
    virtual bool Match(JSContext* cx, const JS::CallArgs& args) const = 0;
    // Converts, calls, converts the result into args.rval(). Throws.
    virtual void Invoke(JSContext* cx, JS::CallArgs& args) const = 0;
    // Invoke without the virtual call, for the one-signature fast path.
    using Thunk = void (*)(const OverloadBase* self, JSContext* cx, JS::CallArgs& args);
    Thunk invoke = nullptr;
    // Set for members bound by a compile-time pointer (Method<&T::m>): a native of their own
    // that needs no per-function slot. `directPatched` counts the environments that patched it.
    JSNative direct = nullptr;
    // The same member as compiled scripts call it on host class objects (instance members).
    JSJitMethodOp directJit = nullptr;
    std::atomic<int>* directPatched = nullptr;
    std::string* directName = nullptr;
    std::string* directFullName = nullptr;
    // Set for a number or enum field of a by-value type, read and written in the script's copy
    // itself: the accessors the JIT calls directly use it without the generic call. `get` and
    // `set` return false with a script error pending; `set` takes numbers and BigInts only.
    struct SlotField {
        const TypeInfo* type = nullptr;
        std::size_t offset = 0;
        bool (*get)(JSContext* cx, JSObject* obj, std::size_t offset, JS::MutableHandleValue out) = nullptr;
        bool (*set)(JSContext* cx, JSObject* obj, std::size_t offset, JS::HandleValue v) = nullptr;
        std::size_t words = 0; // of the type's by-value wrapper
        bool signed64 = false; // an int64_t field: accessors may read and write it in line
    };
    SlotField slotField;
    unsigned minArgs = 0;
    unsigned maxArgs = 0;
    bool variadic = false;
    bool Fits(unsigned argc) const { return argc >= minArgs && (variadic || argc <= maxArgs); }
};
using Overloads = std::vector<std::unique_ptr<OverloadBase>>;

// The member table of one type, filled by its binding.
struct ClassDef {
    explicit ClassDef(TypeInfo* type) : type(type) {}
    struct Method {
        std::string name;
        bool isStatic = false;
        Overloads overloads;
    };
    struct Property {
        std::string name;
        bool isStatic = false;
        Overloads get; // empty or one getter
        Overloads set; // empty or one setter
    };
    TypeInfo* type;
    bool hasCtors = false;
    Overloads ctors;
    std::vector<Method> methods;
    std::vector<Property> properties;
};

// One line of the registry table.
struct TypeEntry {
    const char* fullName;
    TypeInfo* (*info)();
    void (*load)(ClassDef&);
    Kind kind;
};

template <class T> class Class;

namespace detail {
template <class T, void (*Bind)(Class<T>&)> void LoadThunk(ClassDef& def);
template <class T> TypeInfo* InfoThunk() { return &TypeOf<T>(); }
} // namespace detail

template <class T, void (*Bind)(Class<T>&)> TypeEntry Entry(const char* fullName, Kind kind = Kind::Class) {
    return TypeEntry{fullName, &detail::InfoThunk<T>, &detail::LoadThunk<T, Bind>, kind};
}

// Trailing default values of a member's optional parameters.
template <class... D> struct DefaultValues {
    std::tuple<D...> values;
};
template <class... D> DefaultValues<std::decay_t<D>...> Defaults(D&&... d) {
    return {std::tuple<std::decay_t<D>...>(std::forward<D>(d)...)};
}
struct ParamsTag {};
inline constexpr ParamsTag kParams{};

// Picks one overload of an overloaded host member: Overload<int, float>(&T::Add).
template <class... A, class R, class C> auto Overload(R (C::*f)(A...)) { return f; }
template <class... A, class R, class C> auto Overload(R (C::*f)(A...) const) { return f; }
template <class... A, class R> auto Overload(R (*f)(A...)) { return f; }

namespace detail {

// Types converted by value even when a member takes or returns them by reference.
template <class T> constexpr bool kPlainValue = !std::is_class_v<T> || kOwnConversion<T>;

inline JS::HandleValue Arg(const JS::CallArgs& args, unsigned i) {
    return i < args.length() ? args[i] : JS::UndefinedHandleValue;
}

// Parameter passing: how a parameter type is checked, stored for the call and written back.
template <class P, class = void> struct Param {
    using Stored = Bare<P>;
    static bool Is(JSContext* cx, JS::HandleValue v) { return Convert<Stored>::Is(cx, v); }
    static Stored From(JSContext* cx, JS::HandleValue v) { return Convert<Stored>::From(cx, v); }
    static decltype(auto) Pass(Stored& s) {
        if constexpr (std::is_lvalue_reference_v<P>) return static_cast<P>(s);
        else return std::move(s);
    }
    static void WriteBack(JSContext*, JS::HandleValue, Stored&) {}
};

// Host objects by pointer. A by-value copy is passed as a copy of its own and written back to
// the script's copy after the call.
// A default value as a parameter's stored form. Aggregates (PointerStore) take braces: clang
// before 16 has no parenthesised aggregate initialisation.
template <class S, class V> S MakeStored(V&& v) {
    if constexpr (std::is_aggregate_v<S>) return S{std::forward<V>(v)};
    else return S(std::forward<V>(v));
}
template <class T> struct PointerStore {
    T* target = nullptr;
    std::conditional_t<kInlineValue<std::remove_cv_t<T>>, std::optional<std::remove_cv_t<T>>, std::nullptr_t> value{};
};
template <class T> struct Param<T*, std::enable_if_t<std::is_class_v<T>>> {
    using U = std::remove_cv_t<T>;
    using Stored = PointerStore<T>;
    static bool Is(JSContext* cx, JS::HandleValue v) { return Convert<T*>::Is(cx, v); }
    static Stored From(JSContext* cx, JS::HandleValue v) {
        Stored s;
        s.target = Convert<T*>::From(cx, v);
        if constexpr (kInlineValue<U>) {
            if (s.target && IsValueObject(&v.toObject())) {
                s.value.emplace(*s.target);
                s.target = &*s.value;
            }
        }
        return s;
    }
    static T* Pass(Stored& s) {
        if constexpr (kInlineValue<U>) {
            if (s.value) return &*s.value; // the copy moved with its store
        }
        return s.target;
    }
    static void WriteBack(JSContext*, JS::HandleValue v, Stored& s) {
        if constexpr (kInlineValue<U>) {
            if (s.value && v.isObject()) StoreValue(&v.toObject(), &*s.value, sizeof(U));
        }
    }
};

// Const references to host types: class objects in place, value types copied (null is the
// zero value of a by-value type).
template <class T> struct ConstRefStore {
    const T* target = nullptr;
    std::conditional_t<std::is_copy_constructible_v<T>, std::optional<T>, std::nullptr_t> value{};
};
template <class T> struct Param<const T&, std::enable_if_t<std::is_class_v<T> && !kPlainValue<T>>> {
    using Stored = ConstRefStore<T>;
    static bool ByCopy() {
        if constexpr (std::is_copy_constructible_v<T>) return TypeOf<T>().kind != Kind::Class;
        else return false;
    }
    static bool Is(JSContext* cx, JS::HandleValue v) { return Convert<T>::Is(cx, v); }
    static Stored From(JSContext* cx, JS::HandleValue v) {
        Stored s;
        if constexpr (std::is_copy_constructible_v<T>) {
            if (ByCopy()) {
                s.value.emplace(Convert<T>::From(cx, v));
                s.target = &*s.value;
                return s;
            }
        }
        s.target = Convert<T*>::From(cx, v);
        if (!s.target) throw ArgMismatch{};
        return s;
    }
    static const T& Pass(Stored& s) {
        if constexpr (std::is_copy_constructible_v<T>) {
            if (s.value) return *s.value; // the stored copy moved with its store
        }
        return *s.target;
    }
    static void WriteBack(JSContext*, JS::HandleValue, Stored&) {}
};

// Non-const lvalue references: the object itself for host class types, a ref/out holder for
// everything else.
template <class T> struct RefStore {
    T* target = nullptr;
    std::conditional_t<std::is_copy_constructible_v<T> || std::is_move_constructible_v<T>, std::optional<T>, std::nullptr_t> value{};
};

template <class T> bool UsesHolder() {
    if constexpr (kPlainValue<T>) return true;
    else if constexpr (!std::is_move_constructible_v<T>) return false;
    else return TypeOf<T>().kind != Kind::Class;
}

template <class T> struct Param<T&, std::enable_if_t<!std::is_const_v<T>>> {
    using Stored = RefStore<T>;
    static bool Is(JSContext* cx, JS::HandleValue v) {
        if (UsesHolder<T>()) return v.isObject() && !UnwrapHost(v);
        if constexpr (!kPlainValue<T>) return !v.isNullOrUndefined() && Convert<T*>::Is(cx, v);
        else return false;
    }
    static Stored From(JSContext* cx, JS::HandleValue v) {
        Stored s;
        if constexpr (std::is_move_constructible_v<T>) {
            if (UsesHolder<T>()) {
                if (!v.isObject() || UnwrapHost(v)) throw ArgMismatch{};
                JS::RootedObject holder(cx, &v.toObject());
                JS::RootedValue current(cx);
                Check(JS_GetProperty(cx, holder, "value", &current));
                if constexpr (std::is_default_constructible_v<T>) {
                    if (current.isUndefined()) s.value.emplace();
                    else s.value.emplace(Convert<T>::From(cx, current));
                } else {
                    s.value.emplace(Convert<T>::From(cx, current));
                }
                s.target = &*s.value;
                return s;
            }
        }
        if constexpr (!kPlainValue<T>) {
            if (v.isNullOrUndefined()) throw ArgMismatch{};
            s.target = Convert<T*>::From(cx, v);
            if (!s.target) throw ArgMismatch{};
            return s;
        } else {
            throw ArgMismatch{};
        }
    }
    static T& Pass(Stored& s) {
        if constexpr (std::is_move_constructible_v<T>) {
            if (s.value) return *s.value; // the holder's copy moved with its store
        }
        return *s.target;
    }
    static void WriteBack(JSContext* cx, JS::HandleValue v, Stored& s) {
        if constexpr (std::is_move_constructible_v<T>) {
            if (!s.value) return;
            JS::RootedObject holder(cx, &v.toObject());
            JS::RootedValue out(cx);
            Convert<T>::To(cx, *s.value, &out);
            Check(JS_SetProperty(cx, holder, "value", out));
        }
    }
};

// Results: references and pointers to host class objects give the object itself; everything
// else is converted (copied).
template <class R> void SetResult(JSContext* cx, R&& r, JS::MutableHandleValue out) {
    using T = Bare<R>;
    if constexpr (std::is_pointer_v<T> && std::is_class_v<std::remove_pointer_t<T>>) {
        Convert<T>::To(cx, r, out);
    } else if constexpr (std::is_lvalue_reference_v<R> && std::is_class_v<T> && !kPlainValue<T>) {
        if constexpr (std::is_copy_constructible_v<T>) {
            if (TypeOf<T>().kind != Kind::Class) {
                Convert<T>::To(cx, r, out);
                return;
            }
        }
        Convert<T*>::To(cx, const_cast<T*>(&r), out);
    } else {
        Convert<T>::To(cx, r, out);
    }
}

template <class... D> struct DefaultsOf {
    static constexpr std::size_t count = 0;
};
template <class... D> struct DefaultsOf<DefaultValues<D...>> {
    static constexpr std::size_t count = sizeof...(D);
};

// The callable kinds a member table accepts.
template <class F> struct Callable;
template <class R, class C, class... A> struct Callable<R (C::*)(A...)> {
    using Self = C;
    using Ret = R;
    using Args = std::tuple<A...>;
    static constexpr bool kInstance = true;
};
template <class R, class C, class... A> struct Callable<R (C::*)(A...) const> : Callable<R (C::*)(A...)> {};
template <class R, class C, class... A> struct Callable<R (C::*)(A...) noexcept> : Callable<R (C::*)(A...)> {};
template <class R, class C, class... A> struct Callable<R (C::*)(A...) const noexcept> : Callable<R (C::*)(A...)> {};
template <class R, class... A> struct Callable<R (*)(A...)> {
    using Self = void;
    using Ret = R;
    using Args = std::tuple<A...>;
    static constexpr bool kInstance = false;
};
template <class R, class... A> struct Callable<R (*)(A...) noexcept> : Callable<R (*)(A...)> {};
template <class L> struct LambdaCallable : Callable<decltype(&L::operator())> {
    static constexpr bool kInstance = false;
};

// Trusted: `this` is known to be a host class object (the compiled caller tested its class).
template <class T, bool Trusted = false> T* ThisOf(JSContext*, const JS::CallArgs& args) {
    HostBox* box = Trusted ? HostBoxOf(&args.thisv().toObject()) : UnwrapHost(args.thisv());
    T* self = box ? box->ref.template As<T>() : nullptr;
    if (!self) throw ArgMismatch{};
    if (box->ref.Destroyed()) throw BindingError("the host object has been destroyed");
    return self;
}

// `this` for the length of one host call. A by-value `this` is the script's copy: the member
// works on a copy of its own (host code it calls may unwrap further values), written back to
// the script's object when the call ends.
template <class T, bool Trusted = false> class ThisArg {
public:
    ThisArg(JSContext* cx, const JS::CallArgs& args) : mArgs(args) {
        T* self = ThisOf<T, Trusted>(cx, args);
        if constexpr (kInlineValue<T>) {
            if (IsValueObject(&args.thisv().toObject())) {
                std::memcpy(mCopy, static_cast<const void*>(self), sizeof(T));
                mSelf = reinterpret_cast<T*>(mCopy);
                mValue = true;
                return;
            }
        }
        mSelf = self;
    }
    ~ThisArg() {
        if constexpr (kInlineValue<T>) {
            if (mValue) StoreValue(&mArgs.thisv().toObject(), mCopy, sizeof(T));
        }
    }
    ThisArg(const ThisArg&) = delete;
    ThisArg& operator=(const ThisArg&) = delete;
    T* get() const { return mSelf; }
    T& operator*() const { return *mSelf; }

private:
    const JS::CallArgs& mArgs;
    T* mSelf = nullptr;
    bool mValue = false;
    alignas(16) unsigned char mCopy[kInlineValue<T> ? sizeof(T) : 1];
};

// A host callable known at compile time: calls to it are direct.
template <auto F> struct Fixed {
    static constexpr auto value = F;
    template <class... X> decltype(auto) operator()(X&&... x) const { return std::invoke(F, std::forward<X>(x)...); }
};
template <class F> struct Unfixed {
    using type = F;
};
template <auto F> struct Unfixed<Fixed<F>> {
    using type = std::remove_cv_t<decltype(F)>;
};

// The generated overload of one host callable.
//   T: the bound type; F: the callable; Mode: 0 static, 1 instance member pointer, 2 instance
//   lambda taking T& first; Defs: DefaultValues or void; Variadic: last vector takes the rest.
template <class T, class F, int Mode, class Defs, bool Variadic, class Ret, class... A>
class MethodOverload final : public OverloadBase {
public:
    using Function = F;
    MethodOverload(F f, Defs defs) : mFn(std::move(f)), mDefs(std::move(defs)) {
        invoke = [](const OverloadBase* self, JSContext* cx, JS::CallArgs& args) {
            static_cast<const MethodOverload*>(self)->InvokeImpl(cx, args, std::index_sequence_for<A...>{});
        };
        maxArgs = sizeof...(A);
        minArgs = maxArgs - unsigned(DefaultsOf<Defs>::count);
        variadic = Variadic;
        if constexpr (Variadic) minArgs = maxArgs - 1;
    }

    bool Match(JSContext* cx, const JS::CallArgs& args) const override {
        return MatchAt<0>(cx, args);
    }

    void Invoke(JSContext* cx, JS::CallArgs& args) const override { InvokeImpl(cx, args, std::index_sequence_for<A...>{}); }
    template <bool Trusted = false> void InvokeDirect(JSContext* cx, JS::CallArgs& args) const {
        InvokeImpl<Trusted>(cx, args, std::index_sequence_for<A...>{});
    }

private:
    static constexpr std::size_t N = sizeof...(A);
    using ArgTuple = std::tuple<A...>;
    template <std::size_t I> using P = std::tuple_element_t<I, ArgTuple>;

    template <std::size_t I> bool MatchAt(JSContext* cx, const JS::CallArgs& args) const {
        if constexpr (I == N) {
            return true;
        } else {
            if constexpr (Variadic && I == N - 1) {
                using E = typename Bare<P<I>>::value_type;
                for (unsigned k = unsigned(I); k < args.length(); ++k)
                    if (!Convert<E>::Is(cx, args[k])) return false;
                return true;
            } else {
                if (I < args.length() && !Param<P<I>>::Is(cx, args[I])) return false;
                return MatchAt<I + 1>(cx, args);
            }
        }
    }

    template <std::size_t I> typename Param<P<I>>::Stored Load(JSContext* cx, const JS::CallArgs& args) const {
        using Pm = Param<P<I>>;
        if constexpr (Variadic && I == N - 1) {
            using V = Bare<P<I>>;
            using E = typename V::value_type;
            V rest;
            for (unsigned k = unsigned(I); k < args.length(); ++k) rest.push_back(Convert<E>::From(cx, args[k]));
            return rest;
        } else {
            constexpr std::size_t firstDefault = N - DefaultsOf<Defs>::count;
            if constexpr (I >= firstDefault && DefaultsOf<Defs>::count > 0) {
                if (I >= args.length()) return MakeStored<typename Pm::Stored>(std::get<I - firstDefault>(mDefs.values));
            }
            return Pm::From(cx, Arg(args, unsigned(I)));
        }
    }

    template <bool Trusted = false, std::size_t... I> void InvokeImpl(JSContext* cx, JS::CallArgs& args, std::index_sequence<I...>) const {
        std::tuple<typename Param<A>::Stored...> stored{Load<I>(cx, args)...};
        if constexpr (std::is_void_v<Ret>) {
            Call<Trusted>(cx, args, Param<A>::Pass(std::get<I>(stored))...);
            args.rval().setUndefined();
        } else {
            SetResult<Ret>(cx, Call<Trusted>(cx, args, Param<A>::Pass(std::get<I>(stored))...), args.rval());
        }
        (WriteBackAt<I>(cx, args, std::get<I>(stored)), ...);
    }

    template <std::size_t I> void WriteBackAt(JSContext* cx, const JS::CallArgs& args, typename Param<P<I>>::Stored& s) const {
        if (I < args.length()) Param<P<I>>::WriteBack(cx, args[I], s);
    }

    template <bool Trusted, class... X> Ret Call(JSContext* cx, const JS::CallArgs& args, X&&... x) const {
        if constexpr (Mode == 0) {
            return mFn(std::forward<X>(x)...);
        } else if constexpr (Mode == 1) {
            using C = typename Callable<typename Unfixed<F>::type>::Self;
            return std::invoke(mFn, ThisArg<C, Trusted>(cx, args).get(), std::forward<X>(x)...);
        } else if constexpr (std::is_invocable_v<const F&, T&, X...>) {
            return mFn(*ThisArg<T, Trusted>(cx, args), std::forward<X>(x)...);
        } else {
            return mFn(ThisArg<T, Trusted>(cx, args).get(), std::forward<X>(x)...);
        }
    }

    F mFn;
    [[no_unique_address]] Defs mDefs;
};

template <class T, class F, int Mode, class Defs, bool Variadic, class Ret, class Tuple> struct MakeOverload;
template <class T, class F, int Mode, class Defs, bool Variadic, class Ret, class... A>
struct MakeOverload<T, F, Mode, Defs, Variadic, Ret, std::tuple<A...>> {
    using type = MethodOverload<T, F, Mode, Defs, Variadic, Ret, A...>;
};
template <class T, class F, class Defs, bool Variadic, class Ret, class Self, class... A>
struct MakeOverload<T, F, 2, Defs, Variadic, Ret, std::tuple<Self, A...>> {
    using type = MethodOverload<T, F, 2, Defs, Variadic, Ret, A...>;
};

// The error and patch paths of direct natives (out of line).
bool ReportMemberError(JSContext* cx, const std::string& name, const std::string& fullName);
bool CallPatchIfAny(JSContext* cx, const std::atomic<int>* key, JS::CallArgs& args, bool* called);

template <class O> struct DirectState {
    static const O& Overload() {
        static const O overload{typename O::Function{}, DefaultValues<>{}};
        return overload;
    }
    static inline std::atomic<int> patched{0};
    static inline std::string name;
    static inline std::string fullName;
};

template <class O, bool Trusted = false> bool DirectNative(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (DirectState<O>::patched.load(std::memory_order_relaxed) != 0) [[unlikely]] {
        bool called = false;
        bool ok = CallPatchIfAny(cx, &DirectState<O>::patched, args, &called);
        if (called) return ok;
    }
    try {
        DirectState<O>::Overload().template InvokeDirect<Trusted>(cx, args);
        return true;
    } catch (...) {
        return ReportMemberError(cx, DirectState<O>::name, DirectState<O>::fullName);
    }
}
// The entry compiled scripts call on host class objects only (their JIT information limits it
// to that class, which the caller tests). The values sit as for a native call: the callee,
// `this`, then the arguments.
template <class O> bool DirectJitMethod(JSContext* cx, JS::HandleObject, void*, const JSJitMethodCallArgs& jitArgs) {
    JS::Value* argv = *reinterpret_cast<JS::Value* const*>(reinterpret_cast<const char*>(&jitArgs) + JSJitMethodCallArgsTraits::offsetOfArgv);
    return DirectNative<O, true>(cx, jitArgs.length(), argv - 2);
}

template <class T, class Defs, class... A> class CtorOverload final : public OverloadBase {
public:
    explicit CtorOverload(Defs defs) : mDefs(std::move(defs)) {
        invoke = [](const OverloadBase* self, JSContext* cx, JS::CallArgs& args) { static_cast<const CtorOverload*>(self)->Invoke(cx, args); };
        maxArgs = sizeof...(A);
        minArgs = maxArgs - unsigned(DefaultsOf<Defs>::count);
    }
    bool Match(JSContext* cx, const JS::CallArgs& args) const override { return mInner.Match(cx, args); }
    void Invoke(JSContext* cx, JS::CallArgs& args) const override {
        // The inner overload builds the object; its shared_ptr result becomes the wrapper. A
        // by-value type is built in place and copied into the script's own value object.
        if constexpr (kInlineValue<T>) {
            if (TypeOf<T>().kind == Kind::ByValue) {
                mValueInner.Invoke(cx, args);
                return;
            }
        }
        mInner.Invoke(cx, args);
    }

private:
    static std::shared_ptr<T> Make(A... a) { return std::make_shared<T>(std::forward<A>(a)...); }
    using Value = std::conditional_t<kInlineValue<T>, T, int>;
    static Value MakeValue(A... a) {
        if constexpr (kInlineValue<T>) return T(std::forward<A>(a)...);
        else return 0;
    }
    using Inner = MethodOverload<T, std::shared_ptr<T> (*)(A...), 0, Defs, false, std::shared_ptr<T>, A...>;
    struct NoInner {
        NoInner(Value (*)(A...), const Defs&) {}
        void Invoke(JSContext*, JS::CallArgs&) const {}
    };
    using ValueInner = std::conditional_t<kInlineValue<T>, MethodOverload<T, Value (*)(A...), 0, Defs, false, Value, A...>, NoInner>;
    Defs mDefs;
    Inner mInner{&CtorOverload::Make, mDefs};
    ValueInner mValueInner{&CtorOverload::MakeValue, mDefs};
};

template <class T, class V> std::unique_ptr<OverloadBase> FieldGetter(V T::*field);
template <class T, class V> std::unique_ptr<OverloadBase> FieldSetter(V T::*field);

} // namespace detail

template <class T> class Class {
public:
    explicit Class(ClassDef& def) : mDef(def) {}

    // A constructor overload: T(A...) with optional trailing defaults.
    template <class... A, class Defs = DefaultValues<>> Class& Ctor(Defs defs = {}) {
        mDef.hasCtors = true;
        mDef.ctors.push_back(std::make_unique<detail::CtorOverload<T, Defs, A...>>(std::move(defs)));
        return *this;
    }
    // A constructor through a factory returning std::shared_ptr<T> (or T).
    template <class F, class Defs = DefaultValues<>> Class& Factory(F f, Defs defs = {}) {
        mDef.hasCtors = true;
        mDef.ctors.push_back(MakeStatic(std::move(f), std::move(defs), std::false_type{}));
        return *this;
    }

    template <class F> Class& Method(const std::string& name, F f) { return Add(name, std::move(f), DefaultValues<>{}, std::false_type{}); }
    // The same with the member known at compile time: the call to it is direct and, for a
    // member with one signature, its native needs no per-function slot (the fastest form).
    template <auto F> Class& Method(const std::string& name) {
        using Fn = std::remove_cv_t<decltype(F)>;
        using Sig = decltype(CallableOf<Fn>());
        constexpr int mode = std::is_member_function_pointer_v<Fn> ? 1 : (IsInstance<Fn>() ? 2 : 0);
        using O = typename detail::MakeOverload<T, detail::Fixed<F>, mode, DefaultValues<>, false, typename Sig::Ret, typename Sig::Args>::type;
        auto o = std::make_unique<O>(detail::Fixed<F>{}, DefaultValues<>{});
        o->direct = &detail::DirectNative<O>;
        if constexpr (mode != 0) o->directJit = &detail::DirectJitMethod<O>;
        o->directPatched = &detail::DirectState<O>::patched;
        o->directName = &detail::DirectState<O>::name;
        o->directFullName = &detail::DirectState<O>::fullName;
        MethodSlot(name, !IsInstance<Fn>()).push_back(std::move(o));
        return *this;
    }
    template <class F, class... D> Class& Method(const std::string& name, F f, DefaultValues<D...> defs) {
        return Add(name, std::move(f), std::move(defs), std::false_type{});
    }
    template <class F> Class& Method(const std::string& name, F f, ParamsTag) { return Add(name, std::move(f), DefaultValues<>{}, std::true_type{}); }

    // An instance member written as a lambda whose first parameter is T& (adapters for host
    // members whose C++ form does not fit a script call).
    template <class L> Class& Self(const std::string& name, L lambda) {
        using Sig = detail::LambdaCallable<L>;
        using O = typename detail::MakeOverload<T, L, 2, DefaultValues<>, false, typename Sig::Ret, typename Sig::Args>::type;
        MethodSlot(name, false).push_back(std::make_unique<O>(std::move(lambda), DefaultValues<>{}));
        return *this;
    }

    template <class G> Class& Property(const std::string& name, G getter) {
        auto& p = PropertySlot(name, !IsInstance<G>());
        p.get.clear();
        p.get.push_back(MakeAny(std::move(getter)));
        return *this;
    }
    template <class G, class S> Class& Property(const std::string& name, G getter, S setter) {
        auto& p = PropertySlot(name, !IsInstance<G>());
        p.get.clear();
        p.get.push_back(MakeAny(std::move(getter)));
        p.set.clear();
        p.set.push_back(MakeAny(std::move(setter)));
        return *this;
    }

    // A public field of T, or a static variable (pointer to it).
    template <class V, class C> Class& Field(const std::string& name, V C::*field) {
        static_assert(std::is_same_v<C, T>, "Field takes a member of the bound type itself");
        auto& p = PropertySlot(name, false);
        p.get.clear();
        p.get.push_back(detail::FieldGetter(field));
        p.set.clear();
        if constexpr (!std::is_const_v<V>) {
            if (auto setter = detail::FieldSetter(field)) p.set.push_back(std::move(setter));
        }
        return *this;
    }
    template <class V> Class& Field(const std::string& name, V* variable) {
        auto& p = PropertySlot(name, true);
        p.get.clear();
        p.get.push_back(MakeStatic([variable]() -> const V& { return *variable; }, DefaultValues<>{}, std::false_type{}));
        p.set.clear();
        if constexpr (!std::is_const_v<V>)
            p.set.push_back(MakeStatic([variable](V v) { *variable = std::move(v); }, DefaultValues<>{}, std::false_type{}));
        return *this;
    }
    template <class V> Class& Constant(const std::string& name, V value) {
        auto& p = PropertySlot(name, true);
        p.get.clear();
        p.get.push_back(MakeStatic([value]() { return value; }, DefaultValues<>{}, std::false_type{}));
        return *this;
    }
    // An event: scripts call add_<name>(fn) and remove_<name>(fn).
    template <class Add, class Remove> Class& Event(const std::string& name, Add add, Remove remove) {
        Method("add_" + name, std::move(add));
        Method("remove_" + name, std::move(remove));
        return *this;
    }

    template <class B> Class& Base() {
        static_assert(std::is_base_of_v<B, T>, "Base<B>() needs B to be a base of the bound type");
        TypeInfo& info = *mDef.type;
        for (const auto& b : info.bases)
            if (b.type == &TypeOf<B>()) return *this;
        info.bases.push_back({&TypeOf<B>(), [](void* p) -> void* { return static_cast<B*>(static_cast<T*>(p)); }});
        return *this;
    }
    template <class Fn> Class& Destroyed(Fn) {
        static_assert(std::is_empty_v<Fn>, "Destroyed takes a captureless function");
        mDef.type->destroyed = [](const void* p) { return Fn{}(*static_cast<const T*>(p)); };
        return *this;
    }

private:
    // Member function pointers are instance members; so is a lambda whose first parameter is
    // T& or T* (an adapter). Function pointers are static.
    template <class F> static constexpr bool IsInstance() {
        if constexpr (std::is_member_function_pointer_v<F>) {
            return true;
        } else if constexpr (std::is_class_v<F>) {
            using Args = typename detail::LambdaCallable<F>::Args;
            if constexpr (std::tuple_size_v<Args> == 0) {
                return false;
            } else {
                using First = std::tuple_element_t<0, Args>;
                return std::is_same_v<First, T&> || std::is_same_v<First, const T&> || std::is_same_v<First, T*>;
            }
        } else {
            return false;
        }
    }
    template <class F> auto CallableOf() {
        if constexpr (std::is_member_function_pointer_v<F> || std::is_pointer_v<F>) return detail::Callable<F>{};
        else return detail::LambdaCallable<F>{};
    }
    template <class F, class Defs, class V> std::unique_ptr<OverloadBase> MakeStatic(F f, Defs defs, V) {
        using Sig = decltype(CallableOf<F>());
        using O = typename detail::MakeOverload<T, F, 0, Defs, V::value, typename Sig::Ret, typename Sig::Args>::type;
        return std::make_unique<O>(std::move(f), std::move(defs));
    }
    template <class F, class Defs = DefaultValues<>, class V = std::false_type> std::unique_ptr<OverloadBase> MakeAny(F f, Defs defs = {}, V v = {}) {
        using Sig = decltype(CallableOf<F>());
        if constexpr (std::is_member_function_pointer_v<F>) {
            using O = typename detail::MakeOverload<T, F, 1, Defs, V::value, typename Sig::Ret, typename Sig::Args>::type;
            return std::make_unique<O>(std::move(f), std::move(defs));
        } else if constexpr (IsInstance<F>()) {
            using O = typename detail::MakeOverload<T, F, 2, Defs, V::value, typename Sig::Ret, typename Sig::Args>::type;
            return std::make_unique<O>(std::move(f), std::move(defs));
        } else {
            return MakeStatic(std::move(f), std::move(defs), v);
        }
    }
    template <class F, class Defs, class V> Class& Add(const std::string& name, F f, Defs defs, V v) {
        MethodSlot(name, !IsInstance<F>()).push_back(MakeAny(std::move(f), std::move(defs), v));
        if constexpr (std::is_member_function_pointer_v<F>) {
            using Sig = detail::Callable<F>;
            if constexpr (std::is_same_v<typename Sig::Ret, std::string> && std::tuple_size_v<typename Sig::Args> == 0 &&
                          std::is_same_v<typename Sig::Self, T>) {
                if (name == "ToString" && !mDef.type->toText) {
                    static F sFn = f; // one ToString per bound type
                    mDef.type->toText = [](const void* p) { return (static_cast<const T*>(p)->*sFn)(); };
                }
            }
        }
        return *this;
    }
    Overloads& MethodSlot(const std::string& name, bool isStatic) {
        for (auto& m : mDef.methods)
            if (m.name == name && m.isStatic == isStatic) return m.overloads;
        mDef.methods.push_back({name, isStatic, {}});
        return mDef.methods.back().overloads;
    }
    ClassDef::Property& PropertySlot(const std::string& name, bool isStatic) {
        for (auto& p : mDef.properties)
            if (p.name == name) return p;
        mDef.properties.push_back({name, isStatic, {}, {}});
        return mDef.properties.back();
    }

    ClassDef& mDef;
};

namespace detail {

template <class T, void (*Bind)(Class<T>&)> void LoadThunk(ClassDef& def) {
    Class<T> c(def);
    Bind(c);
}

// Numbers and enums in a by-value type are read and written in the script's copy itself.
template <class T, class V> constexpr bool kSlotField = kInlineValue<T> && (std::is_arithmetic_v<V> || std::is_enum_v<V>);
template <class T, class V> std::size_t FieldOffset(V T::*f) {
    alignas(T) unsigned char probe[sizeof(T)];
    const T* t = reinterpret_cast<const T*>(probe);
    return std::size_t(reinterpret_cast<const unsigned char*>(&(t->*f)) - probe);
}

template <class T, class U> bool SlotGet(JSContext* cx, JSObject* obj, std::size_t offset, JS::MutableHandleValue out) {
    U value;
    LoadValueBytes(obj, offset, &value, sizeof(U));
    try {
        Convert<U>::To(cx, value, out);
        return true;
    } catch (const PendingException&) {
        return false;
    }
}
template <class T, class V> bool SlotSet(JSContext* cx, JSObject* obj, std::size_t offset, JS::HandleValue v) {
    // Numbers and BigInts convert without running script code or failing.
    V value = Convert<V>::From(cx, v);
    StoreValueBytes(obj, offset, &value, sizeof(V));
    return true;
}

// Fields: host class fields are reached in place (the parent stays alive while scripts hold
// the field), everything else is copied.
template <class T, class V> class FieldGet final : public OverloadBase {
public:
    explicit FieldGet(V T::*f) : mField(f) {
        invoke = [](const OverloadBase* self, JSContext* cx, JS::CallArgs& args) { static_cast<const FieldGet*>(self)->Invoke(cx, args); };
        if constexpr (kSlotField<T, std::remove_cv_t<V>>) {
            mOffset = FieldOffset(f);
            slotField = {&TypeOf<T>(), mOffset, &SlotGet<T, std::remove_cv_t<V>>, nullptr, (sizeof(T) + 3) / 4,
                         std::is_same_v<std::remove_cv_t<V>, int64_t>};
        }
    }
    bool Match(JSContext*, const JS::CallArgs&) const override { return true; }
    void Invoke(JSContext* cx, JS::CallArgs& args) const override {
        using U = std::remove_cv_t<V>;
        if constexpr (kSlotField<T, U>) {
            const JS::Value& self = args.thisv();
            if (self.isObject() && ValueTypeOf(&self.toObject()) == &TypeOf<T>()) {
                U value;
                LoadValueBytes(&self.toObject(), mOffset, &value, sizeof(U));
                Convert<U>::To(cx, value, args.rval());
                return;
            }
        }
        HostBox* box = UnwrapHost(args.thisv());
        T* self = box ? box->ref.template As<T>() : nullptr;
        if (!self) throw ArgMismatch{};
        // A borrowed object whose owner let it go may be gone: its fields are not read.
        if (box->ref.Destroyed()) throw BindingError("the host object has been destroyed");
        using U = std::remove_cv_t<V>;
        if constexpr (std::is_class_v<U> && !kPlainValue<U>) {
            if (TypeOf<U>().kind == Kind::Class || !std::is_copy_constructible_v<U>) {
                U* p = const_cast<U*>(&(self->*mField));
                WrapHost(cx, MakeHostRef<U>(std::shared_ptr<void>(box->ref.owner, p), p), args.rval());
                return;
            }
        }
        if constexpr (std::is_copy_constructible_v<U>) Convert<U>::To(cx, self->*mField, args.rval());
    }

private:
    V T::*mField;
    std::size_t mOffset = 0;
};

template <class T, class V> class FieldSet final : public OverloadBase {
public:
    explicit FieldSet(V T::*f) : mField(f) {
        invoke = [](const OverloadBase* self, JSContext* cx, JS::CallArgs& args) { static_cast<const FieldSet*>(self)->Invoke(cx, args); };
        minArgs = maxArgs = 1;
        if constexpr (kSlotField<T, V>) {
            mOffset = FieldOffset(f);
            slotField = {&TypeOf<T>(), mOffset, nullptr, &SlotSet<T, V>, (sizeof(T) + 3) / 4, std::is_same_v<V, int64_t>};
        }
    }
    bool Match(JSContext* cx, const JS::CallArgs& args) const override { return Convert<V>::Is(cx, Arg(args, 0)); }
    void Invoke(JSContext* cx, JS::CallArgs& args) const override {
        if constexpr (kSlotField<T, V>) {
            if (args.thisv().isObject() && ValueTypeOf(&args.thisv().toObject()) == &TypeOf<T>()) {
                V v = Convert<V>::From(cx, Arg(args, 0));
                StoreValueBytes(&args.thisv().toObject(), mOffset, &v, sizeof(V));
                args.rval().setUndefined();
                return;
            }
        }
        T* self = ThisOf<T>(cx, args);
        if constexpr (kInlineValue<T>) {
            JSObject* obj = &args.thisv().toObject();
            if (IsValueObject(obj)) {
                // The script's copy: changed in a copy of its own, then written back.
                V v = Convert<V>::From(cx, Arg(args, 0));
                alignas(T) unsigned char copy[sizeof(T)];
                // Converting an object may have run script code that changed this value.
                std::memcpy(copy, Arg(args, 0).isObject() ? static_cast<const void*>(ThisOf<T>(cx, args)) : static_cast<const void*>(self), sizeof(T));
                reinterpret_cast<T*>(copy)->*mField = std::move(v);
                StoreValue(&args.thisv().toObject(), copy, sizeof(T));
                args.rval().setUndefined();
                return;
            }
        }
        self->*mField = Convert<V>::From(cx, Arg(args, 0));
        args.rval().setUndefined();
    }

private:
    V T::*mField;
    std::size_t mOffset = 0;
};

template <class T, class V> std::unique_ptr<OverloadBase> FieldGetter(V T::*field) { return std::make_unique<FieldGet<T, V>>(field); }
template <class T, class V> std::unique_ptr<OverloadBase> FieldSetter(V T::*field) {
    if constexpr (std::is_copy_assignable_v<V>) return std::make_unique<FieldSet<T, V>>(field);
    else return nullptr;
}

} // namespace detail
} // namespace script
