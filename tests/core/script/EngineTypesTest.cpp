// The engine's types as scripts reach them: registry order, by-value vectors, members,
// overload and error rules, nulls and texts holding U+0000.
#include "core/script/AutoStaticCodeRegister.h"
#include "core/script/JSManager.h"
#include "engine/Application.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Math.h"
#include "engine/ParticleSystem.h"
#include "engine/QualitySettings.h"
#include "engine/Transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>

using GCore::JSManager;

namespace {

// Gives each test its own engine and script environment. Run and ErrorOf are the two ways in: both
// hand script text to the environment and return the result as text, so expectations compare plain
// strings. Objects a test creates stay in the scene from one Run to the next, and go with the
// fixture.
class EngineTypes : public ::testing::Test {
protected:
    // The engine is built before the script manager. The two roots differ so that a test can tell
    // which one a script-side path came from, and the 0 in the options keeps the inspector off, so
    // these tests open no port.
    EngineTypes() {
        engine::Settings s;
        s.persistentRoot = "/tmp/persistent-root";
        s.packageRoot = "/tmp/package-root";
        mEngine = std::make_unique<engine::Engine>(s);
        m = std::make_unique<JSManager>(nullptr, JSManager::Options{0});
    }
    // Tear-down runs in the reverse order of construction: the script environment is disposed and
    // released first, while the engine that its scripts' objects belong to still exists.
    ~EngineTypes() override {
        m->Dispose();
        m.reset();
        mEngine.reset();
    }
    // Wraps the body in a function, so its const names stay local and two calls can reuse them;
    // whatever must last from one call to the next goes through globalThis. The first returned
    // value comes back as text, or "<empty>" when the call returned none.
    std::string Run(const std::string& body) {
        auto r = m->DoString("(function () { " + body + " })");
        return r.empty() ? std::string("<empty>") : r[0].ToString();
    }
    // Returns the message of what the statement throws. A statement that throws nothing yields 'no
    // error', so an expected failure that does not happen shows up as a mismatch.
    std::string ErrorOf(const std::string& statement) {
        return Run("try { " + statement + "; return 'no error'; } catch (e) { return e.message; }");
    }
    std::unique_ptr<engine::Engine> mEngine;
    std::unique_ptr<JSManager> m;
};

// Compares bits where == would mislead: -0.0f == 0.0f is true although the bytes differ, and a NaN
// is not equal to itself although they match. It suits plain float structs; padding bytes inside T
// would be compared too.
template <class T> bool SameBytes(const T& a, const T& b) { return std::memcmp(&a, &b, sizeof(T)) == 0; }

TEST_F(EngineTypes, TheRegistryListsGroupOneInOrderAndOffListTypesLast) {
    const std::vector<std::string> groupOne = {
        "engine.Color", "engine.Debug", "engine.Vector3", "engine.Vector2", "engine.GameObject", "engine.Transform",
        "engine.Vector4", "engine.Quaternion", "System.Collections.Generic.List_Int32",
        "System.Collections.Generic.List_String", "System.Collections.Generic.List_Object",
        "System.Collections.Generic.List_GameObject", "System.Collections.Generic.Dictionary_String_List_Int32",
        "System.Collections.Generic.Dictionary_Int32_List_Int32", "System.Collections.Generic.Dictionary_Int32_List_String",
        "System.Collections.Generic.Dictionary_Int32_List_GameObject", "engine.Time", "engine.Component", "engine.Object",
        "System.Delegate", "engine.ParticleSystem", "engine.Behaviour", "engine.ScriptBehaviour", "Logger",
        "engine.QualitySettings", "engine.Application",
    };
    const auto names = AutoStaticCodeRegister::TypeNames();
    // The next line builds a range of groupOne.size() names, so a shorter registry has to end the
    // test here.
    ASSERT_GE(names.size(), groupOne.size());
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + std::ptrdiff_t(groupOne.size())), groupOne);
    // A name that is absent gives names.size() as its position, one past the last valid index.
    auto at = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
    // Off-list types come after the whole list, whose last type is GCore.RuntimeSystem.
    for (const char* offList : {"SocketState", "System.Collections.Generic.List_Int64", "engine.RuntimePlatform"}) {
        SCOPED_TRACE(offList);
        // Without this check an absent off-list type would pass the order test below, since its
        // position names.size() is greater than that of any registered type.
        ASSERT_LT(at(offList), std::ptrdiff_t(names.size()));
        EXPECT_GT(at(offList), at("GCore.RuntimeSystem"));
    }
    // Bound types appear to scripts as constructor functions, reached through their namespace
    // objects.
    EXPECT_EQ(Run("return [typeof engine.Vector3, typeof engine.GameObject, typeof engine.Time, typeof System.Delegate].join();"),
              "function,function,function,function");
}

TEST_F(EngineTypes, VectorsCrossByValue) {
    // A script that changes a vector it received changes only its own copy.
    auto change = m->JsE().EvaluateFunction<engine::Vector3(engine::Vector3)>("(function (v) { v.x = 9; return v; })", "t");
    // The host's own vector is checked after the call as well, to show that the script's write to
    // v.x did not come back through the argument.
    engine::Vector3 mine{1, 2, 3};
    EXPECT_EQ(change(mine), engine::Vector3(9, 2, 3));
    EXPECT_EQ(mine, engine::Vector3(1, 2, 3));
    // Each read of position makes a new script object. Setting p.x to 5 therefore leaves the
    // transform at 1, and p === q is false; a script that wants to move the object has to assign a
    // whole vector back.
    EXPECT_EQ(Run("const go = new engine.GameObject('a'); const t = go.transform; t.position = new engine.Vector3(1, 2, 3);"
                  " const p = t.position; p.x = 5; const q = t.position; return [q.x, p.x, p === q].join();"),
              "1,5,false");
    // The operator returns a fresh vector: a + a is (2, 2, 2), and setting b.y to 7 changes that
    // result alone while a stays (1, 1, 1).
    EXPECT_EQ(Run("const a = engine.Vector3.one; const b = engine.Vector3.op_Addition(a, a); b.y = 7; return [a, b].join(' ');"),
              "(1, 1, 1) (2, 7, 2)");

    // Null and missing values read as all zero bytes (a zero quaternion, not the identity).
    auto nullQ = m->JsE().EvaluateFunction<engine::Quaternion()>("(function () { return null; })", "t");
    EXPECT_TRUE(SameBytes(nullQ(), engine::Quaternion(0, 0, 0, 0)));
    auto missing = m->JsE().EvaluateFunction<engine::Vector4()>("(function () { })", "t");
    EXPECT_TRUE(SameBytes(missing(), engine::Vector4()));
    // A null assigned to a vector property is not refused and does not keep the old value; it
    // stores a zero scale.
    EXPECT_EQ(Run("const t = new engine.GameObject('b').transform; t.localScale = null; return String(t.localScale);"), "(0, 0, 0)");
    // The missing second argument arrives as a zero vector, so the call returns 1*0 + 2*0 + 3*0 =
    // 0 and raises no error.
    EXPECT_EQ(Run("return engine.Vector3.Dot(new engine.Vector3(1, 2, 3));"), "0");

    // The bytes round-trip exactly, odd floats included.
    const float nanPayload = std::bit_cast<float>(0x7fc01234u);
    // Each value would expose a different loss: the sign of zero, a denormal flushed to zero, the
    // largest finite value, an infinity, a NaN's payload, and 0.1f, whose bits a short decimal
    // text might not restore.
    const float odd[] = {-0.0f, std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max(),
                         -std::numeric_limits<float>::infinity(), nanPayload, 0.1f};
    auto same3 = m->JsE().EvaluateFunction<engine::Vector3(engine::Vector3)>("(function (v) { return v; })", "t");
    auto same4 = m->JsE().EvaluateFunction<engine::Quaternion(engine::Quaternion)>("(function (q) { return q; })", "t");
    for (float f : odd) {
        SCOPED_TRACE(f);
        // Pairing f with -f tests the opposite sign as well, so positive zero and positive
        // infinity are covered without rows of their own.
        engine::Vector3 v{f, -f, 1};
        engine::Quaternion q{f, 2, -f, f};
        EXPECT_TRUE(SameBytes(same3(v), v));
        EXPECT_TRUE(SameBytes(same4(q), q));
    }
    // Through a script-side field, every non-NaN float comes back unchanged.
    auto viaField = m->JsE().EvaluateFunction<engine::Vector3(engine::Vector3)>(
        "(function (v) { const c = new engine.Vector3(); c.x = v.x; c.y = v.y; c.z = v.z; return c; })", "t");
    for (float f : odd) {
        // True for NaN alone. A script engine need not keep a NaN's payload when the value passes
        // through a number, so that bit pattern is left out here.
        if (f != f) continue;
        engine::Vector3 v{f, 0.3f, -f};
        EXPECT_TRUE(SameBytes(viaField(v), v)) << f;
    }
}

TEST_F(EngineTypes, VectorAndRotationMaths) {
    struct Row {
        const char* expression;
        const char* result;
    };
    // Expected texts show details of the maths. Negating (0, 0, 1) prints -0 because the sign of
    // zero is kept, Lerp at 1.5 stops at the end point (10, 0, 0) instead of reaching 15, and a
    // colour built from three parts gets alpha 1. Rotation results come from float trigonometry
    // and may be off in the last digits, so those rows round with toFixed.
    const Row rows[] = {
        {"new engine.Vector3(1, 2)", "(1, 2, 0)"},
        {"new engine.Vector3()", "(0, 0, 0)"},
        {"engine.Vector3.op_Subtraction(engine.Vector3.one, engine.Vector3.up)", "(1, 0, 1)"},
        {"engine.Vector3.op_Multiply(2, engine.Vector3.right)", "(2, 0, 0)"},
        {"engine.Vector3.op_Multiply(engine.Vector3.right, 3)", "(3, 0, 0)"},
        {"engine.Vector3.op_Division(new engine.Vector3(2, 4, 6), 2)", "(1, 2, 3)"},
        {"engine.Vector3.op_UnaryNegation(engine.Vector3.forward)", "(-0, -0, -1)"},
        {"engine.Vector3.op_Equality(engine.Vector3.back, new engine.Vector3(0, 0, -1))", "true"},
        {"engine.Vector3.Cross(engine.Vector3.right, engine.Vector3.up)", "(0, 0, 1)"},
        {"engine.Vector3.Dot(new engine.Vector3(1, 2, 3), new engine.Vector3(4, 5, 6))", "32"},
        {"new engine.Vector3(3, 0, 4).magnitude", "5"},
        {"new engine.Vector3(3, 0, 4).normalized", "(0.6, 0, 0.8)"},
        {"engine.Vector3.Lerp(engine.Vector3.zero, new engine.Vector3(10, 0, 0), 1.5)", "(10, 0, 0)"},
        {"engine.Vector3.Distance(engine.Vector3.zero, new engine.Vector3(0, 3, 4))", "5"},
        {"new engine.Vector2(3, 4).magnitude", "5"},
        {"new engine.Vector4(1, 2, 3, 4).w", "4"},
        {"engine.Quaternion.identity", "(0, 0, 0, 1)"},
        {"engine.Quaternion.op_Multiply(engine.Quaternion.Euler(0, 90, 0), engine.Vector3.forward).x.toFixed(4)", "1.0000"},
        {"engine.Quaternion.Euler(new engine.Vector3(10, 20, 30)).eulerAngles.y.toFixed(3)", "20.000"},
        {"engine.Quaternion.Euler(10, 20, 30).eulerAngles.z.toFixed(3)", "30.000"},
        {"engine.Quaternion.op_Multiply(engine.Quaternion.LookRotation(engine.Vector3.right), engine.Vector3.forward).x.toFixed(4)", "1.0000"},
        {"engine.Quaternion.Angle(engine.Quaternion.identity, engine.Quaternion.op_Multiply(engine.Quaternion.Euler(0, 45, 0), engine.Quaternion.Euler(0, 45, 0))).toFixed(2)", "90.00"},
        {"engine.Color.red", "RGBA(1, 0, 0, 1)"},
        {"new engine.Color(0.5, 0.5, 0.5).a", "1"},
        {"engine.Color.op_Multiply(engine.Color.white, 0.5)", "RGBA(0.5, 0.5, 0.5, 0.5)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expression);
        // String() turns vectors, numbers and booleans alike into text, so one column of expected
        // strings serves every row.
        EXPECT_EQ(Run(std::string("return String(") + row.expression + ");"), row.result);
    }
}

TEST_F(EngineTypes, SceneObjectsAndTransforms) {
    // Engine objects keep their identity, unlike vectors: looking up the same object by name or by
    // tag gives the very script object that created it, so === holds.
    EXPECT_EQ(Run("const go = new engine.GameObject('hero'); go.layer = 5; go.tag = 'Player';"
                  " return [go.name, go.layer, go.tag, go.activeSelf, engine.GameObject.find('hero') === go,"
                  " engine.GameObject.findWithTag('Player') === go].join();"),
              "hero,5,Player,true,true,true");
    // The parent stands at x = 10 and the child's local x is 1, so the child's world position
    // reads 11. The remaining checks follow the link from both ends and expect the same script
    // objects each time.
    EXPECT_EQ(Run("const parent = new engine.GameObject('p'); const child = new engine.GameObject('c');"
                  " parent.transform.position = new engine.Vector3(10, 0, 0);"
                  " child.transform.setParent(parent.transform, false); child.transform.localPosition = new engine.Vector3(1, 0, 0);"
                  " return [child.transform.position, child.transform.parent === parent.transform, parent.transform.childCount,"
                  " parent.transform.children[0] === child.transform, parent.transform.find('c') === child.transform,"
                  " child.transform.root === parent.transform].join(' ');"),
              "(11, 0, 0) true 1 true true true");
    // The lookup by name passes over an inactive object and returns null. Array join writes null
    // as an empty text, which is why nothing follows the comma.
    EXPECT_EQ(Run("const go = new engine.GameObject('q'); go.setActive(false); const r = [go.activeSelf, engine.GameObject.find('q')];"
                  " return r.join();"),
              "false,");
    // Components by type: the bound constructor or the type's name.
    EXPECT_EQ(Run("const go = new engine.GameObject('fx'); const ps = go.addComponent(engine.ParticleSystem);"
                  " return [ps instanceof engine.ParticleSystem, ps instanceof engine.Component, go.getComponent(engine.ParticleSystem) === ps,"
                  " go.getComponent(engine.Component) === go.transform, go.getComponent('ParticleSystem') === ps,"
                  " go.getComponent(engine.Behaviour), ps.gameObject === go, go.getComponents(engine.Component).length].join();"),
              "true,true,true,true,true,,true,2");
    EXPECT_EQ(Run("const go = engine.GameObject.find('fx'); const ps = go.getComponent(engine.ParticleSystem);"
                  " ps.stop(); const before = ps.isPlaying; ps.play(); return [before, ps.isPlaying].join();"),
              "false,true");
    // A destroyed object reads as absent once the frame ends.
    Run("globalThis.doomed = new engine.GameObject('doomed'); engine.Object.destroy(doomed);");
    // Destruction is deferred: within the same frame the object can still be found, and it takes
    // the engine step below to remove it.
    EXPECT_EQ(Run("return String(engine.GameObject.find('doomed') !== null);"), "true");
    mEngine->step(0.02);
    EXPECT_EQ(Run("return String(engine.GameObject.find('doomed'));"), "null");
    // The script's reference outlives the engine object. Using it must raise an error that says
    // so.
    EXPECT_NE(ErrorOf("doomed.setActive(true)").find("destroyed"), std::string::npos);
}

TEST_F(EngineTypes, FrameTimeDebugApplicationAndQuality) {
    // 0.25 has an exact binary form, so two steps add up to exactly 0.5 and the texts can be
    // compared without rounding.
    mEngine->step(0.25);
    mEngine->step(0.25);
    EXPECT_EQ(Run("return [engine.Time.deltaTime, engine.Time.time, engine.Time.frameCount].join();"), "0.25,0.5,2");

    std::vector<std::pair<engine::LogType, std::string>> lines;
    // The hook writes into the local vector through a reference, so it has to be removed before
    // that vector goes out of scope.
    auto hook = engine::Log::addHook([&](const std::string& c, const std::string&, engine::LogType t) { lines.emplace_back(t, c); });
    Run("engine.Debug.log('hello'); engine.Debug.logWarning(new engine.Vector3(1, 2, 3)); engine.Debug.logError(null);");
    // Removal comes before the assertions, because a failing ASSERT_EQ returns from the test at
    // once and would leave the hook registered.
    engine::Log::removeHook(hook);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], std::make_pair(engine::LogType::Log, std::string("hello")));
    EXPECT_EQ(lines[1], std::make_pair(engine::LogType::Warning, std::string("(1, 2, 3)")));
    EXPECT_EQ(lines[2], std::make_pair(engine::LogType::Error, std::string("Null")));

    // The data path comes from the fixture's persistentRoot and the streaming assets path from its
    // packageRoot.
    EXPECT_EQ(Run("return [engine.Application.platform === engine.RuntimePlatform.Android, engine.Application.persistentDataPath,"
                  " engine.Application.streamingAssetsPath].join();"),
              "true,/tmp/persistent-root,/tmp/package-root");
    Run("engine.Application.quit();");
    mEngine->step(0.02);
    EXPECT_TRUE(mEngine->quitRequested());

    // The level is read and written through static functions and does not belong to this fixture's
    // engine, so the old value is kept for restoring at the end.
    const int level = engine::QualitySettings::qualityLevel();
    EXPECT_EQ(Run("engine.QualitySettings.qualityLevel = 2; return engine.QualitySettings.qualityLevel + ' ' + engine.QualitySettings.names.get_Item(2);"),
              "2 Medium");
    // Only the start of the message is compared, since stack text follows it. rfind with position
    // 0 can match at the beginning alone, which makes it a prefix test.
    EXPECT_EQ(ErrorOf("engine.QualitySettings.qualityLevel = 9").rfind("c# exception:quality level 9 is outside 0..5", 0), 0u);
    // Reached even if a check above fails, because EXPECT records the failure and lets the test
    // continue.
    engine::QualitySettings::setQualityLevel(level);
}

TEST_F(EngineTypes, OverloadsAndErrors) {
    struct Row {
        const char* statement;
        const char* error;
    };
    // Arguments are matched by number and type. Euler takes one vector or three numbers, so two
    // numbers fit neither form, and unlike Dot above the missing one is not filled with zero.
    // Transform and Object refuse even an empty argument list.
    const Row rows[] = {
        {"new engine.Vector3('a', 1, 2)", "invalid arguments to engine.Vector3 constructor"},
        {"new engine.Vector3(1, 2, 3, 4)", "invalid arguments to engine.Vector3 constructor"},
        {"new engine.Transform()", "invalid arguments to engine.Transform constructor"},
        {"new engine.Object()", "invalid arguments to engine.Object constructor"},
        {"engine.Quaternion.Euler(1, 2)", "invalid arguments to Euler"},
        {"engine.Quaternion.Euler('x')", "invalid arguments to Euler"},
        {"engine.Vector3.op_Multiply(engine.Vector3.one, engine.Vector3.one)", "invalid arguments to op_Multiply"},
        {"new engine.GameObject('a').getComponent(42)", "invalid arguments to getComponent"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.statement);
        EXPECT_EQ(ErrorOf(row.statement), row.error);
    }
    // A host exception carries its message and the member's stack line.
    const std::string layer = ErrorOf("new engine.GameObject('a').layer = 40");
    // The prefix marks an error that came from the host; the message follows it, and then
    // ",stack:" with the stack text.
    EXPECT_EQ(layer.rfind("c# exception:", 0), 0u) << layer;
    EXPECT_NE(layer.find(",stack:"), std::string::npos);
    // A type that is no component is not an error for getComponent, which returns null. What is
    // caught here is the script's own error from reading x of null.
    EXPECT_NE(ErrorOf("new engine.GameObject('a').getComponent(engine.Vector3).x").find("null"), std::string::npos);
}

TEST_F(EngineTypes, ValuesKeptByTheHostOutliveTheScriptsCopy) {
    // The vectors are made inside an inner function, so once it returns the list holds the only
    // references to them.
    EXPECT_EQ(Run("globalThis.keep = new System.Collections.Generic.List_Object();"
                  " (() => { keep.Add(new engine.Vector3(1, 2, 3)); keep.Add(engine.Quaternion.identity); })(); return keep.Count;"),
              "2");
    m->JsE().CollectGarbage();
    // Fills the script heap with other vectors between two collections, so that values whose
    // storage had been released would probably be overwritten and read back wrong.
    Run("const junk = []; for (let i = 0; i < 10000; i++) junk.push(new engine.Vector3(i, i, i));");
    m->JsE().CollectGarbage();
    EXPECT_EQ(Run("return [keep.get_Item(0), keep.get_Item(1)].join(' ');"), "(1, 2, 3) (0, 0, 0, 1)");
}

TEST_F(EngineTypes, TextsKeepTheirNulCharacters) {
    // The doubled backslash hands the script the escape \0. A name cut at that character would
    // have length 1 and would be found as 'a'.
    EXPECT_EQ(Run("const go = new engine.GameObject('a\\0b'); return [go.name.length, engine.GameObject.find('a') === null].join();"), "3,true");
}

} // namespace

namespace {

TEST_F(EngineTypes, NullTextsAndBuffersStayApartFromEmptyOnes) {
    // A text the native library would cut at U+0000 fails the call, naming the parameter.
    const std::string cut = ErrorOf("GCore.NativeDll.OpenPGSQL('host=a\\0b')");
    // A prefix test again, because the host's stack text comes after the message.
    EXPECT_EQ(cut.rfind("c# exception:the text info holds U+0000", 0), 0u) << cut;
    // A host buffer that is absent reaches scripts as null; an empty one as an empty ArrayBuffer.
    auto describe = m->JsE().EvaluateFunction<std::string(script::ArrayBuffer)>(
        "(function (b) { return b === null ? 'null' : 'bytes:' + b.byteLength; })", "t");
    // A default-constructed ArrayBuffer has no byte vector at all, while the next one holds a
    // vector of size 0; that difference decides between null and an empty buffer.
    EXPECT_EQ(describe(script::ArrayBuffer()), "null");
    EXPECT_EQ(describe(script::ArrayBuffer(std::make_shared<std::vector<uint8_t>>())), "bytes:0");
    EXPECT_EQ(describe(script::ArrayBuffer(std::make_shared<std::vector<uint8_t>>(3, uint8_t(1)))), "bytes:3");
    // A text that may be null keeps null apart from the empty text, both ways.
    auto text = m->JsE().EvaluateFunction<std::optional<std::string>(std::optional<std::string>)>(
        "(function (s) { return s === null ? null : s + '|' + typeof s; })", "t");
    EXPECT_EQ(text(std::nullopt), std::nullopt);
    // The empty text gives '' + '|' + 'string', which proves that it arrived as a string and not
    // as null.
    EXPECT_EQ(text(std::string()), std::optional<std::string>("|string"));
    auto back = m->JsE().EvaluateFunction<script::ArrayBuffer(script::ArrayBuffer)>("(function (b) { return b; })", "t");
    // On the way back the distinction lies in Bytes(): it tests false for an absent buffer and
    // true for one that is present but empty.
    EXPECT_FALSE(back(script::ArrayBuffer()).Bytes());
    EXPECT_TRUE(back(script::ArrayBuffer(std::make_shared<std::vector<uint8_t>>())).Bytes());
}

} // namespace
