#pragma once
// Marking paths that are near-duplicates of an earlier path of the same group at a
// similarity level: 0 "Shortest Paths only" to 5 "High Detail" (which clears every mark).

#include <cstdint>
#include <span>

#include "QuorlitexCore/src/Results/PathRecords.h"

namespace QuorlitexCore {

inline constexpr std::uint64_t kSimilarityClearAll = 5;

// Tolerance in mm for a level (0 to 4) and a path type; levels above 4 have none (0).
double similarity_tolerance(std::uint64_t level, PathContext context);

// True when the paths are not similar at the tolerance (see the source for the tests).
bool paths_differ(const PathResult& a, const PathResult& b, double tolerance);

// Sets or clears the similar mark of every path; the paths are in stored path order.
void mark_similar_path_results(std::span<PathResult> paths, std::uint64_t level);

// Marked similar, or evaluated Ok.
bool is_suppressed_path(const EvaluatedPathResult& entry);

namespace Similarity {

// Grouping orders: clearance paths by both ends, groove width and type; other paths by the
// second end, groove width, type and CTI.
bool clearance_path_less(const PathResult& a, const PathResult& b);
bool path_less(const PathResult& a, const PathResult& b);

}  // namespace Similarity

}  // namespace QuorlitexCore
