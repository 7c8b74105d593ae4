// C ABI of the SQLite (SQLCipher) and PostgreSQL (libpq) families of the native library.
//
// Handles are opaque and checked: a handle that was never handed out, was closed, or belongs to
// another kind makes the call fail with its failure value (a nonzero code, 0, or a null text);
// it never crashes; nx_last_error() then names the entry and the reason. Texts in are UTF-8; SQLite statements come as bytes plus a byte count
// [count < 0: up to the first NUL], PostgreSQL statements as NUL-terminated text. Texts out are
// NUL-terminated UTF-8 owned by the library: valid until the next call on the same handle.
// Codes are 0 for success. No C++ exception leaves these functions.
//
// SQLite: one keyed connection carries two statement slots, the reader (queries and their rows)
// and the writer (statements and transactions); a write while the reader is mid-rows works.
// Codes are SQLite's primary result codes. The update hook runs synchronously, inside the write
// that changes the row, on the caller's thread.
//
// PostgreSQL: one connection holds the rows of its last query apart from its statements, so a
// statement while mid-rows keeps those rows. Codes: 0 success, 1 connection failed,
// otherwise libpq's result status of the failed statement (PGRES_FATAL_ERROR is 7), or
// kPgBadHandle for a handle that is not a live connection.
#pragma once

#include <cstdint>

extern "C" {

// Same shape as SQLite's update hook: (user data, kind of change, database name, table name, row id).
typedef void (*NxSqlUpdateHook)(void* userdata, int32_t func, const char* db, const char* table,
                                int64_t rowid);

// --- SQLite (23) ---

// Opens (read-write opens create the file). Returns a connection even when opening failed, so
// its code can be read; close it with SQLClose either way. key [opt]: keyLen 0 opens unkeyed.
void* OpenSqlite(const char* path, int32_t readOnly, const uint8_t* key, int32_t keyLen);
int32_t GetSQLConnCode(void* conn);  // code of the open or of the last re-key
void* SQLReader(void* conn);
void* SQLWriter(void* conn);
// Re-keys a keyed connection; a connection opened without a key is refused (SQLITE_MISUSE).
int32_t SQLRekey(void* conn, const uint8_t* key, int32_t keyLen);
// Starts a query; statements before the last one run to completion, the last one's rows are read.
void SQLQuery(void* reader, const char* sql, int32_t count);
// Whether the text is one statement as SQLite parses it: 1 yes (or nothing runnable), 0 when
// anything but blanks, ";" and comments follows the first statement, -code when the first
// statement does not prepare. Runs nothing.
int32_t SQLIsOneStatement(void* reader, const char* sql, int32_t count);
// 1: on a row; 0: no more rows; negative (-code): the step failed, see GetReadCode/GetReadError.
int32_t SQLRead(void* reader);
// Column of the current row [idx 0-based]; NULL, no row or an index out of range give 0 / null.
double ReadDouble(void* reader, int32_t idx);
int32_t ReadInt32(void* reader, int32_t idx);
int64_t ReadInt64(void* reader, int32_t idx);
const char* ReadText(void* reader, int32_t idx);
int32_t GetFieldCount(void* reader);
const char* GetFieldName(void* reader, int32_t idx);
// Runs every statement of the text in order, stopping at the first failure; returns its code.
int32_t NoQuery(void* writer, const char* sql, int32_t count);
// Opens a transaction unless one is open, then runs the text as NoQuery does.
int32_t Transication(void* writer, const char* sql, int32_t count);
int32_t SQLCommit(void* writer);  // commits the open transaction, if any
void SQLRollback(void* writer);   // rolls back the open transaction, if any
int32_t GetReadCode(void* reader);
const char* GetReadError(void* reader);  // "" when the last query or step succeeded
int32_t GetWriteCode(void* writer);
const char* GetWriteError(void* writer);
// Finalises both slots and closes; the connection, reader and writer handles are dead afterwards.
int32_t SQLClose(void* conn);
// Sets (hook null: clears) the row-change hook; userData comes back as its first argument.
void SQLUpdateHook(void* conn, NxSqlUpdateHook hook, void* userData);

// --- PostgreSQL (16) ---

// Connects with a libpq option text; returns a connection even on failure (read GetPGCode).
void* OpenPGSQL(const char* info);
int32_t GetPGCode(void* conn);
const char* GetPGError(void* conn);  // "" after success
void PGQuery(void* conn, const char* sql);
int32_t PGRead(void* conn);  // as SQLRead
double PGReadDouble(void* conn, int32_t idx);
int32_t PGReadInt32(void* conn, int32_t idx);
int64_t PGReadInt64(void* conn, int32_t idx);
const char* PGReadText(void* conn, int32_t idx);
int32_t GetPGFieldCount(void* conn);
const char* GetPGFieldName(void* conn, int32_t idx);
int32_t PGNoQuery(void* conn, const char* sql);
int32_t PGTransication(void* conn, const char* sql);
int32_t PGCommit(void* conn);  // a transaction that failed is rolled back and reported as a failure
void PGRollback(void* conn);
int32_t PGClose(void* conn);

}  // extern "C"

// Code of a PostgreSQL call on a handle that is not a live connection.
inline constexpr int32_t kPgBadHandle = -1;
