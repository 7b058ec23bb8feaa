/*
 * Fixes the behaviour of three axis-aligned boxes: a 3D and a 2D one in double, and a 3D one in
 * float that pads what it takes in. Most tests build a box from literal bounds, apply one
 * operation and compare with written-out results. Empty boxes have inverted bounds, and the merge
 * tests rely on these having no effect on another box. The segment rows are put to both the double
 * and the float box, so the two must agree on them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>

#include "foundation/math/BoundingBox.h"

using namespace KestMath;

namespace {

// Empty bounds are the largest finite values, not infinities.
constexpr double kMax = std::numeric_limits<double>::max();
constexpr float kMaxF = std::numeric_limits<float>::max();

// Takes the bounds axis by axis, in the field order of the 3D boxes. BoundingBox2D lists both
// minima first, so its braces read xmin, ymin, xmax, ymax.
BoundingBox box(double x0, double x1, double y0, double y1, double z0, double z1) {
  return BoundingBox{x0, x1, y0, y1, z0, z1};
}

BoundingBox unit_cube() { return box(0, 1, 0, 1, 0, 1); }

}  // namespace

TEST(MathBoundingBox, FieldOrderAndEmptyStatesAreTheStoredLayout) {
  // Checked at compile time. The tests fill boxes by position, so swapping two fields would still
  // compile there but change what the numbers mean; the size checks also rule out padding and
  // added fields.
  static_assert(sizeof(BoundingBox) == 6 * sizeof(double));
  static_assert(offsetof(BoundingBox, xmax) == 1 * sizeof(double));
  static_assert(offsetof(BoundingBox, ymin) == 2 * sizeof(double));
  static_assert(offsetof(BoundingBox, zmax) == 5 * sizeof(double));
  static_assert(sizeof(BoundingBox2D) == 4 * sizeof(double));
  static_assert(offsetof(BoundingBox2D, ymin) == 1 * sizeof(double));
  static_assert(offsetof(BoundingBox2D, xmax) == 2 * sizeof(double));
  static_assert(sizeof(BoundingBoxF) == 6 * sizeof(float));
  static_assert(offsetof(BoundingBoxF, xmax) == 1 * sizeof(float));

  const BoundingBox b;
  EXPECT_EQ(b, box(kMax, -kMax, kMax, -kMax, kMax, -kMax));
  const BoundingBox2D b2;
  EXPECT_EQ(b2.xmin, kMax);
  EXPECT_EQ(b2.ymin, kMax);
  EXPECT_EQ(b2.xmax, -kMax);
  EXPECT_EQ(b2.ymax, -kMax);
  const BoundingBoxF bf;
  EXPECT_EQ(bf.xmin, kMaxF);
  EXPECT_EQ(bf.zmax, -kMaxF);
}

TEST(MathBoundingBox, ExtendFromEmptyAndMergeWithEmpty) {
  BoundingBox b;
  b.extend({1, 2, 3});
  EXPECT_EQ(b, box(1, 1, 2, 2, 3, 3));  // first point sets both bounds
  b.extend({-1, 5, 0});
  EXPECT_EQ(b, box(-1, 1, 2, 5, 0, 3));

  BoundingBox merged = b;
  merged.merge(BoundingBox());
  EXPECT_EQ(merged, b);
  // The margin cannot bring an empty box to life: kMax - 0.5 rounds back to kMax in double.
  merged.merge_with_margin(BoundingBox(), 0.5);
  EXPECT_EQ(merged, b);

  BoundingBox from_empty;
  from_empty.merge(b);
  EXPECT_EQ(from_empty, b);

  BoundingBox with_margin = unit_cube();
  // Only the box being merged is widened: 3 + 0.5 = 3.5 on x, 0.2 - 0.5 = -0.3 on y and -1 - 0.5 =
  // -1.5 on z. Its upper y, 0.4 + 0.5 = 0.9, stays below 1, so that bound does not move.
  with_margin.merge_with_margin(box(2, 3, 0.2, 0.4, -1, 0), 0.5);
  EXPECT_EQ(with_margin, box(0, 3.5, -0.3, 1, -1.5, 1));
}

TEST(MathBoundingBox, ClipScaleAndFaceDistance) {
  BoundingBox clipped = box(0, 10, 0, 10, 0, 10);
  // The low corner comes first, then the high one. Bounds only move inward: -5 leaves ymin at 0
  // and 20 leaves xmax at 10.
  clipped.clip_to_corners({2, -5, 3}, {20, 4, 8});
  EXPECT_EQ(clipped, box(2, 10, 0, 4, 3, 8));

  BoundingBox disjoint = unit_cube();
  disjoint.clip_to_corners({5, 5, 5}, {6, 6, 6});
  EXPECT_GT(disjoint.xmin, disjoint.xmax);  // inverted when they do not overlap

  struct ScaleCase {
    double factor;
    double margin;
    double lo;
    double hi;
  };
  // The factor is growth, not a multiplier of the size: each side moves out by factor times half
  // the extent, so 0.1 * 5 = 0.5 in the first row, and a factor of 1 doubles the box. The second
  // row shows the margin alone.
  const ScaleCase scales[] = {{0.1, 0, -0.5, 10.5}, {0, 1, -1, 11}, {1, 0, -5, 15}};
  for (const ScaleCase& c : scales) {
    BoundingBox s = box(0, 10, 0, 10, 0, 10);
    s.scale(c.factor, c.margin);
    EXPECT_EQ(s, box(c.lo, c.hi, c.lo, c.hi, c.lo, c.hi)) << c.factor << " " << c.margin;
  }

  const BoundingBox cube2 = box(0, 2, 0, 2, 0, 2);
  EXPECT_EQ(cube2.max_face_distance({1, 1, 1}), 1.0);
  EXPECT_EQ(cube2.max_face_distance({0, 0, 0}), 0.0);
  // Per axis the distance to the nearer face is 0, 0.5 and 5 - 2 = 3, and the largest of them is
  // the result.
  EXPECT_EQ(cube2.max_face_distance({0, 0.5, 5}), 3.0);
  EXPECT_DOUBLE_EQ(cube2.half_diagonal(), std::sqrt(3.0));
}

TEST(MathBoundingBox, GapDistanceBetweenBoxes) {
  struct Case {
    BoundingBox other;
    double expected;
  };
  // The gap is taken per axis, 0 where the ranges overlap or touch, and combined as a Euclidean
  // length. In the last row x leaves 0 - (-2) = 2, y nothing and z 0 - (-1) = 1, giving sqrt(5).
  const Case cases[] = {
      {box(2, 3, 0, 1, 0, 1), 1.0},
      {box(2, 3, 2, 3, 0, 1), std::sqrt(2.0)},
      {box(0.5, 3, 0.5, 3, 0.5, 3), 0.0},
      {box(1, 2, 1, 2, 1, 2), 0.0},  // touching at a corner
      {box(-4, -2, 0, 1, -3, -1), std::sqrt(4.0 + 1.0)},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(unit_cube().distance(c.other), c.expected);
    // The distance must not depend on which box is asked.
    EXPECT_DOUBLE_EQ(c.other.distance(unit_cube()), c.expected);
  }
}

TEST(MathBoundingBox, ProjectionsPickTheRightAxes) {
  // Six different numbers, so a projection that picks a wrong axis or bound cannot pass by chance.
  const BoundingBox b = box(1, 2, 3, 4, 5, 6);
  EXPECT_EQ(b.project_xy(), (BoundingBox2D{1, 3, 2, 4}));
  EXPECT_EQ(b.project_xz(), (BoundingBox2D{1, 5, 2, 6}));
  EXPECT_EQ(b.project_yz(), (BoundingBox2D{3, 5, 4, 6}));
}

TEST(MathBoundingBox, ApproximateEqualityUsesPerAxisTolerancesOfThisBox) {
  const BoundingBox base = box(0, 10, 0, 1, 0, 1);
  // factor 0.01: tolerance 0.1 on x, max(0.01, 0.01) on y and z.
  struct Case {
    BoundingBox other;
    bool expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // In doubles 10.1 - 10 comes out just under 0.1, so that row passes without deciding whether the
  // limit itself counts. Comparisons with NaN are false, so the last row holds only if a box is
  // rejected for a difference above the tolerance, not accepted for one within it.
  const Case cases[] = {
      {box(0, 10.05, 0, 1, 0, 1), true},
      {box(0, 10, 0.05, 1, 0, 1), false},
      {box(0, 10.1, 0, 1, 0, 1), true},
      {box(0, 10.11, 0, 1, 0, 1), false},
      {box(0, 10, 0, 1.005, 0, 1), true},
      {box(0, 10, 0, 1, 0, nan), true},  // a NaN difference does not count
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base.is_approximately_equal(c.other, 0.01), c.expected)
        << c.other.xmax << " " << c.other.ymin;
  }
  // The tolerances come from this box, not the other one: a flat box gets the 10% floor.
  const BoundingBox flat = box(0, 10, 0, 0, 0, 0);
  // The y extent is 0 and would allow no difference at all; a tenth of the x tolerance, 0.1 * 0.01
  // * 10 = 0.01, applies instead.
  EXPECT_TRUE(flat.is_approximately_equal(box(0, 10, 0.01, 0.01, 0, 0), 0.01));
  EXPECT_FALSE(flat.is_approximately_equal(box(0, 10, 0.011, 0.011, 0, 0), 0.01));
}

TEST(MathBoundingBox, SegmentAgainstEnlargedBox) {
  struct Case {
    Vec3d p;
    Vec3d q;
    double tolerance;
    bool expected;
  };
  // Overlapping ranges on each axis are not enough for a hit. The segment from (-1, 3.5) to (3.5,
  // -1) keeps x + y = 2.5 and passes the corner (1, 1), whose sum is 2; a tolerance of 0.3 moves
  // that corner to (1.3, 1.3), sum 2.6, and the segment hits.
  const Case cases[] = {
      {{-1, 0.5, 0.5}, {2, 0.5, 0.5}, 0, true},
      {{-1, 2, 0.5}, {2, 2, 0.5}, 0, false},
      {{2, 0.5, 0.5}, {3, 0.5, 0.5}, 0, false},
      {{-1, -1, 0.5}, {1, 1, 0.5}, 0, true},        // through the edge
      {{1, 1, 1}, {2, 2, 2}, 0, true},              // touching a corner
      {{0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, 0, true},  // degenerate, inside
      {{1, 1, 1}, {1, 1, 1}, 0, true},              // degenerate, on a corner
      {{2, 2, 2}, {2, 2, 2}, 0, false},
      {{1.05, 0.5, -1}, {1.05, 0.5, 2}, 0, false},
      {{1.05, 0.5, -1}, {1.05, 0.5, 2}, 0.1, true},
      {{-1, 1.5, 0.5}, {1.5, -1, 0.5}, 0, true},   // diagonal through the square
      {{-1, 3.5, 0.5}, {3.5, -1, 0.5}, 0, false},  // diagonal missing the corner
      {{-1, 3.5, 0.5}, {3.5, -1, 0.5}, 0.3, true},
      {{0.5, 0.5, -3}, {0.5, 0.5, -2}, 0, false},  // along z, below
      {{0.5, 0.5, 3}, {0.5, 0.5, -3}, 0, true},
      {{-0.5, -0.5, 2}, {0.5, 0.5, 1.5}, 0, false},  // ends over the top face
      {{-1, 0.5, 2}, {1, 0.5, -1}, 0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unit_cube().intersects_segment(c.p, c.q, c.tolerance), c.expected)
        << "(" << c.p.x << "," << c.p.y << "," << c.p.z << ")->(" << c.q.x << "," << c.q.y << ","
        << c.q.z << ") tol " << c.tolerance;
    // Swapping the ends must not change the answer.
    EXPECT_EQ(unit_cube().intersects_segment(c.q, c.p, c.tolerance), c.expected);
    BoundingBoxF f;
    // The fields are set directly because extend would pad them by 1e-4 and the bounds would no
    // longer be exactly 0 and 1.
    f.xmin = f.ymin = f.zmin = 0.0f;
    f.xmax = f.ymax = f.zmax = 1.0f;
    EXPECT_EQ(f.intersects_segment(c.p, c.q, c.tolerance), c.expected);
    // A margin of 0 switches off the exemption for segments lying inside, so the answer must match
    // the plain test, even for the single point within the box.
    EXPECT_EQ(f.segment_enters(c.p, c.q, 0.0, c.tolerance), c.expected);
  }
}

TEST(MathBoundingBox2D, ExtendMergeGrowAndCorners) {
  BoundingBox2D b;
  // No points leave the box empty; it does not collapse to the origin.
  b.extend_points({});
  EXPECT_EQ(b, BoundingBox2D());
  b.extend_points({{1, 2}, {-3, 4}, {0, -1}});
  EXPECT_EQ(b, (BoundingBox2D{-3, -1, 1, 4}));
  EXPECT_EQ(b.min_corner(), Vec2d(-3, -1));
  EXPECT_EQ(b.max_corner(), Vec2d(1, 4));

  BoundingBox2D other{5, 5, 6, 7};
  b.merge(other);
  EXPECT_EQ(b, (BoundingBox2D{-3, -1, 6, 7}));
  b.merge(BoundingBox2D());
  EXPECT_EQ(b, (BoundingBox2D{-3, -1, 6, 7}));
  b.grow(0.5);
  EXPECT_EQ(b, (BoundingBox2D{-3.5, -1.5, 6.5, 7.5}));

  BoundingBox2D single;
  single.extend({2, 3});
  EXPECT_EQ(single, (BoundingBox2D{2, 3, 2, 3}));
}

TEST(MathBoundingBoxF, GrowthPadsByATenThousandthAndMergesIgnoreEmptyBoxes) {
  BoundingBoxF f;
  f.extend({1, 2, 3});
  // The expected bounds are computed in float like the stored ones, so exact equality can be asked
  // for.
  EXPECT_EQ(f.xmin, 1.0f - 1e-4f);
  EXPECT_EQ(f.xmax, 1.0f + 1e-4f);
  EXPECT_EQ(f.ymin, 2.0f - 1e-4f);
  EXPECT_EQ(f.zmax, 3.0f + 1e-4f);
  EXPECT_TRUE(f.contains({1, 2, 3}, 0.0));

  // A bound moves only when the padded value passes it.
  f.extend({0.99995, 2, 3});
  // 0.99995 + 0.0001 = 1.00005 stays below the present 1.0001, so xmax keeps its value, while
  // 0.99995 - 0.0001 = 0.99985 passes 0.9999 and moves xmin.
  EXPECT_EQ(f.xmax, 1.0f + 1e-4f);
  EXPECT_EQ(f.xmin, 0.99995f - 1e-4f);
  f.extend({1.00005, 2, 3});
  EXPECT_EQ(f.xmax, 1.00005f + 1e-4f);

  const BoundingBoxF before = f;
  // An empty double box holds values beyond the range of float, so they must not reach these
  // bounds.
  f.merge(BoundingBox());
  EXPECT_EQ(f, before);

  BoundingBoxF m;
  m.merge(BoundingBox{-1, 1, 2, 3, 4, 5});
  EXPECT_EQ(m.xmin, -1.0f - 1e-4f);
  EXPECT_EQ(m.xmax, 1.0f + 1e-4f);
  EXPECT_EQ(m.ymin, 2.0f - 1e-4f);
  EXPECT_EQ(m.ymax, 3.0f + 1e-4f);
  EXPECT_EQ(m.zmin, 4.0f - 1e-4f);
  EXPECT_EQ(m.zmax, 5.0f + 1e-4f);
}

TEST(MathBoundingBoxF, ExtendedPointsStayInsideAtLargeCoordinates) {
  // Far from the origin the float spacing exceeds the 1e-4 padding; the box must still
  // hold every point that was added.
  const double coords[] = {0.3,         1234.56789, 4096.00011, 9999.99995,
                           -8191.99993, 123456.789, -1e6 + 0.03};
  for (double c : coords) {
    BoundingBoxF f;
    // The negated y tries the same magnitude with the other sign, so both lower and upper bounds
    // are tested on either side of zero.
    const Vec3d p(c, -c, c * 0.5);
    f.extend(p);
    EXPECT_TRUE(f.contains(p, 0.0)) << c;
    // Compared in double, since turning c into a float would hide the rounding being tested. Near
    // 123456.789 floats lie 1/128 apart, so the padding alone is lost and the bound has to be
    // rounded outward to hold c.
    EXPECT_LE(double(f.xmin), c);
    EXPECT_GE(double(f.xmax), c);
  }
}

TEST(MathBoundingBoxF, ContainsIsInclusiveWithTolerance) {
  BoundingBoxF f;
  f.xmin = f.ymin = f.zmin = 0.0f;
  f.xmax = f.ymax = f.zmax = 1.0f;
  EXPECT_TRUE(f.contains({1, 0.5, 0.5}, 0.0));
  EXPECT_TRUE(f.contains({0, 0, 0}, 0.0));
  EXPECT_FALSE(f.contains({1.01, 0.5, 0.5}, 0.0));
  // 1.01 - 1 is slightly more than 0.01 in doubles; the extra 1e-12 keeps that rounding from
  // deciding the result.
  EXPECT_TRUE(f.contains({1.01, 0.5, 0.5}, 0.01 + 1e-12));
  EXPECT_FALSE(f.contains({0.5, -0.2, 0.5}, 0.1));
}

TEST(MathBoundingBoxF, SegmentEntersIgnoresSegmentsInsideTheMarginBox) {
  BoundingBoxF f;
  f.xmin = f.ymin = f.zmin = 0.0f;
  f.xmax = f.ymax = f.zmax = 1.0f;
  struct Case {
    Vec3d p;
    Vec3d q;
    double margin;
    bool expected;
  };
  // A margin of 0.5 gives a margin box from -0.5 to 1.5. A segment is ignored when both ends lie
  // strictly inside it: an end at 1.4 does, one at 1.5 does not. The last two rows show that the
  // exemption needs a positive margin, for at 0 or -1 a segment wholly within the box counts.
  const Case cases[] = {
      {{0.2, 0.2, 0.2}, {0.8, 0.8, 0.8}, 0.5, false},  // both inside
      {{0.2, 0.2, 0.2}, {1.4, 0.2, 0.2}, 0.5, false},  // second end still in the margin
      {{0.2, 0.2, 0.2}, {1.5, 0.2, 0.2}, 0.5, true},   // on the margin box: not strictly in
      {{0.2, 0.2, 0.2}, {3.0, 0.2, 0.2}, 0.5, true},
      {{-3, 0.5, 0.5}, {3, 0.5, 0.5}, 0.5, true},
      {{3, 3, 3}, {4, 4, 4}, 0.5, false},  // misses the box
      {{0.2, 0.2, 0.2}, {0.8, 0.8, 0.8}, 0.0, true},
      {{0.2, 0.2, 0.2}, {0.8, 0.8, 0.8}, -1.0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(f.segment_enters(c.p, c.q, c.margin, 0.0), c.expected)
        << c.q.x << " margin " << c.margin;
  }
}
