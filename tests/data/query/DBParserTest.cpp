/*
 * Tests how DBParser registers message types as tables and turns a connection's current row into a
 * message. Init fills a registry shared by the whole process, with a name, type, reader and column
 * list for each table; ParseFields and Parse look types up there, while the per-table readers work
 * without it. The row tests follow one path: create a table from the column list, insert a row,
 * select the same columns, call Read to step onto the row, then parse it. Because a filled
 * registry stays filled, behaviour around the first Init is tested in separate processes.
 */
#include "data/query/DBParser.h"
#include "data/messages/MessageOps.h"
#include "data/messages/MessageParser.h"
#include "tests/data/query/TestDatabase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>
#include <map>
#include <string>

namespace {

using google::protobuf::Message;

// Runs in a fresh copy of the test program, so Init has not run there yet.
TEST(DBParserDeathTest, EveryTypeFailsBeforeInit) {
  // The "fast" style would fork this process as it stands, with the registry already filled if an
  // earlier test had called Init. "threadsafe" starts the program again and runs just this test up
  // to the checked statement.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Gathers its findings in a bool because this code runs in the child process, where a failed
  // EXPECT would not reach the parent. Only the exit code gets across.
  const auto check = [] {
    TestDatabase db;
    db.Exec("create table UnitConfig(id integer);");
    db.Exec("insert into UnitConfig values (1);");
    db.Writer().Query("select id from UnitConfig;");
    db.Writer().Read();
    bool ok = DBParser::Tables() == nullptr;
    try {
      DBParser::Parse(config::UnitConfig::descriptor(), db.Writer());
      // Reached only if Parse returns instead of throwing. The refused Parse must also leave the
      // row in place, since ParseUnit reads it next.
      ok = false;
    } catch (const std::out_of_range&) {
    }
    // The row readers themselves need no registry.
    return ok && DBParser::ParseUnit(db.Writer())->id() == 1;
  };
  EXPECT_EXIT(std::exit(check() ? 0 : 1),
      ::testing::ExitedWithCode(0), "");
}

// Many threads making the first call at once: each returns with the full registry.
TEST(DBParserDeathTest, ConcurrentFirstInitFillsTheRegistryOnce) {
  // A new process is needed here as well: in one where Init had already run, the threads would not
  // be racing for the first call.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atomic<int> complete{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        std::vector<const std::vector<DBParser::Table>*> seen(8, nullptr);
        for (size_t i = 0; i < seen.size(); ++i) {
          // The threads wait on go until all eight exist, so that their Init calls overlap as
          // closely as possible. i is captured by value because the loop moves on while the thread
          // runs.
          threads.emplace_back([&, i] {
            while (!go.load()) std::this_thread::yield();
            DBParser::Init();
            // Each thread writes only its own slot, and the slots are compared after the joins, so
            // seen needs no lock.
            seen[i] = DBParser::Tables();
            // The size is taken right after this thread's own Init returns, so a thread that came
            // back while another was still filling the registry would not be counted.
            if (seen[i] && seen[i]->size() == 45) ++complete;
          });
        }
        go = true;
        for (auto& t : threads) t.join();
        bool same = true;
        for (const auto* s : seen) same = same && s == seen[0];
        std::exit(complete == 8 && same ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The expected registry entry for one table; the registry test compares it field by field.
struct GoldenRow {
  const char* table;
  // The name of the reader function as text, compared with the name kept in the registry.
  const char* reader;
  // The number of fields in the message type, which shows that no field was left out of the list.
  size_t columns;
  // The names stand in double quotes, as SQL writes identifiers that may also be keywords, such as
  // desc. id comes first where the type has one, and the rest are in alphabetical order, whatever
  // their order in the message.
  const char* fields;
};

// Rows stand in registration order and are matched by index, so a new table needs its row at the
// same position, and the totals 45 and 351 in the tests change with it. Spellings such as
// "recyle_num" must stay as they are, because they are compared with the message types.
const GoldenRow kGolden[] = {
      {"LocalUnitConfig", "ParseLocalUnit", 9, R"("id", "drop_pool", "group_id", "mark_name", "override_attrs", "stage_group_id", "sub_local_units", "unit_id", "weight")"},
      {"CombineConfig", "ParseCombine", 4, R"("id", "results", "target_id", "unit_id")"},
      {"MakeConfig", "ParseMake", 5, R"("id", "cost_time", "costs", "make_type", "results")"},
      {"ArenaConfig", "ParseArena", 13, R"("id", "editor_sizex", "editor_sizey", "editor_units", "enum_const", "local_units", "mark_name", "max_boundx", "max_boundz", "min_boundx", "min_boundz", "nav_map", "scene_name")"},
      {"TaskConfig", "ParseTask", 5, R"("id", "auto_recieve", "check_func", "mark_name", "unit_id")"},
      {"AttributeConfig", "ParseAttribute", 8, R"("id", "db_index", "desc_key", "display_func", "enum_const", "icon", "mark_name", "name_key")"},
      {"UserInitConfig", "ParseUserInit", 4, R"("id", "enum_const", "mark_name", "units")"},
      {"UnitConfig", "ParseUnit", 8, R"("id", "asset_url", "attributes", "desc_key", "enum_const", "icon", "mark_name", "name_key")"},
      {"UpgradeConfig", "ParseUpgrade", 17, R"("id", "auto_func", "check_attrs", "consume_units", "desc_key", "icon", "level", "level_attrs", "level_step", "mark_name", "name_key", "product_units", "sec_type", "sp_condiction", "unit_id", "unit_type", "upgrade_attrid")"},
      {"BoxConfig", "ParseBox", 8, R"("id", "box_id", "level", "max_num", "min_num", "rnd_per_num", "unit_pool_func", "weight")"},
      {"QualityConfig", "ParseQuality", 5, R"("id", "icon", "name_key", "quality", "unit_type")"},
      {"DungeonConfig", "ParseDungeon", 4, R"("id", "desc_key", "draw", "name_key")"},
      {"TeamFormationConfig", "ParseTeamFormation", 5, R"("id", "group_id", "idx", "occupation", "offset")"},
      {"NpcFuncConfig", "ParseNpcFunc", 9, R"("id", "check_func", "choose_func", "click_func", "group_id", "mark_name", "name_key", "tick_func", "tick_rate")"},
      {"ChatConfig", "ParseChat", 7, R"("id", "desc_key", "fail_nex_id", "group_id", "name_key", "nex_id", "target_id")"},
      {"UnitGroupConfig", "ParseUnitGroup", 4, R"("id", "group_id", "override_attrs", "unit_id")"},
      {"RandomNameConfig", "ParseRandomName", 4, R"("id", "name_key", "sex", "type")"},
      {"AccountProfiler", "ParseAccountProfiler", 10, R"("id", "c_time", "channel", "dev_model", "dev_name", "ip", "name", "passwd", "t_login", "wallet_addr")"},
      {"UnionAccountProfiler", "ParseUnionAccountProfiler", 8, R"("id", "account_id", "channel", "dev_id", "dev_model", "dev_name", "ip", "union_id")"},
      {"UserProfiler", "ParseUserProfiler", 14, R"("id", "account_id", "c_time", "global_id", "is_default", "name", "name_changed", "nation_id", "rnd_times", "session_id", "t_login", "t_verify", "user_unit", "verify_id")"},
      {"UnitProfiler", "ParseUnitProfiler", 6, R"("parent_uu", "stack_num", "unit_id", "unit_type", "user_id", "uuid")"},
      {"AttributeProfiler", "ParseAttributeProfiler", 5, R"("attr_id", "parent_uu", "user_id", "uuid", "value")"},
      {"SlotAttrProfiler", "ParseSlotAttrProfiler", 7, R"("attr_id", "from_slot", "from_uu", "parent_uu", "user_id", "uuid", "value")"},
      {"TeamProfiler", "ParseTeamProfiler", 5, R"("battle_idx", "battle_mode", "parent_uu", "user_id", "uuid")"},
      {"PartyProfiler", "ParsePartyProfiler", 10, R"("id", "c_time", "captain_uid", "combat_limit", "desc", "match", "max_lv", "min_lv", "nation_id", "target")"},
      {"PartyMemberProfiler", "ParsePartyMemberProfiler", 8, R"("id", "battle_idx", "nation_id", "parent_uu", "party_id", "state", "type", "user_id")"},
      {"RelationProfiler", "ParseRelationProfiler", 6, R"("out_time", "relation_state", "relation_type", "relation_user_id", "user_id", "uuid")"},
      {"OnlineBattleProfiler", "ParseOnlineBattleProfiler", 8, R"("c_time", "host", "mode", "port", "score", "session_id", "user_id", "uuid")"},
      {"ArenaUnitProfiler", "ParseArenaUnitProfiler", 26, R"("id", "area_idx", "arena_id", "created_did", "design_id", "fresh_count", "is_disposed", "lock_by", "lock_t", "name", "nation_id", "pet_lv", "pet_name", "pet_unitid", "posx", "posy", "posz", "t_time", "tgx", "tgy", "tgz", "type", "u_time", "unit_id", "user_id", "user_uuid")"},
      {"UserDataProfiler", "ParseUserDataProfiler", 4, R"("id", "key", "user_id", "value")"},
      {"NationProfiler", "ParseNationProfiler", 4, R"("id", "for_test", "name", "status")"},
      {"NftAuthProfiler", "ParseNftAuthProfiler", 8, R"("id", "attributes", "auth_addr", "generate", "is_open", "options", "serial_id", "token_id")"},
      {"NftSerialProfiler", "ParseNftSerialProfiler", 15, R"("id", "closed", "desc", "dft_open", "end_time", "image", "last_open_time", "name", "need_auth", "network", "per_user_limit", "price", "symbol", "tag", "token_addr")"},
      {"OfficerNftProfiler", "ParseOfficerNftProfiler", 6, R"("id", "attributes", "box_unit_id", "mint_num", "num", "serial_id")"},
      {"ArenaProfiler", "ParseArenaProfiler", 8, R"("id", "arena_uid", "current_number", "death_time", "is_active", "is_public", "nation_id", "owner_user_id")"},
      {"MailProfiler", "ParseMailProfiler", 11, R"("id", "c_time", "desc", "e_time", "nation_id", "state", "title", "type", "unit_data", "user_id", "user_regist_time")"},
      {"EquipGroupProfiler", "ParseEquipGroupProfiler", 6, R"("equip_uid", "page_id", "parent_uu", "slot", "user_id", "uuid")"},
      {"IslandRecordProfiler", "ParseIslandRecordProfiler", 7, R"("arena_id", "buy_time", "is_received", "nation_id", "owner_user_id", "user_id", "uuid")"},
      {"InstancePassRecordProfiler", "ParseInstancePassRecordProfiler", 6, R"("id", "arena_uid", "is_received", "nation_id", "pass_time", "user_id")"},
      {"StoreRecordProfiler", "ParseStoreRecordProfiler", 6, R"("buy_num", "last_time", "recyle_num", "unit_id", "user_id", "uuid")"},
      {"ChatMessageProfiler", "ParseChatMessageProfiler", 7, R"("id", "arenaunit_id", "channel_id", "content", "receiver_id", "sendtime", "user_id")"},
      {"RankScoreProfiler", "ParseRankScoreProfiler", 7, R"("is_award", "nation_id", "rank_scorevalue", "rank_season", "rank_type", "user_id", "uuid")"},
      {"MarketGoodsProfiler", "ParseMarketGoodsProfiler", 15, R"("id", "c_time", "good_currency", "good_num", "good_price", "good_quality", "good_type", "good_uu", "lock_time", "lock_user", "nation_id", "time_buy", "unit_id", "user_buyers", "user_sellers")"},
      {"MarektTypeProfiler", "ParseMarektTypeProfiler", 2, R"("id", "num")"},
      {"BattleRecordProfiler", "ParseBattleRecordProfiler", 7, R"("id", "arena_uid", "created_did", "game_result", "is_received", "nation_id", "user_id")"},
};

TEST(DBParser, RegistersTheTablesInOrderWithTheirColumnLists) {
  DBParser::Init();
  const auto* tables = DBParser::Tables();
  ASSERT_NE(tables, nullptr);
  // Has to stop the test on a mismatch: the loop indexes kGolden by registry position and would
  // run past its end if the registry were longer.
  ASSERT_EQ(tables->size(), 45u);
  size_t total = 0;
  for (size_t i = 0; i < tables->size(); ++i) {
    const auto& t = (*tables)[i];
    SCOPED_TRACE(t.name);
    EXPECT_EQ(t.name, kGolden[i].table);
    EXPECT_EQ(t.type->name(), kGolden[i].table);
    EXPECT_EQ(t.reader, kGolden[i].reader);
    EXPECT_EQ(t.fields, kGolden[i].fields);
    EXPECT_EQ(DBParser::ParseFields(t.type), kGolden[i].fields);
    // Compares against the message type itself, so a field added there without a golden column
    // shows up here.
    EXPECT_EQ(static_cast<size_t>(t.type->field_count()), kGolden[i].columns);
    total += kGolden[i].columns;
  }
  // The sum of all golden column counts, a second guard against a count edited by mistake.
  EXPECT_EQ(total, 351u);
  EXPECT_EQ(DBParser::ParseFields(profiler::AccountProfiler::descriptor()),
            R"("id", "c_time", "channel", "dev_model", "dev_name", "ip", "name", "passwd", "t_login", "wallet_addr")");
}

// Checks the address as well as the content, because callers may hold on to the pointer from
// Tables. A second fill would show as 90 entries instead of 45.
TEST(DBParser, SecondInitChangesNothing) {
  DBParser::Init();
  const auto* first = DBParser::Tables();
  const std::string fields = DBParser::ParseFields(config::UnitConfig::descriptor());
  DBParser::Init();
  EXPECT_EQ(DBParser::Tables(), first);
  EXPECT_EQ(DBParser::Tables()->size(), 45u);
  EXPECT_EQ(DBParser::ParseFields(config::UnitConfig::descriptor()), fields);
}

// These message types exist but have no table. Some of them are the content of a column, as V3 is
// for offset in TeamFormationConfig.
TEST(DBParser, UnregisteredTypesFail) {
  DBParser::Init();
  TestDatabase db;
  for (const auto* type : {config::V3::descriptor(), config::KVP::descriptor(), config::LocalUnitPara::descriptor(),
                           config::EditorLocalUnitPara::descriptor()}) {
    SCOPED_TRACE(type->name());
    EXPECT_THROW(DBParser::ParseFields(type), std::out_of_range);
    // No query has run on this connection, so the refusal comes from the type lookup and not from
    // reading a row.
    EXPECT_THROW(DBParser::Parse(type, db.Writer()), std::out_of_range);
  }
}

// Reads one row of `table` made from `values` (SQL literals in column-list order).
std::unique_ptr<Message> ReadOne(TestDatabase& db, const google::protobuf::Descriptor* type, const std::string& values) {
  // Repeated on each call so that a test using this helper need not care about order; after the
  // first call it changes nothing.
  DBParser::Init();
  const std::string& fields = DBParser::ParseFields(type);
  // Together with the delete below, this lets one test call the helper many times on the same
  // database and still find exactly one row.
  db.Exec("create table if not exists " + type->name() + "(" + fields + ");");
  db.Exec("delete from " + type->name() + ";");
  db.Exec("insert into " + type->name() + "(" + fields + ") values (" + values + ");");
  // Selects by the same list that was used for the insert, so the columns arrive in the order the
  // reader expects.
  db.Writer().Query("select " + fields + " from " + type->name() + ";");
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns one.
  EXPECT_TRUE(db.Writer().Read());
  return DBParser::Parse(type, db.Writer());
}

TEST(DBParser, ReadsScalarAndTextColumns) {
  TestDatabase db;
  // id, c_time, channel, dev_model, dev_name, ip, name, passwd, t_login, wallet_addr
  const auto m = ReadOne(db, profiler::AccountProfiler::descriptor(),
                         "9007199254740993, -5, 'ch', NULL, '', 'ip', 'n', 'p', 7, cast(x'61ff62' as text)");
  const auto& a = static_cast<const profiler::AccountProfiler&>(*m);
  // This is 2^53 + 1, which a double cannot hold; it would come back as 9007199254740992 if the id
  // passed through floating point on the way.
  EXPECT_EQ(a.id(), 9007199254740993);
  EXPECT_EQ(a.c_time(), -5);
  EXPECT_EQ(a.channel(), "ch");
  // dev_model was stored as NULL and reads as empty text, just as a stored '' does.
  EXPECT_EQ(a.dev_model(), "");
  EXPECT_EQ(a.t_login(), 7);
  // The stored bytes are 61 FF 62, and FF, which is invalid in UTF-8, becomes U+FFFD (EF BF BD).
  // The literal is split in two because b is a hex digit and would otherwise be taken into the
  // \xBD escape.
  EXPECT_EQ(a.wallet_addr(), "a\xEF\xBF\xBD" "b");
  // Every message read can be written and read back.
  const auto back = MessageParser::For(m->GetDescriptor()).ParseFrom(MessageOps::WriteTo(*m));
  EXPECT_TRUE(MessageOps::Equals(*m, back.get()));
}

TEST(DBParser, BoolColumnsAreTrueAboveZero) {
  TestDatabase db;
  // The values 2 and -1 carry the test: 2 rules out "equals one" as the rule, and -1 rules out
  // "not zero".
  const struct {
    const char* stored;
    bool value;
  } cases[] = {{"2", true}, {"1", true}, {"0", false}, {"-1", false}, {"NULL", false}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.stored);
    // id, db_index, desc_key, display_func, enum_const, icon, mark_name, name_key
    const auto m = ReadOne(db, config::AttributeConfig::descriptor(),
                           std::string("1, ") + row.stored + ", '', '', '', '', '', ''");
    EXPECT_EQ(static_cast<const config::AttributeConfig&>(*m).db_index(), row.value);
  }
}

TEST(DBParser, MapAndListColumns) {
  TestDatabase db;
  const struct {
    // An SQL literal with its own quotes, so that NULL and the empty text '' can be told apart as
    // inputs.
    const char* attributes;
    std::map<int32_t, int32_t> expected;
  } cases[] = {
      {"''", {}}, {"NULL", {}}, {"'{}'", {}}, {"'[1,2]'", {}},
      {"'{\"7\":5}'", {{7, 5}}}, {"'{\"+7\":5}'", {{7, 5}}},
      {"'{\"1\":5,\"01\":6}'", {{1, 6}}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.attributes);
    // id, asset_url, attributes, desc_key, enum_const, icon, mark_name, name_key
    const auto m = ReadOne(db, config::UnitConfig::descriptor(),
                           std::string("3, 'u', ") + row.attributes + ", '', '', '', '', ''");
    const auto& u = static_cast<const config::UnitConfig&>(*m);
    // Copied into a std::map because a protobuf map has no fixed order. In the last row the keys
    // "1" and "01" both mean 1, and the later value 6 replaces 5.
    EXPECT_EQ((std::map<int32_t, int32_t>(u.attributes().begin(), u.attributes().end())), row.expected);
  }
  // Parse throws inside ReadOne and leaves the row in the table; the delete in the next call
  // clears it.
  for (const char* refused : {"'null'", "'{\"7\":5.0}'", "'{\"7\":\"5\"}'", "'{\"7\":2147483648}'", "'{'"}) {
    SCOPED_TRACE(refused);
    EXPECT_THROW(ReadOne(db, config::UnitConfig::descriptor(),
                         std::string("3, 'u', ") + refused + ", '', '', '', '', ''"),
                 std::runtime_error);
  }
  // id, drop_pool, group_id, mark_name, override_attrs, stage_group_id, sub_local_units, unit_id, weight
  const auto l = ReadOne(db, config::LocalUnitConfig::descriptor(), "1, 'd', 2, 'm', '{\"4\":-4}', 5, '[3,1,3]', 6, 7");
  const auto& lu = static_cast<const config::LocalUnitConfig&>(*l);
  // Stops the test before the indexed reads below, which need three elements. The list [3,1,3]
  // keeps its order and its repeated 3.
  ASSERT_EQ(lu.sub_local_units_size(), 3);
  EXPECT_EQ(lu.sub_local_units(0), 3);
  EXPECT_EQ(lu.sub_local_units(1), 1);
  EXPECT_EQ(lu.sub_local_units(2), 3);
  EXPECT_EQ(lu.override_attrs().at(4), -4);
  EXPECT_EQ(lu.weight(), 7);
  // An object in a list column is read as an empty list and does not fail the row.
  const auto o = ReadOne(db, config::LocalUnitConfig::descriptor(), "1, '', 0, '', '', 0, '{\"1\":2}', 0, 0");
  EXPECT_EQ(static_cast<const config::LocalUnitConfig&>(*o).sub_local_units_size(), 0);
}

TEST(DBParser, MessageColumns) {
  TestDatabase db;
  // id, group_id, idx, occupation, offset
  const auto t = ReadOne(db, config::TeamFormationConfig::descriptor(), "1, 2, 3, 'o', '{\"x\":1,\"z\":-2}'");
  const auto& tf = static_cast<const config::TeamFormationConfig&>(*t);
  ASSERT_TRUE(tf.has_offset());
  EXPECT_EQ(tf.offset().x(), 1);
  // y was missing from the stored object and reads as 0.
  EXPECT_EQ(tf.offset().y(), 0);
  EXPECT_EQ(tf.offset().z(), -2);
  // Stricter than map and list columns, where '' and NULL mean empty: a single message column must
  // hold a JSON object, or the whole row is refused.
  for (const char* refused : {"''", "NULL", "'[]'", "'null'"}) {
    SCOPED_TRACE(refused);
    EXPECT_THROW(ReadOne(db, config::TeamFormationConfig::descriptor(), std::string("1, 2, 3, 'o', ") + refused),
                 std::runtime_error);
  }

  // id, enum_const, mark_name, units
  const auto u = ReadOne(db, config::UserInitConfig::descriptor(),
                         "1, '', '', '[{\"pairs\":{\"1\":2}},{\"pairs\":{\"3\":4,\"5\":6}}]'");
  const auto& ui = static_cast<const config::UserInitConfig&>(*u);
  ASSERT_EQ(ui.units_size(), 2);
  // Each array element becomes a message with a map of its own; the second one holds two pairs.
  EXPECT_EQ(ui.units(0).pairs().at(1), 2);
  EXPECT_EQ(ui.units(1).pairs().at(5), 6);

  // id, editor_sizex, editor_sizey, editor_units, enum_const, local_units, mark_name, max_boundx,
  // max_boundz, min_boundx, min_boundz, nav_map, scene_name
  const auto a = ReadOne(db, config::ArenaConfig::descriptor(),
                         "1, 0, 0, '[{\"unitId\":5,\"sub_local_units\":[1]}]', '', "
                         "'[{\"groupId\":1},{\"group_id\":2,\"pos\":{}}]', '', 0, 0, 0, 0, '', ''");
  const auto& ac = static_cast<const config::ArenaConfig&>(*a);
  ASSERT_EQ(ac.local_units_size(), 2);
  // The two elements spell the member as groupId and group_id, and both fill the same field.
  EXPECT_EQ(ac.local_units(0).group_id(), 1);
  EXPECT_EQ(ac.local_units(1).group_id(), 2);
  EXPECT_FALSE(ac.local_units(0).has_pos());
  // The second element stored an empty pos object, which counts as present; the first had no pos
  // at all.
  EXPECT_TRUE(ac.local_units(1).has_pos());
  EXPECT_EQ(ac.editor_units(0).unit_id(), 5);
  try {
    ReadOne(db, config::ArenaConfig::descriptor(), "1, 0, 0, '', '', '[{\"bogus\":1}]', '', 0, 0, 0, 0, '', ''");
    ADD_FAILURE() << "an unknown member must fail the row";
  } catch (const std::runtime_error& e) {
    // The text must match exactly: the decoder's message reaches the caller of Parse without a
    // table or column name added.
    EXPECT_STREQ(e.what(), "Unknown field: bogus");
  }
}

// A caller may catch a failed row and carry on with the next one. That works only if a reader
// never steps the connection itself: Read moves it, and parsing looks at the current row alone.
TEST(DBParser, AFailedRowLeavesTheConnectionOnThatRow) {
  DBParser::Init();
  TestDatabase db;
  const std::string fields = DBParser::ParseFields(config::UnitGroupConfig::descriptor());
  db.Exec("create table UnitGroupConfig(" + fields + ");");
  // override_attrs is the third column, so 'bad', which is not JSON, spoils the first row, while
  // the second holds a valid map.
  db.Exec("insert into UnitGroupConfig(" + fields + ") values (1, 0, 'bad', 0), (2, 0, '{\"1\":1}', 0);");
  db.Writer().Query("select " + fields + " from UnitGroupConfig;");
  ASSERT_TRUE(db.Writer().Read());
  EXPECT_THROW(DBParser::ParseUnitGroup(db.Writer()), std::runtime_error);
  // Column 0 is id, and 1 shows that the connection is still on the row that failed.
  EXPECT_EQ(db.Writer().GetInt32(0), 1);
  // Parsing again fails in the same way; had the first attempt moved on, row 2 would have been
  // read without an error.
  EXPECT_THROW(DBParser::ParseUnitGroup(db.Writer()), std::runtime_error);
  ASSERT_TRUE(db.Writer().Read());
  // The template form returns the concrete type, so no cast is needed here, unlike after ReadOne.
  const auto second = DBParser::Parse<config::UnitGroupConfig>(db.Writer());
  EXPECT_EQ(second->id(), 2);
  EXPECT_EQ(second->override_attrs().at(1), 1);
}

// Runs each registered reader once, so a newly registered table is covered without a change here,
// unless it has a column that refuses NULL, like the one singled out below.
TEST(DBParser, EveryTableReadsAnAllNullRowAsDefaults) {
  DBParser::Init();
  TestDatabase db;
  for (const auto& t : *DBParser::Tables()) {
    SCOPED_TRACE(t.name);
    db.Exec("create table " + t.name + "(" + t.fields + ");");
    // The columns were created without defaults, so SQLite fills all of them with NULL.
    db.Exec("insert into " + t.name + " default values;");
    db.Writer().Query("select " + t.fields + " from " + t.name + ";");
    ASSERT_TRUE(db.Writer().Read());
    // offset is a single message column, and NULL is refused there, so this table cannot give an
    // all-default message.
    if (t.type == config::TeamFormationConfig::descriptor()) {
      EXPECT_THROW(t.parse(db.Writer()), std::runtime_error);  // the V3 column must hold an object
      continue;
    }
    const auto m = t.parse(db.Writer());
    // Catches a reader registered for the wrong table, which would return a message of another
    // type.
    EXPECT_EQ(m->GetDescriptor(), t.type);
    // Compared with a newly made message of the same type, so no field may differ from its default
    // after reading NULL.
    EXPECT_TRUE(MessageOps::Equals(*m, MessageParser::For(t.type).New().get()));
  }
}

}  // namespace
