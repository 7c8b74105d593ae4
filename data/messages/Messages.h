// The config table and record messages as C++ classes, under the namespaces scripts use.
//
// The schemas carry no package so that descriptors hold the bare message names; protoc
// therefore puts the classes in the global namespace and this header lends them to
// `config` and `profiler`. Include this header, never the generated ones directly.
#pragma once

#include "data.pb.h"
#include "profiler.pb.h"

namespace config {
using ::V3;
using ::KVP;
using ::LocalUnitConfig;
using ::CombineConfig;
using ::MakeConfig;
using ::LocalUnitPara;
using ::EditorLocalUnitPara;
using ::ArenaConfig;
using ::TaskConfig;
using ::AttributeConfig;
using ::UserInitConfig;
using ::UnitConfig;
using ::UpgradeConfig;
using ::BoxConfig;
using ::QualityConfig;
using ::DungeonConfig;
using ::TeamFormationConfig;
using ::NpcFuncConfig;
using ::ChatConfig;
using ::UnitGroupConfig;
using ::RandomNameConfig;
}  // namespace config

namespace profiler {
using ::AccountProfiler;
using ::UnionAccountProfiler;
using ::UserProfiler;
using ::UnitProfiler;
using ::AttributeProfiler;
using ::SlotAttrProfiler;
using ::TeamProfiler;
using ::PartyProfiler;
using ::PartyMemberProfiler;
using ::RelationProfiler;
using ::OnlineBattleProfiler;
using ::ArenaUnitProfiler;
using ::UserDataProfiler;
using ::NationProfiler;
using ::NftAuthProfiler;
using ::NftSerialProfiler;
using ::OfficerNftProfiler;
using ::ArenaProfiler;
using ::MailProfiler;
using ::EquipGroupProfiler;
using ::IslandRecordProfiler;
using ::InstancePassRecordProfiler;
using ::StoreRecordProfiler;
using ::ChatMessageProfiler;
using ::RankScoreProfiler;
using ::MarketGoodsProfiler;
using ::MarektTypeProfiler;
using ::BattleRecordProfiler;
}  // namespace profiler
