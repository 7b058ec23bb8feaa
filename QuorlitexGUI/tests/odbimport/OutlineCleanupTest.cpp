// Outline clean-up: the seven passes, the drop rules, holes and parents, the self-crossing
// counter, and the sweep's self-crossing answer against every pair of edges.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/odbimport/OutlineCleanup.h"

namespace {

using namespace quorlitex;
using KestECAD::Outline;
using KestECAD::OutlineList;

// Small outlines with known answers go through the single passes, through clean_up_outlines and
// through the self-crossing checks. Outlines are changed in place, and a point and its element
// index have to be removed together, which the tests verify by comparing both lists. A closed
// outline repeats its first point at the end, so a square has 5 points. Parents are one-based
// positions in the outline list and must follow when an earlier outline is removed; 0 and kNone,
// with all bits set, both mean no parent. The crossing counter belongs to the caller and is added
// to, not reset.
constexpr std::uint64_t kNone = ~std::uint64_t{0};
constexpr double kPi = 3.141592653589793;

// Point k names element k - 1 (the first -1), so removed entries show.
Outline outline_of(const std::vector<Point2>& points) {
  Outline o;
  o.points = points;
  // The cast comes before the subtraction, so k = 0 gives -1 instead of wrapping round in unsigned
  // arithmetic.
  for (std::size_t k = 0; k < points.size(); ++k) o.element_indices.push_back(std::int64_t(k) - 1);
  return o;
}

// Goes up, right, down and back to the start, which is clockwise with y pointing up. The parent is
// stored as given, without a check that it exists.
Outline square(double x0, double y0, double side, std::uint64_t parent = kNone) {
  Outline o = outline_of(
      {{x0, y0}, {x0, y0 + side}, {x0 + side, y0 + side}, {x0 + side, y0}, {x0, y0}});
  o.parent = parent;
  return o;
}

TEST(OutlinePasses, EachPassOnItsCase) {
  enum Pass { Duplicate, Collinear, Spike, ShortEdge, SmallLoop, Flat, Doubling };
  struct Case {
    const char* name;
    Pass pass;
    // The meaning depends on the pass. Duplicate removes a point 1e-4 from the closing point at a
    // limit near 1e-6: the distance is above the limit, but its square, 1e-8, is below. Flat
    // behaves like a plain distance: a bend of 0.001 goes at 0.03 and stays at 0.0005.
    double t;
    std::vector<Point2> in;
    std::vector<Point2> out;
    // Tells which of several equal points survived, which the coordinates cannot show. For the
    // repeated corner, index 1 is missing, so the later copy went; next to the closing point index
    // 3 is missing, so the earlier one went and the end stayed.
    std::vector<std::int64_t> indices;  // of the result
  };
  // In the crossing short-edge case, the segments along y = 0 and x = 1 meet at (1, 0). That point
  // replaces both ends of the short edge and keeps index 0, while index 1 disappears. In the small
  // loop, indices 1 to 3 go and the first (1, 0) stays. The spike case loses its tip alone and
  // leaves two equal points behind, which are a matter for the duplicate pass.
  const std::vector<Case> cases = {
      {"repeated corner", Duplicate, 9.9999998e-7,
       {{0, 0}, {0, 1}, {0, 1}, {1, 1}, {1, 0}, {0, 0}},
       {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}}, {-1, 0, 2, 3, 4}},
      {"duplicate of the closing point", Duplicate, 9.9999998e-7,
       {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0.0001}, {0, 0}},
       {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}}, {-1, 0, 1, 2, 4}},
      {"nothing to remove", Duplicate, 9.9999998e-7,
       {{0, 0}, {0, 1}, {1, 0}, {0, 0}}, {{0, 0}, {0, 1}, {1, 0}, {0, 0}}, {-1, 0, 1, 2}},
      {"point in the middle of a side", Collinear, 0.99999,
       {{0, 0}, {0, 0.5}, {0, 1}, {1, 1}, {1, 0}, {0, 0}},
       {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}}, {-1, 1, 2, 3, 4}},
      {"two points on one side", Collinear, 0.99999,
       {{0, 0}, {0, 0.3}, {0, 0.6}, {0, 1}, {1, 1}, {1, 0}, {0, 0}},
       {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}}, {-1, 2, 3, 4, 5}},
      {"repeated point is left to the duplicate pass", Collinear, 0.99999,
       {{0, 0}, {0, 1}, {0, 1}, {1, 1}}, {{0, 0}, {0, 1}, {0, 1}, {1, 1}}, {-1, 0, 1, 2}},
      {"out and straight back", Spike, 9.9999998e-7,
       {{0, 0}, {2, 0}, {2, 1}, {2, 0}, {3, 0}},
       {{0, 0}, {2, 0}, {2, 0}, {3, 0}}, {-1, 0, 2, 3}},
      {"short edge between crossing segments", ShortEdge, 0.01,
       {{0, 0}, {1.05, 0}, {1, -0.05}, {1, 1}, {0, 1}, {0, 0}},
       {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, {-1, 0, 2, 3, 4}},
      {"short edge, segments apart", ShortEdge, 0.01,
       {{0, 0}, {1, 0}, {1.05, 0.05}, {1.05, 1}, {0, 1}},
       {{0, 0}, {1, 0}, {1.05, 0.05}, {1.05, 1}, {0, 1}}, {-1, 0, 1, 2, 3}},
      {"small loop", SmallLoop, 0.01,
       {{0, 0}, {1, 0}, {1.05, 0}, {1.05, 0.05}, {1, 0}, {1, 1}, {0, 1}},
       {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {-1, 0, 4, 5}},
      {"slightly bent side", Flat, 0.03,
       {{0, 0}, {1, 0.001}, {2, 0}, {2, 2}}, {{0, 0}, {2, 0}, {2, 2}}, {-1, 1, 2}},
      {"bend above the curve error", Flat, 0.0005,
       {{0, 0}, {1, 0.001}, {2, 0}, {2, 2}}, {{0, 0}, {1, 0.001}, {2, 0}, {2, 2}}, {-1, 0, 1, 2}},
      {"sharp turn", Flat, 0.03,
       {{0, 0}, {1, 0}, {1, 0.01}}, {{0, 0}, {1, 0}, {1, 0.01}}, {-1, 0, 1}},
      {"the path doubles back along itself", Doubling, 0.00099999999,
       {{0, 0}, {2, 0}, {1, 0}, {1, 1}}, {{0, 0}, {1, 0}, {1, 1}}, {-1, 1, 2}},
      {"a right angle stays", Doubling, 0.00099999999,
       {{0, 0}, {1, 0}, {1, 1}}, {{0, 0}, {1, 0}, {1, 1}}, {-1, 0, 1}},
  };
  for (const Case& c : cases) {
    Outline o = outline_of(c.in);
    bool changed = false;
    switch (c.pass) {
      case Duplicate: changed = remove_duplicate_points(o, c.t); break;
      case Collinear: changed = remove_collinear_points(o, c.t); break;
      case Spike: changed = remove_spikes(o, c.t); break;
      case ShortEdge: changed = collapse_short_edges(o, c.t); break;
      // Takes two limits: the fixed first one has the value used for duplicates, and the case's
      // own t is the loop limit.
      case SmallLoop: changed = remove_small_loops(o, 9.9999998e-7, c.t); break;
      case Flat: changed = remove_flat_points(o, c.t); break;
      case Doubling: changed = remove_doubling_points(o, c.t); break;
    }
    // A pass reports a change exactly when the table expects fewer points. This works because the
    // changing cases all shorten the outline; a case that merely moved a point would need another
    // check.
    EXPECT_EQ(changed, c.out.size() != c.in.size()) << c.name;
    ASSERT_EQ(o.points.size(), c.out.size()) << c.name;
    for (std::size_t i = 0; i < c.out.size(); ++i) {
      // A tolerance is needed since a collapsed edge gets a computed intersection point, which may
      // differ from the table in the last bits.
      EXPECT_NEAR(o.points[i].x, c.out[i].x, 1e-12) << c.name << " " << i;
      EXPECT_NEAR(o.points[i].y, c.out[i].y, 1e-12) << c.name << " " << i;
    }
    EXPECT_EQ(o.element_indices, c.indices) << c.name;
  }
}

TEST(OutlinePasses, InconsistentOutlinesAreLeftAlone) {
  Outline o = outline_of({{0, 0}, {0, 1}, {0, 1}, {0, 2}, {1, 1}, {0, 0}});
  // Now there are six points but five indices. The outline still holds a repeated point, so an
  // unchanged result shows that the mismatch itself stops the passes.
  o.element_indices.pop_back();
  const Outline before = o;
  EXPECT_FALSE(remove_duplicate_points(o, 1e-6));
  EXPECT_FALSE(remove_collinear_points(o, 0.99999));
  EXPECT_FALSE(remove_small_loops(o, 1e-6, 0.01));
  EXPECT_FALSE(remove_doubling_points(o, 0.001));
  EXPECT_EQ(o.points, before.points);
}

struct CleanCase {
  const char* name;
  OutlineList in;
  // Smallest accepted size of an outline. At 1.0 a square of side 0.5 goes and one of side 1
  // stays; at 0.0 a side of 0.2 stays, but an outline shrunk to one point still goes.
  double threshold;
  std::vector<std::size_t> kept_sizes;  // point counts of the remaining outlines
  std::vector<std::uint64_t> parents;   // of the remaining outlines
  // Expected count when the counter starts at 0.
  std::uint32_t crossings;
};

TEST(OutlineCleanup, DropRules) {
  Outline mismatch = square(0, 0, 1);
  mismatch.element_indices.pop_back();
  Outline open = square(0, 0, 1);
  // Moves the end 2e-4 away from the start, which counts as open. The 5e-5 gap below still counts
  // as closed, so the limit lies between the two.
  open.points.back() = {2e-4, 0};
  Outline nearly = square(0, 0, 1);
  nearly.points.back() = {5e-5, 0};
  // The edges (0, 0)-(1, 1) and (1, 0)-(0, 1) cross at (0.5, 0.5). Such an outline is dropped and
  // adds one to the counter.
  const Outline bow_tie = outline_of({{0, 0}, {1, 1}, {1, 0}, {0, 1}, {0, 0}});
  const Outline point = outline_of({{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}});
  std::vector<CleanCase> cases = {
      {"square with a repeated corner", {outline_of({{0, 0}, {0, 1}, {0, 1}, {1, 1}, {1, 0}, {0, 0}})},
       0.0, {5}, {kNone}, 0},
      {"square with a point mid-side", {outline_of({{0, 0}, {0, 0.5}, {0, 1}, {1, 1}, {1, 0}, {0, 0}})},
       0.0, {5}, {kNone}, 0},
      {"triangle of four points", {outline_of({{0, 0}, {0, 1}, {1, 0}, {0, 0}})}, 0.0, {4}, {kNone}, 0},
      {"triangle short of a point", {outline_of({{0, 0}, {0, 1}, {0, 0}})}, 0.0, {}, {}, 0},
      {"ends 2e-4 apart", {open}, 0.0, {}, {}, 0},
      {"ends 5e-5 apart", {nearly}, 0.0, {5}, {kNone}, 0},
      {"index count differs", {mismatch}, 0.0, {}, {}, 0},
      {"bow tie", {bow_tie, square(5, 5, 1)}, 0.0, {5}, {kNone}, 1},
      {"two bow ties", {bow_tie, bow_tie}, 0.0, {}, {}, 2},
      {"zero-size box with threshold 0", {point}, 0.0, {}, {}, 0},
      {"threshold 0 keeps a small square", {square(0, 0, 0.2)}, 0.0, {5}, {kNone}, 0},
      {"threshold 1 drops a 0.5 square", {square(0, 0, 0.5)}, 1.0, {}, {}, 0},
      {"threshold 1 keeps a unit square", {square(0, 0, 1)}, 1.0, {5}, {kNone}, 0},
  };
  for (CleanCase& c : cases) {
    std::uint32_t crossings = 0;
    const bool any = clean_up_outlines({0.03, c.threshold}, c.in, false, crossings);
    // With false as the fourth argument, the return value says whether an outline is left.
    EXPECT_EQ(any, !c.kept_sizes.empty()) << c.name;
    // Must stop the test on a mismatch, because the loop indexes the expected sizes and parents by
    // the outlines that remain.
    ASSERT_EQ(c.in.size(), c.kept_sizes.size()) << c.name;
    for (std::size_t i = 0; i < c.in.size(); ++i) {
      EXPECT_EQ(c.in[i].points.size(), c.kept_sizes[i]) << c.name;
      EXPECT_EQ(c.in[i].element_indices.size(), c.kept_sizes[i]) << c.name;
      EXPECT_EQ(c.in[i].parent, c.parents[i]) << c.name;
    }
    EXPECT_EQ(crossings, c.crossings) << c.name;
  }
}

TEST(OutlineCleanup, HolesAndParents) {
  // Dropping an outline takes its holes along, and their holes too, wherever they stand in the
  // list. In the renumbering case position 2 goes, so parent 4 becomes 3 while parent 2, which
  // lies before the gap, stays. A parent beyond the list is shifted in the same way: 9 becomes 8.
  // A hole is also dropped when it leaves its island's box, as with x from 9 to 11 against 0 to
  // 10.
  std::vector<CleanCase> cases = {
      {"hole inside its island", {square(0, 0, 10), square(2, 2, 2, 1)}, 0.0, {5, 5}, {kNone, 1}, 0},
      {"hole poking out of the island's box", {square(0, 0, 10), square(9, 2, 2, 1)}, 0.0, {5},
       {kNone}, 0},
      {"hole of a dropped island, and its hole",
       {outline_of({{0, 0}, {10, 10}, {10, 0}, {0, 10}, {0, 0}}), square(2, 2, 2, 1),
        square(2.5, 2.5, 0.5, 2), square(20, 20, 5)},
       0.0, {5}, {kNone}, 1},
      {"island dropped after its hole was checked",
       {square(2, 2, 2, 2), outline_of({{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0.5}})}, 0.0, {},
       {}, 0},
      // Positions 0..4; position 2 (an open outline) goes.
      {"renumbering after removing position 2",
       {square(0, 0, 10), square(20, 0, 10), outline_of({{0, 0}, {0, 1}, {1, 1}, {1, 0}, {1, 1}}),
        square(40, 0, 10), square(41, 1, 2, 4), square(21, 1, 2, 2)},
       0.0, {5, 5, 5, 5, 5}, {kNone, kNone, kNone, 3, 2}, 0},
      {"parent 0 means none", {square(0, 0, 1, 0)}, 0.0, {5}, {0}, 0},
      {"parent beyond the list keeps the outline", {outline_of({{0, 0}, {0, 1}}), square(0, 0, 1, 9)},
       0.0, {5}, {8}, 0},
  };
  for (CleanCase& c : cases) {
    std::uint32_t crossings = 0;
    clean_up_outlines({0.03, c.threshold}, c.in, false, crossings);
    ASSERT_EQ(c.in.size(), c.kept_sizes.size()) << c.name;
    for (std::size_t i = 0; i < c.in.size(); ++i) {
      EXPECT_EQ(c.in[i].points.size(), c.kept_sizes[i]) << c.name;
      EXPECT_EQ(c.in[i].parent, c.parents[i]) << c.name << " outline " << i;
    }
  }
}

TEST(OutlineCleanup, EmptyResultAndCounterAccumulates) {
  OutlineList none;
  // Starts above zero to show that calls add to the counter: two calls with an empty list leave it
  // at 3 and the bow tie makes it 4.
  std::uint32_t crossings = 3;
  EXPECT_FALSE(clean_up_outlines({0.03, 0.0}, none, false, crossings));
  // The fourth argument decides the answer for an empty result: false makes it a failure, true
  // accepts it. The bow tie below shows the same for a list that becomes empty during the
  // clean-up.
  EXPECT_TRUE(clean_up_outlines({0.03, 0.0}, none, true, crossings));
  OutlineList ties{outline_of({{0, 0}, {1, 1}, {1, 0}, {0, 1}, {0, 0}})};
  EXPECT_TRUE(clean_up_outlines({0.03, 0.0}, ties, true, crossings));
  EXPECT_TRUE(ties.empty());
  EXPECT_EQ(crossings, 4u);
}

TEST(OutlineCleanup, ShapesFromTheKernelSurvive) {
  OutlineList outlines;
  KestECAD::ElementList elements;
  add_circle(0.03, 1.0, false, false, outlines, elements);
  add_thick_line(0.03, {0, 0}, {10, 0}, true, 0.2, outlines, elements);
  add_thick_arc({0.03, 0.0}, {10, 0}, {0, 10}, {0, 0}, 1.0, false, outlines, elements);
  // Start and end are the same point, at distance 5 from the centre, so this is a full turn.
  add_thick_arc({0.03, 0.0}, {8, 4}, {8, 4}, {3, 4}, 1.0, true, outlines, elements);
  const bool rounded[4] = {true, false, true, false};
  add_rounded_rectangle(0.03, 2000, 1000, 500, false, rounded, outlines, elements);
  // A copy is needed because the clean-up works in place and the winding is compared with the
  // input afterwards.
  const OutlineList before = outlines;
  std::uint32_t crossings = 0;
  ASSERT_TRUE(clean_up_outlines({0.03, 0.0}, outlines, false, crossings));
  EXPECT_EQ(crossings, 0u);
  ASSERT_EQ(outlines.size(), before.size());
  // Parent 4 is one-based and names outlines[3]. The value must stand, as nothing was dropped and
  // so nothing was renumbered.
  EXPECT_EQ(outlines[4].parent, 4u);
  for (std::size_t i = 0; i < outlines.size(); ++i) {
    EXPECT_GE(outlines[i].points.size(), 4u) << i;
    EXPECT_EQ(outlines[i].points.size(), outlines[i].element_indices.size()) << i;
    // Points may be removed from a shape, but its direction must not turn round.
    EXPECT_EQ(is_clockwise(outlines[i]), is_clockwise(before[i])) << i;
  }
}

// A star of n points round (cx, cy), simple; optionally with two inner points swapped, which
// makes two edges cross.
Outline star(std::size_t n, double cx, double cy, bool crossed) {
  std::vector<Point2> points;
  for (std::size_t k = 0; k < n; ++k) {
    const double a = 2 * kPi * k / n;
    const double r = (k % 2) ? 10.0 : 7.0;
    points.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  // For n = 1000 this swaps points 500 and 502, so the path runs 499, 502, 501, 500, 503. The
  // edges 499-502 and 500-503 then cross.
  if (crossed) std::swap(points[n / 2], points[n / 2 + 2]);
  // Closes the outline after the swap, so the last point equals the final first one.
  points.push_back(points.front());
  return outline_of(points);
}

TEST(SelfCrossing, SweepAndAllPairsAgree) {
  struct Case {
    const char* name;
    Outline outline;
    bool simple;
  };
  // A crossing counts when two edges pass through each other. Touching at a corner, ending on an
  // edge and running along another edge all leave the outline simple. The first and last edges
  // count as neighbours: in the case where they cross at (1, 0), the answer is still simple.
  std::vector<Case> cases = {
      {"square", square(0, 0, 1), true},
      {"empty", Outline{}, true},
      {"triangle", outline_of({{0, 0}, {0, 1}, {1, 0}, {0, 0}}), true},
      {"bow tie, edges 0 and 2", outline_of({{0, 0}, {1, 1}, {1, 0}, {0, 1}, {0, 0}}), false},
      {"bow tie, edges 1 and 3", outline_of({{0, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 0}}), false},
      {"touching at a corner", outline_of({{0, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 2}, {2, 1}, {1, 1},
                                           {1, 0}, {0, 0}}),
       true},
      {"end on an edge", outline_of({{0, 0}, {0, 2}, {2, 2}, {2, 0}, {1, 0}, {1, 2.0}, {0.5, 1},
                                     {0, 0}}),
       true},
      {"collinear overlap", outline_of({{0, 0}, {0, 2}, {1, 2}, {1, 1}, {0, 1}, {0, 3}, {-1, 3},
                                        {-1, 0}, {0, 0}}),
       true},
      {"first and last edge cross", outline_of({{0, 0}, {2, 0}, {2, 2}, {1, 2}, {1, -1}}), true},
      {"large star", star(1000, 0, 0, false), true},
      {"large star, crossed", star(1000, 0, 0, true), false},
      {"far from the origin", star(400, 1e5, -2e5, false), true},
      {"far from the origin, crossed", star(400, 1e5, -2e5, true), false},
  };
  // Random polygons, small and large: most cross themselves somewhere.
  std::mt19937 random(12345);
  // The standard fixes the numbers from mt19937 for a seed, but not how this distribution maps
  // them. The polygons can differ between standard libraries, so their answers are computed below,
  // not listed.
  std::uniform_real_distribution<double> coordinate(-1.0, 1.0);
  for (const std::size_t n : {5u, 6u, 8u, 12u, 40u, 80u, 200u}) {
    for (int k = 0; k < 20; ++k) {
      std::vector<Point2> points;
      for (std::size_t i = 0; i < n; ++i) points.push_back({coordinate(random), coordinate(random)});
      points.push_back(points.front());
      Outline o = outline_of(points);
      // For generated outlines the all-pairs answer is the reference, so the later loop really
      // tests the sweep and is_simple_outline against it. It is taken before the outline is moved
      // into the case.
      const bool simple = is_simple_outline_all_pairs(o);
      cases.push_back({"random", std::move(o), simple});
    }
  }
  // Noisy circles: simple, or crossing when the noise is large.
  for (const double noise : {0.0, 0.001, 0.05, 0.3}) {
    std::vector<Point2> points;
    for (int i = 0; i < 500; ++i) {
      const double a = 2 * kPi * i / 500;
      // Neighbouring points are about 0.0126 apart on the circle. Noise of 0.001 is small against
      // that, while 0.3 is far larger.
      const double r = 1.0 + noise * coordinate(random);
      points.push_back({r * std::cos(a), r * std::sin(a)});
    }
    points.push_back(points.front());
    Outline o = outline_of(points);
    const bool simple = is_simple_outline_all_pairs(o);
    cases.push_back({"noisy circle", std::move(o), simple});
  }
  std::size_t crossing_cases = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(is_simple_outline_all_pairs(c.outline), c.simple) << c.name;
    EXPECT_EQ(is_simple_outline_sweep(c.outline), c.simple) << c.name;
    EXPECT_EQ(is_simple_outline(c.outline), c.simple) << c.name;
    crossing_cases += !c.simple;
  }
  // Both answers occur among the generated ones.
  EXPECT_GT(crossing_cases, 20u);
  EXPECT_LT(crossing_cases, cases.size() - 5);
}

}  // namespace
