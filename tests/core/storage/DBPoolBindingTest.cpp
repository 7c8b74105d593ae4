// DBPool as scripts see it through the bound-type registry, on a real SQLite file.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/script/Engine.h"
#include "core/script/JSManager.h"

namespace {

namespace fs = std::filesystem;

// Ends the script engine after the last test has run. gtest calls the TearDown of a global
// environment once the tests are over, and by then each fixture object, with the JSManager it
// holds, has been destroyed, so no manager outlives the engine.
class EngineEnvironment : public ::testing::Environment {
public:
    void TearDown() override { script::Engine::ShutDown(); }
};
// The call has to run before RUN_ALL_TESTS, so it sits in the initializer of a namespace-scope
// variable whose value is not read. gtest takes ownership of the environment, so nothing here may
// delete it.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

class DBPoolScript : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running side by side apart. The directory is removed
        // before it is created because an earlier process with the same id may have left one
        // behind.
        mDir = fs::temp_directory_path() / ("gh-dbpool-js-" + std::to_string(::getpid()));
        fs::remove_all(mDir);
        fs::create_directories(mDir);
    }
    void TearDown() override { fs::remove_all(mDir); }

    // The text evaluates to a function and holds no call of it, while the tests compare what the
    // body returns; the call is left to DoString. The path goes between single quotes unescaped,
    // so it must hold no quote or backslash. An empty result list becomes a marker, which keeps
    // r[0] from being read when there is none.
    std::string Run(const std::string& body) {
        auto r = m.DoString("(function () { const path = '" + (mDir / "script.db").string() + "'; " + body + " })");
        return r.empty() ? std::string("<empty>") : r[0].ToString();
    }

    fs::path mDir;
    GCore::JSManager m{nullptr, GCore::JSManager::Options{0}};
};

TEST_F(DBPoolScript, ScriptsOpenQueryAndWatchRows) {
    // The hook reports the rowid, 5, and not the column value 7, hence t:5. The second Read gives
    // false after the single row. Pointers and 64-bit integers reach the script as BigInt, so
    // bConn is compared with 0n.
    EXPECT_EQ(Run("const p = new GCore.DBPool();"
                  "p.InitDB(path, false, null);"
                  "p.NoQuery('CREATE TABLE t(a INTEGER, s TEXT, r REAL)');"
                  "const seen = [];"
                  "p.SetUpdateHook((table, rowid) => seen.push(table + ':' + rowid));"
                  "p.NoQuery(\"INSERT INTO t(rowid, a, s, r) VALUES(5, 7, 'x', 1.5)\");"
                  "p.Query('SELECT a, s, r FROM t');"
                  "const out = [p.Read(), p.GetInt32(0), typeof p.ReadInt64(0), p.GetString(1), p.ReadText(1),"
                  "  p.GetDouble(2), p.GetFloat(2), p.GetFieldCount(), p.GetFieldName(1), p.Read(), p.GetCode(),"
                  "  p.bConn !== 0n, seen.join()];"
                  "p.Close();"
                  "out.push(p.bConn === 0n);"
                  "return out.join(' ');"),
              "true 7 bigint x x 1.5 1.5 3 s false 0 true t:5 true");
}

TEST_F(DBPoolScript, FailuresReachScriptsWithTheStatementAndCode) {
    // The doubled backslash leaves an escape for the script, which turns it into the newline
    // between statement and engine text. The code 1 must still be readable after the exception was
    // caught.
    EXPECT_EQ(Run("const p = new GCore.DBPool();"
                  "p.InitDB(path, false, '');"
                  "let message = '';"
                  "try { p.NoQuery('SELEC 1'); } catch (e) { message = e.message; }"
                  "return [message.includes('SELEC 1\\nnear \"SELEC\": syntax error:1'), p.GetCode()].join(' ');"),
              "true 1");
    EXPECT_EQ(Run("const p = new GCore.DBPool();"
                  "try { p.Query('SELECT 1'); return 'no error'; } catch (e) { return String(e.message.includes('not open')); }"),
              "true");
}

TEST_F(DBPoolScript, StaticsRefuseAddressesTheLibraryDidNotHandOut) {
    // JSON.stringify makes an empty text visible as two quotes.
    EXPECT_EQ(Run("return JSON.stringify(GCore.DBPool.UTF8ToString(0n, -1));"), "\"\"");
    EXPECT_EQ(Run("try { GCore.DBPool.UTF8ToString(4096n, -1); return 'read'; }"
                  " catch (e) { return String(e.message.includes('not a text handed out')); }"),
              "true");
    EXPECT_EQ(Run("try { GCore.DBPool.OnUpdate(4096n, 18, 0n, 0n, 1n); return 'called'; }"
                  " catch (e) { return String(e.message.includes('live database pool')); }"),
              "true");
}

}  // namespace

TEST_F(DBPoolScript, AStatementHoldingANulFailsInsteadOfRunningCutShort) {
    // Cut at the NUL, the statement would delete every row.
    EXPECT_EQ(Run("const p = new GCore.DBPool();"
                  "p.InitDB(path, false, null);"
                  "p.NoQuery('CREATE TABLE t(a INTEGER)'); p.NoQuery('INSERT INTO t VALUES(1)'); p.NoQuery('INSERT INTO t VALUES(2)');"
                  "const errors = [];"
                  "for (const run of [() => p.NoQuery('DELETE FROM t\\0 WHERE a = 2'), () => p.Query('SELECT a FROM t\\0 WHERE a = 2'),"
                  "                   () => p.Transication('DELETE FROM t\\0 WHERE a = 2')]) {"
                  "  try { run(); errors.push('no error'); } catch (e) { errors.push(e.message.split(',stack:')[0]); }"
                  "}"
                  "p.Query('SELECT count(*) FROM t'); p.Read();"
                  "const rows = p.GetInt32(0); p.Close();"
                  "return [new Set(errors).size, errors[0], rows].join(' | ');"),
              "1 | c# exception:the text cmd holds U+0000, where the native library would cut it short | 2");
}
