// RuntimePatches: the host's hot-patch interpreter. A patch file is JavaScript whose value is
// an object that maps bound methods, named as the script patch table names them (the type's
// full name, ".", the member: "GCore.GameInstance.GetNpcJson"), to the functions that replace
// them for scripts:
//
//   ({ "GCore.GameInstance.GetNpcJson": function (name) { return "{}"; } })
//
// load(name, bytes) checks a patch in a scratch script environment: it must evaluate to such
// an object, every value a function and every name a bound method that can be patched. A
// patch that fails throws std::runtime_error with the script's or the table's message and is
// not kept. Patches are kept in load order; a method that a patch loaded earlier already
// replaces keeps that one (the later file is older: the start-up loads the newest first), and
// the skipped names are written to the engine's plain log.
// installInto(env) evaluates every kept patch in env, in load order, and installs the functions
// into env's patch table; a patch that fails there is logged ("patch fail " + the message) and
// skipped. clear() forgets every patch (a new start-up attempt loads them again).
// One process-wide set (Instance()); main thread only, like the script environments.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace script {
class JsEnv;
}

namespace Client {

class RuntimePatches {
public:
    static RuntimePatches& Instance();

    void load(const std::string& name, const std::vector<uint8_t>& bytes);
    void installInto(script::JsEnv& env) const;
    void clear();

    // The kept patches' names in load order, and the methods they replace.
    std::vector<std::string> names() const;
    const std::set<std::string>& members() const { return mMembers; }

private:
    struct Patch {
        std::string name;
        std::string source;
        std::set<std::string> members;  // the ones this patch replaces (not those kept from earlier)
    };
    std::vector<Patch> mPatches;
    std::set<std::string> mMembers;
};

}  // namespace Client
