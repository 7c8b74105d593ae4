/*
 * Keeps the hot patches of a start-up attempt and puts them into script environments. load tries a
 * patch in a scratch environment and stores its source with the members it may replace;
 * installInto evaluates that source again in the target environment, so no function crosses from
 * one environment to the other. mMembers joins the members of the kept patches and settles at load
 * time which patch owns a member, so the order of the load calls matters.
 */
#include "launcher/startup/RuntimePatches.h"

#include <stdexcept>
#include <utility>

#include "core/script/Convert.h"
#include "core/script/JsEnv.h"
#include "engine/Log.h"

namespace Client {

namespace {

// Lists a patch object as [name, function, name, function, ...], refusing other shapes.
constexpr const char* kListPatch = R"((function (p) {
  if (p === null || typeof p !== 'object')
    throw new TypeError('a patch must evaluate to an object of functions');
  const out = [];
  for (const k of Object.keys(p)) {
    if (typeof p[k] !== 'function') throw new TypeError('patch member ' + k + ' is not a function');
    out.push(k, p[k]);
  }
  return out;
}))";

// Given to the scratch environment, so a patch that asks for a module fails in load.
class NoModules : public script::ModuleLoader {
public:
    bool FileExists(const std::string&) override { return false; }
    std::string ReadFile(const std::string& filepath, std::string&) override {
        throw std::runtime_error("a patch cannot load the module " + filepath);
    }
};

using Entries = std::vector<std::pair<std::string, script::ScriptRef>>;

Entries evaluatePatch(script::JsEnv& env, const std::string& name, const std::string& source) {
    script::ScriptRef value = env.Evaluate(source, name);
    auto list = env.EvaluateFunction<script::ObjectArray(script::Object)>(kListPatch, "patch list");
    script::ObjectArray items = list(script::Object(value));
    Entries out;
    // The list holds pairs: {a: f, b: g} arrives as [a, f, b, g] and gives entries at i = 0 and i
    // = 2.
    for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
        if (!items[i].Is<std::string>() || !items[i + 1].Is<script::ScriptRef>())
            throw std::runtime_error("patch " + name + " has a member that is no function");
        out.emplace_back(items[i].As<std::string>(), items[i + 1].As<script::ScriptRef>());
    }
    return out;
}

std::string errorText(const std::exception& e) {
    // A script error also carries its script stack, which is added when it is not empty.
    if (auto* se = dynamic_cast<const script::ScriptError*>(&e); se && !se->Stack().empty())
        return std::string(e.what()) + "\n" + se->Stack();
    return e.what();
}

}  // namespace

RuntimePatches& RuntimePatches::Instance() {
    static RuntimePatches patches;
    return patches;
}

void RuntimePatches::load(const std::string& name, const std::vector<uint8_t>& bytes) {
    Patch patch{name, std::string(bytes.begin(), bytes.end()), {}};
    std::vector<std::string> kept;
    try {
        NoModules loader;
        script::JsEnv::Options options;
        options.InspectorPort = 0;
        options.StartupModules.clear();
        script::JsEnv scratch(loader, options);
        // The function references end with the loop, before Dispose closes the environment they
        // belong to.
        for (auto& [member, fn] : evaluatePatch(scratch, name, patch.source)) {
            // Checks that the member exists and can be patched.
            scratch.InstallPatch(member, fn);
            // A member that an earlier patch owns is still checked, but left out of this patch's
            // set. After a patch for A.X and A.Y, one for A.X and A.Z keeps only A.Z.
            if (mMembers.count(member)) kept.push_back(member);
            else patch.members.insert(member);
        }
        scratch.Dispose();
    } catch (const std::exception& e) {
        throw std::runtime_error(errorText(e));
    }
    for (const auto& member : kept)
        engine::Log::info("patch " + name + " leaves " + member + " to the newer patch loaded before");
    // Reached only when the whole patch passed, so a failing one leaves both containers unchanged.
    mMembers.insert(patch.members.begin(), patch.members.end());
    mPatches.push_back(std::move(patch));
}

void RuntimePatches::installInto(script::JsEnv& env) const {
    for (const auto& patch : mPatches) {
        // Each patch has its own try, so one that fails does not hold back those after it.
        try {
            for (auto& [member, fn] : evaluatePatch(env, patch.name, patch.source))
                if (patch.members.count(member)) env.InstallPatch(member, fn);
        } catch (const std::exception& e) {
            engine::Log::info("patch fail " + errorText(e));
        }
    }
}

void RuntimePatches::clear() {
    mPatches.clear();
    mMembers.clear();
}

std::vector<std::string> RuntimePatches::names() const {
    std::vector<std::string> out;
    for (const auto& p : mPatches) out.push_back(p.name);
    return out;
}

}  // namespace Client
