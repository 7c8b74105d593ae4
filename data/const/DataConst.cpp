/*
 * Turns DataConst.def into run-time data by expanding it twice: once into the list of groups, once
 * into the definitions of the arrays. Each array's initialiser looks its group up by name in
 * Groups() and sorts the values with ArrayOrder.
 */
#include "data/const/DataConst.h"

#include <algorithm>
#include <string>

std::vector<int32_t> DataConst::ArrayOrder(std::vector<int32_t> values) {
  // Text order puts 1, 10 and 2 in that sequence, and negatives first because '-' sorts before
  // digits.
  std::sort(values.begin(), values.end(),
            [](int32_t a, int32_t b) { return std::to_string(a) < std::to_string(b); });
  return values;
}

namespace {

using Group = DataConst::Group;

std::vector<Group> DeclaredGroups() {
  std::vector<Group> groups;
#define DATACONST_GROUP(name, count) groups.push_back({#name, {}, &DataConst::name});
// back() needs a group, so DataConst.def must open a group before its first value.
#define DATACONST_VALUE(name, value) groups.back().constants.push_back({#name, value});
#include "data/const/DataConst.def"
#undef DATACONST_GROUP
#undef DATACONST_VALUE
  return groups;
}

std::vector<int32_t> ValuesOf(std::string_view group) {
  for (const Group& g : DataConst::Groups()) {
    if (g.name != group) continue;
    std::vector<int32_t> values;
    for (const auto& c : g.constants) values.push_back(c.value);
    return DataConst::ArrayOrder(std::move(values));
  }
  return {};
}

}  // namespace

// The arrays are filled during this file's static initialisation; code running in another
// file's static initialisation must not read them.
#define DATACONST_GROUP(name, count) std::vector<int32_t> DataConst::name = ValuesOf(#name);
#define DATACONST_VALUE(name, value)
#include "data/const/DataConst.def"
#undef DATACONST_GROUP
#undef DATACONST_VALUE

const std::vector<DataConst::Group>& DataConst::Groups() {
  static const std::vector<Group> groups = DeclaredGroups();
  return groups;
}
