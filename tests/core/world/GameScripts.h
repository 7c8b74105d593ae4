#pragma once
// Helpers of the game-instance tests: the entry modules gi.js and launch.js made by each test,
// a counting chain client, and reading the scripts' own log back.

#include <memory>
#include <string>
#include <vector>

#include "core/script/Object.h"
#include "core/world/GameInstance.h"
#include "core/world/IEthereumClient.h"

namespace gitest {

// Counts its ticks; each tick appends "chain" to the scripts' log when asked to.
class CountingChain : public GCore::IEthereumClient {
 public:
  void Tick() override;
  int ticks = 0;
  std::weak_ptr<GCore::GameInstance> logInto;  // appends to globalThis.log of its scripts
};

// gi.js exports init(gi), which keeps the instance as globalThis.gi, starts globalThis.log
// with "init" and then runs `initBody`; launch.js appends "launch" and runs `launchBody`.
std::shared_ptr<GCore::JSManager::ScriptMap> EntryModules(const std::string& initBody = "",
                                                         const std::string& launchBody = "");

struct Made {
  std::shared_ptr<GCore::GameInstance> gi;
  std::shared_ptr<CountingChain> chain;
};

// A client-mode instance without inspector over the given modules.
Made MakeInstance(std::shared_ptr<GCore::JSManager::ScriptMap> modules, bool isserver = false, bool multit = false,
                  GCore::GameInstance::GetNavFn getnav = nullptr, GCore::GameInstance::GetNpcFn getnpc = nullptr);

// Runs `body` as a function in the instance's scripts and returns its result.
script::ObjectArray RunJs(GCore::GameInstance& gi, const std::string& body);
// globalThis.log joined with ",".
std::string Log(GCore::GameInstance& gi);

}  // namespace gitest
