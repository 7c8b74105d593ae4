// The integer ids that scripts and config data share, as named constants in groups, and
// one array per group holding the group's values.
//
// The constants are fixed at build time from DataConst.def. Each array holds its group's
// values once, ordered by their decimal texts compared character by character ("10"
// before "2"), built once on first use. The arrays are plain mutable statics: a script may
// replace them or change their elements and nothing restores them; guard them yourself
// if more than the scripts' thread touches them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

struct DataConst {
#define DATACONST_GROUP(name, count)
#define DATACONST_VALUE(name, value) static constexpr int32_t name = value;
#include "data/const/DataConst.def"
#undef DATACONST_GROUP
#undef DATACONST_VALUE

#define DATACONST_GROUP(name, count) static std::vector<int32_t> name;
#define DATACONST_VALUE(name, value)
#include "data/const/DataConst.def"
#undef DATACONST_GROUP
#undef DATACONST_VALUE

  struct Constant {
    std::string_view name;
    int32_t value;
  };
  struct Group {
    std::string_view name;
    std::vector<Constant> constants;  // declaration order
    std::vector<int32_t>* array;      // the group's array (the static above)
  };
  // Every group in array order, for the script binding and the tests.
  static const std::vector<Group>& Groups();
  // `values` in array order: ascending by decimal text, character by character.
  static std::vector<int32_t> ArrayOrder(std::vector<int32_t> values);
};
