// Internal: a bound type as loaded into one environment (its constructor, prototype and one
// record per member with the member's patch slot).
#pragma once

#include "core/script/Bind.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace script {

struct ClassRecord;

struct MemberRecord {
    // Hot fields first: every call reads them.
    JS::Heap<JSObject*> patch;
    const OverloadBase* single = nullptr; // the one signature, when calls skip the kind tests
    ClassRecord* owner = nullptr;
    std::string name;     // what "invalid arguments to " names
    std::string fullName; // "GCore.JSManager.DoString": the patch key and the host stack line
    const Overloads* overloads = nullptr;
    bool unchecked = false; // one signature, no optional parameter: no kind tests
    bool patchable = false;
};

struct ClassRecord {
    explicit ClassRecord(TypeInfo* type) : def(type) {}
    const TypeEntry* entry = nullptr;
    ClassDef def;
    JS::Heap<JSObject*> ctor;
    JS::Heap<JSObject*> proto;
    std::vector<std::unique_ptr<MemberRecord>> members;
    std::unordered_map<std::string, MemberRecord*> byName; // methods, for the patch table
};

// The natives every bound member runs through.
bool MemberNative(JSContext* cx, unsigned argc, JS::Value* vp);
bool CtorNative(JSContext* cx, unsigned argc, JS::Value* vp);
extern const JSClass kHostObjectClass;

} // namespace script
