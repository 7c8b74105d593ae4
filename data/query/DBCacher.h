// Typed reads of a config database through its own read-only connection.
//
// The constructor opens the SQLite file read-only with its key (failures of `InitDB` pass
// through and leave the registry untouched), then runs `DBParser::Init`. Each query builds
// "select <column list> from <table> ..." from the message type alone, runs it and reads
// every row into a new message; nothing is cached. The caller's condition text for
// `GetConfigs`/`GetConfigDic` is inserted unchanged, but text that would add a second
// statement is refused with std::invalid_argument before anything runs (a trailing ";"
// and blanks are fine). After `Destroy` the connection is gone: `DB` gives null and every
// call, `Destroy` included, throws std::logic_error. One thread uses a cacher at a time.
#pragma once

#include "core/storage/DBPool.h"
#include "data/query/DBParser.h"

#include <google/protobuf/message.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class DBCacher {
 public:
  using MessagePtr = std::unique_ptr<google::protobuf::Message>;
  // Messages by id, in row order.
  using ConfigDic = std::vector<std::pair<int32_t, MessagePtr>>;

  DBCacher(const std::string& dbpath, const std::string& pwd);
  ~DBCacher();
  DBCacher(const DBCacher&) = delete;
  DBCacher& operator=(const DBCacher&) = delete;

  GCore::DBPool* DB() const { return mDB.get(); }
  // The connection shared: a holder keeps the (then closed) pool alive after Destroy.
  std::shared_ptr<GCore::DBPool> SharedDB() const { return mDB; }
  void Destroy();

  // The message of the last row whose id is `id`, or null when none matches.
  MessagePtr GetConfig(const google::protobuf::Descriptor* type, int32_t id);
  std::vector<MessagePtr> GetConfigs(const google::protobuf::Descriptor* type, std::string_view sql);
  // Fails on a second row with an id already present, and for a type without an int32 id.
  ConfigDic GetConfigDic(const google::protobuf::Descriptor* type, std::string_view sql);

  template <class T>
  std::unique_ptr<T> GetConfig(int32_t id) {
    return Cast<T>(GetConfig(T::descriptor(), id));
  }
  template <class T>
  std::vector<std::unique_ptr<T>> GetConfigs(std::string_view sql) {
    std::vector<std::unique_ptr<T>> out;
    for (auto& m : GetConfigs(T::descriptor(), sql)) out.push_back(Cast<T>(std::move(m)));
    return out;
  }

  // True when `sql` holds nothing after its first statement but blanks, ";" and comments.
  static bool IsSingleClause(std::string_view sql);

 private:
  template <class T>
  static std::unique_ptr<T> Cast(MessagePtr m) {
    return std::unique_ptr<T>(static_cast<T*>(m.release()));
  }
  GCore::DBPool& Open(const char* what);
  template <class Each>
  // `what` names the query whose caller text must stay one statement (null: no caller text).
  void Select(const DBParser::Table& table, const std::string& tail, Each each, const char* what);

  std::shared_ptr<GCore::DBPool> mDB;
};
