// SQLite family on SQLCipher: one keyed connection with a reader and a writer statement slot.
#define SQLITE_HAS_CODEC 1  // declares sqlite3_key / sqlite3_rekey
#include <sqlite3.h>

#include <cstring>
#include <string>

#include "nativeex/Boundary.h"
#include "nativeex/NativeEx.h"
#include "nativeex/sql/HandleTable.h"
#include "nativeex/sql/SqlEntryPoints.h"

namespace nx::sql {
namespace {

struct Connection;

// A statement slot: the reader keeps the statement whose rows are being read; the writer runs
// statements to completion. Each keeps its own code and text, since SQLite's error message
// belongs to the connection and the other slot may overwrite it.
struct Slot {
    Connection* conn = nullptr;
    void* handle = nullptr;
    int code = SQLITE_OK;
    std::string error;

    void fail(int rc, const char* text) {
        code = rc;
        error = text != nullptr ? text : sqlite3_errstr(rc);
    }
    void succeed() {
        code = SQLITE_OK;
        error.clear();
    }
};

struct Reader : Slot {
    sqlite3_stmt* stmt = nullptr;
    int columns = 0;  // of stmt, fixed once prepared; read on every column access
    bool onRow = false;
    bool finished = false;  // done or failed: stepping again would restart the statement

    void clear() {
        if (stmt != nullptr) sqlite3_finalize(stmt);
        stmt = nullptr;
        columns = 0;
        onRow = false;
        finished = false;
    }
};

struct Connection {
    sqlite3* db = nullptr;
    int code = SQLITE_OK;
    bool keyed = false;
    void* handle = nullptr;
    Reader reader;
    Slot writer;
    NxSqlUpdateHook hook = nullptr;
    void* hookUserData = nullptr;
};

HandleTable<Connection> gConnections(0x51);
HandleTable<Reader> gReaders(0x52);
HandleTable<Slot> gWriters(0x53);

const char* const kBadHandle = "invalid sqlite handle";

// Lookups that leave the reason of a bad handle for nx_last_error.
Connection* findConnection(void* handle, const char* entry) {
    Connection* conn = gConnections.get(handle);
    if (conn == nullptr) nx::setError(entry, "not a live SQLite connection handle");
    return conn;
}
Reader* findReader(void* handle, const char* entry) {
    Reader* reader = gReaders.get(handle);
    if (reader == nullptr) nx::setError(entry, "not a live SQLite reader handle");
    return reader;
}
Slot* findWriter(void* handle, const char* entry) {
    Slot* writer = gWriters.get(handle);
    if (writer == nullptr) nx::setError(entry, "not a live SQLite writer handle");
    return writer;
}
Connection* takeConnection(void* handle, const char* entry) {
    Connection* conn = gConnections.remove(handle);
    if (conn == nullptr) nx::setError(entry, "not a live SQLite connection handle");
    return conn;
}

void updateTrampoline(void* arg, int kind, const char* db, const char* table, sqlite3_int64 rowId) {
    auto* conn = static_cast<Connection*>(arg);
    if (conn->hook != nullptr) conn->hook(conn->hookUserData, kind, db, table, rowId);
}

// Byte range of a statement text; a negative count means up to the first NUL.
bool textRange(const char* sql, int32_t count, const char*& begin, const char*& end) {
    if (sql == nullptr) {
        if (count > 0) return false;
        begin = end = "";
        return true;
    }
    begin = sql;
    end = sql + (count < 0 ? std::strlen(sql) : static_cast<size_t>(count));
    return true;
}

// True when nothing but blanks and semicolons is left (a comment makes it "maybe more": the
// caller probes with the parser then).
bool onlyBlanks(const char* p, const char* end) {
    for (; p < end; ++p) {
        if (*p != ';' && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r' && *p != '\f') return false;
    }
    return true;
}

// Runs every statement of [begin, end) to completion.
int runAll(Connection& conn, Slot& slot, const char* begin, const char* end) {
    const char* p = begin;
    while (p < end) {
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v2(conn.db, p, static_cast<int>(end - p), &stmt, &tail);
        if (rc != SQLITE_OK) {
            slot.fail(rc, sqlite3_errmsg(conn.db));
            return rc;
        }
        if (stmt == nullptr) break;  // only blanks or comments were left
        do {
            rc = sqlite3_step(stmt);
        } while (rc == SQLITE_ROW);
        if (rc != SQLITE_DONE) {
            slot.fail(rc, sqlite3_errmsg(conn.db));
            sqlite3_finalize(stmt);
            return rc;
        }
        sqlite3_finalize(stmt);
        p = tail;
    }
    slot.succeed();
    return SQLITE_OK;
}

int runText(Connection& conn, Slot& slot, const char* sql, int32_t count) {
    const char* begin = nullptr;
    const char* end = nullptr;
    if (!textRange(sql, count, begin, end)) {
        slot.fail(SQLITE_MISUSE, "statement text is null");
        return SQLITE_MISUSE;
    }
    return runAll(conn, slot, begin, end);
}

// Whether anything runnable follows `tail` (comments only, or nothing, means no).
bool moreStatements(Connection& conn, const char* tail, const char* end) {
    if (onlyBlanks(tail, end)) return false;
    sqlite3_stmt* probe = nullptr;
    const char* probeTail = nullptr;
    int rc = sqlite3_prepare_v2(conn.db, tail, static_cast<int>(end - tail), &probe, &probeTail);
    // A statement that fails to prepare now may rely on the ones before it: it still counts.
    bool more = rc != SQLITE_OK || probe != nullptr;
    sqlite3_finalize(probe);
    return more;
}

void query(Reader& reader, const char* sql, int32_t count) {
    Connection& conn = *reader.conn;
    reader.clear();
    const char* p = nullptr;
    const char* end = nullptr;
    if (!textRange(sql, count, p, end)) {
        reader.fail(SQLITE_MISUSE, "statement text is null");
        return;
    }
    while (p < end) {
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v2(conn.db, p, static_cast<int>(end - p), &stmt, &tail);
        if (rc != SQLITE_OK) {
            reader.fail(rc, sqlite3_errmsg(conn.db));
            return;
        }
        if (stmt == nullptr) break;
        if (!moreStatements(conn, tail, end)) {
            reader.stmt = stmt;
            reader.columns = sqlite3_column_count(stmt);
            reader.succeed();
            return;
        }
        do {
            rc = sqlite3_step(stmt);
        } while (rc == SQLITE_ROW);
        if (rc != SQLITE_DONE) {
            reader.fail(rc, sqlite3_errmsg(conn.db));
            sqlite3_finalize(stmt);
            return;
        }
        sqlite3_finalize(stmt);
        p = tail;
    }
    reader.succeed();  // nothing to read: Read reports the end at once
}

int32_t step(Reader& reader) {
    reader.onRow = false;
    if (reader.stmt == nullptr || reader.finished) {
        return reader.code == SQLITE_OK ? 0 : -reader.code;
    }
    int rc = sqlite3_step(reader.stmt);
    if (rc == SQLITE_ROW) {
        reader.onRow = true;
        return 1;
    }
    reader.finished = true;
    if (rc == SQLITE_DONE) {
        reader.succeed();
        return 0;
    }
    reader.fail(rc, sqlite3_errmsg(reader.conn->db));
    return -rc;
}

// The current row's statement when idx names one of its columns, else null.
sqlite3_stmt* column(void* handle, int32_t idx, const char* entry) {
    Reader* reader = findReader(handle, entry);
    if (reader == nullptr || !reader->onRow || idx < 0 || idx >= reader->columns) {
        return nullptr;
    }
    return reader->stmt;
}

bool inTransaction(Connection& conn) { return sqlite3_get_autocommit(conn.db) == 0; }

}  // namespace
}  // namespace nx::sql

using namespace nx::sql;

extern "C" {

void* OpenSqlite(const char* path, int32_t readOnly, const uint8_t* key, int32_t keyLen) {
    try {
        auto* conn = new Connection;
        conn->reader.conn = conn;
        conn->writer.conn = conn;
        if (path == nullptr || (key == nullptr && keyLen > 0) || keyLen < 0) {
            conn->code = SQLITE_MISUSE;
        } else {
            int flags = readOnly != 0 ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
            conn->code = sqlite3_open_v2(path, &conn->db, flags, nullptr);
            // An empty key must open a plain file: keying with zero bytes is not the same thing.
            if (conn->code == SQLITE_OK && keyLen > 0) {
                conn->code = sqlite3_key(conn->db, key, keyLen);
                conn->keyed = conn->code == SQLITE_OK;
            }
        }
        conn->handle = gConnections.add(conn);
        conn->reader.handle = gReaders.add(&conn->reader);
        conn->writer.handle = gWriters.add(&conn->writer);
        return conn->handle;
    } catch (...) {
        return nullptr;
    }
}

int32_t GetSQLConnCode(void* handle) {
    Connection* conn = findConnection(handle, "GetSQLConnCode");
    return conn != nullptr ? conn->code : SQLITE_MISUSE;
}

void* SQLReader(void* handle) {
    Connection* conn = findConnection(handle, "SQLReader");
    return conn != nullptr ? conn->reader.handle : nullptr;
}

void* SQLWriter(void* handle) {
    Connection* conn = findConnection(handle, "SQLWriter");
    return conn != nullptr ? conn->writer.handle : nullptr;
}

int32_t SQLRekey(void* handle, const uint8_t* key, int32_t keyLen) {
    Connection* conn = findConnection(handle, "SQLRekey");
    if (conn == nullptr) return SQLITE_MISUSE;
    // SQLCipher answers OK to re-keying a plain file and leaves it plain: refuse instead. An
    // empty new key is refused too (it would not decrypt the file either).
    if (conn->db == nullptr || !conn->keyed || key == nullptr || keyLen <= 0) {
        nx::setError("SQLRekey", conn->keyed ? "the new key is empty" : "the connection was opened without a key");
        return conn->code = SQLITE_MISUSE;
    }
    conn->code = sqlite3_rekey(conn->db, key, keyLen);
    return conn->code;
}

void SQLQuery(void* handle, const char* sql, int32_t count) {
    Reader* reader = findReader(handle, "SQLQuery");
    if (reader == nullptr) return;
    try {
        query(*reader, sql, count);
    } catch (...) {
        reader->clear();
        reader->code = SQLITE_NOMEM;
    }
}

int32_t SQLIsOneStatement(void* handle, const char* sql, int32_t count) {
    Reader* reader = findReader(handle, "SQLIsOneStatement");
    if (reader == nullptr) return -SQLITE_MISUSE;
    const char* p = nullptr;
    const char* end = nullptr;
    if (!textRange(sql, count, p, end)) return -SQLITE_MISUSE;
    Connection& conn = *reader->conn;
    // SQLite's own parser decides where the first statement ends (a hand-written lexer reads
    // forms such as "$a('x)" differently); after it only blanks, ";" and comments may follow.
    sqlite3_stmt* first = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(conn.db, p, static_cast<int>(end - p), &first, &tail);
    sqlite3_finalize(first);
    if (rc != SQLITE_OK) return -rc;
    if (first == nullptr) return 1;  // nothing runnable at all
    while (tail != nullptr && tail < end) {
        sqlite3_stmt* next = nullptr;
        const char* after = nullptr;
        rc = sqlite3_prepare_v2(conn.db, tail, static_cast<int>(end - tail), &next, &after);
        sqlite3_finalize(next);
        // Anything that parses as, or fails as, a statement is a second statement.
        if (rc != SQLITE_OK || next != nullptr) return 0;
        if (after == nullptr || after <= tail) break;
        tail = after;
    }
    return 1;
}

int32_t SQLRead(void* handle) {
    Reader* reader = findReader(handle, "SQLRead");
    if (reader == nullptr) return -SQLITE_MISUSE;
    try {
        return step(*reader);
    } catch (...) {
        return -SQLITE_NOMEM;
    }
}

double ReadDouble(void* handle, int32_t idx) {
    sqlite3_stmt* stmt = column(handle, idx, "ReadDouble");
    return stmt != nullptr ? sqlite3_column_double(stmt, idx) : 0.0;
}

int32_t ReadInt32(void* handle, int32_t idx) {
    sqlite3_stmt* stmt = column(handle, idx, "ReadInt32");
    return stmt != nullptr ? sqlite3_column_int(stmt, idx) : 0;
}

int64_t ReadInt64(void* handle, int32_t idx) {
    sqlite3_stmt* stmt = column(handle, idx, "ReadInt64");
    return stmt != nullptr ? sqlite3_column_int64(stmt, idx) : 0;
}

const char* ReadText(void* handle, int32_t idx) {
    sqlite3_stmt* stmt = column(handle, idx, "ReadText");
    return stmt != nullptr ? reinterpret_cast<const char*>(sqlite3_column_text(stmt, idx)) : nullptr;
}

int32_t GetFieldCount(void* handle) {
    Reader* reader = findReader(handle, "GetFieldCount");
    return reader != nullptr && reader->stmt != nullptr ? sqlite3_column_count(reader->stmt) : 0;
}

const char* GetFieldName(void* handle, int32_t idx) {
    Reader* reader = findReader(handle, "GetFieldName");
    if (reader == nullptr || reader->stmt == nullptr || idx < 0 || idx >= sqlite3_column_count(reader->stmt)) {
        return nullptr;
    }
    return sqlite3_column_name(reader->stmt, idx);
}

int32_t NoQuery(void* handle, const char* sql, int32_t count) {
    Slot* writer = findWriter(handle, "NoQuery");
    if (writer == nullptr) return SQLITE_MISUSE;
    try {
        return runText(*writer->conn, *writer, sql, count);
    } catch (...) {
        writer->code = SQLITE_NOMEM;
        return SQLITE_NOMEM;
    }
}

int32_t Transication(void* handle, const char* sql, int32_t count) {
    Slot* writer = findWriter(handle, "Transication");
    if (writer == nullptr) return SQLITE_MISUSE;
    try {
        Connection& conn = *writer->conn;
        if (!inTransaction(conn)) {
            static const char kBegin[] = "BEGIN";
            int rc = runAll(conn, *writer, kBegin, kBegin + sizeof kBegin - 1);
            if (rc != SQLITE_OK) return rc;
        }
        return runText(conn, *writer, sql, count);
    } catch (...) {
        writer->code = SQLITE_NOMEM;
        return SQLITE_NOMEM;
    }
}

int32_t SQLCommit(void* handle) {
    Slot* writer = findWriter(handle, "SQLCommit");
    if (writer == nullptr) return SQLITE_MISUSE;
    try {
        if (!inTransaction(*writer->conn)) {
            writer->succeed();
            return SQLITE_OK;
        }
        static const char kCommit[] = "COMMIT";
        return runAll(*writer->conn, *writer, kCommit, kCommit + sizeof kCommit - 1);
    } catch (...) {
        writer->code = SQLITE_NOMEM;
        return SQLITE_NOMEM;
    }
}

void SQLRollback(void* handle) {
    Slot* writer = findWriter(handle, "SQLRollback");
    if (writer == nullptr) return;
    try {
        if (!inTransaction(*writer->conn)) return;
        static const char kRollback[] = "ROLLBACK";
        runAll(*writer->conn, *writer, kRollback, kRollback + sizeof kRollback - 1);
    } catch (...) {
        writer->code = SQLITE_NOMEM;
    }
}

int32_t GetReadCode(void* handle) {
    Reader* reader = findReader(handle, "GetReadCode");
    return reader != nullptr ? reader->code : SQLITE_MISUSE;
}

const char* GetReadError(void* handle) {
    Reader* reader = findReader(handle, "GetReadError");
    return reader != nullptr ? reader->error.c_str() : kBadHandle;
}

int32_t GetWriteCode(void* handle) {
    Slot* writer = findWriter(handle, "GetWriteCode");
    return writer != nullptr ? writer->code : SQLITE_MISUSE;
}

const char* GetWriteError(void* handle) {
    Slot* writer = findWriter(handle, "GetWriteError");
    return writer != nullptr ? writer->error.c_str() : kBadHandle;
}

int32_t SQLClose(void* handle) {
    Connection* conn = takeConnection(handle, "SQLClose");
    if (conn == nullptr) return SQLITE_MISUSE;
    gReaders.remove(conn->reader.handle);
    gWriters.remove(conn->writer.handle);
    conn->reader.clear();
    int rc = SQLITE_OK;
    if (conn->db != nullptr) {
        sqlite3_update_hook(conn->db, nullptr, nullptr);
        rc = sqlite3_close(conn->db);
        if (rc != SQLITE_OK) sqlite3_close_v2(conn->db);  // frees once the last statement goes
        conn->db = nullptr;
    }
    delete conn;
    return rc;
}

void SQLUpdateHook(void* handle, NxSqlUpdateHook hook, void* userData) {
    Connection* conn = findConnection(handle, "SQLUpdateHook");
    if (conn == nullptr || conn->db == nullptr) return;
    conn->hook = hook;
    conn->hookUserData = userData;
    sqlite3_update_hook(conn->db, hook != nullptr ? updateTrampoline : nullptr, conn);
}

}  // extern "C"
