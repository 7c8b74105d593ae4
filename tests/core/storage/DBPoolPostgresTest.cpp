// DBPool on PostgreSQL, against the throwaway cluster that scripts/test starts
// (GH_PG_CONNINFO); without it these tests are skipped, saying why.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/storage/DBPool.h"
#include "tests/core/storage/LogCapture.h"
#include "tests/core/storage/PoolTestHelpers.h"

namespace {

using GCore::DBPool;
using pooltest::column0;
using pooltest::raised;

// Holds only the connection text. Each test opens its own pool from it and so gets its own server
// session and its own temporary tables. A skip raised in SetUp keeps the test body from running,
// so the bodies may rely on mInfo not being empty.
class DBPoolPostgres : public ::testing::Test {
protected:
    void SetUp() override {
        const char* info = std::getenv("GH_PG_CONNINFO");
        // A variable that is set but empty counts as missing. The null check comes first, as the
        // second test reads through the pointer.
        if (info == nullptr || *info == '\0') {
            GTEST_SKIP() << "GH_PG_CONNINFO is not set: no PostgreSQL test cluster (scripts/test starts one)";
        }
        mInfo = info;
    }


    std::string mInfo;
};

// Tables are temporary: private to the connection, so parallel test processes never meet.
TEST_F(DBPoolPostgres, GettersByTypeWithNulls) {
    LogCapture log;
    DBPool pool;
    pool.InitPGSQL(mInfo, false);
    ASSERT_EQ(pool.GetCode(), 0);
    EXPECT_TRUE(log.startsWith("pbsql ------------------ "));
    // The 9 steps over the characters of "password=". The next eight characters of the value are
    // enough to search the log for.
    const std::string password = mInfo.substr(mInfo.find("password=") + 9, 8);
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find(password), std::string::npos) << "the connection text was logged: " << line;
    }

    // The bigint value lies above 2 to the power of 32, so a getter that went through 32 bits
    // would change it. The second row is all NULL.
    pool.NoQuery("CREATE TEMP TABLE t(i int, big bigint, r double precision, s text);"
                 "INSERT INTO t VALUES (-7, 4294967296123, 0.1, 'caf\xC3\xA9'), (NULL, NULL, NULL, NULL)");
    pool.Query("SELECT i, big, r, s FROM t ORDER BY i NULLS LAST");
    ASSERT_EQ(pool.GetFieldCount(), 4);
    EXPECT_EQ(pool.GetFieldName(0), "i");
    EXPECT_EQ(pool.GetFieldName(3), "s");
    ASSERT_TRUE(pool.Read());
    EXPECT_EQ(pool.GetInt32(0), -7);
    EXPECT_EQ(pool.GetInt64(1), 4294967296123LL);
    EXPECT_DOUBLE_EQ(pool.GetDouble(2), 0.1);
    EXPECT_EQ(pool.GetFloat(2), 0.1f);
    EXPECT_EQ(pool.GetString(3), "caf\xC3\xA9");
    ASSERT_TRUE(pool.Read());
    // NULL reads as zero or as an empty text, so these getters cannot tell it from a stored 0 or
    // ''.
    EXPECT_EQ(pool.ReadInt(0), 0);
    EXPECT_EQ(pool.ReadInt64(1), 0);
    EXPECT_EQ(pool.ReadDouble(2), 0.0);
    EXPECT_EQ(pool.ReadText(3), "");
    EXPECT_FALSE(pool.Read());
    pool.Close();
    EXPECT_TRUE(log.startsWith("close pg db "));
}

TEST_F(DBPoolPostgres, FailuresCarryStatementServerTextAndCode) {
    DBPool pool;
    pool.InitPGSQL(mInfo, false);
    EXPECT_EQ(raised([&] { pool.NoQuery("SELEC 1"); }), "SELEC 1\nsyntax error at or near \"SELEC\":7");
    EXPECT_EQ(pool.GetCode(), 7);
    // The earlier syntax error must not stick: the same connection runs the next query and reports
    // that query's own failure.
    EXPECT_EQ(raised([&] { pool.Query("SELECT * FROM missing_table"); }),
              "SELECT * FROM missing_table\nrelation \"missing_table\" does not exist:7");
}

TEST_F(DBPoolPostgres, TransactionsCommitAndRollBack) {
    DBPool pool;
    pool.InitPGSQL(mInfo, false);
    pool.InitPGSQL(mInfo, true);
    // A temporary table exists only on the connection that made it. The read connection is open as
    // well, so the queries below would fail if they went there.
    pool.NoQuery("CREATE TEMP TABLE t(a int)");
    EXPECT_EQ(pool.Transication("INSERT INTO t VALUES (1)"), 0);
    pool.Rollback();
    EXPECT_EQ(column0(pool, "SELECT count(*) FROM t"), (std::vector<int64_t>{0}));
    EXPECT_EQ(pool.Transication("INSERT INTO t VALUES (2)"), 0);
    EXPECT_EQ(pool.Commit(), 0);
    EXPECT_EQ(column0(pool, "SELECT a FROM t"), (std::vector<int64_t>{2}));

    // A transaction the server aborted is not reported as committed.
    pool.Transication("INSERT INTO t VALUES (3)");
    // PostgreSQL aborts the whole transaction after a failed statement, and a COMMIT then ends it
    // as a rollback without an error. Commit has to notice this and raise; the count of 1 shows
    // that row 3 was lost.
    EXPECT_THROW(pool.Transication("INSERT INTO nowhere VALUES (4)"), std::runtime_error);
    std::string message = raised([&] { pool.Commit(); });
    EXPECT_EQ(message.rfind("commit\n", 0), 0u) << message;
    EXPECT_EQ(column0(pool, "SELECT count(*) FROM t"), (std::vector<int64_t>{1}));
    pool.Close();
    EXPECT_EQ(pool.bPGConn, nullptr);
    EXPECT_EQ(pool.bPGReadConn, nullptr);
}

TEST_F(DBPoolPostgres, StatementWhileMidRowsAndHookOnlyStored) {
    DBPool pool;
    pool.InitPGSQL(mInfo, false);
    int fired = 0;
    pool.SetUpdateHook([&](const std::string&, int64_t) { ++fired; });
    pool.NoQuery("CREATE TEMP TABLE t(a int); CREATE TEMP TABLE log(a int); INSERT INTO t VALUES (1), (2)");
    // The inserts in the loop use the same connection while rows are still waiting, so the result
    // must survive other statements. Both 1 and 2 have to arrive in log.
    pool.Query("SELECT a FROM t ORDER BY a");
    while (pool.Read()) pool.NoQuery("INSERT INTO log VALUES (" + std::to_string(pool.GetInt32(0)) + ")");
    EXPECT_EQ(column0(pool, "SELECT a FROM log ORDER BY a"), (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(fired, 0) << "no row hook on PostgreSQL";
}

TEST_F(DBPoolPostgres, FailedConnectionShowsOnlyInTheCode) {
    std::string info = mInfo;
    auto at = info.find("password=");
    // Replaces everything up to the next space. If the password comes last, the count computed
    // from npos is larger than what is left, and replace stops at the end of the text.
    info.replace(at, info.find(' ', at) - at, "password=wrong");
    DBPool pool;
    EXPECT_NO_THROW(pool.InitPGSQL(info, false));
    EXPECT_EQ(pool.GetCode(), 1);
    std::string message = raised([&] { pool.Query("SELECT 1"); });
    EXPECT_NE(message, "") << "statements on a failed connection raise";
    pool.Close();
}

}  // namespace
