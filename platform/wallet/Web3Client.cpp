/*
 * Sends JSON-RPC requests to an Ethereum node and translates contract calls and event queries to
 * and from them. Request() does the whole exchange: it posts one body, then checks the transfer,
 * the HTTP status and the JSON answer in that order before handing back the result. ContractHandle
 * looks up a function or event in its ABI, builds the parameters, passes them to the client and
 * decodes what returns. Building and decoding are separate methods, so a caller can also send the
 * request itself.
 */
#include "platform/wallet/Web3Client.h"

#include <curl/curl.h>

#include <atomic>
#include <stdexcept>

#include "platform/wallet/Abi.h"

namespace GCore {

namespace {

// A node's answer larger than this is refused rather than held in memory.
constexpr std::size_t kMaxReply = 64u << 20;

struct Reply {
    std::string body;
    bool tooLarge = false;
};

// The libcurl write callback, called once per arriving chunk. Returning 0 for a chunk that has
// bytes makes libcurl abort the transfer, and tooLarge records why. A body of exactly 67108864
// bytes still passes; one byte more is refused.
size_t Collect(char* data, size_t size, size_t n, void* user) {
    auto* r = static_cast<Reply*>(user);
    if (r->body.size() + size * n > kMaxReply) {
        r->tooLarge = true;
        return 0;
    }
    r->body.append(data, size * n);
    return size * n;
}

// Shared by all clients and atomic, so requests made on several threads get different ids.
std::atomic<std::int64_t> gNextId{1};

}  // namespace

// libcurl takes a time-out of 0 as no limit, so 0 and negative values become 15000 ms here.
Web3Client::Web3Client(std::string url, std::shared_ptr<const eth::EthAccount> account, long timeoutMs)
    : mUrl(std::move(url)), mAccount(std::move(account)), mTimeoutMs(timeoutMs > 0 ? timeoutMs : kDefaultTimeoutMs) {}

Web3Client::Json Web3Client::Request(const std::string& method, Json params) const {
    const std::int64_t id = gNextId++;
    const std::string body = Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}}.dump();
    // A fresh handle per request keeps concurrent calls apart, as a libcurl easy handle must not
    // be used by two threads at once.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) throw std::runtime_error(method + ": no transfer could be made");
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerGuard(headers, &curl_slist_free_all);
    Reply reply;
    char error[CURL_ERROR_SIZE] = {};
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, mUrl.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for its time-outs, which is needed when requests run on
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    // libcurl keeps this pointer without copying the text, so body must stay alive and unchanged
    // until the transfer is done.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, mTimeoutMs);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, mTimeoutMs);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    const CURLcode rc = curl_easy_perform(h);
    // Checked before rc, because the aborted write also shows up there as a failed transfer and
    // would hide the real reason.
    if (reply.tooLarge) throw std::runtime_error(method + ": the node's reply is too large");
    if (rc != CURLE_OK)
        throw std::runtime_error(method + " to " + mUrl + " failed: " + (error[0] ? error : curl_easy_strerror(rc)));
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // libcurl reports success for an answer such as 503, so the status needs its own test.
    if (status >= 400) throw std::runtime_error(method + " to " + mUrl + " failed: HTTP status " + std::to_string(status));
    // With exceptions off, bad JSON yields a discarded value, which the next test turns into an
    // error naming the method.
    Json answer = Json::parse(reply.body, nullptr, false);
    if (answer.is_discarded() || !answer.is_object())
        throw std::runtime_error(method + ": the node's reply is not a JSON-RPC answer");
    // Tested before the id, since a JSON-RPC error may carry a null id. An error member that is
    // null counts as no error. Code -32000 with message "x" becomes "error -32000: x"; an error
    // without a text message is quoted as its raw JSON.
    if (answer.contains("error") && !answer["error"].is_null()) {
        const Json& e = answer["error"];
        std::string text = e.is_object() && e.contains("message") && e["message"].is_string() ? e["message"].get<std::string>() : e.dump();
        if (e.is_object() && e.contains("code") && e["code"].is_number_integer()) text = "error " + e["code"].dump() + ": " + text;
        throw std::runtime_error(method + ": the node answered " + text);
    }
    // The id must equal the one sent. A result that is present but null is accepted and returned
    // as null.
    if (!answer.contains("result") || !answer.contains("id") || answer["id"] != id)
        throw std::runtime_error(method + ": the node's reply is not a JSON-RPC answer to this request");
    return answer["result"];
}

ContractHandle::ContractHandle(std::shared_ptr<Web3Client> client, const std::string& abiText, const std::string& address)
    : mClient(std::move(client)), mAbi(Json::parse(abiText, nullptr, false)), mAddress(address) {
    // Unparsable text gives a discarded value, which is not an array either, so one test covers
    // both cases.
    if (!mAbi.is_array()) throw std::invalid_argument("a contract's ABI must be a JSON array");
    if (!eth::IsHexAddress(mAddress) || mAddress.rfind("0x", 0) != 0)
        throw std::invalid_argument("a contract address must be 0x and 40 hexadecimal digits, not \"" + mAddress.substr(0, 100) + "\"");
}

// The sender is included only when the client has an account; without one the node receives just
// the target and the data.
ContractHandle::Json ContractHandle::CallParams(const std::string& name, const Json& args) const {
    const Json& fn = abi::FindEntry(mAbi, "function", name);
    Json tx = {{"to", mAddress}, {"data", "0x" + eth::ToHex(abi::EncodeCall(fn, args))}};
    if (mClient->Account()) tx["from"] = mClient->Account()->Address();
    return Json::array({tx, "latest"});
}

ContractHandle::Json ContractHandle::DecodeResult(const std::string& name, const Json& result) const {
    if (!result.is_string()) throw std::invalid_argument(name + ": the call's result is not hexadecimal text");
    return abi::DecodeOutputs(abi::FindEntry(mAbi, "function", name), eth::FromHex(result.get<std::string>()));
}

ContractHandle::Json ContractHandle::Call(const std::string& name, const Json& args) const {
    return DecodeResult(name, mClient->Request("eth_call", CallParams(name, args)));
}

// indexedValues may be shorter than the event's list of indexed parameters, leaving the later ones
// unrestricted; a longer one throws.
ContractHandle::Json ContractHandle::LogFilter(const std::string& name, const std::vector<std::vector<Json>>& indexedValues) const {
    const Json& ev = abi::FindEntry(mAbi, "event", name);
    std::vector<abi::Type> indexed;
    for (const auto& in : ev.contains("inputs") ? ev["inputs"] : Json::array())
        if (in.value("indexed", false)) indexed.push_back(abi::Type::FromParam(in));
    if (indexedValues.size() > indexed.size())
        throw std::invalid_argument("event " + name + " has " + std::to_string(indexed.size()) + " indexed parameters");
    // Position 0 holds the event's own topic, so the i-th indexed parameter sits at i + 1. For two
    // indexed parameters, the input [[], [a, b]] gives [event, null, [a, b]]: null matches
    // anything, and an inner list matches either of its values.
    Json topics = Json::array({abi::EventTopic(ev)});
    for (std::size_t i = 0; i < indexedValues.size(); ++i) {
        if (indexedValues[i].empty()) {
            topics.push_back(nullptr);
            continue;
        }
        Json any = Json::array();
        for (const auto& v : indexedValues[i]) any.push_back(abi::TopicOf(indexed[i], v));
        topics.push_back(std::move(any));
    }
    // Without a range a node looks at the latest block only; the whole chain is what a query of
    // past transfers means.
    return Json::array({Json{{"address", mAddress}, {"fromBlock", "earliest"}, {"toBlock", "latest"}, {"topics", std::move(topics)}}});
}

// filter is the complete parameter array, as LogFilter() returns it, and is sent unchanged. Use
// the same event name for both, because the logs are decoded by the event named here.
ContractHandle::Json ContractHandle::GetLogs(const std::string& name, const Json& filter) const {
    const Json& ev = abi::FindEntry(mAbi, "event", name);
    Json logs = mClient->Request("eth_getLogs", filter);
    if (!logs.is_array()) throw std::invalid_argument("eth_getLogs: the result is not a list of logs");
    Json out = Json::array();
    for (const auto& log : logs) out.push_back(abi::DecodeLog(ev, log));
    return out;
}

}  // namespace GCore
