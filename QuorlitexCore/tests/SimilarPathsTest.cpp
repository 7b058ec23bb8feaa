// Similarity tolerances, the geometric test and the marking of similar paths in groups.

#include <gtest/gtest.h>

#include <limits>

#include "QuorlitexCore/src/Computation/SimilarPaths.h"
#include "QuorlitexCore/tests/ResultsTestSupport.h"

using namespace QuorlitexCore;
using namespace QuorlitexCoreTest;

namespace {

// Level 0 uses the largest finite double as its tolerance, so no finite distance can exceed it.
constexpr double kMax = std::numeric_limits<double>::max();

// Paths built here share the same values apart from ends, type and segments, so a test result
// depends on those three. Clearance paths get kInf as the last argument where others get 1.0.
PathResult with_segments(int first, int second, PathContext type, std::vector<KestElectrics::PathSegment> segments) {
  PathResult p = stored_path(first, second, 1.0, type, 0, type == kPathClearance ? kInf : 1.0);
  p.path.segments = std::move(segments);
  return p;
}

std::vector<bool> marks(const std::vector<PathResult>& paths) {
  std::vector<bool> out;
  for (const auto& p : paths) out.push_back(p.similar);
  return out;
}

}  // namespace

// From level 1 on, clearance and creepage tolerate twice the distance of inner and outer paths,
// for example 6.0 against 3.0 at level 1. Types outside these four get 0.0, even at level 0.
TEST(SimilarityTolerance, ByLevelAndPathType) {
  struct Case {
    std::uint64_t level;
    PathContext type;
    double tolerance;
  };
  const Case cases[] = {
      {0, kPathInner, kMax}, {0, kPathClearance, kMax}, {0, kPathUndefined, 0.0},
      {1, kPathOuter, 3.0},  {1, kPathCreepage, 6.0},   {2, kPathInner, 2.0},
      {2, kPathClearance, 4.0}, {3, kPathOuter, 1.0},   {3, kPathCreepage, 2.0},
      {4, kPathInner, 0.5},  {4, kPathClearance, 1.0},  {4, 16, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << " type " << c.type);
    EXPECT_EQ(similarity_tolerance(c.level, c.type), c.tolerance);
  }
}

TEST(PathsDiffer, GeometricTests) {
  const auto base = std::vector{segment(0, 0, 0, 10, 0, 0)};
  struct Case {
    const char* what;
    std::vector<KestElectrics::PathSegment> other;
    double tolerance;
    bool differ;
  };
  // The base runs from (0, 0) to (10, 0). An end at (10, 0.5) is 0.5 away and exceeds 0.4, while a
  // shift of 0.3 does not. In the last case (12, 0) lies on the extended line but 2 past the end,
  // which exceeds 1.5. Identical paths at tolerance 0 show that a distance equal to the tolerance
  // is no difference.
  const Case cases[] = {
      {"no segments", {}, 0.1, false},
      {"identical", base, 0.0, false},
      {"end points apart", {segment(0, 0, 0, 10, 0.5, 0)}, 0.4, true},
      {"start points apart", {segment(0, 0.5, 0, 10, 0, 0)}, 0.4, true},
      {"within tolerance", {segment(0, 0.3, 0, 10, 0.3, 0)}, 0.4, false},
      {"a corner far from the other path",
       {segment(0, 0, 0, 5, 3, 0), segment(5, 3, 0, 10, 0, 0)}, 1.0, true},
      {"a corner near the other path",
       {segment(0, 0, 0, 5, 0.5, 0), segment(5, 0.5, 0, 10, 0, 0)}, 1.0, false},
      {"a point beyond a segment's end measures to that end",
       {segment(0, 0, 0, 12, 0, 0), segment(12, 0, 0, 10, 0, 0)}, 1.5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PathResult a = with_segments(0, 1, kPathCreepage, base);
    const PathResult b = with_segments(0, 1, kPathCreepage, c.other);
    EXPECT_EQ(paths_differ(b, a, c.tolerance), c.differ);
  }
  // A segment shorter than 1e-10 counts as its end point.
  const PathResult dot = with_segments(0, 1, kPathCreepage, {segment(10, 0, 0, 10, 0, 0)});
  // This point is 0.2 from the dot, between the two tolerances checked below.
  const PathResult near = with_segments(0, 1, kPathCreepage, {segment(10, 0.2, 0, 10, 0.2, 0)});
  EXPECT_FALSE(paths_differ(near, dot, 0.3));
  EXPECT_TRUE(paths_differ(near, dot, 0.1));
}

// The first path of a group stays unmarked, and a later one is marked when it does not differ from
// an unmarked path before it. Grouping comes first: paths with other ends are not compared, even
// at level 0.
TEST(MarkSimilar, GroupsAndLevels) {
  const auto a = std::vector{segment(0, 0, 0, 10, 0, 0)};
  const auto b = std::vector{segment(0, 0.5, 0, 10, 0.5, 0)};
  const auto far = std::vector{segment(0, 5, 0, 10, 5, 0)};
  struct Case {
    const char* what;
    std::vector<PathResult> paths;
    std::uint64_t level;
    std::vector<bool> similar;
  };
  // Path b lies 0.5 from a and path far lies 5 from it, so level 3 marks b and leaves far. An
  // empty path differs from nothing, hence it is marked when it comes later and marks the others
  // when it comes first.
  const Case cases[] = {
      {"near paths of one group", {with_segments(0, 1, 4, a), with_segments(0, 1, 4, b)}, 3, {false, true}},
      {"far paths stay", {with_segments(0, 1, 4, a), with_segments(0, 1, 4, far)}, 3, {false, false}},
      {"level 0 keeps only the first",
       {with_segments(0, 1, 4, a), with_segments(0, 1, 4, far), with_segments(0, 1, 4, b)}, 0, {false, true, true}},
      {"different second ends are different groups", {with_segments(0, 1, 4, a), with_segments(0, 2, 4, b)}, 0,
       {false, false}},
      {"clearance groups by both ends", {with_segments(0, 1, 8, a), with_segments(-2, 1, 8, b)}, 0, {false, false}},
      {"a path without segments makes later members similar",
       {with_segments(0, 1, 4, {}), with_segments(0, 1, 4, far), with_segments(0, 1, 4, a)}, 4, {false, true, true}},
      {"a path without segments is similar when not first",
       {with_segments(0, 1, 4, a), with_segments(0, 1, 4, {})}, 4, {false, true}},
      {"other types: tolerance 0, near is not enough",
       {with_segments(0, 1, 16, a), with_segments(0, 1, 16, b)}, 3, {false, false}},
      {"other types: coinciding paths are similar",
       {with_segments(0, 1, 16, a), with_segments(0, 1, 16, a)}, 0, {false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Marking writes into the paths, so it works on a copy of the constant case.
    std::vector<PathResult> paths = c.paths;
    mark_similar_path_results(paths, c.level);
    EXPECT_EQ(marks(paths), c.similar);
    // Level 5 marks nothing, and the call must also reset the marks left by the run before.
    mark_similar_path_results(paths, 5);
    EXPECT_EQ(marks(paths), std::vector<bool>(paths.size(), false));
  }
}

// A path is suppressed when its verdict is ok, whatever tag bit is added, or when it is marked
// similar. The evaluation holds a pointer, so the changed mark is seen without copying the path
// again.
TEST(MarkSimilar, SuppressedPaths) {
  PathResult p = stored_path(0, 1, 1.0, kPathCreepage, 0);
  EXPECT_FALSE(is_suppressed_path({&p, kViolationMajor}));
  EXPECT_TRUE(is_suppressed_path({&p, kViolationOk | kTagViolation}));
  p.similar = true;
  EXPECT_TRUE(is_suppressed_path({&p, kViolationMajor}));
}
