// Path queries per second through the host facade (NativeDll -> libNativeEx.so, Q32.32 in and
// out) against the same query made directly on Detour's dtNavMeshQuery of the same mesh, and
// crowd update cost with 100 and 1,000 agents.
#include "core/world/NativeDll.h"
#include "nativeex/NativeEx.h"
#include "nativeex/nav/NavEntryPoints.h"

#include <benchmark/benchmark.h>

#include <DetourNavMeshQuery.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/support/FastestRun.h"

namespace {

using GCore::F64;
using GCore::FVector3;
using GCore::NativeDll;

constexpr int kSide = 60; // metres of floor
// Q32.32 form of v, cut toward zero: raw(0.3) is 1288490188, from 1288490188.8.
int64_t raw(double v) { return static_cast<int64_t>(v * 4294967296.0); }

// A 60 x 60 m floor of one-metre cells with a 2 x 2 m pillar hole every 10 m.
struct Floor {
    // Flat x, y, z triples; cells share no corners, so the 3,456 cells give 13,824 points.
    std::vector<F64> verts;
    std::vector<int32_t> tris;
    Floor() {
        for (int z = 0; z < kSide; ++z)
            for (int x = 0; x < kSide; ++x) {
                // Drops cells 4 and 5 of each ten on both axes: x = 14, z = 25 is in a hole, x =
                // 14, z = 26 is not.
                if (x % 10 >= 4 && x % 10 < 6 && z % 10 >= 4 && z % 10 < 6) continue;
                const int32_t base = static_cast<int32_t>(verts.size() / 3);
                // This corner order makes the normals of both triangles point up, along +Y.
                for (auto [vx, vz] : {std::pair{x, z}, {x, z + 1}, {x + 1, z + 1}, {x + 1, z}}) {
                    verts.push_back(F64(vx));
                    verts.push_back(F64(0));
                    verts.push_back(F64(vz));
                }
                tris.insert(tris.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
            }
    }
};

// Shared by the benchmarks, so both path runs answer the same 256 queries on one mesh. A failed
// build leaves mesh null, which main checks before it runs them.
struct Fixture {
    Floor floor;
    void* mesh = nullptr;
    std::vector<std::pair<FVector3, FVector3>> queries;
    Fixture() {
        GCore::NavBuildSetting s(F64(0.4f), F64(0.3f), F64(0.2f), F64(10));
        mesh = NativeDll::build(floor.verts, static_cast<int32_t>(floor.verts.size() / 3), floor.tris,
                                static_cast<int32_t>(floor.tris.size() / 3), s);
        if (!mesh) std::fprintf(stderr, "build failed: %s\n", NativeDll::lastError().c_str());
        // A fixed seed gives the same points in each run. The shift drops the low bits, which
        // repeat soonest in this kind of generator; the result runs from 1.00 to 58.99 in steps of
        // 0.01, at least a metre inside the floor's edge.
        uint32_t seed = 12345;
        auto next = [&] {
            seed = seed * 1664525u + 1013904223u;
            return 1.0 + (seed >> 8) % 5800 / 100.0;
        };
        for (int i = 0; i < 256; ++i) {
            // Separate declarators draw in a set order; as arguments of one call, the draws could
            // come in any order.
            const double ax = next(), az = next(), bx = next(), bz = next();
            queries.push_back({FVector3(raw(ax), 0L, raw(az)), FVector3(raw(bx), 0L, raw(bz))});
        }
    }
    ~Fixture() { NativeDll::dispose(mesh); }
};

// Built on the first call, which main makes before the benchmarks, so the mesh build stays out of
// the timings.
Fixture& fixture() {
    static Fixture f;
    return f;
}


void facadePath(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<int64_t> path(1024);
    size_t i = 0;
    int64_t points = 0;
    for (auto _ : state) {
        auto& q = f.queries[i++ % f.queries.size()];
        points += NativeDll::findStraightPath(f.mesh, q.first, q.second, path);
    }
    benchmark::DoNotOptimize(points);
    state.SetItemsProcessed(state.iterations());
}

// The same query in bare Detour steps: snap both ends to polygons, find the polygon corridor
// between them, then reduce it to corner points. The conversion from Q32.32 to float is timed too.
void detourPath(benchmark::State& state) {
    Fixture& f = fixture();
    const nex::nav::NavMesh* m = nx::nav::meshOf(f.mesh);
    const dtNavMeshQuery* q = m->query();
    // Half extents of the search box, wide enough that a point in a pillar hole can still snap to
    // the floor around it.
    const float ext[3] = {2, 4, 2};
    std::vector<float> straight(341 * 3);
    dtPolyRef polys[512];
    size_t i = 0;
    int64_t points = 0;
    for (auto _ : state) {
        auto& p = f.queries[i++ % f.queries.size()];
        const float a[3] = {static_cast<float>(p.first.X / 4294967296.0), 0, static_cast<float>(p.first.Z / 4294967296.0)};
        const float b[3] = {static_cast<float>(p.second.X / 4294967296.0), 0, static_cast<float>(p.second.Z / 4294967296.0)};
        dtPolyRef sref = 0, eref = 0;
        float sp[3], ep[3];
        q->findNearestPoly(a, ext, &m->filter(), &sref, sp);
        q->findNearestPoly(b, ext, &m->filter(), &eref, ep);
        int np = 0, ns = 0;
        q->findPath(sref, eref, sp, ep, &m->filter(), polys, &np, 512);
        // np stays 0 if either end found no polygon, since findPath turns down a zero reference;
        // that query then adds no points.
        if (np > 0) q->findStraightPath(sp, ep, polys, np, straight.data(), nullptr, nullptr, &ns, 341);
        points += ns;
    }
    benchmark::DoNotOptimize(points);
    state.SetItemsProcessed(state.iterations());
}

struct Crowd {
    // As Q32.32 this is 214748364 / 2^32, just under 0.05.
    int64_t step = 0x0CCCCCCC;
    void* world = nullptr;
    std::vector<uint32_t> agents;
    uint32_t seed = 99;
    double next() {
        seed = seed * 1664525u + 1013904223u;
        return 1.0 + (seed >> 8) % 5800 / 100.0;
    }
    explicit Crowd(int n) {
        Fixture& f = fixture();
        world = entt_create_world(1, nullptr, &step, &step, nullptr, nullptr);
        // The first dump, with an empty buffer, serves only to get the size; the second fills the
        // blob.
        std::vector<uint8_t> blob(static_cast<size_t>(NativeDll::dump(f.mesh, {})));
        NativeDll::dump(f.mesh, blob);
        entt_build_nav(world, blob.data(), static_cast<int32_t>(blob.size()));
        const int64_t spd = raw(3), rad = raw(0.3), hel = raw(2), acc = raw(8);
        for (int i = 0; i < n; ++i) {
            const uint32_t e = entt_create_unit(world, 0);
            const NxFVector3 p{raw(next()), 0, raw(next())};
            entt_set_pos(world, e, &p);
            entt_add_crowd(world, e, 0, &spd, &rad, &hel, &acc, 3);
            agents.push_back(e);
        }
        retarget();
    }
    void retarget() {
        for (uint32_t e : agents) {
            const NxFVector3 t{raw(next()), 0, raw(next())};
            entt_navigate_to(world, e, &t);
        }
    }
    ~Crowd() { nx_world_destroy(world); }
};

void crowdUpdate(benchmark::State& state) {
    // Set up before the loop and so not timed; the retargeting below is timed, once in 100
    // updates.
    Crowd c(static_cast<int>(state.range(0)));
    int64_t n = 0;
    for (auto _ : state) {
        if (++n % 100 == 0) c.retarget(); // keep them walking
        if (entt_update(c.world) != 1) state.SkipWithError("update failed");
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(facadePath)->MinTime(0.3)->Repetitions(5);
BENCHMARK(detourPath)->MinTime(0.3)->Repetitions(5);
BENCHMARK(crowdUpdate)->Arg(100)->Arg(1000)->MinTime(0.5)->Repetitions(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!fixture().mesh) return 1;
    bench::FastestRun reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The figures below need all four runs, so a command-line filter that leaves one out ends in
    // exit code 1.
    for (const char* name : {"facadePath", "detourPath", "crowdUpdate/100", "crowdUpdate/1000"})
        if (!reporter.has(name)) {
            std::fprintf(stderr, "nativeex_nav: %s did not run\n", name);
            return 1;
        }
    const auto s = [&](const char* name) { return reporter.seconds(name); };
    // One iteration is one query, so the reciprocal is the rate: 20 us each gives 50,000
    // queries/s.
    std::printf("figure nav_path_queries_per_second = %.0f queries/s\n", 1 / s("facadePath"));
    std::printf("figure nav_path_queries_per_second_detour = %.0f queries/s\n", 1 / s("detourPath"));
    std::printf("ratio nav_path_query = %.3f\n", s("facadePath") / s("detourPath"));
    std::printf("figure crowd_update_100 = %.4f ms\n", s("crowdUpdate/100") * 1e3);
    std::printf("figure crowd_update_1000 = %.4f ms\n", s("crowdUpdate/1000") * 1e3);
    return 0;
}
