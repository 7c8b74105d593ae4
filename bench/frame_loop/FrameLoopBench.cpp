// Frame loop: microseconds per GameInstance.Update when the game-play tick script moves 1,000
// entities through C_ calls (read the position, step it, write it back) and advances the world
// once; and how much of that is the script binding versus the native world.
//
// The native side of the same frame (1,000 position reads and writes through NativeDll and one
// entt_update on an identical world) is timed in the same run, alternating frame by frame with
// the scripted one so both see the same machine load; medians are reported.
//   figure frame_update_us     scripted frame, whole Update
//   figure frame_native_us     the same work without scripts
//   figure frame_binding_share share of the scripted frame not spent in the native world
//   ratio  frame_loop          scripted frame over native frame
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/script/Engine.h"
#include "core/world/GameInstance.h"
#include "core/world/IEthereumClient.h"
#include "core/world/NativeDll.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kEntities = 1000;
constexpr int kFrames = 400;

struct IdleChain : GCore::IEthereumClient {
  void Tick() override {}
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  auto modules = std::make_shared<GCore::JSManager::ScriptMap>();
  const std::string gi = R"(
export function init(gi) {
  const units = [];
  for (let i = 0; i < )" + std::to_string(kEntities) + R"(; i++) {
    const e = gi.C_CreateUnit(0);
    gi.C_SetPosition(e, new GCore.FVector3(i, 0, 0));
    units.push(e);
  }
  const step = gi.C_FrameStep();
  gi.GPTickDelegate = (dt) => {
    for (let i = 0; i < units.length; i++) {
      const p = gi.C_GetPosition(units[i]);
      p.Z = p.Z + step;
      gi.C_SetPosition(units[i], p);
    }
    gi.UpdateGamePlay();
  };
}
)";
  (*modules)["gi.js"] = std::vector<uint8_t>(gi.begin(), gi.end());
  (*modules)["launch.js"] = {};
  GCore::GameInstance::Options options;
  options.InspectorPort = 0;
  auto instance = GCore::GameInstance::Create("{}", nullptr, nullptr, nullptr, std::make_shared<IdleChain>(), modules,
                                              nullptr, nullptr, false, nullptr, false, options);

  // The native-only world: same entities, same operations from C++.
  int64_t logicStep = GCore::GameInstance::kStartStep, phyStep = logicStep;
  void* world = GCore::NativeDll::entt_create_world(1, nullptr, logicStep, phyStep, nullptr, nullptr);
  std::vector<uint32_t> units;
  for (int i = 0; i < kEntities; ++i) {
    const uint32_t e = GCore::NativeDll::entt_create_unit(world, 0);
    GCore::FVector3 p(i, 0, 0);
    GCore::NativeDll::entt_set_pos(world, e, p);
    units.push_back(e);
  }
  auto nativeFrame = [&] {
    for (uint32_t e : units) {
      GCore::FVector3 p;
      GCore::NativeDll::entt_get_pos(world, e, p);
      p.Z += logicStep;
      GCore::NativeDll::entt_set_pos(world, e, p);
    }
    GCore::NativeDll::entt_update(world);
  };

  for (int i = 0; i < 30; ++i) {  // warm-up: compile the script, settle caches
    instance->Update(1.0f / 60);
    nativeFrame();
  }
  std::vector<double> scripted, native;
  for (int i = 0; i < kFrames; ++i) {
    auto t0 = Clock::now();
    instance->Update(1.0f / 60);
    auto t1 = Clock::now();
    nativeFrame();
    auto t2 = Clock::now();
    scripted.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    native.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
  }
  const double s = Median(scripted), n = Median(native);
  std::printf("figure frame_update_us = %.1f us\n", s);
  std::printf("figure frame_native_us = %.1f us\n", n);
  std::printf("figure frame_binding_share = %.1f %%\n", 100.0 * (s - n) / s);
  std::printf("ratio frame_loop = %.2f\n", s / n);

  instance->Destroy();
  GCore::NativeDll::entt_clean(world);
  script::Engine::ShutDown();
  return 0;
}
