#pragma once
// EthereumUtil: the game's read-only Ethereum client. Built once at game start from the
// contract description files of "contracts/" (file name -> UTF-8 JSON bytes): the file "addr"
// is the address map (networks with their "host" and contract entries, plus plain text
// members), every other file a contract description kept by its name. It keeps the list of
// enabled networks it is given (the same list, shared) and a main-thread call queue through
// which finished chain queries deliver their results; Tick runs that queue once per frame.
//
// This slice holds construction and Tick; the queries, the per-network JSON-RPC clients and the
// signing account come with the wallet work. A private key given here is not kept.
//
// Main thread only (the queue itself accepts work from any thread). The constructor throws the
// JSON reader's error (nlohmann::json::parse_error) for a file that is not JSON.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/net/ThreadCall.h"
#include "core/world/IEthereumClient.h"

namespace script {
template <class T> class Class;
}

namespace GCore {

class EthereumUtil : public IEthereumClient {
 public:
  using Json = nlohmann::ordered_json;
  using Files = std::map<std::string, std::vector<uint8_t>>;

  EthereumUtil(const Files& abifiles, const std::string& pkey, std::shared_ptr<std::vector<std::string>> netwroks);

  // Runs every queued result callback, in the order queued.
  void Tick() override;

  // The parsed address file "addr" (an object; its members only), absent without such a file.
  std::optional<Json> AddrMap;
  // Every other contract file, parsed (an object's members; a non-object gives an empty object).
  std::map<std::string, Json> ContractMap;
  int32_t GasPrice = 25;
  int32_t GasLimit = 2100000;

  // The queue finished queries hand their callbacks to (any thread).
  ThreadCall& MainThreadCalls() { return mTCall; }
  const std::shared_ptr<std::vector<std::string>>& EnabledNetworks() const { return mEnableNetworks; }

 private:
  ThreadCall mTCall;
  std::shared_ptr<std::vector<std::string>> mEnableNetworks;
};

void BindEthereumUtil(script::Class<EthereumUtil>& c);

}  // namespace GCore
