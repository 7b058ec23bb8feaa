#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/CollapseFixtures.h"
#include "KestGeometry/tests/support/HalfedgeFixtures.h"
#include "KestGeometry/tests/support/KernelFixtures.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/SurfaceFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

constexpr double kPi = 3.141592653589793;

DequeMesh built(const LoopSolid& body, int state = 1) {
  DequeMesh mesh;
  build_loop_mesh(body, mesh, {0, 0, state, true});
  return mesh;
}

// Stacked cylinder of radius 1, height 3, 6 segments and 3 rows: ring r holds 6 r .. 6 r + 5.
DequeMesh stacked_cylinder(double radius = 1.0) {
  return built(make_stacked_cylinder(radius, 3.0 * radius, 6, 3));
}

// ---------------------------------------------------------------------------------------
// Half-edge tests

TEST(MoveTestQueries, PointNearEnd) {
  const struct {
    double length;    // of the edge along x
    double distance;  // of P from the end
    bool near;
  } cases[] = {
      {2.0, 0.5, true},    // longer than x and within x
      {0.5, 0.05, true},   // within x / 10
      {0.5, 0.5, false},   // within x, but the edge is not longer than x
      {2.0, 1.5, false},   // beyond x
      {1e-6, 0.5, false},  // a length below 1e-5 counts as 0
      {1e-6, 0.09, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    DequeMesh mesh;
    build_polygon(mesh, {Vec3(0, 0, 0), Vec3(c.length, 0, 0), Vec3(c.length, 1, 0)});
    const Vec3 p(c.length, -c.distance, 0);
    EXPECT_EQ(mesh.m_halfedges[0].point_near_end(p, 1.0), c.near);
  }
}

TEST(MoveTestQueries, FirstCrossedLoopEdge) {
  DequeMesh mesh;
  build_polygon(mesh, {Vec3(0, 0, 0), Vec3(2, 0, 0), Vec3(2, 2, 0), Vec3(0, 2, 0)});
  const DequeHalfedge& h = mesh.m_halfedges[0];  // 0 -> 1; the loop goes on 1 -> 2, 2 -> 3
  const struct {
    Vec3 p;
    int crossed;  // id of the half-edge met, -1 none
  } cases[] = {
      {Vec3(1, 1, 0), -1},   // inside
      {Vec3(3, 1, 0), 1},    // out through 1 -> 2
      {Vec3(2, 1, 0), 1},    // onto 1 -> 2: ends count
      {Vec3(1, 3, 0), 2},    // out through 2 -> 3
      {Vec3(-1, 1, 0), -1},  // through 3 -> 0, which is h.prev and not tested
      {Vec3(1, -1, 0), -1},  // away from the loop
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.p.x << " " << c.p.y);
    const DequeHalfedge* e = h.first_crossed_loop_edge(c.p);
    EXPECT_EQ(e == nullptr ? -1 : e->id, c.crossed);
  }
  // A triangle tests only the edge opposite the corner.
  DequeMesh triangle;
  build_polygon(triangle, {Vec3(0, 0, 0), Vec3(2, 0, 0), Vec3(0, 2, 0)});
  EXPECT_EQ(triangle.m_halfedges[0].first_crossed_loop_edge(Vec3(2, 2, 0)),
            &triangle.m_halfedges[1]);
  EXPECT_EQ(DequeHalfedge().first_crossed_loop_edge(Vec3()), nullptr);
}

// ---------------------------------------------------------------------------------------
// Vertex moves

TEST(MoveTestQueries, MoveCrossesNeighbourhoodInAFlatFan) {
  DequeMesh mesh = built(make_vertex_fan({1, 1, 1, 1, 1, 1}));
  DequeVertex& centre = vertex(mesh, 0);
  const double x = 0.01;
  EXPECT_FALSE(centre.move_crosses_neighbourhood(Vec3(0.1, 0.05, 0), mesh, x));
  EXPECT_FALSE(centre.move_crosses_neighbourhood(Vec3(5e-6, 0, 0), mesh, x));    // no move
  EXPECT_TRUE(centre.move_crosses_neighbourhood(Vec3(1.0, 0.6, 0), mesh, x));    // over 1 -> 2
  EXPECT_TRUE(centre.move_crosses_neighbourhood(Vec3(0.995, 0, 0), mesh, 0.1));  // near rim 1
  // The rim's ring is open: the move is refused.
  EXPECT_TRUE(vertex(mesh, 1).move_crosses_neighbourhood(Vec3(0.9, 0.05, 0), mesh, x));
}

TEST(MoveTestQueries, MoveAlongTheAxisLevelWithTheFarEndOfAGeneratorRun) {
  DequeMesh mesh = stacked_cylinder();
  DequeVertex& bottom = vertex(mesh, 0);  // (1, 0, 0); vertex 6 above it at z = 1
  const double x = 1e-5;                  // too small for the end tests
  EXPECT_TRUE(bottom.move_crosses_neighbourhood(Vec3(1, 0, 1 - 0.0005), mesh, x));
  EXPECT_FALSE(bottom.move_crosses_neighbourhood(Vec3(1, 0, 0.9), mesh, x));
}

TEST(MoveTestQueries, MoveLeavesSurface) {
  DequeMesh mesh = built(make_box_with_edge_vertex(10));
  DequeVertex& v = vertex(mesh, 8);  // on the bottom and front planes
  EXPECT_TRUE(v.move_leaves_surface(Vec3(5, 0, 0.2), mesh, 0.1));
  EXPECT_FALSE(v.move_leaves_surface(Vec3(7, 0, 0.05), mesh, 0.1));
  v.position.z = 0.15;  // already off the bottom plane
  EXPECT_FALSE(v.move_leaves_surface(Vec3(5, 0, 0.2), mesh, 0.1));

  DequeMesh cylinder = stacked_cylinder();
  DequeVertex& w = vertex(cylinder, 6);  // (1, 0, 1) on the mantle only
  EXPECT_TRUE(w.move_leaves_surface(Vec3(1.2, 0, 1), cylinder, 0.1));
  EXPECT_FALSE(w.move_leaves_surface(Vec3(1.0, 0, 1.5), cylinder, 0.1));  // along the mantle

  DequeMesh fan = built(make_vertex_fan({1, 1, 1}));
  EXPECT_FALSE(vertex(fan, 1).move_leaves_surface(Vec3(1, 0, 5), fan, 0.1));  // open ring
}

TEST(MoveTestQueries, PointOnOppositeGenerator) {
  DequeMesh mesh = stacked_cylinder();
  DequeVertex& v = vertex(mesh, 6);  // ring 1 at angle 0; generators of its quads end at
                                     // angles 60 (vertices 1, 7, 13) and -60 (5, 11, 17)
  const Vec3 up(0, 0, 1);
  EXPECT_TRUE(v.point_on_opposite_generator(vertex(mesh, 7).position + up * 0.25));
  EXPECT_TRUE(v.point_on_opposite_generator(vertex(mesh, 11).position - up * 0.5));
  EXPECT_FALSE(v.point_on_opposite_generator(vertex(mesh, 9).position));  // far side
  EXPECT_FALSE(v.point_on_opposite_generator(vertex(mesh, 7).position + Vec3(0.01, 0, 0)));
  DequeMesh box = built(to_loop_solid(make_cube(1, FaceStyle::Polygons)));
  EXPECT_FALSE(vertex(box, 0).point_on_opposite_generator(Vec3(1, 1, 0)));
}

TEST(MoveTestQueries, MoveWouldFold) {
  {
    DequeMesh mesh = built(make_vertex_fan({1, 1, 1, 1, 1, 1}));
    DequeVertex& centre = vertex(mesh, 0);
    const Vec3 rim_middle = (vertex(mesh, 1).position + vertex(mesh, 2).position) * 0.5;
    EXPECT_TRUE(mesh.move_would_fold(centre, rim_middle));  // triangle 0-1-2 goes flat
    EXPECT_FALSE(mesh.move_would_fold(centre, Vec3(0.1, 0.05, 0)));
    EXPECT_FALSE(mesh.move_would_fold(centre, Vec3(1e-11, 0, 0)));
    EXPECT_TRUE(mesh.move_would_fold(vertex(mesh, 1), Vec3(0.9, 0.05, 0)));  // open ring
  }
  DequeMesh box = built(to_loop_solid(make_cube(10, FaceStyle::Polygons)));
  DequeVertex& corner = vertex(box, 5);                         // (10, 0, 10)
  EXPECT_FALSE(box.move_would_fold(corner, Vec3(10, 1, 10)));   // along its edge
  EXPECT_TRUE(box.move_would_fold(corner, Vec3(30, 0, 30)));    // edge to 7 turns at a crease
  EXPECT_TRUE(box.move_would_fold(corner, Vec3(10, 9.5, 10)));  // edge before shorter than 0.9
}

TEST(MoveTestQueries, GroupMoveTestsEveryCopy) {
  const std::vector<std::pair<Vec3, Vec3>> boxes = {{Vec3(0, 0, 0), Vec3(10, 10, 10)},
                                                    {Vec3(10, 0, 0), Vec3(20, 10, 10)},
                                                    {Vec3(10, 0, 10), Vec3(20, 10, 20)}};
  DequeMesh group;
  make_partnered_boxes(group, boxes, 1);
  DequeMesh alone;
  make_partnered_boxes(alone, {boxes[0]}, 1);
  const double x = 1.0;
  // Vertex 5 is (10,0,10) of box 0; its copies are 12 (box 1) and 16 (box 2).
  EXPECT_TRUE(group.is_group_move_valid(vertex(group, 5), Vec3(10, 1, 10), false, x));
  // Close to box 2's corner (10,0,20): only that copy refuses.
  const Vec3 up(10, 0, 19.5);
  EXPECT_TRUE(alone.is_group_move_valid(vertex(alone, 5), up, false, x));
  EXPECT_FALSE(group.is_group_move_valid(vertex(group, 5), up, false, x));
  EXPECT_FALSE(group.is_group_move_valid(vertex(group, 5), Vec3(10, 10.5, 10), false, x));
}

TEST(MoveTestQueries, GroupMoveKeepsGeneratorsOnTheirLines) {
  DequeMesh mesh = stacked_cylinder(10.0);
  DequeVertex& v = vertex(mesh, 6);  // (10, 0, 10)
  const Vec3 along(10, 0, 12);
  const Vec3 around(10, 0.5, 10);
  EXPECT_TRUE(mesh.is_group_move_valid(v, along, true, 1.0));
  EXPECT_TRUE(mesh.is_group_move_valid(v, around, false, 1.0));
  EXPECT_FALSE(mesh.is_group_move_valid(v, around, true, 1.0));
  DequeMesh fan = built(make_vertex_fan({1, 1, 1}));
  EXPECT_FALSE(fan.is_group_move_valid(vertex(fan, 1), Vec3(0.9, 0.05, 0), false, 0.01));
}

TEST(MoveTestQueries, GroupSlide) {
  DequeMesh mesh = built(make_box_with_edge_vertex(10));
  DequeVertex& v = vertex(mesh, 8);  // (5, 0, 0) between 0 (0,0,0) and 1 (10,0,0)
  const struct {
    Vec3 p;
    bool valid;
  } cases[] = {
      {Vec3(7, 0, 0), true},                              // along the edge
      {Vec3(2, 0, 0), true},    {Vec3(12, 0, 0), false},  // beyond vertex 1
      {Vec3(10, 0, 0), false},                            // onto vertex 1
      {Vec3(7, 0, 0.5), false},                           // off the bottom plane
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.p.x);
    EXPECT_EQ(mesh.is_group_slide_valid(v, c.p, 0.1), c.valid);
  }
}

// ---------------------------------------------------------------------------------------
// Collapse tests

TEST(MoveTestQueries, CollapseAllowedKeepsTheRemovedVertexSurfaces) {
  const struct {
    double lift;  // of the kept vertex off the bottom plane
    bool allowed;
  } cases[] = {{0.0, true}, {0.0005, true}, {0.002, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lift);
    DequeMesh mesh = built(make_box_with_edge_vertex(10));
    vertex(mesh, 1).position.z = c.lift;
    DequeHalfedge* p = find_edge(mesh, 8, 1);
    EXPECT_EQ(mesh.is_collapse_allowed(*p, vertex(mesh, 1)), c.allowed);
    EXPECT_EQ(mesh.is_collapse_allowed(*p->twin, vertex(mesh, 1)), c.allowed);
  }
}

TEST(MoveTestQueries, CollapseAllowedAlongGeneratorsOnly) {
  DequeMesh mesh = stacked_cylinder();
  // 12 (ring 2) onto 6 below it: along the axis.
  EXPECT_TRUE(mesh.is_collapse_allowed(*find_edge(mesh, 6, 12), vertex(mesh, 6)));
  // 13 onto 12 beside it: the generators at 13 would turn off the axis.
  EXPECT_FALSE(mesh.is_collapse_allowed(*find_edge(mesh, 12, 13), vertex(mesh, 12)));

  DequeMesh lens;
  make_lens_tetrahedron(lens);  // two edges from 0 to 1
  EXPECT_FALSE(lens.is_collapse_allowed(*find_halfedge(lens, 0, 1), vertex(lens, 0)));
  EXPECT_FALSE(lens.is_collapse_allowed(*find_halfedge(lens, 0, 1), vertex(lens, 1)));
  DequeMesh fan = built(make_vertex_fan({1, 1, 1}));
  EXPECT_FALSE(fan.is_collapse_allowed(*find_edge(fan, 0, 1), vertex(fan, 0)));  // open ring
}

TEST(MoveTestQueries, SpansParallelCreases) {
  DequeMesh box = built(to_loop_solid(make_cube(1, FaceStyle::Polygons)));
  EXPECT_TRUE(box.spans_parallel_creases(*find_edge(box, 0, 1)));
  DequeMesh triangles = built(to_loop_solid(make_cube(1)));  // diagonals are no creases
  EXPECT_TRUE(triangles.spans_parallel_creases(*find_edge(triangles, 0, 1)));
  // One perpendicular crease at each end is not enough.
  DequeMesh octahedron = built(to_loop_solid(make_octahedron()));
  EXPECT_FALSE(octahedron.spans_parallel_creases(*find_edge(octahedron, 0, 4)));
  // No plane on either side.
  DequeMesh cylinder = stacked_cylinder();
  EXPECT_FALSE(cylinder.spans_parallel_creases(*find_edge(cylinder, 6, 7)));
  DequeMesh edge_vertex = built(make_box_with_edge_vertex(10));
  EXPECT_FALSE(edge_vertex.spans_parallel_creases(*find_edge(edge_vertex, 0, 8)));
}

TEST(MoveTestQueries, ThinFeatureEdge) {
  // Every edge at right angles on a sound face counts, creases or not.
  DequeMesh box = built(to_loop_solid(make_cube(1, FaceStyle::Polygons)));
  EXPECT_TRUE(box.is_thin_feature_edge(*find_edge(box, 0, 1)));
  DequeMesh triangles = built(to_loop_solid(make_cube(1)));  // diagonals count as well
  EXPECT_TRUE(triangles.is_thin_feature_edge(*find_edge(triangles, 0, 1)));
  DequeMesh octahedron = built(to_loop_solid(make_octahedron()));
  EXPECT_FALSE(octahedron.is_thin_feature_edge(*find_edge(octahedron, 0, 4)));
  DequeMesh cylinder = stacked_cylinder();  // no plane on either side
  EXPECT_FALSE(cylinder.is_thin_feature_edge(*find_edge(cylinder, 6, 7)));
}

TEST(MoveTestQueries, TouchesCrossingCylinder) {
  DequeMesh cylinder = stacked_cylinder();
  const Vec3 across = Vec3(-0.3, 1, 0).normalized();
  const struct {
    Vec3 a, n;
    bool touches;
    double m;
  } cases[] = {
      {across, Vec3(0, 0, 1), true, 0.0},
      {across, Vec3(1, 0, 0), false, std::cos(kPi / 6)},  // the faces look along N
      {Vec3(0, 0, 1), Vec3(0, 0, 1), false, 0.0},         // A along the axis
  };
  for (const auto& c : cases) {
    double m = -5;
    EXPECT_EQ(cylinder.touches_crossing_cylinder(vertex(cylinder, 0), c.a, c.n, m), c.touches);
    EXPECT_NEAR(m, c.m, 1e-9);
  }
  DequeMesh box = built(to_loop_solid(make_cube(1, FaceStyle::Polygons)));
  double m = -5;
  EXPECT_FALSE(box.touches_crossing_cylinder(vertex(box, 0), across, Vec3(0, 0, 1), m));
  EXPECT_EQ(m, 2.0);
}

TEST(MoveTestQueries, BrokenRingsAreRefusedWithoutLooping) {
  // The ring of the apex 4 runs into the ring of vertex 0 and never comes back.
  DequeMesh mesh = built(to_loop_solid(make_octahedron()));
  DequeVertex& apex = vertex(mesh, 4);
  apex.halfedge->prev->twin = find_edge(mesh, 0, 2);
  const Vec3 p(0.05, 0.05, 0.95);
  double m = -5;
  EXPECT_TRUE(apex.move_crosses_neighbourhood(p, mesh, 0.01));
  EXPECT_TRUE(mesh.move_would_fold(apex, p));
  EXPECT_FALSE(mesh.is_group_move_valid(apex, p, true, 0.01));
  EXPECT_FALSE(mesh.is_group_slide_valid(apex, p, 0.01));
  EXPECT_FALSE(mesh.is_collapse_allowed(*find_edge(mesh, 2, 4), vertex(mesh, 2)));
  EXPECT_EQ(mesh.vertex_surface_distance_sum(apex), -1.0);
  EXPECT_FALSE(mesh.touches_crossing_cylinder(apex, Vec3(1, 0, 0), Vec3(0, 0, 1), m));
  EXPECT_FALSE(apex.move_leaves_surface(p, mesh, 0.01));
  EXPECT_FALSE(apex.point_on_opposite_generator(p));
  EXPECT_TRUE(mesh.partner_group_ids(4) == std::set<int>{4});
}

// ---------------------------------------------------------------------------------------
// Geometric queries

TEST(MoveTestQueries, ProjectOntoSurfacePair) {
  const AnalyticalSurfaceData floor = plane_record(Vec3(0, 0, 0), Vec3(0, 0, 1));
  const AnalyticalSurfaceData wall = plane_record(Vec3(1, 0, 0), Vec3(1, 0, 0));
  const AnalyticalSurfaceData ceiling = plane_record(Vec3(0, 0, 2), Vec3(0, 0, 1));
  const AnalyticalSurfaceData tube = cylinder_record(Vec3(0, 0, 0), Vec3(0, 0, 1), 2.0);
  const AnalyticalSurfaceData slanted = plane_record(Vec3(0, 0, 0), Vec3(1, 0, 1).normalized());
  const Vec3 p(3, 2, 5);
  const struct {
    std::string name;
    const AnalyticalSurfaceData& a;
    const AnalyticalSurfaceData& b;
    bool on_both;
  } cases[] = {
      {"floor and wall", floor, wall, true},
      {"floor and slanted", floor, slanted, true},
      {"tube and floor", tube, floor, true},
      {"parallel planes", floor, ceiling, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Vec3 q = DequeMesh::project_onto_surface_pair(p, c.a, c.b);
    if (c.on_both) {
      EXPECT_LE(point_surface_distance(q, c.a), 1e-4);
      EXPECT_LE(point_surface_distance(q, c.b), 1e-4);
    } else {
      EXPECT_EQ(q, p);
    }
  }
}

TEST(MoveTestQueries, SurfaceDistanceSums) {
  DequeMesh cylinder = stacked_cylinder();
  DequeVertex& bottom = vertex(cylinder, 0);  // on the bottom cap and the mantle
  EXPECT_NEAR(cylinder.vertex_surface_distance_sum(bottom), 0.0, 1e-12);
  EXPECT_NEAR(cylinder.point_surface_distance_sum(bottom, Vec3(1.5, 0, 0.25)), 0.75, 1e-12);
  DequeMesh fan = built(make_vertex_fan({1, 1, 1}));
  EXPECT_EQ(fan.vertex_surface_distance_sum(vertex(fan, 1)), -1.0);
  EXPECT_EQ(fan.point_surface_distance_sum(vertex(fan, 1), Vec3()), -1.0);
  EXPECT_NEAR(fan.point_surface_distance_sum(vertex(fan, 0), Vec3(0, 0, 0.5)), 0.5, 1e-12);
}

TEST(MoveTestQueries, VertexNormalSum) {
  DequeMesh mesh = built(to_loop_solid(make_octahedron()), 0);
  const Vec3 sum = mesh.vertex_normal_sum(4);  // the four faces around the apex (0,0,1)
  EXPECT_NEAR(sum.x, 0.0, 1e-12);
  EXPECT_NEAR(sum.y, 0.0, 1e-12);
  EXPECT_NEAR(sum.z, 4.0 / std::sqrt(3.0), 1e-12);
  EXPECT_EQ(mesh.vertex_normal_sum(99), Vec3());
  EXPECT_EQ(mesh.vertex_normal_sum(-1), Vec3());
  // Deleted half-edges and half-edges moved to another vertex do not count.
  const int first = *mesh.m_vertex_outgoing[4].begin();
  mesh.m_deleted_halfedges.insert(first);
  const int second = *std::next(mesh.m_vertex_outgoing[4].begin());
  mesh.m_halfedges[static_cast<std::size_t>(second)].origin = &vertex(mesh, 5);
  EXPECT_NEAR(mesh.vertex_normal_sum(4).z, 2.0 / std::sqrt(3.0), 1e-12);
}

TEST(MoveTestQueries, CylinderArcsAndGeneratorRuns) {
  const AnalyticalSurfaceData tube = cylinder_record(Vec3(0, 0, 0), Vec3(0, 0, 1), 2.0);
  auto at = [](double degrees, double z) {
    const double a = degrees * kPi / 180.0;
    return Vec3(2 * std::cos(a), 2 * std::sin(a), z);
  };
  EXPECT_NEAR(arc_length_on_cylinder(at(0, 0), at(90, 3), tube), kPi, 1e-9);
  EXPECT_NEAR(arc_length_on_cylinder(at(350, 0), at(10, 0), tube), 2 * 20 * kPi / 180, 1e-9);
  EXPECT_NEAR(arc_length_on_cylinder(at(30, 0), at(30, 5), tube), 0.0, 1e-9);
  EXPECT_EQ(arc_length_on_cylinder(at(0, 0), at(90, 0), plane_record(Vec3(), Vec3(0, 0, 1))), 0.0);

  DequeMesh mesh = stacked_cylinder();
  DequeHalfedge* up = find_edge(mesh, 7, 13);     // generator of quad 6-7-13-12
  DequeHalfedge* top = up->next;                  // 13 -> 12
  DequeHalfedge* down = top->next;                // 12 -> 6, the other generator
  EXPECT_TRUE(up->shares_generator_run(*top));    // reached from the generator
  EXPECT_TRUE(top->shares_generator_run(*up));    // either way round
  EXPECT_FALSE(up->shares_generator_run(*down));  // a non-generator lies between
  EXPECT_TRUE(up->shares_generator_run(*up));
}

}  // namespace
