/*
 * Checks the geometry of a path that runs over one plane and crosses to a second. Two normals give
 * axes at the line where the planes meet, a ray and a plane give a frame placed on that line, and
 * a frame with two directions and a width gives the bridge that cuts the corner. The fixtures use
 * a horizontal floor and a wall at x = 2, so expected values can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "electrics/src/Kernels/CrossingFrame.h"

namespace {

using namespace KestElectrics;
using KestGeometry::kest_Face;
using KestGeometry::kest_Halfedge;
using KestGeometry::kest_Vertex;
using KestGeometry::Vec3;

const double kHalfRoot2 = std::sqrt(0.5);

bool close(const Vec3& a, const Vec3& b, double tol = 1e-12) { return (a - b).length() <= tol; }

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

TEST(CrossingFrameAxes, OrthonormalAxesInBothPlanes) {
  struct Case {
    Vec3 p, q;
  };
  // The third pair is not perpendicular (p . q = 0.8). Its e1 and e2 have a dot product of
  // magnitude 0.8 too, which is why the loop never expects those two to be square to each other.
  const std::vector<Case> cases = {
      {{0, 0, 1}, {1, 0, 0}},
      {{0, 0, 1}, {-1, 0, 0}},
      {{0, 0, 1}, {0, 0.6, 0.8}},
      {{0.6, 0, 0.8}, {0, -1, 0}},
  };
  for (const Case& c : cases) {
    const auto axes = crossing_frame_axes(c.p, c.q);
    ASSERT_TRUE(axes.has_value());
    EXPECT_NEAR(axes->e0.length(), 1.0, 1e-12);
    EXPECT_NEAR(axes->e1.length(), 1.0, 1e-12);
    EXPECT_NEAR(axes->e2.length(), 1.0, 1e-12);
    EXPECT_NEAR(Vec3::dot(axes->e0, c.p), 0.0, 1e-12);
    EXPECT_NEAR(Vec3::dot(axes->e0, c.q), 0.0, 1e-12);
    EXPECT_NEAR(Vec3::dot(axes->e1, c.q), 0.0, 1e-12);  // in the second plane
    EXPECT_NEAR(Vec3::dot(axes->e2, c.p), 0.0, 1e-12);  // in the first plane
    EXPECT_NEAR(Vec3::dot(axes->e1, axes->e0), 0.0, 1e-12);
    EXPECT_NEAR(Vec3::dot(axes->e2, axes->e0), 0.0, 1e-12);
  }
  // The checks above hold for either sign of an axis, so this pins the signs: e0 follows p x q,
  // here (0, 0, 1) x (-1, 0, 0) = (0, -1, 0). The pair repeats the table's second row, whose
  // ASSERT ends the test before an empty result is dereferenced here.
  const auto floor_wall = crossing_frame_axes(Vec3(0, 0, 1), Vec3(-1, 0, 0));
  EXPECT_TRUE(close(floor_wall->e0, Vec3(0, -1, 0)));
  EXPECT_TRUE(close(floor_wall->e1, Vec3(0, 0, 1)));
  EXPECT_TRUE(close(floor_wall->e2, Vec3(-1, 0, 0)));
}

TEST(CrossingFrameAxes, ParallelNormalsHaveNoMeetingLine) {
  EXPECT_FALSE(crossing_frame_axes(Vec3(0, 0, 1), Vec3(0, 0, 1)).has_value());
  EXPECT_FALSE(crossing_frame_axes(Vec3(0, 0, 1), Vec3(0, 0, -1)).has_value());
}

// A floor face (normal +z) with a ray along +x from `origin`.
struct FloorRay {
  kest_Face floor;
  FaceRay ray;

  explicit FloorRay(const Vec3& origin = Vec3(0, 0, 0), const Vec3& direction = Vec3(1, 0, 0)) {
    floor.normal = Vec3(0, 0, 1);
    // Points into this same object, so a copied FloorRay would still refer to the floor of its
    // source. Build it in place.
    ray.face = &floor;
    ray.origin = origin;
    ray.direction = direction;
  }
};

TEST(CrossingFrameOfRay, PointDistanceAndValidity) {
  struct Case {
    const char* name;
    Vec3 origin, direction, plane_point, q;
    bool valid;
    Vec3 point;
    double distance;
  };
  // The distance is signed along the ray, hence -3 for the wall behind. For the slanted wall it is
  // ((4, 0, 0) - (0, 1, 0)) . q / (direction . q) = -2.4 / -0.6 = 4.
  const std::vector<Case> cases = {
      {"wall ahead", {0, 0, 0}, {1, 0, 0}, {2, 5, 5}, {-1, 0, 0}, true, {2, 0, 0}, 2.0},
      {"wall behind", {0, 0, 0}, {1, 0, 0}, {-3, 0, 0}, {1, 0, 0}, true, {-3, 0, 0}, -3.0},
      {"slanted wall", {0, 1, 0}, {1, 0, 0}, {4, 0, 0}, {-0.6, 0, 0.8}, true, {4, 1, 0}, 4.0},
      {"ray parallel to the plane", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}, false, {}, 0.0},
      // The ray leaves its face, but the planes are parallel: no meeting line.
      {"plane parallel to the face", {0, 0, 0}, {0.6, 0, 0.8}, {0, 0, 4}, {0, 0, -1}, false, {}, 0.0},
  };
  for (const Case& c : cases) {
    const FloorRay f(c.origin, c.direction);
    const CrossingFrame frame = crossing_frame_of_ray(f.ray, c.plane_point, c.q);
    EXPECT_EQ(frame.is_valid(), c.valid) << c.name;
    if (!c.valid) {
      EXPECT_EQ(frame.distance(), CrossingFrame::kInvalidDistance) << c.name;
      continue;
    }
    EXPECT_TRUE(close(frame.point(), c.point)) << c.name;
    EXPECT_NEAR(frame.distance(), c.distance, 1e-12) << c.name;
    EXPECT_TRUE(finite(frame.e0()) && finite(frame.e1()) && finite(frame.e2())) << c.name;
  }
}

TEST(CrossingCoefficients, FromTheAxesAndTheDirection) {
  const FloorRay f;
  // The slanted wall keeps a away from zero, so c2 and the a * a * b * b term of c3 matter: |a| =
  // 0.8 and b = 0.8 give c0 = 0.36 and c3 = 0.4096 + 0.36 = 0.7696.
  const CrossingFrame frame = crossing_frame_of_ray(f.ray, Vec3(2, 0, 0), Vec3(-0.6, 0, 0.8));
  const Vec3 d = Vec3(0.6, -0.8, 0);
  const double a = Vec3::dot(frame.e1(), frame.e2());
  const double b = Vec3::dot(frame.e0(), d);
  const CrossingCoefficients c = crossing_coefficients(frame, d);
  EXPECT_DOUBLE_EQ(c.c0, 1 - b * b);
  EXPECT_DOUBLE_EQ(c.c1, b);
  EXPECT_DOUBLE_EQ(c.c2, a);
  EXPECT_DOUBLE_EQ(c.c3, a * a * b * b + 1 - b * b);
  EXPECT_NEAR(b, 0.8, 1e-12);
}

// Floor (normal +z) meeting a wall at x = 2 (normal -x); the path runs along +x from the
// origin, the bridge leaves up the wall (u = +z).
struct FloorWall {
  FloorRay f;
  // Must stay declared after f: members are initialised in declaration order, and this one is
  // computed from f.ray.
  CrossingFrame frame;

  explicit FloorWall(const Vec3& origin = Vec3(0, 0, 0), const Vec3& direction = Vec3(1, 0, 0))
      : f(origin, direction), frame(crossing_frame_of_ray(f.ray, Vec3(2, 0, 0), Vec3(-1, 0, 0))) {}
};

TEST(BridgeAcrossCrossing, FortyFiveDegreeBridgeInAStep) {
  const FloorWall w;
  // The width 1 is the hypotenuse of a right triangle with equal legs on floor and wall, each
  // 0.7071. The landing is thus at x = 1.2929, which is also the length of path left from the
  // origin.
  const CrossingBridge bridge = bridge_across_crossing(w.frame, Vec3(0, 0, 1), Vec3(1, 0, 0), 1.0, 10.0);
  ASSERT_TRUE(bridge.found);
  EXPECT_TRUE(close(bridge.landing, Vec3(2 - kHalfRoot2, 0, 0)));
  EXPECT_TRUE(close(bridge.bridge_point, Vec3(2, 0, kHalfRoot2)));
  EXPECT_TRUE(close(bridge.direction, Vec3(0, 0, 1)));
  EXPECT_NEAR(bridge.remaining, 2 - kHalfRoot2, 1e-12);
  EXPECT_NEAR((bridge.landing - bridge.bridge_point).length(), 1.0, 1e-12);
}

TEST(BridgeAcrossCrossing, Refusals) {
  struct Case {
    const char* name;
    Vec3 origin, d, u;
    double width, max_remaining;
    bool found;
  };
  const double tilt_ok = 0.1;     // bridge 1.0488 x the width
  const double tilt_over = 0.11;  // 1.0536 x
  // Starting at x = 1.5 leaves the landing at 1.2929 behind the start, and a maximum of 1.2 falls
  // short of the 1.2929 that remain. Tilting u by t towards +x stretches the bridge to sqrt(1 + t)
  // widths, so the 5 % limit falls between 0.1 and 0.11.
  const std::vector<Case> cases = {
      {"reference", {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 1.0, 10.0, true},
      {"landing behind the start", {1.5, 0, 0}, {1, 0, 0}, {0, 0, 1}, 1.0, 10.0, false},
      {"landing farther than the maximum", {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 1.0, 1.2, false},
      {"landing right at the maximum", {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 1.0, 2 - kHalfRoot2 + 1e-9, true},
      {"up to 5 % longer", {0, 0, 0}, {1, 0, 0}, {tilt_ok, 0, std::sqrt(1 - tilt_ok * tilt_ok)}, 1.0, 10.0, true},
      {"more than 5 % longer", {0, 0, 0}, {1, 0, 0}, {tilt_over, 0, std::sqrt(1 - tilt_over * tilt_over)}, 1.0, 10.0, false},
  };
  for (const Case& c : cases) {
    const FloorWall w(c.origin, Vec3(1, 0, 0));
    // The table lists d before u, while the call takes u first; both are Vec3, so a swap would
    // still compile.
    const CrossingBridge bridge = bridge_across_crossing(w.frame, c.u, c.d, c.width, c.max_remaining);
    EXPECT_EQ(bridge.found, c.found) << c.name;
  }
}

TEST(BridgeAcrossCrossing, DirectionAlongTheMeetingLine) {
  const FloorWall w;
  // e0 is -y: |b| above 0.9999999 never bridges.
  const std::vector<Vec3> directions = {Vec3(0, 1, 0), Vec3(0, -1, 0),
                                        Vec3(std::sqrt(1 - 0.99999995 * 0.99999995), -0.99999995, 0)};
  for (const Vec3& d : directions) {
    EXPECT_FALSE(bridge_across_crossing(w.frame, Vec3(0, 0, 1), d, 1.0, 10.0).found);
  }
  // Just under the limit, 1 - b * b is about 4e-7. Either outcome is accepted, as long as a found
  // bridge has finite points.
  const Vec3 just_inside(std::sqrt(1 - 0.9999998 * 0.9999998), -0.9999998, 0);
  const CrossingBridge bridge = bridge_across_crossing(w.frame, Vec3(0, 0, 1), just_inside, 1e-4, 1e9);
  EXPECT_TRUE(!bridge.found || (finite(bridge.landing) && finite(bridge.bridge_point)));
}

TEST(BridgeAcrossCrossing, InvalidFrameNeverBridges) {
  const FloorRay f;
  const CrossingFrame frame = crossing_frame_of_ray(f.ray, Vec3(0, 1, 0), Vec3(0, 1, 0));
  ASSERT_FALSE(frame.is_valid());
  // With the sentinel itself as the maximum, comparing the frame's distance with the maximum would
  // not refuse it; the refusal has to come from the frame being invalid.
  const double max = CrossingFrame::kInvalidDistance;
  EXPECT_FALSE(bridge_across_crossing(frame, Vec3(0, 0, 1), Vec3(1, 0, 0), 1.0, max).found);
}

TEST(BridgeAcrossCrossing, RoundingPastFlatGivesNoBridgeWithUndefinedPoints) {
  // A unit vector whose dot product with itself rounds above 1: the planes' in-plane
  // directions coincide, and the square roots' arguments come out just below zero.
  const Vec3 v(0.8634194015486624, 0.002385484503520237, 0.5044811656474733);
  // Guards the input: if the product did not round above 1, the test would no longer reach the
  // case it is for.
  ASSERT_GT(Vec3::dot(v, v), 1.0);
  CrossingAxes axes;
  axes.e0 = Vec3::cross(v, Vec3(0, 1, 0)).normalized();
  axes.e1 = v;
  axes.e2 = v;
  const CrossingFrame frame(axes, Vec3(2, 0, 0), 2.0);
  const Vec3 d = v;
  const CrossingBridge bridge = bridge_across_crossing(frame, Vec3(0, 0, 1), d, 1.0, 10.0);
  EXPECT_FALSE(bridge.found);
}

// A face with normal n whose first vertex lies at q.
struct PlaneFace {
  kest_Vertex vertex;
  kest_Halfedge halfedge;
  kest_Face face;

  PlaneFace(const Vec3& q, const Vec3& n) {
    vertex.position = q;
    // Linked to sibling members by address, so a copy would still refer to the vertex of its
    // source.
    halfedge.origin = &vertex;
    face.halfedge = &halfedge;
    face.normal = n;
  }
};

TEST(ReachesFaceWithin, HitParameterAgainstTheWidthBound) {
  // Floor (u = +z), wall at x = 2 (normal -x): hit at 2; a = 0, b = 0, r = 2: bound x / sqrt 2.
  const PlaneFace wall(Vec3(2, 7, 3), Vec3(-1, 0, 0));
  struct Case {
    const char* name;
    double width;
    Vec3 d, u;
    bool expected;
  };
  // Width 3.0 gives a bound of 2.1213, past the hit at 2, while 2.8 gives 1.9799, short of it.
  // Widths of 100 and 1e9 are ample, so those rows fail on an angle alone: the nearly parallel
  // hit, at 2 / 0.000009 = 222222, is well within its bound. A hit at -2 passes, as there is no
  // lower limit.
  const std::vector<Case> cases = {
      {"within", 3.0, {1, 0, 0}, {0, 0, 1}, true},
      {"too narrow", 2.8, {1, 0, 0}, {0, 0, 1}, false},
      {"direction parallel to the face", 100.0, {0, 1, 0}, {0, 0, 1}, false},
      {"nearly parallel, within 1e-5", 1e9, {0.000009, std::sqrt(1 - 0.000009 * 0.000009), 0}, {0, 0, 1}, false},
      {"face behind", 3.0, {-1, 0, 0}, {0, 0, 1}, true},
      {"first normal parallel to the face's", 100.0, {1, 0, 0}, {-1, 0, 0}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reaches_face_within(c.width, Vec3(0, 0, 0), c.d, c.u, wall.face), c.expected) << c.name;
  }
}

}  // namespace
