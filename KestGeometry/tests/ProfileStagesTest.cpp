// Radial profile stages of screws and springs: the welding pool, face projection into the
// profile half-plane, segment splitting, loop tracing and simplification.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "KestGeometry/src/BodyContact/SpecialPartStages.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/RevolvedSolids.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace KestGeometryTest {
namespace {

using namespace KestGeometry;
using KestMath::Vec2d;
using KestMath::Vec3d;

const AxisFrame kZAxis{Vec3d(0, 0, 0), Vec3d(0, 0, 1), Vec3d(1, 0, 0), Vec3d(0, 1, 0)};

TEST(PointPool, GridSizesAndWeldingTolerance) {
  struct Case {
    const char* name;
    Vec2d min, max;
    uint32_t columns, rows;
    int32_t search_columns, search_rows;
  };
  const int32_t lowest = std::numeric_limits<int32_t>::min();
  const Case cases[] = {
      {"3 x 20", {0, 0}, {3, 20}, 50, 331, 1, 1},
      {"zero width", {0, 0}, {0, 20}, 1, 16385, lowest + 1, 9},
      {"single point", {2, 2}, {2, 2}, 1, 1, lowest + 1, lowest + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GridAccelerator2D pool(c.min, c.max, 0.01);
    EXPECT_EQ(pool.column_count(), c.columns);
    EXPECT_EQ(pool.row_count(), c.rows);
    EXPECT_EQ(pool.search_columns(), c.search_columns);
    EXPECT_EQ(pool.search_rows(), c.search_rows);
    // Welding works whatever the grid: same point, just within, exactly at the tolerance.
    const uint32_t a = pool.add_point(c.min);
    EXPECT_EQ(pool.add_point(c.min), a);
    EXPECT_EQ(pool.add_point(c.min + Vec2d(0, 0.0099)), a);
    const uint32_t b = pool.add_point(c.min + Vec2d(0, 0.02));
    EXPECT_NE(b, a);
    EXPECT_NE(pool.add_point(Vec2d(std::nan(""), 1.0)), a);  // lands in a border cell
  }
  GridAccelerator2D pool({0, 0}, {1, 1}, 0.5);
  const uint32_t a = pool.add_point({0, 0});
  EXPECT_EQ(pool.add_point({0.49, 0}), a);
  EXPECT_NE(pool.add_point({-0.5, 0}), a);  // exactly the tolerance apart
}

TEST(PointPool, MovedPointsKeepTheirCells) {
  GridAccelerator2D pool({0, 0}, {10, 10}, 0.01);
  const uint32_t a = pool.add_point({1, 1});
  pool.set_point(a, {8, 8});
  EXPECT_EQ(pool.point(a), Vec2d(8, 8));
  EXPECT_NE(pool.add_point({8, 8}), a);  // searched near its new place: missed
  EXPECT_NE(pool.add_point({1, 1}), a);  // near its old cell: compared at its new place
}

std::vector<Vec2d> segment_points(const Point2DPool& pool, const ProfileSegment& s) {
  return {pool.point(s.first), pool.point(s.second)};
}

TEST(ProfileProjection, CapsRunRadiallyAndWallsAlongTheAxis) {
  DequeMesh screw;
  build_deque_mesh(make_headed_screw(24), screw);
  DequeMesh tube;
  build_deque_mesh(make_tube(24), tube);
  // The bottom disc (normal against the axis) of the screw runs inwards to the axis.
  for (const DequeFace& f : screw.m_faces) {
    GridAccelerator2D pool({0, 0}, {1, 5}, 0.01);
    std::vector<ProfileSegment> segments;
    project_face_to_profile(f, kZAxis, pool, segments);
    ASSERT_FALSE(segments.empty()) << f.id;
    for (const ProfileSegment& s : segments) {
      const std::vector<Vec2d> p = segment_points(pool, s);
      const bool horizontal = std::fabs(p[0].y - p[1].y) < 1e-9;
      if (f.normal.z < -0.999 && f.first->origin->position.z == 0.0) {
        // Bottom disc: from its rim to the axis.
        ASSERT_EQ(segments.size(), 1u);
        EXPECT_NEAR(p[0].x, 0.5, 1e-12);
        EXPECT_EQ(p[1].x, 0.0);
      } else if (!horizontal) {
        // An outer wall: its segments run downwards.
        EXPECT_LT(p[1].y, p[0].y) << f.id;
      }
    }
  }
  int upward = 0;
  int downward = 0;
  for (const DequeFace& f : tube.m_faces) {
    if (std::fabs(f.normal.z) > 0.5) continue;
    GridAccelerator2D pool({0, 0}, {2, 3}, 0.01);
    std::vector<ProfileSegment> segments;
    project_face_to_profile(f, kZAxis, pool, segments);
    const bool inner = faces_axis(f, kZAxis);
    for (const ProfileSegment& s : segments) {
      const std::vector<Vec2d> p = segment_points(pool, s);
      if (std::fabs(p[0].y - p[1].y) < 1e-9) continue;
      EXPECT_EQ(p[1].y > p[0].y, inner) << f.id;
      (p[1].y > p[0].y ? upward : downward) += 1;
    }
  }
  EXPECT_GT(upward, 0);
  EXPECT_GT(downward, 0);
}

TEST(ProfileProjection, MeridianPlaneCutsAStraddlingFace) {
  // A square facing +x that straddles the plane y = 0.
  const std::vector<Vec3d> loop = {{1, -1, 0}, {1, 1, 0}, {1, 1, 1}, {1, -1, 1}};
  const auto pieces = split_at_meridian_plane(loop, Vec3d(1, 0, 0), kZAxis);
  ASSERT_EQ(pieces.size(), 2u);
  for (const auto& piece : pieces) {
    int on_plane = 0;
    for (const Vec3d& p : piece) on_plane += std::fabs(p.y) < 1e-12 ? 1 : 0;
    EXPECT_EQ(on_plane, 2);
    EXPECT_EQ(piece.size(), 4u);
  }
  // Parallel to the plane: one piece.
  EXPECT_EQ(split_at_meridian_plane(loop, Vec3d(0, 1, 0), kZAxis).size(), 1u);
  EXPECT_EQ(to_profile_points({{3, 4, 2}}, kZAxis)[0], Vec2d(5, 2));
}

TEST(ProfileSplitting, SegmentsCutAtTheirIntersections) {
  struct Case {
    const char* name;
    std::vector<Vec2d> points;
    std::vector<ProfileSegment> segments;
    bool changed;
    std::size_t after;
  };
  const std::vector<Case> cases = {
      {"crossing", {{0, 0}, {2, 2}, {0, 2}, {2, 0}}, {{0, 1}, {2, 3}}, true, 4},
      {"shared end", {{0, 0}, {1, 1}, {2, 0}}, {{0, 1}, {1, 2}}, false, 2},
      // The common stretch is left once.
      {"collinear overlap", {{0, 0}, {2, 0}, {1, 0}, {3, 0}}, {{0, 1}, {2, 3}}, true, 3},
      {"reverse pair", {{0, 0}, {1, 1}}, {{0, 1}, {1, 0}, {0, 1}}, false, 2},
      {"point pair", {{0, 0}, {1, 1}}, {{0, 0}, {0, 1}}, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GridAccelerator2D pool({0, 0}, {3, 3}, 0.01);
    for (const Vec2d& p : c.points) pool.add_point(p);
    std::vector<ProfileSegment> segments = c.segments;
    EXPECT_EQ(split_profile_segments(pool, segments), c.changed);
    EXPECT_EQ(segments.size(), c.after);
    EXPECT_FALSE(split_profile_segments(pool, segments));  // a second pass finds nothing new
  }
}

std::vector<uint32_t> loop_points(const std::vector<ProfileSegment>& loop) {
  std::vector<uint32_t> points;
  for (const ProfileSegment& s : loop) points.push_back(s.first);
  if (!loop.empty()) points.push_back(loop.back().second);
  return points;
}

TEST(ProfileLoops, OuterBoundariesOfEachPiece) {
  // Square 0..3 (points 0-3), its diagonal, a second square far off (4-7), a dangling point 8.
  const std::vector<Vec2d> points = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {5, 0},
                                     {6, 0}, {6, 1}, {5, 1}, {9, 9}};
  struct Case {
    const char* name;
    std::vector<ProfileSegment> segments;
    std::vector<std::vector<uint32_t>> loops;
  };
  const std::vector<Case> cases = {
      {"square", {{0, 1}, {1, 2}, {2, 3}, {3, 0}}, {{1, 0, 3, 2, 1}}},
      {"chord", {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 2}}, {{1, 0, 3, 2, 1}}},
      {"two squares",
       {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}},
       {{5, 4, 7, 6, 5}, {1, 0, 3, 2, 1}}},
      {"dangling", {{0, 8}}, {}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ProfileSegment> segments = c.segments;
    const auto loops = extract_profile_loops(points, segments);
    ASSERT_EQ(loops.size(), c.loops.size());
    for (std::size_t l = 0; l < loops.size(); ++l) EXPECT_EQ(loop_points(loops[l]), c.loops[l]);
  }
}

TEST(ProfileSimplification, DuplicatesCollinearPointsAndNotches) {
  struct Case {
    const char* name;
    std::vector<Vec2d> in;
    std::vector<Vec2d> out;
  };
  // Clockwise squares (x right, y up) with details on the bottom edge.
  const std::vector<Case> cases = {
      {"square", {{0, 0}, {0, 2}, {2, 2}, {2, 0}}, {{0, 0}, {0, 2}, {2, 2}, {2, 0}}},
      {"shallow dent",
       {{0, 0}, {0, 2}, {2, 2}, {2, 0}, {1, 0.05}},
       {{0, 0}, {0, 2}, {2, 2}, {2, 0}}},
      {"deep dent",
       {{0, 0}, {0, 2}, {2, 2}, {2, 0}, {1, 0.15}},
       {{0, 0}, {0, 2}, {2, 2}, {2, 0}, {1, 0.15}}},
      {"near duplicate",
       {{0, 0}, {0, 2}, {2, 2}, {2, 0}, {2.0005, 0}},
       {{0, 0}, {0, 2}, {2, 2}, {2, 0}}},
      {"collinear", {{0, 0}, {0, 1}, {0, 2}, {2, 2}, {2, 0}}, {{0, 0}, {0, 2}, {2, 2}, {2, 0}}},
      // A run of concave points keeps those at least 0.1 below the run's chord.
      {"run",
       {{0, 0}, {0, 2}, {2, 2}, {2, 0}, {1.8, 0.09}, {1, 0.3}, {0.2, 0.09}},
       {{0, 0}, {0, 2}, {2, 2}, {2, 0}, {1, 0.3}}},
      // Counter-clockwise: dents stay.
      {"ccw",
       {{0, 0}, {1, 0.05}, {2, 0}, {2, 2}, {0, 2}},
       {{0, 0}, {1, 0.05}, {2, 0}, {2, 2}, {0, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Vec2d> profile = c.in;
    simplify_profile(profile, 0.1f, 10);
    // The same closed outline, whichever point it starts at.
    ASSERT_EQ(profile.size(), c.out.size());
    const auto start = std::find(profile.begin(), profile.end(), c.out[0]);
    ASSERT_NE(start, profile.end());
    std::rotate(profile.begin(), start, profile.end());
    for (std::size_t i = 0; i < profile.size(); ++i) {
      EXPECT_NEAR(profile[i].x, c.out[i].x, 1e-12) << i;
      EXPECT_NEAR(profile[i].y, c.out[i].y, 1e-12) << i;
    }
  }
}

}  // namespace
}  // namespace KestGeometryTest
