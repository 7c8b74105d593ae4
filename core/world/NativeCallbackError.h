#pragma once
// Errors of host code that runs inside a native callback (collision and planner events, system
// runs). No exception may unwind through the native library's frames, so a callback runs its
// body through Guard: the first exception is kept for the calling thread, later callbacks of
// the same native call are skipped, and the host code that made the native call raises it with
// RethrowPending once the call has returned. Per thread; no lock.

#include <exception>
#include <utility>


namespace GCore::NativeCallbacks {

namespace detail {
inline thread_local std::exception_ptr tPending;
}

// True while an error of an earlier callback waits for its native call to return.
inline bool Pending() { return static_cast<bool>(detail::tPending); }

template <class F> void Guard(F&& body) noexcept {
  if (detail::tPending) return;
  try {
    std::forward<F>(body)();
  } catch (...) {
    detail::tPending = std::current_exception();
  }
}

// Raises the kept error, if any, and clears it.
inline void RethrowPending() {
  if (!detail::tPending) return;
  std::exception_ptr e = std::exchange(detail::tPending, nullptr);
  std::rethrow_exception(e);
}

}  // namespace GCore::NativeCallbacks
