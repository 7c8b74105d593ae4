// Messages per second read by DBCacher::GetConfigs over 50,000 UnitConfig rows with map
// columns, against a hand-written loop that steps SQLCipher itself and fills the same
// fields through the generated setters. Prints the figures and the ratio of our cost per
// message over the hand-written loop's (1.0 parity, lower is better).
#include "core/storage/DBPool.h"
#include "data/query/DBCacher.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

// Must stay a multiple of 500: MakeDatabase writes only full batches of 500, here 100 inserts, and
// rows left over at the end would never reach the table, which Seconds then reports as a wrong row
// count.
constexpr int kRows = 50000;
constexpr int kRuns = 5;
constexpr const char* kKey = "row-reader-bench-key";

void MakeDatabase(const std::string& path) {
  GCore::DBPool db;
  db.InitDB(path, false, std::string(kKey), 0, 100000);
  DBParser::Init();
  db.NoQuery("create table UnitConfig(" + DBParser::ParseFields(config::UnitConfig::descriptor()) + ");");
  std::string batch;
  for (int id = 1; id <= kRows; ++id) {
    // Builds the map column as a JSON object, whose keys have to be quoted strings. Row 1 gets 12
    // entries, from "200001":31 and "200008":32 up to "200078":42.
    std::string attrs = "{";
    for (int k = 0; k < 12; ++k) {
      if (k) attrs += ",";
      attrs += "\"" + std::to_string(200001 + k * 7) + "\":" + std::to_string((id * 31 + k) % 100000);
    }
    attrs += "}";
    // The insert names no columns, so the values must follow the field order ParseFields gives the
    // table; HandWritten reads columns 0 to 7 in that same order.
    batch += std::string(batch.empty() ? "" : ", ") + "(" + std::to_string(id) + ", 'assets/units/u" +
             std::to_string(id) + "', '" + attrs + "', 'desc_" + std::to_string(id) + "', 'UNIT_" +
             std::to_string(id) + "', 'icon" + std::to_string(id % 50) + "', 'unit" + std::to_string(id) +
             "', 'name_" + std::to_string(id) + "')";
    if (id % 500 == 0) {
      db.NoQuery("insert into UnitConfig values " + batch + ";");
      batch.clear();
    }
  }
  db.Dispose();
}

// The hand-written reference: the same statement, stepped directly, fields set one by one.
size_t HandWritten(const std::string& path, const std::string& columns) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    throw std::runtime_error("cannot open the bench database");
  }
  // SQLCipher needs the key before anything reads the file. Opening does not check it, so a wrong
  // key first shows when the prepare below loads the schema.
  sqlite3_exec(db, (std::string("PRAGMA key = '") + kKey + "';").c_str(), nullptr, nullptr, nullptr);
  sqlite3_stmt* stmt = nullptr;
  const std::string sql = "select " + columns + " from UnitConfig ;";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(db));
  }
  // A NULL column becomes an empty string. The text is fetched before its byte count, so the count
  // belongs to the UTF-8 form.
  const auto text = [&](int i) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt, i))) : std::string();
  };
  // Holds the messages until the function returns, so freeing them falls inside the timed run as
  // well.
  std::vector<std::unique_ptr<config::UnitConfig>> out;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    auto m = std::make_unique<config::UnitConfig>();
    m->set_id(sqlite3_column_int(stmt, 0));
    m->set_asset_url(text(1));
    const std::string attrs = text(2);
    // The JSON parser throws on empty input, so an empty column leaves the map empty instead.
    if (!attrs.empty()) {
      const auto doc = nlohmann::json::parse(attrs);
      auto& map = *m->mutable_attributes();
      for (const auto& [key, value] : doc.items()) map[std::stoi(key)] = value.get<int32_t>();
    }
    m->set_desc_key(text(3));
    m->set_enum_const(text(4));
    m->set_icon(text(5));
    m->set_mark_name(text(6));
    m->set_name_key(text(7));
    out.push_back(std::move(m));
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out.size();
}

// The callable returns how many rows it read, checked once the clock has stopped. HandWritten's
// loop ends on any step result but a row, so a read error shows up here as a short count instead
// of a fast run.
template <class F>
double Seconds(F run) {
  const auto start = std::chrono::steady_clock::now();
  const size_t n = run();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (n != static_cast<size_t>(kRows)) throw std::runtime_error("wrong row count " + std::to_string(n));
  return s;
}

}  // namespace

int main() {
  const auto dir = std::filesystem::temp_directory_path() / ("gh-row-reader-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "data.db").string();
  try {
    MakeDatabase(path);
    const std::string columns = DBParser::ParseFields(config::UnitConfig::descriptor());
    // One cacher serves all timed GetConfigs calls, whereas HandWritten opens, keys and closes its
    // own connection within each timed run.
    DBCacher cacher(path, kKey);
    // Runs alternate so both sides see the same machine load; the best run of each counts.
    double ours = 1e30, reference = 1e30;
    for (int i = 0; i < kRuns; ++i) {
      ours = std::min(ours, Seconds([&] { return cacher.GetConfigs<config::UnitConfig>("").size(); }));
      reference = std::min(reference, Seconds([&] { return HandWritten(path, columns); }));
    }
    cacher.Destroy();
    // Both times are seconds for all rows: 0.25 s gives 200000 messages/s, and 0.30 s against 0.25
    // s gives a ratio of 1.200.
    std::printf("figure row_reader_dbcacher = %.0f messages/s\n", kRows / ours);
    std::printf("figure row_reader_hand_written = %.0f messages/s\n", kRows / reference);
    std::printf("ratio row_reader = %.3f\n", ours / reference);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "row_reader: %s\n", e.what());
    std::filesystem::remove_all(dir);
    return 1;
  }
  std::filesystem::remove_all(dir);
  return 0;
}
