/*
 * Runs one script environment over an in-memory table of script files. The manager passes itself
 * to the environment it owns, and FileExists and ReadFile look files up through the same
 * ModuleKey, so they agree on what exists. DoString, CallFunction and Tick reach the environment
 * through JsE(), which throws once it is disposed. BindJSManager offers the same operations to
 * scripts.
 */
#include "core/script/JSManager.h"

#include "core/script/Bind.h"

#include <stdexcept>

namespace GCore {

using script::ArrayBuffer;
using script::ObjectArray;

JSManager::JSManager(std::shared_ptr<ScriptMap> paras) : JSManager(std::move(paras), Options{}) {}

JSManager::JSManager(std::shared_ptr<ScriptMap> paras, Options options) : mAllJSBytes(std::move(paras)) {
    // Lookups use the table without a null check, so a missing one becomes empty, before the
    // environment receives this object. The table is shared with the caller, not copied.
    if (!mAllJSBytes) mAllJSBytes = std::make_shared<ScriptMap>();
    script::JsEnv::Options envOptions;
    envOptions.InspectorPort = options.InspectorPort;
    envOptions.InspectorTokenFile = options.InspectorTokenFile;
    mJsEnv = std::make_unique<script::JsEnv>(*this, envOptions);
    // Nothing waits for a debugger: start-up goes on at once.

    // The callback shapes scripts may hand to host delegates, in this order.
    auto& env = *mJsEnv;
    env.UsingShape<ObjectArray(ObjectArray)>();
    env.UsingShape<void(int32_t)>();
    env.UsingShape<void(uint32_t)>();
    env.UsingShape<void(bool)>();
    env.UsingShape<void(int32_t, uint32_t, uint32_t)>();
    env.UsingShape<void(uint32_t, uint32_t, uint32_t, int32_t)>();
    env.UsingShape<void(float)>();
    env.UsingShape<void(int32_t, ArrayBuffer, int32_t, int32_t)>();
    env.UsingShape<void(int32_t, ArrayBuffer)>();
    env.UsingShape<void(ArrayBuffer)>();
    env.UsingShape<void(std::string)>();
    env.UsingShape<void(std::vector<int32_t>)>();
    env.UsingShape<void(std::vector<uint32_t>)>();
    env.UsingShape<void(std::vector<int64_t>)>();
    env.UsingShape<void(float, bool)>();
    env.UsingShape<void(std::string, int64_t)>();
    env.UsingShape<void(int32_t, std::string)>();
    env.UsingShape<void(bool, std::string)>();
    env.UsingShape<void(std::map<int32_t, int64_t>, std::vector<int32_t>)>();
}

JSManager::~JSManager() {
    // Bypasses JSManager::Dispose, whose throw while a script runs would terminate the process if
    // it left a destructor.
    if (mJsEnv) mJsEnv->Dispose();
}

// Lowers ASCII letters and turns each ".mjs" into ".js", wherever it stands: "Lib/Main.MJS"
// becomes "lib/main.js". The table's own keys are not converted, so an entry must be stored in
// this form to be found.
std::string JSManager::ModuleKey(const std::string& filepath) {
    std::string key = filepath;
    for (char& ch : key)
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    const std::string from = ".mjs";
    // The search resumes 3 characters on, just past the ".js" it put in.
    for (std::size_t at = key.find(from); at != std::string::npos; at = key.find(from, at + 3)) key.replace(at, from.size(), ".js");
    return key;
}

bool JSManager::FileExists(const std::string& filepath) { return mAllJSBytes->count(ModuleKey(filepath)) > 0; }

std::string JSManager::ReadFile(const std::string& filepath, std::string& debugpath) {
    std::string key = ModuleKey(filepath);
    auto it = mAllJSBytes->find(key);
    // The message names the converted key, not the path asked for; debugpath stays untouched on
    // this failure.
    if (it == mAllJSBytes->end()) throw std::out_of_range("The given key '" + key + "' was not present in the dictionary.");
    debugpath = key;
    return std::string(it->second.begin(), it->second.end());
}

script::JsEnv& JSManager::JsE() {
    if (!mJsEnv || mJsEnv->Disposed()) throw std::runtime_error("the script environment has been disposed");
    return *mJsEnv;
}

ObjectArray JSManager::DoString(const std::string& chunk, const std::string& chunkName) {
    CallJS0 fn = JsE().EvaluateFunction<ObjectArray()>(chunk, chunkName);
    return fn();
}

ObjectArray JSManager::CallFunction(const std::string& fn, ObjectArray paras) {
    // `fn` is script text evaluated anew on each call, not a name looked up in a table.
    CallJS call = JsE().EvaluateFunction<ObjectArray(ObjectArray)>(fn, "chunk");
    return call(std::move(paras));
}

void JSManager::Tick() { JsE().Tick(); }

void JSManager::Dispose() {
    // Repeated calls return quietly. The Running check must come before disposal, which would
    // otherwise take the environment away beneath the script still executing in it.
    if (!mJsEnv || mJsEnv->Disposed()) return;
    if (mJsEnv->Running()) throw std::runtime_error("a script cannot dispose the environment it runs in");
    mJsEnv->Dispose();
}

// Only the constructor without Options is bound, so a manager made by a script gets the default
// inspector settings. JsE is a property here, and reading it after disposal throws.
void BindJSManager(script::Class<JSManager>& c) {
    c.Ctor<std::shared_ptr<JSManager::ScriptMap>>()
        .Method("FileExists", &JSManager::FileExists)
        .Method("ReadFile", &JSManager::ReadFile)
        .Method("DoString", &JSManager::DoString, script::Defaults(std::string("chunk")))
        .Method("CallFunction", &JSManager::CallFunction, script::kParams)
        .Method("Tick", &JSManager::Tick)
        .Method("Dispose", &JSManager::Dispose)
        .Property("JsE", &JSManager::JsE);
}

} // namespace GCore
