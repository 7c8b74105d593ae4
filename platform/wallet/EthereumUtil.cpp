#include "platform/wallet/EthereumUtil.h"

#include "core/script/Bind.h"

namespace GCore {

namespace {

// An object's members; any other JSON value has none.
EthereumUtil::Json MembersOf(EthereumUtil::Json value) {
  return value.is_object() ? std::move(value) : EthereumUtil::Json::object();
}

}  // namespace

EthereumUtil::EthereumUtil(const Files& abifiles, const std::string& /*pkey*/,
                           std::shared_ptr<std::vector<std::string>> netwroks)
    : mEnableNetworks(netwroks ? std::move(netwroks) : std::make_shared<std::vector<std::string>>()) {
  for (const auto& [name, bytes] : abifiles) {
    const std::string text(bytes.begin(), bytes.end());
    Json parsed = Json::parse(text);  // throws the reader's error for a file that is not JSON
    if (name == "addr") {
      AddrMap = MembersOf(std::move(parsed));
    } else {
      ContractMap[name] = MembersOf(std::move(parsed));
    }
  }
}

void EthereumUtil::Tick() { mTCall.Tick(); }

void BindEthereumUtil(script::Class<EthereumUtil>& c) {
  c.Ctor<EthereumUtil::Files, std::string, std::shared_ptr<std::vector<std::string>>>()
      .Base<IEthereumClient>()
      .Method("Tick", &EthereumUtil::Tick)
      .Field("GasPrice", &EthereumUtil::GasPrice)
      .Field("GasLimit", &EthereumUtil::GasLimit);
}

}  // namespace GCore
