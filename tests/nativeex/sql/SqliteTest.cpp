// The SQLite entry points, called straight through the C ABI.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "nativeex/NativeEx.h"
#include "nativeex/sql/SqlEntryPoints.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards (tests run in parallel processes).
class SqliteEntry : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id separates parallel processes and the test name separates tests within one
        // process.
        mDir = fs::temp_directory_path() /
               ("nx-sql-" + std::to_string(::getpid()) + "-" + info->name());
        // Clears what an earlier, interrupted run with the same process id may have left, so no
        // test opens an old database.
        fs::remove_all(mDir);
        fs::create_directories(mDir);
    }
    void TearDown() override {
        // Connections are closed before the folder goes, so no database file is removed while
        // still in use. Results are ignored, since some tests leave failed connections here.
        for (void* conn : mOpen) SQLClose(conn);
        fs::remove_all(mDir);
    }

    std::string path(const char* name) const { return (mDir / name).string(); }

    void* open(const std::string& file, bool readOnly, const std::string& key) {
        // The result is not checked, because several tests open with a wrong key or a missing file
        // on purpose. The key travels as pointer and length, so an empty key is a non-null pointer
        // with length 0.
        void* conn = OpenSqlite(file.c_str(), readOnly ? 1 : 0,
                                reinterpret_cast<const uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
        mOpen.push_back(conn);
        return conn;
    }
    void close(void* conn) {
        EXPECT_EQ(SQLClose(conn), SQLITE_OK);
        // Dropping the handle from the list keeps TearDown from closing it a second time.
        std::erase(mOpen, conn);
    }

    static int32_t exec(void* writer, const std::string& sql) {
        // The byte count is passed explicitly and leaves out the terminator.
        return NoQuery(writer, sql.data(), static_cast<int32_t>(sql.size()));
    }
    static void query(void* reader, const std::string& sql) {
        SQLQuery(reader, sql.data(), static_cast<int32_t>(sql.size()));
    }
    // First column of every row as int64, failing the test on a step error.
    static std::vector<int64_t> column0(void* reader, const std::string& sql) {
        query(reader, sql);
        EXPECT_EQ(GetReadCode(reader), SQLITE_OK) << GetReadError(reader);
        std::vector<int64_t> values;
        int32_t r;
        while ((r = SQLRead(reader)) == 1) values.push_back(ReadInt64(reader, 0));
        // The loop ends on anything but 1, so the last result tells a normal end (0) from a failed
        // step. That is why r is declared outside the loop.
        EXPECT_EQ(r, 0) << GetReadError(reader);
        return values;
    }

    static std::string header(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        // Filled with zero bytes first, so a file shorter than 16 bytes still gives a string of
        // full length that differs from the plain header.
        std::string bytes(16, '\0');
        in.read(bytes.data(), 16);
        return bytes;
    }

    fs::path mDir;
    // Connections still to be closed at the end of the test; close() takes its handle out.
    std::vector<void*> mOpen;
};

// The length is needed: the header is 15 visible characters plus a zero byte, and building the
// string from the literal alone would stop at 15.
const std::string kPlainHeader("SQLite format 3\0", 16);

TEST_F(SqliteEntry, KeyedFileReadsOnlyWithItsKey) {
    const std::string file = path("keyed.db");
    void* conn = open(file, false, "s3cret");
    ASSERT_EQ(GetSQLConnCode(conn), SQLITE_OK);
    void* writer = SQLWriter(conn);
    ASSERT_EQ(exec(writer, "CREATE TABLE t(a INTEGER); INSERT INTO t VALUES(7); INSERT INTO t VALUES(8);"), SQLITE_OK)
        << GetWriteError(writer);
    // Closed before the raw bytes are read, so the check sees the file as the connection left it.
    close(conn);
    EXPECT_NE(header(file), kPlainHeader) << "a keyed file must not be stored in clear";

    void* right = open(file, true, "s3cret");
    ASSERT_EQ(GetSQLConnCode(right), SQLITE_OK);
    EXPECT_EQ(column0(SQLReader(right), "SELECT a FROM t ORDER BY a"), (std::vector<int64_t>{7, 8}));
    close(right);

    // A wrong key opens; the first statement then fails with the engine's own text.
    void* wrong = open(file, true, "guess");
    ASSERT_EQ(GetSQLConnCode(wrong), SQLITE_OK);
    void* w = SQLWriter(wrong);
    // The text holds two statements, and the code returned is that of the failure. The status
    // calls below must then report the same failure for the writer.
    EXPECT_EQ(exec(w, "PRAGMA cache_size=100;SELECT count(*) FROM t;"), SQLITE_NOTADB);
    EXPECT_EQ(GetWriteCode(w), SQLITE_NOTADB);
    EXPECT_STREQ(GetWriteError(w), "file is encrypted or is not a database");
    close(wrong);

    void* unkeyed = open(file, true, "");
    void* reader = SQLReader(unkeyed);
    // SQLQuery returns nothing, so the failure shows up in the reader's status, and the read after
    // it must not claim a row.
    query(reader, "SELECT a FROM t");
    EXPECT_EQ(GetReadCode(reader), SQLITE_NOTADB);
    EXPECT_STREQ(GetReadError(reader), "file is encrypted or is not a database");
    EXPECT_NE(SQLRead(reader), 1);
}

TEST_F(SqliteEntry, EmptyKeyMakesAPlainFile) {
    const std::string file = path("plain.db");
    void* conn = open(file, false, "");
    ASSERT_EQ(exec(SQLWriter(conn), "CREATE TABLE t(a); INSERT INTO t VALUES(1);"), SQLITE_OK);
    close(conn);
    EXPECT_EQ(header(file), kPlainHeader);
    // A null key with length 0 is the same as an empty one.
    void* again = OpenSqlite(file.c_str(), 1, nullptr, 0);
    // This connection did not go through open(), so it is added by hand for TearDown to close.
    mOpen.push_back(again);
    EXPECT_EQ(column0(SQLReader(again), "SELECT a FROM t"), (std::vector<int64_t>{1}));
}

TEST_F(SqliteEntry, OpenFailureKeepsACodeAndCloses) {
    // A read-only open does not create the file, so a missing one is an error instead of a new
    // empty database.
    void* conn = open(path("missing.db"), true, "");
    // The failed open must still give a handle, since the code is asked from it and it is closed
    // like any other.
    ASSERT_NE(conn, nullptr);
    EXPECT_EQ(GetSQLConnCode(conn), SQLITE_CANTOPEN);
    close(conn);
    EXPECT_NE(GetSQLConnCode(conn), SQLITE_OK) << "a closed connection must not read as open";
}

TEST_F(SqliteEntry, RekeyChangesTheKeyOfAKeyedFile) {
    const std::string file = path("rekey.db");
    void* conn = open(file, false, "old-key");
    ASSERT_EQ(exec(SQLWriter(conn), "CREATE TABLE t(a); INSERT INTO t VALUES(42);"), SQLITE_OK);
    const std::string newKey = "new-key";
    // The 7 is the byte length of "new-key". The key is replaced on the open connection, which
    // must stay usable with an OK status.
    EXPECT_EQ(SQLRekey(conn, reinterpret_cast<const uint8_t*>(newKey.data()), 7), SQLITE_OK);
    EXPECT_EQ(GetSQLConnCode(conn), SQLITE_OK);
    close(conn);

    void* withNew = open(file, true, "new-key");
    EXPECT_EQ(column0(SQLReader(withNew), "SELECT a FROM t"), (std::vector<int64_t>{42}));
    void* withOld = open(file, true, "old-key");
    // Opening with the old key is not where it fails; the first statement that reads the file is.
    EXPECT_EQ(exec(SQLWriter(withOld), "SELECT a FROM t"), SQLITE_NOTADB);
}

TEST_F(SqliteEntry, RekeyOfAnUnkeyedFileIsRefused) {
    const std::string file = path("plain.db");
    void* conn = open(file, false, "");
    ASSERT_EQ(exec(SQLWriter(conn), "CREATE TABLE t(a);"), SQLITE_OK);
    const std::string key = "late-key";
    // The 8 is the byte length of "late-key". Besides the returned code, the refusal is kept as
    // the connection's own status and as the last error text.
    EXPECT_EQ(SQLRekey(conn, reinterpret_cast<const uint8_t*>(key.data()), 8), SQLITE_MISUSE);
    EXPECT_STREQ(nx_last_error(), "SQLRekey: the connection was opened without a key");
    EXPECT_EQ(GetSQLConnCode(conn), SQLITE_MISUSE);
    close(conn);
    EXPECT_EQ(header(file), kPlainHeader) << "the file stays plain, so success would have been a lie";
}

TEST_F(SqliteEntry, WriterWorksWhileReaderIsMidRows) {
    void* conn = open(path("rw.db"), false, "");
    void* reader = SQLReader(conn);
    void* writer = SQLWriter(conn);
    // One connection gives two separate handles, which is what lets a write run while a query is
    // unfinished.
    ASSERT_NE(reader, writer);
    ASSERT_EQ(exec(writer, "CREATE TABLE t(a); CREATE TABLE log(a);"
                           "INSERT INTO t VALUES(1); INSERT INTO t VALUES(2); INSERT INTO t VALUES(3);"),
              SQLITE_OK);
    query(reader, "SELECT a FROM t ORDER BY a");
    std::vector<int64_t> seen;
    while (SQLRead(reader) == 1) {
        int64_t a = ReadInt64(reader, 0);
        seen.push_back(a);
        // The reader's statement on t is still open here. The write goes to another table, so the
        // rows being read stay the same: reading 1, 2, 3 logs 10, 20, 30.
        ASSERT_EQ(exec(writer, "INSERT INTO log VALUES(" + std::to_string(a * 10) + ")"), SQLITE_OK)
            << GetWriteError(writer);
    }
    EXPECT_EQ(GetReadCode(reader), SQLITE_OK);
    EXPECT_EQ(seen, (std::vector<int64_t>{1, 2, 3}));
    // The same reader takes a new query after the first one ended, and it sees what the writer
    // stored.
    EXPECT_EQ(column0(reader, "SELECT a FROM log ORDER BY a"), (std::vector<int64_t>{10, 20, 30}));
}

TEST_F(SqliteEntry, ReadReportsRowsEndAndErrorsDistinctly) {
    void* conn = open(path("read.db"), false, "");
    void* reader = SQLReader(conn);
    ASSERT_EQ(exec(SQLWriter(conn), "CREATE TABLE t(a); INSERT INTO t VALUES(1); INSERT INTO t VALUES(2);"),
              SQLITE_OK);
    query(reader, "SELECT a FROM t ORDER BY a");
    EXPECT_EQ(SQLRead(reader), 1);
    EXPECT_EQ(SQLRead(reader), 1);
    EXPECT_EQ(SQLRead(reader), 0);
    EXPECT_EQ(SQLRead(reader), 0) << "stepping past the end must not restart the query";

    // abs() of the smallest integer fails at the second row, after one good row (the rowid scan
    // returns rows as it goes; a sort would evaluate them all first).
    query(reader, "SELECT abs(CASE a WHEN 2 THEN -9223372036854775807 - 1 ELSE a END) FROM t");
    // Preparing the query succeeds, so the status is still OK; the error appears only when the
    // second row is stepped.
    ASSERT_EQ(GetReadCode(reader), SQLITE_OK);
    EXPECT_EQ(SQLRead(reader), 1);
    // Kept in a variable so that the last check can require the very same value from a repeated
    // read.
    int32_t failed = SQLRead(reader);
    EXPECT_NE(failed, 1);
    EXPECT_NE(failed, 0);
    EXPECT_EQ(GetReadCode(reader), SQLITE_ERROR);
    EXPECT_STREQ(GetReadError(reader), "integer overflow");
    EXPECT_EQ(SQLRead(reader), failed) << "the failure stays reported";
}

TEST_F(SqliteEntry, GettersConvertByTypeAndNullReadsAsZero) {
    void* conn = open(path("types.db"), false, "");
    void* reader = SQLReader(conn);
    ASSERT_EQ(exec(SQLWriter(conn),
                   "CREATE TABLE t(i INTEGER, big INTEGER, r REAL, s TEXT);"
                   "INSERT INTO t VALUES(-5, 9007199254740993, 2.5, 'h\xC3\xA9llo');"
                   "INSERT INTO t VALUES(NULL, NULL, NULL, NULL);"),
              SQLITE_OK);
    query(reader, "SELECT i, big, r, s FROM t ORDER BY rowid");
    // The query is prepared but not stepped, so there is no current row: numbers read as 0 and
    // text as null, while field count and names are already known.
    EXPECT_EQ(ReadInt32(reader, 0), 0) << "no row yet";
    EXPECT_EQ(ReadText(reader, 3), nullptr);
    ASSERT_EQ(GetFieldCount(reader), 4);
    EXPECT_STREQ(GetFieldName(reader, 0), "i");
    EXPECT_STREQ(GetFieldName(reader, 3), "s");
    EXPECT_EQ(GetFieldName(reader, 4), nullptr);
    // The index is signed, so the range check has to cover negative values as well as those past
    // the last column.
    EXPECT_EQ(GetFieldName(reader, -1), nullptr);

    ASSERT_EQ(SQLRead(reader), 1);
    EXPECT_EQ(ReadInt32(reader, 0), -5);
    EXPECT_EQ(ReadInt64(reader, 1), 9007199254740993LL);
    EXPECT_DOUBLE_EQ(ReadDouble(reader, 2), 2.5);
    // A real read as an integer loses its fraction: 2.5 becomes 2.
    EXPECT_EQ(ReadInt32(reader, 2), 2);
    EXPECT_STREQ(ReadText(reader, 3), "h\xC3\xA9llo");
    // An integer column can be read as text too, giving its decimal form.
    EXPECT_STREQ(ReadText(reader, 0), "-5");
    EXPECT_EQ(ReadInt64(reader, 4), 0) << "index past the last column";
    EXPECT_EQ(ReadText(reader, -1), nullptr);

    ASSERT_EQ(SQLRead(reader), 1);
    EXPECT_EQ(ReadInt32(reader, 0), 0);
    EXPECT_EQ(ReadInt64(reader, 1), 0);
    EXPECT_EQ(ReadDouble(reader, 2), 0.0);
    // Text is where NULL can be told from a value, since the numeric getters give 0 for both NULL
    // and a stored zero.
    EXPECT_EQ(ReadText(reader, 3), nullptr);
    EXPECT_EQ(SQLRead(reader), 0);
    EXPECT_EQ(ReadInt32(reader, 0), 0) << "no row after the end";
}

TEST_F(SqliteEntry, StatementTextsRunInOrderAndStopAtTheFirstFailure) {
    void* conn = open(path("multi.db"), false, "");
    void* writer = SQLWriter(conn);
    void* reader = SQLReader(conn);
    // The comment line and the empty statement between the two semicolons must be skipped without
    // ending the run or counting as errors.
    ASSERT_EQ(exec(writer, "CREATE TABLE t(a);\n-- a comment\nINSERT INTO t VALUES(1);;  INSERT INTO t VALUES(2);"),
              SQLITE_OK);
    // No transaction surrounds the text, so the insert of 3 before the failure stays and the
    // insert of 5 after it does not run. The table then holds 1, 2, 3.
    EXPECT_EQ(exec(writer, "INSERT INTO t VALUES(3); INSERT INTO nowhere VALUES(4); INSERT INTO t VALUES(5);"),
              SQLITE_ERROR);
    EXPECT_STREQ(GetWriteError(writer), "no such table: nowhere");
    EXPECT_EQ(column0(reader, "SELECT a FROM t ORDER BY a"), (std::vector<int64_t>{1, 2, 3}));

    // A query text may prepare what it reads; its last statement gives the rows.
    EXPECT_EQ(column0(reader, "CREATE TEMP TABLE q(a); INSERT INTO q VALUES(9); SELECT a FROM q; -- end"),
              (std::vector<int64_t>{9}));

    // Only the given bytes count: the rest of the buffer is not run.
    const std::string text = "INSERT INTO t VALUES(6);INSERT INTO t VALUES(7);";
    // The first statement, with its semicolon, is exactly 24 bytes, so the insert of 7 lies
    // outside the given length and the maximum stays 6.
    EXPECT_EQ(NoQuery(writer, text.data(), 24), SQLITE_OK);
    EXPECT_EQ(column0(reader, "SELECT max(a) FROM t"), (std::vector<int64_t>{6}));
}

TEST_F(SqliteEntry, BadStatementsReportTheEngineText) {
    void* conn = open(path("bad.db"), false, "");
    void* writer = SQLWriter(conn);
    void* reader = SQLReader(conn);
    EXPECT_EQ(exec(writer, "SELEC 1"), SQLITE_ERROR);
    EXPECT_EQ(GetWriteCode(writer), SQLITE_ERROR);
    EXPECT_STREQ(GetWriteError(writer), "near \"SELEC\": syntax error");
    query(reader, "SELECT * FROM missing");
    EXPECT_EQ(GetReadCode(reader), SQLITE_ERROR);
    EXPECT_STREQ(GetReadError(reader), "no such table: missing");
    // A failed query leaves no columns behind, not even those of an earlier query.
    EXPECT_EQ(GetFieldCount(reader), 0);
    // Failures come back negated because SQLITE_ERROR is 1, the same number that SQLRead uses for
    // "a row is ready".
    EXPECT_EQ(SQLRead(reader), -SQLITE_ERROR);
    // The writer's status is its own: the failed query did not touch it, and success clears it.
    EXPECT_STREQ(GetWriteError(writer), "near \"SELEC\": syntax error");
    EXPECT_EQ(exec(writer, "CREATE TABLE ok(a)"), SQLITE_OK);
    EXPECT_STREQ(GetWriteError(writer), "");
    // A null text with a non-zero length is refused before anything is read from it.
    EXPECT_EQ(NoQuery(writer, nullptr, 5), SQLITE_MISUSE);
}

TEST_F(SqliteEntry, TransactionsCommitAndRollBack) {
    void* conn = open(path("tx.db"), false, "");
    void* writer = SQLWriter(conn);
    void* reader = SQLReader(conn);
    ASSERT_EQ(exec(writer, "CREATE TABLE t(a)"), SQLITE_OK);
    EXPECT_EQ(SQLCommit(writer), SQLITE_OK) << "nothing open: nothing to do";

    // A length of -1 means that the text runs up to its terminating zero. The first call opens a
    // transaction, which stays open until a commit or rollback.
    ASSERT_EQ(Transication(writer, "INSERT INTO t VALUES(1)", -1), SQLITE_OK);
    ASSERT_EQ(Transication(writer, "INSERT INTO t VALUES(2)", -1), SQLITE_OK) << "joins the open transaction";
    SQLRollback(writer);
    // Both inserts belonged to one transaction, so a single rollback brings the count back to 0.
    EXPECT_EQ(column0(reader, "SELECT count(*) FROM t"), (std::vector<int64_t>{0}));

    ASSERT_EQ(Transication(writer, "INSERT INTO t VALUES(3); INSERT INTO t VALUES(4)", -1), SQLITE_OK);
    EXPECT_EQ(SQLCommit(writer), SQLITE_OK);
    SQLRollback(writer);  // after the commit there is nothing left to undo
    EXPECT_EQ(column0(reader, "SELECT a FROM t ORDER BY a"), (std::vector<int64_t>{3, 4}));

    // A failed statement leaves the transaction open for the caller to decide.
    EXPECT_EQ(Transication(writer, "INSERT INTO t VALUES(5); INSERT INTO nowhere VALUES(6)", -1), SQLITE_ERROR);
    SQLRollback(writer);
    EXPECT_EQ(column0(reader, "SELECT count(*) FROM t"), (std::vector<int64_t>{2}));
}

// One recorded hook call. The names are copied into strings, so they can be checked after the
// callback has returned without relying on the engine's pointers.
struct HookCall {
    void* userData;
    int32_t kind;
    std::string db;
    std::string table;
    int64_t rowId;
};

void recordHook(void* userData, int32_t kind, const char* db, const char* table, int64_t rowId) {
    // The user data must be the address of a vector of HookCall; it comes back unchanged from the
    // registration.
    auto* calls = static_cast<std::vector<HookCall>*>(userData);
    calls->push_back({userData, kind, db, table, rowId});
}

TEST_F(SqliteEntry, UpdateHookFiresInsideTheWrite) {
    void* conn = open(path("hook.db"), false, "");
    void* writer = SQLWriter(conn);
    ASSERT_EQ(exec(writer, "CREATE TABLE t(a)"), SQLITE_OK);
    std::vector<HookCall> calls;
    // The vector has to outlive the registration. It is a local, so the hook is taken off again
    // below, before the vector goes and TearDown closes the connection.
    SQLUpdateHook(conn, recordHook, &calls);
    // The rowid is given explicitly so that the hook's row number can be compared with a known
    // value.
    ASSERT_EQ(exec(writer, "INSERT INTO t(rowid, a) VALUES(41, 1)"), SQLITE_OK);
    ASSERT_EQ(calls.size(), 1u) << "the call must have run before the write returned";
    EXPECT_EQ(calls[0].userData, &calls);
    EXPECT_EQ(calls[0].kind, SQLITE_INSERT);
    EXPECT_EQ(calls[0].db, "main");
    EXPECT_EQ(calls[0].table, "t");
    EXPECT_EQ(calls[0].rowId, 41);
    // One row is updated and then deleted, adding two calls to the first: 3 in total. The WHERE
    // matters, because SQLite can empty a table for a plain DELETE without calling the hook for
    // each row.
    ASSERT_EQ(Transication(writer, "UPDATE t SET a = 2; DELETE FROM t WHERE a = 2", -1), SQLITE_OK);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].kind, SQLITE_UPDATE);
    EXPECT_EQ(calls[2].kind, SQLITE_DELETE);
    // Ends the transaction opened above, so that the next insert runs on its own.
    SQLCommit(writer);

    // A null function removes the hook, so the insert that follows leaves the count at 3.
    SQLUpdateHook(conn, nullptr, nullptr);
    ASSERT_EQ(exec(writer, "INSERT INTO t VALUES(3)"), SQLITE_OK);
    EXPECT_EQ(calls.size(), 3u);
}

TEST_F(SqliteEntry, DeadAndForeignHandlesFailCleanly) {
    void* conn = open(path("handles.db"), false, "");
    void* reader = SQLReader(conn);
    void* writer = SQLWriter(conn);
    ASSERT_EQ(exec(writer, "CREATE TABLE t(a); INSERT INTO t VALUES(1);"), SQLITE_OK);
    query(reader, "SELECT a FROM t");
    ASSERT_EQ(SQLRead(reader), 1);

    // Handles of another kind are not accepted in place of each other.
    EXPECT_EQ(SQLReader(reader), nullptr);
    EXPECT_EQ(NoQuery(reader, "SELECT 1", -1), SQLITE_MISUSE);
    EXPECT_EQ(SQLRead(writer), -SQLITE_MISUSE);
    // Only the connection handle closes a connection; the refused call leaves it open, as the real
    // close below shows.
    EXPECT_EQ(SQLClose(writer), SQLITE_MISUSE);

    // Closing ends the reader and writer too, even though the reader still has a current row.
    close(conn);
    EXPECT_NE(SQLRead(reader), 1);
    EXPECT_EQ(ReadInt64(reader, 0), 0);
    EXPECT_EQ(ReadText(reader, 0), nullptr);
    EXPECT_EQ(NoQuery(writer, "SELECT 1", -1), SQLITE_MISUSE);
    EXPECT_EQ(GetWriteCode(writer), SQLITE_MISUSE);
    EXPECT_STRNE(GetReadError(reader), "");
    EXPECT_EQ(SQLClose(conn), SQLITE_MISUSE) << "a second close is refused, not a double free";

    // A later connection reusing the slot does not revive the old handles.
    void* next = open(path("next.db"), false, "");
    ASSERT_EQ(GetSQLConnCode(next), SQLITE_OK);
    // The old handle must stay distinguishable from the new one. If its value were simply reused,
    // this call would report the new connection's OK.
    EXPECT_EQ(GetSQLConnCode(conn), SQLITE_MISUSE);
    EXPECT_EQ(NoQuery(writer, "SELECT 1", -1), SQLITE_MISUSE);

    int junk = 0;
    EXPECT_EQ(GetSQLConnCode(nullptr), SQLITE_MISUSE);
    EXPECT_EQ(SQLRead(&junk), -SQLITE_MISUSE);
    // The message names the entry point that was called and the kind of handle it expected, so it
    // is compared right after each failing call.
    EXPECT_STREQ(nx_last_error(), "SQLRead: not a live SQLite reader handle");
    EXPECT_EQ(ReadText(writer, 0), nullptr);
    EXPECT_STREQ(nx_last_error(), "ReadText: not a live SQLite reader handle");
    EXPECT_EQ(SQLRekey(&junk, nullptr, 0), SQLITE_MISUSE);
    // These three return nothing; the check is that an unknown handle is ignored. The null user
    // data does no harm, as the hook is not registered and so not called.
    SQLUpdateHook(&junk, recordHook, nullptr);
    SQLQuery(&junk, "SELECT 1", -1);
    SQLRollback(&junk);
}

// Lookups take no lock while other threads open and close connections: each thread must keep
// seeing its own connection, and a handle it closed must stay dead after others reuse the slot.
TEST(SqliteEntryThreads, ConnectionsOpenedAndClosedConcurrentlyStayApart) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 60;
    // One counter per thread: each thread writes only its own element, so no lock is needed.
    // Failures are counted here and checked by gtest on the main thread.
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is copied because the loop variable changes, while the counters are
        // shared by reference and live until after the joins.
        threads.emplace_back([t, &failures] {
            for (int round = 0; round < kRounds; ++round) {
                // Each in-memory connection has a database of its own, so all threads can create a
                // table with the same name.
                void* conn = OpenSqlite(":memory:", 0, nullptr, 0);
                void* writer = SQLWriter(conn);
                void* reader = SQLReader(conn);
                // The value is unique to thread and round, since rounds stay below 1000: thread 2
                // in round 5 stores 2005. Reading any other number means that connections were
                // mixed up.
                std::string create = "CREATE TABLE t(a); INSERT INTO t VALUES(" + std::to_string(t * 1000 + round) + ")";
                if (NoQuery(writer, create.data(), static_cast<int32_t>(create.size())) != SQLITE_OK) ++failures[t];
                SQLQuery(reader, "SELECT a FROM t", -1);
                if (SQLRead(reader) != 1 || ReadInt64(reader, 0) != t * 1000 + round) ++failures[t];
                if (SQLClose(conn) != SQLITE_OK) ++failures[t];
                // Other threads may have opened connections since the close, so this checks that
                // neither old handle has come to point at one of them.
                if (SQLRead(reader) == 1 || GetSQLConnCode(conn) == SQLITE_OK) ++failures[t];
            }
        });
    }
    // The counters are read only after every thread has finished, which makes the plain ints valid
    // to read here.
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
