// Boundary.h: what every C entry point of the library shares.
//
// Owns the per-thread last-error text behind nx_last_error(). `guard` runs an entry
// point's body and turns any exception into the entry's failure value plus an error text
// ("<entry>: <reason>"), so no exception ever leaves the library. Bodies report a caller
// mistake by throwing `nx::Failure` (or any std::exception); guard never throws.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace nx {

// A caller error detected inside the library (bad handle, bad id, bad argument).
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void setError(const char* entry, const char* reason) noexcept;
void clearError() noexcept;
const char* lastError() noexcept;

template <class R, class Body>
R guard(const char* entry, R failValue, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& e) {
        setError(entry, e.what());
    } catch (...) {
        setError(entry, "unknown error");
    }
    return failValue;
}

// For the truth-valued results: 1 when the body ran without throwing, else 0.
template <class Body>
int guardStatus(const char* entry, Body&& body) noexcept {
    return guard(entry, 0, [&] {
        body();
        return 1;
    });
}

template <class T>
T& deref(T* p, const char* what) {
    if (p == nullptr) throw Failure(std::string(what) + " is null");
    return *p;
}

}  // namespace nx
