// DBPool against a recording double of the database entry points: the calls it makes, with
// which handles, and the failure paths a real engine cannot be made to take on demand.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/storage/DBPool.h"
#include "core/storage/LibraryText.h"
#include "core/storage/SqlNative.h"
#include "tests/core/storage/LogCapture.h"

namespace {

using GCore::DBPool;

void* const kConn = reinterpret_cast<void*>(0x1000);
void* const kReader = reinterpret_cast<void*>(0x1001);
void* const kWriter = reinterpret_cast<void*>(0x1002);

// What the double answers and what it saw. Handles are made-up values: the pool must pass
// them on without looking inside.
struct Recorder {
    std::vector<std::string> calls;
    int32_t openCode = 0;
    int32_t rekeyCode = 0;
    std::map<std::string, std::pair<int32_t, std::string>> failing;  // statement -> code, text
    int32_t writeCode = 0;
    std::string writeError;
    int32_t pgOpenCode = 0;
    int32_t pgCode = 0;
    std::string pgError;
    std::deque<int32_t> steps;
    int pgOpened = 0;
    NxSqlUpdateHook hook = nullptr;
    void* hookUserData = nullptr;
    std::string text = "column text";
};
Recorder* gRec = nullptr;

void* pgHandle(int n) { return reinterpret_cast<void*>(0x2000 + n); }
std::string hex(void* p) { return std::to_string(reinterpret_cast<uintptr_t>(p)); }
void call(const std::string& what) { gRec->calls.push_back(what); }

extern "C" {
void* fOpenSqlite(const char* path, int32_t ro, const uint8_t* key, int32_t len) {
    call("OpenSqlite " + std::string(path) + " " + std::to_string(ro) + " " +
         std::string(reinterpret_cast<const char*>(key), static_cast<size_t>(len)));
    return kConn;
}
int32_t fGetSQLConnCode(void*) { return gRec->openCode; }
void* fSQLReader(void*) { return kReader; }
void* fSQLWriter(void*) { return kWriter; }
int32_t fSQLRekey(void*, const uint8_t*, int32_t) {
    call("SQLRekey");
    return gRec->rekeyCode;
}
void fSQLQuery(void* r, const char* sql, int32_t n) { call("SQLQuery " + hex(r) + " " + std::string(sql, n)); }
int32_t fSQLRead(void*) {
    if (gRec->steps.empty()) return 0;
    int32_t s = gRec->steps.front();
    gRec->steps.pop_front();
    return s;
}
double fReadDouble(void*, int32_t) { return 1.5; }
int32_t fReadInt32(void*, int32_t) { return 3; }
int64_t fReadInt64(void*, int32_t) { return 4; }
const char* fReadText(void*, int32_t) { return gRec->text.c_str(); }
int32_t fGetFieldCount(void*) { return 2; }
const char* fGetFieldName(void*, int32_t idx) { return idx == 0 ? "sqlite_name" : nullptr; }
int32_t runStatement(const char* entry, void* w, const char* sql, int32_t n) {
    std::string text(sql, n);
    call(std::string(entry) + " " + hex(w) + " " + text);
    auto it = gRec->failing.find(text);
    gRec->writeCode = it != gRec->failing.end() ? it->second.first : 0;
    gRec->writeError = it != gRec->failing.end() ? it->second.second : "";
    return gRec->writeCode;
}
int32_t fNoQuery(void* w, const char* sql, int32_t n) { return runStatement("NoQuery", w, sql, n); }
int32_t fTransication(void* w, const char* sql, int32_t n) { return runStatement("Transication", w, sql, n); }
int32_t fSQLCommit(void*) {
    call("SQLCommit");
    return 0;
}
void fSQLRollback(void*) { call("SQLRollback"); }
int32_t fGetReadCode(void*) { return 0; }
const char* fGetReadError(void*) { return ""; }
int32_t fGetWriteCode(void*) { return gRec->writeCode; }
const char* fGetWriteError(void*) { return gRec->writeError.c_str(); }
int32_t fSQLClose(void* c) {
    call("SQLClose " + hex(c));
    return 0;
}
void fSQLUpdateHook(void* c, NxSqlUpdateHook hook, void* ud) {
    call("SQLUpdateHook " + hex(c));
    gRec->hook = hook;
    gRec->hookUserData = ud;
}
void* fOpenPGSQL(const char*) {
    call("OpenPGSQL");
    return pgHandle(++gRec->pgOpened);
}
int32_t fGetPGCode(void*) { return gRec->pgOpened > 0 && gRec->calls.back() == "OpenPGSQL" ? gRec->pgOpenCode : gRec->pgCode; }
void fPGQuery(void* c, const char* sql) { call("PGQuery " + hex(c) + " " + sql); }
int32_t fPGRead(void* c) {
    call("PGRead " + hex(c));
    return fSQLRead(c);
}
double fPGReadDouble(void*, int32_t) { return 2.5; }
int32_t fPGReadInt32(void*, int32_t) { return 5; }
int64_t fPGReadInt64(void*, int32_t) { return 6; }
const char* fPGReadText(void*, int32_t) { return "pg text"; }
int32_t fGetPGFieldCount(void*) { return 7; }
const char* fGetPGFieldName(void* c, int32_t) {
    call("GetPGFieldName " + hex(c));
    return "pg_name";
}
int32_t fPGNoQuery(void* c, const char* sql) {
    call("PGNoQuery " + hex(c) + " " + sql);
    return gRec->pgCode;
}
int32_t fPGTransication(void* c, const char* sql) {
    call("PGTransication " + hex(c) + " " + sql);
    return gRec->pgCode;
}
int32_t fPGCommit(void* c) {
    call("PGCommit " + hex(c));
    return gRec->pgCode;
}
void fPGRollback(void* c) { call("PGRollback " + hex(c)); }
const char* fGetPGError(void*) { return gRec->pgError.c_str(); }
int32_t fPGClose(void* c) {
    call("PGClose " + hex(c));
    return 0;
}
}  // extern "C"

void* resolve(const char* name) {
    static const std::map<std::string, void*> table{
#define GH_SQL_ENTRY(n) {#n, reinterpret_cast<void*>(&f##n)},
#include "core/storage/SqlEntryList.inc"
#undef GH_SQL_ENTRY
    };
    auto it = table.find(name);
    return it != table.end() ? it->second : nullptr;
}

class DBPoolDouble : public ::testing::Test {
protected:
    void SetUp() override {
        gRec = &mRec;
        GCore::SqlNative::setResolver(resolve);
    }
    void TearDown() override {
        GCore::SqlNative::setResolver(nullptr);
        gRec = nullptr;
    }
    bool called(const std::string& what) const {
        for (const auto& c : mRec.calls) {
            if (c == what) return true;
        }
        return false;
    }
    size_t count(const std::string& prefix) const {
        size_t n = 0;
        for (const auto& c : mRec.calls) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    Recorder mRec;
};

const std::string kSession =
    "PRAGMA synchronous=OFF;PRAGMA journal_mode=MEMORY;PRAGMA max_page_count=0;PRAGMA cache_size=100000;";

TEST_F(DBPoolDouble, InitDbPassesKeyBytesAndRunsTheSessionOnTheWriter) {
    DBPool pool;
    pool.InitDB("data.db", true, std::string("p\xC3\xA4ss"));
    EXPECT_EQ(mRec.calls.at(0), "OpenSqlite data.db 1 p\xC3\xA4ss");
    EXPECT_EQ(mRec.calls.at(1), "NoQuery " + hex(kWriter) + " " + kSession);
    EXPECT_EQ(pool.bConn, kConn);
    EXPECT_EQ(pool.bReader, kReader);
    EXPECT_EQ(pool.bWriter, kWriter);
}

TEST_F(DBPoolDouble, FailedOpenClosesTheHalfOpenConnection) {
    mRec.openCode = 26;
    DBPool pool;
    EXPECT_THROW(pool.InitDB("x.db", false, std::nullopt), std::runtime_error);
    EXPECT_TRUE(called("SQLClose " + hex(kConn)));
    EXPECT_EQ(count("NoQuery"), 0u) << "no statement on a connection that did not open";

    mRec.openCode = 0;
    mRec.failing[kSession] = {26, "file is encrypted or is not a database"};
    mRec.calls.clear();
    DBPool keyed;
    try {
        keyed.InitDB("x.db", false, std::string("k"));
        FAIL() << "a failed session statement must raise";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), kSession + "\nfile is encrypted or is not a database:26");
    }
    EXPECT_TRUE(called("SQLClose " + hex(kConn)));
    EXPECT_EQ(keyed.bConn, nullptr);
}

TEST_F(DBPoolDouble, CloseClosesEvenWhenOptimizeFails) {
    LogCapture log;
    DBPool pool;
    pool.InitDB("x.db", false, std::nullopt);
    mRec.failing["PRAGMA optimize;"] = {5, "database is locked"};
    try {
        pool.Close();
        FAIL() << "the optimize failure must be raised";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "PRAGMA optimize;\ndatabase is locked:5");
    }
    EXPECT_TRUE(called("NoQuery " + hex(kWriter) + " PRAGMA optimize;"));
    EXPECT_TRUE(called("SQLClose " + hex(kConn))) << "the connection is closed before raising";
    EXPECT_EQ(pool.bConn, nullptr);
    EXPECT_EQ(pool.bReader, nullptr);
    EXPECT_EQ(pool.bWriter, nullptr);
    EXPECT_TRUE(log.startsWith("close sqlite db "));
    mRec.calls.clear();
    pool.Close();
    EXPECT_TRUE(mRec.calls.empty()) << "a second close hands nothing to the library";
}

TEST_F(DBPoolDouble, RekeyFailureRaisesAndKeepsTheCode) {
    DBPool pool;
    pool.InitDB("x.db", false, std::string("a"));
    mRec.rekeyCode = 21;
    EXPECT_THROW(pool.ChangePassword(std::string("b")), std::runtime_error);
    EXPECT_EQ(pool.GetCode(), 0) << "the re-key code is not a status of the pool";
    mRec.rekeyCode = 0;
    EXPECT_NO_THROW(pool.ChangePassword(std::string("b")));
}

TEST_F(DBPoolDouble, HookIsInstalledOnceAndItsUserDataNamesThePool) {
    auto pool = std::make_unique<DBPool>();
    pool->InitDB("x.db", false, std::nullopt);
    std::vector<std::pair<std::string, int64_t>> seen;
    pool->SetUpdateHook([&](const std::string& t, int64_t r) { seen.emplace_back(t, r); });
    pool->SetUpdateHook([&](const std::string& t, int64_t r) { seen.emplace_back("second " + t, r); });
    EXPECT_EQ(count("SQLUpdateHook " + hex(kConn)), 1u);
    ASSERT_NE(mRec.hook, nullptr);
    void* userData = mRec.hookUserData;
    ASSERT_NE(userData, nullptr);

    // The library calls the hook with its own texts.
    const char table[] = "Player";
    mRec.hook(userData, 18, "main", table, 77);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_pair(std::string("second Player"), int64_t{77}));

    // From a script, the same user data with a text the library did not hand out is refused
    // rather than read, and so is user data that names no pool.
    const char scriptText[] = "Forged";
    EXPECT_THROW(DBPool::OnUpdate(userData, 18, "main", scriptText, 1), std::invalid_argument);
    GCore::LibraryText::remember(table);
    DBPool::OnUpdate(userData, 18, "main", table, 78);
    EXPECT_EQ(seen.size(), 2u);
    int other = 0;
    EXPECT_THROW(DBPool::OnUpdate(&other, 18, "main", table, 1), std::invalid_argument);

    // A destroyed pool's handle no longer resolves; the hook does not throw into the library.
    pool.reset();
    EXPECT_THROW(DBPool::OnUpdate(userData, 18, "main", table, 1), std::invalid_argument);
    LogCapture log;
    EXPECT_NO_THROW(mRec.hook(userData, 18, "main", table, 1));
    EXPECT_TRUE(log.contains("live database pool"));
}

TEST_F(DBPoolDouble, FailedStepRaisesEvenWhenTheStatusReadsClean) {
    DBPool pool;
    pool.InitDB("x.db", false, std::nullopt);
    pool.Query("SELECT a FROM t");
    mRec.steps = {1, 100};  // a raw engine code must not read as a row or as the end
    EXPECT_TRUE(pool.Read());
    EXPECT_THROW(pool.Read(), std::runtime_error);
}

TEST_F(DBPoolDouble, PostgresPoolUsesTheMainConnectionForEverything) {
    LogCapture log;
    DBPool pool;
    const std::string info = "host=127.0.0.1 user=game password=Hunter2-secret dbname=g";
    pool.InitPGSQL(info, false);
    pool.InitPGSQL(info, true);
    void* main = pgHandle(1);
    void* read = pgHandle(2);
    EXPECT_EQ(pool.bPGConn, main);
    EXPECT_EQ(pool.bPGReadConn, read);
    EXPECT_TRUE(log.startsWith("pbsql ------------------ "));
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find("Hunter2"), std::string::npos) << "the connection text was logged: " << line;
    }

    pool.Query("SELECT 1");
    mRec.steps = {1};
    EXPECT_TRUE(pool.Read());
    EXPECT_EQ(pool.GetFieldName(0), "pg_name");
    EXPECT_EQ(pool.GetFieldCount(), 7);
    EXPECT_EQ(pool.ReadText(0), "pg text");
    EXPECT_EQ(pool.GetInt32(0), 5);
    EXPECT_EQ(pool.GetInt64(0), 6);
    EXPECT_DOUBLE_EQ(pool.GetDouble(0), 2.5);
    pool.NoQuery("INSERT 1");
    pool.Transication("INSERT 2");
    pool.Commit();
    pool.Rollback();
    for (const char* expected : {"PGQuery ", "PGRead ", "GetPGFieldName ", "PGNoQuery ", "PGTransication ",
                                 "PGCommit ", "PGRollback "}) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(count(std::string(expected) + hex(main)), count(expected)) << "only the main connection is used";
        EXPECT_GE(count(expected), 1u);
    }

    // The hook is SQLite's alone: on a PostgreSQL pool the callback is only stored.
    pool.SetUpdateHook([](const std::string&, int64_t) {});
    EXPECT_EQ(count("SQLUpdateHook"), 0u);
    EXPECT_TRUE(static_cast<bool>(pool.bOnRowUpdate));

    mRec.pgCode = 7;
    mRec.pgError = "ERROR:  relation \"t\" does not exist";
    try {
        pool.NoQuery("DELETE FROM t");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "DELETE FROM t\nERROR:  relation \"t\" does not exist:7");
    }
    try {
        pool.Commit();
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).substr(0, 7), "commit\n");
    }
    mRec.pgCode = 0;

    pool.Close();
    EXPECT_TRUE(called("PGClose " + hex(main)));
    EXPECT_TRUE(called("PGClose " + hex(read)));
    EXPECT_EQ(count("SQLClose"), 0u);
    EXPECT_EQ(count("NoQuery"), 0u) << "no optimize statement on PostgreSQL";
    EXPECT_TRUE(log.startsWith("close pg db "));
    EXPECT_TRUE(log.startsWith("close pg read db "));
    EXPECT_EQ(pool.bPGConn, nullptr);
    EXPECT_EQ(pool.bPGReadConn, nullptr);
}

TEST_F(DBPoolDouble, FailedPostgresOpenRaisesNothingAndShowsTheCode) {
    mRec.pgOpenCode = 1;
    DBPool pool;
    EXPECT_NO_THROW(pool.InitPGSQL("host=127.0.0.1 port=1", false));
    EXPECT_EQ(pool.GetCode(), 1);
}

}  // namespace
