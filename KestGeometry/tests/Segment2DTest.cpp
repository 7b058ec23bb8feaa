// Planar segment intersection and containment, circle step counts and arc index ranges.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KestGeometry/src/DequeMesh/Planar/Segment2D.h"

namespace {

using KestGeometry::CircleDiscretisation;
using KestGeometry::Segment2D;
using KestGeometry::SegmentHit;
using Vec2 = KestMath::Vec2Prototype<double>;

// Checks the planar segment functions and the division of circles into steps, mostly through
// tables of cases. Intersections are given as parameters along the segment the method is called
// on, from 0 at P0 to 1 at P1, together with the point there. The circle tests first fix how a
// radius and a chord tolerance become a step count, then use such a discretisation to find which
// of its nodes lie inside an arc.
constexpr double kPi = 3.141592653589793;

// An empty `ts` means no hit. A crossing gives one parameter; collinear overlap gives two, in
// rising order, and they are equal when the overlap is a single point.
struct IntersectCase {
  const char* name;
  Segment2D self;
  Segment2D other;
  std::vector<double> ts;  // expected hit parameters, in order
};

TEST(Segment2D, IntersectCases) {
  // For collinear segments the hits are the ends of the overlap, measured on `self`: 1 to 3 on a
  // segment from 0 to 4 gives 0.25 and 0.75, whichever way `other` runs. The tiny pair has a cross
  // product of size 1e-6, below 1e-5, so it yields the full range although the two cross. The long
  // pair meets at x = 7.5, hence 0.75.
  const std::vector<IntersectCase> cases = {
      {"crossing", {{0, 0}, {2, 2}}, {{0, 2}, {2, 0}}, {0.5}},
      {"other ends on this one's end", {{0, 0}, {1, 0}}, {{1, -1}, {1, 1}}, {1.0}},
      {"this one starts on the other's end", {{0, 0}, {0, 1}}, {{-1, 0}, {0, 0}}, {0.0}},
      {"other starts on this one (T)", {{0, 0}, {2, 0}}, {{1, 0}, {1, 1}}, {0.5}},
      {"lines cross beyond this segment", {{0, 0}, {1, 0}}, {{2, -1}, {2, 1}}, {}},
      {"lines cross beyond the other segment", {{0, 0}, {2, 0}}, {{1, 0.5}, {1, 1}}, {}},
      {"parallel apart", {{0, 0}, {1, 0}}, {{0, 1}, {1, 1}}, {}},
      {"collinear end to end", {{0, 0}, {1, 0}}, {{1, 0}, {2, 0}}, {1.0, 1.0}},
      {"collinear inside", {{0, 0}, {4, 0}}, {{1, 0}, {3, 0}}, {0.25, 0.75}},
      {"collinear inside, other reversed", {{0, 0}, {4, 0}}, {{3, 0}, {1, 0}}, {0.25, 0.75}},
      {"collinear covering", {{0, 0}, {4, 0}}, {{-1, 0}, {5, 0}}, {0.0, 1.0}},
      {"collinear covering, reversed", {{0, 0}, {4, 0}}, {{5, 0}, {-1, 0}}, {0.0, 1.0}},
      {"collinear partial overlap", {{4, 0}, {0, 0}}, {{2, 0}, {6, 0}}, {0.0, 0.5}},
      {"collinear apart", {{0, 0}, {1, 0}}, {{2, 0}, {3, 0}}, {}},
      // Cross products are compared to an absolute 1e-5: tiny segments count as collinear.
      {"tiny segments below the absolute tolerance", {{0, 0}, {0.001, 0}},
       {{0, 0.0005}, {0.001, -0.0005}}, {0.0, 1.0}},
      // d x e = 2e-5 is above the absolute 1e-5 although the segments are far longer than
      // that: they cross, they are not taken as collinear.
      {"nearly parallel long segments above the absolute tolerance", {{0, 0}, {10, 0}},
       {{2.5, -1e-6}, {12.5, 1e-6}}, {0.75}},
      {"point on the other segment", {{1, 0}, {1, 0}}, {{0, 0}, {2, 0}}, {0.0, 0.0}},
      {"point off the other segment", {{1, 1}, {1, 1}}, {{0, 0}, {2, 0}}, {}},
      {"point beyond the other segment", {{3, 0}, {3, 0}}, {{0, 0}, {2, 0}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<SegmentHit> hits = c.self.intersect(c.other);
    // Must stop the test on a mismatch, because the loop reads c.ts by the index of the hit.
    ASSERT_EQ(hits.size(), c.ts.size());
    for (std::size_t i = 0; i < hits.size(); ++i) {
      EXPECT_NEAR(hits[i].t, c.ts[i], 1e-12);
      // The point has to lie on `self` at the reported parameter, also where the two segments are
      // only treated as collinear.
      const Vec2 want = c.self.P0 + (c.self.P1 - c.self.P0) * c.ts[i];
      EXPECT_NEAR(hits[i].point.x, want.x, 1e-12);
      EXPECT_NEAR(hits[i].point.y, want.y, 1e-12);
      // A segment of length zero has no direction to divide by; its hits must still be finite
      // points.
      EXPECT_TRUE(std::isfinite(hits[i].point.x) && std::isfinite(hits[i].point.y));
    }
  }
}

// Two hits are reduced to the middle of the overlap: 0.25 and 0.75 give 0.5, the point (2, 0).
// End-to-end segments yield 1.0 twice, so the middle is the shared end itself.
TEST(Segment2D, IntersectionPointTakesTheSingleHitOrTheMidpoint) {
  struct Case {
    const char* name;
    Segment2D self;
    Segment2D other;
    std::optional<std::pair<Vec2, double>> want;
  };
  const std::vector<Case> cases = {
      {"crossing", {{0, 0}, {2, 2}}, {{0, 2}, {2, 0}}, std::pair{Vec2{1, 1}, 0.5}},
      {"end to end", {{0, 0}, {1, 0}}, {{1, 0}, {2, 0}}, std::pair{Vec2{1, 0}, 1.0}},
      {"overlap", {{0, 0}, {4, 0}}, {{3, 0}, {1, 0}}, std::pair{Vec2{2, 0}, 0.5}},
      {"covering", {{0, 2}, {0, 6}}, {{0, 0}, {0, 10}}, std::pair{Vec2{0, 4}, 0.5}},
      {"apart", {{0, 0}, {1, 0}}, {{0, 1}, {1, 1}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<SegmentHit> hit = c.self.intersection_point(c.other);
    ASSERT_EQ(hit.has_value(), c.want.has_value());
    if (!hit) continue;
    EXPECT_NEAR(hit->point.x, c.want->first.x, 1e-12);
    EXPECT_NEAR(hit->point.y, c.want->first.y, 1e-12);
    EXPECT_NEAR(hit->t, c.want->second, 1e-12);
  }
}

// The tolerance has two meanings. Beside the line it bounds the cross product, which is distance
// times segment length: 0.005 off a segment of length 100 gives 0.5 and fails at 0.01. Past the
// ends it is a plain distance. The comparison beside the line is strict, so a product equal to the
// tolerance is outside.
TEST(Segment2D, ContainsPoint) {
  struct Case {
    const char* name;
    Segment2D segment;
    Vec2 point;
    double tolerance;
    bool want;
  };
  const std::vector<Case> cases = {
      {"half a tolerance beside the line", {{0, 0}, {1, 0}}, {0.5, 0.005}, 0.01, true},
      {"twice the tolerance beside", {{0, 0}, {1, 0}}, {0.5, 0.02}, 0.01, false},
      {"cross product equal to the tolerance", {{0, 0}, {1, 0}}, {0.5, 0.25}, 0.25, false},
      {"within the tolerance past the end", {{0, 0}, {1, 0}}, {1.005, 0}, 0.01, true},
      {"past the end", {{0, 0}, {1, 0}}, {1.02, 0}, 0.01, false},
      {"before the start", {{0, 0}, {1, 0}}, {-0.02, 0}, 0.01, false},
      {"reversed segment", {{1, 0}, {0, 0}}, {0.5, 0.005}, 0.01, true},
      {"reversed segment, past its start", {{1, 0}, {0, 0}}, {1.02, 0}, 0.01, false},
      // The cross product grows with the segment's length: no division by it.
      {"long segment, point near the line", {{0, 0}, {100, 0}}, {50, 0.005}, 0.01, false},
      {"vertical, inside in y", {{0, 0}, {0, 1}}, {0, 0.5}, 0.01, true},
      {"vertical, beyond in y", {{0, 0}, {0, 1}}, {0, 1.5}, 0.01, false},
      {"vertical reversed, below", {{0, 1}, {0, 0}}, {0, -0.5}, 0.01, false},
      {"slanted, on the line", {{0, 0}, {2, 2}}, {1, 1}, 1e-9, true},
      {"slanted, on the line beyond", {{0, 0}, {2, 2}}, {3, 3}, 1e-9, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.segment.contains_point(c.point, c.tolerance), c.want) << c.name;
  }
}

TEST(CircleDiscretisation, SegmentCountFromChordTolerance) {
  struct Case {
    double radius;
    double tolerance;
    int count;
  };
  // The counts fit pi / acos(1 - tolerance / radius) plus one, truncated, with a minimum of 8. For
  // radius 10 and tolerance 0.01 the half angle is acos(0.999), about 0.0447; pi divided by it is
  // 70.2, so 71.2 becomes 71. The acos exists only for ratios from 0 to 2, and ratios outside
  // that, NaN and a zero half angle all fall back to 8.
  const std::vector<Case> cases = {
      {10, 0.01, 71},
      {1000, 0.001, 2222},
      {1, 0.02, 16},   // 16.68 truncated, not rounded
      {3, 0.01, 39},
      {1, 0.5, 8},     // 3.99..., raised to the minimum
      {1, 2.0, 8},     // half angle pi
      {10, 0.0, 8},    // zero half angle
      {0, 0.01, 8},    // zero radius
      {1, 3.0, 8},     // tol / r above 2
      {1, -0.1, 8},    // tol / r below 0
      {std::numeric_limits<double>::quiet_NaN(), 0.01, 8},
      {0, 0, 8},                                         // 0 / 0
      {std::numeric_limits<double>::infinity(), 0.01, 8},  // zero half angle
      {1, std::numeric_limits<double>::infinity(), 8},     // tol / r infinite
      {-10, -0.01, 71},  // only the ratio counts: the same as radius 10, tolerance 0.01
  };
  for (const auto& c : cases) {
    const CircleDiscretisation d = KestGeometry::circle_segment_count(c.radius, c.tolerance);
    EXPECT_EQ(d.count, c.count) << c.radius << " " << c.tolerance;
    // The step comes from the final count, not from the half angle, so that `count` steps close
    // the circle.
    EXPECT_DOUBLE_EQ(d.step, 2 * kPi / c.count) << c.radius << " " << c.tolerance;
  }
  const CircleDiscretisation d = KestGeometry::circle_segment_count(10, 0.01);
  // An exact comparison, stricter than the one in the loop, which allows a few units in the last
  // place.
  EXPECT_EQ(d.step, 6.283185307179586 / 71);
}

TEST(CircleDiscretisation, ArcIndexRange) {
  const CircleDiscretisation eight = KestGeometry::circle_segment_count(1, 0.5);
  // The tables below assume nodes 45 degrees apart, so a different count would make every row
  // meaningless.
  ASSERT_EQ(eight.count, 8);
  const double s = eight.step;
  struct Case {
    const char* name;
    double start;
    double end;
    bool reverse;
    std::pair<int, int> want;
  };
  // Nodes on an end, or within a tenth of a step of it, are left out: from 0 to pi, nodes 0 and 4
  // drop out and 1 to 3 remain. A start at 0.95 steps loses node 1, one at 0.85 keeps it. Across
  // angle 0 the indices run on past the count, so 7 to 9 means nodes 7, 0 and 1. Reversed ranges
  // count down, and a range whose first index already lies past its last in the walking direction
  // is empty.
  const std::vector<Case> cases = {
      {"upper half", 0, kPi, false, {1, 3}},
      {"across angle 0", 1.5 * kPi, 0.5 * kPi, false, {7, 9}},
      {"node just inside the start is within the margin", 0.95 * s, kPi, false, {2, 3}},
      {"node just outside the margin", 0.85 * s, kPi, false, {1, 3}},
      {"node just inside the end is within the margin", 0, 3.05 * s, false, {1, 2}},
      {"within one step: empty", 0.2 * s, 0.8 * s, false, {1, 0}},
      {"reversed upper half", kPi, 0, true, {3, 1}},
      {"reversed across angle 0", 0.5 * kPi, 1.5 * kPi, true, {9, 7}},
      {"reversed, node just inside the start", 3.05 * s, 0, true, {2, 1}},
      {"reversed, node just inside the end", kPi, 0.95 * s, true, {3, 2}},
      {"reversed within one step: empty", 0.8 * s, 0.2 * s, true, {0, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KestGeometry::arc_index_range(eight, c.start, c.end, c.reverse), c.want) << c.name;
  }

  // The indices of a forward range name exactly the nodes inside the arc.
  const CircleDiscretisation d = KestGeometry::circle_segment_count(10, 0.01);
  // The step is about 0.0885, so the arc runs from 11.3 to 22.6 steps and the range is 12 to 22.
  const auto [first, last] = KestGeometry::arc_index_range(d, 1.0, 2.0, false);
  for (int k = first; k <= last; ++k) {
    const double a = k * d.step;
    EXPECT_GT(a, 1.0 + 0.1 * d.step);
    EXPECT_LT(a, 2.0 - 0.1 * d.step);
  }
  // The nodes just before and just after the range must fall outside the arc, which shows that
  // none was left out.
  EXPECT_LE((first - 1) * d.step, 1.0 + 0.1 * d.step);
  EXPECT_GE((last + 1) * d.step, 2.0 - 0.1 * d.step);
}

// Converting NaN or an infinity to int is undefined in C++, so such angles have to be caught
// first. The empty range depends on the direction: {0, -1} ends a loop counting up at once, {-1,
// 0} one counting down.
TEST(CircleDiscretisation, ArcIndexRangeWithNonFiniteAnglesIsEmpty) {
  const CircleDiscretisation d = KestGeometry::circle_segment_count(10, 0.01);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::pair<double, double>> angles = {{nan, 1}, {1, nan}, {inf, 1},
                                                         {0, inf}, {-inf, 1}, {1, -inf}};
  for (const auto& [a, b] : angles) {
    for (bool reverse : {false, true}) {
      const auto range = KestGeometry::arc_index_range(d, a, b, reverse);
      const std::pair<int, int> empty = reverse ? std::pair{-1, 0} : std::pair{0, -1};
      EXPECT_EQ(range, empty) << a << " " << b << " " << reverse;
    }
  }
}

TEST(CircleDiscretisation, ArcIndexRangeBeyondIntIsEmpty) {
  // Finite angles whose node indices lie near the top of the int range: adding the count
  // for an arc across angle 0 would not fit an int.
  const CircleDiscretisation eight = KestGeometry::circle_segment_count(1, 0.5);
  ASSERT_EQ(eight.count, 8);
  const double s = eight.step;
  const double top = std::numeric_limits<int>::max();
  struct Case {
    const char* name;
    double start;
    double end;
    bool reverse;
    std::pair<int, int> want;
  };
  // In the first row the end lies before the start, so the arc crosses angle 0 and the end index
  // gains 8: top - 3.4 becomes top + 4.6, more than an int can hold. In the reversed row it is the
  // start that gains 8. With 1e30 the index is too large even without that.
  const std::vector<Case> cases = {
      {"forward across 0, last index past int", (top - 2.7) * s, (top - 3.4) * s, false, {0, -1}},
      {"reversed across 0, first index past int", (top - 3.4) * s, (top - 2.7) * s, true, {-1, 0}},
      {"forward, node index past int", 0, 1e30, false, {0, -1}},
      {"reversed, node index past int", 1e30, 0, true, {-1, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KestGeometry::arc_index_range(eight, c.start, c.end, c.reverse), c.want) << c.name;
  }
  // Large but representable indices are still given.
  const double base = 1e8 * s;
  EXPECT_EQ(KestGeometry::arc_index_range(eight, base, base + kPi, false),
            (std::pair<int, int>{100000001, 100000003}));
}

}  // namespace
