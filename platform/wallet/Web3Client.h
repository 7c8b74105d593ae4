#pragma once
// Web3Client: an Ethereum JSON-RPC client over HTTP(S) (libcurl), one per network, with an
// optional signing account whose address read-only calls give as their sender. ContractHandle:
// a contract's ABI and address on one client, turning function calls and event filters into
// JSON-RPC requests and their answers back into values.
//
// Requests block; the chain client runs them on pool threads. A client may serve several
// threads at once (each request has its own transfer). Every request has a finite time-out.
// Failures throw std::runtime_error with the reason: the transfer's error, an HTTP status of
// 400 or above, a reply that is not a JSON-RPC answer, or the node's error with its code and
// message.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/wallet/EthCrypto.h"

namespace GCore {

class Web3Client {
public:
    using Json = nlohmann::ordered_json;

    static constexpr long kDefaultTimeoutMs = 15000;

    // url: http or https only (others fail at the first request). timeoutMs <= 0 takes the default.
    Web3Client(std::string url, std::shared_ptr<const eth::EthAccount> account, long timeoutMs = kDefaultTimeoutMs);

    const std::string& Url() const { return mUrl; }
    const std::shared_ptr<const eth::EthAccount>& Account() const { return mAccount; }
    long TimeoutMs() const { return mTimeoutMs; }

    // One JSON-RPC request; the answer's "result".
    Json Request(const std::string& method, Json params) const;

private:
    std::string mUrl;
    std::shared_ptr<const eth::EthAccount> mAccount;
    long mTimeoutMs;
};

class ContractHandle {
public:
    using Json = nlohmann::ordered_json;

    // abiText: the ABI as JSON text. Throws std::invalid_argument for text that is not a JSON
    // array or an address that is not "0x" and 40 hexadecimal digits.
    ContractHandle(std::shared_ptr<Web3Client> client, const std::string& abiText, const std::string& address);

    const std::shared_ptr<Web3Client>& Client() const { return mClient; }
    const std::string& Address() const { return mAddress; }
    const Json& Abi() const { return mAbi; }

    // The eth_call parameters calling function name with args at the latest block.
    Json CallParams(const std::string& name, const Json& args) const;
    // The function's decoded outputs from an eth_call result ("0x" text).
    Json DecodeResult(const std::string& name, const Json& result) const;
    // Runs the call (blocking) and decodes its outputs.
    Json Call(const std::string& name, const Json& args) const;

    // eth_getLogs parameters for event name at this address: indexedValues[i] lists the values
    // that the i-th indexed parameter may take (an empty list matches any), over the whole chain
    // (from the earliest to the latest block).
    Json LogFilter(const std::string& name, const std::vector<std::vector<Json>>& indexedValues) const;
    // Asks once for the logs matching the filter and decodes each by the event.
    Json GetLogs(const std::string& name, const Json& filter) const;

private:
    std::shared_ptr<Web3Client> mClient;
    Json mAbi;
    std::string mAddress;
};

}  // namespace GCore
