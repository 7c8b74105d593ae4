/*
 * Loads contract descriptions and an address map, then uses them to run read-only contract queries
 * against several networks. A query starts on the main thread, hands each request to RunRemote,
 * and continues in a callback that a later Tick takes from the queue. GetNFTLst is a chain of such
 * steps whose position is kept in a shared NftQuery, while ListenNFTTransfer needs a single
 * request. Worker threads reach the client only through the shared Relay, which the destructor
 * disconnects.
 */
#include "platform/wallet/EthereumUtil.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "core/script/Bind.h"
#include "launcher/script/JsonValue.h"
#include "engine/Engine.h"
#include "engine/JsonBounds.h"
#include "engine/Log.h"
#include "platform/wallet/Abi.h"

namespace GCore {

// The lock guards target. A worker holds it while queueing, and the destructor takes it to clear
// the pointer, so the queue cannot be destroyed halfway through a hand-over.
struct EthereumUtil::Relay {
  std::mutex lock;
  ThreadCall* target = nullptr;  // null once the client has gone
};

namespace {

// An object's members; any other JSON value has none.
EthereumUtil::Json MembersOf(EthereumUtil::Json value) {
  return value.is_object() ? std::move(value) : EthereumUtil::Json::object();
}

// The result refers into obj, so it is valid only while obj lives and stays unmodified. The text
// in what serves only to build the error message.
const EthereumUtil::Json& MemberOf(const EthereumUtil::Json& obj, const std::string& key, const char* what) {
  if (!obj.is_object()) throw std::out_of_range(std::string(what) + " is not an object");
  auto it = obj.find(key);
  if (it == obj.end()) throw std::out_of_range(std::string(what) + " has no member \"" + key + "\"");
  return *it;
}

long RpcTimeoutMs() {
  const engine::Engine* e = engine::Engine::tryCurrent();
  return e ? e->settings().chainRpcTimeoutMs : Web3Client::kDefaultTimeoutMs;
}

}  // namespace

EthereumUtil::EthereumUtil(const Files& abifiles, const std::string& pkey,
                           std::shared_ptr<std::vector<std::string>> netwroks)
    : mRelay(std::make_shared<Relay>()) {
  // The relay keeps the address of a member, which stays correct because the class cannot be
  // copied or moved.
  mRelay->target = &mTCall;
  if (!pkey.empty()) mAccount = std::make_shared<const eth::EthAccount>(pkey);
  // The list is shared, not copied, so later changes by its owner count from the next GetNFTLst
  // on. A null list becomes an empty one, which enables no network.
  mEnableNetworks = netwroks ? std::move(netwroks) : std::make_shared<std::vector<std::string>>();
  for (const auto& [name, bytes] : abifiles) {
    const std::string text(bytes.begin(), bytes.end());
    Json parsed = Json::parse(text);  // throws the reader's error for a file that is not JSON
    engine::requireJsonDepth(parsed, "contract file " + name);
    if (name == "addr") {
      AddrMap = MembersOf(std::move(parsed));
    } else {
      ContractMap[name] = MembersOf(std::move(parsed));
    }
  }
}

EthereumUtil::~EthereumUtil() {
  // This runs before any member is destroyed. It waits for a worker that is just queueing its
  // result; workers finishing later see null and drop theirs.
  std::lock_guard<std::mutex> g(mRelay->lock);
  mRelay->target = nullptr;
}

std::shared_ptr<Web3Client> EthereumUtil::GetWeb3(const std::string& network) {
  // A cached client is returned before the address map is looked at, so a changed "host" or
  // timeout setting does not affect a network that already has its client.
  auto found = mNetworkWeb3.find(network);
  if (found != mNetworkWeb3.end()) return found->second;
  if (!AddrMap) throw std::out_of_range("there is no address map");
  const Json& net = MemberOf(*AddrMap, network, "the address map");
  const Json& host = MemberOf(net, "host", ("network " + network).c_str());
  auto client = std::make_shared<Web3Client>(host.get<std::string>(), mAccount, RpcTimeoutMs());
  mNetworkWeb3.emplace(network, client);
  return client;
}

std::shared_ptr<ContractHandle> EthereumUtil::GameNFT(const std::string& network, const std::string& symbol) {
  auto client = GetWeb3(network);
  auto contract = ContractMap.find("GameNFT");
  if (contract == ContractMap.end()) throw std::out_of_range("there is no contract file \"GameNFT\"");
  const std::string abiText = MemberOf(contract->second, "abi", "the contract file \"GameNFT\"").dump();
  const Json& entry = MemberOf(MemberOf(*AddrMap, network, "the address map"), symbol, ("network " + network).c_str());
  const std::string address = MemberOf(entry, "address", ("entry " + network + "." + symbol).c_str()).get<std::string>();
  return std::make_shared<ContractHandle>(std::move(client), abiText, address);
}

std::string EthereumUtil::GetContractAddr(const std::string& name) const {
  if (!AddrMap) throw std::out_of_range("there is no address map");
  auto it = AddrMap->find(name);
  // An unknown name gives an empty text, whereas a missing map throws.
  if (it == AddrMap->end()) return {};
  return it->get<std::string>();  // a network object fails with the reader's type error
}

void EthereumUtil::Tick() { mTCall.Tick(); }

void EthereumUtil::RunRemote(std::shared_ptr<Web3Client> client, std::string method, Json params,
                             std::function<void(Json)> onResult, std::function<void(const std::string&)> onFailure) {
  // The task captures the relay and the client by shared pointer but never this object, which may
  // be gone before the request ends. The request runs without the lock, so a slow node does not
  // hold up the destructor. Exactly one of the two callbacks is prepared, and it is queued for the
  // main thread, or dropped when the target is null.
  ThreadCall::CallInThread([relay = mRelay, client = std::move(client), method = std::move(method),
                            params = std::move(params), onResult = std::move(onResult),
                            onFailure = std::move(onFailure)]() mutable {
    std::function<void()> next;
    try {
      Json result = client->Request(method, std::move(params));
      next = [onResult = std::move(onResult), result = std::move(result)]() mutable { onResult(std::move(result)); };
    } catch (const std::exception& e) {
      next = [onFailure = std::move(onFailure), why = std::string(e.what())] { onFailure(why); };
    }
    std::lock_guard<std::mutex> g(relay->lock);
    if (relay->target) relay->target->CallInMainThread(std::move(next));
  });
}

// One GetNFTLst in flight: the loops over networks and entries, advanced one remote call at a
// time on the main thread.
struct EthereumUtil::NftQuery : std::enable_shared_from_this<NftQuery> {
  // Not owned. The query's steps run either straight from GetNFTLst or through this client's own
  // queue.
  EthereumUtil* util = nullptr;
  std::string addr;
  NftCallback cb;
  std::vector<int64_t> res;
  std::vector<std::string> networks;  // enabled networks of the map, in the map's order
  // Together, net, key and keysRead are the place where Advance resumes. The index key names the
  // next entry to examine, and keysRead tells whether keys already belongs to the current network.
  std::size_t net = 0;
  std::vector<std::string> keys;  // entry keys of the current network
  std::size_t key = 0;
  bool keysRead = false;

  // Only logs. The query ends because the failing path starts no further step, so the last shared
  // pointer to it goes away and cb is never called.
  void Fail(const std::string& why) { engine::Log::error("GetNFTLst(" + addr + ") failed: " + why); }

  // Runs up to the next remote call (or the end); failures end the query logged.
  void Advance() {
    try {
      while (net < networks.size()) {
        const std::string& network = networks[net];
        if (!keysRead) {
          keys.clear();
          const Json& value = (*util->AddrMap)[network];
          // A network whose value is not an object yields no keys and is passed over.
          if (value.is_object())
            for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(it.key());
          key = 0;
          keysRead = true;
        }
        while (key < keys.size()) {
          const Json& item = (*util->AddrMap)[network][keys[key]];
          // Moved on before the checks, so that both a skipped entry and a resumed query continue
          // with the following one; from here the current entry is keys[key - 1]. With entries
          // host, A and B, the call for A leaves key at 2, and the next Advance begins at B.
          ++key;
          // Plain texts such as "host" sit beside the contract entries. Any other entry must be an
          // object with a "contract" text, or the whole query fails.
          if (item.is_string()) continue;
          const std::string contract = MemberOf(item, "contract", ("entry " + network + "." + keys[key - 1]).c_str()).get<std::string>();
          if (contract != "GameNFT") continue;
          Call(util->GameNFT(network, keys[key - 1]));
          // Leaves both loops while the request is under way. Its callback calls Advance again, so
          // contracts are queried strictly one after another.
          return;
        }
        ++net;
        keysRead = false;
      }
      // Results arrive contract by contract, so {9, 3} followed by {7} is delivered as {3, 7, 9}.
      // Repeated ids are kept. Delivery goes through the queue even when no contract was found, so
      // cb does not run inside GetNFTLst for a non-empty address.
      std::sort(res.begin(), res.end());
      util->mTCall.CallInMainThread([cb = std::move(cb), res = std::move(res)]() mutable {
        if (cb) cb(std::move(res));
      });
    } catch (const std::exception& e) {
      Fail(e.what());
    }
  }

  void Call(std::shared_ptr<ContractHandle> contract) {
    // Every callback holds self, which keeps the query alive between steps, when nothing else
    // refers to it. Two requests follow each other: getAllNfts gives the ids for addr, and
    // getAuthIds receives those ids and returns the ones to collect.
    auto self = shared_from_this();
    Json params = contract->CallParams("getAllNfts", Json::array({addr}));
    util->RunRemote(contract->Client(), "eth_call", std::move(params),
        [self, contract](Json result) {
          try {
            Json ids = contract->DecodeResult("getAllNfts", result).at(0);
            // The converted number is discarded; the call is made for its exception, which ends
            // the query before the second request is sent.
            for (const auto& id : ids) abi::ToInt64(id);  // each id must be a signed 64-bit value
            Json params = contract->CallParams("getAuthIds", Json::array({ids}));
            self->util->RunRemote(contract->Client(), "eth_call", std::move(params),
                [self, contract](Json result) {
                  try {
                    const Json auth = contract->DecodeResult("getAuthIds", result).at(0);
                    // Collected apart from res, so a value that does not convert leaves res
                    // untouched.
                    std::vector<int64_t> got;
                    for (const auto& id : auth) got.push_back(abi::ToInt64(id));
                    self->res.insert(self->res.end(), got.begin(), got.end());
                  } catch (const std::exception& e) {
                    self->Fail(std::string("getAuthIds: ") + e.what());
                    return;
                  }
                  // Outside the try block on purpose of labelling: Advance catches and logs its
                  // own errors, which would otherwise risk being reported under getAuthIds.
                  self->Advance();
                },
                [self](const std::string& why) { self->Fail(why); });
          } catch (const std::exception& e) {
            self->Fail(std::string("getAllNfts: ") + e.what());
          }
        },
        [self](const std::string& why) { self->Fail(why); });
  }
};

void EthereumUtil::GetNFTLst(const std::string& addr, NftCallback cb) {
  if (addr.empty()) {
    if (cb) cb({});
    return;
  }
  // Must be made by make_shared, since Call relies on shared_from_this.
  auto q = std::make_shared<NftQuery>();
  q->util = this;
  q->addr = addr;
  q->cb = std::move(cb);
  if (!AddrMap) {
    q->Fail("there is no address map");
    return;
  }
  // Walking the map rather than the list gives the map's order, visits a network once even if the
  // list repeats it, and ignores listed names the map lacks.
  for (auto it = AddrMap->begin(); it != AddrMap->end(); ++it)
    if (std::find(mEnableNetworks->begin(), mEnableNetworks->end(), it.key()) != mEnableNetworks->end())
      q->networks.push_back(it.key());
  q->Advance();
}

void EthereumUtil::ListenNFTTransfer(const std::string& addr, const std::string& net, const std::string& symbol) {
  const std::string where = "ListenNFTTransfer(" + addr + ", " + net + ", " + symbol + ") failed: ";
  try {
    auto contract = GameNFT(net, symbol);
    const Json either = Json::array({"0x0000000000000000000000000000000000000000", addr});
    Json filter = contract->LogFilter("Transfer", {{either[0], either[1]}, {either[0], either[1]}});
    // The callbacks capture the contract handle and the message prefix, not this client.
    RunRemote(contract->Client(), "eth_getLogs", std::move(filter),
        [contract, where](Json logs) {
          try {
            if (!logs.is_array()) throw std::invalid_argument("the result is not a list of logs");
            const Json& ev = abi::FindEntry(contract->Abi(), "event", "Transfer");
            // Decoding serves as a check here: the first log that does not decode throws, which
            // stops the loop and logs one line.
            for (const auto& log : logs) abi::DecodeLog(ev, log);
          } catch (const std::exception& e) {
            engine::Log::error(where + e.what());
          }
        },
        [where](const std::string& why) { engine::Log::error(where + why); });
  } catch (const std::exception& e) {
    engine::Log::error(where + e.what());
  }
}

void BindEthereumUtil(script::Class<EthereumUtil>& c) {
  c.Ctor<EthereumUtil::Files, std::string, std::shared_ptr<std::vector<std::string>>>()
      .Base<IEthereumClient>()
      .Method("GetWeb3", &EthereumUtil::GetWeb3)
      .Method("GameNFT", &EthereumUtil::GameNFT)
      .Method("GetNFTLst", &EthereumUtil::GetNFTLst)
      .Method("ListenNFTTransfer", &EthereumUtil::ListenNFTTransfer)
      .Method("GetContractAddr", &EthereumUtil::GetContractAddr)
      .Method("Tick", &EthereumUtil::Tick)
      .Field("GasPrice", &EthereumUtil::GasPrice)
      .Field("GasLimit", &EthereumUtil::GasLimit)
      // The maps as plain script values; null when the address map is absent.
      .Property(
          "AddrMap",
          [](EthereumUtil& e) { return Client::JsonValue{e.AddrMap ? nlohmann::json::parse(e.AddrMap->dump()) : nlohmann::json()}; },
          [](EthereumUtil& e, Client::JsonValue v) {
            if (v.value.is_null())
              e.AddrMap.reset();
            else
              e.AddrMap = EthereumUtil::Json::parse(v.value.dump());
          })
      .Property(
          "ContractMap",
          [](EthereumUtil& e) {
            nlohmann::json out = nlohmann::json::object();
            for (const auto& [name, abi] : e.ContractMap) out[name] = nlohmann::json::parse(abi.dump());
            return Client::JsonValue{std::move(out)};
          },
          [](EthereumUtil& e, Client::JsonValue v) {
            if (!v.value.is_null() && !v.value.is_object()) throw std::invalid_argument("ContractMap must be an object");
            // Built completely before it replaces ContractMap, so an exception on the way leaves
            // the old map in place. Null gives an empty map.
            std::map<std::string, EthereumUtil::Json> next;
            if (v.value.is_object())
              for (const auto& [name, abi] : v.value.items()) next[name] = EthereumUtil::Json::parse(abi.dump());
            e.ContractMap = std::move(next);
          });
}

// Scripts hold the client and the contract handles as opaque objects: no members.
void BindWeb3Client(script::Class<Web3Client>&) {}
void BindContractHandle(script::Class<ContractHandle>&) {}

}  // namespace GCore
