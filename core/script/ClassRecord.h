// Internal: a bound type as loaded into one environment (its constructor, prototype and one
// record per member with the member's patch slot).
#pragma once

#include "core/script/Bind.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class JSJitInfo;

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
// The body of MemberNative for a known record.
bool CallMember(JSContext* cx, MemberRecord* rec, JS::CallArgs& args);

// Instance property accessors the JIT may call directly (the host classes are marked for it):
// a fixed pool of entry points, each one given to one member (type, name, getter or setter)
// for the whole process; each environment maps an entry to its own record.
struct JitAccessor {
    JSNative native = nullptr;
    const JSJitInfo* info = nullptr;
    std::size_t slot = 0;
};
// False once the pool is used up (the member then keeps a plain accessor).
bool JitAccessorFor(const TypeInfo* type, const std::string& name, bool setter, JitAccessor* out);
void BindJitAccessor(const JsEnv* env, std::size_t slot, MemberRecord* rec);
void ForgetJitAccessors(const JsEnv* env);
// Lets the JIT call those accessors directly on host objects of this context.
void UseJitAccessors(JSContext* cx);
// The JIT information of a direct instance method: compiled scripts then call `op` on host
// class objects, with the class already tested.
const JSJitInfo* MethodJitInfo(JSJitMethodOp op);
bool CtorNative(JSContext* cx, unsigned argc, JS::Value* vp);
extern const JSClass kHostObjectClass;
// The wrapper class for a by-value copy of `size` bytes, and filling a new one.
inline constexpr std::size_t kValueWords = kMaxValueBytes / 4;
const JSClass* ValueClass(std::size_t size);
void InitValueObject(JSObject* obj, const TypeInfo* type, const void* bytes, std::size_t size);

} // namespace script
