// The script bindings of subsystem 4: the 49 messages (`config.*`, `profiler.*`) with their
// PascalCase properties, field-number constants, live lists and maps, the family's members,
// `Parser` and `Descriptor`; `DataReflection`, `ProfilerReflection`, `DBParser`, `DBCacher`
// and `DataConst`.
//
// Call `AddTypes` once at start-up, before the first script environment is made (main
// thread); later calls do nothing. Scripts name a message type for `DBParser` and
// `DBCacher` by its full name ("config.UnitConfig") or by its `Descriptor`.
#pragma once

namespace DataScriptTypes {

void AddTypes();

}  // namespace DataScriptTypes
