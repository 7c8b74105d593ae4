// Start-up of the demo game: milliseconds from starting the gamehost process to the demo's
// entry module Launch running, over several runs, for a package whose launcher skips the
// update and for one that updates from a loopback content server (tools/cdn) offering the
// newer content version (each such run starts from empty persistent storage, so it downloads
// and applies the database upgrade and the patch archive every time); and the peak resident
// memory of gamehost playing the demo.
//   figure startup_noupdate_min_ms / startup_noupdate_median_ms
//   figure startup_update_min_ms   / startup_update_median_ms
//   figure demo_peak_rss           MB, gamehost playing the match (paced at 60 frames per
//                                  second for 10 seconds, after an update), peak resident set
// The timed runs step frames back to back (--fps 0), so they measure the start-up's own cost,
// not the frame pacing, and the host is stopped once Launch has run. The time is taken on the
// wall clock right before the process is started and compared with the wall clock the script
// reads when Launch runs ("demo Launch running    epoch ms N"), so output buffering of the
// child cannot shift it.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/world/NativeDll.h"
#include "tests/demo/HostRun.h"
#include "tools/cdn/CdnServer.h"
#include "tools/demopack/DemoPack.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 7;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double EpochMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct Series {
  std::vector<double> ms;
};

std::vector<std::string> Args(const fs::path& dir, const std::string& label, const fs::path& persistent) {
  return {"--package", (dir / ("package-" + label)).string(), "--persistent", persistent.string(), "--settings",
          (dir / ("settings-" + label + ".json")).string()};
}

Series Measure(const fs::path& dir, const std::string& label) {
  Series s;
  for (int i = 0; i < kRuns; ++i) {
    const fs::path persistent = dir / ("persistent-" + label + "-" + std::to_string(i));
    fs::remove_all(persistent);
    auto args = Args(dir, label, persistent);
    args.insert(args.end(), {"--seconds", "60", "--fps", "0"});
    const double before = EpochMs();
    const auto r = demotest::RunHost(GH_GAMEHOST, args, std::chrono::seconds(120), "demo Launch running");
    const auto* line = r.first("demo Launch running");
    if (!r.stopped || line == nullptr) {
      std::fprintf(stderr, "%s run %d failed (exit %d%s):\n%s", label.c_str(), i, r.exitCode,
                   r.timedOut ? ", timed out" : "", r.all().c_str());
      throw std::runtime_error("gamehost did not start the demo");
    }
    const auto at = line->text.find("epoch ms ");
    const double launched = std::stod(line->text.substr(at + 9));
    s.ms.push_back(launched - before);
    fs::remove_all(persistent);
  }
  return s;
}

// Peak resident memory of a whole paced run that updates and then plays the match.
long PeakKb(const fs::path& dir, const std::string& label) {
  const fs::path persistent = dir / ("persistent-" + label + "-rss");
  fs::remove_all(persistent);
  auto args = Args(dir, label, persistent);
  args.insert(args.end(), {"--seconds", "10", "--fps", "60"});
  const auto r = demotest::RunHost(GH_GAMEHOST, args, std::chrono::seconds(120));
  if (r.exitCode != 0 || r.first("demo all units arrived") == nullptr) {
    std::fprintf(stderr, "%s paced run failed (exit %d):\n%s", label.c_str(), r.exitCode, r.all().c_str());
    throw std::runtime_error("gamehost did not play the demo");
  }
  fs::remove_all(persistent);
  return r.peakRssKb;
}

}  // namespace

int main() {
  try {
    GCore::NativeDll::setResolver(nullptr);
    const fs::path dir = fs::temp_directory_path() / ("gh-startup-bench-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const auto demo = demopack::Demo::load(GH_DEMO_FOLDER);

    demopack::PackageOptions quiet;
    quiet.out = dir / "package-noupdate";
    quiet.cdn = "127.0.0.1:9/";
    quiet.noUpdate = true;
    quiet.settings = dir / "settings-noupdate.json";
    demopack::packPackage(demo, quiet);

    demopack::packContent(demo, dir / "content");
    cdn::CdnServer::Options co;
    co.root = (dir / "content").string();
    co.pkiDir = (dir / "pki").string();
    cdn::CdnServer server(co);
    demopack::PackageOptions updating;
    updating.out = dir / "package-update";
    updating.cdn = server.HostPort();
    updating.caFile = server.CaFile();
    updating.settings = dir / "settings-update.json";
    demopack::packPackage(demo, updating);

    const Series noUpdate = Measure(dir, "noupdate");
    const Series update = Measure(dir, "update");
    const long peakKb = PeakKb(dir, "update");
    server.Stop();
    fs::remove_all(dir);

    std::printf("figure startup_noupdate_min_ms = %.1f ms\n", *std::min_element(noUpdate.ms.begin(), noUpdate.ms.end()));
    std::printf("figure startup_noupdate_median_ms = %.1f ms\n", Median(noUpdate.ms));
    std::printf("figure startup_update_min_ms = %.1f ms\n", *std::min_element(update.ms.begin(), update.ms.end()));
    std::printf("figure startup_update_median_ms = %.1f ms\n", Median(update.ms));
    std::printf("figure demo_peak_rss = %.1f MB\n", peakKb / 1024.0);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "startup_bench: %s\n", e.what());
    return 1;
  }
}
