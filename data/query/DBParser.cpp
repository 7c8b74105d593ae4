/*
 * Derives a column plan from each message descriptor and uses it both to write the select list and
 * to read a row back, so the two agree on column order. Init builds the registry of tables from
 * the .def list and publishes it once; lookups go through Find or Require. A row reader encodes
 * the current row as protobuf wire bytes, column by column, and then merges these into a new
 * message. The JSON columns pass through ColumnDecoders on the way.
 */
#include "data/query/DBParser.h"

#include "data/messages/MessageParser.h"
#include "data/messages/Utf8Text.h"
#include "data/messages/WireBuilder.h"
#include "data/query/ColumnDecoders.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

namespace {

enum class Kind { Int32, Int64, Bool, Text, IntMap, IntList, MessageList, SubMessage };

struct Column {
  const FieldDescriptor* field;
  Kind kind;
};

// Protobuf reports a map field as repeated with message type too, so is_map has to be asked first;
// otherwise a map would be taken for a MessageList. A singular field of a type outside the switch,
// such as a double, throws.
Kind KindOf(const FieldDescriptor* f) {
  if (f->is_map()) return Kind::IntMap;
  if (f->is_repeated()) return f->type() == FieldDescriptor::TYPE_MESSAGE ? Kind::MessageList : Kind::IntList;
  switch (f->type()) {
    case FieldDescriptor::TYPE_INT32: return Kind::Int32;
    case FieldDescriptor::TYPE_INT64: return Kind::Int64;
    case FieldDescriptor::TYPE_BOOL: return Kind::Bool;
    case FieldDescriptor::TYPE_STRING: return Kind::Text;
    case FieldDescriptor::TYPE_MESSAGE: return Kind::SubMessage;
    default: throw std::logic_error("field " + f->full_name() + " has no column kind");
  }
}

// "id" first when present, the rest in byte order of their names.
std::vector<Column> ColumnsOf(const Descriptor* d) {
  std::vector<Column> columns;
  for (int i = 0; i < d->field_count(); ++i) columns.push_back({d->field(i), KindOf(d->field(i))});
  // Fields declared as name, id, Atk come out as id, Atk, name: capitals sort before small
  // letters. ReadRow addresses columns by position, so this order must stay the same as in the
  // select list.
  std::sort(columns.begin(), columns.end(), [](const Column& a, const Column& b) {
    const bool aid = a.field->name() == "id", bid = b.field->name() == "id";
    if (aid != bid) return aid;
    return a.field->name() < b.field->name();
  });
  return columns;
}

// The quotes let SQLite accept a field name that is also a keyword, such as order or group.
std::string FieldList(const std::vector<Column>& columns) {
  std::string text;
  for (const Column& c : columns) {
    if (!text.empty()) text += ", ";
    text += "\"" + c.field->name() + "\"";
  }
  return text;
}

std::unique_ptr<Message> ReadRow(const MessageParser& parser, const std::vector<Column>& columns,
                                 GCore::DBPool& db) {
  WireBuilder wire;
  for (size_t i = 0; i < columns.size(); ++i) {
    const FieldDescriptor* f = columns[i].field;
    const int n = f->number();
    const auto col = static_cast<int32_t>(i);
    switch (columns[i].kind) {
      case Kind::Int32: {
        const int32_t v = db.GetInt32(col);
        // A field left off the wire reads back as its default, so a zero needs no bytes.
        if (v != 0) wire.AddInt32(n, v);
        break;
      }
      case Kind::Int64: {
        const int64_t v = db.GetInt64(col);
        // The cast keeps the two's complement bits, as protobuf's int64 encoding expects: -1 is
        // sent as 2^64 - 1.
        if (v != 0) wire.AddVarint(n, static_cast<uint64_t>(v));
        break;
      }
      case Kind::Bool:
        // A stored 2 reads as true, while 0 and -1 read as false.
        if (db.GetInt32(col) > 0) wire.AddVarint(n, 1);
        break;
      case Kind::Text: {
        const std::string s = db.GetString(col);
        if (s.empty()) break;
        if (Utf8Text::IsValid(s)) wire.AddBytes(n, s);
        else wire.AddBytes(n, Utf8Text::Repaired(s));
        break;
      }
      case Kind::IntMap:
        // Entries are written in decoder order, and protobuf keeps the last of equal keys:
        // {"1":5,"+1":6} writes two entries and leaves 1 mapped to 6.
        for (const auto& [k, v] : ColumnDecoders::IntMap(f->name(), db.GetString(col))) wire.AddMapEntry(n, k, v);
        break;
      case Kind::IntList:
        wire.BeginPacked(n);
        for (int32_t v : ColumnDecoders::IntList(f->name(), db.GetString(col))) wire.AddPackedValue(v);
        wire.EndPacked();
        break;
      case Kind::MessageList:
        for (const auto& bytes : ColumnDecoders::MessageList(f->name(), db.GetString(col), f->message_type())) {
          wire.AddBytes(n, bytes);
        }
        break;
      case Kind::SubMessage:
        wire.AddBytes(n, ColumnDecoders::Message(f->name(), db.GetString(col), f->message_type()));
        break;
    }
  }
  // The message is created after the last column has been decoded, so a decoder that throws leaves
  // no half-filled message. Wire fields may come in any order, so column order need not follow
  // field numbers.
  auto message = parser.New();
  wire.MergeInto(*message);
  return message;
}

std::vector<DBParser::Table>* gTables = nullptr;
// Guards gTables, a plain pointer: the release store in Init pairs with the acquire load in
// Tables, so a thread that sees true also sees the filled vector.
std::atomic<bool> gReady{false};
std::once_flag gInitOnce;

}  // namespace

const DBParser::Table& DBParser::Require(const Descriptor* type) {
  const DBParser::Table* t = DBParser::Find(type);
  if (t == nullptr) {
    throw std::out_of_range(std::string("no row reader registered for message type ") +
                            (type ? type->full_name() : std::string("(none)")) +
                            (gReady.load(std::memory_order_acquire) ? "" : ": DBParser.Init has not run"));
  }
  return *t;
}

void DBParser::Init() {
  std::call_once(gInitOnce, [] {
    // Filled through a local pointer, so that nobody can reach the vector while it is still
    // growing.
    auto* tables = new std::vector<Table>();
#define DBPARSER_TABLE(reader, type)                                                           \
  tables->push_back({type::descriptor(), type::descriptor()->name(), #reader,                  \
                     FieldList(ColumnsOf(type::descriptor())),                                 \
                     [](GCore::DBPool& db) { return std::unique_ptr<Message>(DBParser::reader(db)); }});
#include "data/query/DBParserTables.def"
#undef DBPARSER_TABLE
    gTables = tables;  // lives until the process ends, like the registry it stands for
    gReady.store(true, std::memory_order_release);
  });
}

const std::vector<DBParser::Table>* DBParser::Tables() {
  return gReady.load(std::memory_order_acquire) ? gTables : nullptr;
}

const DBParser::Table* DBParser::Find(const Descriptor* type) {
  const auto* tables = Tables();
  if (tables == nullptr) return nullptr;
  for (const Table& t : *tables) {
    // Descriptors are compared by address. The vector does not change after Init, so the returned
    // pointer stays valid for the rest of the process.
    if (t.type == type) return &t;
  }
  return nullptr;
}

const std::string& DBParser::ParseFields(const Descriptor* type) { return Require(type).fields; }

std::unique_ptr<Message> DBParser::Parse(const Descriptor* type, GCore::DBPool& reader) {
  return Require(type).parse(reader);
}

// The row readers work with or without Init: each keeps its own column plan.
#define DBPARSER_TABLE(reader, type)                                                    \
  std::unique_ptr<type> DBParser::reader(GCore::DBPool& db) {                           \
    static const std::vector<Column> columns = ColumnsOf(type::descriptor());           \
    auto message = ReadRow(MessageParser::Of<type>(), columns, db);                      \
    return std::unique_ptr<type>(static_cast<type*>(message.release()));                \
  }
#include "data/query/DBParserTables.def"
#undef DBPARSER_TABLE
