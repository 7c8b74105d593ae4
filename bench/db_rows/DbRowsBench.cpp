// Rows per second read through DBPool against a bare SQLCipher prepare/step loop over the same
// keyed file, in the same run: 100,000 rows of five columns (int32, int64, double, text, int32),
// every column read and the text copied, as the row readers do.
#define SQLITE_HAS_CODEC 1
#include <sqlite3.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/storage/DBPool.h"

#include "bench/support/FastestRun.h"

namespace {

constexpr int kRows = 100000;
const char* const kKey = "bench-key";
const char* const kSelect = "SELECT a, b, c, d, e FROM rows";
std::string gPath;

void makeFile() {
    gPath = (std::filesystem::temp_directory_path() / ("gh-db-rows-" + std::to_string(::getpid()) + ".db")).string();
    std::filesystem::remove(gPath);
    GCore::DBPool pool;
    pool.InitDB(gPath, false, std::string(kKey));
    pool.NoQuery("CREATE TABLE rows(a INTEGER, b INTEGER, c REAL, d TEXT, e INTEGER)");
    pool.Transication(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
        "INSERT INTO rows SELECT i, i * 4294967296, i * 0.25, 'row name ' || i, i % 7 FROM n");
    pool.Commit();
    pool.Close();
}

// One pass over every row through the pool; returns the row count.
int poolPass(GCore::DBPool& pool, int64_t& sum) {
    pool.Query(kSelect);
    int rows = 0;
    while (pool.Read()) {
        sum += pool.GetInt32(0);
        sum += pool.GetInt64(1);
        sum += static_cast<int64_t>(pool.GetDouble(2));
        std::string name = pool.GetString(3);
        sum += static_cast<int64_t>(name.size());
        sum += pool.GetInt32(4);
        ++rows;
    }
    return rows;
}

// The same pass as a bare prepare/step loop.
int barePass(sqlite3* db, int64_t& sum) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, kSelect, -1, &stmt, nullptr);
    int rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        sum += sqlite3_column_int(stmt, 0);
        sum += sqlite3_column_int64(stmt, 1);
        sum += static_cast<int64_t>(sqlite3_column_double(stmt, 2));
        const unsigned char* text = sqlite3_column_text(stmt, 3);
        std::string name = text != nullptr ? reinterpret_cast<const char*>(text) : "";
        sum += static_cast<int64_t>(name.size());
        sum += sqlite3_column_int(stmt, 4);
        ++rows;
    }
    sqlite3_finalize(stmt);
    return rows;
}

// The bare side's connection, keyed and set up like the pool's session.
sqlite3* openBare() {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(gPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_key(db, kKey, static_cast<int>(std::char_traits<char>::length(kKey))) != SQLITE_OK ||
        sqlite3_exec(db, "PRAGMA synchronous=OFF;PRAGMA journal_mode=MEMORY;PRAGMA cache_size=100000;", nullptr,
                     nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot open the bench file bare");
    }
    return db;
}

void BM_DBPool(benchmark::State& state) {
    GCore::DBPool pool;
    pool.InitDB(gPath, true, std::string(kKey));
    int64_t sum = 0;
    for (auto _ : state) {
        if (poolPass(pool, sum) != kRows) state.SkipWithError("wrong row count");
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_BareSqlite(benchmark::State& state) {
    sqlite3* db = openBare();
    int64_t sum = 0;
    for (auto _ : state) {
        if (barePass(db, sum) != kRows) state.SkipWithError("wrong row count");
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kRows);
    sqlite3_close(db);
}

// The ratio: each iteration times one pass of each side back to back, so both see the same
// load of a shared machine; the median of the per-pair ratios is reported.
std::vector<double> gPairRatios;

void BM_Paired(benchmark::State& state) {
    GCore::DBPool pool;
    pool.InitDB(gPath, true, std::string(kKey));
    sqlite3* db = openBare();
    int64_t sum = 0;
    bool poolFirst = true;
    for (auto _ : state) {
        using Clock = std::chrono::steady_clock;
        double poolSeconds = 0;
        double bareSeconds = 0;
        for (int side = 0; side < 2; ++side) {
            bool runPool = (side == 0) == poolFirst;
            auto start = Clock::now();
            int rows = runPool ? poolPass(pool, sum) : barePass(db, sum);
            double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            (runPool ? poolSeconds : bareSeconds) = seconds;
            if (rows != kRows) state.SkipWithError("wrong row count");
        }
        poolFirst = !poolFirst;
        gPairRatios.push_back(poolSeconds / bareSeconds);
    }
    benchmark::DoNotOptimize(sum);
    sqlite3_close(db);
}

// Repetitions of the two runs are interleaved and the fastest of each is kept, so a burst of
// load from other processes on a shared machine does not land on one side only.
BENCHMARK(BM_DBPool)->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(9)->ReportAggregatesOnly(false);
BENCHMARK(BM_BareSqlite)->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(9)->ReportAggregatesOnly(false);
BENCHMARK(BM_Paired)->Unit(benchmark::kMillisecond)->Iterations(41);

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    args.push_back(nullptr);
    int count = static_cast<int>(args.size()) - 1;
    benchmark::Initialize(&count, args.data());
    try {
        makeFile();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "db_rows: cannot build the bench file: %s\n", e.what());
        return 1;
    }
    bench::FastestRun reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::filesystem::remove(gPath);
    if (!reporter.has("BM_DBPool") || !reporter.has("BM_BareSqlite")) {
        std::fprintf(stderr, "db_rows: a run failed\n");
        return 1;
    }
    std::printf("figure db_rows_dbpool = %.0f rows/s\n", kRows / reporter.seconds("BM_DBPool"));
    std::printf("figure db_rows_bare = %.0f rows/s\n", kRows / reporter.seconds("BM_BareSqlite"));
    if (gPairRatios.empty()) {
        std::fprintf(stderr, "db_rows: the paired run failed\n");
        return 1;
    }
    // Our cost per row over the bare loop's: 1.0 is parity, lower is better.
    std::sort(gPairRatios.begin(), gPairRatios.end());
    std::printf("ratio db_rows = %.3f\n", gPairRatios[gPairRatios.size() / 2]);
    return 0;
}
