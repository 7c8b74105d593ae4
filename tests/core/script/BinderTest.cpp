// The binder's rules, checked on small host types bound only here.
#include "core/script/Bind.h"
#include "core/script/JsEnv.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

using script::Object;
using script::ObjectArray;

namespace bindertest {

// The constructors scale differently so that a result tells which one ran. The int64 one keeps 1,
// 2, 3 as they are, while the int32 and float ones multiply by 1000, and only float keeps a
// fraction: 1.5 becomes 1500 there.
struct Vec3 {
    int64_t X = 0, Y = 0, Z = 0;
    Vec3() = default;
    Vec3(int64_t x, int64_t y, int64_t z) : X(x), Y(y), Z(z) {}
    Vec3(int32_t x, int32_t y, int32_t z) : X(int64_t(x) * 1000), Y(int64_t(y) * 1000), Z(int64_t(z) * 1000) {}
    Vec3(float x, float y, float z) : X(int64_t(x * 1000)), Y(int64_t(y * 1000)), Z(int64_t(z * 1000)) {}
    std::string ToString() const { return "(" + std::to_string(X) + "," + std::to_string(Y) + "," + std::to_string(Z) + ")"; }
};

// The same trick as in Vec3: a 3 taken as float is stored as 300, a raw int64 3 stays 3.
struct Boxed {
    int64_t val = 0;
    explicit Boxed(float f) : val(int64_t(f * 100)) {}
    explicit Boxed(int64_t raw) : val(raw) {}
};

// Number of Node objects alive, a Special included. Copying is deleted, so no node can come into
// being without passing the counting constructor.
int gAlive = 0;
struct Node {
    Node() { ++gAlive; }
    Node(const Node&) = delete;
    virtual ~Node() { --gAlive; }
    std::string name = "node";
    std::shared_ptr<Node> child;
    bool destroyed = false;
};

struct Special : Node {
    int Extra() const { return 7; }
};

// Host functions for the binder to expose. The Pick and PickVec overloads return a distinct number
// each, which names the overload chosen. The static members outlive a single test, so whatever a
// test puts in them has to be cleared or restored.
struct Api {
    static int32_t Pick(int32_t) { return 1; }
    static int32_t Pick(double, double) { return 2; }
    static int32_t Pick(std::string) { return 3; }
    static int32_t Pick(int64_t) { return 4; }
    static int32_t Pick(bool) { return 5; }
    static int32_t PickVec(const Vec3&) { return 6; }
    static int32_t PickVec(std::shared_ptr<Node>) { return 7; }
    // A function pointer carries no default arguments, so BindApi states 10 and "c" again for
    // scripts. Change both places together. Defaults(1) gives 1 + 10 + 1 = 12, the last 1 being
    // the length of "c".
    static int32_t Defaults(int32_t a, int32_t b = 10, std::string c = "c") { return a + b + int32_t(c.size()); }
    static int32_t ToInt(int32_t v) { return v; }
    static uint8_t ToByte(uint8_t v) { return v; }
    static uint32_t ToUInt(uint32_t v) { return v; }
    static int64_t Echo64(int64_t v) { return v; }
    static uint64_t EchoU64(uint64_t v) { return v; }
    static std::string Name(Node& n) { return n.name; }
    static bool IsNull(Node* n) { return n == nullptr; }
    // Changes each argument in a way that can be recognised, and exchanges nothing: the number
    // doubles, the text gains an exclamation mark and X grows by one.
    static void Swap(int32_t& a, std::string& b, Vec3& v) {
        a = a * 2;
        b = b + "!";
        v.X += 1;
    }
    static int32_t Fail(int32_t) { throw std::runtime_error("host failure"); }
    static std::shared_ptr<Node> NewNode(std::string name) {
        auto n = std::make_shared<Node>();
        n->name = std::move(name);
        return n;
    }
    // The static type is Node but the object is a Special, so the binder has to look at the object
    // itself to offer Extra to scripts.
    static std::shared_ptr<Node> AsBase() { return std::make_shared<Special>(); }
    static std::string Join(std::vector<Object> parts) {
        std::string out;
        for (auto& p : parts) out += p.ToString() + "|";
        return out;
    }
    // An int64 times an int32 is an int64, so the raw constructor is chosen and the result is not
    // scaled by 1000 again.
    static Vec3 Scale(Vec3 v, int32_t k) { return Vec3(v.X * k, v.Y * k, v.Z * k); }
    // The last value is too large for a script number to hold exactly, so it survives only if
    // elements reach scripts as BigInts.
    static std::vector<int64_t> Path() { return {1, 2, std::numeric_limits<int64_t>::max()}; }
    static int64_t Sum(const std::vector<int64_t>& v) {
        int64_t s = 0;
        for (auto x : v) s += x;
        return s;
    }
    static std::chrono::system_clock::time_point Epoch(int64_t ms) { return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms)); }
    static int64_t Millis(std::chrono::system_clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    }
    static int32_t Twice(int32_t v) { return v * 2; }

    static std::shared_ptr<std::vector<uint8_t>> sBytes;
    static script::ArrayBuffer Buffer() { return script::ArrayBuffer(sBytes); }
    static int32_t BufferSum(script::ArrayBuffer b) {
        int32_t s = 0;
        for (int32_t i = 0; i < b.Count(); ++i) s += b.Data()[i];
        return s;
    }
    // Compares the shared pointers and not the contents, so a copy holding equal bytes gives
    // false.
    static bool SameBytes(script::ArrayBuffer b) { return b.Bytes() == sBytes; }

    static std::function<void(std::string)> sSink;
    static std::function<void(std::vector<int64_t>)> sUnregistered;
    static void Fire(std::string s) {
        if (sSink) sSink(s);
    }
    static void SetUnregistered(std::function<void(std::vector<int64_t>)> f) { sUnregistered = std::move(f); }
    static std::vector<std::function<void(int32_t)>> sHandlers;
    static void AddHandler(std::function<void(int32_t)> f) { sHandlers.push_back(std::move(f)); }
    // std::function objects cannot be compared with each other, so the handler is found by asking
    // whether both wrap the same script function.
    static void RemoveHandler(std::function<void(int32_t)> f) {
        std::erase_if(sHandlers, [&](const auto& h) { return script::SameScriptFunction(h, f); });
    }
    static int32_t sLevel;
    static int32_t GetLevel() { return sLevel; }
    static void SetLevel(int32_t v) { sLevel = v; }
};
std::shared_ptr<std::vector<uint8_t>> Api::sBytes;
std::function<void(std::string)> Api::sSink;
std::function<void(std::vector<int64_t>)> Api::sUnregistered;
std::vector<std::function<void(int32_t)>> Api::sHandlers;
int32_t Api::sLevel = 126;

enum class Color { Red = 1, Green = 2 };

// Constructors are tried in the order given here, so moving one changes what scripts get. A call
// with no arguments already fits the int64 one through its defaults. For 1.5 the int32 one wins
// before float is tried, and the value truncates to 1 and is stored as 1000.
void BindVec3(script::Class<Vec3>& c) {
    c.Ctor<int64_t, int64_t, int64_t>(script::Defaults(0, 0, 0))
        .Ctor<int32_t, int32_t, int32_t>(script::Defaults(0, 0, 0))
        .Ctor<float, float, float>(script::Defaults(0.f, 0.f, 0.f))
        .Field("X", &Vec3::X)
        .Field("Y", &Vec3::Y)
        .Field("Z", &Vec3::Z)
        .Method("ToString", &Vec3::ToString);
}
// float has to stay first: a plain number then takes it, and only a BigInt goes on to the raw
// constructor.
void BindBoxed(script::Class<Boxed>& c) { c.Ctor<float>().Ctor<int64_t>().Field("val", &Boxed::val); }
// The Destroyed predicate lets a node that still exists count as gone. While it returns true, the
// node reaches host parameters as null.
void BindNode(script::Class<Node>& c) {
    c.Ctor<>().Field("name", &Node::name).Field("child", &Node::child).Destroyed([](const Node& n) { return n.destroyed; });
}
// Naming the base lets a Special go where a Node is expected and makes instanceof Test.Node hold
// for it.
void BindSpecial(script::Class<Special>& c) { c.Base<Node>().Method("Extra", &Special::Extra); }
void BindColor(script::Class<Color>& c) { c.Constant("Red", Color::Red).Constant("Green", Color::Green); }
// Overload picks one function out of a set, since a plain &Api::Pick would be ambiguous. The order
// of entries with the same name is the order in which they are tried. The event named Handler
// appears to scripts as add_Handler and remove_Handler.
void BindApi(script::Class<Api>& c) {
    using script::Overload;
    c.Method("Pick", Overload<int32_t>(&Api::Pick))
        .Method("Pick", Overload<double, double>(&Api::Pick))
        .Method("Pick", Overload<std::string>(&Api::Pick))
        .Method("Pick", Overload<int64_t>(&Api::Pick))
        .Method("Pick", Overload<bool>(&Api::Pick))
        .Method("PickVec", Overload<const Vec3&>(&Api::PickVec))
        .Method("PickVec", Overload<std::shared_ptr<Node>>(&Api::PickVec))
        .Method("Defaults", &Api::Defaults, script::Defaults(10, std::string("c")))
        .Method("ToInt", &Api::ToInt)
        .Method("ToByte", &Api::ToByte)
        .Method("ToUInt", &Api::ToUInt)
        .Method("Echo64", &Api::Echo64)
        .Method("EchoU64", &Api::EchoU64)
        .Method("Name", &Api::Name)
        .Method("IsNull", &Api::IsNull)
        .Method("Swap", &Api::Swap)
        .Method<&Api::Fail>("Fail") // the compile-time form: its own native
        .Method("NewNode", &Api::NewNode)
        .Method("AsBase", &Api::AsBase)
        .Method("Join", &Api::Join, script::kParams)
        .Method("Scale", &Api::Scale)
        .Method("Path", &Api::Path)
        .Method("Sum", &Api::Sum)
        .Method("Epoch", &Api::Epoch)
        .Method("Millis", &Api::Millis)
        .Method<&Api::Twice>("Twice")
        .Method("Buffer", &Api::Buffer)
        .Method("BufferSum", &Api::BufferSum)
        .Method("SameBytes", &Api::SameBytes)
        .Method("Fire", &Api::Fire)
        .Method("SetUnregistered", &Api::SetUnregistered)
        .Event("Handler", &Api::AddHandler, &Api::RemoveHandler)
        .Field("sSink", &Api::sSink)
        .Property("Level", &Api::GetLevel, &Api::SetLevel);
}
// at() throws on an index out of range. A negative index turns into a huge unsigned one and throws
// as well.
void BindListI64(script::Class<std::vector<int64_t>>& c) {
    c.Property("Count", [](std::vector<int64_t>& v) { return int32_t(v.size()); })
        .Method("get_Item", [](std::vector<int64_t>& v, int32_t i) { return v.at(std::size_t(i)); });
}

// Serves modules from memory. No test here fills the map, so FileExists answers false for any
// path.
class MapLoader : public script::ModuleLoader {
public:
    std::map<std::string, std::string> files;
    bool FileExists(const std::string& p) override { return files.count(p) > 0; }
    std::string ReadFile(const std::string& p, std::string& debugpath) override {
        debugpath = p;
        return files.at(p);
    }
};

class Binder : public ::testing::Test {
protected:
    // Builds a fresh environment that knows just the types bound above. Only two callback shapes
    // are registered, and the one taking a vector of int64 must stay out, because a test relies on
    // it being unknown.
    void SetUp() override {
        script::JsEnv::Options options;
        options.UseRegistry = false;
        env = std::make_unique<script::JsEnv>(loader, options);
        env->RegisterType(script::Entry<Vec3, &BindVec3>("Test.Vec3", script::Kind::ByValue));
        env->RegisterType(script::Entry<Boxed, &BindBoxed>("Test.Boxed", script::Kind::Boxed));
        env->RegisterType(script::Entry<Node, &BindNode>("Test.Node"));
        env->RegisterType(script::Entry<Special, &BindSpecial>("Test.Special"));
        env->RegisterType(script::Entry<Color, &BindColor>("Test.Color", script::Kind::Enum));
        env->RegisterType(script::Entry<Api, &BindApi>("Test.Api", script::Kind::Static));
        env->RegisterType(script::Entry<std::vector<int64_t>, &BindListI64>("Test.ListI64"));
        env->UsingShape<void(std::string)>();
        env->UsingShape<void(int32_t)>();
        // Renewed for each test because the buffer test writes to the bytes and then drops them.
        Api::sBytes = std::make_shared<std::vector<uint8_t>>(std::vector<uint8_t>{1, 2, 3, 4});
    }
    // The delegates stored in the statics wrap functions of this environment, so they are emptied
    // before it goes and cannot carry over into the next test.
    void TearDown() override {
        Api::sSink = nullptr;
        Api::sHandlers.clear();
        Api::sUnregistered = nullptr;
        env.reset();
    }
    // Runs `body` (a function body) and returns its result converted to text.
    std::string Run(const std::string& body) {
        auto fn = env->EvaluateFunction<Object()>("(function () { " + body + " })", "test");
        // The host does this conversion, so a boolean reads True or False and null reads as empty
        // text. A boolean that a script has already joined into a string reads true or false in
        // lower case.
        return fn().ToString();
    }
    // Returns the text "no error" when nothing is thrown, so a statement that wrongly succeeds
    // fails the comparison. The statement must not contain a return of its own.
    std::string ErrorOf(const std::string& statement) {
        return Run("try { " + statement + "; return 'no error'; } catch (e) { return e.message; }");
    }

    // Declared before env, which is created with it, so it is destroyed after env.
    MapLoader loader;
    std::unique_ptr<script::JsEnv> env;
};

TEST_F(Binder, ChoosesOverloadsByArgumentKindsInDeclarationOrder) {
    struct Row {
        const char* call;
        const char* result;
    };
    // The first entry that accepts both the count and the kinds of the arguments wins, even where
    // a later one would fit better. That is why 1.5 goes to the int32 overload although another
    // takes doubles.
    const Row rows[] = {
        {"Test.Api.Pick(1.5)", "1"},          // a number matches int32 before anything else
        {"Test.Api.Pick(1, 2)", "2"},         // count first
        {"Test.Api.Pick('x')", "3"},          // text
        {"Test.Api.Pick(null)", "3"},         // null matches text
        {"Test.Api.Pick(undefined)", "3"},    // so does undefined
        {"Test.Api.Pick(3n)", "4"},           // a BigInt matches int64
        {"Test.Api.Pick(true)", "5"},         // a boolean matches bool only
        {"Test.Api.PickVec(new Test.Vec3(1, 2, 3))", "6"},
        {"Test.Api.PickVec(new Test.Node())", "7"},
        {"Test.Api.PickVec(null)", "7"},      // null never matches a value type
        {"Test.Api.Defaults(1)", "12"},       // defaults 10 and "c"
        {"Test.Api.Defaults(1, 2)", "4"},
        {"Test.Api.Defaults(1, 2, 'abc')", "6"},
        {"new Test.Vec3(1.5, 2.5, 3.5).ToString()", "(1000,2000,3000)"}, // int32 before float
        {"new Test.Vec3(7n).ToString()", "(7,0,0)"},                      // int64 with defaults
        {"new Test.Vec3().ToString()", "(0,0,0)"},
        {"new Test.Boxed(3).val", "300"},  // float constructor, declared first
        {"new Test.Boxed(3n).val", "3"},   // the raw int64 constructor
        {"Test.Color.Green", "2"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.call);
        EXPECT_EQ(Run(std::string("return ") + row.call + ";"), row.result);
    }
}

TEST_F(Binder, ReportsInvalidArgumentsWithTheMembersName) {
    struct Row {
        const char* statement;
        const char* message;
    };
    // A method is named by its member name alone, a constructor by the full type name. Test.Api is
    // bound as static and has no constructor, so new fails for it with the same message.
    const Row rows[] = {
        {"Test.Api.Pick({})", "invalid arguments to Pick"},
        {"Test.Api.Pick(1, 2, 3)", "invalid arguments to Pick"},
        {"Test.Api.Defaults()", "invalid arguments to Defaults"},
        {"Test.Api.Defaults('x')", "invalid arguments to Defaults"},
        {"new Test.Vec3('a', 'b', 'c')", "invalid arguments to Test.Vec3 constructor"},
        {"new Test.Api()", "invalid arguments to Test.Api constructor"},
        {"new Test.Boxed(null)", "invalid arguments to Test.Boxed constructor"},
        // One signature: no kind test, but a wrong-typed object raises instead of being used.
        {"Test.Api.Name(new Test.Vec3())", "invalid arguments to Name"},
        {"Test.Api.Name(null)", "invalid arguments to Name"},
        {"Test.Api.Name({})", "invalid arguments to Name"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.statement);
        EXPECT_EQ(ErrorOf(row.statement), row.message);
    }
}

TEST_F(Binder, HostExceptionsReachScriptsWithMessageAndStack) {
    std::string message = ErrorOf("Test.Api.Fail(1)");
    // rfind with position 0 matches only at the start of the text, which makes this a prefix test.
    // The stack that follows may vary.
    EXPECT_EQ(message.rfind("c# exception:host failure,stack:", 0), 0u) << message;
    EXPECT_NE(message.find("Test.Api.Fail"), std::string::npos) << message;
    // The host carries on.
    EXPECT_EQ(Run("return Test.Api.Twice(4);"), "8");
}

TEST_F(Binder, ConvertsNumbersToIntegersByTruncationAndSaturation) {
    struct Row {
        const char* call;
        const char* result;
    };
    // Fractions are cut towards zero, values out of range stop at the nearest limit and NaN
    // becomes 0, so 300 gives 255 for a byte and does not wrap to 44. The text '12' is accepted
    // because these functions have a single signature, which skips the kind test.
    const Row rows[] = {
        {"Test.Api.ToInt(2.9)", "2"},
        {"Test.Api.ToInt(-2.9)", "-2"},
        {"Test.Api.ToInt(NaN)", "0"},
        {"Test.Api.ToInt(1e20)", "2147483647"},
        {"Test.Api.ToInt(-1e20)", "-2147483648"},
        {"Test.Api.ToInt(Infinity)", "2147483647"},
        {"Test.Api.ToInt('12')", "12"},
        {"Test.Api.ToByte(300)", "255"},
        {"Test.Api.ToByte(-5)", "0"},
        {"Test.Api.ToUInt(-1)", "0"},
        {"Test.Api.ToUInt(4294967295)", "4294967295"},
        {"Test.Api.Echo64(2.7)", "2"}, // a number still reaches a single-signature int64
        {"Test.Api.Echo64(2n ** 70n)", "9223372036854775807"},
        {"Test.Api.Echo64(-(2n ** 70n))", "-9223372036854775808"},
        {"Test.Api.EchoU64(-1n)", "0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.call);
        EXPECT_EQ(Run(std::string("return ") + row.call + ";"), row.result);
    }
}

TEST_F(Binder, RoundTripsInt64EdgeValuesAsBigInts) {
    // Both ends of the int64 range, the values around zero, and 2 to the power of 32, which would
    // come back as 0 if it passed through 32 bits.
    const char* values[] = {"0n", "1n", "-1n", "9223372036854775807n", "-9223372036854775808n", "4294967296n"};
    for (const char* v : values) {
        SCOPED_TRACE(v);
        EXPECT_EQ(Run(std::string("const r = Test.Api.Echo64(") + v + "); return typeof r === 'bigint' && r === " + v + ";"), "True");
    }
    // The largest uint64. Treated as signed on the way it would come back as -1n.
    EXPECT_EQ(Run("return Test.Api.EchoU64(18446744073709551615n) === 18446744073709551615n;"), "True");
    EXPECT_EQ(Run("const p = Test.Api.Path(); return [p.Count, p.get_Item(2) === 9223372036854775807n].join();"), "3,true");
    // A plain script array is accepted where the host wants a vector, and each element is
    // converted by itself.
    EXPECT_EQ(Run("return Test.Api.Sum([1n, 2n, 3n]);"), "6");
}

TEST_F(Binder, CopiesByValueTypesInAndOut) {
    // A script that changes its copy changes nothing else.
    EXPECT_EQ(Run("const a = new Test.Vec3(1n, 2n, 3n); const b = Test.Api.Scale(a, 2); b.X = 100n;"
                  " return [a.X, b.X, b.Y].join();"),
              "1,100,4");
    // Null reads as the zero vector for a by-value type with one signature.
    EXPECT_EQ(Run("return Test.Api.Scale(null, 5).ToString();"), "(0,0,0)");
    // String() ends up in the bound ToString. The BigInt arguments took the raw constructor, hence
    // no factor of 1000.
    EXPECT_EQ(Run("return String(new Test.Vec3(1n, 2n, 3n));"), "(1,2,3)");
}

TEST_F(Binder, PassesRefAndOutParametersThroughHolders) {
    // The host writes its results back into the value property of the same objects: 21 doubles to
    // 42, 'hi' becomes 'hi!', and X goes from 1 to 2.
    EXPECT_EQ(Run("const a = { value: 21 }, b = { value: 'hi' }, v = { value: new Test.Vec3(1n, 0n, 0n) };"
                  " Test.Api.Swap(a, b, v); return [a.value, b.value, v.value.X].join();"),
              "42,hi!,2");
    // A holder without a value starts from the type's zero: 0 doubled is 0, empty text gains its
    // mark, and the X of a zero vector becomes 1.
    EXPECT_EQ(Run("const a = {}, b = {}, v = {}; Test.Api.Swap(a, b, v); return [a.value, b.value, v.value.X].join();"), "0,!,1");
}

TEST_F(Binder, GathersVariableArgumentLists) {
    // Each part is followed by a bar, so the null shows as nothing between two bars. The BigInt
    // prints without its n.
    EXPECT_EQ(Run("return Test.Api.Join(1, null, 'x', 2n);"), "1||x|2|");
    EXPECT_EQ(Run("return Test.Api.Join();"), "");
}

TEST_F(Binder, SharesByteBuffersWithoutCopying) {
    EXPECT_EQ(Run("const b = Test.Api.Buffer(); return b instanceof ArrayBuffer && b.byteLength;"), "4");
    // A script write is seen by the host, and the same bytes come back without a copy.
    EXPECT_EQ(Run("const b = Test.Api.Buffer(); new Uint8Array(b)[0] = 100; return Test.Api.SameBytes(b);"), "True");
    EXPECT_EQ((*Api::sBytes)[0], 100);
    (*Api::sBytes)[1] = 50; // and a host write is seen by the script
    EXPECT_EQ(Run("return new Uint8Array(Test.Api.Buffer())[1];"), "50");
    // This buffer was allocated by the script and not by the host, and the host can read it just
    // the same: 5 + 6 = 11.
    EXPECT_EQ(Run("return Test.Api.BufferSum(new Uint8Array([5, 6]).buffer);"), "11");
    EXPECT_EQ(Run("return Test.Api.SameBytes(new ArrayBuffer(4));"), "False");
    // The host memory outlives the script's drop and the host's own handle.
    auto weak = std::weak_ptr<std::vector<uint8_t>>(Api::sBytes);
    // From here the script holds the buffer through a global. Resetting sBytes below leaves that
    // as the owner that keeps the bytes alive, which the weak pointer can observe without holding
    // a share itself.
    Run("globalThis.kept = Test.Api.Buffer();");
    Api::sBytes.reset();
    env->CollectGarbage();
    EXPECT_FALSE(weak.expired());
    // Still the 100 written through an earlier buffer, so the kept one refers to the very same
    // memory.
    EXPECT_EQ(Run("return new Uint8Array(kept)[0];"), "100");
    Run("delete globalThis.kept;");
    env->CollectGarbage();
    EXPECT_TRUE(weak.expired());
}

TEST_F(Binder, ReleasesHostObjectsAfterScriptsDropThemAndTickRuns) {
    // Counted relative to the start, so nodes left from elsewhere would not disturb the test.
    const int before = gAlive;
    Run("globalThis.n = Test.Api.NewNode('kept'); globalThis.m = Test.Api.NewNode('dropped');");
    EXPECT_EQ(gAlive, before + 2);
    EXPECT_EQ(Run("return Test.Api.Name(n);"), "kept");
    Run("delete globalThis.m;");
    // Calls the engine's collector directly, because env->CollectGarbage also releases the host
    // objects, as the end of this test shows, and would hide the step that Tick performs.
    JS_GC(env->Context());
    EXPECT_EQ(gAlive, before + 2); // collected, but released only by Tick
    env->Tick();
    EXPECT_EQ(gAlive, before + 1);
    Run("delete globalThis.n;");
    env->CollectGarbage();
    EXPECT_EQ(gAlive, before);
}

TEST_F(Binder, KeepsOneScriptObjectPerHostObject) {
    auto node = std::make_shared<Node>();
    // Passing one shared pointer twice must give the same script object, so a tag set through a is
    // visible through b. Two separate wrappers would fail both comparisons.
    auto same = env->EvaluateFunction<bool(std::shared_ptr<Node>, std::shared_ptr<Node>)>("(function (a, b) { a.tag = 1; return a === b && b.tag === 1; })", "t");
    EXPECT_TRUE(same(node, node));
    // The node holds itself through a shared pointer: the script breaks that cycle again, or
    // the node outlives every owner.
    EXPECT_EQ(Run("const n = new Test.Node(); n.child = n; const same = n.child === n; n.child = null; return same;"),
              "True");
}

TEST_F(Binder, DestroyedObjectsReachParametersAsAbsent) {
    auto node = std::make_shared<Node>();
    auto isNull = env->EvaluateFunction<bool(std::shared_ptr<Node>)>("(function (n) { return Test.Api.IsNull(n); })", "t");
    EXPECT_FALSE(isNull(node));
    // Set after the node has already been to the script once, so the predicate has to be asked
    // again on the later call and not remembered from the first.
    node->destroyed = true;
    EXPECT_TRUE(isNull(node));
}

TEST_F(Binder, DerivedObjectsShowTheirOwnMembersAndReachBaseParameters) {
    // Extra is found through the object's real type although the function returned a Node pointer.
    // Name then takes the Special as its base and reads the default name, "node".
    EXPECT_EQ(Run("const s = Test.Api.AsBase(); return [s.Extra(), Test.Api.Name(s), s instanceof Test.Node].join();"), "7,node,true");
}

TEST_F(Binder, ConvertsDatesAsMillisecondsSince1970) {
    // 86400000 milliseconds are 24 hours, which lands on the second day of 1970.
    EXPECT_EQ(Run("return Test.Api.Epoch(86400000n).toISOString();"), "1970-01-02T00:00:00.000Z");
    EXPECT_EQ(Run("return Test.Api.Millis(new Date(Date.UTC(2000, 0, 1)));"), "946684800000");
}

TEST_F(Binder, HandsScriptFunctionsToHostDelegatesOfRegisteredShapes) {
    Run("globalThis.seen = []; Test.Api.sSink = (s) => seen.push(s);");
    Api::Fire("a");
    Api::Fire("b");
    EXPECT_EQ(Run("return seen.join();"), "a,b");
    // Reading the field back gives a script something it can call, although the host stores a
    // std::function.
    EXPECT_EQ(Run("return typeof Test.Api.sSink;"), "function");
    // A host delegate of a shape nobody registered is a script error, not a crash.
    EXPECT_NE(ErrorOf("Test.Api.SetUnregistered(() => {})").find("no callback shape"), std::string::npos);
    // A script error inside the callback reaches the host caller.
    Run("Test.Api.sSink = (s) => { throw new Error('cb ' + s); };");
    try {
        Api::Fire("x");
        FAIL() << "no error";
    } catch (const script::ScriptError& e) {
        // The text of the host exception starts with the script error's class name, followed by
        // its message.
        EXPECT_EQ(std::string(e.what()), "Error: cb x");
    }
}

TEST_F(Binder, ScriptActionsCalledFromOtherThreadsRunAtTheNextTick) {
    // A worker thread that logs through a sink a script set must not enter the engine.
    Run("globalThis.seen = []; Test.Api.sSink = (s) => seen.push(s);");
    // Copied so that the worker uses its own delegate and leaves the static member alone.
    auto sink = Api::sSink;
    auto ask = env->EvaluateFunction<int32_t()>("(function () { return 1; })", "t");
    bool refused = false;
    // The two delegates behave differently off the script thread. The sink returns nothing, so its
    // call can wait for the next Tick. The other owes its caller a result and has to throw
    // instead.
    std::thread worker([&] {
        sink("from worker");
        try {
            ask();
        } catch (const std::runtime_error&) {
            refused = true;
        }
    });
    // Joining first makes it correct to read refused here without a lock.
    worker.join();
    EXPECT_TRUE(refused);
    EXPECT_EQ(Run("return seen.length;"), "0");
    env->Tick();
    EXPECT_EQ(Run("return seen.join();"), "from worker");
    // An action kept after its environment ended does nothing.
    env->Dispose();
    EXPECT_NO_THROW(sink("late"));
}

TEST_F(Binder, AddsAndRemovesEventHandlers) {
    Run("globalThis.got = 0; globalThis.h = (v) => { got += v; }; Test.Api.add_Handler(h); Test.Api.add_Handler((v) => { got += 100 * v; });");
    // One round calls both handlers with 1, which adds 1 and 100.
    for (auto& h : Api::sHandlers) h(1);
    EXPECT_EQ(Run("return got;"), "101");
    // The same script function is passed again, and the host receives it as a new std::function.
    // Only the handler made from h may go, so the next call adds 100 and the total is 201.
    Run("Test.Api.remove_Handler(h);");
    ASSERT_EQ(Api::sHandlers.size(), 1u);
    Api::sHandlers[0](1);
    EXPECT_EQ(Run("return got;"), "201");
}

TEST_F(Binder, ReadsAndWritesProperties) {
    EXPECT_EQ(Run("const l = Test.Api.Level; Test.Api.Level = 16; return [l, Test.Api.Level].join();"), "126,16");
    EXPECT_EQ(Api::sLevel, 16);
    // The level is static and TearDown leaves it alone, so the test puts the starting value back
    // itself.
    Api::sLevel = 126;
}

TEST_F(Binder, LoadsTypesOnlyWhenScriptsReachThem) {
    // Registering a type only notes it. Its bind function runs when a script first reaches the
    // type, so reading one colour loads Test.Color and leaves the other six unloaded.
    EXPECT_TRUE(env->LoadedTypes().empty());
    Run("return Test.Color.Red;");
    EXPECT_EQ(env->LoadedTypes(), std::vector<std::string>{"Test.Color"});
}

TEST_F(Binder, PatchReplacesABoundMemberForScriptsOnly) {
    auto patch = env->Evaluate("(function (v) { return -v; })", "patch");
    env->InstallPatch("Test.Api.Twice", patch);
    EXPECT_TRUE(env->HasPatch("Test.Api.Twice"));
    EXPECT_EQ(Run("return Test.Api.Twice(4);"), "-4");
    EXPECT_EQ(Api::Twice(4), 8); // host callers still run the host body
    env->RemovePatch("Test.Api.Twice");
    EXPECT_EQ(Run("return Test.Api.Twice(4);"), "8");
    // Instance members see the script object as `this`.
    env->InstallPatch("Test.Vec3.ToString", env->Evaluate("(function () { return 'patched ' + this.X; })", "patch"));
    EXPECT_EQ(Run("return new Test.Vec3(5n).ToString();"), "patched 5");
    // An unknown member, an unknown type and a value that is not a function are each refused with
    // an exception, so a misspelt name cannot pass unnoticed.
    EXPECT_THROW(env->InstallPatch("Test.Api.Nothing", patch), std::invalid_argument);
    EXPECT_THROW(env->InstallPatch("Nope.Twice", patch), std::invalid_argument);
    EXPECT_THROW(env->InstallPatch("Test.Api.Twice", env->Evaluate("42", "x")), std::invalid_argument);
}

TEST_F(Binder, PatchesBelongToOneEnvironment) {
    script::JsEnv::Options options;
    options.UseRegistry = false;
    script::JsEnv other(loader, options);
    other.RegisterType(script::Entry<Api, &BindApi>("Test.Api", script::Kind::Static));
    env->InstallPatch("Test.Api.Twice", env->Evaluate("(function (v) { return 0; })", "patch"));
    // The same host function is bound in both environments. If the patch were kept with the
    // function and not with the environment, this would return 0 instead of 21 * 2 = 42.
    auto twice = other.EvaluateFunction<int32_t()>("(function () { return Test.Api.Twice(21); })", "t");
    EXPECT_EQ(twice(), 42);
    EXPECT_EQ(Run("return Test.Api.Twice(21);"), "0");
    env->Dispose(); // drops its patches
    // Disposing of the first environment must leave the second one working.
    EXPECT_EQ(twice(), 42);
}

TEST_F(Binder, RunsPendingJobsInTick) {
    Run("globalThis.done = false; Promise.resolve().then(() => { done = true; });");
    // The promise callback is still waiting at this point: running a script does not run pending
    // jobs, only Tick does.
    EXPECT_EQ(Run("return done;"), "False");
    env->Tick();
    EXPECT_EQ(Run("return done;"), "True");
}

TEST_F(Binder, ScriptReferencesDieWithTheEnvironment) {
    auto fn = env->EvaluateFunction<int32_t(int32_t)>("(function (v) { return v + 1; })", "t");
    EXPECT_EQ(fn(1), 2);
    env->Dispose();
    // This function must return a number, so a call after the end has to throw. A delegate without
    // a result does nothing in the same situation, as the test with the worker thread shows.
    EXPECT_THROW(fn(1), std::runtime_error);
}

} // namespace bindertest
