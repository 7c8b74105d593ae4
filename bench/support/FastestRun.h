#pragma once
// FastestRun: a console reporter that also keeps, per benchmark, the fastest repetition's
// wall time per iteration, so a bench program can print its figure and ratio lines after the
// runs. Names are the benchmark's own with its arguments ("crowdUpdate/100") but without the
// run options Google Benchmark appends ("/min_time:0.300", "/repeats:5", "/iterations:41").
// Output has no colour codes, so the figure lines printed afterwards start their lines.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

class FastestRun : public benchmark::ConsoleReporter {
public:
    FastestRun() : benchmark::ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
            const std::string name = baseName(run.benchmark_name());
            const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
            auto it = mSeconds.find(name);
            if (it == mSeconds.end() || seconds < it->second) mSeconds[name] = seconds;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Seconds per iteration of the fastest repetition; false when the benchmark did not run.
    bool has(const std::string& name) const { return mSeconds.count(name) != 0; }
    double seconds(const std::string& name) const { return mSeconds.at(name); }
    const std::map<std::string, double>& all() const { return mSeconds; }

private:
    static std::string baseName(std::string name) {
        for (const char* option : {"/min_time", "/repeats", "/iterations", "/real_time", "/manual_time"}) {
            const auto at = name.find(option);
            if (at != std::string::npos) name.erase(at);
        }
        return name;
    }

    std::map<std::string, double> mSeconds;
};

}  // namespace bench
