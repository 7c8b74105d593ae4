// ms per world step with 1,000 dynamic bodies (spheres, boxes, capsules) on a triangle-mesh
// ground: kept awake and shoved around, and resting (allowed to sleep once settled). The same
// scene in Bullet, stepped in the same run, is the reference of the two ratios (settings in
// BulletScene.h).
#include "nativeex/NativeEx.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/nativeex_physics/BulletScene.h"
#include "bench/support/FastestRun.h"

namespace {

int64_t raw(double v) { return static_cast<int64_t>(v * 4294967296.0); }

struct Scene {
    int64_t step = 0x0CCCCCCC;
    void* world = nullptr;
    std::vector<uint32_t> bodies;

    Scene(int n, bool allowSleep) {
        world = entt_create_world(1, nullptr, &step, &step, nullptr, nullptr);
        entt_create_phyworlds(world);
        // 100 x 100 m ground of one-metre cells, two triangles each: the bodies stand on its middle
        // 44 x 44 m, and the crowd spreads while shoved; on a smaller ground some leave it.
        std::vector<int64_t> verts;
        std::vector<int32_t> tris;
        const int cells = 100, side = cells + 1;
        for (int z = 0; z < side; ++z)
            for (int x = 0; x < side; ++x) verts.insert(verts.end(), {raw(x - 50.0), 0, raw(z - 50.0)});
        for (int z = 0; z < cells; ++z)
            for (int x = 0; x < cells; ++x) {
                const int a = z * side + x, b = (z + 1) * side + x, c = (z + 1) * side + x + 1, d = z * side + x + 1;
                tris.insert(tris.end(), {a, b, c, a, c, d});
            }
        const uint32_t ground = entt_create_unit(world, 0);
        const int64_t zero = 0;
        entt_add_meshphy(world, ground, verts.data(), side * side, tris.data(), cells * cells * 2, 0, &zero, 0, 1, &zero, 0);
        const int64_t mass = raw(1), off = 0, r = raw(0.4), h = raw(1.4);
        const NxFVector3 half{raw(0.35), raw(0.35), raw(0.35)};
        for (int i = 0; i < n; ++i) {
            const uint32_t e = entt_create_unit(world, 0);
            const NxFVector3 p{raw((i % 32) * 1.4 - 22), raw(0.8 + (i % 3) * 0.05), raw((i / 32) * 1.4 - 22)};
            entt_set_pos(world, e, &p);
            switch (i % 3) {
                case 0: entt_add_spherephy(world, e, &r, 1, 0, &mass, 0, &off, 0); break;
                case 1: entt_add_boxphy(world, e, &half, 1, 0, &mass, 0, &off, 0); break;
                default:
                    entt_add_capsulephy(world, e, &r, &h, 1, 0, &mass, 0, &off, 0);
                    entt_freeze_bodyrot(world, e, 1, 1, 1);
                    break;
            }
            if (!allowSleep) entt_phy_allowsleep(world, e, 0);
            bodies.push_back(e);
        }
        for (int i = 0; i < 60; ++i) entt_update(world); // settle
    }
    ~Scene() { nx_world_destroy(world); }

    double lowestY() const {
        double lowest = 1e9;
        for (uint32_t e : bodies) {
            NxFVector3 p{};
            entt_get_pos(world, e, &p);
            lowest = std::min(lowest, static_cast<double>(p.Y) / 4294967296.0);
        }
        return lowest;
    }
};

// Every step a tenth of the bodies get a shove, so contacts keep changing. A body's shoves
// alternate in direction, so no body drifts off the ground however long the bench runs.
struct Shove {
    double x, y, z;
};
Shove shoveOf(size_t i, int64_t step) {
    const double side = (step / 10) % 2 == 0 ? 1.0 : -1.0;
    return {side * (((i * 7) % 5) * 0.2 - 0.4), 0.5, side * (((i * 3) % 5) * 0.2 - 0.4)};
}

void awake(benchmark::State& state) {
    Scene s(1000, false);
    int64_t n = 0;
    for (auto _ : state) {
        for (size_t i = static_cast<size_t>(n % 10); i < s.bodies.size(); i += 10) {
            const Shove v = shoveOf(i, n);
            const NxFVector3 j{raw(v.x), raw(v.y), raw(v.z)};
            entt_add_impulse(s.world, s.bodies[i], &j);
        }
        ++n;
        if (entt_update(s.world) != 1) state.SkipWithError("update failed");
    }
    if (s.lowestY() < -1) state.SkipWithError("a body left the ground");
}

void resting(benchmark::State& state) {
    Scene s(1000, true);
    for (int i = 0; i < 100; ++i) entt_update(s.world);
    for (auto _ : state)
        if (entt_update(s.world) != 1) state.SkipWithError("update failed");
}

void bulletAwake(benchmark::State& state) {
    bench::BulletScene s(1000, false);
    for (int i = 0; i < 60; ++i) s.step();
    int64_t n = 0;
    for (auto _ : state) {
        for (size_t i = static_cast<size_t>(n % 10); i < static_cast<size_t>(s.bodyCount()); i += 10) {
            const Shove v = shoveOf(i, n);
            s.shove(static_cast<int>(i), v.x, v.y, v.z);
        }
        ++n;
        s.step();
    }
    if (s.lowestY() < -1) state.SkipWithError("a body left the ground");
}

void bulletResting(benchmark::State& state) {
    bench::BulletScene s(1000, true);
    for (int i = 0; i < 160; ++i) s.step();
    for (auto _ : state) s.step();
    state.counters["asleep"] = s.sleepingCount();
}

} // namespace

BENCHMARK(awake)->MinTime(1.0)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(resting)->MinTime(0.5)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(bulletAwake)->MinTime(1.0)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(bulletResting)->MinTime(0.5)->Repetitions(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // The repetitions of the four runs are interleaved, so a change in the machine's load while
    // the bench runs falls on both engines alike instead of on whichever ran then.
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    bool given = false;
    for (int i = 1; i < argc; ++i) given = given || std::string(argv[i]).rfind("--benchmark_enable_random_interleaving", 0) == 0;
    if (!given) args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    bench::FastestRun reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (!reporter.has("awake") || !reporter.has("resting") || !reporter.has("bulletAwake") ||
        !reporter.has("bulletResting")) {
        std::fprintf(stderr, "nativeex_physics: a run failed\n");
        return 1;
    }
    std::printf("figure physics_step_1000_bodies_awake = %.3f ms\n", reporter.seconds("awake") * 1e3);
    std::printf("figure physics_step_1000_bodies_resting = %.3f ms\n", reporter.seconds("resting") * 1e3);
    std::printf("figure bullet_step_1000_bodies_awake = %.3f ms\n", reporter.seconds("bulletAwake") * 1e3);
    std::printf("figure bullet_step_1000_bodies_resting = %.3f ms\n", reporter.seconds("bulletResting") * 1e3);
    std::printf("ratio physics_step_awake = %.2f\n", reporter.seconds("awake") / reporter.seconds("bulletAwake"));
    std::printf("ratio physics_step_resting = %.2f\n", reporter.seconds("resting") / reporter.seconds("bulletResting"));
    return 0;
}
