/*
 * Checks the descriptors of the two schemas against a table written out by hand. File options,
 * message order and field counts are compared first, then the MessageInfo tables are matched with
 * the descriptors by position. That order matters because other tests, and code that indexes the
 * tables, reach a message by its number. The remaining tests cover map entries, property names and
 * the lookup of a parser for a foreign type.
 */
#include "data/messages/MessageOps.h"
#include "data/messages/MessageParser.h"
#include "data/messages/Messages.h"

#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Holds the expected shape of one schema next to pointers to the real descriptor and table. The
// pointers own nothing, so what they refer to must outlive the case.
struct SchemaCase {
  const char* file;
  const char* ns;
  const google::protobuf::FileDescriptor* descriptor;
  const std::vector<MessageInfo>* infos;
  std::vector<std::pair<std::string, int>> messages;  // name, field count, in file order
};

TEST(SchemaReflection, FilesHoldTheMessagesInOrder) {
  const SchemaCase cases[] = {
      {"data.proto", "config", DataReflection::Descriptor(), &DataReflection::Messages(),
       {{"V3", 3}, {"KVP", 1}, {"LocalUnitConfig", 9}, {"CombineConfig", 4}, {"MakeConfig", 5},
        {"LocalUnitPara", 5}, {"EditorLocalUnitPara", 10}, {"ArenaConfig", 13}, {"TaskConfig", 5},
        {"AttributeConfig", 8}, {"UserInitConfig", 4}, {"UnitConfig", 8}, {"UpgradeConfig", 17},
        {"BoxConfig", 8}, {"QualityConfig", 5}, {"DungeonConfig", 4}, {"TeamFormationConfig", 5},
        {"NpcFuncConfig", 9}, {"ChatConfig", 7}, {"UnitGroupConfig", 4}, {"RandomNameConfig", 4}}},
      {"profiler.proto", "profiler", ProfilerReflection::Descriptor(), &ProfilerReflection::Messages(),
       {{"AccountProfiler", 10}, {"UnionAccountProfiler", 8}, {"UserProfiler", 14}, {"UnitProfiler", 6},
        {"AttributeProfiler", 5}, {"SlotAttrProfiler", 7}, {"TeamProfiler", 5}, {"PartyProfiler", 10},
        {"PartyMemberProfiler", 8}, {"RelationProfiler", 6}, {"OnlineBattleProfiler", 8},
        {"ArenaUnitProfiler", 26}, {"UserDataProfiler", 4}, {"NationProfiler", 4}, {"NftAuthProfiler", 8},
        {"NftSerialProfiler", 15}, {"OfficerNftProfiler", 6}, {"ArenaProfiler", 8}, {"MailProfiler", 11},
        {"EquipGroupProfiler", 6}, {"IslandRecordProfiler", 7}, {"InstancePassRecordProfiler", 6},
        {"StoreRecordProfiler", 6}, {"ChatMessageProfiler", 7}, {"RankScoreProfiler", 7},
        {"MarketGoodsProfiler", 15}, {"MarektTypeProfiler", 2}, {"BattleRecordProfiler", 7}}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.file);
    EXPECT_EQ(row.descriptor->name(), row.file);
    // The package is empty, so full names are bare, such as "V3". The namespace comes from the C#
    // option checked below.
    EXPECT_EQ(row.descriptor->package(), "");
    EXPECT_EQ(row.descriptor->syntax(), google::protobuf::FileDescriptor::SYNTAX_PROTO3);
    EXPECT_EQ(row.descriptor->options().csharp_namespace(), row.ns);
    EXPECT_EQ(row.descriptor->dependency_count(), 0);
    // Both counts are asserted before the loop because its index is used in the descriptor and in
    // the table. A mismatch ends the test here instead of reading past an end.
    ASSERT_EQ(row.descriptor->message_type_count(), static_cast<int>(row.messages.size()));
    ASSERT_EQ(row.infos->size(), row.messages.size());
    for (size_t i = 0; i < row.messages.size(); ++i) {
      const auto* d = row.descriptor->message_type(static_cast<int>(i));
      EXPECT_EQ(d->full_name(), row.messages[i].first);
      EXPECT_EQ(d->field_count(), row.messages[i].second) << d->name();
      // Position i must mean the same message in the file and in the table. The parser and the
      // object it creates are checked against the same descriptor pointer, so identity is tested
      // and not just an equal name.
      EXPECT_EQ((*row.infos)[i].descriptor, d);
      EXPECT_EQ((*row.infos)[i].parser->GetDescriptor(), d);
      EXPECT_EQ((*row.infos)[i].parser->New()->GetDescriptor(), d);
      // There is one property name for each field, in the same order, so a field's index also
      // finds its property name.
      EXPECT_EQ((*row.infos)[i].propertyNames.size(), static_cast<size_t>(d->field_count()));
    }
  }
  EXPECT_EQ(config::LocalUnitConfig::descriptor(), DataReflection::Descriptor()->message_type(2));
  // Index 27 is the last of 28 messages, so an entry added or removed earlier in the file would
  // move it.
  EXPECT_EQ(profiler::BattleRecordProfiler::descriptor(), ProfilerReflection::Descriptor()->message_type(27));
}

TEST(SchemaReflection, MapFieldsAreNestedEntries) {
  const struct {
    const google::protobuf::Descriptor* type;
    int entries;
  } cases[] = {
      {config::MakeConfig::descriptor(), 2},      {config::UpgradeConfig::descriptor(), 4},
      {config::KVP::descriptor(), 1},             {config::LocalUnitConfig::descriptor(), 1},
      {config::ArenaConfig::descriptor(), 0},     {profiler::AccountProfiler::descriptor(), 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.type->name());
    // A map field is compiled into a nested entry message, so the nested count equals the number
    // of map fields. A hand-written nested message would also raise the count, which is why the
    // map_entry option is checked too.
    EXPECT_EQ(row.type->nested_type_count(), row.entries);
    for (int i = 0; i < row.type->nested_type_count(); ++i) {
      EXPECT_TRUE(row.type->nested_type(i)->options().map_entry());
    }
  }
  // The entry's name derives from the field's: override_attrs gives OverrideAttrsEntry.
  EXPECT_EQ(config::LocalUnitConfig::descriptor()->nested_type(0)->full_name(), "LocalUnitConfig.OverrideAttrsEntry");
}

TEST(SchemaReflection, PropertyNamesInFieldOrder) {
  // Index 7 is ArenaConfig and index 2 in the other schema is UserProfiler, following the order
  // pinned above.
  const auto& arena = DataReflection::Messages().at(7);
  EXPECT_EQ(arena.propertyNames,
            (std::vector<std::string>{"Id", "MarkName", "LocalUnits", "NavMap", "EditorUnits", "EditorSizex",
                                      "EditorSizey", "SceneName", "EnumConst", "MinBoundx", "MinBoundz",
                                      "MaxBoundx", "MaxBoundz"}));
  const auto& user = ProfilerReflection::Messages().at(2);
  EXPECT_EQ(user.propertyNames.at(6), "CTime");
  EXPECT_EQ(user.propertyNames.at(7), "TLogin");
  const auto* task = config::TaskConfig::descriptor();
  // Field numbers are what identifies a field in the binary form, so they have to stay put. The
  // lookup uses the schema's own spelling.
  EXPECT_EQ(task->FindFieldByName("auto_recieve")->number(), 4);
  EXPECT_EQ(profiler::StoreRecordProfiler::descriptor()->FindFieldByName("recyle_num")->number(), 5);
}

TEST(SchemaReflection, ParserForAnUnknownTypeFails) {
  // This is a real message type from protobuf itself, so the descriptor is valid but belongs to
  // neither schema. The failure is invalid_argument, not the runtime_error that malformed input
  // gives.
  EXPECT_THROW(MessageParser::For(google::protobuf::FileDescriptorProto::descriptor()), std::invalid_argument);
  EXPECT_THROW(MessageParser::For(nullptr), std::invalid_argument);
}

}  // namespace
