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

#include "bench/support/FastestRun.h"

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


void updateBench(benchmark::State& state) {
    Bench b(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        if (entt_update(b.world) != 1) state.SkipWithError("update failed");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(updateBench)->Arg(1000)->Arg(10000)->MinTime(0.2)->Repetitions(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::FastestRun reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (!reporter.has("updateBench/1000") || !reporter.has("updateBench/10000")) {
        std::fprintf(stderr, "nativeex_world: a run failed\n");
        return 1;
    }
    const double small = reporter.seconds("updateBench/1000") * 1e3;
    const double large = reporter.seconds("updateBench/10000") * 1e3;
    std::printf("figure nativeex_world_update_1000 = %.4f ms\n", small);
    std::printf("figure nativeex_world_update_10000 = %.4f ms\n", large);
    // Cost per entity at 10,000 over cost per entity at 1,000: 1.0 means linear growth.
    std::printf("ratio nativeex_world_growth_per_entity = %.3f\n", (large / 10000) / (small / 1000));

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
