#include "foundation/MessageEquality.h"

#include <google/protobuf/message.h>
#include <nlohmann/json.hpp>

#include "foundation/TextForm.h"

namespace CoreExtensions {

bool valEqual(const google::protobuf::Message& obj, const google::protobuf::Message& to) {
  const std::string a = TextForm::messageText(obj);
  const std::string b = TextForm::messageText(to);
  if (a == b) return true;
  // nlohmann::json keeps object members sorted by name, so the parsed trees compare equal
  // exactly when the texts differ only in the order of members (map entries).
  return nlohmann::json::parse(a) == nlohmann::json::parse(b);
}

}  // namespace CoreExtensions
