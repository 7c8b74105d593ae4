// SqlNative: the database entry points of the native library, looked up by name on first use.
//
// The lookup goes through a resolver (name -> address). The default one opens libNativeEx.so
// (found next to the executable through its RPATH); tests install a recording double instead.
// A missing entry point raises std::runtime_error naming it.
#pragma once

#include <functional>

#include "nativeex/sql/SqlEntryPoints.h"

namespace GCore {

struct SqlNative {
#define GH_SQL_ENTRY(name) decltype(&::name) name = nullptr;
#include "core/storage/SqlEntryList.inc"
#undef GH_SQL_ENTRY

    using Resolver = std::function<void*(const char* name)>;

    // The table in use, resolved on first call.
    static const SqlNative& get();
    // Replaces the resolver (null: the default) and forgets the resolved table.
    static void setResolver(Resolver resolver);
};

}  // namespace GCore
