// Registry of the 45 table types: each one's column list and row reader.
//
// `Init` fills the registry once (thread-safe; later calls do nothing). Until then the
// tables are absent and every `Parse` fails. A column list is the type's field names in
// double quotes joined by ", ", "id" first when the type has it, the others in byte order.
// A row reader builds a new message from the current row of a `DBPool` positioned on a
// result of that list, column i feeding the i-th listed field by its kind (int32, int64,
// text, bool as > 0, JSON int map, int list, message list or V3; see ColumnDecoders.h). A
// failing row drops the message and leaves the connection on the same row. After `Init`
// the registry is read-only and may be read from any thread; one `DBPool` is used by one
// thread at a time.
#pragma once

#include "core/storage/DBPool.h"
#include "data/messages/Messages.h"

#include <google/protobuf/message.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class DBParser {
 public:
  using ParseFunc = std::function<std::unique_ptr<google::protobuf::Message>(GCore::DBPool&)>;

  // One registered type, in registration order.
  struct Table {
    const google::protobuf::Descriptor* type;
    std::string name;    // table name: the message name without namespace
    std::string reader;  // name of its row reader ("ParseLocalUnit")
    std::string fields;  // column list
    ParseFunc parse;
  };

  static void Init();
  // Null before Init.
  static const std::vector<Table>* Tables();
  static const Table* Find(const google::protobuf::Descriptor* type);
  // The entry of `type`; throws std::out_of_range for a type without one or before Init.
  static const Table& Require(const google::protobuf::Descriptor* type);

  // The column list of `type`; fails like Parse for a type without an entry.
  static const std::string& ParseFields(const google::protobuf::Descriptor* type);
  // Runs the row reader of `type` on `reader`'s current row. Throws std::out_of_range for a
  // type without an entry or before Init; row failures pass through unchanged.
  static std::unique_ptr<google::protobuf::Message> Parse(const google::protobuf::Descriptor* type,
                                                          GCore::DBPool& reader);
  template <class T>
  static std::unique_ptr<T> Parse(GCore::DBPool& reader) {
    auto message = Parse(T::descriptor(), reader);
    return std::unique_ptr<T>(static_cast<T*>(message.release()));
  }

#define DBPARSER_TABLE(reader, type) static std::unique_ptr<type> reader(GCore::DBPool& db);
#include "data/query/DBParserTables.def"
#undef DBPARSER_TABLE
};
