#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "KestGeometry/src/DequeMesh/Cylinders/ArcBounds.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/FaceLoopQueries.h"
#include "KestGeometry/tests/support/CollapseFixtures.h"
#include "KestGeometry/tests/support/KernelFixtures.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/SurfaceFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

using Marks = std::pair<std::set<int>, std::set<int>>;

DequeMesh built(const LoopSolid& body) {
  DequeMesh mesh;
  build_loop_mesh(body, mesh, {0, 0, 1, true});
  return mesh;
}

// Radius 1, six segments, rings at z = 0, 1, ...: ring r holds vertices 6 r .. 6 r + 5.
// Faces 0 bottom cap, 1 top cap, then row r segment i is face 2 + 6 r + i with the loop
// (6r+i, 6r+i+1, 6r+i+7, 6r+i+6). Mantle surface 2.
DequeMesh stacked_cylinder(int rows) {
  return built(make_stacked_cylinder(1.0, static_cast<double>(rows), 6, rows));
}

DequeHalfedge& edge(DequeMesh& mesh, int from, int to) {
  DequeHalfedge* h = find_edge(mesh, from, to);
  EXPECT_NE(h, nullptr) << from << " -> " << to;
  return *h;
}

// ---------------------------------------------------------------------------------------
// Angles

TEST(CylinderAngles, AngleDifference) {
  const struct {
    double a;
    double b;
    double expected;
  } cases[] = {
      {0.1, 6.2, -0.18318530717958623},  // the short way back across 0
      {6.2, 0.1, 0.18318530717958623},
      {1.0, 2.0, 1.0},
      {2.0, 1.0, -1.0},
      {0.0, kPi, kPi},    // exactly half a turn: not shifted
      {kPi, 0.0, -kPi},
      {0.5, 0.5, 0.0},
      {-1.0, 3.0, 4.0},  // the on-axis value -1 takes part as it is
      {0.0, 4.0, 4.0 - kTwoPi},
      // A shifted angle of exactly 2 pi wraps to 0.
      {-1.0, kPi, 1.0 - kPi},
      {kPi, -1.0, kPi - 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b));
    EXPECT_NEAR(cylinder_angle_difference(c.a, c.b), c.expected, 1e-12);
  }
  EXPECT_EQ(cylinder_angle_difference(1.0, 2.0), 1.0);
}

TEST(CylinderAngles, PointAngleInTheFrame) {
  // Axis z through (1, 2, 0); the reference point on +x of the axis. Rows: u = (0, -1, 0),
  // v = (-1, 0, 0), so the reference lies at 3 pi / 2 and -y at 0.
  const AnalyticalSurfaceData tube = cylinder_record(Vec3(1, 2, 0), Vec3(0, 0, 1), 2.0);
  const KestMath::Matrix4x4 frame = CylinderAngleFrame(tube, Vec3(3, 2, 5));
  const struct {
    Vec3 p;
    double expected;
  } cases[] = {
      {Vec3(3, 2, 0), 1.5 * kPi},    // the reference direction, at any height
      {Vec3(3, 2, -7), 1.5 * kPi},
      {Vec3(1, 0, 1), 0.0},          // -y
      {Vec3(-1, 2, 1), 0.5 * kPi},   // -x
      {Vec3(1, 4, 1), kPi},          // +y
      {Vec3(1, 2, 9), -1.0},         // on the axis
      {Vec3(1 + 6e-6, 2, 3), -1.0},  // closer than 1e-5 to it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.p.x);
    EXPECT_NEAR(cylinder_point_angle(c.p, frame), c.expected, 1e-9);
  }
  EXPECT_NE(cylinder_point_angle(Vec3(1 + 2e-5, 2, 3), frame), -1.0);
}

TEST(CylinderAngles, ArcLengthUsesTheOnAxisAngle) {
  // q at 3 pi / 2 in its own frame, p on the axis at -1: they lie more than pi apart, so both
  // shift by pi: |(3 pi / 2 - pi) - (-1 + pi)| = |pi / 2 - pi + 1|.
  const AnalyticalSurfaceData tube = cylinder_record(Vec3(0, 0, 0), Vec3(0, 0, 1), 2.0);
  EXPECT_NEAR(arc_length_on_cylinder(Vec3(0, 0, 4), Vec3(2, 0, 0), tube),
              std::fabs(0.5 * kPi - kPi + 1.0) * 2.0, 1e-12);
}

TEST(CylinderAngles, ArcLengthMatchesTheAnglesInTheFrameOfTheEnd) {
  // The arc length is the angle difference of the two ends in CylinderAngleFrame (surface,
  // end), bit for bit, shifted by pi across the wrap, times the radius.
  const Vec3 axis = Vec3(0.3, -0.4, 0.866).normalized();
  const AnalyticalSurfaceData tube = cylinder_record(Vec3(0.7, -1.1, 2.3), axis, 1.7);
  const struct {
    Vec3 a;
    Vec3 b;
  } cases[] = {
      {Vec3(2.1, -0.3, 2.9), Vec3(-0.8, -1.9, 1.4)},
      {Vec3(0.7000001, -1.1, 2.3), Vec3(2.4, -1.0, 2.2)},  // a next to the axis
      {Vec3(1e6, 3e5, -2e5), Vec3(-1e-3, 4.2, 7.7)},        // far apart in size
      {Vec3(2.4, -1.0, 2.2), Vec3(2.4, -1.0, 2.2)},          // one point
      {Vec3(-3.3, 0.9, 0.1), Vec3(0.7, -1.1, 2.3)},          // b on the axis
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a.x);
    const KestMath::Matrix4x4 frame = CylinderAngleFrame(tube, c.b);
    double g = cylinder_point_angle(c.b, frame);
    double angle = cylinder_point_angle(c.a, frame);
    if (std::fabs(angle - g) > kPi) {
      g = g + kPi >= kTwoPi ? g + kPi - kTwoPi : g + kPi;
      angle = angle + kPi >= kTwoPi ? angle + kPi - kTwoPi : angle + kPi;
    }
    EXPECT_EQ(arc_length_on_cylinder(c.a, c.b, tube), std::fabs(g - angle) * tube.radius);
  }
}

TEST(CylinderAngles, NonemptyCylinder) {
  AnalyticalSurfaceData tube = cylinder_record(Vec3(), Vec3(0, 0, 1), 1.0);
  EXPECT_FALSE(tube.is_nonempty_cylinder());
  tube.faces.insert(3);
  EXPECT_TRUE(tube.is_nonempty_cylinder());
  AnalyticalSurfaceData plane = plane_record(Vec3(), Vec3(0, 0, 1));
  plane.faces.insert(3);
  EXPECT_FALSE(plane.is_nonempty_cylinder());
  AnalyticalSurfaceData cone = curved_record(Cone, Vec3(), Vec3(0, 0, 1), 1.0, false);
  cone.faces.insert(3);
  EXPECT_FALSE(cone.is_nonempty_cylinder());
}

// ---------------------------------------------------------------------------------------
// Edge arc length

TEST(CylinderEdgeArcLength, EdgesOfAStackedCylinder) {
  DequeMesh mesh = stacked_cylinder(2);
  const struct {
    std::string name;
    int from;
    int to;
    double expected;
  } cases[] = {
      {"circumferential edge on the mantle", 0, 1, kPi / 3},
      {"the same edge seen from the cap", 1, 0, kPi / 3},
      {"edge between two rows", 7, 6, kPi / 3},
      {"edge across the wrap at +x", 5, 0, kPi / 3},
      {"generator", 1, 7, 0.0},
      {"generator downwards", 6, 0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(mesh.edge_arc_length_on_cylinder(edge(mesh, c.from, c.to)), c.expected, 1e-12);
  }
}

TEST(CylinderEdgeArcLength, OneEndOnTheAxis) {
  // The frame is built on the end point, so an edge starting on the axis measures from the
  // angle -1: |(3 pi / 2 - pi) - (-1 + pi)| = pi / 2 - 1 on radius 1.
  const struct {
    std::string name;
    int on_axis;  // vertex moved onto the axis
    int from;
    int to;
  } cases[] = {
      {"mantle edge leaving the axis", 0, 0, 1},
      {"cap edge, the twin on the mantle", 1, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh = stacked_cylinder(1);
    vertex(mesh, c.on_axis).position = Vec3(0, 0, 0);
    EXPECT_NEAR(mesh.edge_arc_length_on_cylinder(edge(mesh, c.from, c.to)), kPi / 2 - 1.0,
                1e-12);
  }
}

// The sure bound may only answer true where the measured arc is above the limit: one corner
// moved to turns close to 0, pi and 2 pi, near and on the axis, far along it, on a thin
// and a plain cylinder. Its neighbour at 2 pi - 1 makes an end near the axis (measured at
// angle -1) meet it at no arc at all.
TEST(CylinderEdgeArcLength, SureBoundNeverOvershootsTheMeasuredArc) {
  const double angles[] = {0.0, 1e-9, -1e-7, 1e-6, 3e-6, 0.5, kPi - 1e-7, kPi, kTwoPi - 5e-9};
  const double offsets[] = {0.0, 5e-6, 1e-5, 2.1e-5, 1.0, 1e3};
  const double heights[] = {0.0, 1e4};
  const double radii[] = {1.0, 1e-4};
  const double limits[] = {1e-10, 1e-5, 0.001, 0.5};
  int sure = 0;
  auto check = [&](double radius, double angle, double offset, double height, bool moved) {
    DequeMesh mesh = stacked_cylinder(2);
    for (BrepSurfaceData& s : mesh.m_surfaces) {
      if (s.type == Cylinder) s.radius = radius;
    }
    if (moved) vertex(mesh, 5).position = Vec3(std::cos(kTwoPi - 1.0), std::sin(kTwoPi - 1.0), 0);
    vertex(mesh, 0).position = Vec3(offset * std::cos(angle), offset * std::sin(angle), height);
    for (const DequeHalfedge& h : mesh.m_halfedges) {
      const double arc = mesh.edge_arc_length_on_cylinder(h);
      for (const double limit : limits) {
        if (!mesh.edge_arc_surely_above(h, limit)) continue;
        ++sure;
        EXPECT_GT(arc, limit) << "radius " << radius << ", angle " << angle << ", offset "
                              << offset << ", height " << height << ", neighbour moved "
                              << moved << ", half-edge " << h.id;
      }
    }
  };
  for (const double radius : radii) {
    for (const double angle : angles) {
      for (const double offset : offsets) {
        for (const double height : heights) {
          check(radius, angle, offset, height, false);
          check(radius, angle, offset, height, true);
        }
      }
    }
  }
  EXPECT_GT(sure, 0);

  // A clear turn is recognised; a generator and an edge from the axis are left to the measure.
  DequeMesh mesh = stacked_cylinder(1);
  EXPECT_TRUE(mesh.edge_arc_surely_above(edge(mesh, 0, 1), 1e-10));
  EXPECT_FALSE(mesh.edge_arc_surely_above(edge(mesh, 0, 1), 2.0));
  EXPECT_FALSE(mesh.edge_arc_surely_above(edge(mesh, 1, 7), 1e-10));
  vertex(mesh, 0).position = Vec3(0, 0, 0);
  EXPECT_FALSE(mesh.edge_arc_surely_above(edge(mesh, 0, 1), 1e-10));
}

void expect_same_bounds(const EdgeArcBounds& actual, const EdgeArcBounds& expected,
                        const std::string& where) {
  EXPECT_EQ(actual.above_known, expected.above_known) << where;
  EXPECT_EQ(actual.below_known, expected.below_known) << where;
  EXPECT_EQ(actual.low, expected.low) << where;
  EXPECT_EQ(actual.high, expected.high) << where;
}

// The bounds of an edge measured on the surface its arc is measured on, with its own ends.
EdgeArcBounds bounds_on_its_surface(const DequeMesh& mesh, const DequeHalfedge& h) {
  const int index = arc_surface_index(h);
  if (index < 0 || static_cast<std::size_t>(index) >= mesh.m_surfaces.size() || !has_ends(&h)) {
    return {};
  }
  return arc_bounds_on(mesh.m_surfaces[static_cast<std::size_t>(index)], h.origin->position,
                       h.next->origin->position);
}

// The upper bound may only answer true where the measured arc is below the limit, and the
// bounds of a whole loop, and those worked out on the edge's surface from its two ends, are
// those of its edges one by one: corner 0 turned from its
// generator partner above it by angles around the limits, near and on the axis, far along
// it, on a thin, a plain and a wide cylinder.
TEST(CylinderEdgeArcLength, SureUpperBoundNeverUndershootsTheMeasuredArc) {
  const double angles[] = {0.0,   1e-13, -1e-12, 1e-11, 5e-11, -1e-10, 2e-10,
                           1e-9,  1e-6,  0.5,    kPi - 1e-7, kPi, kTwoPi - 5e-9};
  const double offsets[] = {0.0, 1e-5, 2e-4, 1.0, 1.0 + 1e-9, 100.0};
  const double heights[] = {0.0, 1e4};
  const double radii[] = {1.0, 1e-4, 100.0};
  const double limits[] = {1e-10, 1e-5, 0.001, 0.5};
  int sure = 0;
  std::vector<DequeHalfedge*> loop;
  LoopArcBounds loop_bounds;
  for (const double radius : radii) {
    for (const double angle : angles) {
      for (const double offset : offsets) {
        for (const double height : heights) {
          DequeMesh mesh = stacked_cylinder(2);
          for (BrepSurfaceData& s : mesh.m_surfaces) {
            if (s.type == Cylinder) s.radius = radius;
          }
          vertex(mesh, 0).position =
              Vec3(offset * std::cos(angle), offset * std::sin(angle), height);
          const std::string where = "radius " + std::to_string(radius) + ", angle " +
                                    std::to_string(angle) + ", offset " +
                                    std::to_string(offset) + ", height " + std::to_string(height);
          for (const DequeHalfedge& h : mesh.m_halfedges) {
            const double arc = mesh.edge_arc_length_on_cylinder(h);
            for (const double limit : limits) {
              if (!edge_arc_surely_below(mesh, h, limit)) continue;
              ++sure;
              EXPECT_LT(arc, limit) << where << ", half-edge " << h.id;
            }
          }
          for (DequeFace& f : mesh.m_faces) {
            loop.clear();
            DequeHalfedge* h = f.first;
            do {
              loop.push_back(h);
              h = h->next;
            } while (h != f.first);
            loop_bounds.measure(mesh, loop);
            for (std::size_t k = 0; k < loop.size(); ++k) {
              const EdgeArcBounds one = edge_arc_bounds(mesh, *loop[k]);
              EXPECT_EQ(loop_bounds[k].above_known, one.above_known) << where;
              EXPECT_EQ(loop_bounds[k].below_known, one.below_known) << where;
              EXPECT_EQ(loop_bounds[k].low, one.low) << where;
              EXPECT_EQ(loop_bounds[k].high, one.high) << where;
              EXPECT_EQ(one.above(1e-10), mesh.edge_arc_surely_above(*loop[k], 1e-10)) << where;
              expect_same_bounds(bounds_on_its_surface(mesh, *loop[k]), one,
                                 where + ", half-edge " + std::to_string(loop[k]->id));
            }
          }
        }
      }
    }
  }
  EXPECT_GT(sure, 0);

  // A generator is recognised; a clear turn and an edge from the axis are left to the measure.
  DequeMesh mesh = stacked_cylinder(1);
  EXPECT_TRUE(edge_arc_surely_below(mesh, edge(mesh, 1, 7), 1e-10));
  EXPECT_TRUE(edge_arc_surely_below(mesh, edge(mesh, 7, 1), 1e-10));
  EXPECT_FALSE(edge_arc_surely_below(mesh, edge(mesh, 0, 1), 0.5));
  EXPECT_FALSE(edge_arc_surely_below(mesh, edge(mesh, 0, 1), 20.0));  // beyond its quarter turn
  vertex(mesh, 1).position = Vec3(0, 0, 0);
  EXPECT_FALSE(edge_arc_surely_below(mesh, edge(mesh, 1, 7), 1e-10));
}

TEST(CylinderEdgeArcLength, ZeroWithoutACylinder) {
  DequeMesh box;
  build_deque_mesh(make_cube(1.0, FaceStyle::Polygons), box);
  for (const DequeHalfedge& h : box.m_halfedges) EXPECT_EQ(box.edge_arc_length_on_cylinder(h), 0.0);

  // A face that claims to be a cylinder face while its surface index names no cylinder.
  DequeMesh mesh = stacked_cylinder(1);
  DequeHalfedge& h = edge(mesh, 0, 1);  // mantle face 2, twin on the bottom cap
  h.face->surface = 0;                 // a plane
  EXPECT_EQ(mesh.edge_arc_length_on_cylinder(h), 0.0);
  expect_same_bounds(bounds_on_its_surface(mesh, h), EdgeArcBounds{}, "on a plane");
  h.face->surface = 99;  // no record
  EXPECT_EQ(mesh.edge_arc_length_on_cylinder(h), 0.0);
  h.face->surface = -1;
  EXPECT_EQ(mesh.edge_arc_length_on_cylinder(h), 0.0);
  // The own face is not a cylinder face: the twin's face decides.
  h.face->surface_type = Plane;
  EXPECT_EQ(mesh.edge_arc_length_on_cylinder(h), 0.0);
  h.twin->face->surface_type = Cylinder;
  h.twin->face->surface = 2;
  EXPECT_NEAR(mesh.edge_arc_length_on_cylinder(h), kPi / 3, 1e-12);

  // A mantle edge without its next link has no end point to measure to.
  DequeMesh open = stacked_cylinder(1);
  DequeHalfedge& g = edge(open, 1, 2);
  g.next = nullptr;
  EXPECT_EQ(open.edge_arc_length_on_cylinder(g), 0.0);
}

// ---------------------------------------------------------------------------------------
// Walk across a strip

TEST(CylinderStripWalk, AcrossRowsOfQuadrilaterals) {
  enum Change { None, GeneratorOnRowEdge, PlanarMiddleFace, PentagonInColumn, OpenRowEdge };
  const struct {
    std::string name;
    Change change;
    int target_from;  // target half-edge
    int target_to;
    bool reached;
  } cases[] = {
      {"first row", None, 0, 1, true},
      {"far side of the first row", None, 7, 6, false},  // left over, never entered
      {"second row entry", None, 6, 7, true},
      {"third row entry", None, 12, 13, true},
      {"top edge of the column", None, 19, 18, false},  // in row 2 but never entered
      {"another column", None, 1, 2, false},
      {"generator on the row edge", GeneratorOnRowEdge, 12, 13, false},
      {"row below the generator", GeneratorOnRowEdge, 0, 1, true},
      {"planar face in between", PlanarMiddleFace, 12, 13, false},
      {"five edges", PentagonInColumn, 12, 13, false},
      // The row edge 7 -> 6 has lost its twin: the walk stops there.
      {"missing twin ahead", OpenRowEdge, 12, 13, false},
      {"row below the missing twin", OpenRowEdge, 0, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopSolid body = make_stacked_cylinder(1.0, 3.0, 6, 3);
    if (c.change == PentagonInColumn) {
      // A vertex in the middle of edge 7 - 6 joins row 0 face 0 and row 1 face 0 (faces 2
      // and 8 of the solid).
      const int mid = static_cast<int>(body.points.size());
      body.points.push_back((body.points[6] + body.points[7]) * 0.5);
      body.faces[8].loop = {6, mid, 7, 13, 12};
      body.faces[2].loop = {0, 1, 7, mid, 6};
    }
    DequeMesh mesh = built(body);
    if (c.change == GeneratorOnRowEdge) edge(mesh, 6, 7).generator = true;
    if (c.change == PlanarMiddleFace) face(mesh, 8).surface_type = Plane;
    if (c.change == OpenRowEdge) edge(mesh, 7, 6).twin = nullptr;
    const DequeHalfedge& start = edge(mesh, 1, 0);  // on the bottom cap
    EXPECT_EQ(start.reaches_across_strip(edge(mesh, c.target_from, c.target_to)), c.reached);
  }
}

TEST(CylinderStripWalk, StartsOnlyIntoACylinderFace) {
  DequeMesh mesh = stacked_cylinder(2);
  // From the mantle out onto the cap: the first face is planar.
  EXPECT_FALSE(edge(mesh, 0, 1).reaches_across_strip(edge(mesh, 1, 0)));
  // The start's own half-edge is never the first one tested: its twin is.
  EXPECT_TRUE(edge(mesh, 1, 0).reaches_across_strip(edge(mesh, 0, 1)));
  EXPECT_FALSE(edge(mesh, 1, 0).reaches_across_strip(edge(mesh, 1, 0)));
}

TEST(CylinderStripWalk, AroundARingWithoutGenerators) {
  DequeMesh mesh = stacked_cylinder(1);  // quads 2..7 round the ring
  for (DequeHalfedge& h : mesh.m_halfedges) h.generator = false;
  // From 1 -> 7 of face 2 the walk enters face 3 over 7 -> 1, face 4 over 8 -> 2, face 5
  // over 9 -> 3, ..., and face 2 again over 6 -> 0.
  const DequeHalfedge& start = edge(mesh, 1, 7);
  EXPECT_TRUE(start.reaches_across_strip(edge(mesh, 7, 1)));
  EXPECT_TRUE(start.reaches_across_strip(edge(mesh, 9, 3)));
  EXPECT_TRUE(start.reaches_across_strip(edge(mesh, 6, 0)));  // back in the start face
  EXPECT_FALSE(start.reaches_across_strip(edge(mesh, 3, 9)));  // the side left behind
  // A target off the ring: the walk comes round to a face it entered before and gives up.
  EXPECT_FALSE(start.reaches_across_strip(edge(mesh, 0, 1)));
  // A generator ahead stops it.
  edge(mesh, 10, 4).generator = true;
  EXPECT_FALSE(start.reaches_across_strip(edge(mesh, 6, 0)));
  EXPECT_TRUE(start.reaches_across_strip(edge(mesh, 9, 3)));
}

TEST(CylinderStripWalk, AcrossTriangles) {
  // Triangulated mantle: (b_i, b_i+1, t_i+1) then (b_i, t_i+1, t_i). Ring vertices: bottom
  // 0..5, top 6..11.
  DequeMesh mesh;
  build_deque_mesh(make_cylinder(1.0, 1.0, 6), mesh);
  const DequeHalfedge& start = edge(mesh, 1, 0);  // bottom cap
  ASSERT_EQ(start.face->surface_type, Plane);
  ASSERT_EQ(start.twin->face->loop_length(), 3);
  ASSERT_TRUE(edge(mesh, 1, 7).generator);
  // Over the diagonal 7 -> 0 (the next half-edge 1 -> 7 is a generator) into the second
  // triangle, then over its top edge onto the cap.
  EXPECT_TRUE(start.reaches_across_strip(edge(mesh, 0, 7)));
  EXPECT_FALSE(start.reaches_across_strip(edge(mesh, 7, 6)));
  // Both other sides generators: nowhere to go.
  edge(mesh, 7, 0).generator = true;
  EXPECT_FALSE(start.reaches_across_strip(edge(mesh, 0, 7)));
}

TEST(CylinderStripWalk, TriangleLeftOverItsNextSideFirst) {
  // With neither 1 -> 7 nor 7 -> 0 a generator, the walk leaves triangle (0, 1, 7) over the
  // next side into triangle (1, 8, 7), never over the previous one into (0, 7, 6).
  DequeMesh mesh;
  build_deque_mesh(make_cylinder(1.0, 1.0, 6), mesh);
  for (auto [from, to] : {std::pair{1, 7}, std::pair{7, 1}}) edge(mesh, from, to).generator = false;
  const DequeHalfedge& start = edge(mesh, 1, 0);
  EXPECT_TRUE(start.reaches_across_strip(edge(mesh, 7, 1)));
  EXPECT_FALSE(start.reaches_across_strip(edge(mesh, 0, 7)));
}

// ---------------------------------------------------------------------------------------
// Neighbourhood collectors

TEST(CylinderNeighbours, FacesAcrossTheEdgeAndItsRelatedHalfedges) {
  DequeMesh mesh = stacked_cylinder(2);  // row 0: faces 2..7, row 1: faces 8..13
  DequeHalfedge& h = edge(mesh, 7, 6);   // face 2, twin on face 8
  std::set<int> faces;
  mesh.collect_cylinder_neighbours(h, faces);
  EXPECT_EQ(faces, std::set<int>{8});

  // Related: a row edge (both sides added), a generator (nothing from it or its twin), a
  // cap edge (only the mantle side), and through it a further row edge.
  DequeHalfedge::link_related(h, edge(mesh, 8, 7));    // face 3, twin on face 9
  DequeHalfedge::link_related(h, edge(mesh, 3, 9));    // generator of face 4
  DequeHalfedge::link_related(h, edge(mesh, 15, 16));  // top cap, twin on face 11
  DequeHalfedge::link_related(edge(mesh, 15, 16), edge(mesh, 11, 10));  // face 6, twin 12
  faces = {100};
  mesh.collect_cylinder_neighbours(h, faces);
  EXPECT_EQ(faces, (std::set<int>{100, 8, 3, 9, 11, 6, 12}));
}

TEST(CylinderNeighbours, NothingAcrossAPlanarTwinWithoutRelations) {
  DequeMesh mesh = stacked_cylinder(1);
  DequeHalfedge& h = edge(mesh, 0, 1);  // mantle face, twin on the bottom cap
  ASSERT_EQ(h.face->surface_type, Cylinder);
  std::set<int> faces;
  mesh.collect_cylinder_neighbours(h, faces);
  EXPECT_TRUE(faces.empty());
  // Nor across a generator.
  mesh.collect_cylinder_neighbours(edge(mesh, 1, 7), faces);
  EXPECT_TRUE(faces.empty());
}

// Stacked cylinder of two rows. h = 7 -> 6 on face 2; its twin 6 -> 7 on face 8. Related:
// h ~ A (1 -> 2, face 3, twin on the bottom cap) ~ C (12 -> 13 top cap, twin on face 8);
// h.twin ~ A2 (8 -> 7, face 3, twin 7 -> 8 on face 9) and h.twin ~ G (generator 2 -> 8,
// face 3, twin 8 -> 2 on face 4). `second_cylinder`: row 1 (faces 8..13) on a cylinder
// surface of its own.
struct Surroundings {
  DequeMesh mesh;
  DequeHalfedge* h = nullptr;
  int row1_surface = 2;

  explicit Surroundings(bool second_cylinder) : mesh(stacked_cylinder(2)) {
    h = &edge(mesh, 7, 6);
    if (second_cylinder) {
      row1_surface = mesh.add_surface_copy(mesh.m_surfaces[2]);
      for (int id = 8; id <= 13; ++id) {
        face(mesh, id).move_to_surface(mesh.m_surfaces[2],
                                       mesh.m_surfaces[static_cast<std::size_t>(row1_surface)]);
      }
    }
    DequeHalfedge::link_related(*h, edge(mesh, 1, 2));
    DequeHalfedge::link_related(edge(mesh, 1, 2), edge(mesh, 12, 13));
    DequeHalfedge::link_related(*h->twin, edge(mesh, 8, 7));
    DequeHalfedge::link_related(*h->twin, edge(mesh, 2, 8));
  }
};

TEST(CylinderSurroundings, PairCollectors) {
  const struct {
    std::string name;
    bool second_cylinder;
    int which;  // 0 sides of h, 1 sides of h.twin, 2 neighbours of h, 3 surroundings of h
    std::set<int> surfaces;
    std::set<int> faces;
  } cases[] = {
      // Closed over the related sets (C through A), both sides of each.
      {"sides of h", false, 0, {}, {3, 8}},
      {"sides of the twin", false, 1, {2}, {3, 9}},
      // Direct relations of h and its twin only, one side each: C is not reached.
      {"neighbours of h", false, 2, {2}, {3}},
      // One cylinder: the twin side is not looked at on its own.
      {"surroundings on one cylinder", false, 3, {2}, {3, 8}},
      // The twin on another cylinder: the twin's face and the far side of A2 join in.
      {"surroundings across two cylinders", true, 3, {2}, {3, 8, 9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Surroundings s(c.second_cylinder);
    Marks marks;
    switch (c.which) {
      case 0: s.mesh.collect_related_cylinder_sides(*s.h, marks); break;
      case 1: s.mesh.collect_related_cylinder_sides(*s.h->twin, marks); break;
      case 2: s.h->collect_related_cylinder_neighbours(marks, s.mesh); break;
      default: s.mesh.collect_cylinder_surroundings(*s.h, marks); break;
    }
    EXPECT_EQ(marks.first, c.surfaces);
    EXPECT_EQ(marks.second, c.faces);
  }
}

TEST(CylinderSurroundings, GeneratorsGoByTheirSurface) {
  Surroundings s(true);
  // A generator of row 1 related to h: its surface (the second cylinder) goes into the first
  // set; the sets are added to, never cleared.
  DequeHalfedge::link_related(*s.h, edge(s.mesh, 7, 13));
  Marks marks{{50}, {60}};
  s.h->collect_related_cylinder_neighbours(marks, s.mesh);
  EXPECT_EQ(marks.first, (std::set<int>{50, s.row1_surface, 2}));
  EXPECT_EQ(marks.second, (std::set<int>{60, 3}));
  // Planar related half-edges with a planar twin add nothing.
  Marks none;
  DequeMesh box;
  build_deque_mesh(make_cube(1.0, FaceStyle::Polygons), box);
  DequeHalfedge::link_related(box.m_halfedges[0], box.m_halfedges[9]);
  box.collect_cylinder_surroundings(box.m_halfedges[0], none);
  EXPECT_TRUE(none.first.empty());
  EXPECT_TRUE(none.second.empty());
}

}  // namespace
