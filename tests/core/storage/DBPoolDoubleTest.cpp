// DBPool against the recording double of the native library: the calls it makes, with which
// handles, and the failure paths a real engine cannot be made to take on demand (this SQLCipher
// ignores "PRAGMA optimize;", so its failure is scripted here).
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/storage/DBPool.h"
#include "core/storage/LibraryText.h"
#include "tests/core/storage/LogCapture.h"
#include "tests/support/nativedll/RecordingNativeLib.h"

namespace {

using GCore::DBPool;

// Made-up handles: the pool must pass them on without looking inside.
void* const kConn = reinterpret_cast<void*>(0x1000);
// The three SQLite handles differ so that a count by handle can tell whether a call went to the
// connection, the reader or the writer.
void* const kReader = reinterpret_cast<void*>(0x1001);
void* const kWriter = reinterpret_cast<void*>(0x1002);
// Handle of the n-th PostgreSQL connection opened in a test: the first is 0x2001, the second
// 0x2002.
void* pgHandle(int n) { return reinterpret_cast<void*>(0x2000 + n); }

// The text InitDB runs when no sizes are given. Tests also use it as a key of mFailing, so it must
// match the pool's statement byte for byte.
const std::string kSession =
    "PRAGMA synchronous=OFF;PRAGMA journal_mode=MEMORY;PRAGMA max_page_count=0;PRAGMA cache_size=100000;";

// The stubs capture the fixture and read its members when they are called, not when they are
// installed. A test can therefore open a pool normally, then change a code or add a failing
// statement, and only the calls after that see the failure.
class DBPoolDouble : public ::testing::Test {
protected:
    void SetUp() override {
        mLib.on<decltype(::OpenSqlite)>("OpenSqlite", [this](const char*, int32_t, const uint8_t* key, int32_t len) {
            // Copied while the call runs, so the test does not depend on how long the pool keeps
            // its key buffer. The length is taken from the call because the key is bytes with a
            // count, not a terminated text.
            mKey.assign(reinterpret_cast<const char*>(key), static_cast<size_t>(len));
            return kConn;
        });
        mLib.on<decltype(::GetSQLConnCode)>("GetSQLConnCode", [this](void*) { return mOpenCode; });
        mLib.on<decltype(::SQLReader)>("SQLReader", [](void*) { return kReader; });
        mLib.on<decltype(::SQLWriter)>("SQLWriter", [](void*) { return kWriter; });
        mLib.on<decltype(::SQLRekey)>("SQLRekey", [this](void*, const uint8_t*, int32_t) { return mRekeyCode; });
        // Serves NoQuery and Transication alike. The statement, cut to its byte count, is looked
        // up in mFailing: a hit sets the code and text that GetWriteCode and GetWriteError return
        // next, and a miss resets them to 0 and empty, so a later success wipes out an earlier
        // failure.
        auto statement = [this](void*, const char* sql, int32_t count) {
            auto it = mFailing.find(std::string(sql, static_cast<size_t>(count)));
            mWriteCode = it != mFailing.end() ? it->second.first : 0;
            mWriteError = it != mFailing.end() ? it->second.second : "";
            return mWriteCode;
        };
        mLib.on<decltype(::NoQuery)>("NoQuery", statement);
        mLib.on<decltype(::Transication)>("Transication", statement);
        mLib.on<decltype(::GetWriteCode)>("GetWriteCode", [this](void*) { return mWriteCode; });
        // The pointer leads into a member, so it stays valid after the stub returns, until the
        // next statement assigns mWriteError.
        mLib.on<decltype(::GetWriteError)>("GetWriteError", [this](void*) { return mWriteError.c_str(); });
        mLib.on<decltype(::GetReadError)>("GetReadError", [](void*) { return ""; });
        // Hands out the scripted step results in order and then 0, the end of the rows. With
        // mSteps = {1, 100} the calls give 1, 100, 0, 0. Both engines' read calls draw from the
        // same queue.
        auto step = [this](void*) {
            if (mSteps.empty()) return 0;
            int32_t s = mSteps.front();
            mSteps.pop_front();
            return s;
        };
        mLib.on<decltype(::SQLRead)>("SQLRead", step);
        mLib.on<decltype(::PGRead)>("PGRead", step);
        mLib.on<decltype(::SQLUpdateHook)>("SQLUpdateHook", [this](void*, NxSqlUpdateHook hook, void* ud) {
            mHook = hook;
            mHookUserData = ud;
        });
        // The counter is raised before use, so numbering starts at 1 and the order of opening
        // decides which handle is which.
        mLib.on<decltype(::OpenPGSQL)>("OpenPGSQL", [this](const char*) { return pgHandle(++mPgOpened); });
        mLib.on<decltype(::GetPGCode)>("GetPGCode", [this](void*) { return mPgCode; });
        mLib.on<decltype(::GetPGError)>("GetPGError", [this](void*) { return mPgError.c_str(); });
        mLib.on<decltype(::PGReadText)>("PGReadText", [](void*, int32_t) { return "pg text"; });
        mLib.on<decltype(::GetPGFieldName)>("GetPGFieldName", [](void*, int32_t) { return "pg_name"; });
        // Each getter returns a value of its own, so a pool method wired to the wrong library call
        // shows up as a wrong number.
        mLib.on<decltype(::GetPGFieldCount)>("GetPGFieldCount", [](void*) { return 7; });
        mLib.on<decltype(::PGReadInt32)>("PGReadInt32", [](void*, int32_t) { return 5; });
        mLib.on<decltype(::PGReadInt64)>("PGReadInt64", [](void*, int32_t) { return int64_t{6}; });
        mLib.on<decltype(::PGReadDouble)>("PGReadDouble", [](void*, int32_t) { return 2.5; });
    }

    // Calls of `name` whose first argument is `handle`.
    size_t count(const std::string& name, void* handle) const {
        size_t n = 0;
        // Calls recorded without arguments are skipped before args[0] is read.
        for (const auto& call : mLib.callsOf(name)) n += !call.args.empty() && call.args[0].ptr == handle ? 1 : 0;
        return n;
    }
    size_t count(const std::string& name) const { return mLib.callsOf(name).size(); }
    // Texts of every statement handed to `name` (SQLite: bytes with their count).
    std::vector<std::string> statements(const std::string& name) const {
        std::vector<std::string> out;
        for (const auto& call : mLib.callsOf(name)) {
            const auto& text = call.args.at(1).text;
            // A SQLite statement comes with a third argument, its byte count, and the recorded
            // text is cut to it. PostgreSQL statements have two arguments and are taken whole.
            out.push_back(call.args.size() > 2 ? text.substr(0, static_cast<size_t>(call.args[2].i)) : text);
        }
        return out;
    }

    nxdouble::RecordingNativeLib mLib;
    std::string mKey;
    int32_t mOpenCode = 0;
    int32_t mRekeyCode = 0;
    std::map<std::string, std::pair<int32_t, std::string>> mFailing;  // statement -> code, text
    int32_t mWriteCode = 0;
    std::string mWriteError;
    std::deque<int32_t> mSteps;
    // What the pool handed to SQLUpdateHook, kept so that a test can fire the hook the way the
    // library would.
    NxSqlUpdateHook mHook = nullptr;
    void* mHookUserData = nullptr;
    int mPgOpened = 0;
    // One code for every PostgreSQL handle: once set, both connections report the failure until it
    // is put back to 0.
    int32_t mPgCode = 0;
    std::string mPgError;
};

TEST_F(DBPoolDouble, InitDbPassesKeyBytesAndRunsTheSessionOnTheWriter) {
    DBPool pool;
    // The password has four characters but five bytes, since its second character takes two in
    // UTF-8. The length 5 below therefore tells a byte count from a character count.
    pool.InitDB("data.db", true, std::string("p\xC3\xA4ss"));
    ASSERT_EQ(count("OpenSqlite"), 1u);
    const auto open = mLib.callsOf("OpenSqlite").at(0);  // a copy: the list is a temporary
    EXPECT_EQ(open.args[0].text, "data.db");
    EXPECT_EQ(open.args[1].i, 1);
    EXPECT_EQ(open.args[3].i, 5) << "the key's UTF-8 byte count";
    EXPECT_EQ(mKey, "p\xC3\xA4ss");
    EXPECT_EQ(count("NoQuery", kWriter), 1u);
    EXPECT_EQ(statements("NoQuery"), (std::vector<std::string>{kSession}));
    EXPECT_EQ(pool.bConn, kConn);
    EXPECT_EQ(pool.bReader, kReader);
    EXPECT_EQ(pool.bWriter, kWriter);

    DBPool unkeyed;
    // The calls of both pools go into one record, so index 1 below is this second open. The sizes
    // 7 and 9 must land in max_page_count and cache_size, in that order.
    unkeyed.InitDB("plain.db", false, std::nullopt, 7, 9);
    EXPECT_EQ(mLib.callsOf("OpenSqlite")[1].args[3].i, 0) << "a missing password is a zero-length key";
    EXPECT_EQ(statements("NoQuery")[1],
              "PRAGMA synchronous=OFF;PRAGMA journal_mode=MEMORY;PRAGMA max_page_count=7;PRAGMA cache_size=9;");
}

TEST_F(DBPoolDouble, FailedOpenClosesTheHalfOpenConnection) {
    // OpenSqlite still returns a handle here, and only GetSQLConnCode reports the failure. The
    // pool has to close that handle itself, because the exception leaves the caller nothing to
    // close.
    mOpenCode = 14;
    DBPool pool;
    EXPECT_THROW(pool.InitDB("x.db", false, std::nullopt), std::runtime_error);
    EXPECT_EQ(count("SQLClose", kConn), 1u);
    EXPECT_EQ(count("NoQuery"), 0u) << "no statement on a connection that did not open";

    // A wrong key shows at the session statements: the connection is closed before raising.
    mOpenCode = 0;
    // Opening succeeds now and the first statement fails, so the error takes the statement's form:
    // the text, a newline, the engine's message, a colon and the code.
    mFailing[kSession] = {26, "file is encrypted or is not a database"};
    DBPool keyed;
    try {
        keyed.InitDB("x.db", false, std::string("k"));
        FAIL() << "a failed session statement must raise";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), kSession + "\nfile is encrypted or is not a database:26");
    }
    // One close for each of the two pools, which were given the same made-up handle.
    EXPECT_EQ(count("SQLClose", kConn), 2u);
    EXPECT_EQ(keyed.bConn, nullptr);
    // The code outlives the connection: bConn is already null, yet the caller can still ask why
    // the open failed.
    EXPECT_EQ(keyed.GetCode(), 26);
}

TEST_F(DBPoolDouble, CloseClosesEvenWhenOptimizeFails) {
    LogCapture log;
    DBPool pool;
    pool.InitDB("x.db", false, std::nullopt);
    // Added after InitDB, and matched by the exact text, so the session statements still succeed
    // and only the statement run by Close fails.
    mFailing["PRAGMA optimize;"] = {5, "database is locked"};
    try {
        pool.Close();
        FAIL() << "the optimize failure must be raised";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "PRAGMA optimize;\ndatabase is locked:5");
    }
    EXPECT_EQ(statements("NoQuery").back(), "PRAGMA optimize;");
    EXPECT_EQ(count("SQLClose", kConn), 1u) << "the connection is closed before raising";
    EXPECT_EQ(pool.bConn, nullptr);
    EXPECT_EQ(pool.bReader, nullptr);
    EXPECT_EQ(pool.bWriter, nullptr);
    EXPECT_TRUE(log.startsWith("close sqlite db "));
    // Empties the record so that the check below covers only the second Close and the Dispose.
    mLib.clear();
    pool.Close();
    pool.Dispose();
    EXPECT_TRUE(mLib.calls().empty()) << "a second close hands nothing to the library";
}

TEST_F(DBPoolDouble, RekeyFailureRaisesAndLeavesTheCode) {
    LogCapture log;
    DBPool pool;
    pool.InitDB("x.db", false, std::string("a"));
    // The refusal is the return value of SQLRekey alone; GetWriteCode keeps answering 0. That is
    // why GetCode is expected to be 0 after the exception.
    mRekeyCode = 21;
    try {
        pool.ChangePassword(std::string("b"));
        FAIL() << "a refused re-key must raise";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "rekey sqlite error 21");
    }
    // The line is logged for a refused re-key too, not just for one that went through.
    EXPECT_TRUE(log.startsWith("reky code "));
    EXPECT_EQ(pool.GetCode(), 0) << "the re-key code is not a status of the pool";
    mRekeyCode = 0;
    EXPECT_NO_THROW(pool.ChangePassword(std::string("b")));
    // The refused and the accepted attempt both reached the same connection, so a refusal must not
    // close the pool.
    EXPECT_EQ(count("SQLRekey", kConn), 2u);
}

TEST_F(DBPoolDouble, HookIsInstalledOnceAndItsUserDataNamesThePool) {
    // Held by pointer so that the test can destroy the pool and go on using the user data it gave
    // to the library.
    auto pool = std::make_unique<DBPool>();
    pool->InitDB("x.db", false, std::nullopt);
    std::vector<std::pair<std::string, int64_t>> seen;
    pool->SetUpdateHook([&](const std::string& t, int64_t r) { seen.emplace_back(t, r); });
    // Replaces the callback without a second call to the library. The prefix in the recorded table
    // name shows which of the two callbacks ran.
    pool->SetUpdateHook([&](const std::string& t, int64_t r) { seen.emplace_back("second " + t, r); });
    EXPECT_EQ(count("SQLUpdateHook", kConn), 1u) << "installed at most once";
    ASSERT_NE(mHook, nullptr);
    void* userData = mHookUserData;
    ASSERT_NE(userData, nullptr);

    // The library calls the hook with its own texts.
    const char table[] = "Player";
    mHook(userData, 18, "main", table, 77);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_pair(std::string("second Player"), int64_t{77}));

    // From a script, the same user data with a text the library did not hand out is refused
    // rather than read, and so is user data that names no pool.
    const char scriptText[] = "Forged";
    EXPECT_THROW(DBPool::OnUpdate(userData, 18, "main", scriptText, 1), std::invalid_argument);
    // Once the text is recorded, the same direct call is accepted and the callback runs a second
    // time.
    GCore::LibraryText::remember(table);
    DBPool::OnUpdate(userData, 18, "main", table, 78);
    EXPECT_EQ(seen.size(), 2u);
    // A valid address that belongs to no pool. It is passed with the recorded table text, so only
    // the user data can be the reason for the refusal.
    int other = 0;
    EXPECT_THROW(DBPool::OnUpdate(&other, 18, "main", table, 1), std::invalid_argument);
    EXPECT_THROW(DBPool::OnUpdate(nullptr, 18, "main", table, 1), std::invalid_argument);

    // A destroyed pool's handle no longer resolves; the hook does not throw into the library.
    pool.reset();
    // The pool's memory is gone, so the user data has to be looked up among live pools and not
    // followed as a pointer.
    EXPECT_THROW(DBPool::OnUpdate(userData, 18, "main", table, 1), std::invalid_argument);
    LogCapture log;
    // The same call through the installed hook must log the error where OnUpdate throws it, since
    // an exception may not pass through the library's C frames.
    EXPECT_NO_THROW(mHook(userData, 18, "main", table, 1));
    EXPECT_TRUE(log.contains("live database pool"));
}

TEST_F(DBPoolDouble, RawEngineCodeFromAStepRaises) {
    DBPool pool;
    pool.InitDB("x.db", false, std::nullopt);
    pool.Query("SELECT a FROM t");
    mSteps = {1, 100};  // a raw engine code must read neither as a row nor as the end
    // Takes the 1 from the queue; the next Read gets the 100.
    EXPECT_TRUE(pool.Read());
    try {
        pool.Read();
        FAIL() << "a step result other than 1 or 0 must raise";
    } catch (const std::runtime_error& e) {
        // rfind with position 0 matches only at the start, so this asks for the statement as a
        // prefix and leaves the rest of the message open.
        EXPECT_EQ(std::string(e.what()).rfind("SELECT a FROM t\n", 0), 0u) << e.what();
    }
}

TEST_F(DBPoolDouble, PostgresPoolUsesTheMainConnectionForEverything) {
    LogCapture log;
    DBPool pool;
    const std::string info = "host=127.0.0.1 user=game password=Hunter2-secret dbname=g";
    // The flag picks the connection: false opens the main one, true the read one. The order
    // matters to the test, because the double numbers its handles as they are opened.
    pool.InitPGSQL(info, false);
    pool.InitPGSQL(info, true);
    void* main = pgHandle(1);
    void* read = pgHandle(2);
    EXPECT_EQ(pool.bPGConn, main);
    EXPECT_EQ(pool.bPGReadConn, read);
    EXPECT_TRUE(log.startsWith("pbsql ------------------ "));
    // The connection text carries the password, so no log line may hold even part of it.
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find("Hunter2"), std::string::npos) << "the connection text was logged: " << line;
    }

    pool.Query("SELECT 1");
    // One row for the Read below. An empty queue would report the end of the rows at once.
    mSteps = {1};
    EXPECT_TRUE(pool.Read());
    EXPECT_EQ(pool.GetFieldName(0), "pg_name");
    EXPECT_EQ(pool.GetFieldCount(), 7);
    EXPECT_EQ(pool.ReadText(0), "pg text");
    EXPECT_EQ(pool.GetInt32(0), 5);
    EXPECT_EQ(pool.GetInt64(0), 6);
    EXPECT_DOUBLE_EQ(pool.GetDouble(0), 2.5);
    EXPECT_EQ(pool.GetFloat(0), 2.5f);
    pool.NoQuery("INSERT 1");
    pool.Transication("INSERT 2");
    pool.Commit();
    pool.Rollback();
    // For each entry point the test asks for at least one call and for none with the read handle.
    // The first check keeps the second from passing merely because nothing was called.
    for (const char* entry : {"PGQuery", "PGRead", "GetPGFieldName", "GetPGFieldCount", "PGReadText", "PGNoQuery",
                              "PGTransication", "PGCommit", "PGRollback"}) {
        SCOPED_TRACE(entry);
        EXPECT_GE(count(entry), 1u);
        EXPECT_EQ(count(entry, read), 0u) << "the read connection is only opened and closed";
    }
    EXPECT_EQ(count("GetPGCode", read), 1u) << "read once, right after opening it";
    EXPECT_EQ(count("PGQuery", main), 1u);
    EXPECT_EQ(statements("PGQuery"), (std::vector<std::string>{"SELECT 1"}));
    // None of these SQLite entry points may be reached while the pool is on PostgreSQL.
    EXPECT_EQ(count("SQLQuery") + count("NoQuery") + count("SQLRead"), 0u);

    // The hook is SQLite's alone: on a PostgreSQL pool the callback is only stored.
    pool.SetUpdateHook([](const std::string&, int64_t) {});
    EXPECT_EQ(count("SQLUpdateHook"), 0u);
    EXPECT_TRUE(static_cast<bool>(pool.bOnRowUpdate));

    // From here on each PostgreSQL call looks failed, as the stub answers 7 for any handle. It is
    // set only after the successful calls above are done.
    mPgCode = 7;
    mPgError = "relation \"t\" does not exist";
    struct Row {
        const char* name;
        std::function<void()> call;
        // Expected text of the exception. A commit has no statement of its own, so the word commit
        // stands in its place.
        std::string message;
    };
    const std::vector<Row> rows{
        {"statement", [&] { pool.NoQuery("DELETE FROM t"); }, "DELETE FROM t\nrelation \"t\" does not exist:7"},
        {"query", [&] { pool.Query("SELECT * FROM t"); }, "SELECT * FROM t\nrelation \"t\" does not exist:7"},
        {"commit", [&] { pool.Commit(); }, "commit\nrelation \"t\" does not exist:7"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            row.call();
            ADD_FAILURE() << "must raise";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), row.message);
        }
        // The code must still be there after the exception, for callers that look at GetCode
        // later.
        EXPECT_EQ(pool.GetCode(), 7);
    }
    // Back to 0, so that Close is tested on connections that report no error.
    mPgCode = 0;

    // Both connections are closed, each exactly once, and both handles become null.
    pool.Close();
    EXPECT_EQ(count("PGClose", main), 1u);
    EXPECT_EQ(count("PGClose", read), 1u);
    EXPECT_EQ(count("SQLClose"), 0u);
    EXPECT_EQ(count("NoQuery"), 0u) << "no optimize statement on PostgreSQL";
    EXPECT_TRUE(log.startsWith("close pg db "));
    EXPECT_TRUE(log.startsWith("close pg read db "));
    EXPECT_EQ(pool.bPGConn, nullptr);
    EXPECT_EQ(pool.bPGReadConn, nullptr);
}

TEST_F(DBPoolDouble, FailedPostgresOpenRaisesNothingAndShowsTheCode) {
    mPgCode = 1;
    DBPool pool;
    // Unlike InitDB, this call does not throw when the connection fails, so a caller has to look
    // at GetCode before going on.
    EXPECT_NO_THROW(pool.InitPGSQL("host=127.0.0.1 port=1", false));
    EXPECT_EQ(pool.GetCode(), 1);
    EXPECT_EQ(pool.bPGConn, pgHandle(1)) << "kept, so Close releases it";
}

}  // namespace
