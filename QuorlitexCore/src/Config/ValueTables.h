#pragma once
// Tables of required values that must not decrease with their key, ordered (lower, upper)
// ranges, and two counting aids of the old-format session reader.

#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>

namespace KestElectrics {
class Domain;
}

namespace QuorlitexCore {

using HashedValueMap = std::unordered_map<std::int32_t, double>;
using SortedValueMap = std::map<std::int32_t, double>;
using ValueRange = std::pair<double, double>;  // lower, upper

// The same keys, made monotone: walking the keys upwards, each value is raised to the
// running maximum of the values before it.
SortedValueMap to_sorted_value_map(const HashedValueMap& table);
HashedValueMap to_hashed_value_map(const SortedValueMap& table);

// Sets the value of an existing key and restores monotony: 0 (or an empty table) clears every
// value; smaller keys above the value or unset (0) take it, larger keys below it take it.
void set_monotone_value(SortedValueMap& table, std::int32_t key, double value);

// Upper raised to lower when lower is greater.
ValueRange make_ordered_range(const ValueRange& range);
// With `upper`, upper becomes the value and lower is lowered to it; else lower becomes the
// value and upper is raised to it.
void set_range_bound(ValueRange& range, bool upper, double value);

// Net groups of the domain with index in [first, end) whose member-net set is empty.
int count_empty_net_groups(int first, int end, const KestElectrics::Domain& domain);

// Two cursors advanced in step have reached the end when either has.
template <class It1, class It2>
bool paired_cursor_at_end(const It1& a, const It1& a_end, const It2& b, const It2& b_end) {
  return a == a_end || b == b_end;
}

}  // namespace QuorlitexCore
