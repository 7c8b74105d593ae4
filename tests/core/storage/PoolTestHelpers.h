#pragma once
// Small helpers shared by the DBPool suites (SQLite and PostgreSQL).

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "core/storage/DBPool.h"

namespace pooltest {

// The message of what `f` raises, or "" when it raises nothing.
template <typename F>
std::string raised(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Column 0 of every row of `sql`, read as 64-bit integers.
inline std::vector<int64_t> column0(GCore::DBPool& pool, const std::string& sql) {
    pool.Query(sql);
    std::vector<int64_t> values;
    while (pool.Read()) values.push_back(pool.GetInt64(0));
    return values;
}

}  // namespace pooltest
