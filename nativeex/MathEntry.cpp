// The Q32.32 maths entry points: thin wrappers over FixedMath.h. A null operand is an
// error result (0), never a crash.
#include "nativeex/Boundary.h"
#include "nativeex/FixedMath.h"
#include "nativeex/NativeEx.h"

namespace {

// F is deduced per call, so one null check serves each one-operand entry; noexcept means an
// exception thrown by f ends the process instead of unwinding into the caller.
template <class F>
int64_t unary(const char* entry, const int64_t* a, F f) noexcept {
    if (a == nullptr) {
        nx::setError(entry, "operand is null");
        return 0;
    }
    return f(*a);
}

template <class F>
int64_t binary(const char* entry, const int64_t* a, const int64_t* b, F f) noexcept {
    // Both pointers are tested before either is read, and the error does not say which one was
    // null.
    if (a == nullptr || b == nullptr) {
        nx::setError(entry, "operand is null");
        return 0;
    }
    // Operand order is kept, which matters for div, mod, atan2 and pow; a zero divisor goes
    // through to f.
    return f(*a, *b);
}

}  // namespace

extern "C" {

NX_API int64_t f_mul(const int64_t* a, const int64_t* b) { return binary("f_mul", a, b, nx::fx::mul); }
NX_API int64_t f_div(const int64_t* a, const int64_t* b) { return binary("f_div", a, b, nx::fx::div); }
NX_API int64_t f_mod(const int64_t* a, const int64_t* b) { return binary("f_mod", a, b, nx::fx::mod); }
NX_API int64_t f_sin(const int64_t* a) { return unary("f_sin", a, nx::fx::sin); }
NX_API int64_t f_cos(const int64_t* a) { return unary("f_cos", a, nx::fx::cos); }
NX_API int64_t f_acos(const int64_t* a) { return unary("f_acos", a, nx::fx::acos); }
NX_API int64_t f_tan(const int64_t* a) { return unary("f_tan", a, nx::fx::tan); }
NX_API int64_t f_atan(const int64_t* a) { return unary("f_atan", a, nx::fx::atan); }
NX_API int64_t f_atan2(const int64_t* a, const int64_t* b) { return binary("f_atan2", a, b, nx::fx::atan2); }
NX_API int64_t f_sqrt(const int64_t* a) { return unary("f_sqrt", a, nx::fx::sqrt); }
NX_API int64_t f_pow(const int64_t* a, const int64_t* b) { return binary("f_pow", a, b, nx::fx::pow); }
NX_API int64_t f_log(const int64_t* a) { return unary("f_log", a, nx::fx::log); }
}
