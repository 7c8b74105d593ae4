// A row of a config table as a tampered package's database could hold it, read by the
// table's row reader through the host's database access. Input: one byte choosing the table,
// then the row's column values in column-list order, separated by NUL bytes (a value that is
// a decimal integer is stored as one, anything else as text; missing columns stay NULL).
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <set>

#include "core/storage/DBPool.h"
#include "core/world/NativeDll.h"
#include "data/query/DBParser.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

struct Database {
    std::filesystem::path dir;
    GCore::DBPool db;
    std::set<std::string> made;

    Database() {
        GCore::NativeDll::setLibraryPath(fuzz::nativeLibrary());
        DBParser::Init();
        dir = std::filesystem::temp_directory_path() / ("gh-fuzz-rows-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        db.InitDB((dir / "data.db").string(), false, std::nullopt);
    }
    ~Database() {
        db.Dispose();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

Database& Db() {
    static Database d;
    return d;
}

std::string Literal(std::string_view value) {
    int64_t n = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (!value.empty() && ec == std::errc() && end == value.data() + value.size()) return std::to_string(n);
    static const char* hex = "0123456789abcdef";
    std::string out = "cast(x'";
    for (unsigned char c : value) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out + "' as text)";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    Database& d = Db();
    const auto& tables = *DBParser::Tables();
    const DBParser::Table& table = tables[data[0] % tables.size()];
    const int columns = table.type->field_count();

    std::string values;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    bool more = true;
    for (int i = 0; i < columns; ++i) {
        if (i) values += ", ";
        if (!more) {
            values += "null";
            continue;
        }
        const auto nul = rest.find('\0');
        values += Literal(rest.substr(0, nul));
        if (nul == std::string_view::npos) more = false;
        else rest = rest.substr(nul + 1);
    }
    if (d.made.insert(table.name).second) d.db.NoQuery("create table " + table.name + "(" + table.fields + ");");
    d.db.NoQuery("delete from " + table.name + ";");
    d.db.NoQuery("insert into " + table.name + "(" + table.fields + ") values (" + values + ");");
    d.db.Query("select " + table.fields + " from " + table.name + ";");
    if (!d.db.Read()) {
        std::fprintf(stderr, "fuzz: the row written to %s is not there\n", table.name.c_str());
        std::abort();
    }
    try {
        (void)DBParser::Parse(table.type, d.db);
    } catch (const std::exception&) {
    }
    return 0;
}
