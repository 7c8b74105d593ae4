/*
 * Runs a local Anvil process for tests, talks JSON-RPC to it, and can put a recording HTTP proxy
 * in front of a node. The constructor spawns the binary with its output on a pipe, reads the port
 * from that text, then starts a thread that drains the pipe and a client for the port. Account,
 * Send, DeployGameNft and Transact reach the node through Rpc, and the last two take bytecode and
 * ABI from the cached compile result. The proxy works apart from the node class: its handlers run
 * on server threads and share the record list and the stopping flag with the test under one mutex.
 */
#include "tests/support/chain/AnvilNode.h"

#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <stdexcept>

#include "platform/wallet/Abi.h"

extern char** environ;

namespace testsupport {

namespace {

const std::string kTools = GH_CHAIN_TOOLS;

std::string AnvilBinary() { return kTools + "/node_modules/@foundry-rs/anvil-linux-amd64/bin/anvil"; }

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string all = path;
    std::size_t at = 0;
    // With "/a:/b" the first pass tries "/a/node" and moves to 3, the second tries "/b/node" and
    // moves to 6, past the size of 5. The <= also lets an empty entry after a final colon be
    // tried, which means the current directory.
    while (at <= all.size()) {
        std::size_t end = all.find(':', at);
        if (end == std::string::npos) end = all.size();
        const std::filesystem::path candidate = std::filesystem::path(all.substr(at, end - at)) / program;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        at = end + 1;
    }
    return false;
}

// Output of a command (stdout only); throws when it exits other than 0.
std::string Capture(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), &::pclose);
    if (!pipe) throw std::runtime_error("cannot run " + command);
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe.get())) > 0) out.append(buf, n);
    // release() takes the stream from the unique_ptr, so that its deleter does not close it a
    // second time. The status is the raw wait status: a command that exits with 1 is reported as
    // 256.
    const int status = ::pclose(pipe.release());
    if (status != 0) throw std::runtime_error(command + " failed with status " + std::to_string(status));
    return out;
}

}  // namespace

std::string AnvilNode::Unavailable() {
    if (!OnPath("node")) return "Node is not installed (scripts/deps installs the nodejs package)";
    if (::access(AnvilBinary().c_str(), X_OK) != 0)
        return "Anvil is not installed in tools/chain (scripts/deps runs npm ci there)";
    if (!std::filesystem::exists(kTools + "/node_modules/solc")) return "solc is not installed in tools/chain";
    return {};
}

const Json& AnvilNode::CompiledGameNft() {
    // If the compile or the parse throws, the static stays uninitialised and the next call tries
    // again.
    static const Json compiled = Json::parse(Capture("node '" + kTools + "/chain.js' compile '" + kTools + "/GameNFT.sol'"));
    return compiled;
}

AnvilNode::AnvilNode() {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both streams go to the one pipe, so the port line is found on either, and error text ends up
    // in the exception messages below.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string bin = AnvilBinary();
    // Port 0 lets the system pick a free port, which is why the real one has to be read from the
    // output.
    std::vector<std::string> args = {bin, "--host", "127.0.0.1", "--port", "0", "--accounts", "4"};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change between here and the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, bin.c_str(), &actions, nullptr, argv.data(), environ);
    // The parent's write end is closed next, whether or not the spawn worked. Left open, it would
    // keep reads on the pipe from ever seeing end of file after the node exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        throw std::runtime_error("cannot start " + bin);
    }
    // Set before the wait, because Stop works from these two members. A constructor that throws
    // gets no destructor call, so the failure paths below call Stop themselves.
    mPid = pid;
    mOut = fds[0];
    // Read its output until it names the port it listens on.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string seen;
    const std::regex listening("Listening on 127\\.0\\.0\\.1:([0-9]+)");
    std::smatch m;
    while (!std::regex_search(seen, m, listening)) {
        // Worked out anew on each pass, so the 60 s cover the whole start: after 20 s of output,
        // poll waits at most another 40 s.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{mOut, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
            Stop();
            throw std::runtime_error("Anvil did not start: " + seen);
        }
        char buf[4096];
        const ssize_t n = ::read(mOut, buf, sizeof buf);
        if (n <= 0) {
            Stop();
            throw std::runtime_error("Anvil ended before it listened: " + seen);
        }
        seen.append(buf, static_cast<std::size_t>(n));
    }
    mPort = std::stoi(m[1].str());
    // Keep reading what it logs so that it never blocks on a full pipe.
    mDrain = std::thread([fd = mOut] {
        char buf[4096];
        // Ends at end of file, once the node has exited and its side of the pipe is closed. Stop
        // counts on this to join the thread.
        while (::read(fd, buf, sizeof buf) > 0) {
        }
    });
    mClient = std::make_shared<GCore::Web3Client>(Url(), nullptr, 30000);
}

AnvilNode::~AnvilNode() { Stop(); }

// The order matters. The process is ended and reaped first, which ends the drain thread's read;
// the thread is joined next; only then is the descriptor closed, as the thread reads it until that
// point. The resets to -1 make a second call do nothing.
void AnvilNode::Stop() {
    if (mPid > 0) {
        ::kill(mPid, SIGTERM);
        int status = 0;
        ::waitpid(mPid, &status, 0);
        mPid = -1;
    }
    if (mDrain.joinable()) mDrain.join();
    if (mOut >= 0) {
        ::close(mOut);
        mOut = -1;
    }
}

Json AnvilNode::Rpc(const std::string& method, Json params) const { return mClient->Request(method, std::move(params)); }

// The node is started with 4 accounts, so i runs from 0 to 3; at() throws beyond that.
std::string AnvilNode::Account(int i) const { return Rpc("eth_accounts", Json::array()).at(i).get<std::string>(); }

Json AnvilNode::Send(const std::string& from, Json tx) const {
    // Replaces a "from" already in tx. No signature is needed, since the node holds the account
    // unlocked.
    tx["from"] = from;
    const Json hash = Rpc("eth_sendTransaction", Json::array({tx}));
    // The node mines each transaction at once, but its receipt may show up a moment later.
    Json receipt;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
        receipt = Rpc("eth_getTransactionReceipt", Json::array({hash}));
        if (receipt.is_null()) std::this_thread::yield();
    } while (receipt.is_null() && std::chrono::steady_clock::now() < deadline);
    // Covers a receipt that is still null after 30 s as well as a reverted transaction, whose
    // status is "0x0".
    if (!receipt.is_object() || receipt["status"] != "0x1") throw std::runtime_error("transaction failed: " + receipt.dump());
    return receipt;
}

std::string AnvilNode::DeployGameNft() const {
    // A transaction without "to" creates a contract, and its receipt carries the new address.
    return Send(Account(0), Json{{"data", CompiledGameNft()["bytecode"]}})["contractAddress"].get<std::string>();
}

Json AnvilNode::Transact(const std::string& contract, const std::string& from, const std::string& name, const Json& args) const {
    const Json& fn = GCore::abi::FindEntry(CompiledGameNft()["abi"], "function", name);
    return Send(from, Json{{"to", contract}, {"data", "0x" + GCore::eth::ToHex(GCore::abi::EncodeCall(fn, args))}});
}

RecordingRpcProxy::RecordingRpcProxy(std::string upstreamUrl) : mUpstream(std::move(upstreamUrl)), mServer(std::make_unique<httplib::Server>()) {
    mServer->Post("/", [this](const httplib::Request& req, httplib::Response& res) {
        std::string reply;
        if (mHold) {
            std::unique_lock<std::mutex> g(mLock);
            // Recorded before the wait with an empty reply, so a test can see that the request
            // arrived. The wait gives up the mutex, which leaves Records() and other handlers free
            // to run. A body that is not JSON is stored as a discarded value instead of throwing.
            mRecords.push_back({Json::parse(req.body, nullptr, false), ""});
            mReleased.wait(g, [this] { return mStopping; });
            res.status = 503;
            return;
        }
        if (mMalformed) {
            // Cut off after "result", so a JSON parser fails on it.
            reply = "{\"jsonrpc\": \"2.0\", \"id\": 1, \"result\": ";
        } else {
            httplib::Client upstream(mUpstream);
            upstream.set_read_timeout(30, 0);
            auto r = upstream.Post("/", req.body, "application/json");
            if (!r) {
                res.status = 502;
                return;
            }
            reply = r->body;
        }
        {
            std::lock_guard<std::mutex> g(mLock);
            // Added once the reply is known but before it is sent, so a client that has its answer
            // finds the record. Requests answered with 502 leave no entry.
            mRecords.push_back({Json::parse(req.body, nullptr, false), reply});
        }
        res.set_content(reply, "application/json");
    });
    mPort = mServer->bind_to_any_port("127.0.0.1");
    if (mPort <= 0) throw std::runtime_error("the proxy cannot bind");
    mThread = std::thread([this] { mServer->listen_after_bind(); });
    while (!mServer->is_running()) std::this_thread::yield();
}

RecordingRpcProxy::~RecordingRpcProxy() {
    {
        // Held handlers must be woken before the join, because the server's thread waits for its
        // running handlers to end. Setting the flag under the lock keeps a handler that is just
        // about to wait from missing the wake-up.
        std::lock_guard<std::mutex> g(mLock);
        mStopping = true;
    }
    mReleased.notify_all();
    mServer->stop();
    if (mThread.joinable()) mThread.join();
}

std::vector<RpcRecord> RecordingRpcProxy::Records() const {
    std::lock_guard<std::mutex> g(mLock);
    return mRecords;
}

std::vector<std::string> RecordingRpcProxy::Methods() const {
    std::vector<std::string> out;
    // A request object without "method" gives an empty string, which keeps the indexes in step
    // with Records().
    for (const auto& r : Records()) out.push_back(r.request.value("method", std::string()));
    return out;
}

}  // namespace testsupport
