#pragma once
// How native handles (world, navigation mesh, connection: opaque `void*` values made and
// released only by the native library) cross to scripts: as a BigInt holding the address bits,
// 0n for null. Scripts pass them back unchanged; null and undefined read as a null handle. The
// library checks every handle against its live ones, so a value a script made up is an error
// result of the call, never a memory access.
//
// Include this header in every binding whose members take or return a handle (a binding that
// does not include it fails to compile rather than convert differently).

#include <cstdint>

#include "core/script/Convert.h"

namespace script {

template <> struct Convert<void*> {
  static bool Is(JSContext*, JS::HandleValue v) { return v.isBigInt() || v.isNullOrUndefined(); }
  static void* From(JSContext* cx, JS::HandleValue v) {
    if (v.isNullOrUndefined()) return nullptr;
    return reinterpret_cast<void*>(static_cast<uintptr_t>(Convert<uint64_t>::From(cx, v)));
  }
  static void To(JSContext* cx, void* p, JS::MutableHandleValue out) {
    Convert<uint64_t>::To(cx, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)), out);
  }
};

}  // namespace script
