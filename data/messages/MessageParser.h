// The shared parser of each message type and the two schema registries.
//
// `MessageParser::For` gives the one parser of a message type; it makes new empty
// messages and fills them from wire bytes (undeclared fields dropped, invalid UTF-8
// repaired) or from JSON text (JsonReader's mapping and failure texts). A failed parse
// throws and returns no message. `DataReflection` and `ProfilerReflection` hold the file
// descriptors of "data.proto" and "profiler.proto" with, per message in file order, its
// descriptor, parser and property names. Everything here is built once on first use
// (thread-safe static initialisation) and read-only afterwards.
#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class MessageParser {
 public:
  explicit MessageParser(const google::protobuf::Message& prototype) : mPrototype(&prototype) {}

  const google::protobuf::Descriptor* GetDescriptor() const { return mPrototype->GetDescriptor(); }
  std::unique_ptr<google::protobuf::Message> New() const;
  std::unique_ptr<google::protobuf::Message> ParseFrom(std::string_view bytes) const;
  std::unique_ptr<google::protobuf::Message> ParseJson(std::string_view text) const;
  std::unique_ptr<google::protobuf::Message> ParseJsonValue(const nlohmann::ordered_json& object) const;

  // The parser of a message type of either schema; throws std::invalid_argument for a
  // descriptor of neither.
  static const MessageParser& For(const google::protobuf::Descriptor* descriptor);
  template <class T>
  static const MessageParser& Of() {
    return For(T::descriptor());
  }

 private:
  const google::protobuf::Message* mPrototype;
};

// One message type of a schema, registered with its descriptor.
struct MessageInfo {
  const google::protobuf::Descriptor* descriptor;
  const MessageParser* parser;
  std::vector<std::string> propertyNames;
};

struct DataReflection {
  static const google::protobuf::FileDescriptor* Descriptor();
  // The 21 messages in file order (index = position).
  static const std::vector<MessageInfo>& Messages();
};

struct ProfilerReflection {
  static const google::protobuf::FileDescriptor* Descriptor();
  // The 28 records in file order (index = position).
  static const std::vector<MessageInfo>& Messages();
};
