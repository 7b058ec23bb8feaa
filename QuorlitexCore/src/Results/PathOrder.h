#pragma once
// Order and split of path lists, the names of path types and the short text of a path id.

#include <cstdint>
#include <string>
#include <vector>

#include "QuorlitexCore/src/Results/PathRecords.h"

namespace KestElectrics {
class Context;
}

namespace QuorlitexCore {

namespace Computation {

// The two lists of a pair: clearance-like first, creepage-like second, each worst first.
struct PathLists {
  std::vector<EvaluatedPathResult> first;
  std::vector<EvaluatedPathResult> second;
};

}  // namespace Computation

// 16 Galop, 8 Ok Tag, 1 Major, 2 Minor with Violation Tag, 4 Minor, else the largest int.
std::int32_t path_sort_key(ViolationIndicator flags);

// Sorts by sort key, then length, then path id (stable).
void sort_paths(std::vector<EvaluatedPathResult>& list);

// The entries whose path type p satisfies (p & mask) == p, sorted.
std::vector<EvaluatedPathResult> select_and_sort_paths(const std::vector<EvaluatedPathResult>& list,
                                                       PathContext mask);

// Without a context: Clearance | Inner, Outer, Creepage. Standard-table context: Clearance |
// Creepage. ECAD-rules context: Inner | Outer. An undefined path type passes every mask.
Computation::PathLists split_paths_by_context_type(const std::vector<EvaluatedPathResult>& list,
                                                    const KestElectrics::Context* context);

// "Inner", "Outer", "Creepage", "Clearance", else "Undefined".
std::string path_context_type_name(PathContext type);

// Four base-36 characters derived from the id; different ids may share a text.
std::string format_path_id(std::uint32_t id);

}  // namespace QuorlitexCore
