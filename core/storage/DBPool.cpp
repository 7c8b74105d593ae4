/*
 * Runs SQL text against an SQLite or a PostgreSQL connection through the native library and turns
 * nonzero status codes into exceptions. An opening call fills the handles; operations on the pool
 * then check that it is open and branch on isPG(). Queries and statements end in CheckError, which
 * refreshes bCode and throws on failure. Rows are read by calling Query, then Read until it
 * answers false, with the column getters used between the steps. On SQLite, row changes come back
 * through a static hook that finds its pool by an object handle.
 */
#include "core/storage/DBPool.h"

#include <cstring>
#include <span>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "core/storage/LibraryText.h"
#include "core/world/NativeDll.h"
#include "foundation/ObjectHandle.h"
#include "foundation/Logger.h"

namespace GCore {
namespace {

using N = NativeDll;

const char* const kSessionStart =
    "PRAGMA synchronous=OFF;PRAGMA journal_mode=MEMORY;PRAGMA max_page_count={0};PRAGMA cache_size={1};";

// Fills the slots by text replacement: 0 and 100000 give max_page_count=0 and cache_size=100000.
// Both slots must stay in kSessionStart, because replace throws std::out_of_range when find
// returns npos.
std::string sessionStatements(int32_t maxpg, int32_t cacheS) {
    std::string text = kSessionStart;
    auto put = [&text](const char* slot, int32_t value) {
        auto at = text.find(slot);
        text.replace(at, std::strlen(slot), std::to_string(value));
    };
    put("{0}", maxpg);
    put("{1}", cacheS);
    return text;
}

// A view, not a copy: the string must outlive the native call that reads it. The terminating NUL
// is not counted.
std::span<const uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The library takes lengths as int32_t, so a text above 2147483647 bytes is refused before the
// cast could wrap it to a negative count.
int32_t byteCount(const std::string& text) {
    if (text.size() > static_cast<size_t>(INT32_MAX)) throw std::invalid_argument("statement text is too long");
    return static_cast<int32_t>(text.size());
}

}  // namespace

DBPool::DBPool() = default;

DBPool::~DBPool() {
    try {
        Close();
    } catch (const std::exception& e) {
        Logger::Error("close db failed ", e.what());
    } catch (...) {
    }
    // The hook's user data is the SelfRef, not the pool, so clearing this pointer makes a late
    // OnUpdate throw instead of using a destroyed pool.
    if (mSelf) mSelf->pool = nullptr;
}

void DBPool::throwNotOpen() { throw std::runtime_error("database pool is not open"); }

void DBPool::InitDB(const std::string& path, bool readOnly, const std::optional<std::string>& passwd,
                    int32_t maxpg, int32_t cacheS) {
    if (bConn != nullptr || bPGConn != nullptr) throw std::runtime_error("database pool is already open");
    Logger::Info("try open db ", path);
    const std::string key = passwd.value_or(std::string());
    void* conn = N::OpenSqlite(N::CText(path, "path"), readOnly ? 1 : 0, bytesOf(key), byteCount(key));
    bCode = N::GetSQLConnCode(conn);
    if (bCode != 0) {
        // The library hands back a connection even when opening failed: release it.
        if (conn != nullptr) N::SQLClose(conn);
        throw std::runtime_error("open sqlite error " + std::to_string(bCode));
    }
    // Stored only after the status check, so a failed open leaves the pool closed. The reader and
    // writer must be set before NoQuery below, which runs on bWriter.
    bConn = conn;
    bReader = N::SQLReader(bConn);
    bWriter = N::SQLWriter(bConn);
    try {
        // A wrong key shows only here, at the first statement.
        NoQuery(sessionStatements(maxpg, cacheS));
    } catch (...) {
        // Also resets bConn, so the pool counts as closed again and InitDB can be retried, for
        // instance with another key.
        closeHandles();
        throw;
    }
}

void DBPool::ChangePassword(const std::optional<std::string>& passwd) {
    requireOpen();
    if (isPG()) throw std::runtime_error("rekey is not supported on a PostgreSQL pool");
    const std::string key = passwd.value_or(std::string());
    // The result stays in a local: bCode keeps the status of the last open or checked statement.
    int32_t code = N::SQLRekey(bConn, bytesOf(key), byteCount(key));
    Logger::Info("reky code ", code);
    if (code != 0) throw std::runtime_error("rekey sqlite error " + std::to_string(code));
}

void DBPool::InitPGSQL(const std::string& info, bool forread) {
    void*& slot = forread ? bPGReadConn : bPGConn;
    // A main PostgreSQL connection is refused beside an open SQLite one, because setting bPGConn
    // flips isPG() and later calls would bypass the SQLite handles. A read connection does not
    // affect isPG(), so it may sit beside either kind, but alone it does not satisfy requireOpen.
    if (slot != nullptr || (!forread && bConn != nullptr)) throw std::runtime_error("database pool is already open");
    void* conn = N::OpenPGSQL(N::CText(info, "info"));
    bCode = N::GetPGCode(conn);
    // Stored whatever bCode says. If the library returned a connection for a failed open, the slot
    // stays taken and another attempt needs Close first.
    slot = conn;
    Logger::Info("pbsql ------------------ ", bCode);
}

void DBPool::Query(const std::string& cmd) {
    requireOpen();
    N::CText(cmd, "cmd"); // SQLite too ends a statement at U+0000: a cut condition must not run
    // Kept before the query runs, since Read has no statement text of its own to put in its
    // errors.
    mLastQuery = cmd;
    if (isPG()) {
        N::PGQuery(bPGConn, N::CText(cmd, "cmd"));
    } else {
        N::SQLQuery(bReader, bytesOf(cmd), byteCount(cmd));
    }
    CheckError(true, cmd);
}

bool DBPool::IsOneStatement(const std::string& cmd) {
    requireOpen();
    if (isPG()) return true;
    // A text that does not prepare counts as one: running it then fails with the database's own
    // error, as any malformed statement does.
    return N::SQLIsOneStatement(bReader, bytesOf(cmd), byteCount(cmd)) != 0;
}

bool DBPool::Read() {
    requireOpen();
    // 1 is a row and 0 the end. For other values CheckError normally throws; if the status still
    // reads 0, the throw at the end reports the step value itself.
    int32_t step = isPG() ? N::PGRead(bPGConn) : N::SQLRead(bReader);
    if (step == 1) return true;
    if (step == 0) return false;
    // A failed step must not pass for the end of the rows.
    CheckError(true, mLastQuery);
    throw std::runtime_error(mLastQuery + "\nrow step failed:" + std::to_string(step));
}

double DBPool::ReadDouble(int32_t idx) {
    requireOpen();
    return isPG() ? N::PGReadDouble(bPGConn, idx) : N::ReadDouble(bReader, idx);
}

int32_t DBPool::ReadInt(int32_t idx) {
    requireOpen();
    return isPG() ? N::PGReadInt32(bPGConn, idx) : N::ReadInt32(bReader, idx);
}

int64_t DBPool::ReadInt64(int32_t idx) {
    requireOpen();
    return isPG() ? N::PGReadInt64(bPGConn, idx) : N::ReadInt64(bReader, idx);
}

std::string DBPool::ReadText(int32_t idx) {
    requireOpen();
    return isPG() ? N::PGReadText(bPGConn, idx) : N::ReadText(bReader, idx);
}

double DBPool::GetDouble(int32_t i) { return ReadDouble(i); }
// Narrowed from double, so large whole numbers lose digits: 16777217 comes back as 16777216.
float DBPool::GetFloat(int32_t i) { return static_cast<float>(ReadDouble(i)); }
int32_t DBPool::GetInt32(int32_t i) { return ReadInt(i); }
int64_t DBPool::GetInt64(int32_t i) { return ReadInt64(i); }
std::string DBPool::GetString(int32_t i) { return ReadText(i); }
int32_t DBPool::GetCode() const { return bCode; }

int32_t DBPool::GetFieldCount() {
    requireOpen();
    return isPG() ? N::GetPGFieldCount(bPGConn) : N::GetFieldCount(bReader);
}

std::string DBPool::GetFieldName(int32_t idx) {
    requireOpen();
    return isPG() ? N::GetPGFieldName(bPGConn, idx) : N::GetFieldName(bReader, idx);
}

int32_t DBPool::NoQuery(const std::string& cmd) {
    requireOpen();
    N::CText(cmd, "cmd");
    // Success is judged by the status CheckError reads, not by this result, which reaches the
    // caller only when that status is 0.
    int32_t result = isPG() ? N::PGNoQuery(bPGConn, N::CText(cmd, "cmd")) : N::NoQuery(bWriter, bytesOf(cmd), byteCount(cmd));
    CheckError(false, cmd);
    return result;
}

// Takes the same path as NoQuery with a different library entry point, on the same writer handle
// that Commit and Rollback use.
int32_t DBPool::Transication(const std::string& cmd) {
    requireOpen();
    N::CText(cmd, "cmd");
    int32_t result =
        isPG() ? N::PGTransication(bPGConn, N::CText(cmd, "cmd")) : N::Transication(bWriter, bytesOf(cmd), byteCount(cmd));
    CheckError(false, cmd);
    return result;
}

int32_t DBPool::Commit() {
    requireOpen();
    int32_t result = isPG() ? N::PGCommit(bPGConn) : N::SQLCommit(bWriter);
    CheckError(false, "commit");
    return result;
}

// Does not touch bCode, so the status of the statement that led here can still be read with
// GetCode.
void DBPool::Rollback() {
    requireOpen();
    if (isPG()) {
        N::PGRollback(bPGConn);
    } else {
        N::SQLRollback(bWriter);
    }
}

// On SQLite the reader and writer keep separate statuses, so isread must match the handle that ran
// cmd; PostgreSQL has one status and ignores it. bCode is updated before the throw, so GetCode
// still works in a handler.
void DBPool::CheckError(bool isread, const std::string& cmd) {
    requireOpen();
    std::string text;
    if (isPG()) {
        bCode = N::GetPGCode(bPGConn);
        if (bCode != 0) text = N::GetPGError(bPGConn);
    } else if (isread) {
        bCode = N::GetReadCode(bReader);
        if (bCode != 0) text = N::GetReadError(bReader);
    } else {
        bCode = N::GetWriteCode(bWriter);
        if (bCode != 0) text = N::GetWriteError(bWriter);
    }
    if (bCode == 0) return;
    throw std::runtime_error(cmd + "\n" + text + ":" + std::to_string(bCode));
}

void DBPool::Close() {
    if (bPGConn == nullptr && bPGReadConn == nullptr && bConn == nullptr) return;
    std::exception_ptr failure;
    if (isPG()) {
        int32_t code = N::PGClose(bPGConn);
        // Cleared at once, so isPG() turns false and a second Close cannot release the same
        // connection again.
        bPGConn = nullptr;
        Logger::Info("close pg db ", code);
    } else if (bConn != nullptr) {
        try {
            NoQuery("PRAGMA optimize;");
        } catch (...) {
            // Raised once every handle is closed: keeping the connections open would leak them.
            failure = std::current_exception();
        }
    }
    closeHandles();
    if (failure) std::rethrow_exception(failure);
}

void DBPool::closeHandles() {
    if (bPGReadConn != nullptr) {
        int32_t code = N::PGClose(bPGReadConn);
        bPGReadConn = nullptr;
        Logger::Info("close pg read db ", code);
    }
    if (bConn != nullptr) {
        int32_t code = N::SQLClose(bConn);
        // The reader and writer came from bConn and are dropped with it; they get no release call
        // of their own.
        bConn = bReader = bWriter = nullptr;
        Logger::Info("close sqlite db ", code);
    }
    // The next connection of this pool gets its own hook.
    bUpdateHook = nullptr;
}

void DBPool::Dispose() { Close(); }

void DBPool::SetUpdateHook(RowUpdate cb) {
    requireOpen();
    // Later calls only swap the callback. After Close and a new InitDB the stored callback
    // survives, but the new connection reports nothing until SetUpdateHook is called again. A
    // PostgreSQL pool just stores the callback.
    if (!isPG() && bUpdateHook == nullptr) {
        if (mSelfPtr == nullptr) {
            mSelf = std::make_shared<SelfRef>(SelfRef{this});
            mSelfPtr = CoreExtensions::toPtr(mSelf);
        }
        bUpdateHook = &DBPool::nativeUpdateHook;
        N::SQLUpdateHook(bConn, bUpdateHook, mSelfPtr);
    }
    bOnRowUpdate = std::move(cb);
}

void DBPool::nativeUpdateHook(void* userdata, int32_t func, const char* db, const char* tablen, int64_t rowid) {
    // Runs inside SQLite's step: nothing may unwind through it.
    try {
        // Must come before OnUpdate, which gets the table name by looking this address up among
        // the remembered texts.
        LibraryText::remember(tablen);
        OnUpdate(userdata, func, db, tablen, rowid);
    } catch (const std::exception& e) {
        Logger::Error("on update failed ", e.what());
    } catch (...) {
        Logger::Error("on update failed ", "unknown error");
    }
}

void DBPool::OnUpdate(void* userdata, int32_t /*func*/, const char* /*db*/, const char* tablen, int64_t rowid) {
    std::shared_ptr<SelfRef> self;
    try {
        self = CoreExtensions::toInst<SelfRef>(userdata);
    } catch (const std::exception&) {
        self = nullptr;  // not a handle, or a handle of something else
    }
    // Covers both a foreign handle and a pool already destroyed. When the call came from SQLite,
    // nativeUpdateHook catches the exception and logs it.
    if (!self || self->pool == nullptr) {
        throw std::invalid_argument("OnUpdate: user data does not name a live database pool");
    }
    DBPool* pool = self->pool;
    std::string table = GetString(tablen);
    Logger::Info("on update ", table, rowid);
    if (pool->bOnRowUpdate) pool->bOnRowUpdate(table, rowid);
}

std::string DBPool::UTF8ToString(const char* nativestring, int32_t nativestringlen) {
    // Length 0 returns before the lookup, so it gives an empty string for any address.
    if (nativestring == nullptr || nativestringlen == 0) return std::string();
    if (nativestringlen < -1) throw std::invalid_argument("UTF8ToString: length must be -1 or more");
    std::optional<std::string> text = LibraryText::lookup(nativestring);
    if (!text) throw std::invalid_argument("UTF8ToString: not a text handed out by the native library");
    if (nativestringlen == -1) return *text;
    // Lengths count bytes. For the remembered text "items", 3 gives "ite", 5 and -1 give the whole
    // text, and 6 throws.
    if (static_cast<size_t>(nativestringlen) > text->size()) {
        throw std::invalid_argument("UTF8ToString: length runs past the end of the text");
    }
    return text->substr(0, static_cast<size_t>(nativestringlen));
}

std::string DBPool::GetString(const char* sb) { return UTF8ToString(sb, -1); }

}  // namespace GCore
