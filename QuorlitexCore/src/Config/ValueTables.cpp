/*
 * Keeps required values from decreasing with their key, repairing a whole table on conversion or
 * the neighbours of one edited entry, and keeps a range's lower bound at or below its upper one.
 */
#include "QuorlitexCore/src/Config/ValueTables.h"

#include <algorithm>

#include "electrics/src/Domains/Domain.h"

namespace QuorlitexCore {

SortedValueMap to_sorted_value_map(const HashedValueMap& table) {
  SortedValueMap sorted(table.begin(), table.end());
  bool first = true;
  double running = 0.0;
  // The map iterates by ascending key, so one pass is enough: {1: 2.0, 2: 1.5, 3: 4.0} becomes
  // 2.0, 2.0, 4.0.
  for (auto& [key, value] : sorted) {
    if (!first && running > value) value = running;
    running = value;
    first = false;
  }
  return sorted;
}

HashedValueMap to_hashed_value_map(const SortedValueMap& table) {
  return HashedValueMap(table.begin(), table.end());
}

void set_monotone_value(SortedValueMap& table, std::int32_t key, double value) {
  // Tested before the lookup, so 0 clears the table even for a key it does not hold.
  if (value == 0.0 || table.empty()) {
    for (auto& entry : table) entry.second = 0.0;
    return;
  }
  const auto at = table.find(key);
  if (at == table.end()) return;
  at->second = value;
  for (auto it = table.begin(); it != at; ++it) {
    if (it->second > value || it->second == 0.0) it->second = value;
  }
  for (auto it = std::next(at); it != table.end(); ++it) {
    if (it->second < value) it->second = value;
  }
}

ValueRange make_ordered_range(const ValueRange& range) {
  return {range.first, std::max(range.first, range.second)};
}

void set_range_bound(ValueRange& range, bool upper, double value) {
  if (upper) {
    range.second = value;
    if (range.first > value) range.first = value;
  } else {
    range.first = value;
    if (range.second < value) range.second = value;
  }
}

int count_empty_net_groups(int first, int end, const KestElectrics::Domain& domain) {
  const auto& groups = domain.electric_nets_const().net_groups();
  int count = 0;
  // Indices outside the group list are skipped: a negative first starts at 0, and an end that is
  // too large stops at the last group.
  for (int i = std::max(first, 0); i < end && static_cast<std::size_t>(i) < groups.size(); ++i) {
    if (groups[static_cast<std::size_t>(i)].member_nets().empty()) ++count;
  }
  return count;
}

}  // namespace QuorlitexCore
