// DBPool: the host's one database access class.
//
// A pool holds either one SQLite connection (SQLCipher, keyed) with a reader handle for queries
// and a writer handle for statements, or a PostgreSQL connection (plus an optional second one
// opened for reading, which only Close touches). Every operation picks the engine's entry point
// of the native library; the kind is decided by `bPGConn` alone at each call.
//
// Failures raise std::runtime_error: opening SQLite ("open sqlite error <code>"), re-keying
// ("rekey sqlite error <code>"), any statement, query, row step or commit ("<statement>\n<engine
// text>:<code>"), and any use of a pool that is not open ("database pool is not open"). A
// PostgreSQL open failure raises nothing: read GetCode().
//
// Texts out are copies. The pool has no lock: one thread uses it at a time. The row-change
// callback runs synchronously inside the write that changes the row, before that call returns.
// Passwords and connection texts are never logged.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace script {
template <class T>
class Class;
}

namespace GCore {

// Shape of SQLite's update hook: (user data, kind of change, database name, table name, row id).
using SqliteUpdateHook = void (*)(void* userdata, int32_t func, const char* db, const char* tablen, int64_t rowid);

class DBPool {
public:
    using RowUpdate = std::function<void(const std::string& table, int64_t rowid)>;

    void* bPGConn = nullptr;      // main PostgreSQL connection; nonzero makes this a PostgreSQL pool
    void* bPGReadConn = nullptr;  // second PostgreSQL connection, opened for reading; only Close uses it
    void* bConn = nullptr;        // SQLite connection
    void* bReader = nullptr;      // SQLite reader of bConn: queries and their rows
    void* bWriter = nullptr;      // SQLite writer of bConn: statements and transactions
    int32_t bCode = 0;            // the last status code read (open, query, statement or commit)
    RowUpdate bOnRowUpdate;       // the scripts' row-change callback
    SqliteUpdateHook bUpdateHook = nullptr;  // the hook handed to the library, installed once

    DBPool();
    // Closes whatever is still open; errors are logged, never thrown.
    ~DBPool();
    DBPool(const DBPool&) = delete;
    DBPool& operator=(const DBPool&) = delete;

    // Opens an SQLite database. passwd [opt]: null or empty opens without a key. Runs the session
    // statements (sizes in pages). On any failure the connection is closed again, then it raises.
    void InitDB(const std::string& path, bool readOnly, const std::optional<std::string>& passwd,
                int32_t maxpg = 0, int32_t cacheS = 100000);
    // Re-keys the open keyed database; raises when the library refuses (an unkeyed file included).
    void ChangePassword(const std::optional<std::string>& passwd);
    // Opens a PostgreSQL connection (libpq option text, never logged); forread stores it as the
    // read connection. Raises nothing on a failed connection: see GetCode().
    void InitPGSQL(const std::string& info, bool forread);

    void Query(const std::string& cmd);
    // Whether `cmd` is a single statement as the database's own parser reads it (SQLite; a
    // PostgreSQL pool answers true). Runs nothing. A text that does not parse counts as one.
    bool IsOneStatement(const std::string& cmd);
    // Steps to the next row of the last query: true on a row, false at the end; a failed step
    // raises with the query's text.
    bool Read();
    double ReadDouble(int32_t idx);
    int32_t ReadInt(int32_t idx);
    int64_t ReadInt64(int32_t idx);
    std::string ReadText(int32_t idx);  // NULL reads as ""
    double GetDouble(int32_t i);
    float GetFloat(int32_t i);
    int32_t GetInt32(int32_t i);
    int64_t GetInt64(int32_t i);
    std::string GetString(int32_t i);
    int32_t GetCode() const;
    int32_t GetFieldCount();
    std::string GetFieldName(int32_t idx);

    int32_t NoQuery(const std::string& cmd);
    int32_t Transication(const std::string& cmd);
    int32_t Commit();
    void Rollback();
    // Reads the status of the last query (isread) or statement and raises if it failed.
    void CheckError(bool isread, const std::string& cmd);

    // Closes every connection, zeroing each handle. When "PRAGMA optimize;" fails the handles are
    // still closed, then its error is raised. A second call does nothing.
    void Close();
    void Dispose();

    // Sets (empty: silences) the row-change callback; the SQLite hook is installed at most once.
    void SetUpdateHook(RowUpdate cb);

    // The row-change hook. userdata must be a handle this host made for a live pool, else it raises.
    static void OnUpdate(void* userdata, int32_t func, const char* db, const char* tablen, int64_t rowid);
    // Decodes a text the library handed to a pool [nativestringlen: -1 up to the NUL, 0 empty];
    // a null pointer gives "". Any other address, or a length past the text, raises: the text is
    // taken from the copy made when it was handed out, so no address is ever read here.
    static std::string UTF8ToString(const char* nativestring, int32_t nativestringlen);

private:
    static std::string GetString(const char* sb);
    static void nativeUpdateHook(void* userdata, int32_t func, const char* db, const char* tablen, int64_t rowid);

    bool isPG() const { return bPGConn != nullptr; }
    // Runs before every use; inline, since the row getters call it once per column.
    void requireOpen() const {
        if (bPGConn == nullptr && bConn == nullptr) throwNotOpen();
    }
    [[noreturn]] static void throwNotOpen();
    void closeHandles();

    // What the pool's object handle holds: the handle lives for the process, the pool may not,
    // so the destructor clears `pool` and a late callback finds nothing instead of freed memory.
    struct SelfRef {
        DBPool* pool;
    };

    std::string mLastQuery;           // text of the query whose rows Read steps through
    std::shared_ptr<SelfRef> mSelf;   // made with the first hook
    void* mSelfPtr = nullptr;         // object handle of mSelf, the hook's user data
};

// The script binding of DBPool (core/storage/DBPoolBinding.cpp), listed in the bound-type registry.
void BindDBPool(script::Class<DBPool>& c);

}  // namespace GCore
