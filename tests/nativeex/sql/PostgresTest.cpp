// The PostgreSQL entry points against the throwaway cluster that scripts/test starts
// (GH_PG_CONNINFO); without it every test here is skipped, saying why.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "nativeex/NativeEx.h"
#include "nativeex/sql/SqlEntryPoints.h"

namespace {

constexpr int32_t kFatal = 7;  // libpq's PGRES_FATAL_ERROR

// Each test gets its own server session in mConn, so the temporary tables it creates vanish with
// the connection and a test starts without any.
class PostgresEntry : public ::testing::Test {
protected:
    void SetUp() override {
        const char* info = std::getenv("GH_PG_CONNINFO");
        if (info == nullptr || *info == '\0') {
            GTEST_SKIP() << "GH_PG_CONNINFO is not set: no PostgreSQL test cluster (scripts/test starts one)";
        }
        mInfo = info;
        mConn = OpenPGSQL(mInfo.c_str());
        // A fatal failure here stops the test body from running, so the tests can use mConn
        // without checking it again.
        ASSERT_EQ(GetPGCode(mConn), 0) << GetPGError(mConn);
    }
    void TearDown() override {
        // gtest runs TearDown after a skip or a failed SetUp too, and on a skip mConn is still
        // null.
        if (mConn != nullptr) {
            EXPECT_EQ(PGClose(mConn), 0);
        }
    }

    // Every table here is a temporary one: private to this connection, so parallel runs never meet.
    std::vector<int64_t> column0(const char* sql) {
        // PGQuery hands back nothing here, so success has to be read from GetPGCode before the
        // rows are fetched. Values are collected in row order, which is why callers that compare
        // several rows use ORDER BY.
        PGQuery(mConn, sql);
        EXPECT_EQ(GetPGCode(mConn), 0) << GetPGError(mConn);
        std::vector<int64_t> values;
        while (PGRead(mConn) == 1) values.push_back(PGReadInt64(mConn, 0));
        return values;
    }

    std::string mInfo;
    void* mConn = nullptr;
};

TEST_F(PostgresEntry, WrongPasswordFailsWithTheServerText) {
    std::string info = mInfo;
    auto at = info.find("password=");
    ASSERT_NE(at, std::string::npos);
    // Replaces from "password=" up to the next space. For "password=abc dbname=x" the space is at
    // 12, so 12 characters go. With no space after it, find gives npos, and replace cuts the huge
    // count at the end of the string.
    info.replace(at, info.find(' ', at) - at, "password=wrong");
    void* bad = OpenPGSQL(info.c_str());
    // A failed open still yields a handle: it carries the code and the server text, refuses work,
    // and has to be closed like a good one.
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(GetPGCode(bad), 1);
    EXPECT_NE(std::string(GetPGError(bad)).find("password authentication failed"), std::string::npos)
        << GetPGError(bad);
    PGQuery(bad, "SELECT 1");
    EXPECT_NE(GetPGCode(bad), 0);
    EXPECT_NE(PGRead(bad), 1);
    EXPECT_EQ(PGClose(bad), 0);
}

TEST_F(PostgresEntry, GettersConvertByTypeAndNullReadsAsZero) {
    // The bigint is 2^53 + 1, which a double cannot hold: a getter going through double would
    // return 9007199254740992. The text has a two-byte UTF-8 character to show that bytes come
    // through unchanged.
    ASSERT_EQ(PGNoQuery(mConn, "CREATE TEMP TABLE t(i int, big bigint, r double precision, s text, b boolean);"
                               "INSERT INTO t VALUES(-5, 9007199254740993, 2.5, 'h\xC3\xA9llo', true);"
                               "INSERT INTO t VALUES(NULL, NULL, NULL, NULL, NULL);"),
              0)
        << GetPGError(mConn);
    // NULLS LAST fixes the order: the filled row comes first, the all-NULL row second.
    PGQuery(mConn, "SELECT i, big, r, s, b FROM t ORDER BY i NULLS LAST");
    ASSERT_EQ(GetPGCode(mConn), 0) << GetPGError(mConn);
    ASSERT_EQ(GetPGFieldCount(mConn), 5);
    EXPECT_STREQ(GetPGFieldName(mConn, 1), "big");
    // Five fields have indexes 0 to 4, so 5 is the first one out of range.
    EXPECT_EQ(GetPGFieldName(mConn, 5), nullptr);
    EXPECT_EQ(PGReadInt32(mConn, 0), 0) << "no row yet";

    ASSERT_EQ(PGRead(mConn), 1);
    EXPECT_EQ(PGReadInt32(mConn, 0), -5);
    EXPECT_EQ(PGReadInt64(mConn, 1), 9007199254740993LL);
    EXPECT_DOUBLE_EQ(PGReadDouble(mConn, 2), 2.5);
    EXPECT_STREQ(PGReadText(mConn, 3), "h\xC3\xA9llo");
    EXPECT_EQ(PGReadInt32(mConn, 4), 1);
    EXPECT_EQ(PGReadText(mConn, 9), nullptr);

    ASSERT_EQ(PGRead(mConn), 1);
    // Numeric getters turn NULL into zero, so a stored 0 looks the same; the text getter returns a
    // null pointer instead.
    EXPECT_EQ(PGReadInt32(mConn, 0), 0);
    EXPECT_EQ(PGReadInt64(mConn, 1), 0);
    EXPECT_EQ(PGReadDouble(mConn, 2), 0.0);
    EXPECT_EQ(PGReadText(mConn, 3), nullptr);
    EXPECT_EQ(PGRead(mConn), 0);
    // Reading again after the end keeps giving 0.
    EXPECT_EQ(PGRead(mConn), 0);
}

TEST_F(PostgresEntry, BadStatementsReportTheServerText) {
    EXPECT_EQ(PGNoQuery(mConn, "SELEC 1"), kFatal);
    EXPECT_EQ(GetPGCode(mConn), kFatal);
    // The comparison is exact: the text is the bare message, without a severity prefix, position
    // line or trailing newline.
    EXPECT_STREQ(GetPGError(mConn), "syntax error at or near \"SELEC\"");
    PGQuery(mConn, "SELECT * FROM missing_table");
    EXPECT_EQ(GetPGCode(mConn), kFatal);
    EXPECT_STREQ(GetPGError(mConn), "relation \"missing_table\" does not exist");
    EXPECT_EQ(PGRead(mConn), 0);
    // A good statement clears the earlier error text, and a SELECT is accepted even though its row
    // is not wanted.
    EXPECT_EQ(PGNoQuery(mConn, "SELECT 1"), 0);
    EXPECT_STREQ(GetPGError(mConn), "");
}

TEST_F(PostgresEntry, StatementWhileMidRowsKeepsTheRows) {
    ASSERT_EQ(PGNoQuery(mConn, "CREATE TEMP TABLE t(a int); CREATE TEMP TABLE log(a int);"
                               "INSERT INTO t VALUES (1), (2), (3)"),
              0);
    PGQuery(mConn, "SELECT a FROM t ORDER BY a");
    std::vector<int64_t> seen;
    while (PGRead(mConn) == 1) {
        int64_t a = PGReadInt64(mConn, 0);
        seen.push_back(a);
        std::string insert = "INSERT INTO log VALUES(" + std::to_string(a * 10) + ")";
        // This runs on the same connection between two reads. If its result replaced the pending
        // rows, the next PGRead could not deliver 2 and then 3.
        ASSERT_EQ(PGNoQuery(mConn, insert.c_str()), 0) << GetPGError(mConn);
    }
    EXPECT_EQ(seen, (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(column0("SELECT a FROM log ORDER BY a"), (std::vector<int64_t>{10, 20, 30}));
}

TEST_F(PostgresEntry, TransactionsCommitAndRollBack) {
    ASSERT_EQ(PGNoQuery(mConn, "CREATE TEMP TABLE t(a int)"), 0);
    EXPECT_EQ(PGCommit(mConn), 0) << "nothing open: nothing to do";
    // The first call opens the transaction and the second joins it, so one rollback removes both
    // rows and the count is 0.
    ASSERT_EQ(PGTransication(mConn, "INSERT INTO t VALUES (1)"), 0);
    ASSERT_EQ(PGTransication(mConn, "INSERT INTO t VALUES (2)"), 0);
    PGRollback(mConn);
    EXPECT_EQ(column0("SELECT count(*) FROM t"), (std::vector<int64_t>{0}));

    ASSERT_EQ(PGTransication(mConn, "INSERT INTO t VALUES (3); INSERT INTO t VALUES (4)"), 0);
    EXPECT_EQ(PGCommit(mConn), 0) << GetPGError(mConn);
    // After a commit there is no open transaction, so this must leave 3 and 4 in place.
    PGRollback(mConn);
    EXPECT_EQ(column0("SELECT a FROM t ORDER BY a"), (std::vector<int64_t>{3, 4}));

    // The server rolls back a transaction whose statement failed; its commit must not pass as done.
    ASSERT_EQ(PGTransication(mConn, "INSERT INTO t VALUES (5)"), 0);
    EXPECT_EQ(PGTransication(mConn, "INSERT INTO nowhere VALUES (6)"), kFatal);
    // PostgreSQL answers COMMIT in a failed transaction with a rollback and no error, so the entry
    // point has to notice this itself and report it.
    EXPECT_EQ(PGCommit(mConn), kFatal);
    EXPECT_NE(std::string(GetPGError(mConn)).find("rolled back"), std::string::npos);
    // Row 5 went with the failed transaction, leaving 3 and 4. That this query works also shows
    // the session has left the failed state.
    EXPECT_EQ(column0("SELECT count(*) FROM t"), (std::vector<int64_t>{2}));
}

TEST_F(PostgresEntry, DeadAndForeignHandlesFailCleanly) {
    void* other = OpenPGSQL(mInfo.c_str());
    ASSERT_EQ(GetPGCode(other), 0);
    PGQuery(other, "SELECT 1");
    // A row is still current when the handle is closed, so the reads below check that it went away
    // with the connection.
    ASSERT_EQ(PGRead(other), 1);
    EXPECT_EQ(PGClose(other), 0);
    EXPECT_EQ(PGClose(other), kPgBadHandle) << "a second close is refused, not a double free";
    EXPECT_EQ(GetPGCode(other), kPgBadHandle);
    EXPECT_NE(PGRead(other), 1);
    EXPECT_EQ(PGReadText(other, 0), nullptr);
    // Checked straight after PGReadText, because the message names the entry point that failed.
    EXPECT_STREQ(nx_last_error(), "PGReadText: not a live PostgreSQL connection handle");
    EXPECT_EQ(PGNoQuery(other, "SELECT 1"), kPgBadHandle);
    EXPECT_EQ(PGTransication(other, "SELECT 1"), kPgBadHandle);
    EXPECT_EQ(PGCommit(other), kPgBadHandle);
    int junk = 0;
    // The address of a local int was never given out as a handle, and it must be told apart from a
    // real one.
    EXPECT_EQ(GetPGCode(&junk), kPgBadHandle);
    EXPECT_EQ(GetPGCode(nullptr), kPgBadHandle);
    EXPECT_STRNE(GetPGError(&junk), "");
    // These two return no value, so the check is that they come back without harm.
    PGQuery(&junk, "SELECT 1");
    PGRollback(&junk);
    // The live connection was not disturbed.
    EXPECT_EQ(column0("SELECT 5"), (std::vector<int64_t>{5}));
}

}  // namespace
