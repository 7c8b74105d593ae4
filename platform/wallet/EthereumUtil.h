#pragma once
// EthereumUtil: the game's read-only Ethereum client. Built once at game start from the
// contract description files of "contracts/" (file name -> UTF-8 JSON bytes): the file "addr"
// is the address map (networks with their "host" and contract entries, plus plain text
// members), every other file a contract description kept by its name. It keeps the list of
// enabled networks it is given (the same list, shared), one JSON-RPC client per network made on
// first use, and a main-thread call queue through which finished chain queries deliver their
// results; Tick runs that queue once per frame.
//
// The queries (GetNFTLst, ListenNFTTransfer) start on the calling (main) thread, run each
// remote call on a pool thread and resume on the main thread at the next Tick. A query that
// fails (a missing map entry, an unreachable node, the node's error, an output that does not
// decode into signed 64-bit integers) ends without its callback and logs one error line with
// the reason; nothing gathered so far is delivered. A private key is kept only inside the
// signing account and is never logged.
//
// Main thread only (the queue itself accepts work from any thread). The constructor throws the
// JSON reader's error (nlohmann::json::parse_error) for a file that is not JSON and
// std::invalid_argument for a private key that is not one.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/net/ThreadCall.h"
#include "core/world/IEthereumClient.h"
#include "platform/wallet/EthCrypto.h"
#include "platform/wallet/Web3Client.h"

namespace script {
template <class T> class Class;
}

namespace GCore {

class EthereumUtil : public IEthereumClient {
 public:
  using Json = nlohmann::ordered_json;
  using Files = std::map<std::string, std::vector<uint8_t>>;
  using NftCallback = std::function<void(std::vector<int64_t>)>;

  EthereumUtil(const Files& abifiles, const std::string& pkey, std::shared_ptr<std::vector<std::string>> netwroks);
  ~EthereumUtil() override;
  EthereumUtil(const EthereumUtil&) = delete;
  EthereumUtil& operator=(const EthereumUtil&) = delete;

  // The network's JSON-RPC client, made on first use from AddrMap[network]["host"]. Throws for a
  // network the map lacks, a map without the network's "host" text, or no map at all.
  std::shared_ptr<Web3Client> GetWeb3(const std::string& network);
  // A new handle of the GameNFT contract AddrMap[network][symbol]["address"] on that network.
  std::shared_ptr<ContractHandle> GameNFT(const std::string& network, const std::string& symbol);
  // Every NFT id that the GameNFT contracts of the enabled networks authorise for addr, sorted
  // ascending, to cb at a later Tick; an empty addr calls cb at once with an empty list.
  void GetNFTLst(const std::string& addr, NftCallback cb);
  // Asks the network once for the contract's Transfer logs from or to addr (or the zero address)
  // and decodes them; the logs are dropped.
  void ListenNFTTransfer(const std::string& addr, const std::string& net, const std::string& symbol);
  // The text stored under name at the top level of the address map; empty when absent. Throws
  // the JSON reader's type error for a member that is not a text, and without an address map.
  std::string GetContractAddr(const std::string& name) const;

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
  // The signing account made from the private key; null without one.
  const std::shared_ptr<const eth::EthAccount>& Account() const { return mAccount; }

  // Where finished remote calls go back to; shared with the pool threads so that one finishing
  // after this object has gone finds nobody to hand its result to.
  struct Relay;

 private:
  struct NftQuery;
  void RunRemote(std::shared_ptr<Web3Client> client, std::string method, Json params,
                 std::function<void(Json)> onResult, std::function<void(const std::string&)> onFailure);

  ThreadCall mTCall;
  std::map<std::string, std::shared_ptr<Web3Client>> mNetworkWeb3;
  std::shared_ptr<const eth::EthAccount> mAccount;
  std::shared_ptr<std::vector<std::string>> mEnableNetworks;
  std::shared_ptr<Relay> mRelay;
};

void BindEthereumUtil(script::Class<EthereumUtil>& c);
void BindWeb3Client(script::Class<Web3Client>& c);
void BindContractHandle(script::Class<ContractHandle>& c);

}  // namespace GCore
