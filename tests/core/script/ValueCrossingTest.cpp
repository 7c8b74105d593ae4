// By-value copies held in their script objects' own slots, and the accessors compiled scripts
// call directly: results must not depend on which path (interpreter, baseline, optimised code,
// plain or direct accessor) runs a member.
#include "core/script/Bind.h"
#include "core/script/JsEnv.h"

#include <gtest/gtest.h>

#include <cstring>

using script::Object;

namespace valuecrossing {

struct Vec {
    int64_t X = 0, Y = 0, Z = 0;
    Vec() = default;
    Vec(int64_t x, int64_t y, int64_t z) : X(x), Y(y), Z(z) {}
    void Shift(int64_t d) { X += d; }
    int64_t Sum() const { return X + Y + Z; }
    std::string ToString() const { return "(" + std::to_string(X) + "," + std::to_string(Y) + "," + std::to_string(Z) + ")"; }
};

// Fields narrower than the 32-bit words the script's copy is kept in.
struct Small {
    int16_t A = 0, B = 0, C = 0;
    Small() = default;
    Small(int32_t a, int32_t b, int32_t c) : A(int16_t(a)), B(int16_t(b)), C(int16_t(c)) {}
};
static_assert(sizeof(Small) == 6);

// The largest by-value type: 32 bytes.
struct Wide {
    int64_t A = 0, B = 0, C = 0, D = 0;
};
static_assert(sizeof(Wide) == 32);

// An odd count of words: fields on each half of a word pair and one alone at the end.
struct Odd {
    int32_t A = 0;
    float B = 0;
    int32_t C = 0;
};
static_assert(sizeof(Odd) == 12);

struct Owner {
    std::string name = "owner";
};

// A host class whose members compiled scripts call directly.
struct Mover {
    Vec at;
    int64_t moves = 0;
    Vec Step(int64_t dz) {
        at.Z += dz;
        ++moves;
        return at;
    }
    void Place(Vec v) { at = v; }
    int64_t Moves() const { return moves; }
};

struct Api {
    static Vec Make(int64_t x, int64_t y, int64_t z) { return {x, y, z}; }
    static void Bump(Vec* v) {
        if (v) v->Y += 1;
    }
    static int64_t SumOf(const Vec& v) { return v.Sum(); }
    static Wide MakeWide(int64_t a) { return {a, a + 1, a + 2, a + 3}; }
    static Small MakeSmall(int32_t a, int32_t b, int32_t c) { return {a, b, c}; }
    static Odd MakeOdd(int32_t a, float b, int32_t c) { return {a, b, c}; }
    static std::string ShowOdd(Odd o) { return std::to_string(o.A) + "/" + std::to_string(o.B) + "/" + std::to_string(o.C); }
    static std::string Join(std::vector<Object> parts) {
        std::string out;
        for (auto& p : parts) out += p.ToString() + "|";
        return out;
    }
};

void BindVec(script::Class<Vec>& c) {
    c.Ctor<int64_t, int64_t, int64_t>(script::Defaults(0, 0, 0))
        .Field("X", &Vec::X)
        .Field("Y", &Vec::Y)
        .Field("Z", &Vec::Z)
        .Method("Shift", &Vec::Shift)
        .Method("Sum", &Vec::Sum)
        .Self("Reset", [](Vec& v) { v = Vec(); })
        .Property("Twice", [](Vec& v) { return v.X * 2; }, [](Vec& v, int64_t x) { v.X = x / 2; })
        .Method("ToString", &Vec::ToString);
}
// The same fields under other names, as a second environment may bind the type.
void BindVecSwapped(script::Class<Vec>& c) {
    c.Ctor<int64_t, int64_t, int64_t>(script::Defaults(0, 0, 0)).Field("X", &Vec::Y).Field("Y", &Vec::X).Field("Z", &Vec::Z);
}
void BindSmall(script::Class<Small>& c) { c.Ctor<int32_t, int32_t, int32_t>().Field("A", &Small::A).Field("B", &Small::B).Field("C", &Small::C); }
void BindOdd(script::Class<Odd>& c) { c.Field("A", &Odd::A).Field("B", &Odd::B).Field("C", &Odd::C); }
void BindWide(script::Class<Wide>& c) { c.Field("A", &Wide::A).Field("B", &Wide::B).Field("C", &Wide::C).Field("D", &Wide::D); }
void BindOwner(script::Class<Owner>& c) { c.Ctor<>().Field("name", &Owner::name); }
void BindMover(script::Class<Mover>& c) {
    c.Ctor<>().Method<&Mover::Step>("Step").Method<&Mover::Place>("Place").Method<&Mover::Moves>("Moves");
}
void BindApi(script::Class<Api>& c) {
    c.Method("Make", &Api::Make)
        .Method("Bump", &Api::Bump)
        .Method("SumOf", &Api::SumOf)
        .Method("MakeWide", &Api::MakeWide)
        .Method("MakeSmall", &Api::MakeSmall)
        .Method("MakeOdd", &Api::MakeOdd)
        .Method("ShowOdd", &Api::ShowOdd)
        .Method("Join", &Api::Join, script::kParams);
}

class NoModules : public script::ModuleLoader {
public:
    bool FileExists(const std::string&) override { return false; }
    std::string ReadFile(const std::string& p, std::string&) override { throw std::runtime_error("no module " + p); }
};

class ValueCrossing : public ::testing::Test {
protected:
    void SetUp() override { env = MakeEnv(&BindVec); }
    std::unique_ptr<script::JsEnv> MakeEnv(void (*bindVec)(script::Class<Vec>&)) {
        script::JsEnv::Options options;
        options.UseRegistry = false;
        auto e = std::make_unique<script::JsEnv>(loader, options);
        e->RegisterType(bindVec == &BindVec ? script::Entry<Vec, &BindVec>("Test.Vec", script::Kind::ByValue)
                                            : script::Entry<Vec, &BindVecSwapped>("Test.Vec", script::Kind::ByValue));
        e->RegisterType(script::Entry<Small, &BindSmall>("Test.Small", script::Kind::ByValue));
        e->RegisterType(script::Entry<Wide, &BindWide>("Test.Wide", script::Kind::ByValue));
        e->RegisterType(script::Entry<Odd, &BindOdd>("Test.Odd", script::Kind::ByValue));
        e->RegisterType(script::Entry<Owner, &BindOwner>("Test.Owner"));
        e->RegisterType(script::Entry<Mover, &BindMover>("Test.Mover"));
        e->RegisterType(script::Entry<Api, &BindApi>("Test.Api", script::Kind::Static));
        return e;
    }
    std::string Run(const std::string& body, script::JsEnv* in = nullptr) {
        auto fn = (in ? in : env.get())->EvaluateFunction<Object()>("(function () { " + body + " })", "test");
        return fn().ToString();
    }

    NoModules loader;
    std::unique_ptr<script::JsEnv> env;
};

// Enough iterations for the engine to compile the loop with its optimising compiler.
constexpr const char* kHot = "20000";

TEST_F(ValueCrossing, FieldsReadAndWrittenInHotLoopsKeepEveryBit) {
    // Reads and writes through every path, on values from the host and from the constructor.
    EXPECT_EQ(Run(std::string("let s = 0n; for (let i = 0; i < ") + kHot +
                  "; i++) { const p = Test.Api.Make(BigInt(i), -1n, 9223372036854775807n);"
                  " p.Z = p.Z - BigInt(i); p.Y = p.Y * 2n; s += p.X + p.Y + (9223372036854775807n - p.Z); }"
                  " return s;"),
              // sum of i + (-2) + i over the loop
              std::to_string(2 * (int64_t(20000) * 19999 / 2) - 2 * 20000));
    EXPECT_EQ(Run(std::string("const v = new Test.Vec(); for (let i = 0; i < ") + kHot + "; i++) { v.X = v.X + 1n; v.Z = -v.X; }"
                  " return v.ToString();"),
              "(20000,0,-20000)");
}

TEST_F(ValueCrossing, FieldWritesConvertEveryKindOnEveryPath) {
    struct Row {
        const char* value;
        const char* stored;
    };
    const Row rows[] = {
        {"2.9", "2"},                    // numbers truncate
        {"-2.9", "-2"},
        {"1e30", "9223372036854775807"}, // and saturate
        {"2n ** 70n", "9223372036854775807"},
        {"-(2n ** 70n)", "-9223372036854775808"},
        {"true", "1"},
        {"'12'", "12"},                  // texts go through the engine's conversion
        {"null", "0"},
        {"NaN", "0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        // Once cold, then inside a hot loop (the direct accessor).
        EXPECT_EQ(Run(std::string("const v = new Test.Vec(); v.X = ") + row.value + "; return v.X;"), row.stored);
        EXPECT_EQ(Run(std::string("const v = new Test.Vec(); let r; for (let i = 0; i < ") + kHot + "; i++) { v.X = " + row.value +
                      "; r = v.X; } return r;"),
                  row.stored);
    }
    // A value whose conversion runs script code that changes the same copy: both changes stay.
    EXPECT_EQ(Run("const v = new Test.Vec(); v.X = { valueOf() { v.Y = 5n; return 7; } }; return v.ToString();"), "(7,5,0)");
}

TEST_F(ValueCrossing, AccessorsOnAWrongObjectFailAfterCompiledCallsToo) {
    // Warm the accessors up on the right type, then hand them other objects.
    const std::string warm = std::string("const v = new Test.Vec(1n, 2n, 3n); let s = 0n; for (let i = 0; i < ") + kHot + "; i++) s += v.Y;";
    const std::string get = "const get = Object.getOwnPropertyDescriptor(Test.Vec.prototype, 'Y').get;";
    const std::string set = "const set = Object.getOwnPropertyDescriptor(Test.Vec.prototype, 'Y').set;";
    struct Row {
        const char* statement;
        const char* message;
    };
    const Row rows[] = {
        {"get.call(new Test.Owner())", "invalid arguments to Y"},
        {"get.call(new Test.Small(1, 2, 3))", "invalid arguments to Y"},
        {"get.call({})", "invalid arguments to Y"},
        {"set.call(new Test.Owner(), 1n)", "invalid arguments to Y"},
        {"set.call(Test.Api.MakeWide(1n), 1n)", "invalid arguments to Y"},
        {"Test.Vec.prototype.Y", "invalid arguments to Y"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.statement);
        EXPECT_EQ(Run(warm + get + set + "try { for (let i = 0; i < 50; i++) " + row.statement + "; return 'no error'; } catch (e) { return e.message; }"),
                  row.message);
    }
    // Host objects of other types that inherit the accessors, read at one place of a hot loop.
    for (const char* other : {"new Test.Owner()", "new Test.Small(1, 2, 3)"}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(Run(std::string("const xs = [new Test.Vec(4n), Object.setPrototypeOf(") + other + ", Test.Vec.prototype)];"
                      " let n = 0, bad = 0; for (let i = 0; i < " + kHot +
                      "; i++) { try { if (xs[i & 1].X === 4n) n++; } catch (e) { if (e.message === 'invalid arguments to X') bad++; } }"
                      " return n + ',' + bad;"),
                  "10000,10000");
        EXPECT_EQ(Run(std::string("const xs = [new Test.Vec(4n), Object.setPrototypeOf(") + other + ", Test.Vec.prototype)];"
                      " let bad = 0; for (let i = 0; i < " + kHot +
                      "; i++) { try { xs[i & 1].X = 5n; } catch (e) { if (e.message === 'invalid arguments to X') bad++; } }"
                      " return xs[0].X + ',' + bad;"),
                  "5,10000");
    }
}

TEST_F(ValueCrossing, MembersThatChangeTheirValueChangeTheScriptsCopy) {
    EXPECT_EQ(Run("const v = new Test.Vec(1n, 2n, 3n); v.Shift(10n); return v.ToString();"), "(11,2,3)");
    EXPECT_EQ(Run("const v = Test.Api.Make(1n, 2n, 3n); v.Reset(); return v.ToString();"), "(0,0,0)");
    EXPECT_EQ(Run("const v = new Test.Vec(1n); v.Twice = 40n; return [v.X, v.Twice].join();"), "20,40");
    // A by-value object passed by pointer: the host's change reaches the script's copy only.
    EXPECT_EQ(Run("const v = new Test.Vec(1n, 2n, 3n); const w = v; Test.Api.Bump(v); return [v.Y, w.Y, Test.Api.SumOf(v)].join();"), "3,3,7");
    EXPECT_EQ(Run("const a = new Test.Vec(1n); const b = Test.Api.Make(a.X, 0n, 0n); b.Shift(1n); return [a.X, b.X].join();"), "1,2");
    EXPECT_EQ(Run(std::string("const v = new Test.Vec(); for (let i = 0; i < ") + kHot + "; i++) v.Shift(1n); return v.Sum();"), "20000");
}

TEST_F(ValueCrossing, NarrowAndWideValuesKeepTheirNeighbours) {
    EXPECT_EQ(Run("const s = Test.Api.MakeSmall(-1, 2, -3); s.B = 32767; return [s.A, s.B, s.C].join();"), "-1,32767,-3");
    EXPECT_EQ(Run("const s = new Test.Small(7, 8, 9); s.A = -32768; s.C = 40000; return [s.A, s.B, s.C].join();"), "-32768,8,32767");
    EXPECT_EQ(Run(std::string("const s = new Test.Small(0, 0, 0); for (let i = 0; i < ") + kHot +
                  "; i++) { s.A = i & 1023; s.C = -(i & 1023); } return [s.A, s.B, s.C].join();"),
              "543,0,-543");
    EXPECT_EQ(Run("const w = Test.Api.MakeWide(-9223372036854775807n); w.C = 5n; return [w.A, w.B, w.C, w.D].join();"),
              "-9223372036854775807,-9223372036854775806,5,-9223372036854775804");
    // Words moved in pairs and the last one alone: each field keeps its own bits, negative
    // ones included, whether the script or the host reads them.
    EXPECT_EQ(Run("const o = Test.Api.MakeOdd(-2147483648, -0.5, -1); return [o.A, o.B, o.C, Test.Api.ShowOdd(o)].join();"),
              "-2147483648,-0.5,-1,-2147483648/-0.500000/-1");
    EXPECT_EQ(Run("const o = Test.Api.MakeOdd(1, 2, 3); o.C = -7; o.A = 2147483647; return [o.A, o.B, o.C, Test.Api.ShowOdd(o)].join();"),
              "2147483647,2,-7,2147483647/2.000000/-7");
    EXPECT_EQ(Run(std::string("const o = Test.Api.MakeOdd(0, 1.5, 0); let s = 0; for (let i = 0; i < ") + kHot +
                  "; i++) { o.A = -i; o.C = i; s += o.A + o.C + o.B; const p = Test.Api.MakeOdd(o.C, o.B, o.A); s += p.A + p.C; }"
                  " return [s, Test.Api.ShowOdd(o)].join();"),
              "30000,-19999/1.500000/19999");
}

TEST_F(ValueCrossing, HostMethodsCalledFromCompiledLoopsCheckTheirObject) {
    // The loop of a game tick: read a value, change it, hand it back.
    EXPECT_EQ(Run(std::string("const m = new Test.Mover(); m.Place(new Test.Vec(1n, 2n, 3n)); let s = 0n; for (let i = 0; i < ") + kHot +
                  "; i++) { const p = m.Step(1n); p.X = p.X + 1n; m.Place(p); s += p.Z; } return [s, m.Moves(), m.Step(0n).ToString()].join();"),
              std::to_string(int64_t(20000) * 20001 / 2 + 3 * 20000) + ",20000,(20001,2,20003)");
    // Other objects at the same call site once it is compiled: host objects of another class,
    // by-value copies and plain objects given the prototype, a method called on nothing.
    for (const char* other : {"Object.setPrototypeOf(new Test.Owner(), Test.Mover.prototype)",
                              "Object.setPrototypeOf(new Test.Vec(1n), Test.Mover.prototype)",
                              "Object.create(Test.Mover.prototype)"}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(Run(std::string("const xs = [new Test.Mover(), ") + other + "]; let n = 0, bad = 0; for (let i = 0; i < " + kHot +
                      "; i++) { try { xs[i & 1].Step(2n); n++; } catch (e) { if (e.message === 'invalid arguments to Step') bad++; } }"
                      " return [n, bad, xs[0].Moves()].join();"),
                  "10000,10000,10000");
    }
    EXPECT_EQ(Run(std::string("const m = new Test.Mover(); const step = m.Step; let bad = 0; for (let i = 0; i < ") + kHot +
                  "; i++) { try { (i & 1 ? step : m.Step).call(i & 1 ? undefined : m, 1n); } catch (e) { bad++; } } return [bad, m.Moves()].join();"),
              "10000,10000");
    // A patch installed after the loop was compiled takes over its calls.
    const std::string loop = std::string("const m = new Test.Mover(); let r; for (let i = 0; i < ") + kHot + "; i++) r = m.Step(1n); return r.Z;";
    EXPECT_EQ(Run(loop), "20000");
    env->InstallPatch("Test.Mover.Step", env->Evaluate("(function (dz) { return new Test.Vec(0n, 0n, -dz); })", "patch"));
    EXPECT_EQ(Run(loop), "-1");
    env->RemovePatch("Test.Mover.Step");
    EXPECT_EQ(Run(loop), "20000");
}

TEST_F(ValueCrossing, ValuesSurviveCollectionsAndReachTheHostAsCopies) {
    Run("globalThis.kept = []; for (let i = 0; i < 5000; i++) kept.push(Test.Api.Make(BigInt(i), BigInt(-i), 7n));");
    env->CollectGarbage();
    EXPECT_EQ(Run("let s = 0n; for (const v of kept) s += v.X + v.Y + v.Z; return s;"), std::to_string(5000 * 7));
    // More values in one call than the host keeps unwrap boxes for: each element is its own copy.
    std::string expected;
    for (int i = 0; i < 200; ++i) expected += "(" + std::to_string(i) + ",0,0)|";
    EXPECT_EQ(Run("const parts = []; for (let i = 0; i < 200; i++) parts.push(Test.Api.Make(BigInt(i), 0n, 0n));"
                  " return Test.Api.Join(...parts);"),
              expected);
}

TEST_F(ValueCrossing, EnvironmentsBindingOneTypeDifferentlyEachGetTheirOwnFields) {
    auto other = MakeEnv(&BindVecSwapped);
    const std::string loop = std::string("const v = new Test.Vec(1n, 2n, 3n); let r = 0n; for (let i = 0; i < ") + kHot +
                             "; i++) { v.Z = BigInt(i); r = v.X * 10n + v.Y; } return r + ',' + v.Z;";
    EXPECT_EQ(Run(loop), "12,19999");
    EXPECT_EQ(Run(loop, other.get()), "21,19999");
    EXPECT_EQ(Run(loop), "12,19999");
}

} // namespace valuecrossing
