// ms per entt_update with 1,000 and 10,000 moving entities, how the cost grows from one to the
// other (10x the entities: 1.0 = linear), and heap bytes per entity with transform and motion.
// The entities move in the three ways scripts use: free velocity, speed toward a destination
// (re-aimed when reached) and speed along a forward that turns (angular velocity).
#include "nativeex/NativeEx.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int64_t kOne = int64_t{1} << 32;

struct Bench {
    int64_t logic = 0x0CCCCCCC;
    int64_t phy = 0x0CCCCCCC;
    void* world = nullptr;
    std::vector<uint32_t> units;

    explicit Bench(int n) {
        world = entt_create_world(1, nullptr, &logic, &phy, nullptr, nullptr);
        for (int i = 0; i < n; ++i) {
            const uint32_t e = entt_create_unit(world, 0);
            units.push_back(e);
            const NxFVector3 p{(i % 100) * kOne, 0, (i / 100) * kOne};
            entt_set_pos(world, e, &p);
            switch (i % 3) {
                case 0: {
                    const NxFVector3 v{kOne, 0, kOne / 2};
                    entt_set_velocity(world, e, &v);
                    break;
                }
                case 1: {
                    const int64_t speed = 3 * kOne;
                    const NxFVector3 d{(i % 50) * kOne * 1000, 0, -(i % 70) * kOne * 1000};
                    entt_set_speed(world, e, &speed);
                    entt_set_destination(world, e, &d);
                    entt_rot_bymove(world, e);
                    break;
                }
                default: {
                    const int64_t speed = 2 * kOne;
                    const NxFVector3 ag{0, kOne / 2, 0};
                    entt_set_speed(world, e, &speed);
                    entt_set_agvelocity(world, e, &ag);
                    break;
                }
            }
        }
    }
    ~Bench() { nx_world_destroy(world); }
};

std::map<std::string, double> gMs;

void updateBench(benchmark::State& state) {
    Bench b(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        if (entt_update(b.world) != 1) state.SkipWithError("update failed");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

class Collect : public benchmark::ConsoleReporter {
public:
    // No colours: the figure lines printed after the runs must start their lines.
    Collect() : benchmark::ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
            std::string name = run.benchmark_name();
            name = name.substr(0, name.find("/min_time"));
            name = name.substr(0, name.find("/repeats"));
            const double ms = run.real_accumulated_time * 1e3 / static_cast<double>(run.iterations);
            auto it = gMs.find(name);
            if (it == gMs.end() || ms < it->second) gMs[name] = ms;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

BENCHMARK(updateBench)->Arg(1000)->Arg(10000)->MinTime(0.2)->Repetitions(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Collect reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto small = gMs.find("updateBench/1000");
    auto large = gMs.find("updateBench/10000");
    if (small == gMs.end() || large == gMs.end()) {
        std::fprintf(stderr, "nativeex_world: a run failed\n");
        return 1;
    }
    std::printf("figure nativeex_world_update_1000 = %.4f ms\n", small->second);
    std::printf("figure nativeex_world_update_10000 = %.4f ms\n", large->second);
    // Cost per entity at 10,000 over cost per entity at 1,000: 1.0 means linear growth.
    std::printf("ratio nativeex_world_growth_per_entity = %.3f\n", (large->second / 10000) / (small->second / 1000));

    // Memory: the world's heap over its entities, with transform and motion set on each.
    const uint64_t before = [] {
        Bench empty(0);
        return nx_world_memory(empty.world);
    }();
    Bench b(10000);
    entt_update(b.world);
    const double perEntity = static_cast<double>(nx_world_memory(b.world) - before) / 10000.0;
    std::printf("figure nativeex_world_bytes_per_entity = %.1f bytes\n", perEntity);
    return 0;
}
