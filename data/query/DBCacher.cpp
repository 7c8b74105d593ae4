/*
 * Runs typed queries against one SQLite config database and turns the rows into protobuf messages.
 * A query first checks that the connection is open and that the type has a registry entry, then
 * checks the caller's condition text, and only then lets Select compose and run the statement.
 * Select hands every parsed row to a callback, which decides whether the rows end up as one
 * message, a list or id pairs. The methods share mDB, which Destroy empties.
 */
#include "data/query/DBCacher.h"

#include <stdexcept>
#include <unordered_set>

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;

DBCacher::DBCacher(const std::string& dbpath, const std::string& pwd) {
  auto db = std::make_shared<GCore::DBPool>();
  db->InitDB(dbpath, true, pwd, 0, 100000);
  // mDB is set only once InitDB has returned, so a failed open leaves no pool in the member.
  mDB = std::move(db);
  DBParser::Init();
}

DBCacher::~DBCacher() {
  if (mDB) mDB->Dispose();
}

GCore::DBPool& DBCacher::Open(const char* what) {
  if (!mDB) throw std::logic_error(std::string("DBCacher.") + what + ": the reader has been destroyed");
  return *mDB;
}

void DBCacher::Destroy() {
  // Disposes before dropping the pointer: holders from SharedDB keep the pool object alive, so
  // reset alone would not close it for them.
  Open("Destroy").Dispose();
  mDB.reset();
}

bool DBCacher::IsSingleClause(std::string_view sql) {
  // Walks the text as SQLite tokenizes it: quoted strings and identifiers, line and block
  // comments. A ";" outside them ends the statement; after it only blanks, ";" and comments
  // may follow.
  bool ended = false;
  // "where name = 'a;b'" passes because the quoted part is skipped whole, and "where id = 1;"
  // passes because nothing follows the semicolon; "where id = 1; x" fails at the x.
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      ++i;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      while (i < sql.size() && sql[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      const size_t close = sql.find("*/", i + 2);
      i = close == std::string_view::npos ? sql.size() : close + 2;
    } else if (c == ';') {
      ended = true;
      ++i;
    } else if (ended) {
      return false;
    } else if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      ++i;
      while (i < sql.size()) {
        if (sql[i] == close) {
          // A doubled quote stands for itself inside the quotes.
          if (close != ']' && i + 1 < sql.size() && sql[i + 1] == close) {
            i += 2;
            continue;
          }
          break;
        }
        ++i;
      }
      // Steps past the closing quote. After an unclosed quote i ends beyond the size, which also
      // stops the outer loop.
      ++i;
    } else {
      ++i;
    }
  }
  return true;
}

template <class Each>
void DBCacher::Select(const DBParser::Table& table, const std::string& tail, Each each, const char* what) {
  GCore::DBPool& db = Open("query");
  // Column i of the result is the i-th name in table.fields, the order by which table.parse reads.
  const std::string statement = "select " + table.fields + " from " + table.name + " " + tail + ";";
  // The quick lexer above cannot know every token form SQLite has; its parser has the last word.
  if (what != nullptr && !db.IsOneStatement(statement))
    throw std::invalid_argument(std::string("DBCacher.") + what + ": the condition text holds a second statement");
  db.Query(statement);
  while (db.Read()) each(table.parse(db));
}

DBCacher::MessagePtr DBCacher::GetConfig(const Descriptor* type, int32_t id) {
  Open("GetConfig");
  const DBParser::Table& table = DBParser::Require(type);
  MessagePtr last;
  // Every matching row replaces the one before it. The tail is built from a number alone, so null
  // is passed and no statement check runs.
  Select(table, "where id = " + std::to_string(id), [&](MessagePtr m) { last = std::move(m); }, nullptr);
  return last;
}

std::vector<DBCacher::MessagePtr> DBCacher::GetConfigs(const Descriptor* type, std::string_view sql) {
  Open("GetConfigs");
  const DBParser::Table& table = DBParser::Require(type);
  if (!IsSingleClause(sql)) throw std::invalid_argument("DBCacher.GetConfigs: the condition text holds a second statement");
  std::vector<MessagePtr> out;
  Select(
      table, std::string(sql),
      [&](MessagePtr m) { out.push_back(std::move(m)); }, "GetConfigs");
  return out;
}

DBCacher::ConfigDic DBCacher::GetConfigDic(const Descriptor* type, std::string_view sql) {
  Open("GetConfigDic");
  const DBParser::Table& table = DBParser::Require(type);
  if (!IsSingleClause(sql)) throw std::invalid_argument("DBCacher.GetConfigDic: the condition text holds a second statement");
  const FieldDescriptor* idField = type->FindFieldByName("id");
  ConfigDic out;
  std::unordered_set<int32_t> seen;
  Select(table, std::string(sql), [&](MessagePtr m) {
    if (idField == nullptr || idField->type() != FieldDescriptor::TYPE_INT32) {
      throw std::runtime_error("DBCacher.GetConfigDic: " + type->name() + " has no 32-bit id");
    }
    // The id is read before the message is moved into the result.
    const int32_t id = m->GetReflection()->GetInt32(*m, idField);
    // A repeated id throws, which also drops the rows gathered so far.
    if (!seen.insert(id).second) {
      throw std::runtime_error("DBCacher.GetConfigDic: two rows of " + type->name() + " have the id " +
                               std::to_string(id));
    }
    out.emplace_back(id, std::move(m));
      },
      "GetConfigDic");
  return out;
}
