// EthereumUtil's NFT queries against a real local Ethereum node (Anvil) running GameNFT
// contracts compiled from tools/chain: the loops over networks and entries, two calls per entry
// strictly in turn, the sorted delivery at a later Tick, the filter of ListenNFTTransfer and the
// failures that end a query with one logged reason. A recording proxy in front of the node
// shows every JSON-RPC request the client sent.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "platform/wallet/Abi.h"
#include "platform/wallet/EthereumUtil.h"
#include "tests/support/chain/AnvilNode.h"

namespace {

using GCore::EthereumUtil;
using testsupport::AnvilNode;
using testsupport::Json;
using testsupport::RecordingRpcProxy;

const std::string kZero = "0x0000000000000000000000000000000000000000";

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Error lines of the engine's log while alive.
class LogErrors {
public:
    // The hook captures this, so the object must stay where it is and the hook must be gone before
    // the members are, which the destructor sees to. The lock allows a line to arrive on one
    // thread while the test reads on another.
    LogErrors() {
        mId = engine::Log::addHook([this](const std::string& text, const std::string&, engine::LogType type) {
            if (type != engine::LogType::Error) return;
            std::lock_guard<std::mutex> g(mLock);
            mLines.push_back(text);
        });
    }
    ~LogErrors() { engine::Log::removeHook(mId); }
    // Returns a copy, so the caller can index the lines without holding the lock.
    std::vector<std::string> Lines() const {
        std::lock_guard<std::mutex> g(mLock);
        return mLines;
    }

private:
    std::uint64_t mId = 0;
    mutable std::mutex mLock;
    std::vector<std::string> mLines;
};

// One node serves the whole suite, and what a test puts on the chain stays there for the next one.
// Tests keep apart by deploying their own contracts and asking for those addresses.
class ChainTest : public ::testing::Test {
protected:
    // Leaves sNode null where the node cannot run. SetUp then skips each test, so the bodies may
    // use sNode without a check.
    static void SetUpTestSuite() {
        if (!AnvilNode::Unavailable().empty()) return;
        sNode = new AnvilNode();
    }
    static void TearDownTestSuite() {
        delete sNode;
        sNode = nullptr;
    }
    // A skip or a fatal failure in SetUp keeps the test body from running.
    void SetUp() override {
        const std::string why = AnvilNode::Unavailable();
        if (!why.empty()) GTEST_SKIP() << "chain tests skipped: " << why;
        ASSERT_NE(sNode, nullptr);
        mOwner = sNode->Account(1);
    }

    // A GameNFT with these ids minted to owner; `authorised` picks those getAuthIds returns.
    std::string Deploy(const std::string& owner, const std::vector<std::pair<Json, bool>>& ids) {
        const std::string address = sNode->DeployGameNft();
        // Sends one transaction per id, in list order, and getAllNfts later answers in that order.
        // The id is Json so that it can also be decimal text for numbers too large for a C++
        // integer, as the id outside 64 bits below.
        for (const auto& [id, auth] : ids) sNode->Transact(address, sNode->Account(0), "mint", Json::array({owner, id, auth}));
        return address;
    }

    // Builds the two files the client needs: the address map under "addr" and the contract
    // description under "GameNFT", the name that entries refer to. The ABI is the compiled
    // contract's own, so selectors match what Deploy puts on the chain.
    static EthereumUtil::Files Files(const Json& addr) {
        Json nft = {{"abi", AnvilNode::CompiledGameNft()["abi"]}, {"bytecode", "0x00"}};
        return {{"addr", Bytes(addr.dump())}, {"GameNFT", Bytes(nft.dump())}};
    }

    static std::shared_ptr<std::vector<std::string>> Networks(std::vector<std::string> n) {
        return std::make_shared<std::vector<std::string>>(std::move(n));
    }

    // Ticks until done() or 60 s pass.
    template <class F>
    static bool TickUntil(EthereumUtil& util, F done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // done() is asked before each Tick, so a condition that already holds costs no Tick. The
        // result has to be asserted by the caller, since false means that the deadline passed.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            util.Tick();
            std::this_thread::yield();
        }
        return true;
    }

    // The contract member names the description to use. GetNFTLst passes over entries with another
    // name, which the tests use by giving "Market".
    static Json Entry(const std::string& address, const std::string& contract = "GameNFT") {
        return Json{{"address", address}, {"contract", contract}};
    }

    // Owned by the suite: created in SetUpTestSuite and deleted in TearDownTestSuite. Tests borrow
    // it.
    static AnvilNode* sNode;
    std::string mOwner;
};

AnvilNode* ChainTest::sNode = nullptr;

TEST_F(ChainTest, TwoEntriesDeliverTheSortedUnionAtALaterTickWithTwoCallsEachInTurn) {
    const std::string a = Deploy(mOwner, {{7, true}, {5, false}, {3, true}});
    const std::string b = Deploy(mOwner, {{3, true}, {1, true}});
    // Id 99 belongs to the same owner but is reachable only through entries the query must skip.
    // If one were read, 99 would show up in the result and further requests in the proxy's
    // records.
    const std::string other = Deploy(mOwner, {{99, true}});
    RecordingRpcProxy proxy(sNode->Url());
    const Json addr = {
        {"market", "0xabc"},
        {"local", {{"host", proxy.Url()}, {"A", Entry(a)}, {"notes", "text members are no entries"},
                   {"Other", Entry(other, "Market")}, {"B", Entry(b)}}},
        {"offline", {{"host", "http://127.0.0.1:1"}, {"C", Entry(other)}}},  // not enabled: never read
        {"textnet", "a network that is a text"},
    };
    // "textnet" is a text instead of an object and "absent" is not in the map at all. Both are
    // enabled, and neither may fail the query.
    EthereumUtil util(Files(addr), "", Networks({"local", "textnet", "absent"}));
    std::optional<std::vector<int64_t>> got;
    util.GetNFTLst(mOwner, [&](std::vector<int64_t> ids) { got = std::move(ids); });
    EXPECT_FALSE(got.has_value());  // never inside the call
    ASSERT_TRUE(TickUntil(util, [&] { return got.has_value(); }));
    // The first contract contributes 7 and 3, as 5 is not authorised, and the second 3 and 1.
    // Sorting gives 1, 3, 3, 7: an id found in two contracts is delivered twice.
    EXPECT_EQ(*got, (std::vector<int64_t>{1, 3, 3, 7}));

    const auto records = proxy.Records();
    // Two matching entries with two calls each make four requests, so the skipped entries and
    // networks cost none.
    ASSERT_EQ(records.size(), 4u);
    const Json& fn = AnvilNode::CompiledGameNft()["abi"];
    const auto data = [&](std::size_t i) { return records[i].request["params"][0]["data"].get<std::string>(); };
    const auto to = [&](std::size_t i) { return records[i].request["params"][0]["to"].get<std::string>(); };
    for (const auto& r : records) EXPECT_EQ(r.request["method"], "eth_call");
    // The order a, a, b, b shows that both calls for the first entry come before the first call
    // for the second.
    EXPECT_EQ(to(0), a);
    EXPECT_EQ(to(1), a);
    EXPECT_EQ(to(2), b);
    EXPECT_EQ(to(3), b);
    using GCore::abi::EncodeCall;
    using GCore::abi::FindEntry;
    using GCore::eth::ToHex;
    EXPECT_EQ(data(0), "0x" + ToHex(EncodeCall(FindEntry(fn, "function", "getAllNfts"), Json::array({mOwner}))));
    // getAuthIds gets exactly what getAllNfts answered, the unauthorised id among them.
    EXPECT_EQ(data(1), "0x" + ToHex(EncodeCall(FindEntry(fn, "function", "getAuthIds"), Json::array({Json::array({"7", "5", "3"})}))));
    // Decoded integers are decimal text, and the client passes them on in mint order; sorting
    // happens at delivery, not between the calls.
    EXPECT_EQ(data(3), "0x" + ToHex(EncodeCall(FindEntry(fn, "function", "getAuthIds"), Json::array({Json::array({"3", "1"})}))));
}

TEST_F(ChainTest, AnEmptyListStillCostsAGetAuthIdsCallAndNoEntryMeansNoCall) {
    // The token goes to another account, so the contract exists and answers, but its list for
    // mOwner is empty.
    const std::string a = Deploy(sNode->Account(2), {{4, true}});
    // Shared by the three blocks below, so its record count runs on: the first block makes two
    // requests, and the later ones check that it is still two.
    RecordingRpcProxy proxy(sNode->Url());
    {
        EthereumUtil util(Files({{"local", {{"host", proxy.Url()}, {"A", Entry(a)}}}}), "", Networks({"local"}));
        std::optional<std::vector<int64_t>> got;
        util.GetNFTLst(mOwner, [&](std::vector<int64_t> ids) { got = std::move(ids); });
        ASSERT_TRUE(TickUntil(util, [&] { return got.has_value(); }));
        EXPECT_TRUE(got->empty());
        EXPECT_EQ(proxy.Methods(), (std::vector<std::string>{"eth_call", "eth_call"}));
        const Json& fn = GCore::abi::FindEntry(AnvilNode::CompiledGameNft()["abi"], "function", "getAuthIds");
        // An empty array is still encoded as an argument, an offset word followed by a length of
        // zero.
        EXPECT_EQ(proxy.Records()[1].request["params"][0]["data"],
                  "0x" + GCore::eth::ToHex(GCore::abi::EncodeCall(fn, Json::array({Json::array()}))));
    }
    {
        // Only skipped entries: no remote call, an empty list at the next Tick.
        EthereumUtil util(Files({{"local", {{"host", proxy.Url()}, {"M", Entry(a, "Market")}}}}), "", Networks({"local"}));
        std::optional<std::vector<int64_t>> got;
        util.GetNFTLst(mOwner, [&](std::vector<int64_t> ids) { got = std::move(ids); });
        EXPECT_FALSE(got.has_value());
        // No network answer is awaited here, so a single Tick has to be enough.
        util.Tick();
        ASSERT_TRUE(got.has_value());
        EXPECT_TRUE(got->empty());
        EXPECT_EQ(proxy.Records().size(), 2u);
    }
    {
        // An empty address answers inside the call.
        EthereumUtil util(Files({{"local", {{"host", proxy.Url()}, {"A", Entry(a)}}}}), "", Networks({"local"}));
        std::optional<std::vector<int64_t>> got;
        util.GetNFTLst("", [&](std::vector<int64_t> ids) { got = std::move(ids); });
        ASSERT_TRUE(got.has_value());
        EXPECT_TRUE(got->empty());
        EXPECT_EQ(proxy.Records().size(), 2u);
    }
}

TEST_F(ChainTest, FailuresEndTheQueryLoggedWithoutACallback) {
    const std::string good = Deploy(mOwner, {{2, true}});
    const std::string paused = Deploy(mOwner, {{3, true}});
    // A paused contract reverts the read, and the revert reason "paused" must reach the log line.
    sNode->Transact(paused, sNode->Account(0), "setPaused", Json::array({true}));
    // The id is 2^64, valid as a uint256 on the chain but too large for the int64_t that the
    // callback delivers.
    const std::string huge = Deploy(mOwner, {{"18446744073709551616", true}});
    RecordingRpcProxy proxy(sNode->Url());
    RecordingRpcProxy malformed(sNode->Url());
    malformed.AnswerMalformed(true);
    // A second node, because stopping the shared one would break the other tests. Its URL is taken
    // while it runs and then leads to a port it no longer serves.
    AnvilNode stopped;
    const std::string stoppedUrl = stopped.Url();
    stopped.Stop();
    // The reason is a fragment that must appear in the logged line, so each case has to fail for
    // its own cause and not just fail somehow.
    struct Case {
        const char* what;
        Json addr;
        const char* reason;
    } cases[] = {
        // The good network answers first; its ids must not be delivered on their own.
        {"a reverted call", {{"local", {{"host", proxy.Url()}, {"A", Entry(good)}, {"P", Entry(paused)}}}}, "paused"},
        {"a stopped node", {{"local", {{"host", stoppedUrl}, {"A", Entry(good)}}}}, "eth_call to"},
        {"a malformed reply", {{"local", {{"host", malformed.Url()}, {"A", Entry(good)}}}}, "not a JSON-RPC answer"},
        {"an id outside 64 bits", {{"local", {{"host", proxy.Url()}, {"H", Entry(huge)}}}}, "outside signed 64 bits"},
        {"an entry without a contract", {{"local", {{"host", proxy.Url()}, {"A", Json{{"address", good}}}}}}, "contract"},
        {"a network without host", {{"local", {{"A", Entry(good)}}}}, "host"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Created anew for each case, so the lines of one case do not count in the next, and
        // declared before the client so that it outlives it.
        LogErrors errors;
        EthereumUtil util(Files(c.addr), "", Networks({"local"}));
        int calls = 0;
        util.GetNFTLst(mOwner, [&](std::vector<int64_t>) { ++calls; });
        // Waits for the log line, since no callback is expected. This works whether the failure is
        // logged inside GetNFTLst or during a later Tick.
        ASSERT_TRUE(TickUntil(util, [&] { return !errors.Lines().empty(); }));
        // Gives a wrongly queued callback or a second error the chance to appear before the counts
        // are checked.
        for (int i = 0; i < 3; ++i) util.Tick();
        EXPECT_EQ(calls, 0);
        ASSERT_EQ(errors.Lines().size(), 1u);
        EXPECT_NE(errors.Lines()[0].find("GetNFTLst"), std::string::npos) << errors.Lines()[0];
        EXPECT_NE(errors.Lines()[0].find(c.reason), std::string::npos) << errors.Lines()[0];
    }
}

TEST_F(ChainTest, ANodeThatNeverAnswersTimesOutAfterTheSetting) {
    const std::string a = Deploy(mOwner, {{1, true}});
    RecordingRpcProxy proxy(sNode->Url());
    proxy.HoldAnswers();
    // The engine with the short timeout must exist before the client is used, as the client takes
    // its timeout from the engine's settings. 300 ms is far below the 60 s of TickUntil, so the
    // timeout is what ends the wait.
    engine::Settings settings;
    settings.chainRpcTimeoutMs = 300;
    engine::Engine engine(settings);
    LogErrors errors;
    EthereumUtil util(Files({{"local", {{"host", proxy.Url()}, {"A", Entry(a)}}}}), "", Networks({"local"}));
    EXPECT_EQ(util.GetWeb3("local")->TimeoutMs(), 300);
    int calls = 0;
    util.GetNFTLst(mOwner, [&](std::vector<int64_t>) { ++calls; });
    ASSERT_TRUE(TickUntil(util, [&] { return !errors.Lines().empty(); }));
    EXPECT_EQ(calls, 0);
    EXPECT_NE(errors.Lines()[0].find("timed out"), std::string::npos) << errors.Lines()[0];
    // Only the first call went out: after the timeout there is neither a retry nor a getAuthIds
    // call.
    EXPECT_EQ(proxy.Records().size(), 1u);
}

TEST_F(ChainTest, ListenNFTTransferAsksOnceForTransfersFromOrToTheAddress) {
    const std::string a = Deploy(mOwner, {{11, true}});
    const std::string stranger = sNode->Account(3);
    // The chain now holds two Transfer events for this contract, the mint from zero to the owner
    // and this one from the owner to the stranger.
    sNode->Transact(a, mOwner, "transfer", Json::array({stranger, 11}));
    RecordingRpcProxy proxy(sNode->Url());
    EthereumUtil util(Files({{"local", {{"host", proxy.Url()}, {"A", Entry(a)}}}}), "", Networks({"local"}));
    LogErrors errors;
    util.ListenNFTTransfer(mOwner, "local", "A");
    ASSERT_TRUE(TickUntil(util, [&] { return proxy.Records().size() == 1; }));
    // Further Ticks show that the request is not repeated: the logs are asked for once, without
    // polling.
    for (int i = 0; i < 3; ++i) util.Tick();
    const auto records = proxy.Records();
    ASSERT_EQ(records.size(), 1u);
    const Json& req = records[0].request;
    EXPECT_EQ(req["method"], "eth_getLogs");
    const Json& filter = req["params"][0];
    EXPECT_EQ(filter["address"], a);
    EXPECT_EQ(filter["fromBlock"], "earliest");  // the client's default range: the whole chain
    EXPECT_EQ(filter["toBlock"], "latest");
    // Indexed addresses are compared as whole 32-byte topics, so the 40 digits get 24 zeros in
    // front.
    const std::string ownerTopic = "0x000000000000000000000000" + mOwner.substr(2);
    const Json either = Json::array({"0x" + std::string(64, '0'), ownerTopic});
    // Inside one position a match with either value is enough, but each position has to match. A
    // transfer therefore passes when sender and receiver are both among the zero address and the
    // owner.
    EXPECT_EQ(filter["topics"], Json::array({"0xddf252ad1be2c89b69c2b068fc378daa952ba7f163c4a11628f55a4df523b3ef", either, either}));
    // The node answered with the mint (zero -> owner) and not the transfer to the stranger
    // (owner -> stranger passes the sender filter but not the receiver filter).
    const Json logs = Json::parse(records[0].reply)["result"];
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0]["topics"][1], either[0]);
    EXPECT_EQ(logs[0]["topics"][2], ownerTopic);
    EXPECT_TRUE(errors.Lines().empty());

    // A network without the symbol is an error logged, not escaping.
    util.ListenNFTTransfer(mOwner, "local", "Missing");
    // There is no Tick in between, so the error was logged inside the call.
    ASSERT_EQ(errors.Lines().size(), 1u);
    EXPECT_NE(errors.Lines()[0].find("ListenNFTTransfer"), std::string::npos);
}

TEST_F(ChainTest, OneClientPerNetworkAndTheAccountAsSender) {
    const std::string a = Deploy(mOwner, {{6, true}});
    RecordingRpcProxy proxy(sNode->Url());
    const std::string key = "0x59c6995e998f97a5a0044966f0945389dc9e86dae88c7a8412f4603b6b78690d";  // development key 1
    EthereumUtil util(Files({{"local", {{"host", proxy.Url()}, {"A", Entry(a)}}}, {"name", "value"}}), key, Networks({"local"}));
    ASSERT_NE(util.Account(), nullptr);
    EXPECT_EQ(util.Account()->Address(), "0x70997970c51812dc3a010c7d01b50e0d17dc79c8");
    // The client is created once per network and handed out again, while GameNFT builds a new
    // contract object at each call. Those objects share the network's client.
    EXPECT_EQ(util.GetWeb3("local"), util.GetWeb3("local"));
    EXPECT_NE(util.GameNFT("local", "A"), util.GameNFT("local", "A"));
    EXPECT_EQ(util.GameNFT("local", "A")->Client(), util.GetWeb3("local"));
    EXPECT_EQ(util.GetContractAddr("name"), "value");
    EXPECT_EQ(util.GetContractAddr("absent"), "");
    // A name missing from the map gives an empty text, but a name that stands for a network is an
    // object, and its failed conversion to text reaches the caller.
    EXPECT_THROW(util.GetContractAddr("local"), nlohmann::json::type_error);
    EXPECT_THROW(util.GetWeb3("absent"), std::out_of_range);
    EXPECT_THROW(util.GameNFT("local", "Missing"), std::out_of_range);
    std::optional<std::vector<int64_t>> got;
    util.GetNFTLst(mOwner, [&](std::vector<int64_t> ids) { got = std::move(ids); });
    ASSERT_TRUE(TickUntil(util, [&] { return got.has_value(); }));
    EXPECT_EQ(*got, std::vector<int64_t>{6});
    // An eth_call is not signed, yet the account's address still goes along as the sender that the
    // contract sees.
    EXPECT_EQ(proxy.Records()[0].request["params"][0]["from"], "0x70997970c51812dc3a010c7d01b50e0d17dc79c8");

    // No network is enabled here and GetWeb3 still answers, so the enabled list does not restrict
    // direct access to a client.
    EthereumUtil keyless(Files({{"local", {{"host", proxy.Url()}}}}), "", Networks({}));
    EXPECT_EQ(keyless.Account(), nullptr);
    EXPECT_EQ(keyless.GetWeb3("local")->Account(), nullptr);
}

TEST_F(ChainTest, AQueryOutlivedByItsClientDeliversNothing) {
    const std::string a = Deploy(mOwner, {{8, true}});
    RecordingRpcProxy proxy(sNode->Url());
    // Lives outside the block because the callback refers to it; a callback that came late would
    // still write to a living variable.
    int calls = 0;
    {
        EthereumUtil util(Files({{"local", {{"host", proxy.Url()}, {"A", Entry(a)}}}}), "", Networks({"local"}));
        util.GetNFTLst(mOwner, [&](std::vector<int64_t>) { ++calls; });
    }
    // Gives the request up to 30 s to reach the proxy, so that the count is read after the query
    // has left the client's scope.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (proxy.Records().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_EQ(calls, 0);
}

}  // namespace
