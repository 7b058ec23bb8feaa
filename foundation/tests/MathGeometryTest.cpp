/*
 * Checks free geometry functions on planes, lines, cylinders, spheres and axes, plus a quadratic
 * solver and decimal rounding, mostly through tables of inputs with hand-computed answers. Many
 * rows sit on either side of a numeric threshold, so they fix where a case turns from "parallel",
 * "tangent" or "on the line" into an ordinary one. Functions that answer the same question, such
 * as the line and ray forms, are run on the same row to hold them to the same result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "foundation/math/Geometry.h"

using namespace KestMath;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Compares each component with an absolute tolerance, so the default suits coordinates of about
// unit size; callers with larger values or longer computations pass a wider one.
void expect_vec_near(const Vec3d& a, const Vec3d& b, double tol = 1e-12) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

}  // namespace

TEST(MathGeometryPlane, LineAndRayAgainstPlaneWithParallelThreshold) {
  const Vec3d origin(0, 0, 0), up(0, 0, 1);
  struct Case {
    Vec3d point;
    Vec3d direction;
    std::optional<Vec3d> expected;
  };
  // The parameter is the plane offset divided by direction dot normal. In the fourth row that is
  // -5 / 1e-10 = -5e10, where neighbouring doubles are about 7.6e-6 apart, so the 1e-6 tolerance
  // below in effect demands the exact value.
  const Case cases[] = {
      {{0, 0, 5}, {0, 0, -1}, Vec3d(0, 0, 0)},
      {{1, 2, 5}, {0, 0, 1}, Vec3d(1, 2, 0)},  // behind the direction still counts
      {{0, 0, 5}, {1, 0, 1e-11}, std::nullopt},
      {{0, 0, 5}, {1, 0, 1e-10}, Vec3d(-5e10, 0, 0)},  // exactly at the threshold: not parallel
      {{3, 0, 4}, Vec3d(-3, 0, -4) / 5.0, Vec3d(0, 0, 0)},
  };
  for (const Case& c : cases) {
    const std::optional<Vec3d> hit = line_plane_intersection(c.point, c.direction, origin, up);
    // A mismatch ends the whole test here, so the dereference below happens only when both sides
    // hold a point.
    ASSERT_EQ(hit.has_value(), c.expected.has_value());
    if (hit) expect_vec_near(*hit, *c.expected, 1e-6);

    // Recognisable starting values, so that a write to the outputs on the failing path is noticed.
    Vec3d out(7, 7, 7);
    double t = 99;
    const bool ok = ray_plane_intersection(c.point, c.direction, origin, up, out, t);
    ASSERT_EQ(ok, c.expected.has_value());
    if (ok) {
      expect_vec_near(out, *c.expected, 1e-6);
    } else {
      EXPECT_EQ(out, Vec3d(7, 7, 7));  // outputs untouched
      EXPECT_EQ(t, 99);
    }
  }
  Vec3d hit;
  double t = 0;
  // The ray form does not reject a plane behind its start; it reports it through a negative
  // parameter, here (0 - 5) / 1.
  ASSERT_TRUE(ray_plane_intersection({0, 0, 5}, {0, 0, 1}, origin, up, hit, t));
  EXPECT_EQ(t, -5.0);
}

TEST(MathGeometryPlane, ProjectionsOntoAPlane) {
  // The second result is the offset along the normal, (3 - 1) * 1 = 2, and the foot is the point
  // minus that offset times the normal. Flipping the normal flips the sign of the offset but
  // leaves the foot where it is.
  const auto [p1, s1] = project_point_to_plane_signed({1, 2, 3}, {0, 0, 1}, {0, 0, 1});
  EXPECT_EQ(p1, Vec3d(1, 2, 1));
  EXPECT_EQ(s1, 2.0);
  const auto [p2, s2] = project_point_to_plane_signed({1, 2, 3}, {0, 0, 1}, {0, 0, -1});
  EXPECT_EQ(p2, Vec3d(1, 2, 1));
  EXPECT_EQ(s2, -2.0);
  // Only the plane's height matters: moving its reference point sideways to (5, 5, 1) gives the
  // same foot.
  EXPECT_EQ(project_point_to_plane({1, 2, 3}, {5, 5, 1}, {0, 0, 1}), Vec3d(1, 2, 1));
  expect_vec_near(project_point_to_plane({1, 1, 0}, {0, 0, 0}, Vec3d(1, 1, 0).normalized()),
                  {0, 0, 0});
}

TEST(MathGeometryLine, PointLineDistanceFootAndDirection) {
  const Vec3d O(0, 0, 0), X(1, 0, 0);
  EXPECT_EQ(point_line_distance(O, X, {0, 3, 4}), 5.0);
  Vec3d foot;
  EXPECT_EQ(point_line_closest_point(O, X, {7, 3, 4}, foot), 5.0);
  EXPECT_EQ(foot, Vec3d(7, 0, 0));
  // For a point on the line the distance is 0 and the foot is still written.
  EXPECT_EQ(point_line_closest_point({1, 1, 1}, {0, 0, 1}, {1, 1, -4}, foot), 0.0);
  EXPECT_EQ(foot, Vec3d(1, 1, -4));

  struct Case {
    Vec3d point;
    Vec3d expected;
  };
  // The expected vector is a unit vector from the point towards the line. Close to the line it
  // becomes zero instead of a direction made out of rounding noise.
  const Case cases[] = {
      {{0, 3, 4}, {0, -0.6, -0.8}}, {{5, 0, 0}, {0, 0, 0}},  // on the line
      {{2, 1e-11, 0}, {0, 0, 0}},                            // squared distance 1e-22 < 1e-20
      {{2, 1e-9, 0}, {0, -1, 0}},                            // squared distance 1e-18
      {{-3, 0, -2}, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    expect_vec_near(point_to_line_direction(O, X, c.point), c.expected);
    // Held to the same sign as the call above, so the two functions are interchangeable here.
    expect_vec_near(line_to_point_direction(O, X, c.point), c.expected);
  }
}

TEST(MathGeometryCylinder, DirectionToLineFollowsTheOrientationFlag) {
  const Vec3d axis_point(0, 0, 0), axis(0, 0, 1);
  EXPECT_EQ(DirectionToLine({2, 0, 7}, axis_point, axis, true), Vec3d(1, 0, 0));
  EXPECT_EQ(DirectionToLine({2, 0, 7}, axis_point, axis, false), Vec3d(-1, 0, 0));
  // The offset from the axis point is (3, 4, 5); removing its part along the axis leaves (3, 4,
  // 0), of length 5.
  expect_vec_near(DirectionToLine({4, 5, 3}, {1, 1, -2}, {0, 0, 1}, true), {0.6, 0.8, 0});
  // On the axis there is no direction and the result is NaN, unlike point_to_line_direction, which
  // gives zero. Callers must keep such points out.
  const Vec3d on_axis = DirectionToLine({0, 0, 3}, axis_point, axis, true);
  EXPECT_TRUE(std::isnan(on_axis.x));

  // From a cylinder's surface record: its axis point, axis and normal sense are read.
  struct CylinderRecord {
    int type = 2;
    Vec3d origin{0, 0, 0};
    Vec3d axis{0, 0, 1};
    double radius = 2.0;
    double second_radius = 0.0;
    // Takes the place of the orientation flag: true gives the direction away from the axis.
    bool reversed = true;
  };
  CylinderRecord cylinder;
  EXPECT_EQ(DirectionToLine({2, 0, 7}, cylinder), Vec3d(1, 0, 0));
  cylinder.reversed = false;
  EXPECT_EQ(DirectionToLine({2, 0, 7}, cylinder), Vec3d(-1, 0, 0));
  cylinder.origin = {1, 1, -2};
  expect_vec_near(DirectionToLine({4, 5, 3}, cylinder), {-0.6, -0.8, 0});
}

TEST(MathGeometryQuadratic, RootsFollowTheDiscriminantThresholds) {
  struct Case {
    double a, b, c;
    std::vector<double> roots;
  };
  const double r = std::sqrt(1.6e-10) / 2;
  // The root with the minus sign before the square root comes first, so the order depends on the
  // sign of a: for -1, 3, -2 it is (-3 - 1) / -2 = 2, then (-3 + 1) / -2 = 1. The band counted as
  // zero is lopsided: -4e-6 still gives one root, while +1.6e-10 already gives two.
  const Case cases[] = {
      {1, -3, 2, {1, 2}},      {1, 2, 1, {-1}},
      {1, 0, 1, {}},           {-1, 3, -2, {2, 1}},  // descending for a < 0
      {1, 0, -4e-11, {-r, r}},                       // discriminant 1.6e-10
      {1, 0, 1e-6, {0}},                             // discriminant -4e-6 counts as zero
      {1, 0, 3e-6, {}},                              // discriminant -1.2e-5 is below the band
      {1, 0, -2.4e-11, {0}},                         // discriminant 9.6e-11 is a tangent
  };
  for (const Case& c : cases) {
    const std::vector<double> got = solve_quadratic(c.a, c.b, c.c);
    // Must stop the test on a mismatch, because the loop below indexes the expected roots by the
    // size of the result.
    ASSERT_EQ(got.size(), c.roots.size()) << c.a << " " << c.b << " " << c.c;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.roots[i], 1e-15);
  }
}

TEST(MathGeometryCylinder, LineCylinderIntersectionPicksTheNearerRoot) {
  const Vec3d C(0, 0, 0), A(0, 0, 1);
  struct Case {
    Vec3d point;
    Vec3d direction;
    std::optional<Vec3d> expected;
  };
  // Nearer means the smaller absolute parameter, so for roots -6 and -4 the hit is 5 - 4 = 1. In
  // the last row the slanted line travels 2 in y to reach the surface and so rises 2 * 0.0141 =
  // 0.0282.
  const Case cases[] = {
      {{-5, 0, 0}, {1, 0, 0}, Vec3d(-1, 0, 0)},  // roots 4 and 6
      {{0, 0, 0}, {1, 0, 0}, Vec3d(1, 0, 0)},    // roots -1 and 1 tie: the second
      {{0, 0, 0}, {0, 0, 1}, std::nullopt},      // along the axis
      {{5, 0, 0}, {1, 0, 0}, Vec3d(1, 0, 0)},    // roots -6 and -4: behind the point
      {{-5, 1, 3}, {1, 0, 0}, Vec3d(0, 1, 3)},   // tangent
      {{-5, 2, 0}, {1, 0, 0}, std::nullopt},     // miss
      {{0, -3, 0}, Vec3d(0, 1, 0.0141) / Vec3d(0, 1, 0.0141).length(), Vec3d(0, -1, 0.0282)},
  };
  for (const Case& c : cases) {
    const std::optional<Vec3d> hit = line_cylinder_intersection(c.point, c.direction, C, A, 1.0);
    ASSERT_EQ(hit.has_value(), c.expected.has_value()) << c.point.x << " " << c.point.y;
    if (hit) expect_vec_near(*hit, *c.expected, 1e-9);
  }
  // 0.9999 band: a line nearly along the axis is rejected.
  const Vec3d steep = Vec3d(0.01, 0, 1).normalized();  // cos = 0.99995
  // This line would reach the surface at x = -1 after climbing 400 units, so it is the angle test
  // that turns it away, not a miss.
  EXPECT_FALSE(line_cylinder_intersection({-5, 0, 0}, steep, C, A, 1.0).has_value());
}

TEST(MathGeometrySphere, LineAndRayHitsIgnoreWhichSideTheSphereIsOn) {
  const Vec3d O(0, 0, 0), X(1, 0, 0);
  struct Case {
    Vec3d centre;
    double radius;
    bool expected;
  };
  const Case cases[] = {
      {{-5, 0, 0}, 1, true},                           // behind the origin
      {{5, 2, 0}, 1, false},    {{5, 1, 0}, 1, true},  // tangent
      {{5, 0, 3}, 2.99, false}, {{0, 0, 0}, 0.5, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(line_hits_sphere(O, X, c.centre, c.radius), c.expected);
    EXPECT_EQ(ray_hits_sphere(O, X, c.centre, c.radius), c.expected);
  }
  // A NaN makes the line test true; the ray test asks for a non-negative value.
  EXPECT_TRUE(line_hits_sphere(O, X, {kNaN, 0, 0}, 1));
  // Rejecting negative values lets NaN through, while requiring a non-negative value stops it, so
  // swapping one form of comparison for the other would change these results.
  EXPECT_FALSE(ray_hits_sphere(O, X, {kNaN, 0, 0}, 1));
}

TEST(MathGeometryAxis, RotationAxisBetweenDirections) {
  struct Case {
    Vec3d from;
    Vec3d to;
    Vec3d expected;
  };
  // Ordinary rows give the normalised cross product of from and to. The parallel rows fit one
  // rule: set the smallest component of from to zero, swap the other two and negate the later one.
  // So (1, 1, 0) gives (1, -1, 0) before normalising.
  const Case cases[] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
      {{0, 0, 1}, {0, 0, -1}, {0, 1, 0}},      // opposite: perpendicular of `from`
      {{2, 0, 0}, {1, 0.001, 0}, {0, 0, -1}},  // d = 0.9999995 counts as parallel
      {{0, 0, 3}, {0, 0, 1}, {0, 1, 0}},
      {{0, 2, 0}, {0, -5, 0}, {0, 0, -1}},  // x and z tie as smallest: x is taken
      {{1, 1, 0}, {1, 1, 0.01}, Vec3d(1, -1, 0).normalized()},  // d = 0.999975: parallel
      {{1, 0, 0}, {1, 0, 1}, {0, -1, 0}},
  };
  for (const Case& c : cases) {
    expect_vec_near(rotation_axis(c.from, c.to), c.expected);
  }
}

TEST(MathGeometryAxis, PerpendicularPairFormsARightHandedFrame) {
  const auto [u, v] = perpendicular_pair({0, 0, 1});
  EXPECT_EQ(u, Vec3d(0, 1, 0));
  EXPECT_EQ(v, Vec3d(-1, 0, 0));

  const Vec3d dirs[] = {{0, 0, 5}, {1, 2, 3}, {-3, 0.5, 0.1}, {0.2, -4, 1}, {1, 1, 1}};
  for (const Vec3d& d : dirs) {
    const auto [a, b] = perpendicular_pair(d);
    EXPECT_NEAR(a.length(), 1.0, 1e-12);
    EXPECT_NEAR(b.length(), 1.0, 1e-12);
    EXPECT_NEAR(Vec3d::dot(a, d), 0.0, 1e-12);
    EXPECT_NEAR(Vec3d::dot(b, d), 0.0, 1e-12);
    // The order is first, second, direction; swapping the pair would give the opposite direction.
    expect_vec_near(Vec3d::cross(a, b), d.normalized());
  }
}

TEST(MathGeometryRounding, RoundsHalvesAwayFromZero) {
  struct Case {
    double x;
    unsigned n;
    double expected;
  };
  // 2.5 going to 3 rules out rounding halves to even, which would give 2.
  const Case cases[] = {
      {1.23456, 3, 1.235},      {2.5, 0, 3},     {-1.5, 0, -2},     {-2.345678, 2, -2.35},
      {0.1234567, 6, 0.123457}, {12.0, 9, 12.0}, {1.5e-10, 9, 0.0}, {123.456, 1, 123.5},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(round_to_decimals(c.x, c.n), c.expected) << c.x << " " << c.n;
  }
  // Ten or more decimals do not wrap the power of ten around.
  EXPECT_DOUBLE_EQ(round_to_decimals(0.12345678901234, 12), 0.123456789012);
  // 10^25 does not fit in a 64-bit integer either; here the input must come back exactly.
  EXPECT_EQ(round_to_decimals(0.1, 25), 0.1);
}
