// The game's script host: owns the one script environment of a game instance, answers its
// module requests from the in-memory map of script sources, evaluates chunks and calls script
// functions.
//
// Borrows nothing: it shares ownership of the module map it is given (the content loader's
// map, not a copy). Main thread only. Script errors reach the caller as script::ScriptError
// with the engine's message and the script stack.
//
// Module lookup: the key of a requested path is the path lower-cased, then with every ".mjs"
// replaced by ".js" (Scripts/Battle/Main.MJS -> scripts/battle/main.js); a key holding an
// upper-case letter is never found.
#pragma once

#include "core/script/JsEnv.h"
#include "core/script/Object.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace script {
template <class T> class Class;
}

namespace GCore {

class JSManager : public script::ModuleLoader {
public:
    using CallJS = std::function<script::ObjectArray(script::ObjectArray)>;
    using CallJS0 = std::function<script::ObjectArray()>;
    using ScriptMap = std::map<std::string, std::vector<uint8_t>>;

    static constexpr int kDefaultInspectorPort = 9338;
    struct Options {
        Options() = default;
        Options(int port, std::string tokenFile = {}) : InspectorPort(port), InspectorTokenFile(std::move(tokenFile)) {}
        // 0 turns the inspector off; script::JsEnv::kEphemeralPort picks a free port.
        int InspectorPort = kDefaultInspectorPort;
        // The inspector's token file (see script::Inspector); empty keeps the token in memory.
        std::string InspectorTokenFile;
    };

    explicit JSManager(std::shared_ptr<ScriptMap> paras);
    JSManager(std::shared_ptr<ScriptMap> paras, Options options);
    ~JSManager() override;
    JSManager(const JSManager&) = delete;
    JSManager& operator=(const JSManager&) = delete;

    bool FileExists(const std::string& filepath) override;
    // Throws std::out_of_range for a key that is not in the map.
    std::string ReadFile(const std::string& filepath, std::string& debugpath) override;

    // Evaluates `chunk`, whose value must be a function, calls it with no arguments and
    // returns its result as an object array.
    script::ObjectArray DoString(const std::string& chunk, const std::string& chunkName = "chunk");
    // Evaluates `fn` (again at every call) under the name "chunk", and calls the function it
    // yields with `paras`.
    script::ObjectArray CallFunction(const std::string& fn, script::ObjectArray paras);

    void Tick();
    // Disposes the environment. Refused (std::runtime_error) while one of its scripts runs.
    void Dispose();
    script::JsEnv& JsE();

    static std::string ModuleKey(const std::string& filepath);

private:
    std::shared_ptr<ScriptMap> mAllJSBytes;
    std::unique_ptr<script::JsEnv> mJsEnv;
};

void BindJSManager(script::Class<JSManager>& c);

} // namespace GCore
