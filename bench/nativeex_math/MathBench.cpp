// ns per call of each Q32.32 entry point (f_*), called through the library's exported symbol as
// the host does, against the same operation in double on the same inputs, in the same run.
// Prints "figure" lines per function and side and a "ratio" per function (ours over double).
#include "nativeex/NativeEx.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/support/FastestRun.h"

namespace {

constexpr int kInputs = 1024;
constexpr double kScale = 4294967296.0;

struct Inputs {
    std::vector<int64_t> a, b;
    std::vector<double> da, db;
};

// Operands drawn from the function's normal domain, the same values for both sides.
Inputs makeInputs(double loA, double hiA, double loB, double hiB, uint64_t seed) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> ra(loA, hiA), rb(loB, hiB);
    Inputs in;
    for (int i = 0; i < kInputs; ++i) {
        in.a.push_back(static_cast<int64_t>(ra(gen) * kScale));
        in.b.push_back(static_cast<int64_t>(rb(gen) * kScale));
        in.da.push_back(static_cast<double>(in.a.back()) / kScale);
        in.db.push_back(static_cast<double>(in.b.back()) / kScale);
    }
    return in;
}

struct Op {
    const char* name;
    int64_t (*fixed)(const int64_t*, const int64_t*);
    double (*real)(double, double);
    double loA, hiA, loB, hiB;
};

// Unary entry points take one operand; the wrappers give every op one shape.
template <int64_t (*F)(const int64_t*)>
int64_t unary(const int64_t* a, const int64_t*) {
    return F(a);
}

const Op kOps[] = {
    {"mul", f_mul, [](double a, double b) { return a * b; }, -1000, 1000, -1000, 1000},
    {"div", f_div, [](double a, double b) { return a / b; }, -1000, 1000, 0.5, 1000},
    {"mod", f_mod, [](double a, double b) { return std::fmod(a, b); }, -1000, 1000, 0.5, 100},
    {"sin", unary<f_sin>, [](double a, double) { return std::sin(a); }, -100, 100, 0, 0},
    {"cos", unary<f_cos>, [](double a, double) { return std::cos(a); }, -100, 100, 0, 0},
    {"acos", unary<f_acos>, [](double a, double) { return std::acos(a); }, -1, 1, 0, 0},
    {"tan", unary<f_tan>, [](double a, double) { return std::tan(a); }, -1.5, 1.5, 0, 0},
    {"atan", unary<f_atan>, [](double a, double) { return std::atan(a); }, -100, 100, 0, 0},
    {"atan2", f_atan2, [](double a, double b) { return std::atan2(a, b); }, -100, 100, -100, 100},
    {"sqrt", unary<f_sqrt>, [](double a, double) { return std::sqrt(a); }, 0, 100000, 0, 0},
    {"pow", f_pow, [](double a, double b) { return std::pow(a, b); }, 0.1, 10, -3, 3},
    {"log", unary<f_log>, [](double a, double) { return std::log(a); }, 0.001, 100000, 0, 0},
};


void fixedBench(benchmark::State& state, const Op* op, const Inputs* in) {
    int64_t sink = 0;
    for (auto _ : state) {
        for (int i = 0; i < kInputs; ++i) sink += op->fixed(&in->a[i], &in->b[i]);
        benchmark::DoNotOptimize(sink);
    }
    state.SetItemsProcessed(state.iterations() * kInputs);
}

void doubleBench(benchmark::State& state, const Op* op, const Inputs* in) {
    double sink = 0;
    // Called through a pointer, as the fixed side is, so neither side is inlined away.
    double (*volatile real)(double, double) = op->real;
    for (auto _ : state) {
        for (int i = 0; i < kInputs; ++i) sink += real(in->da[i], in->db[i]);
        benchmark::DoNotOptimize(sink);
    }
    state.SetItemsProcessed(state.iterations() * kInputs);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::vector<Inputs> inputs;
    inputs.reserve(std::size(kOps));
    uint64_t seed = 1;
    for (const Op& op : kOps) inputs.push_back(makeInputs(op.loA, op.hiA, op.loB, op.hiB, seed++));
    for (size_t i = 0; i < std::size(kOps); ++i) {
        const std::string name = kOps[i].name;
        benchmark::RegisterBenchmark(("fixed_" + name).c_str(), fixedBench, &kOps[i], &inputs[i])
            ->MinTime(0.05)
            ->Repetitions(5);
        benchmark::RegisterBenchmark(("double_" + name).c_str(), doubleBench, &kOps[i], &inputs[i])
            ->MinTime(0.05)
            ->Repetitions(5);
    }
    bench::FastestRun reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const Op& op : kOps) {
        const std::string name = op.name;
        if (!reporter.has("fixed_" + name) || !reporter.has("double_" + name)) continue;
        // One iteration runs the operation over every input.
        const double f = reporter.seconds("fixed_" + name) * 1e9 / kInputs;
        const double d = reporter.seconds("double_" + name) * 1e9 / kInputs;
        std::printf("figure nativeex_math_f_%s = %.2f ns/call\n", op.name, f);
        std::printf("figure nativeex_math_double_%s = %.2f ns/call\n", op.name, d);
        std::printf("ratio nativeex_math_f_%s = %.2f\n", op.name, f / d);
    }
    return 0;
}
