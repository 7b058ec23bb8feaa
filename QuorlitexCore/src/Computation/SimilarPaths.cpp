/*
 * Walks paths in stored order, cuts them into runs with equal grouping keys, and marks the
 * near-duplicates inside each run. The first path of a run decides the grouping order and the
 * tolerance, and a bisection finds where the run ends, so the input must already be sorted in line
 * with the grouping orders. Within a run the geometry is compared pair by pair in both directions,
 * and the later path of a similar pair gets the mark. The first path of a run therefore stays
 * unmarked and represents it.
 */
#include "QuorlitexCore/src/Computation/SimilarPaths.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace QuorlitexCore {

namespace {

// Level 0 returns this value as a signal, not as a distance: mark_group tests for it by exact
// equality and then skips the geometry.
constexpr double kEveryOtherMember = std::numeric_limits<double>::max();

// Strict order of one key; 0 when neither is less (NaN included).
int key_order_entity(KestElectrics::ElectricEntityId a, KestElectrics::ElectricEntityId b) {
  if (entity_order_less(a, b)) return -1;
  if (entity_order_less(b, a)) return 1;
  return 0;
}

template <class T>
int key_order(const T& a, const T& b) {
  if (a < b) return -1;
  if (b < a) return 1;
  return 0;
}

// Left squared so that paths_differ can compare it with the squared tolerance and save the root.
double squared_distance(const KestGeometry::Vec3& a, const KestGeometry::Vec3& b) {
  const double dx = a[0] - b[0];
  const double dy = a[1] - b[1];
  const double dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

// Projects p onto the segment and clamps to its ends. Here t is a length along the segment, not a
// fraction: for a segment from (0,0,0) to (10,0,0) and p at (4,3,0), t is 4, f is 0.4, the foot is
// (4,0,0) and the result is 3.
double point_segment_distance(const KestGeometry::Vec3& p, const KestElectrics::PathSegment& s) {
  const double dx = s.end[0] - s.start[0];
  const double dy = s.end[1] - s.start[1];
  const double dz = s.end[2] - s.start[2];
  const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
  // A segment of almost no length counts as a point; the divisions by length below would otherwise
  // break down.
  if (length < 1e-10) return std::sqrt(squared_distance(p, s.end));
  const double t = ((p[0] - s.start[0]) * dx + (p[1] - s.start[1]) * dy + (p[2] - s.start[2]) * dz) / length;
  if (t > length) return std::sqrt(squared_distance(p, s.end));
  if (t < 0.0) return std::sqrt(squared_distance(p, s.start));
  const double f = t / length;
  const KestGeometry::Vec3 q{s.start[0] + f * dx, s.start[1] + f * dy, s.start[2] + f * dz};
  return std::sqrt(squared_distance(p, q));
}

bool far_from_all_segments(const KestGeometry::Vec3& p, const std::vector<KestElectrics::PathSegment>& segments,
                           double tolerance) {
  double best = std::numeric_limits<double>::infinity();
  for (const auto& s : segments) {
    best = std::min(best, point_segment_distance(p, s));
    // One segment within the tolerance settles the answer, so the rest need no test.
    if (best <= tolerance) return false;
  }
  return best > tolerance;
}

}  // namespace

double similarity_tolerance(std::uint64_t level, PathContext context) {
  const bool board = context == kPathInner || context == kPathOuter;
  const bool distance = context == kPathCreepage || context == kPathClearance;
  // Other path types get 0 at each level, level 0 included, so this test must stay ahead of the
  // switch.
  if (!board && !distance) return 0.0;
  switch (level) {
    case 0: return kEveryOtherMember;
    case 1: return board ? 3.0 : 6.0;
    case 2: return board ? 2.0 : 4.0;
    case 3: return board ? 1.0 : 2.0;
    case 4: return board ? 0.5 : 1.0;
    default: return 0.0;
  }
}

// The test is one-sided: it looks for corners of a that are far from b, not the reverse. Take a
// running straight from (0,0) to (10,0) and b going there through (5,4), with tolerance 2. Both
// points of a lie on b, so the answer is false, but with the arguments swapped the corner is 4
// away and the answer is true.
bool paths_differ(const PathResult& a, const PathResult& b, double tolerance) {
  const auto& sa = a.path.segments;
  const auto& sb = b.path.segments;
  // A path without segments is never reported as different, so it counts as similar to the others
  // in its group.
  if (sa.empty() || sb.empty()) return false;
  const double squared = tolerance * tolerance;
  // Ends are compared with ends and starts with starts, so the same route run in the opposite
  // direction differs unless its two ends lie within the tolerance.
  if (squared_distance(sa.back().end, sb.back().end) > squared) return true;
  if (squared_distance(sa.front().start, sb.front().start) > squared) return true;
  for (const auto& s : sa) {
    if (far_from_all_segments(s.start, sb, tolerance)) return true;
    if (far_from_all_segments(s.end, sb, tolerance)) return true;
  }
  return false;
}

bool is_suppressed_path(const EvaluatedPathResult& entry) {
  return (entry.path && entry.path->similar) || (entry.evaluation & kViolationOk) != 0;
}

namespace Similarity {

bool clearance_path_less(const PathResult& a, const PathResult& b) {
  if (const int c = key_order_entity(a.first_entity, b.first_entity)) return c < 0;
  if (const int c = key_order_entity(a.second_entity, b.second_entity)) return c < 0;
  if (const int c = key_order(a.path.groove_width, b.path.groove_width)) return c < 0;
  return a.details.context < b.details.context;
}

// The first entity is not a key here, so paths that start at different entities can fall into one
// group.
bool path_less(const PathResult& a, const PathResult& b) {
  if (const int c = key_order_entity(a.second_entity, b.second_entity)) return c < 0;
  if (const int c = key_order(a.path.groove_width, b.path.groove_width)) return c < 0;
  if (const int c = key_order(a.details.context, b.details.context)) return c < 0;
  return a.details.optional_value < b.details.optional_value;
}

}  // namespace Similarity

namespace {

// The equal range of `value` in [first, last) found by bisection (as std::equal_range).
std::pair<std::size_t, std::size_t> bisect_equal_range(std::span<PathResult> paths, std::size_t first,
                                                       std::size_t last, const PathResult& value,
                                                       bool (*less)(const PathResult&, const PathResult&)) {
  auto begin = paths.begin() + static_cast<std::ptrdiff_t>(first);
  auto end = paths.begin() + static_cast<std::ptrdiff_t>(last);
  const auto range = std::equal_range(begin, end, value, less);
  return {static_cast<std::size_t>(range.first - paths.begin()),
          static_cast<std::size_t>(range.second - paths.begin())};
}

void mark_group(std::span<PathResult> group, double tolerance) {
  const std::size_t n = group.size();
  std::vector<bool> similar(n, false);
  const bool all = tolerance == kEveryOtherMember;
  // A path already marked still serves as a reference, so similarity chains. If each neighbour in
  // a run of three is within the tolerance, the third is marked through the second even when it is
  // too far from the first.
  for (std::size_t ref = 0; ref + 1 < n; ++ref) {
    for (std::size_t i = ref + 1; i < n; ++i) {
      if (similar[i]) continue;
      // Both directions must agree, because paths_differ checks the corners of its first argument
      // only.
      if (all || (!paths_differ(group[ref], group[i], tolerance) &&
                  !paths_differ(group[i], group[ref], tolerance))) {
        similar[i] = true;
      }
    }
  }
  for (std::size_t i = 0; i < n; ++i) group[i].similar = similar[i];
}

}  // namespace

void mark_similar_path_results(std::span<PathResult> paths, std::uint64_t level) {
  // Without this early return, level 5 would get tolerance 0 and still mark exact duplicates.
  if (level == kSimilarityClearAll) {
    for (PathResult& p : paths) p.similar = false;
    return;
  }
  std::size_t start = 0;
  while (start < paths.size()) {
    const PathResult& s = paths[start];
    const auto less = s.details.context == kPathClearance ? &Similarity::clearance_path_less : &Similarity::path_less;
    const auto [lo, hi] = bisect_equal_range(paths, start, paths.size(), s, less);
    // Both grouping orders include the path type, so the tolerance of the first path holds for the
    // whole group.
    const double tolerance = lo < hi ? similarity_tolerance(level, paths[lo].details.context) : 0.0;
    if (lo < hi) mark_group(paths.subspan(lo, hi - lo), tolerance);
    // Always move on, even when the bisection missed the first path.
    start = std::max(hi, start + 1);
  }
}

}  // namespace QuorlitexCore
