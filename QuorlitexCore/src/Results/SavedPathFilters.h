#pragma once
// Named path filter states saved per domain and configuration. Entry 0 of a key's list is its
// default state; every entry's type is its position, and the current state's type names the
// entry it came from. A key without a list, or an entry number outside it, is
// std::out_of_range.

#include <cstdint>
#include <functional>
#include <string>

#include "QuorlitexCore/src/Results/PathRecords.h"

namespace QuorlitexCore {

class ActiveSession;

using AfterFilterChange = std::function<void()>;
using FilterSimilarityCallback = std::function<void(std::uint64_t)>;

// Appends a copy of the current state with that name; the current state stays as it is.
void save_path_filter_state_as(ActiveSession& active, const std::wstring& name);
// Removes the current state's entry (not the default), renumbers the rest and makes the
// current state's number 0, then runs the callbacks (either may be empty).
void delete_path_filter_state(ActiveSession& active, const AfterFilterChange& after,
                              const FilterSimilarityCallback& similarity);
// The current state's filters and name into its entry (not the default).
void overwrite_path_filter_state(ActiveSession& active);
// With results for the selected domain and configuration: the entry becomes the current state
// (the installed components function stays), the view's path list is recomputed, then the
// callbacks run, before the observers are notified.
void load_path_filter_state(ActiveSession& active, PathFilterState::Type entry, const AfterFilterChange& after,
                            const FilterSimilarityCallback& similarity);

}  // namespace QuorlitexCore
