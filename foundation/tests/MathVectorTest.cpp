/*
 * Pins down the exact arithmetic of the small vector types: their memory layout, angles,
 * normalisation, indexing, comparison and text output. Much of it concerns edge cases where
 * similar operations differ, such as normalising with and without a test for short vectors, or
 * dividing by a reciprocal against dividing directly. Exact comparisons are used where the
 * rounding itself is part of the rule, and tolerances elsewhere.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <type_traits>

#include "foundation/math/Vector.h"

using namespace KestMath;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

// Vertex arrays and stored records copy these types as raw components.
static_assert(sizeof(Vec3f) == 3 * sizeof(float) && std::is_trivially_copyable_v<Vec3f>);
static_assert(sizeof(Vec3d) == 3 * sizeof(double) && std::is_trivially_copyable_v<Vec3d>);
static_assert(sizeof(Vec2d) == 2 * sizeof(double) && std::is_standard_layout_v<Vec2d>);
static_assert(sizeof(Vec4f) == 4 * sizeof(float) && sizeof(Vec3i) == 3 * sizeof(int32_t));

// Angles run counter-clockwise from +x, from 0 up to just below 2*pi, so -y gives 3*pi/2 and not
// -pi/2. A vector too short to have a direction, such as (1e-6, 0), gives -1, which no real angle
// can be.
TEST(MathVector2, PolarAngleCoversTheQuadrantsAndShortVectors) {
  struct Case {
    Vec2d v;
    double expected;
  };
  const Case cases[] = {
      {{1, 0}, 0.0},     {{0, 1}, kPi / 2}, {{-1, 0}, kPi}, {{0, -1}, 3 * kPi / 2},
      {{1e-6, 0}, -1.0}, {{0, 0}, -1.0},    {{5, 0}, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(c.v.polar_angle(), c.expected, 1e-12) << c.v.x << "," << c.v.y;
  }
  // Just below +x the angle is close to 2*pi but never above 2*pi - 1e-8.
  const double a = Vec2d(1, -1e-12).polar_angle();
  // The raw angle, 2*pi - 1e-12, lies above the limit of 2*pi - 1e-8 and so becomes 0. The next
  // vector's angle, about 2*pi - 1e-6, lies below it and is kept.
  EXPECT_EQ(a, 0.0);
  const double b = Vec2d(1, -1e-6).polar_angle();
  EXPECT_GT(b, 6.28);
  EXPECT_LE(b, 6.283185297179586);
}

// The turn is measured from other to self: with self (0, 1) and other (1, 0) it is pi/2, and
// swapping them gives 3*pi/2. The range leaves out 0 and includes 2*pi.
TEST(MathVector2, AngleToIsCounterClockwiseTurnInHalfOpenRange) {
  struct Case {
    Vec2d self;
    Vec2d other;
    double expected;
  };
  const Case cases[] = {
      {{1, 0}, {1, 0}, 2 * kPi},  // equal directions give 2*pi, not 0
      {{0, 1}, {1, 0}, kPi / 2}, {{1, 0}, {0, 1}, 3 * kPi / 2},
      {{-1, 0}, {1, 0}, kPi},    {{2, 2}, {1, 1}, 2 * kPi},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(c.self.angle_to(c.other), c.expected, 1e-12);
  }
}

TEST(MathVector2, LengthDistanceAndNormalisation) {
  EXPECT_EQ(Vec2d(3, 4).length(), 5.0);
  EXPECT_EQ(Vec2d(1, 1).distance(Vec2d(4, 5)), 5.0);
  Vec2d v(3, 4);
  // The return value is the length before scaling, so a caller gets both from one call.
  EXPECT_EQ(v.normalize(), 5.0);
  EXPECT_DOUBLE_EQ(v.x, 0.6);
  EXPECT_DOUBLE_EQ(v.y, 0.8);
  EXPECT_EQ(Vec2d(0, -2).normalized(), Vec2d(0, -1));
  // No zero test: a zero vector turns into NaN.
  EXPECT_TRUE(std::isnan(Vec2d(0, 0).normalized().x));
  const float lf = Vec2f(3.0f, 4.0f).length();
  EXPECT_EQ(lf, 5.0f);
}

// Below the threshold both functions report length 0 along with the zero direction, not the true
// small length: (0, 0, 9.9e-6) gives 0. The loop holds the two functions to the same results.
TEST(MathVector3, NormaliseSafeAndDirectionAndLengthUseTheShortVectorThreshold) {
  struct Case {
    Vec3d v;
    Vec3d direction;
    double length;
  };
  const Case cases[] = {
      {{1e-6, 0, 0}, {0, 0, 0}, 0.0}, {{0, 0, 9.9e-6}, {0, 0, 0}, 0.0},
      {{0, 0, 2}, {0, 0, 1}, 2.0},    {{3, 4, 0}, {0.6, 0.8, 0}, 5.0},
      {{0, 0, 0}, {0, 0, 0}, 0.0},
  };
  for (const Case& c : cases) {
    const auto [dir, len] = c.v.direction_and_length();
    EXPECT_TRUE(dir.equals_within(c.direction, 1e-15)) << c.v.x << "," << c.v.y << "," << c.v.z;
    EXPECT_EQ(len, c.length);

    Vec3d w = c.v;
    EXPECT_EQ(w.normalize_safe(), c.length);
    EXPECT_TRUE(w.equals_within(c.direction, 1e-15));
  }
  // The threshold is the length 1e-5 itself: exactly 1e-5 is normalised.
  Vec3d edge(1e-5, 0, 0);
  EXPECT_EQ(edge.normalize_safe(), 1e-5);
  EXPECT_EQ(edge, Vec3d(1, 0, 0));
}

TEST(MathVector3, PlainNormalisationAndDivisionHaveNoZeroTest) {
  Vec3d v(0, 0, 0);
  v.normalize();
  EXPECT_TRUE(std::isnan(v.x));
  EXPECT_TRUE(std::isnan(Vec3d(0, 0, 0).normalized().z));
  // The divisor's reciprocal is infinity, so each component is multiplied by it and keeps its
  // sign.
  const Vec3d q = Vec3d(1, -1, 0) / 0.0;
  EXPECT_EQ(q.x, std::numeric_limits<double>::infinity());
  EXPECT_EQ(q.y, -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(q.z));  // 0 * inf

  const Vec3f nf = Vec3f(0.0f, 3.0f, 4.0f).normalized();
  EXPECT_EQ(nf.y, 0.6f);
  EXPECT_EQ(nf.z, 0.8f);
}

TEST(MathVector3, NormalisedOrZeroKeepsOnlyTheZeroVectorAtZero) {
  EXPECT_EQ(Vec3d(0, 0, 0).normalized_or_zero(), Vec3d(0, 0, 0));
  const Vec3d n = Vec3d(0, 3, 4).normalized_or_zero();
  // Written as a product with the reciprocal because the comparison is exact: 3 * (1.0 / 5.0) is
  // 0.6000000000000001 in doubles, not 0.6.
  EXPECT_EQ(n.y, 3 * (1.0 / 5.0));
  EXPECT_EQ(n.z, 4 * (1.0 / 5.0));
  // Far below the safe normalisation's threshold, still a unit vector.
  EXPECT_DOUBLE_EQ(Vec3d(1e-9, 0, 0).normalized_or_zero().x, 1.0);
}

TEST(MathVector3, DivisionMultipliesByTheReciprocalWhileDivideAssignDivides) {
  // 1/3 is not exact, so x * (1/3) and x / 3 can differ in the last bit.
  const Vec3d v(1.0, 2.0, 7.0);
  const Vec3d by_reciprocal = v / 3.0;
  const double r = 1.0 / 3.0;
  EXPECT_EQ(by_reciprocal, Vec3d(1.0 * r, 2.0 * r, 7.0 * r));
  Vec3d w = v;
  w /= 3.0;
  EXPECT_EQ(w, Vec3d(1.0 / 3.0, 2.0 / 3.0, 7.0 / 3.0));
  EXPECT_NE(7.0 * r, 7.0 / 3.0);  // the two rules really differ for this value
}

TEST(MathVector3, IndexAccessMapsEveryIndexAboveOneToZ) {
  Vec3d v(1, 2, 3);
  EXPECT_EQ(v.at(0), 1);
  EXPECT_EQ(v.at(1), 2);
  EXPECT_EQ(v.at(2), 3);
  EXPECT_EQ(v.at(7), 3);
  // The cast gives the largest size_t, so an index of -1 also lands on z instead of reading before
  // the vector.
  EXPECT_EQ(v.at(static_cast<std::size_t>(-1)), 3);
  v[0] = 10;
  v[99] = 30;
  EXPECT_EQ(v, Vec3d(10, 2, 30));
}

TEST(MathVector3, EqualityWithinToleranceIsInclusiveAndExactEqualityRejectsNaN) {
  struct Case {
    Vec3d a;
    Vec3d b;
    double tolerance;
    bool expected;
  };
  // 0.5 is exact in binary, so a difference equal to the tolerance really tests the boundary. NaN
  // fails even with a wide tolerance, because comparisons with it are false.
  const Case cases[] = {
      {{1, 2, 3}, {1, 2, 3}, 0.0, true},     {{0, 0, 0}, {0.5, 0, 0}, 0.5, true},
      {{0, 0, 0}, {0.5, 0, 0}, 0.4, false},  {{0, 0, 0}, {0, 0, -0.5}, 0.5, true},
      {{0, 0, 0}, {0, -0.6, 0}, 0.5, false}, {{kNaN, 0, 0}, {0, 0, 0}, 1.0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a.equals_within(c.b, c.tolerance), c.expected);
    EXPECT_EQ(c.b.equals_within(c.a, c.tolerance), c.expected);
  }
  const Vec3d n(kNaN, 0, 0);
  EXPECT_FALSE(n == n);
  EXPECT_TRUE(Vec3d(0.0, 1, 2) == Vec3d(-0.0, 1, 2));
}

TEST(MathVector3, CrossDotAndWidening) {
  EXPECT_EQ(Vec3d::cross(Vec3d(1, 0, 0), Vec3d(0, 1, 0)), Vec3d(0, 0, 1));
  EXPECT_EQ(Vec3d::cross(Vec3d(0, 1, 0), Vec3d(1, 0, 0)), Vec3d(0, 0, -1));
  EXPECT_EQ(Vec3d::cross(Vec3d(1, 2, 3), Vec3d(4, 5, 6)), Vec3d(-3, 6, -3));
  EXPECT_EQ(Vec3d::dot(Vec3d(1, 2, 3), Vec3d(4, -5, 6)), 12.0);
  EXPECT_EQ(Vec3f::dot(Vec3f(1, 2, 3), Vec3f(1, 1, 1)), 6.0f);
  // Widening keeps the float's value, about 0.100000001, which is not the double 0.1.
  EXPECT_EQ(Vec3d::from_float(Vec3f(0.1f, 2.0f, -3.0f)),
            Vec3d(static_cast<double>(0.1f), 2.0, -3.0));
}

TEST(MathVector3, WideWritersUseSeparatorsAndStreamFormatting) {
  std::wostringstream out;
  write_vec3(out, Vec3d(1, 2.5, -3));
  out << L" ";
  write_vec3i(out, Vec3i(1, -2, 3));
  out << L" ";
  write_uint3(out, 4, 5, 6);
  EXPECT_EQ(out.str(), L"(1/2.5/-3) (1/-2/3) (4, 5, 6)");

  std::wostringstream six;
  // Default stream precision is six significant digits, so 1234567 switches to exponent form and
  // loses its last digit.
  write_vec3(six, Vec3d(1.0 / 3.0, 1234567.0, 0));
  EXPECT_EQ(six.str(), L"(0.333333/1.23457e+06/0)");
  // The writers return the stream so calls chain.
  std::wostringstream chained;
  write_vec3i(chained, Vec3i(0, 0, 0)) << L"!";
  EXPECT_EQ(chained.str(), L"(0/0/0)!");
}
