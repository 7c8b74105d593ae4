// EthereumUtil, construction and Tick: contract files parsed as JSON, the address map kept
// apart, the enabled networks shared, queued callbacks run in order by Tick; and its place in
// the bound-type registry as the game instance's chain client.
#include "platform/wallet/EthereumUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "core/script/AutoStaticCodeRegister.h"
#include "core/world/GameInstance.h"
#include "platform/PlatformTypes.h"
#include "tests/support/nativedll/RecordingNativeLib.h"

namespace {

using GCore::EthereumUtil;

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// A game instance holding `util` as its chain client; its start-up script keeps the instance
// as the scripts' global gi.
auto InstanceOver(std::shared_ptr<EthereumUtil> util) {
  // The instance is given both a gi.js and a launch.js; the second is empty because these tests
  // run their script through DoString.
  auto modules = std::make_shared<GCore::JSManager::ScriptMap>();
  (*modules)["gi.js"] = Bytes("export function init(gi) { globalThis.gi = gi; }");
  (*modules)["launch.js"] = Bytes("");
  GCore::GameInstance::Options options;
  options.InspectorPort = 0;
  // The parameter is moved on, but callers pass a copy of their shared_ptr and can still inspect
  // the native object after the script has run.
  return GCore::GameInstance::Create("{}", nullptr, nullptr, nullptr, std::move(util), modules, nullptr, nullptr, false,
                                     nullptr, false, options);
}

TEST(EthereumUtil, ParsesTheAddressMapAndEveryContractFile) {
  EthereumUtil::Files files{
      {"addr", Bytes(R"({"bsc": {"host": "https://node", "HERO": {"address": "0x00", "contract": "GameNFT"}},
                         "market": "0xabc"})")},
      {"GameNFT", Bytes(R"({"abi": [{"name": "getAllNfts"}], "bytecode": "x"})")},
      {"Listed", Bytes("[1, 2, 3]")},
  };
  auto networks = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"bsc"});
  EthereumUtil util(files, "", networks);
  ASSERT_TRUE(util.AddrMap.has_value());
  EXPECT_EQ((*util.AddrMap)["bsc"]["host"], "https://node");
  EXPECT_EQ((*util.AddrMap)["market"], "0xabc");
  // Of the three files, "addr" goes to AddrMap and is not counted among the contracts.
  ASSERT_EQ(util.ContractMap.size(), 2u);
  EXPECT_EQ(util.ContractMap["GameNFT"]["abi"][0]["name"], "getAllNfts");
  EXPECT_TRUE(util.ContractMap["Listed"].is_object());  // not an object: no members
  EXPECT_TRUE(util.ContractMap["Listed"].empty());
  EXPECT_EQ(util.GasPrice, 25);
  EXPECT_EQ(util.GasLimit, 2100000);
  EXPECT_EQ(util.EnabledNetworks(), networks);  // the same list, not a copy
  // Changes the list through the test's own pointer; a client that had copied it would still
  // report one network.
  networks->push_back("eth");
  EXPECT_EQ(util.EnabledNetworks()->size(), 2u);
}

TEST(EthereumUtil, WithoutAnAddressFileTheMapIsAbsent) {
  EthereumUtil util({{"GameNFT", Bytes(R"({"abi": []})")}}, "", nullptr);
  EXPECT_FALSE(util.AddrMap.has_value());
  // A null list is replaced by an empty one, so EnabledNetworks() can be dereferenced without a
  // check.
  EXPECT_TRUE(util.EnabledNetworks()->empty());
}

// Covers text cut off in the middle, text that is no JSON and an empty file. The parser's own
// exception passes through the constructor, so no half-filled client comes into being. "[1, 2, 3]"
// above is different: it is valid JSON and merely has no members.
TEST(EthereumUtil, AFileThatIsNotJsonFailsTheConstructor) {
  for (const char* text : {"{\"abi\": [", "not json", ""}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(EthereumUtil({{"GameNFT", Bytes(text)}}, "", nullptr), nlohmann::json::parse_error);
  }
}

TEST(EthereumUtil, TickRunsQueuedCallbacksInOrderOnTheCallingThread) {
  EthereumUtil util({}, "", nullptr);
  std::vector<int> order;
  util.MainThreadCalls().CallInMainThread([&] { order.push_back(1); });
  std::thread worker([&] { util.MainThreadCalls().CallInMainThread([&] { order.push_back(2); }); });
  // Joining before the Tick fixes the order of the two entries. Both callbacks then run on the
  // test's thread, which is why the vector needs no lock.
  worker.join();
  EXPECT_TRUE(order.empty());
  util.Tick();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  // A callback runs once: the first Tick emptied the queue, so the second adds nothing.
  util.Tick();
  EXPECT_EQ(order.size(), 2u);
}

TEST(EthereumUtil, TheGameInstanceTicksItAndScriptsSeeItsOwnType) {
  // Registration comes before the instance is created, so that its scripts can name the type in
  // the instanceof check.
  GCore::RegisterPlatformTypes();
  nxdouble::RecordingNativeLib lib;
  auto util = std::make_shared<EthereumUtil>(EthereumUtil::Files{}, "", nullptr);
  int ticked = 0;
  // Queued before the instance exists; the callback stays with the client until the instance's
  // first Update ticks it.
  util->MainThreadCalls().CallInMainThread([&] { ++ticked; });
  auto modules = std::make_shared<GCore::JSManager::ScriptMap>();
  const std::string gi = "export function init(gi) { globalThis.gi = gi; }";
  (*modules)["gi.js"] = Bytes(gi);
  (*modules)["launch.js"] = Bytes("");
  GCore::GameInstance::Options options;
  options.InspectorPort = 0;
  auto instance = GCore::GameInstance::Create("{}", nullptr, nullptr, nullptr, util, modules, nullptr, nullptr, false,
                                              nullptr, false, options);
  instance->Update(0.1f);
  EXPECT_EQ(ticked, 1);
  // The text is a function expression. DoString runs it and gives back the elements of the
  // returned array by index.
  auto r = instance->JS->DoString(R"((function () {
    const e = gi.Etherenum;
    e.GasPrice = 30;
    return [e instanceof GCore.EthereumUtil, e.GasPrice];
  }))");
  EXPECT_TRUE(r.at(0).As<bool>());
  // The script works on the native object itself, so its write to GasPrice is visible here.
  EXPECT_EQ(util->GasPrice, 30);
  instance->Destroy();

  // Its line in the registry stands where the list puts it.
  auto names = AutoStaticCodeRegister::TypeNames();
  // A missing name gives names.size(), which is not less than any other position, so each name on
  // the left of a comparison must exist. The last comparison does this for GCore.RuntimeSystem,
  // which otherwise stands only on the right.
  auto at = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  EXPECT_LT(at("GCore.EthereumUtil"), at("GCore.GameInstance"));
  EXPECT_LT(at("GCore.GameInstance"), at("GCore.HtpServer"));
  EXPECT_LT(at("GCore.IRedisConnect"), at("GCore.JSManager"));
  EXPECT_LT(at("GCore.JSManager"), at("GCore.RuntimeSystem"));
  EXPECT_LT(at("GCore.RuntimeSystem"), static_cast<std::ptrdiff_t>(names.size()));
}

TEST(EthereumUtil, ScriptsReachTheQueriesAndTheOpaqueClient) {
  GCore::RegisterPlatformTypes();
  nxdouble::RecordingNativeLib lib;
  auto util = std::make_shared<EthereumUtil>(
      EthereumUtil::Files{{"addr", Bytes(R"({"local": {"host": "http://127.0.0.1:1"}, "name": "value"})")}}, "", nullptr);
  auto instance = InstanceOver(util);
  // n starts at -1, so a 0 proves that the callback ran and received an empty list. Nothing has to
  // listen at the host address, because creating a client sends no request.
  auto r = instance->JS->DoString(R"((function () {
    const e = gi.Etherenum;
    let n = -1;
    e.GetNFTLst('', (ids) => { n = ids.Count; });
    const w = e.GetWeb3('local');
    let err = '';
    try { e.GetWeb3('absent'); } catch (x) { err = String(x); }
    return [e.GetContractAddr('name'), n, w instanceof GCore.Web3Client, err];
  }))");
  EXPECT_EQ(r.at(0).As<std::string>(), "value");
  EXPECT_EQ(r.at(1).As<double>(), 0);  // an empty address answers inside the call
  EXPECT_TRUE(r.at(2).As<bool>());
  // The native out_of_range arrives in the script as a catchable error whose text names the
  // missing network.
  EXPECT_NE(r.at(3).As<std::string>().find("absent"), std::string::npos) << r.at(3).As<std::string>();
  EXPECT_EQ(util->GetWeb3("local")->Url(), "http://127.0.0.1:1");
  instance->Destroy();
}


TEST(EthereumUtil, ScriptsReadAndReplaceTheAddressAndContractMaps) {
  GCore::RegisterPlatformTypes();
  nxdouble::RecordingNativeLib lib;
  auto util = std::make_shared<EthereumUtil>(
      EthereumUtil::Files{{"addr", Bytes(R"({"bsc": {"host": "https://node"}, "market": "0xabc"})")},
                          {"GameNFT", Bytes(R"({"abi": [{"name": "getAllNfts"}]})")}},
      "", nullptr);
  auto instance = InstanceOver(util);
  // Reading a map gives the script a copy, so changing a member has no effect on the client until
  // a whole map is assigned. Assignment replaces and does not merge: after {Other: ...} the
  // GameNFT entry is gone.
  auto r = instance->JS->DoString(R"((function () {
    const e = gi.Etherenum;
    const a = e.AddrMap, c = e.ContractMap;
    const seen = [a.bsc.host, a.market, c.GameNFT.abi[0].name, Object.keys(c).join('+')];
    a.market = 'changed';  // the script's own copy
    const kept = e.GetContractAddr('market');
    e.AddrMap = {market: '0xdef', bsc: a.bsc};
    const replaced = e.GetContractAddr('market');
    e.ContractMap = {Other: {abi: []}};
    const names = Object.keys(e.ContractMap).join('+');
    let bad = '';
    try { e.ContractMap = [1, 2]; } catch (x) { bad = String(x.message); }
    e.AddrMap = null;
    return [seen.join('|'), kept, replaced, names, bad.includes('ContractMap must be an object'), e.AddrMap === null];
  }))");
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[0].As<std::string>(), "https://node|0xabc|getAllNfts|GameNFT");
  EXPECT_EQ(r[1].As<std::string>(), "0xabc");
  EXPECT_EQ(r[2].As<std::string>(), "0xdef");
  EXPECT_EQ(r[3].As<std::string>(), "Other");
  // An array is refused with an error that names the property, and the map set before stays in
  // place, as the check for "Other" below confirms.
  EXPECT_TRUE(r[4].As<bool>());
  EXPECT_TRUE(r[5].As<bool>());
  // Assigning null from the script leaves the optional empty, the same state as a client built
  // without an address file.
  EXPECT_FALSE(util->AddrMap.has_value());
  ASSERT_EQ(util->ContractMap.size(), 1u);
  EXPECT_TRUE(util->ContractMap.count("Other"));
  instance->Destroy();
}

}  // namespace
