// Mesh normal smoothing on 32-bit meshes of 100,000 and 400,000 triangles.
//
//   figure mesh_normals_100k_ms   RecalculateNormals on the 100k-triangle mesh
//   figure mesh_normals_400k_ms   the same on 400k triangles
//   ratio  mesh_normals_growth    cost per triangle at 400k over cost per triangle at 100k
//                                 (1.0 is linear: the welding map must not degrade)
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/FastestRun.h"
#include "engine/mesh/Mesh.h"
#include "presentation/mesh/NormalSolver.h"

namespace {

// A rolling height field of w x h quads, two triangles each, welded (shared corners).
std::shared_ptr<engine::Mesh> terrain(int w, int h) {
    auto m = std::make_shared<engine::Mesh>();
    m->setIndexFormat(engine::IndexFormat::UInt32);
    std::vector<engine::Vector3> pos;
    std::vector<engine::Vector2> uv;
    for (int y = 0; y <= h; ++y)
        for (int x = 0; x <= w; ++x) {
            pos.push_back({x * 0.1f, std::sin(x * 0.37f) * std::cos(y * 0.23f), y * 0.1f});
            uv.push_back({static_cast<float>(x) / w, static_cast<float>(y) / h});
        }
    std::vector<std::int32_t> tris;
    tris.reserve(static_cast<std::size_t>(w) * h * 6);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int a = y * (w + 1) + x, b = a + 1, c = a + w + 1, d = c + 1;
            tris.insert(tris.end(), {a, c, b, b, c, d});
        }
    m->setVertices(std::move(pos));
    m->setUv(std::move(uv));
    m->setTriangles(std::move(tris), 0);
    return m;
}

void recalculate(benchmark::State& state, const engine::Mesh* source) {
    for (auto _ : state) {
        state.PauseTiming();
        engine::Mesh work(*source);
        state.ResumeTiming();
        NR::NormalSolver::RecalculateNormals(work, 60.0f);
        benchmark::DoNotOptimize(work.normals().data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(source->indexCount() / 3));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    auto small = terrain(250, 200);  // 100,000 triangles
    auto large = terrain(500, 400);  // 400,000 triangles
    benchmark::RegisterBenchmark("normals_100k", recalculate, small.get())
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5)
        ->Repetitions(5);
    benchmark::RegisterBenchmark("normals_400k", recalculate, large.get())
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0)
        ->Repetitions(5);
    bench::FastestRun reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.has("normals_100k") && reporter.has("normals_400k")) {
        const double s = reporter.seconds("normals_100k"), l = reporter.seconds("normals_400k");
        std::printf("figure mesh_normals_100k_ms = %.2f ms\n", s * 1e3);
        std::printf("figure mesh_normals_400k_ms = %.2f ms\n", l * 1e3);
        std::printf("ratio mesh_normals_growth = %.2f\n", (l / 400000.0) / (s / 100000.0));
    }
    return 0;
}
