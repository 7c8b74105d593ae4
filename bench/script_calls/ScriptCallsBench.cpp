// Cost of a script-to-host call through the binder against the same call through a bare
// engine native written by hand, measured in one run: a static member without arguments, an
// overloaded member with two number arguments (its first overload fails the kind test), and a
// member taking and returning a BigInt, and a member taking and returning the engine's
// 3-component vector (by value) against a native reading and building a plain object of
// three numbers.
#include "core/script/Bind.h"
#include "core/script/Engine.h"
#include "core/script/JsEnv.h"
#include "core/script/bindings/EngineTypes.h"
#include "engine/Math.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

struct BenchApi {
    static int32_t sCalls;
    static void Noop() { ++sCalls; }
    static int64_t Add(int64_t a, int64_t b) { return a + b; }
    static double Add(double a, double b) { return a + b; }
    static int64_t Echo(int64_t v) { return v + 1; }
    static engine::Vector3 Step(engine::Vector3 v) { return {v.x + 1, v.y, v.z - 1}; }
};
int32_t BenchApi::sCalls = 0;

void BindBenchApi(script::Class<BenchApi>& c) {
    c.Method<&BenchApi::Noop>("Noop")
        .Method("Add", script::Overload<int64_t, int64_t>(&BenchApi::Add))
        .Method("Add", script::Overload<double, double>(&BenchApi::Add))
        .Method<&BenchApi::Echo>("Echo")
        .Method<&BenchApi::Step>("Step");
}

// The hand-written natives: what a binding for exactly one signature would do.
bool BareNoop(JSContext*, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    BenchApi::Noop();
    args.rval().setUndefined();
    return true;
}
bool BareAdd(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    double a = 0, b = 0;
    if (args.get(0).isNumber() && args.get(1).isNumber()) {
        a = args[0].toNumber();
        b = args[1].toNumber();
    } else if (!JS::ToNumber(cx, args.get(0), &a) || !JS::ToNumber(cx, args.get(1), &b)) {
        return false;
    }
    args.rval().setNumber(BenchApi::Add(a, b));
    return true;
}
bool BareEcho(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    int64_t v = 0;
    if (args.get(0).isBigInt()) v = JS::ToBigInt64(args.get(0).toBigInt());
    JS::BigInt* r = JS::NumberToBigInt(cx, BenchApi::Echo(v));
    if (!r) return false;
    args.rval().setBigInt(r);
    return true;
}

double NumberOf(JSContext* cx, JS::HandleObject obj, const char* name, bool* ok) {
    JS::RootedValue v(cx);
    double d = 0;
    *ok = *ok && JS_GetProperty(cx, obj, name, &v) && JS::ToNumber(cx, v, &d);
    return d;
}
bool BareStep(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    engine::Vector3 v;
    if (args.get(0).isObject()) {
        JS::RootedObject in(cx, &args[0].toObject());
        bool ok = true;
        v.x = float(NumberOf(cx, in, "x", &ok));
        v.y = float(NumberOf(cx, in, "y", &ok));
        v.z = float(NumberOf(cx, in, "z", &ok));
        if (!ok) return false;
    }
    engine::Vector3 r = BenchApi::Step(v);
    JS::RootedObject out(cx, JS_NewPlainObject(cx));
    if (!out || !JS_DefineProperty(cx, out, "x", double(r.x), JSPROP_ENUMERATE) ||
        !JS_DefineProperty(cx, out, "y", double(r.y), JSPROP_ENUMERATE) || !JS_DefineProperty(cx, out, "z", double(r.z), JSPROP_ENUMERATE))
        return false;
    args.rval().setObject(*out);
    return true;
}

class NoModules : public script::ModuleLoader {
public:
    bool FileExists(const std::string&) override { return false; }
    std::string ReadFile(const std::string& p, std::string&) override { throw std::out_of_range(p); }
};

// ns per call: the fastest of several timed runs of a script loop of `n` calls.
double NsPerCall(const std::function<void(int32_t)>& loop, int32_t n) {
    loop(n / 10); // warm up the JIT
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        loop(n);
        auto t1 = std::chrono::steady_clock::now();
        runs.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / n);
    }
    // The machine is shared: the fastest run is the one least disturbed by other work.
    return *std::min_element(runs.begin(), runs.end());
}

} // namespace

int main() {
    NoModules loader;
    double noopBound = 0, noopBare = 0, addBound = 0, addBare = 0, echoBound = 0, echoBare = 0, vecBound = 0, vecBare = 0;
    {
        script::JsEnv::Options options;
        options.UseRegistry = false;
        script::JsEnv env(loader, options);
        env.RegisterType(script::Entry<BenchApi, &BindBenchApi>("Bench.Api", script::Kind::Static));
        env.RegisterType(script::Entry<engine::Vector3, &script::BindVector3>("engine.Vector3", script::Kind::ByValue));
        {
            JSAutoRealm realm(env.Context(), env.Global());
            JS::RootedObject global(env.Context(), env.Global());
            // The bare natives sit on a plain object, so both sides are called the same way.
            JS::RootedObject bare(env.Context(), JS_NewPlainObject(env.Context()));
            JS_DefineFunction(env.Context(), bare, "Noop", BareNoop, 0, 0);
            JS_DefineFunction(env.Context(), bare, "Add", BareAdd, 2, 0);
            JS_DefineFunction(env.Context(), bare, "Echo", BareEcho, 1, 0);
            JS_DefineFunction(env.Context(), bare, "Step", BareStep, 1, 0);
            JS_DefineProperty(env.Context(), global, "Bare", bare, 0);
        }
        auto loop = [&](const char* call) {
            return env.EvaluateFunction<void(int32_t)>(
                std::string("(function (n) { const Api = Bench.Api; let s = 0, b = 1n, v = new engine.Vector3(1, 2, 3), p = {x: 1, y: 2, z: 3}; for (let i = 0; i < n; i++) { ") + call + "; } globalThis.sink = [s, b, v, p]; })",
                "bench");
        };
        const int32_t n = 2000000;
        // Bound and bare runs alternate, so both see the same load on a shared machine.
        auto pair = [&](const char* bound, const char* bareCall, double& boundNs, double& bareNs) {
            auto b1 = loop(bound);
            auto b2 = loop(bareCall);
            boundNs = bareNs = 1e30;
            for (int i = 0; i < 5; ++i) {
                boundNs = std::min(boundNs, NsPerCall(b1, n));
                bareNs = std::min(bareNs, NsPerCall(b2, n));
            }
        };
        pair("Api.Noop()", "Bare.Noop()", noopBound, noopBare);
        pair("s = Api.Add(i, 0.5)", "s = Bare.Add(i, 0.5)", addBound, addBare);
        pair("b = Api.Echo(b)", "b = Bare.Echo(b)", echoBound, echoBare);
        pair("v = Api.Step(v)", "p = Bare.Step(p)", vecBound, vecBare);
        env.Dispose();
    }
    script::Engine::ShutDown();
    std::printf("figure static_noarg_bound = %.2f ns\n", noopBound);
    std::printf("figure static_noarg_bare = %.2f ns\n", noopBare);
    std::printf("figure overloaded_2num_bound = %.2f ns\n", addBound);
    std::printf("figure overloaded_2num_bare = %.2f ns\n", addBare);
    std::printf("figure bigint_inout_bound = %.2f ns\n", echoBound);
    std::printf("figure bigint_inout_bare = %.2f ns\n", echoBare);
    std::printf("figure vector3_inout_bound = %.2f ns\n", vecBound);
    std::printf("figure vector3_inout_bare = %.2f ns\n", vecBare);
    std::printf("ratio static_noarg = %.2f\n", noopBound / noopBare);
    std::printf("ratio overloaded_2num = %.2f\n", addBound / addBare);
    std::printf("ratio bigint_inout = %.2f\n", echoBound / echoBare);
    std::printf("ratio vector3_inout = %.2f\n", vecBound / vecBare);
    return 0;
}
