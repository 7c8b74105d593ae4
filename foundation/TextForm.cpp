/*
 * Prints a protobuf message as JSON with the runtime's default options, and turns a failed status
 * into an exception that names the message type.
 */
#include "foundation/TextForm.h"

#include <google/protobuf/message.h>
#include <google/protobuf/util/json_util.h>

#include <stdexcept>

namespace TextForm {

std::string messageText(const google::protobuf::Message& message) {
  std::string out;
  const auto status = google::protobuf::util::MessageToJsonString(message, &out);
  if (!status.ok()) {
    throw std::runtime_error("cannot print message " + message.GetTypeName() +
                             " as JSON: " + std::string(status.message()));
  }
  return out;
}

}  // namespace TextForm
