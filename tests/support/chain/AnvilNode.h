#pragma once
// A throwaway local Ethereum node for tests: Anvil (tools/chain, installed by scripts/deps)
// started on 127.0.0.1 with an ephemeral port, its first unlocked account as the deployer, and
// the GameNFT contract compiled from tools/chain/GameNFT.sol. Unavailable() says why the node
// cannot run here (no Node, no installed packages); tests skip with that text.
//
// RecordingRpcProxy: a loopback HTTP server in front of a node that records every JSON-RPC
// request it forwards (in arrival order) and can answer with a malformed reply instead.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/wallet/Web3Client.h"

namespace httplib {
class Server;
}

namespace testsupport {

using Json = nlohmann::ordered_json;

class AnvilNode {
public:
    // Empty when Anvil can run here, else the reason.
    static std::string Unavailable();
    // {"abi": [...], "bytecode": "0x..."} of GameNFT, compiled once per process.
    static const Json& CompiledGameNft();

    // Starts the node; throws std::runtime_error when it does not come up within 60 s.
    AnvilNode();
    ~AnvilNode();
    AnvilNode(const AnvilNode&) = delete;
    AnvilNode& operator=(const AnvilNode&) = delete;

    std::string Url() const { return "http://127.0.0.1:" + std::to_string(mPort); }
    int Port() const { return mPort; }
    // Stops the node (idempotent); its port answers nothing afterwards.
    void Stop();

    Json Rpc(const std::string& method, Json params) const;
    // The node's unlocked account i (lower-case "0x" address).
    std::string Account(int i) const;
    // Sends a transaction from `from` and returns its receipt; throws when it reverts.
    Json Send(const std::string& from, Json tx) const;
    // Deploys GameNFT from account 0; its address.
    std::string DeployGameNft() const;
    // Calls GameNFT's function name with args in a transaction from `from`.
    Json Transact(const std::string& contract, const std::string& from, const std::string& name, const Json& args) const;

private:
    int mPid = -1;
    int mPort = 0;
    int mOut = -1;
    std::thread mDrain;
    std::shared_ptr<GCore::Web3Client> mClient;
};

struct RpcRecord {
    Json request;
    std::string reply;
};

class RecordingRpcProxy {
public:
    explicit RecordingRpcProxy(std::string upstreamUrl);
    ~RecordingRpcProxy();
    RecordingRpcProxy(const RecordingRpcProxy&) = delete;
    RecordingRpcProxy& operator=(const RecordingRpcProxy&) = delete;

    std::string Url() const { return "http://127.0.0.1:" + std::to_string(mPort); }
    std::vector<RpcRecord> Records() const;
    // The JSON-RPC methods of the recorded requests, in order.
    std::vector<std::string> Methods() const;
    // From now on, answer every request with a body that is not JSON (nothing is forwarded).
    void AnswerMalformed(bool on) { mMalformed = on; }
    // From now on, hold every request unanswered until the proxy goes away.
    void HoldAnswers() { mHold = true; }

private:
    std::string mUpstream;
    std::unique_ptr<httplib::Server> mServer;
    int mPort = 0;
    std::atomic<bool> mMalformed{false};
    std::atomic<bool> mHold{false};
    bool mStopping = false;
    std::condition_variable mReleased;
    mutable std::mutex mLock;
    std::vector<RpcRecord> mRecords;
    std::thread mThread;
};

}  // namespace testsupport
