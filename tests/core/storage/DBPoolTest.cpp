// DBPool on SQLite, through the real native library.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/storage/DBPool.h"
#include "core/storage/LibraryText.h"
#include "tests/core/storage/LogCapture.h"
#include "tests/core/storage/PoolTestHelpers.h"

namespace {

namespace fs = std::filesystem;
using GCore::DBPool;
using pooltest::column0;
using pooltest::raised;

// Gives each test a directory of its own, named after the process and the test, because the tests
// work on real files: several close a database and open it again, or read its first bytes from
// disk. Pools that are locals of the test body are destroyed before TearDown removes the
// directory.
class DBPoolSqlite : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        mDir = fs::temp_directory_path() / ("gh-dbpool-" + std::to_string(::getpid()) + "-" + info->name());
        fs::remove_all(mDir);
        fs::create_directories(mDir);
    }
    void TearDown() override { fs::remove_all(mDir); }

    std::string path(const char* name) const { return (mDir / name).string(); }


    // Returns the first 16 bytes of a file. If the file is missing or shorter, the rest stays NUL,
    // so the result differs from the plain header and the comparison fails without an extra check.
    static std::string fileHeader(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::string bytes(16, '\0');
        in.read(bytes.data(), 16);
        return bytes;
    }

    fs::path mDir;
};

// The statement InitDB runs when no sizes are given. A wrong key fails on it, so the expected
// message starts with this text.
const std::string kSession =
    "PRAGMA synchronous=OFF;PRAGMA journal_mode=MEMORY;PRAGMA max_page_count=0;PRAGMA cache_size=100000;";
// The length is given because the header's sixteenth byte is a NUL. Built from the literal alone,
// the string would end after 15 characters and never equal what fileHeader returns.
const std::string kPlainHeader("SQLite format 3\0", 16);

TEST_F(DBPoolSqlite, KeyedRoundTripAndWrongKey) {
    const std::string file = path("profiler.db");
    LogCapture log;
    {
        DBPool pool;
        pool.InitDB(file, false, std::string("k3y-Secret"));
        EXPECT_EQ(pool.GetCode(), 0);
        pool.NoQuery("CREATE TABLE t(a INTEGER, s TEXT); INSERT INTO t VALUES(1, 'one'); INSERT INTO t VALUES(2, 'two');");
        pool.Close();
    }
    // In a keyed database the first bytes are not SQLite's readable header, which shows that the
    // key was applied and not just accepted.
    EXPECT_NE(fileHeader(file), kPlainHeader);
    EXPECT_TRUE(log.startsWith("try open db ")) << "the open is logged";
    EXPECT_TRUE(log.contains(file));

    DBPool right;
    right.InitDB(file, true, std::string("k3y-Secret"));
    right.Query("SELECT a, s FROM t ORDER BY a");
    ASSERT_TRUE(right.Read());
    EXPECT_EQ(right.GetInt32(0), 1);
    EXPECT_EQ(right.GetString(1), "one");
    ASSERT_TRUE(right.Read());
    EXPECT_EQ(right.ReadText(1), "two");
    EXPECT_FALSE(right.Read());
    right.Close();

    // The wrong key fails at the session statements, with the engine's text and code; the
    // half-open connection is released and the pool stays unopened.
    DBPool wrong;
    EXPECT_EQ(raised([&] { wrong.InitDB(file, true, std::string("nope")); }),
              kSession + "\nfile is encrypted or is not a database:26");
    EXPECT_EQ(wrong.GetCode(), 26);
    EXPECT_EQ(wrong.bConn, nullptr);
    EXPECT_EQ(wrong.bReader, nullptr);
    EXPECT_EQ(wrong.bWriter, nullptr);
    // The failed InitDB leaves the pool as if it had never been opened, apart from the code 26
    // checked above.
    EXPECT_EQ(raised([&] { wrong.Query("SELECT 1"); }), "database pool is not open");

    // The capture has been running since before the first open, so this covers the creation of the
    // file as well as both later attempts.
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find("k3y-Secret"), std::string::npos) << "a key was logged: " << line;
    }
}

TEST_F(DBPoolSqlite, EmptyOrMissingPasswordOpensAPlainFile) {
    const std::string plainFile = path("plain.db");
    const std::string nullFile = path("null.db");
    {
        DBPool a;
        a.InitDB(plainFile, false, std::string());
        // SQLite writes the file header with the first change to the database. Without this table
        // the file would still be empty and there would be no header to compare.
        a.NoQuery("CREATE TABLE t(a)");
        DBPool b;
        b.InitDB(nullFile, false, std::nullopt);
        b.NoQuery("CREATE TABLE t(a)");
    }
    // Read after the block has ended, when both pools have been destroyed.
    EXPECT_EQ(fileHeader(plainFile), kPlainHeader);
    EXPECT_EQ(fileHeader(nullFile), kPlainHeader);
}

TEST_F(DBPoolSqlite, SessionStatementsCarryTheSizes) {
    DBPool pool;
    pool.InitDB(path("session.db"), false, std::nullopt);
    // These settings belong to a connection. The pool sets them through its writer and column0
    // reads them through Query, so matching values also show that both work on one connection.
    EXPECT_EQ(column0(pool, "PRAGMA cache_size"), (std::vector<int64_t>{100000}));
    EXPECT_EQ(column0(pool, "PRAGMA synchronous"), (std::vector<int64_t>{0}));
    // The answer is a text, so it is read by hand and not through column0, which collects
    // integers.
    pool.Query("PRAGMA journal_mode");
    ASSERT_TRUE(pool.Read());
    EXPECT_EQ(pool.ReadText(0), "memory");
    pool.Close();

    DBPool sized;
    // The first size is the page limit and the second the cache size. Different numbers make a
    // swap visible.
    sized.InitDB(path("sized.db"), false, std::nullopt, 5000, 2000);
    EXPECT_EQ(column0(sized, "PRAGMA cache_size"), (std::vector<int64_t>{2000}));
    EXPECT_EQ(column0(sized, "PRAGMA max_page_count"), (std::vector<int64_t>{5000}));
}

TEST_F(DBPoolSqlite, OpenFailureRaisesTheCode) {
    DBPool pool;
    // With the flag set to true a missing file is not created, so the open fails with 14. The
    // tests that pass false create their files this way.
    EXPECT_EQ(raised([&] { pool.InitDB(path("missing.db"), true, std::nullopt); }), "open sqlite error 14");
    EXPECT_EQ(pool.GetCode(), 14);
    EXPECT_EQ(pool.bConn, nullptr);
    EXPECT_EQ(pool.bReader, nullptr);
}

TEST_F(DBPoolSqlite, GettersByTypeWithNulls) {
    DBPool pool;
    pool.InitDB(path("types.db"), false, std::nullopt);
    pool.NoQuery("CREATE TABLE t(i INTEGER, big INTEGER, r REAL, s TEXT, flag INTEGER);"
                 "INSERT INTO t VALUES(-7, 4294967296123, 0.1, 'caf\xC3\xA9', 1);"
                 "INSERT INTO t VALUES(NULL, NULL, NULL, NULL, NULL);");
    // Ordering by rowid keeps the insertion order, so the row of NULLs comes second.
    pool.Query("SELECT i, big, r, s, flag FROM t ORDER BY rowid");
    ASSERT_EQ(pool.GetFieldCount(), 5);
    const std::vector<std::string> names{"i", "big", "r", "s", "flag"};
    for (int32_t idx = 0; idx < 5; ++idx) EXPECT_EQ(pool.GetFieldName(idx), names[idx]);
    // Valid indexes are 0 to 4. One past the end gives an empty name and no exception.
    EXPECT_EQ(pool.GetFieldName(5), "");

    ASSERT_TRUE(pool.Read());
    // Each value is read through both the Read and the Get form, which have to agree on the same
    // column of the same row.
    EXPECT_EQ(pool.ReadInt(0), -7);
    EXPECT_EQ(pool.GetInt32(0), -7);
    EXPECT_EQ(pool.ReadInt64(1), 4294967296123LL);
    EXPECT_EQ(pool.GetInt64(1), 4294967296123LL);
    EXPECT_DOUBLE_EQ(pool.ReadDouble(2), 0.1);
    EXPECT_DOUBLE_EQ(pool.GetDouble(2), 0.1);
    EXPECT_EQ(pool.GetFloat(2), 0.1f) << "GetFloat is the double narrowed";
    EXPECT_EQ(pool.ReadText(3), "caf\xC3\xA9");
    EXPECT_EQ(pool.GetString(3), "caf\xC3\xA9");
    EXPECT_EQ(pool.GetInt32(4), 1);

    ASSERT_TRUE(pool.Read());
    // NULL comes back as zero or an empty text, with no sign that sets it apart from a stored 0 or
    // ''.
    EXPECT_EQ(pool.ReadInt(0), 0);
    EXPECT_EQ(pool.ReadInt64(1), 0);
    EXPECT_EQ(pool.ReadDouble(2), 0.0);
    EXPECT_EQ(pool.GetFloat(2), 0.0f);
    EXPECT_EQ(pool.ReadText(3), "");
    EXPECT_FALSE(pool.Read());
}

TEST_F(DBPoolSqlite, FailuresCarryStatementEngineTextAndCode) {
    DBPool pool;
    pool.InitDB(path("errors.db"), false, std::nullopt);
    pool.NoQuery("CREATE TABLE t(a)");

    // One failing call with the exact message and code it must leave behind. The message ends in
    // the same code, so the two fields have to agree.
    struct Row {
        const char* name;
        std::function<void(DBPool&)> call;
        std::string message;
        int32_t code;
    };
    const std::vector<Row> rows{
        {"statement", [](DBPool& p) { p.NoQuery("SELEC 1"); }, "SELEC 1\nnear \"SELEC\": syntax error:1", 1},
        {"transactional statement", [](DBPool& p) { p.Transication("INSERT INTO nowhere VALUES(1)"); },
         "INSERT INTO nowhere VALUES(1)\nno such table: nowhere:1", 1},
        {"query", [](DBPool& p) { p.Query("SELECT * FROM missing"); }, "SELECT * FROM missing\nno such table: missing:1", 1},
        {"constraint", [](DBPool& p) { p.NoQuery("CREATE TABLE u(a UNIQUE); INSERT INTO u VALUES(1); INSERT INTO u VALUES(1);"); },
         "CREATE TABLE u(a UNIQUE); INSERT INTO u VALUES(1); INSERT INTO u VALUES(1);\nUNIQUE constraint failed: u.a:19", 19},
    };
    // All rows run on one pool in turn, so each failure also has to leave the pool usable for the
    // next.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(raised([&] { row.call(pool); }), row.message);
        EXPECT_EQ(pool.GetCode(), row.code) << "the failing code is kept";
    }
    // A success replaces the 19 left by the last failing row with 0, so GetCode speaks of the
    // latest statement and not of the worst one.
    EXPECT_EQ(pool.NoQuery("INSERT INTO t VALUES(1)"), 0);
    EXPECT_EQ(pool.GetCode(), 0);
    pool.Rollback();  // no transaction open: nothing to undo, no error
}

TEST_F(DBPoolSqlite, CommitFailureNamesTheCommit) {
    DBPool pool;
    pool.InitDB(path("commit.db"), false, std::nullopt);
    pool.NoQuery("PRAGMA foreign_keys=ON;"
                 "CREATE TABLE parent(id INTEGER PRIMARY KEY);"
                 "CREATE TABLE child(p INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);");
    // No parent has the id 99, but the deferred constraint lets the insert through and leaves the
    // check to the commit.
    EXPECT_EQ(pool.Transication("INSERT INTO child VALUES(99)"), 0) << "deferred: checked at commit";
    EXPECT_EQ(raised([&] { pool.Commit(); }), "commit\nFOREIGN KEY constraint failed:19");
    EXPECT_EQ(pool.GetCode(), 19);
    // SQLite keeps the transaction open when a deferred constraint stops the commit, so the row is
    // still pending until this call drops it.
    pool.Rollback();
    EXPECT_EQ(column0(pool, "SELECT count(*) FROM child"), (std::vector<int64_t>{0}));
}

TEST_F(DBPoolSqlite, TransactionsCommitAndRollBack) {
    DBPool pool;
    pool.InitDB(path("tx.db"), false, std::nullopt);
    pool.NoQuery("CREATE TABLE t(a)");
    EXPECT_EQ(pool.Transication("INSERT INTO t VALUES(1)"), 0);
    // Joins the transaction opened by the first call; the single Rollback below has to remove both
    // rows.
    EXPECT_EQ(pool.Transication("INSERT INTO t VALUES(2)"), 0);
    pool.Rollback();
    EXPECT_EQ(column0(pool, "SELECT count(*) FROM t"), (std::vector<int64_t>{0}));
    EXPECT_EQ(pool.Transication("INSERT INTO t VALUES(3)"), 0);
    EXPECT_EQ(pool.Commit(), 0);
    // After the commit there is nothing left to undo. The call must neither fail nor take back row
    // 3.
    pool.Rollback();
    EXPECT_EQ(column0(pool, "SELECT a FROM t"), (std::vector<int64_t>{3}));
}

TEST_F(DBPoolSqlite, ReaderAndWriterShareTheFile) {
    DBPool pool;
    pool.InitDB(path("rw.db"), false, std::nullopt);
    pool.NoQuery("CREATE TABLE t(a); CREATE TABLE copy(a); INSERT INTO t VALUES(1); INSERT INTO t VALUES(2);");
    pool.Query("SELECT a FROM t ORDER BY a");
    int rows = 0;
    while (pool.Read()) {
        // Writes while the query is only partly read. The rows go to another table, so the insert
        // cannot add to the result that the loop is walking through.
        pool.NoQuery("INSERT INTO copy VALUES(" + std::to_string(pool.GetInt64(0)) + ")");
        ++rows;
    }
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(column0(pool, "SELECT a FROM copy ORDER BY a"), (std::vector<int64_t>{1, 2}));

    // A second pool on the same file reads what the first committed.
    DBPool other;
    // The first pool is still open. Statements run by NoQuery outside a transaction commit on
    // their own, so both copied rows are visible to this other connection.
    other.InitDB(path("rw.db"), true, std::nullopt);
    EXPECT_EQ(column0(other, "SELECT count(*) FROM copy"), (std::vector<int64_t>{2}));
}

TEST_F(DBPoolSqlite, FailedStepRaisesInsteadOfEndingTheRows) {
    DBPool pool;
    pool.InitDB(path("step.db"), false, std::nullopt);
    pool.NoQuery("CREATE TABLE t(a); INSERT INTO t VALUES(1); INSERT INTO t VALUES(2); INSERT INTO t VALUES(3);");
    // abs has no result for the smallest 64-bit integer, so SQLite raises an overflow on the row
    // where a is 2. That number is written as a subtraction because its digits alone, without the
    // sign, exceed the integer range and would be read as a real.
    const std::string sql = "SELECT abs(CASE a WHEN 2 THEN -9223372036854775807 - 1 ELSE a END) FROM t";
    pool.Query(sql);
    ASSERT_TRUE(pool.Read());
    EXPECT_EQ(pool.GetInt64(0), 1);
    // Row 1 was delivered, and the step to row 2 fails. The message names the statement given to
    // Query, so the pool has to keep that text until the rows are read.
    EXPECT_EQ(raised([&] { pool.Read(); }), sql + "\ninteger overflow:1");
    EXPECT_EQ(pool.GetCode(), 1);
}

TEST_F(DBPoolSqlite, UpdateHookReportsRowsInsideTheWrite) {
    DBPool pool;
    pool.InitDB(path("hook.db"), false, std::nullopt);
    pool.NoQuery("CREATE TABLE t(a)");
    LogCapture log;
    std::vector<std::pair<std::string, int64_t>> first;
    std::vector<std::pair<std::string, int64_t>> second;
    pool.SetUpdateHook([&](const std::string& table, int64_t rowid) { first.emplace_back(table, rowid); });
    // Kept as a plain address to compare with the one found after the second SetUpdateHook.
    void* hook = reinterpret_cast<void*>(pool.bUpdateHook);
    ASSERT_NE(hook, nullptr);
    // The rowid 12 differs from the column value 1, so the test can tell which of them the
    // callback received.
    pool.NoQuery("INSERT INTO t(rowid, a) VALUES(12, 1)");
    ASSERT_EQ(first.size(), 1u) << "the callback ran before NoQuery returned";
    EXPECT_EQ(first[0], std::make_pair(std::string("t"), int64_t{12}));
    EXPECT_TRUE(log.startsWith("on update ")) << "the change is logged";
    EXPECT_TRUE(log.contains("12"));

    pool.SetUpdateHook([&](const std::string& table, int64_t rowid) { second.emplace_back(table, rowid); });
    EXPECT_EQ(reinterpret_cast<void*>(pool.bUpdateHook), hook) << "the hook is installed once";
    // A write inside a transaction is reported as well, under the row's existing rowid 12 and not
    // the new value 5.
    pool.Transication("UPDATE t SET a = 5 WHERE rowid = 12");
    pool.Commit();
    EXPECT_EQ(first.size(), 1u) << "the second callback replaced the first";
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].second, 12);

    pool.SetUpdateHook(nullptr);
    pool.NoQuery("INSERT INTO t VALUES(2)");
    EXPECT_EQ(second.size(), 1u) << "an empty callback silences the hook";

    // A callback that throws cannot unwind through the engine: it is logged, the write stands.
    pool.SetUpdateHook([](const std::string&, int64_t) { throw std::runtime_error("script failed"); });
    // The exception does not reach the caller: NoQuery returns 0 as for any successful write.
    EXPECT_EQ(pool.NoQuery("INSERT INTO t VALUES(3)"), 0);
    EXPECT_TRUE(log.contains("script failed"));
    // Row 12, the row written while no callback was set and the one whose callback threw: what the
    // callback does has no effect on the data.
    EXPECT_EQ(column0(pool, "SELECT count(*) FROM t"), (std::vector<int64_t>{3}));
}

TEST_F(DBPoolSqlite, Utf8ToStringReadsOnlyLibraryTexts) {
    // A null pointer gives an empty text whatever the length, so a missing text needs no check by
    // the caller.
    EXPECT_EQ(DBPool::UTF8ToString(nullptr, -1), "");
    EXPECT_EQ(DBPool::UTF8ToString(nullptr, 10), "");
    const char local[] = "not from the library";
    // With length 0 nothing has to be read, so even an unknown address gives an empty text. Any
    // other length asked of it below is refused.
    EXPECT_EQ(DBPool::UTF8ToString(local, 0), "");
    EXPECT_THROW(DBPool::UTF8ToString(local, -1), std::invalid_argument);
    EXPECT_THROW(DBPool::UTF8ToString(local, 3), std::invalid_argument);

    const char handedOut[] = "h\xC3\xA9llo\0tail";
    // Records the text up to its first NUL, which is 6 bytes: h, two for the accented letter, l, l
    // and o. The array goes on after that, but the rest is not part of the recorded text.
    GCore::LibraryText::remember(handedOut);
    EXPECT_EQ(DBPool::UTF8ToString(handedOut, -1), "h\xC3\xA9llo") << "stops at the first NUL";
    // Lengths count bytes, not characters: 3 covers the h and the two-byte letter. A length of 2
    // would end in the middle of that letter.
    EXPECT_EQ(DBPool::UTF8ToString(handedOut, 3), "h\xC3\xA9");
    EXPECT_EQ(DBPool::UTF8ToString(handedOut, 6), "h\xC3\xA9llo");
    EXPECT_THROW(DBPool::UTF8ToString(handedOut, 7), std::invalid_argument) << "past the recorded text";
    // Only -1 means up to the first NUL; other negative lengths are not treated as a second way to
    // say it.
    EXPECT_THROW(DBPool::UTF8ToString(handedOut, -2), std::invalid_argument);
}

TEST_F(DBPoolSqlite, ChangePasswordRekeysOrRaises) {
    const std::string file = path("rekey.db");
    LogCapture log;
    {
        DBPool pool;
        pool.InitDB(file, false, std::string("first-pass"));
        pool.NoQuery("CREATE TABLE t(a); INSERT INTO t VALUES(5);");
        // The pool goes out of scope without a call to Close, and the file must still be readable
        // with the new key afterwards.
        pool.ChangePassword(std::string("second-pass"));
        EXPECT_EQ(pool.GetCode(), 0);
    }
    EXPECT_TRUE(log.startsWith("reky code "));
    DBPool reopened;
    reopened.InitDB(file, true, std::string("second-pass"));
    // Getting the 5 back shows that the new key opens the file and that its contents came through
    // the change.
    EXPECT_EQ(column0(reopened, "SELECT a FROM t"), (std::vector<int64_t>{5}));
    reopened.Close();

    DBPool plain;
    plain.InitDB(path("plain.db"), false, std::nullopt);
    plain.NoQuery("CREATE TABLE t(a)");
    // A database opened without a key cannot be given one this way: the library answers 21. The
    // header check below shows that the file was left plain.
    EXPECT_EQ(raised([&] { plain.ChangePassword(std::string("late")); }), "rekey sqlite error 21");
    plain.Close();
    EXPECT_EQ(fileHeader(path("plain.db")), kPlainHeader);
    for (const auto& line : log.lines()) {
        // Both keys end in the same suffix, so one search covers the old and the new one.
        EXPECT_EQ(line.find("-pass"), std::string::npos) << "a key was logged: " << line;
    }
}

TEST_F(DBPoolSqlite, CloseZeroesHandlesAndTheClosedPoolRefusesUse) {
    LogCapture log;
    DBPool pool;
    // A pool that was never opened refuses with the same text as one that has been closed.
    EXPECT_EQ(raised([&] { pool.Query("SELECT 1"); }), "database pool is not open");
    pool.Close();  // nothing open: nothing to do
    pool.InitDB(path("close.db"), false, std::nullopt);
    pool.NoQuery("CREATE TABLE t(a)");
    pool.Close();
    EXPECT_TRUE(log.startsWith("close sqlite db "));
    EXPECT_EQ(pool.bConn, nullptr);
    EXPECT_EQ(pool.bReader, nullptr);
    EXPECT_EQ(pool.bWriter, nullptr);
    // Comparing the number of log lines shows that neither call repeated the work of closing,
    // since a real close writes a line.
    const size_t logged = log.lines().size();
    pool.Close();
    pool.Dispose();
    EXPECT_EQ(log.lines().size(), logged) << "a second close does nothing";

    // The calls that need an open connection. GetCode is not among them, because it must still
    // answer after a failed open has left the pool closed.
    const std::vector<std::pair<const char*, std::function<void()>>> uses{
        {"Query", [&] { pool.Query("SELECT 1"); }},
        {"Read", [&] { pool.Read(); }},
        {"ReadInt", [&] { pool.ReadInt(0); }},
        {"ReadText", [&] { pool.ReadText(0); }},
        {"GetFieldCount", [&] { pool.GetFieldCount(); }},
        {"GetFieldName", [&] { pool.GetFieldName(0); }},
        {"NoQuery", [&] { pool.NoQuery("SELECT 1"); }},
        {"Transication", [&] { pool.Transication("SELECT 1"); }},
        {"Commit", [&] { pool.Commit(); }},
        {"Rollback", [&] { pool.Rollback(); }},
        {"CheckError", [&] { pool.CheckError(true, "x"); }},
        {"ChangePassword", [&] { pool.ChangePassword(std::string("k")); }},
        {"SetUpdateHook", [&] { pool.SetUpdateHook(nullptr); }},
    };
    for (const auto& [name, use] : uses) {
        SCOPED_TRACE(name);
        // The exact text matters: each call has to stop at the pool's own check and not at some
        // later error from the library.
        EXPECT_EQ(raised(use), "database pool is not open");
    }

    // A closed pool may open again, and its new connection gets its own hook.
    pool.InitDB(path("close.db"), false, std::nullopt);
    int64_t seen = 0;
    pool.SetUpdateHook([&](const std::string&, int64_t rowid) { seen = rowid; });
    // The explicit rowid 8 must reach the new callback, which it can do only if the hook was
    // installed again on the new connection.
    pool.NoQuery("INSERT INTO t(rowid, a) VALUES(8, 1)");
    EXPECT_EQ(seen, 8);
    // Opening twice is refused, so the handles of the live connection are not overwritten and
    // lost.
    EXPECT_EQ(raised([&] { pool.InitDB(path("close.db"), false, std::nullopt); }), "database pool is already open");
}

TEST_F(DBPoolSqlite, StatementTextsWithManyStatementsRunInOrder) {
    DBPool pool;
    pool.InitDB(path("script.db"), false, std::nullopt);
    // An upgrade script as the content update passes it: several statements, comments, lines.
    pool.NoQuery("CREATE TABLE Info(checkSum TEXT);\n"
                 "-- seed\n"
                 "INSERT INTO Info VALUES('a');\n"
                 "UPDATE Info SET checkSum = checkSum || 'b';\n");
    pool.Query("SELECT checkSum FROM Info");
    ASSERT_TRUE(pool.Read());
    // The result depends on the order: the insert stores a and the update appends b. Had the
    // update run before the insert, it would have found no row and the text would be just a.
    EXPECT_EQ(pool.GetString(0), "ab");
}

}  // namespace
