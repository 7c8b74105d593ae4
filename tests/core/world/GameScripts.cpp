/*
 * Builds game instances whose two entry modules are generated from strings, and runs further
 * script bodies inside them. MakeInstance returns the chain client beside the instance, so a test
 * can link the client to the instance afterwards. The scripts share one global log that init
 * starts, so Log needs init to have run first.
 */
#include "tests/core/world/GameScripts.h"

namespace gitest {

void CountingChain::Tick() {
  ++ticks;
  // The link is weak because the instance is given this client, and a strong link back could keep
  // both alive.
  if (auto gi = logInto.lock()) RunJs(*gi, "globalThis.log.push('chain');");
}

std::shared_ptr<GCore::JSManager::ScriptMap> EntryModules(const std::string& initBody, const std::string& launchBody) {
  auto map = std::make_shared<GCore::JSManager::ScriptMap>();
  const std::string gi = "export function init(gi) {\n  globalThis.gi = gi;\n  globalThis.log = ['init'];\n" +
                         initBody + "\n}\n";
  const std::string launch = "globalThis.log.push('launch');\n" + launchBody + "\n";
  (*map)["gi.js"] = std::vector<uint8_t>(gi.begin(), gi.end());
  (*map)["launch.js"] = std::vector<uint8_t>(launch.begin(), launch.end());
  return map;
}

Made MakeInstance(std::shared_ptr<GCore::JSManager::ScriptMap> modules, bool isserver, bool multit,
                  GCore::GameInstance::GetNavFn getnav, GCore::GameInstance::GetNpcFn getnpc) {
  Made made;
  made.chain = std::make_shared<CountingChain>();
  GCore::GameInstance::Options options;
  options.InspectorPort = 0;
  made.gi = GCore::GameInstance::Create("{}", nullptr, nullptr, nullptr, made.chain, std::move(modules),
                                        std::move(getnav), std::move(getnpc), isserver, nullptr, multit, options);
  return made;
}

script::ObjectArray RunJs(GCore::GameInstance& gi, const std::string& body) {
  // The function wrapper makes `return` legal in the body and keeps its const and let names local,
  // so later calls can reuse them.
  return gi.JS->DoString("(function () {\n" + body + "\n})");
}

std::string Log(GCore::GameInstance& gi) {
  auto r = RunJs(gi, "return [globalThis.log.join(',')];");
  return r.empty() ? std::string() : r[0].ToString();
}

}  // namespace gitest
