// Scripts reaching the messages, the row readers, the config reader and the constants.
#include "core/script/Bind.h"
#include "core/script/Engine.h"
#include "core/script/JsEnv.h"
#include "data/const/DataConst.h"
#include "data/query/DBParser.h"
#include "data/script/DataScriptTypes.h"
#include "tests/data/query/TestDatabase.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace {

// Engine shutdown belongs to the whole run and not to a fixture, because each later test still
// creates a script environment.
class EngineEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { script::Engine::ShutDown(); }
};
// Registered during static initialisation, before the tests run. gtest owns the object and calls
// its TearDown after the tests have finished, when the fixtures have already dropped their
// environments.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

// Offers no modules at all: the scripts here are passed in as text, so a script that tries to load
// a module fails with its name in the error.
class MapLoader : public script::ModuleLoader {
 public:
  bool FileExists(const std::string&) override { return false; }
  std::string ReadFile(const std::string& p, std::string&) override { throw std::runtime_error("no module " + p); }
};

class DataScript : public ::testing::Test {
 protected:
  // The script types are registered before the environment is created. This runs for each test, so
  // AddTypes is called repeatedly in one process.
  void SetUp() override {
    DataScriptTypes::AddTypes();
    env = std::make_unique<script::JsEnv>(loader, script::JsEnv::Options{});
  }
  void TearDown() override { env.reset(); }

  // Wraps the body in a function expression, evaluates that to a callable and turns its return
  // value into text, so the body needs its own return. The function scope lets several runs in one
  // test reuse names such as c or u, while changes to static data such as DataConst remain.
  std::string Run(const std::string& body) {
    auto fn = env->EvaluateFunction<script::Object()>("(function () { " + body + " })", "test");
    return fn().ToString();
  }
  // Runs the statement inside a script try block, so a failure raised by native code must arrive
  // as a script exception with a message. If nothing is thrown the result is 'no error', which
  // makes the callers' searches for a message fragment fail. The statement needs no closing
  // semicolon.
  std::string ErrorOf(const std::string& statement) {
    return Run("try { " + statement + "; return 'no error'; } catch (e) { return e.message; }");
  }

  // Declared before env, so it is destroyed after the environment that was given it.
  MapLoader loader;
  std::unique_ptr<script::JsEnv> env;
};

TEST_F(DataScript, MessagesShowPropertiesConstantsAndTheFamilyMembers) {
  // Each row is an independent script body and its result as text. The size of 3 for LevelStep
  // comes from field number 17: the tag 17 * 8 = 136 needs two varint bytes and the value 1 needs
  // one. The id 9007199254740993 is 2^53 + 1, which a script number cannot hold exactly, so 64-bit
  // ids travel as BigInt. In the merge row, b's unset Id and MarkName leave a's values alone, and
  // merging null changes nothing.
  const struct {
    const char* body;
    const char* result;
  } rows[] = {
      {"const m = new config.ArenaConfig(); m.Id = 7; m.MarkName = 'a'; return m.ToString();",
       "{ \"id\": 7, \"markName\": \"a\" }"},
      {"return config.ArenaConfig.MarkNameFieldNumber;", "2"},
      {"return config.UpgradeConfig.LevelStepFieldNumber;", "17"},
      {"return profiler.StoreRecordProfiler.RecyleNumFieldNumber;", "5"},
      {"const t = new config.TaskConfig(); t.AutoRecieve = 3; return t.AutoRecieve;", "3"},
      {"const a = new profiler.AccountProfiler(); a.Id = 9007199254740993n; return a.Id;", "9007199254740993"},
      {"const a = new config.AttributeConfig(); a.DbIndex = true; return String(a.DbIndex);", "true"},
      {"return new config.UnitConfig().GetHashCode();", "1"},
      {"const a = new config.TaskConfig(); a.Id = 3; const b = new config.QualityConfig(); b.Id = 3;"
       " return a.Equals(b) + ',' + a.Equals(a.Clone()) + ',' + a.Equals(null);",
       "false,true,false"},
      {"const a = new config.ArenaConfig(); a.Id = 7; a.MarkName = 'keep'; const b = new config.ArenaConfig();"
       " b.NavMap = 'n'; a.MergeFrom(b); a.MergeFrom(null); return a.ToString();",
       "{ \"id\": 7, \"markName\": \"keep\", \"navMap\": \"n\" }"},
      {"const m = new config.UpgradeConfig(); m.LevelStep = 1; return m.CalculateSize();", "3"},
      {"const m = config.V3.Parser.ParseJson('{\"x\":1,\"z\":-2}'); return m.X + ',' + m.Y + ',' + m.Z;", "1,0,-2"},
      {"const m = new profiler.MarektTypeProfiler(); m.Id = 3n; m.Num = 2;"
       " const back = profiler.MarektTypeProfiler.Parser.ParseFrom(m.WriteTo()); return String(back.Equals(m));",
       "true"},
      {"return config.LocalUnitConfig.Descriptor.Index + ',' + config.LocalUnitConfig.Descriptor.FullName;",
       "2,LocalUnitConfig"},
      {"return config.DataReflection.Descriptor.Name + ',' + profiler.ProfilerReflection.Descriptor.MessageTypes.Count;",
       "data.proto,28"},
      {"return config.DataReflection.Descriptor.MessageTypes.get_Item(20).Name;", "RandomNameConfig"},
  };
  for (const auto& row : rows) {
    // Puts the script into the failure output. The check is non-fatal, so the remaining rows still
    // run.
    SCOPED_TRACE(row.body);
    EXPECT_EQ(Run(row.body), row.result);
  }
}

TEST_F(DataScript, StringPropertiesRefuseNull) {
  const std::string message = ErrorOf("const u = new config.UnitConfig(); u.MarkName = null");
  // The quoted name is that of the refused argument, not of the property.
  EXPECT_NE(message.find("'value'"), std::string::npos) << message;
  // The empty string is accepted where null is not, and it clears the field: the message then
  // takes 0 bytes, and 0 joined with the empty name gives "0".
  EXPECT_EQ(Run("const u = new config.UnitConfig(); u.MarkName = 'x';"
                " try { u.MarkName = null; } catch (e) {} u.MarkName = ''; return u.CalculateSize() + u.MarkName;"),
            "0");
  // A refused assignment must leave the earlier value in place.
  EXPECT_EQ(Run("const u = new config.UnitConfig(); u.MarkName = 'x';"
                " try { u.MarkName = null; } catch (e) {} return u.MarkName;"),
            "x");
}

TEST_F(DataScript, ListsAndMapsAreLiveAndSubMessagesStaySafe) {
  // The second access to SubLocalUnits edits the same field as l: [3, 1] becomes [9, 1] in the
  // message itself, without assigning a list back.
  EXPECT_EQ(Run("const e = new config.EditorLocalUnitPara(); const l = e.SubLocalUnits; l.Add(3); l.Add(1);"
                " e.SubLocalUnits.set_Item(0, 9); return e.ToString();"),
            "{ \"subLocalUnits\": [ 9, 1 ] }");
  // Add on an existing key replaces its value, so three writes leave two entries. The text lists
  // the keys in ascending order, with -2 before 10.
  EXPECT_EQ(Run("const u = new config.UnitConfig(); u.Attributes.set_Item(10, 1); u.Attributes.Add(-2, 2);"
                " u.Attributes.Add(10, 3); return u.Attributes.Count + ':' + u.ToString();"),
            "2:{ \"attributes\": { \"-2\": 2, \"10\": 3 } }");
  // A sub-message reference outlives its parent's change and the parent itself.
  EXPECT_EQ(Run("const a = new config.LocalUnitPara(); a.Pos = new config.V3(); const p = a.Pos; p.X = 3;"
                " const seen = a.Pos.X; a.Pos = null; p.Y = 4; return seen + ',' + p.X + ',' + p.Y + ',' + (a.Pos === null);"),
            "3,3,4,true");
  // Add stores a copy, so the later GroupId of 2 does not reach the list and held still shows 1.
  // Clear empties the list but leaves held a usable message that can still be written.
  EXPECT_EQ(Run("const a = new config.ArenaConfig(); const e = new config.LocalUnitPara(); e.GroupId = 1;"
                " a.LocalUnits.Add(e); e.GroupId = 2; const held = a.LocalUnits.get_Item(0); a.LocalUnits.Clear();"
                " held.Num = 5; return held.GroupId + ',' + held.Num + ',' + a.LocalUnits.Count;"),
            "1,5,0");
  // The element type is checked when the message is added, so a V3 never gets into a list of
  // LocalUnitPara.
  const std::string wrong = ErrorOf("const a = new config.ArenaConfig(); a.LocalUnits.Add(new config.V3())");
  EXPECT_NE(wrong.find("cannot hold"), std::string::npos) << wrong;
}

TEST_F(DataScript, ReadsAConfigRowAndChangesItsListsInPlace) {
  TestDatabase db;
  DBParser::Init();
  // One column list serves the create, insert and select statements, which keeps positions in step
  // with the row reader. SQLite accepts columns without a declared type.
  const std::string fields = DBParser::ParseFields(config::LocalUnitConfig::descriptor());
  db.Exec("create table LocalUnitConfig(" + fields + ");");
  // Values are matched by position: id, drop pool, group, mark name, override attributes, stage
  // group, sub units, unit id, weight. The map and the list are stored as JSON text.
  db.Exec("insert into LocalUnitConfig(" + fields + ") values (1, 'pool', 2, 'm', '{\"4\":40}', 5, '[3,1,3]', 6, 7);");
  // The map and list columns hold empty text here, which the row reader has to accept when the
  // queries below reach this row.
  db.Exec("insert into LocalUnitConfig(" + fields + ") values (2, '', 0, 'n', '', 0, '', 0, 0);");
  // The writer lets go of the file before the scripts open it through their own DBCacher.
  // TestDatabase's destructor calls Dispose again later.
  db.Writer().Dispose();
  // Path and key are pasted into single-quoted script literals, so neither may contain a quote or
  // a backslash.
  const std::string open = "const c = new DBCacher('" + db.Path() + "', '" + TestDatabase::kKey + "');";
  // The stored list [3, 1, 3] becomes [3, 1, 3, 5], then [9, 1, 3, 5], then [9, 3, 5]. The type
  // can be given by name or by descriptor. The message is printed after Destroy, so it must not
  // depend on the open database, and the cacher's DB reads as null by then.
  EXPECT_EQ(Run(open +
                "const u = c.GetConfig('config.LocalUnitConfig', 1);"
                "const list = u.SubLocalUnits; list.Add(5); list.set_Item(0, 9); list.RemoveAt(1);"
                "u.OverrideAttrs.set_Item(4, 41);"
                "const again = c.GetConfig(config.LocalUnitConfig.Descriptor, 1);"
                "c.Destroy();"
                "return u.ToString() + '|' + again.SubLocalUnits.Count + '|' + (c.DB === null);"),
            "{ \"id\": 1, \"unitId\": 6, \"overrideAttrs\": { \"4\": 41 }, \"subLocalUnits\": [ 9, 3, 5 ],"
            " \"markName\": \"m\", \"groupId\": 2, \"weight\": 7, \"stageGroupId\": 5, \"dropPool\": \"pool\" }|3|true");
  // The last argument is appended to the query, so descending order puts row 2, named n, first.
  // The dictionary is keyed by id, and an id without a row gives null instead of an error.
  EXPECT_EQ(Run(open +
                "const all = c.GetConfigs('config.LocalUnitConfig', 'order by id desc');"
                "const dic = c.GetConfigDic('config.LocalUnitConfig', '');"
                "return all.Count + ',' + all.get_Item(0).MarkName + ',' + dic.get_Item(1).MarkName + ',' +"
                " dic.Keys.Count + ',' + (c.GetConfig('config.LocalUnitConfig', 99) === null);"),
            "2,n,m,2,true");
  // The registry's row readers on the cacher's own connection.
  EXPECT_EQ(Run(open +
                "DBParser.Init(); const db = c.DB;"
                "db.Query('select ' + DBParser.ParseFields.get_Item('config.LocalUnitConfig') + ' from LocalUnitConfig order by id;');"
                "db.Read(); const first = DBParser.Parse('config.LocalUnitConfig', db);"
                "db.Read(); const second = DBParser.ParseLocalUnit(db);"
                "return first.DropPool + ',' + first.SubLocalUnits.Count + ',' + second.MarkName;"),
            "pool,3,n");
  // The condition is free SQL text, but only as part of one statement: anything following the
  // semicolon makes the whole call fail.
  const std::string refused = ErrorOf(open + "c.GetConfigs('config.LocalUnitConfig', 'where id = 1; delete from LocalUnitConfig')");
  EXPECT_NE(refused.find("second statement"), std::string::npos) << refused;
  // V3 is a message type without a table of its own, and the error has to name it.
  const std::string value = ErrorOf(open + "c.GetConfig('config.V3', 1)");
  EXPECT_NE(value.find("V3"), std::string::npos) << value;
  // Destroy is not repeatable: the second call reports that the cacher is already destroyed.
  const std::string destroyed = ErrorOf(open + "c.Destroy(); c.Destroy()");
  EXPECT_NE(destroyed.find("destroyed"), std::string::npos) << destroyed;
}

TEST_F(DataScript, TheRegistrysMapsGiveColumnListsAndRowReadersByType) {
  TestDatabase db;
  DBParser::Init();
  const std::string fields = DBParser::ParseFields(config::LocalUnitConfig::descriptor());
  db.Exec("create table LocalUnitConfig(" + fields + ");");
  db.Exec("insert into LocalUnitConfig(" + fields + ") values (3, 'p', 2, 'mk', '{\"4\":40}', 5, '[8,1]', 6, 7);");
  db.Writer().Dispose();
  const std::string open = "const c = new DBCacher('" + db.Path() + "', '" + TestDatabase::kKey + "');";

  // Both maps are static properties holding the 45 types in registration order.
  struct Case {
    // A bare expression; the loop below adds the return and the semicolon.
    const char* expression;
    std::string expected;
  };
  // Indexes 0 and 44 are the first and last of the 45 keys. Keys carry the package, as in
  // config.UnitConfig, while a descriptor's FullName is just UnitConfig, so lookups take either
  // the qualified name or the descriptor itself. V3 and KVP are message types that have no entry.
  const Case cases[] = {
      {"DBParser.ParseFields.Count + ',' + DBParser.ParseFuncs.Count", "45,45"},
      {"DBParser.ParseFields.Keys.get_Item(0) + ',' + DBParser.ParseFields.Keys.get_Item(44)",
       "config.LocalUnitConfig,profiler.BattleRecordProfiler"},
      {"DBParser.ParseFuncs.Keys.get_Item(17)", "profiler.AccountProfiler"},
      {"DBParser.ParseFields.get_Item('profiler.AccountProfiler')",
       "\"id\", \"c_time\", \"channel\", \"dev_model\", \"dev_name\", \"ip\", \"name\", \"passwd\", \"t_login\", "
       "\"wallet_addr\""},
      {"DBParser.ParseFields.get_Item(profiler.MarektTypeProfiler.Descriptor)", "\"id\", \"num\""},
      {"DBParser.ParseFields.ContainsKey('config.UnitConfig') + ',' + DBParser.ParseFields.ContainsKey('config.V3') + ','"
       " + DBParser.ParseFuncs.ContainsKey(config.KVP.Descriptor)",
       "true,false,false"},
      {"typeof DBParser.ParseFuncs.get_Item('config.LocalUnitConfig')", "function"},
      // A message instance's Descriptor names its type, as a key too.
      {"new config.UnitConfig().Descriptor.FullName + ',' + new profiler.UserProfiler().Descriptor.Name",
       "UnitConfig,UserProfiler"},
      {"DBParser.ParseFields.get_Item(new profiler.MarektTypeProfiler().Descriptor)", "\"id\", \"num\""},
      {"String(new config.UnitConfig().Descriptor.File.Name === config.UnitConfig.Descriptor.File.Name)", "true"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run("return " + std::string(c.expression) + ";"), c.expected) << c.expression;

  // A row reader taken from the map reads the current row into a new message of its type.
  EXPECT_EQ(Run(open +
                "const read = DBParser.ParseFuncs.get_Item('config.LocalUnitConfig');"
                "c.DB.Query('select ' + DBParser.ParseFields.get_Item('config.LocalUnitConfig') + ' from LocalUnitConfig;');"
                "c.DB.Read(); const m = read(c.DB); const again = read(c.DB); c.Destroy();"
                "return m.Id + ',' + m.MarkName + ',' + m.SubLocalUnits.get_Item(0) + ',' + m.OverrideAttrs.get_Item(4) + ','"
                " + (m !== again) + ',' + again.DropPool;"),
            "3,mk,8,40,true,p");
  // Types without an entry fail as a missing key; the maps cannot be replaced.
  const std::string missing = ErrorOf("DBParser.ParseFields.get_Item('config.V3')");
  // V3 is a known type, so the name resolves and the lookup itself fails.
  EXPECT_NE(missing.find("'config.V3' was not present"), std::string::npos) << missing;
  // The function for UnitConfig is found; it is the call with a null reader that has to fail with
  // a script error.
  const std::string reader = ErrorOf("DBParser.ParseFuncs.get_Item('config.UnitConfig')(null)");
  EXPECT_NE(reader.find("reader"), std::string::npos) << reader;
  // Here the name matches no message type, so the failure differs from that of a known type
  // without an entry.
  const std::string unknown = ErrorOf("DBParser.ParseFuncs.get_Item('config.Nothing')");
  EXPECT_NE(unknown.find("no message type named"), std::string::npos) << unknown;
  // Strict mode lets a refused assignment throw instead of being ignored. The script swallows that
  // error and checks that the map is still there.
  EXPECT_EQ(Run("'use strict'; try { DBParser.ParseFields = null; } catch (e) {} return typeof DBParser.ParseFields.get_Item;"),
            "function");
}

TEST_F(DataScript, DataConstShowsConstantsAndMutableArrays) {
  EXPECT_EQ(Run("return DataConst.CURRENCY_KOLT_TOKEN + ',' + DataConst.UT.get_Item(2) + ',' + DataConst.ATTR.Count;"),
            "102,10,411");
  // A copy of the array, because the scripts below change static data that outlives this test.
  const auto saved = DataConst::ES;
  EXPECT_EQ(Run("DataConst.ES.set_Item(0, 5); return DataConst.ES.get_Item(0);"), "5");
  // The script's write must be visible to native code, which shows that set_Item did not work on a
  // copy.
  EXPECT_EQ(DataConst::ES.at(0), 5);
  // Unlike the registry's maps, an array can be replaced as a whole by a plain script array, even
  // one of another length.
  EXPECT_EQ(Run("DataConst.ES = [1, 2]; return DataConst.ES.Count;"), "2");
  // The checks above are non-fatal, so the array is restored even when one of them fails.
  DataConst::ES = saved;
}

}  // namespace
