/*
 * Checks what DBCacher reads from a small SQLite database, and how it fails. The fixture registers
 * the tables, fills two of them through a writing connection and disposes of that connection; its
 * tests then open a DBCacher on the same path and key. They cover reading one row by id, a list of
 * rows, and rows keyed by id, where the caller's condition text is appended to a generated select.
 * That text may hold one statement only, which is checked in two stages: a quick look at the text,
 * tested here without a database, and a later one that catches what the first lets through.
 */
#include "data/query/DBCacher.h"
#include "data/messages/MessageOps.h"
#include "tests/data/query/TestDatabase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A config database with a UnitConfig table, closed for writing before the cacher opens it.
class DBCacherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before ParseFields, which looks the type up in the registry that Init fills.
    DBParser::Init();
    // Gives the quoted column list: id first, then the other names in alphabetical order. The row
    // literals below follow it, so the seventh value, such as 'three', is mark_name.
    const std::string fields = DBParser::ParseFields(config::UnitConfig::descriptor());
    mDb.Exec("create table UnitConfig(" + fields + ");");
    // Two rows share id 5; the later one (mark 'second') is returned last.
    for (const char* row : {"(3, 'a3', '{\"1\":30}', '', '', '', 'three', '')",
                            "(5, 'a5', '{\"1\":50}', '', '', '', 'first', '')",
                            "(1, 'a1', '', '', '', '', 'one', '')",
                            "(5, 'a5', '{\"1\":51}', '', '', '', 'second', '')",
                            "(8, 'a8', '{}', '', '', '', 'eight', '')"}) {
      // id is an ordinary column here, so it may repeat and rowid counts insertions: id 1 gets
      // rowid 3, and the two rows with id 5 get rowids 2 and 4.
      mDb.Exec("insert into UnitConfig(" + fields + ") values " + row + ";");
    }
    mDb.Exec("create table UnitProfiler(" + DBParser::ParseFields(profiler::UnitProfiler::descriptor()) + ");");
    // The values fall in column-list order, so uuid, the last column, holds 6.
    mDb.Exec("insert into UnitProfiler values (1, 2, 3, 4, 5, 6);");
    mDb.Writer().Dispose();
  }

  // Tells rows apart where ids cannot, since two share id 5. The cast is unchecked, so pass only
  // UnitConfig rows.
  std::vector<std::string> Marks(const std::vector<DBCacher::MessagePtr>& rows) {
    std::vector<std::string> marks;
    for (const auto& m : rows) marks.push_back(static_cast<const config::UnitConfig&>(*m).mark_name());
    return marks;
  }

  TestDatabase mDb;
};

TEST_F(DBCacherTest, GetConfigReturnsTheLastMatchingRow) {
  DBCacher cacher(mDb.Path(), TestDatabase::kKey);
  const auto five = cacher.GetConfig<config::UnitConfig>(5);
  ASSERT_NE(five, nullptr);
  EXPECT_EQ(five->mark_name(), "second");
  EXPECT_EQ(five->attributes().at(1), 51);
  // An id without a row gives null, not an exception.
  EXPECT_EQ(cacher.GetConfig<config::UnitConfig>(4), nullptr);
  // Every call reads anew: equal but distinct objects.
  const auto again = cacher.GetConfig<config::UnitConfig>(5);
  EXPECT_NE(again.get(), five.get());
  EXPECT_TRUE(MessageOps::Equals(*again, five.get()));
}

TEST_F(DBCacherTest, GetConfigsKeepsRowOrderAndTheCallersClause) {
  DBCacher cacher(mDb.Path(), TestDatabase::kKey);
  EXPECT_EQ(Marks(cacher.GetConfigs(config::UnitConfig::descriptor(), "")),
            (std::vector<std::string>{"three", "first", "one", "second", "eight"}));
  // The clause keeps ids 5, 5 and 8. Descending order puts 8 first, and rowid settles the tie, so
  // 'first' (rowid 2) precedes 'second' (rowid 4).
  EXPECT_EQ(Marks(cacher.GetConfigs(config::UnitConfig::descriptor(), "where id > 3 order by id desc, rowid")),
            (std::vector<std::string>{"eight", "first", "second"}));
  EXPECT_TRUE(cacher.GetConfigs(config::UnitConfig::descriptor(), "where id = 99").empty());
  // The semicolon inside the quotes is data and the last one merely ends the statement, so the
  // text is accepted and matches only the row with id 1.
  EXPECT_EQ(cacher.GetConfigs<config::UnitConfig>("where mark_name = 'a;b' or id = 1;").size(), 1u);
}

TEST_F(DBCacherTest, GetConfigDicKeysByIdInRowOrder) {
  DBCacher cacher(mDb.Path(), TestDatabase::kKey);
  const auto dic = cacher.GetConfigDic(config::UnitConfig::descriptor(), "where id in (3, 1, 8)");
  ASSERT_EQ(dic.size(), 3u);
  // The result is a sequence of pairs, so [0] is a position and not an id.
  EXPECT_EQ(dic[0].first, 3);
  EXPECT_EQ(dic[1].first, 1);
  EXPECT_EQ(dic[2].first, 8);
  EXPECT_EQ(static_cast<const config::UnitConfig&>(*dic[2].second).mark_name(), "eight");
  EXPECT_TRUE(cacher.GetConfigDic(config::UnitConfig::descriptor(), "where id = 99").empty());
  // The whole table holds id 5 twice. GetConfig takes the later row, but a keyed read refuses the
  // duplicate.
  EXPECT_THROW(cacher.GetConfigDic(config::UnitConfig::descriptor(), ""), std::runtime_error);
}

TEST_F(DBCacherTest, FailuresReachTheCaller) {
  DBCacher cacher(mDb.Path(), TestDatabase::kKey);
  // A value message has no table: refused before any statement.
  EXPECT_THROW(cacher.GetConfig(config::V3::descriptor(), 1), std::out_of_range);
  EXPECT_THROW(cacher.GetConfigs(config::KVP::descriptor(), ""), std::out_of_range);
  // A record has uuid, not id: the database refuses the statement with its own text.
  try {
    cacher.GetConfig(profiler::UnitProfiler::descriptor(), 1);
    ADD_FAILURE() << "expected a database error";
  } catch (const std::runtime_error& e) {
    const std::string what = e.what();
    // rfind with position 0 finds the text only at the very start, so the message must open with
    // the full statement and a line break, ahead of SQLite's own words.
    EXPECT_EQ(what.rfind("select \"parent_uu\", \"stack_num\", \"unit_id\", \"unit_type\", \"user_id\", \"uuid\" "
                         "from UnitProfiler where id = 1;\n",
                         0),
              0u)
        << what;
    EXPECT_NE(what.find("no such column"), std::string::npos) << what;
  }
  // A bare "where" passes as a single clause and fails only as SQL, hence std::runtime_error and
  // not the std::invalid_argument used for a second statement.
  EXPECT_THROW(cacher.GetConfigs(config::UnitConfig::descriptor(), "where"), std::runtime_error);
  // A record has no int32 id to key by: refused when its first row arrives.
  EXPECT_TRUE(cacher.GetConfigDic(profiler::UnitProfiler::descriptor(), "where uuid = 0").empty());
  // The clause above matched no row, so nothing had to be keyed; here the one stored row arrives
  // and fails.
  EXPECT_THROW(cacher.GetConfigDic(profiler::UnitProfiler::descriptor(), ""), std::runtime_error);
  EXPECT_EQ(cacher.GetConfigs(profiler::UnitProfiler::descriptor(), "").size(), 1u);
}

TEST_F(DBCacherTest, RefusesASecondStatement) {
  DBCacher cacher(mDb.Path(), TestDatabase::kKey);
  for (const char* text : {"where id = 1; delete from UnitConfig", "; select 1", "where id = 1;;x",
                           "where id = 1 /* c */ ; pragma key = 'x'"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(cacher.GetConfigs(config::UnitConfig::descriptor(), text), std::invalid_argument);
    EXPECT_THROW(cacher.GetConfigDic(config::UnitConfig::descriptor(), text), std::invalid_argument);
  }
  // Still five rows, so the delete that followed the first semicolon never ran.
  EXPECT_EQ(cacher.GetConfigs(config::UnitConfig::descriptor(), "").size(), 5u);
  // The connection itself is read-only.
  EXPECT_THROW(cacher.DB()->NoQuery("delete from UnitConfig;"), std::runtime_error);
  EXPECT_EQ(cacher.GetConfigs(config::UnitConfig::descriptor(), "").size(), 5u);
}

TEST_F(DBCacherTest, SecondStatementsHiddenFromTheQuickLexerAreRefused) {
  DBCacher cacher(mDb.Path(), TestDatabase::kKey);
  // Each reads to a hand-written lexer as one open quote, to SQLite as a parameter token
  // (a TCL-style "(...)" suffix) followed by a second statement.
  const char* bypasses[] = {
      "where id = $a('x) ; select 1, 2, 3, 4, 5, 6",
      "where id = @a('x) ; select 1, 2, 3, 4, 5, 6",
      "where id = :a('x) ; select 1, 2, 3, 4, 5, 6",
      "where id = $a(\"x) ; select 1, 2, 3, 4, 5, 6",
      "where id = $a(`x) ; select 1, 2, 3, 4, 5, 6",
      "where id = $a([x) ; select 1, 2, 3, 4, 5, 6",
      "where id = $a('x) ; pragma user_version = 7",
      "where id = $a('x) /* c */ ; -- note\n select 1",
  };
  for (const char* text : bypasses) {
    SCOPED_TRACE(text);
    // Asserted first to prove that the refusals below come from a later stage than IsSingleClause.
    ASSERT_TRUE(DBCacher::IsSingleClause(text));  // what the quick lexer alone would let through
    try {
      cacher.GetConfigs(config::UnitConfig::descriptor(), text);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "DBCacher.GetConfigs: the condition text holds a second statement");
    }
    try {
      cacher.GetConfigDic(config::UnitConfig::descriptor(), text);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "DBCacher.GetConfigDic: the condition text holds a second statement");
    }
  }
  // One statement with a parameter token, trailing comments or extra ";" still runs.
  for (const char* text : {"where id = 1 -- $a('x) ; select 1", "where id > 2 ; ; /* done */", "order by id desc"}) {
    SCOPED_TRACE(text);
    EXPECT_NO_THROW(cacher.GetConfigs(config::UnitConfig::descriptor(), text));
  }
  // SQLite treats a parameter without a bound value as NULL, and id = NULL is true for no row.
  EXPECT_TRUE(cacher.GetConfigs(config::UnitConfig::descriptor(), "where id = $a('x)").empty());
}

// Uses a suite name of its own because GoogleTest does not allow TEST and TEST_F in one suite.
// After a semicolon only blanks, comments and further semicolons may follow; one inside quotes,
// brackets or a comment does not count.
TEST(DBCacherText, SingleClauseRule) {
  const struct {
    const char* text;
    bool single;
  } cases[] = {
      {"", true},
      {"where id = 1", true},
      {"where id = 1;", true},
      {"where id = 1 ; ;  \n", true},
      {"where id = 1; -- trailing note", true},
      {"where id = 1; /* note */", true},
      {"where mark_name = 'a;b'", true},
      {"where mark_name = 'it''s; fine'", true},
      {"where \"mark;name\" = 1", true},
      {"where [a;b] = 1", true},
      {"where id = 1 -- ; drop table x", true},
      {"where id = 1; drop table x", false},
      {"where id = 1;select 1", false},
      {"where mark_name = 'a'; 'b'", false},
      {"; x", false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(DBCacher::IsSingleClause(row.text), row.single);
  }
}

TEST_F(DBCacherTest, DestroyClosesForGood) {
  DBCacher cacher(mDb.Path(), TestDatabase::kKey);
  ASSERT_NE(cacher.DB(), nullptr);
  cacher.Destroy();
  EXPECT_EQ(cacher.DB(), nullptr);
  // Destroy is not repeatable: the second call throws, as do the reads after it.
  EXPECT_THROW(cacher.Destroy(), std::logic_error);
  EXPECT_THROW(cacher.GetConfig<config::UnitConfig>(1), std::logic_error);
  EXPECT_THROW(cacher.GetConfigs(config::UnitConfig::descriptor(), ""), std::logic_error);
  EXPECT_THROW(cacher.GetConfigDic(config::UnitConfig::descriptor(), ""), std::logic_error);
  // The failed reads have not opened a new connection.
  EXPECT_EQ(cacher.DB(), nullptr);
}

TEST_F(DBCacherTest, OpenFailuresPassThrough) {
  EXPECT_THROW(DBCacher(mDb.Path(), "not-the-key"), std::runtime_error);
  // The constructor itself opens the database, so a missing file is reported here, and not created
  // or left for the first read.
  EXPECT_THROW(DBCacher(mDb.Path() + ".missing", TestDatabase::kKey), std::runtime_error);
}

}  // namespace
