/*
 * Makes new messages from wire bytes or JSON and keeps one parser for each top-level message type
 * of two schemas. Both parse routes start from an empty message made by the prototype and hand it
 * to a merge; it stays in a unique_ptr throughout, so an exception frees the half-filled message.
 * The per-schema message lists take their parsers from the same table, so the first use of either
 * list also builds that table.
 */
#include "data/messages/MessageParser.h"

#include "data/messages/JsonReader.h"
#include "data/messages/MessageOps.h"
#include "data/messages/Messages.h"

#include <stdexcept>
#include <unordered_map>

using google::protobuf::Descriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::Message;

namespace {

std::vector<MessageInfo> BuildInfos(const FileDescriptor* file) {
  std::vector<MessageInfo> infos;
  for (int i = 0; i < file->message_type_count(); ++i) {
    const Descriptor* d = file->message_type(i);
    // Keeping the bare address is sound because the parser table is a static that is not changed
    // once built.
    infos.push_back({d, &MessageParser::For(d), MessageOps::PropertyNames(d)});
  }
  return infos;
}

}  // namespace

std::unique_ptr<Message> MessageParser::New() const { return std::unique_ptr<Message>(mPrototype->New()); }

std::unique_ptr<Message> MessageParser::ParseFrom(std::string_view bytes) const {
  auto message = New();
  MessageOps::MergeFrom(*message, bytes);
  return message;
}

std::unique_ptr<Message> MessageParser::ParseJson(std::string_view text) const {
  return ParseJsonValue(JsonReader::ParseDocument(text));
}

std::unique_ptr<Message> MessageParser::ParseJsonValue(const nlohmann::ordered_json& object) const {
  auto message = New();
  JsonReader::MergeValue(*message, object);
  return message;
}

const MessageParser& MessageParser::For(const Descriptor* descriptor) {
  using Table = std::unordered_map<const Descriptor*, std::unique_ptr<MessageParser>>;
  static const Table parsers = [] {
    Table map;
    // One message of each schema serves to reach its file descriptor. Only top-level messages are
    // walked, so nested types, such as the entry types of map fields, get no parser and make For
    // throw.
    for (const FileDescriptor* file : {V3::descriptor()->file(), AccountProfiler::descriptor()->file()}) {
      for (int i = 0; i < file->message_type_count(); ++i) {
        const Descriptor* d = file->message_type(i);
        // The generated factory owns the prototype for the life of the program, which is why a
        // parser can hold it by plain pointer.
        const Message* prototype = google::protobuf::MessageFactory::generated_factory()->GetPrototype(d);
        map.emplace(d, std::make_unique<MessageParser>(*prototype));
      }
    }
    return map;
  }();
  const auto it = parsers.find(descriptor);
  if (it == parsers.end()) {
    // A null descriptor ends up here too, as no key is null; the text then says (none) instead of
    // reading a name through it.
    throw std::invalid_argument("no parser for message type " +
                                (descriptor ? descriptor->full_name() : std::string("(none)")));
  }
  return *it->second;
}

const FileDescriptor* DataReflection::Descriptor() { return V3::descriptor()->file(); }

const std::vector<MessageInfo>& DataReflection::Messages() {
  static const std::vector<MessageInfo> infos = BuildInfos(Descriptor());
  return infos;
}

const FileDescriptor* ProfilerReflection::Descriptor() { return AccountProfiler::descriptor()->file(); }

const std::vector<MessageInfo>& ProfilerReflection::Messages() {
  static const std::vector<MessageInfo> infos = BuildInfos(Descriptor());
  return infos;
}
