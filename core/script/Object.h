// The binding's loosely typed values: what the host calls an "object" that came from or goes
// to a script.
//
// `Object` is null, a boolean, a number (double), a 64-bit integer (a script BigInt), a text, a
// host object (`HostRef`), a byte buffer (`ArrayBuffer`) or any other script value (`ScriptRef`:
// plain objects, arrays, functions). `ObjectArray` (an object array) crosses as a script array;
// `ObjectList` is the host list of objects that scripts hold as a host object.
//
// `ArrayBuffer` is the byte buffer scripts see as a JavaScript ArrayBuffer over the same host
// memory, without a copy; the bytes stay alive while either side holds them.
//
// `ScriptRef` keeps a script value alive for the host. It belongs to the environment that made
// it and to that environment's thread; after the environment is disposed it reads as empty.
#pragma once

#include "core/script/TypeInfo.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace script {

class JsEnv;
struct RootSlot;

class ScriptRef {
public:
    ScriptRef() = default;
    explicit ScriptRef(std::shared_ptr<RootSlot> slot) : mSlot(std::move(slot)) {}
    // False when empty or when its environment has been disposed.
    bool Alive() const;
    JsEnv* Env() const;
    const std::shared_ptr<RootSlot>& Slot() const { return mSlot; }
    bool operator==(const ScriptRef& other) const; // the same script value

private:
    std::shared_ptr<RootSlot> mSlot;
};

class ArrayBuffer {
public:
    ArrayBuffer() = default; // no buffer: null for scripts, apart from an empty buffer
    // Shares `bytes`; the count is its length.
    explicit ArrayBuffer(std::shared_ptr<std::vector<uint8_t>> bytes);
    // Shares `bytes`; scripts see its first `count` bytes [Limits: 0..bytes->size()].
    ArrayBuffer(std::shared_ptr<std::vector<uint8_t>> bytes, int32_t count);

    const std::shared_ptr<std::vector<uint8_t>>& Bytes() const { return mBytes; }
    int32_t Count() const { return mCount; }
    uint8_t* Data() const { return mBytes ? mBytes->data() : nullptr; }

private:
    std::shared_ptr<std::vector<uint8_t>> mBytes;
    int32_t mCount = 0;
};

class Object {
public:
    using Value = std::variant<std::monostate, bool, double, int64_t, std::string, HostRef,
                               ArrayBuffer, ScriptRef>;

    Object() = default;
    Object(std::nullptr_t) {}
    Object(bool v) : mValue(v) {}
    Object(int32_t v) : mValue(double(v)) {}
    Object(uint32_t v) : mValue(double(v)) {}
    Object(float v) : mValue(double(v)) {}
    Object(double v) : mValue(v) {}
    Object(int64_t v) : mValue(v) {}
    Object(const char* v) : mValue(std::string(v ? v : "")) {}
    Object(std::string v) : mValue(std::move(v)) {}
    Object(HostRef v) : mValue(std::move(v)) {}
    Object(ArrayBuffer v) : mValue(std::move(v)) {}
    Object(ScriptRef v) : mValue(std::move(v)) {}
    // A host object shared with scripts.
    template <class T> static Object Host(std::shared_ptr<T> p) {
        if (!p) return Object();
        T* raw = p.get();
        return Object(HostRef{std::shared_ptr<void>(std::move(p)), raw, &TypeOf<T>()});
    }

    const Value& Get() const { return mValue; }
    bool IsNull() const { return std::holds_alternative<std::monostate>(mValue); }
    template <class T> bool Is() const { return std::holds_alternative<T>(mValue); }
    template <class T> const T& As() const { return std::get<T>(mValue); }
    // The value's text form: numbers in their shortest round-trip form ("1", "1.5"), BigInts
    // as decimal, texts as they are, host objects by their binding's `ToString` or type name,
    // script values as the script's own String(value). Null gives the empty text.
    std::string ToString() const;
    // Same kind and value; host objects, buffers and script objects by identity.
    bool operator==(const Object& other) const;

private:
    Value mValue;
};

using ObjectArray = std::vector<Object>;

// The system library's list of objects, held by scripts as a host object.
struct ObjectList : std::vector<Object> {
    using std::vector<Object>::vector;
};

// A script error that reached the host: the engine's message and the script stack.
class ScriptError : public std::runtime_error {
public:
    ScriptError(const std::string& message, std::string stack)
        : std::runtime_error(message), mStack(std::move(stack)) {}
    const std::string& Stack() const { return mStack; }

private:
    std::string mStack;
};

} // namespace script
