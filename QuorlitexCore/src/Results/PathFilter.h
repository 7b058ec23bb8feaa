#pragma once
// Editing operations of a path filter state; the acceptance test and clearing are members of
// the records (PathRecords.h).

#include <cstdint>
#include <vector>

#include "QuorlitexCore/src/Results/PathRecords.h"

namespace QuorlitexCore {

class ActiveSession;
class WritableSession;

// The session's current path filter state, for editing through a write handle (its release
// notifies the listeners) or for reading.
PathFilterState& get_path_filter_state(const WritableSession& session);
const PathFilterState& read_path_filter_state(const ActiveSession& session);

// Removes the value when present, otherwise inserts it.
template <class Set, class Value>
void toggle(Set& set, const Value& value) {
  const auto it = set.find(value);
  if (it != set.end()) {
    set.erase(it);
  } else {
    set.insert(value);
  }
}

// toggle for every value, in list order.
template <class Set, class List>
void toggle_each(Set& set, const List& values) {
  for (const auto& value : values) toggle(set, value);
}

// toggle; a non-empty set then lets paths through again.
void toggle_comment(PathFilterSpecificationComments& filter, std::uint32_t id);
void toggle_each(PathFilterSpecificationComments& filter, const std::vector<std::uint32_t>& ids);
// Inserts all ids when one is missing, else removes them all; an empty list changes nothing.
void toggle_all(PathFilterSpecificationComments& filter, const std::vector<std::uint32_t>& ids);

// Empties the set and inserts the id.
void select_only(PathFilterSpecificationNets& set, KestElectrics::ElectricEntityId id);
void set_similarity(PathFilterSpecificationCollection& specs, PathFilterSpecificationSimilarity level);
void set_component_function(PathFilterSpecificationComponents& filter,
                            PathFilterSpecificationComponents::ComponentsOfPath function);

// The "Invert" presets of the filter columns.
void invert_violations(PathFilterSpecificationViolations& set);
void invert_user_tags(PathFilterSpecificationUserTags& set);  // 0 "None" stays
void invert_path_types(PathFilterSpecificationPathContextTypes& set);
void invert_components(PathFilterSpecificationComponents& filter, std::uint64_t offered_count);

// The class of an evaluation in the "Violation Type" column: 16, 1, 2, 8, or 0 for none.
ViolationIndicator violation_class(ViolationIndicator evaluation);

}  // namespace QuorlitexCore
