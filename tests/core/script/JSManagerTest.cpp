/*
 * Drives JSManager from C++ and from inside scripts, with module sources held in memory. A module
 * request passes through two steps: ResolveModuleName joins the name with its referrer into a
 * path, and ModuleKey turns that path into the lower-case key looked up in the map. Chunks are
 * mostly parenthesised function expressions, because DoString and CallFunction evaluate the text
 * and then call the function it yields. Results come back as an ObjectArray and script failures as
 * ScriptError.
 */
#include "core/script/JSManager.h"

#include "core/script/Bind.h"

#include <gtest/gtest.h>

#include <typeindex>

using GCore::JSManager;
using script::Object;
using script::ObjectArray;

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Keys go in exactly as written, without ModuleKey, so a test can store one that no lookup
// reaches. For a repeated key the later source replaces the earlier.
std::shared_ptr<JSManager::ScriptMap> Map(std::initializer_list<std::pair<const std::string, std::string>> files) {
    auto map = std::make_shared<JSManager::ScriptMap>();
    for (const auto& [k, v] : files) (*map)[k] = Bytes(v);
    return map;
}

JSManager::Options NoInspector() { return JSManager::Options{0}; }

// Only ScriptError is turned into text; an exception of another type escapes and fails the calling
// test. The fixed text at the end tells a chunk that finished from one that threw.
std::string ErrorOf(JSManager& m, const std::string& chunk) {
    try {
        m.DoString(chunk);
    } catch (const script::ScriptError& e) {
        return e.what();
    }
    return "no error";
}

TEST(JSManager, LooksModulesUpUnderLowerCaseKeysWithEveryMjsReplaced) {
    struct Row {
        const char* request;
        const char* key;
    };
    // The replacement is not tied to the end of the name: in "table.mjson" the inner ".mjs"
    // becomes ".js" and "on" stays, which gives "table.json".
    const Row rows[] = {
        {"Scripts/Battle/Main.MJS", "scripts/battle/main.js"},
        {"lib.mjs/util.mjs", "lib.js/util.js"},
        {"table.mjson", "table.json"},
        {"gi.js", "gi.js"},
        {"GI.JS", "gi.js"},
        {"a.MJSb", "a.jsb"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.request);
        EXPECT_EQ(JSManager::ModuleKey(row.request), row.key);
    }
}

TEST(JSManager, FileExistsAndReadFileUseTheKey) {
    auto map = Map({{"scripts/battle/main.js", "export const x = 1;"}, {"Upper.js", "x"}});
    JSManager m(map, NoInspector());
    EXPECT_TRUE(m.FileExists("Scripts/Battle/Main.MJS"));
    EXPECT_FALSE(m.FileExists("missing.js"));
    // A key holding an upper-case letter is never found.
    EXPECT_FALSE(m.FileExists("Upper.js"));
    // An out parameter: it receives the key that was looked up, not the name asked for.
    std::string debugpath;
    EXPECT_EQ(m.ReadFile("Scripts/Battle/Main.MJS", debugpath), "export const x = 1;");
    EXPECT_EQ(debugpath, "scripts/battle/main.js");
    EXPECT_THROW(m.ReadFile("missing.js", debugpath), std::out_of_range);
}

TEST(JSManager, KeepsTheMapItIsGivenNotACopy) {
    auto map = Map({});
    JSManager m(map, NoInspector());
    (*map)["late.js"] = Bytes("export const v = 42;");
    // The module was added after the manager was built, so require finds it only because the
    // manager reads the caller's own map at load time.
    auto r = m.DoString("(function () { return [require('late').v]; })");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].As<double>(), 42);
}

TEST(JSManager, DoStringCallsTheFunctionTheChunkYields) {
    JSManager m(Map({}), NoInspector());
    // Script numbers are read back as double, while the BigInt 5n is read as int64_t.
    auto r = m.DoString("(function () { return [1, 'two', true, null, 5n]; })");
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0].As<double>(), 1);
    EXPECT_EQ(r[1].As<std::string>(), "two");
    EXPECT_TRUE(r[2].As<bool>());
    EXPECT_TRUE(r[3].IsNull());
    EXPECT_EQ(r[4].As<int64_t>(), 5);
    // Undefined is the empty array, a single value an array of it.
    EXPECT_TRUE(m.DoString("(function () {})").empty());
    EXPECT_EQ(m.DoString("(function () { return 7; })").at(0).As<double>(), 7);
}

TEST(JSManager, DoStringNamesTheChunkChunkByDefault) {
    JSManager m(Map({}), NoInspector());
    try {
        m.DoString("(function () { throw new Error('boom'); })");
        // FAIL returns from the test, so a chunk that does not throw cannot slip past the checks
        // in the catch block.
        FAIL() << "no error";
    } catch (const script::ScriptError& e) {
        EXPECT_EQ(std::string(e.what()), "Error: boom");
        EXPECT_NE(e.Stack().find("chunk:1"), std::string::npos) << e.Stack();
    }
    try {
        m.DoString("(function () { throw new Error('boom'); })", "named");
        FAIL() << "no error";
    } catch (const script::ScriptError& e) {
        EXPECT_NE(e.Stack().find("named:1"), std::string::npos) << e.Stack();
    }
}

TEST(JSManager, ScriptErrorsReachTheHostWithMessageAndStack) {
    JSManager m(Map({}), NoInspector());
    EXPECT_EQ(ErrorOf(m, "(function () { return undefinedName; })"), "ReferenceError: undefinedName is not defined");
    // A thrown string arrives as it is, without the "Error: " prefix that an Error object brings.
    EXPECT_EQ(ErrorOf(m, "(function () { throw 'plain'; })"), "plain");
    EXPECT_NE(ErrorOf(m, "(function ( {"), "no error"); // syntax error
    EXPECT_THROW(m.DoString("42"), std::runtime_error);   // not a function
}

TEST(JSManager, CallFunctionPassesTheArrayAndEvaluatesEveryTime) {
    JSManager m(Map({}), NoInspector());
    // The counter sits on globalThis, so it outlives each evaluation of the function text: the
    // first call leaves 1 and the second returns 2.
    const std::string fn = "(function (paras) { globalThis.calls = (globalThis.calls || 0) + 1; return [paras.length, paras[0] + paras[1], globalThis.calls]; })";
    auto r = m.CallFunction(fn, ObjectArray{Object(2.0), Object(3.0)});
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].As<double>(), 2);
    EXPECT_EQ(r[1].As<double>(), 5);
    r = m.CallFunction(fn, ObjectArray{Object(1.0), Object(1.0)});
    EXPECT_EQ(r[2].As<double>(), 2);
}

TEST(JSManager, RequireAndImportResolveThroughTheLoader) {
    // For init(2) the chain is gi.js to lib/util.js to base.js, and twice(2) gives 10 * 2 * 2 =
    // 40. The "../base" import is resolved against lib/util.js, the module that contains it, not
    // against the entry module.
    auto map = Map({
        {"gi.js", "import { twice } from './lib/util.mjs'; export function init(x) { return twice(x); }"},
        {"lib/util.js", "import { base } from '../base'; export function twice(x) { return base * x * 2; }"},
        {"base.js", "export const base = 10; globalThis.baseRuns = (globalThis.baseRuns || 0) + 1;"},
    });
    JSManager m(map, NoInspector());
    // Both names end at the key "gi.js", so the second require must return the same module object
    // and not run base.js again.
    auto r = m.DoString("(function () { const m = require('GI'); const n = require('gi.js'); return [m.init(2), m === n, baseRuns]; })");
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].As<double>(), 40);
    EXPECT_TRUE(r[1].As<bool>());
    EXPECT_EQ(r[2].As<double>(), 1); // evaluated once
    // The game instance's entry chunk form.
    auto init = m.JsE().EvaluateFunction<ObjectArray(ObjectArray)>("const m = require('GI'); m.init;", "chunk");
    // The chunk's value is its last expression, m.init, which converts to a host callable without
    // being called.
    ASSERT_TRUE(init);
}

TEST(JSManager, MissingModulesAndModuleErrorsReachTheScript) {
    auto map = Map({{"bad.js", "throw new Error('module failed');"}, {"syntax.js", "export const = ;"}});
    JSManager m(map, NoInspector());
    // The message names the resolved path, with the extension added, rather than the text given to
    // require.
    EXPECT_EQ(ErrorOf(m, "(function () { require('nothere'); })"), "Error: cannot find the module \"nothere.js\"");
    EXPECT_EQ(ErrorOf(m, "(function () { require('bad'); })"), "Error: module failed");
    EXPECT_NE(ErrorOf(m, "(function () { require('syntax'); })").find("SyntaxError"), std::string::npos);
}

TEST(JSManager, ResolvesModuleNames) {
    struct Row {
        const char* name;
        const char* referrer;
        const char* path;
    };
    // Only names starting with a dot use the referrer's folder. "../x" from "lib/deep/main.js"
    // drops "deep" and gives "lib/x.js", and parent steps beyond the root are ignored. An
    // extension is added only when there is none, and letter case is kept, since lower-casing
    // belongs to ModuleKey.
    const Row rows[] = {
        {"GI", "", "GI.js"},
        {"./util.mjs", "lib/main.js", "lib/util.mjs"},
        {"../x", "lib/deep/main.js", "lib/x.js"},
        {"../../../x", "lib/main.js", "x.js"},
        {"data/table.json", "lib/main.js", "data/table.json"},
        {"./a/./b", "", "a/b.js"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(script::JsEnv::ResolveModuleName(row.name, row.referrer), row.path);
    }
}

TEST(JSManager, RunsTheEnvironmentsStartupModuleWhenTheMapHasIt) {
    // The global must already be set when the first chunk runs, without any script requiring the
    // module.
    JSManager m(Map({{"env/startup.js", "globalThis.started = 'yes';"}}), NoInspector());
    EXPECT_EQ(m.DoString("(function () { return started; })").at(0).As<std::string>(), "yes");
}

TEST(JSManager, RegistersTheNineteenCallbackShapesInOrder) {
    using script::ArrayBuffer;
    JSManager m(Map({}), NoInspector());
    // Compared element by element, so adding, dropping or moving a shape fails the test, as does
    // swapping int32_t for uint32_t.
    const std::vector<std::type_index> expected = {
        typeid(ObjectArray(ObjectArray)),
        typeid(void(int32_t)),
        typeid(void(uint32_t)),
        typeid(void(bool)),
        typeid(void(int32_t, uint32_t, uint32_t)),
        typeid(void(uint32_t, uint32_t, uint32_t, int32_t)),
        typeid(void(float)),
        typeid(void(int32_t, ArrayBuffer, int32_t, int32_t)),
        typeid(void(int32_t, ArrayBuffer)),
        typeid(void(ArrayBuffer)),
        typeid(void(std::string)),
        typeid(void(std::vector<int32_t>)),
        typeid(void(std::vector<uint32_t>)),
        typeid(void(std::vector<int64_t>)),
        typeid(void(float, bool)),
        typeid(void(std::string, int64_t)),
        typeid(void(int32_t, std::string)),
        typeid(void(bool, std::string)),
        typeid(void(std::map<int32_t, int64_t>, std::vector<int32_t>)),
    };
    EXPECT_EQ(m.JsE().Shapes(), expected);
}

TEST(JSManager, ScriptsCallItsMembersByName) {
    auto map = Map({{"m.js", "export const v = 3;"}});
    // The manager lives on the stack, so the shared_ptr that hands it to the script needs a
    // deleter that does nothing; the default one would delete a local object.
    JSManager m(map, NoInspector());
    // The manager is reachable from scripts through a host function handed in as an argument.
    auto r = m.CallFunction(
        "(function (p) { const jm = p[0]; const holder = {};"
        " const text = jm.ReadFile('M.JS', holder);"
        " const inner = jm.DoString('(function () { return [40 + 2]; })');"
        " const both = jm.CallFunction('(function (a) { return [a.length, a[1]]; })', 'x', 9);"
        " return [jm.FileExists('m.mjs'), text, holder.value, inner[0], both[0], both[1]]; })",
        ObjectArray{Object::Host(std::shared_ptr<JSManager>(&m, [](JSManager*) {}))});
    // The out parameter of ReadFile reaches the script as holder.value. Arguments after the
    // function text are gathered into one array, so 'x' and 9 give length 2 and a[1] equal to 9.
    ASSERT_EQ(r.size(), 6u);
    EXPECT_TRUE(r[0].As<bool>());
    EXPECT_EQ(r[1].As<std::string>(), "export const v = 3;");
    EXPECT_EQ(r[2].As<std::string>(), "m.js");
    EXPECT_EQ(r[3].As<double>(), 42);
    EXPECT_EQ(r[4].As<double>(), 2);
    EXPECT_EQ(r[5].As<double>(), 9);
}

TEST(JSManager, BindingErrorsReachScripts) {
    JSManager m(Map({}), NoInspector());
    auto r = m.CallFunction(
        "(function (p) { const jm = p[0]; const out = [];"
        " try { jm.DoString(5); } catch (e) { out.push(e.message); }"
        " try { jm.ReadFile('none.js', {}); } catch (e) { out.push(e.message); }"
        " try { jm.Dispose(); } catch (e) { out.push(e.message); }"
        " return out; })",
        ObjectArray{Object::Host(std::shared_ptr<JSManager>(&m, [](JSManager*) {}))});
    // Three entries show that each failure was catchable and the script went on after it.
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].As<std::string>(), "invalid arguments to DoString");
    // Searching backwards from position 0 makes this a prefix test; the stack text that follows is
    // not compared.
    EXPECT_EQ(r[1].As<std::string>().rfind("c# exception:The given key 'none.js' was not present in the dictionary.,stack:", 0), 0u)
        << r[1].As<std::string>();
    EXPECT_NE(r[1].As<std::string>().find("GCore.JSManager.ReadFile"), std::string::npos);
    // Dispose is called here from a script running in the very environment it would end, so it is
    // refused.
    EXPECT_NE(r[2].As<std::string>().find("cannot dispose"), std::string::npos);
}

TEST(JSManager, DisposeEndsTheEnvironment) {
    JSManager m(Map({}), NoInspector());
    m.Dispose();
    EXPECT_THROW(m.DoString("(function () {})"), std::runtime_error);
    EXPECT_NO_THROW(m.Dispose());
}

TEST(JSManager, TwoManagersOnOneThreadShareTheContextButNotTheirGlobals) {
    JSManager a(Map({}), NoInspector());
    JSManager b(Map({}), NoInspector());
    a.DoString("(function () { globalThis.mark = 1; })");
    // typeof on an undeclared name yields "undefined" instead of throwing, so the check gets a
    // value to compare.
    EXPECT_EQ(b.DoString("(function () { return [typeof mark]; })").at(0).As<std::string>(), "undefined");
    EXPECT_EQ(a.JsE().Context(), b.JsE().Context());
}

} // namespace
