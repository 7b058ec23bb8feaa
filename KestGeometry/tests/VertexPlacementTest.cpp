#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Surfaces/VertexPlacement.h"
#include "KestGeometry/tests/support/CollapseFixtures.h"
#include "KestGeometry/tests/support/KernelFixtures.h"
#include "KestGeometry/tests/support/SurfaceFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

void expect_near(const Vec3& actual, const Vec3& expected, double tolerance = 1e-9) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Surface records that the helpers read through pointers.
std::vector<BrepSurfaceData> records(const std::vector<AnalyticalSurfaceData>& surfaces) {
  std::vector<BrepSurfaceData> result;
  for (std::size_t i = 0; i < surfaces.size(); ++i) {
    result.emplace_back(surfaces[i]);
    result.back().index = static_cast<int>(i);
  }
  return result;
}

SurfaceList pointers(const std::vector<BrepSurfaceData>& surfaces) {
  SurfaceList list;
  for (const BrepSurfaceData& s : surfaces) list.push_back(&s);
  return list;
}

struct PlaneCase {
  std::string name;
  std::vector<AnalyticalSurfaceData> planes;
  int kind;
  Vec3 point;
  Vec3 direction;
};

class IntersectPlanes : public ::testing::TestWithParam<PlaneCase> {};

TEST_P(IntersectPlanes, KindAndPoint) {
  const PlaneCase& c = GetParam();
  const std::vector<BrepSurfaceData> planes = records(c.planes);
  const SurfaceHit hit = intersect_planes(Vec3(0.3, 0.4, 0.5), pointers(planes));
  ASSERT_EQ(hit.kind, c.kind);
  if (c.kind == SurfaceHit::kNone) return;
  if (c.kind == SurfaceHit::kLine) {
    // Any point of the line will do; it must lie on both planes.
    for (const BrepSurfaceData& p : planes) {
      EXPECT_NEAR(Vec3::dot(hit.point - p.origin, p.axis), 0.0, 1e-12);
    }
    EXPECT_NEAR(std::fabs(Vec3::dot(hit.direction, c.direction)), 1.0, 1e-12);
    return;
  }
  expect_near(hit.point, c.point, 1e-12);
  if (c.kind == SurfaceHit::kPlane) {
    EXPECT_EQ(hit.direction, c.direction);
  }
}

const PlaneCase kPlaneCases[] = {
    {"NoPlane", {}, SurfaceHit::kNone, Vec3(), Vec3()},
    {"OnePlaneProjects",
     {plane_record(Vec3(0, 0, 2), Vec3(0, 0, 1))},
     SurfaceHit::kPlane,
     Vec3(0.3, 0.4, 2),
     Vec3(0, 0, 1)},
    {"TwoPlanesMeetInALine",
     {plane_record(Vec3(1, 0, 0), Vec3(1, 0, 0)), plane_record(Vec3(0, 2, 0), Vec3(0, 1, 0))},
     SurfaceHit::kLine,
     Vec3(),
     Vec3(0, 0, 1)},
    {"ThreePlanesMeetInAPoint",
     {plane_record(Vec3(1, 0, 0), Vec3(1, 0, 0)), plane_record(Vec3(0, 2, 0), Vec3(0, 1, 0)),
      plane_record(Vec3(0, 0, 3), Vec3(0, 0, 1))},
     SurfaceHit::kPoint,
     Vec3(1, 2, 3),
     Vec3()},
    {"FourthPlaneIsIgnored",
     {plane_record(Vec3(1, 0, 0), Vec3(1, 0, 0)), plane_record(Vec3(0, 2, 0), Vec3(0, 1, 0)),
      plane_record(Vec3(0, 0, 3), Vec3(0, 0, 1)),
      plane_record(Vec3(5, 5, 5), Vec3(1, 1, 1).normalized())},
     SurfaceHit::kPoint,
     Vec3(1, 2, 3),
     Vec3()},
    // The third plane holds the line's direction: the line stays, the fourth gives the point.
    {"PlaneAlongTheLineIsSkipped",
     {plane_record(Vec3(1, 0, 0), Vec3(1, 0, 0)), plane_record(Vec3(0, 2, 0), Vec3(0, 1, 0)),
      plane_record(Vec3(1, 2, 0), Vec3(1, -1, 0).normalized()),
      plane_record(Vec3(0, 0, -4), Vec3(0, 0, 1))},
     SurfaceHit::kPoint,
     Vec3(1, 2, -4),
     Vec3()},
    {"OnlyPlanesAlongTheLineGiveTheLine",
     {plane_record(Vec3(1, 0, 0), Vec3(1, 0, 0)), plane_record(Vec3(0, 2, 0), Vec3(0, 1, 0)),
      plane_record(Vec3(1, 2, 0), Vec3(1, -1, 0).normalized())},
     SurfaceHit::kLine,
     Vec3(),
     Vec3(0, 0, 1)},
};

INSTANTIATE_TEST_SUITE_P(Cases, IntersectPlanes, ::testing::ValuesIn(kPlaneCases),
                         [](const auto& info) { return info.param.name; });

TEST(CylinderHelpersTest, MoveInPlaneOntoCylinder) {
  // Cylinder of radius 1 along y; the plane z = 0 holds the direction across the axis (x).
  const AnalyticalSurfaceData cylinder = cylinder_record(Vec3(0, 0, 0), Vec3(0, 1, 0), 1.0);
  const Vec3 n(0, 0, 1);
  expect_near(*move_in_plane_onto_cylinder(Vec3(1, 5, 0), n, cylinder), Vec3(1, 5, 0));
  expect_near(*move_in_plane_onto_cylinder(Vec3(1.5, 5, 0), n, cylinder), Vec3(1, 5, 0));
  expect_near(*move_in_plane_onto_cylinder(Vec3(-0.5, 2, 0), n, cylinder), Vec3(-1, 2, 0));
  // Above the axis the in-plane line misses the cylinder only when it is out of reach.
  EXPECT_FALSE(move_in_plane_onto_cylinder(Vec3(0.5, 0, 2), n, cylinder).has_value());
}

TEST(CylinderHelpersTest, MostTransverseCylinderAndNearHit) {
  const std::vector<BrepSurfaceData> cylinders =
      records({cylinder_record(Vec3(0, 0, 0), Vec3(0, 0, 1), 1.0),
               cylinder_record(Vec3(0, 0, 0), Vec3(1, 0, 0), 1.0)});
  // At (0, 1, 0) both radial directions are y; the first wins the tie.
  EXPECT_EQ(most_transverse_cylinder(Vec3(0, 1, 0), Vec3(0, 1, 0), pointers(cylinders)), 0);
  // At (1, 0, 0.5) only the first cylinder is crossed along x.
  EXPECT_EQ(most_transverse_cylinder(Vec3(1, 0, 0.5), Vec3(1, 0, 0), pointers(cylinders)), 0);
  // Along z nothing is radial for the first and the second's is along z.
  EXPECT_EQ(most_transverse_cylinder(Vec3(0, 0, 0.7), Vec3(0, 0, 1), pointers(cylinders)), 1);
  EXPECT_EQ(most_transverse_cylinder(Vec3(0, 0, 0.7), Vec3(0, 0, 1), {}), -1);

  const std::optional<Vec3> near =
      line_cylinder_hit_near(Vec3(-0.9, 0, 0), Vec3(0, 0, 0), Vec3(1, 0, 0), cylinders[0]);
  ASSERT_TRUE(near.has_value());
  expect_near(*near, Vec3(-1, 0, 0));
  EXPECT_FALSE(
      line_cylinder_hit_near(Vec3(), Vec3(0, 0, 0), Vec3(0, 0, 1), cylinders[0]).has_value());
}

TEST(CylinderHelpersTest, PlaneCylinderPointNear) {
  const Vec3 V(0.5, 0.5, 0);
  const Vec3 n(0, 0, 1);
  const std::vector<BrepSurfaceData> in_plane = records(
      {cylinder_record(Vec3(), Vec3(1, 0, 0), 1.0), cylinder_record(Vec3(), Vec3(0, 1, 0), 1.0)});
  const std::vector<BrepSurfaceData> upright =
      records({cylinder_record(Vec3(), Vec3(0, 0, 1), 2.0)});
  // Two cylinders lying in the plane: where their lines on the plane cross.
  expect_near(plane_cylinder_point_near(V, V, n, pointers(in_plane)), Vec3(1, 1, 0));
  // One alone defines only a line: the vertex stays for the refinement.
  expect_near(plane_cylinder_point_near(V, V, n, {&in_plane[0]}), V);
  // An upright cylinder: straight out from its axis within the plane.
  expect_near(plane_cylinder_point_near(V, V, n, pointers(upright)),
              Vec3(std::sqrt(2.0), std::sqrt(2.0), 0));
}

TEST(CylinderHelpersTest, CompleteWithCylinders) {
  const std::vector<BrepSurfaceData> cylinders =
      records({cylinder_record(Vec3(0, 0, 0), Vec3(0, 0, 1), 2.0)});
  // A cap plane: from the point straight out to the mantle.
  SurfaceHit cap{SurfaceHit::kPlane, Vec3(0.5, 0, 3), Vec3(0, 0, 1)};
  cap.complete_with_cylinders(Vec3(0, 0, 1), pointers(cylinders));
  EXPECT_EQ(cap.kind, SurfaceHit::kPoint);
  expect_near(cap.point, Vec3(2, 0, 3));
  // On the axis there is no way out: the plane stays a plane instead of becoming NaN.
  SurfaceHit centre{SurfaceHit::kPlane, Vec3(0, 0, 3), Vec3(0, 0, 1)};
  centre.complete_with_cylinders(Vec3(0, 0, 1), pointers(cylinders));
  EXPECT_EQ(centre.kind, SurfaceHit::kPlane);
  EXPECT_EQ(centre.point, Vec3(0, 0, 3));
  // A line across the mantle ends on it; a plane along the axis is skipped.
  SurfaceHit line{SurfaceHit::kLine, Vec3(0, -1, 1), Vec3(1, 0, 0)};
  line.complete_with_cylinders(Vec3(0, 0, 1), pointers(cylinders));
  EXPECT_EQ(line.kind, SurfaceHit::kPoint);
  EXPECT_NEAR(line.point.length(), std::sqrt(5.0), 1e-12);
  SurfaceHit side{SurfaceHit::kPlane, Vec3(5, 0, 0), Vec3(1, 0, 0)};
  side.complete_with_cylinders(Vec3(1, 0, 0), pointers(cylinders));
  EXPECT_EQ(side.kind, SurfaceHit::kPlane);
}

TEST(PlaceVerticesTest, VertexOnFourPlanesReturnsToTheirCorner) {
  DequeMesh mesh;
  build_deque_mesh(make_octahedron(), mesh, {0, 0, 1, true});
  mesh.m_vertices[0].position = Vec3(1.05, 0.02, -0.01);
  EXPECT_EQ(mesh.surfaces_by_kind_around(mesh.m_vertices[0])[Plane].size(), 4u);
  EXPECT_TRUE(mesh.place_vertices_on_intersections());
  expect_near(mesh.m_vertices[0].position, Vec3(1, 0, 0));
  for (const DequeFace& f : mesh.m_faces) EXPECT_EQ(f.surface_type, Plane);
}

TEST(PlaceVerticesTest, VertexOnOnePlaneIsProjected) {
  DequeMesh mesh;
  build_loop_mesh(make_vertex_fan({1, 1, 1, 1, 1}), mesh, {0, 0, 1, true});
  mesh.m_vertices[0].position = Vec3(0.1, -0.05, 0.03);
  mesh.place_vertices_on_intersections();
  expect_near(mesh.m_vertices[0].position, Vec3(0.1, -0.05, 0));
}

// Bottom cap 0, top cap 1, mantle 2 of make_cylinder; bottom ring vertices 0..7, top 8..15.
TEST(PlaceVerticesTest, RimVertexNearerThePlaneSlidesAlongTheAxis) {
  DequeMesh mesh;
  build_deque_mesh(make_cylinder(1.0, 2.0, 8, FaceStyle::Polygons), mesh, {0, 0, 2, true});
  const Vec3 off(1.02, 0.01, 0.001);
  mesh.m_vertices[0].position = off;

  VertexPlacer placer(mesh);
  ASSERT_TRUE(placer.place_vertex(mesh.m_vertices[0]));
  EXPECT_EQ(mesh.m_vertices[0].position, off) << "the main loop leaves it";
  EXPECT_TRUE(placer.is_handled(0));
  // Its tilted generator also hands the top end (vertex 8, below the top cap) to the slides.
  ASSERT_EQ(placer.slides().size(), 2u);
  EXPECT_EQ(placer.slides()[0].vertex->id, 0);
  EXPECT_EQ(placer.slides()[0].cylinder, 2);
  EXPECT_EQ(placer.slides()[0].plane, 0);
  EXPECT_EQ(placer.slides()[1].vertex->id, 8);
  EXPECT_EQ(placer.slides()[1].plane, 1);
  EXPECT_TRUE(placer.is_handled(8));

  mesh.m_vertices[0].position = off;
  mesh.place_vertices_on_intersections();
  // Below its top end, on the bottom plane; the top end stays.
  expect_near(mesh.m_vertices[0].position, Vec3(1, 0, 0));
  expect_near(mesh.m_vertices[8].position, Vec3(1, 0, 2));
}

// Unit cube with quadrilateral sides: 0 bottom, 1 top, 2 front, 3 back, 4 left, 5 right.
TEST(PlaceVerticesTest, UnplaceableVertexReleasesTheSmallestSurface) {
  DequeMesh mesh;
  build_deque_mesh(make_cube(1.0, FaceStyle::Polygons), mesh, {0, 0, 2, true});
  // The top plane below the cube: its corner would turn the vertical edges round.
  mesh.m_surfaces[1].origin = Vec3(0, 0, -0.5);
  EXPECT_FALSE(VertexPlacer(mesh).place_vertex(mesh.m_vertices[4]));
  const std::vector<DequeFace*> release = mesh.faces_to_release(mesh.m_vertices[4]);
  ASSERT_EQ(release.size(), 1u);
  EXPECT_EQ(release[0]->id, 1) << "ties go to the lowest surface index";

  mesh.place_vertices_on_intersections();
  EXPECT_EQ(mesh.m_faces[1].surface_type, Freeform);
  for (int f : {2, 3, 4, 5})
    EXPECT_EQ(mesh.m_faces[static_cast<std::size_t>(f)].surface_type, Plane);
  for (int v = 4; v < 8; ++v)
    EXPECT_NEAR(mesh.m_vertices[static_cast<std::size_t>(v)].position.z, 1.0, 1e-12);
}

// make_square_hole_plate: face 0 the holed top on plane 0, face 1 the holed bottom, 2..9 the
// outer and hole walls; hole top ring 12..15.
TEST(PlaceVerticesTest, VertexWithOnlyHoledSurfacesLeftIsGivenUp) {
  DequeMesh mesh;
  build_loop_mesh(make_square_hole_plate(), mesh, {0, 0, 2, true});
  // The top plane below the plate: no top vertex can reach it.
  mesh.m_surfaces[0].origin = Vec3(0, 0, -5);
  const Vec3 corner = mesh.m_vertices[12].position;
  EXPECT_TRUE(mesh.place_vertices_on_intersections());
  EXPECT_EQ(mesh.m_vertices[12].position, corner);
  EXPECT_EQ(mesh.m_faces[0].surface_type, Plane) << "a holed face is never released";
  EXPECT_EQ(mesh.m_faces[1].surface_type, Plane);
  for (int f = 2; f < 10; ++f) {
    EXPECT_EQ(mesh.m_faces[static_cast<std::size_t>(f)].surface_type, Freeform) << "face " << f;
  }
}

TEST(PlaceVerticesTest, FacesToReleaseSkipsSurfacesWithHoledFaces) {
  DequeMesh mesh;
  build_loop_mesh(make_square_hole_plate(), mesh, {0, 0, 2, true});
  // Vertex 4 (outer top corner): top (holed), front and left walls; the walls tie.
  const std::vector<DequeFace*> release = mesh.faces_to_release(mesh.m_vertices[4]);
  ASSERT_EQ(release.size(), 1u);
  EXPECT_NE(release[0]->id, 0);
  EXPECT_TRUE(release[0]->inner_loops.empty());
}

struct PlannedCase {
  std::string name;
  std::function<void(DequeMesh&)> build;
};

void PrintTo(const PlannedCase& c, std::ostream* os) { *os << c.name; }

class PlannedTargets : public ::testing::TestWithParam<PlannedCase> {};

// Planned targets give the placement of targets worked out in turn, bit for bit: moves,
// slides, releases (after which the plans are dropped) and vertices given up alike.
TEST_P(PlannedTargets, PlaceLikeTargetsWorkedOutInTurn) {
  DequeMesh in_turn;
  DequeMesh planned;
  GetParam().build(in_turn);
  GetParam().build(planned);
  in_turn.place_vertices_on_intersections();
  // Every target planned up front, as in large meshes.
  place_vertices_on_intersections(planned, 0);
  ASSERT_EQ(planned.m_vertices.size(), in_turn.m_vertices.size());
  for (std::size_t v = 0; v < in_turn.m_vertices.size(); ++v) {
    EXPECT_EQ(planned.m_vertices[v].position, in_turn.m_vertices[v].position) << "vertex " << v;
  }
  ASSERT_EQ(planned.m_faces.size(), in_turn.m_faces.size());
  for (std::size_t f = 0; f < in_turn.m_faces.size(); ++f) {
    EXPECT_EQ(planned.m_faces[f].surface_type, in_turn.m_faces[f].surface_type) << "face " << f;
    EXPECT_EQ(planned.m_faces[f].surface, in_turn.m_faces[f].surface) << "face " << f;
  }
  EXPECT_EQ(planned.m_surfaces.size(), in_turn.m_surfaces.size());
}

// The placement worked out ahead, run on meshes whose vertices move, slides the same vertices
// as the placement worked out in turn.
TEST_P(PlannedTargets, NotesTheSameSlidesAsInTurn) {
  DequeMesh in_turn;
  DequeMesh planned;
  GetParam().build(in_turn);
  GetParam().build(planned);
  VertexPlacer turn_placer(in_turn);
  VertexPlacer planned_placer(planned);
  planned_placer.plan_targets(0);
  for (std::size_t v = 0; v < in_turn.m_vertices.size(); ++v) {
    DequeVertex& a = in_turn.m_vertices[v];
    DequeVertex& b = planned.m_vertices[v];
    if (turn_placer.is_handled(a.id) || in_turn.is_vertex_id_deleted(a.id)) continue;
    const bool placed = turn_placer.place_vertex(a);
    ASSERT_EQ(planned_placer.place_vertex(b), placed) << "vertex " << v;
    // Released faces end the comparison: both would drop their plans from here.
    if (!placed) return;
  }
  ASSERT_EQ(planned_placer.slides().size(), turn_placer.slides().size());
  for (std::size_t k = 0; k < turn_placer.slides().size(); ++k) {
    const VertexPlacer::Slide& a = turn_placer.slides()[k];
    const VertexPlacer::Slide& b = planned_placer.slides()[k];
    EXPECT_EQ(b.vertex->id, a.vertex->id) << "slide " << k;
    EXPECT_EQ(b.cylinder, a.cylinder) << "slide " << k;
    EXPECT_EQ(b.plane, a.plane) << "slide " << k;
  }
}

const PlannedCase kPlannedCases[] = {
    {"CornerOfFourPlanes",
     [](DequeMesh& m) {
       build_deque_mesh(make_octahedron(), m, {0, 0, 1, true});
       m.m_vertices[0].position = Vec3(1.05, 0.02, -0.01);
     }},
    {"RimVertexSlides",
     [](DequeMesh& m) {
       build_deque_mesh(make_cylinder(1.0, 2.0, 8, FaceStyle::Polygons), m, {0, 0, 2, true});
       m.m_vertices[0].position = Vec3(1.02, 0.01, 0.001);
     }},
    {"ReleaseOfTheSmallestSurface",
     [](DequeMesh& m) {
       build_deque_mesh(make_cube(1.0, FaceStyle::Polygons), m, {0, 0, 2, true});
       m.m_surfaces[1].origin = Vec3(0, 0, -0.5);
     }},
    {"HoledSurfacesGivenUp",
     [](DequeMesh& m) {
       build_loop_mesh(make_square_hole_plate(), m, {0, 0, 2, true});
       m.m_surfaces[0].origin = Vec3(0, 0, -5);
     }},
    {"CylinderMeetingPointsReadInTurn",
     [](DequeMesh& m) {
       build_deque_mesh(make_cylinder(1.0, 2.0, 8, FaceStyle::Polygons), m, {0, 0, 2, true});
       BrepSurfaceData& cap = m.m_surfaces[1];
       cap.type = Cylinder;
       cap.origin = Vec3(0, 0, -3);
       cap.axis = Vec3(1, 0, 0);
       cap.radius = 5.0;
       cap.reversed = true;
       m.m_faces[1].surface_type = Cylinder;
       m.m_vertices[8].position = Vec3(1.01, 0, 2.02);
     }},
};

// Moves some vertices of the mesh off their surfaces, each by its own offset: their
// neighbours' checks and slides then read vertices that have moved before their turn.
void nudge_every(DequeMesh& m, std::size_t step) {
  for (std::size_t v = 0; v < m.m_vertices.size(); v += step) {
    Vec3& p = m.m_vertices[v].position;
    const double radial = 1.0 + 0.004 * static_cast<double>(v % 5) - 0.008;
    p = Vec3(p.x * radial, p.y * radial, p.z + 0.0005 * static_cast<double>(v % 3));
  }
}

// The point at `radius` from the z axis, `degrees` round it from +x, at height z.
Vec3 around_z(double radius, double degrees, double z) {
  const double a = degrees * 3.141592653589793 / 180.0;
  return Vec3(radius * std::cos(a), radius * std::sin(a), z);
}

std::vector<Vec3> positions(const DequeMesh& m) {
  std::vector<Vec3> result;
  for (const DequeVertex& v : m.m_vertices) result.push_back(v.position);
  return result;
}

// Meshes where the checks and slides worked out ahead meet vertices moved before their turn.
const PlannedCase kWorkedAheadCases[] = {
    {"EveryOtherRimVertexOff",
     [](DequeMesh& m) {
       build_deque_mesh(make_cylinder(1.0, 2.0, 48, FaceStyle::Polygons), m, {0, 0, 2, true});
       nudge_every(m, 2);
     }},
    {"EveryRimVertexOffTriangulated",
     [](DequeMesh& m) {
       build_deque_mesh(make_cylinder(1.0, 2.0, 40, FaceStyle::Triangles), m, {0, 0, 2, true});
       nudge_every(m, 1);
     }},
    // Corner W moves back onto its corner from beyond the next corner V, which lies behind
    // W's corner: with W where it stood V's move would pass, after W's move it turns the edge
    // between them round.
    {"NeighbourMovedBeforeItsTurn",
     [](DequeMesh& m) {
       build_deque_mesh(make_cube(1.0, FaceStyle::Polygons), m, {0, 0, 2, true});
       DequeVertex& W = m.m_vertices[0];
       DequeVertex& V = *W.halfedge->target_vertex();
       ASSERT_GT(V.id, W.id);
       const Vec3 corner = W.position;
       const Vec3 edge = V.position - corner;
       W.position = corner + edge * 1.3;
       V.position = corner - edge * 0.2;
     }},
    {"StripCappedCylinderEveryThirdVertexOff",
     [](DequeMesh& m) {
       build_deque_mesh(make_strip_capped_cylinder(1.0, 2.0, 300), m, {0, 0, 2, true});
       nudge_every(m, 3);
     }},
    // Top vertex 8 plans a move onto the rim but is handed to the slides by the tilted
    // generator of vertex 0 and stays; bottom vertex 1 moves. Vertex 9's move passes with 8 at
    // its planned target, and turns the edge to 8 round with 8 where it stays.
    {"NeighbourHandedToTheSlidesStays",
     [](DequeMesh& m) {
       build_deque_mesh(make_cylinder(1.0, 2.0, 8, FaceStyle::Polygons), m, {0, 0, 2, true});
       m.m_vertices[1].position = around_z(1.01, 45.0, -0.02);
       m.m_vertices[8].position = around_z(0.95, 44.0, 2.06);
       m.m_vertices[9].position = around_z(0.9, 45.0, 2.15);
     }},
    // The bottom ends of both straight mantle edges lie off the chord plane and move back
    // onto it before the top ends' turns: the generators from the top ends are no longer
    // tilted after those moves, and no slide is noted for them.
    {"GeneratorEndsMovedOntoTheirLine",
     [](DequeMesh& m) {
       build_deque_mesh(make_half_cylinder(1.0, 1.0, 4, FaceStyle::Polygons, Cylinder), m,
                        {0, 0, 2, true});
       m.m_vertices[0].position = Vec3(1.0, 0.02, 0.0);
       m.m_vertices[4].position = Vec3(-1.0, 0.02, 0.0);
     }},
    // Corner 1 of the first box and its partner 8 on the second stand together off their
    // corner (1, 0, 0), and the second box's next corner 9 lies between them and it: the move
    // of 1 onto the corner turns the partner's edge to 9 round, which only the check of the
    // whole partner group sees.
    {"PartnerEdgeTurnedRound",
     [](DequeMesh& m) {
       make_partnered_boxes(m, {{Vec3(0, 0, 0), Vec3(1, 1, 1)}, {Vec3(1, 0, 0), Vec3(2, 1, 1)}},
                            2);
       m.m_vertices[1].position = Vec3(1.02, 0.01, -0.01);
       m.m_vertices[8].position = Vec3(1.02, 0.01, -0.01);
       m.m_vertices[9].position = Vec3(1.01, 0.005, -0.005);
     }},
};

INSTANTIATE_TEST_SUITE_P(WorkedAhead, PlannedTargets, ::testing::ValuesIn(kWorkedAheadCases),
                         [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(Cases, PlannedTargets, ::testing::ValuesIn(kPlannedCases),
                         [](const auto& info) { return info.param.name; });

struct SlideCase {
  std::string name;
  std::vector<int> placed;  // the vertices placed, in this order, before the slides
};

void PrintTo(const SlideCase& c, std::ostream* os) { *os << c.name; }

class SlidesSideBySide : public ::testing::TestWithParam<SlideCase> {};

// make_cylinder with bottom rim vertices 0 and 1 nearer the bottom plane than the mantle: each
// placement of one hands it and the top end of its generator (8, 9) to the slides again.
// Slides worked out side by side move every vertex where the slides in order move it.
TEST_P(SlidesSideBySide, MoveTheVerticesAsInOrder) {
  DequeMesh in_order;
  DequeMesh side_by_side;
  for (DequeMesh* m : {&in_order, &side_by_side}) {
    build_deque_mesh(make_cylinder(1.0, 2.0, 8, FaceStyle::Polygons), *m, {0, 0, 2, true});
    m->m_vertices[0].position = Vec3(1.02, 0.01, 0.001);
    m->m_vertices[1].position = around_z(1.02, 45.5, 0.002);
  }
  const std::vector<Vec3> before = positions(in_order);
  VertexPlacer a(in_order);
  VertexPlacer b(side_by_side);
  for (const int v : GetParam().placed) {
    const auto at = static_cast<std::size_t>(v);
    ASSERT_TRUE(a.place_vertex(in_order.m_vertices[at]));
    ASSERT_TRUE(b.place_vertex(side_by_side.m_vertices[at]));
  }
  ASSERT_EQ(a.slides().size(), 2 * GetParam().placed.size());
  a.apply_slides(false);
  b.apply_slides(true);
  EXPECT_NE(in_order.m_vertices[0].position, before[0]);
  for (std::size_t v = 0; v < in_order.m_vertices.size(); ++v) {
    EXPECT_EQ(side_by_side.m_vertices[v].position, in_order.m_vertices[v].position)
        << "vertex " << v;
  }
}

const SlideCase kSlideCases[] = {
    {"OneSlideEach", {0, 1}},
    // The second slide of 0 stays: 8's second slide reads 0 where its first slide left it.
    {"HandedOverTwice", {0, 0}},
    {"HandedOverThreeTimes", {0, 0, 0}},
    {"Interleaved", {0, 1, 0, 1, 1}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SlidesSideBySide, ::testing::ValuesIn(kSlideCases),
                         [](const auto& info) { return info.param.name; });

// make_half_cylinder with quadrilateral sides: vertex 0 at (1, 0, 0) lies on the bottom cap
// and the chord plane y = 0, whose line runs through the axis, and on the mantle (surface 3).
struct LineCase {
  std::string name;
  double radius;  // of the mantle record, centred on the z axis
  Vec3 expected;
};

class TargetOnPlaneLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(TargetOnPlaneLine, CylinderCrossingWithinReach) {
  const LineCase& c = GetParam();
  DequeMesh mesh;
  build_deque_mesh(make_half_cylinder(1.0, 1.0, 4, FaceStyle::Polygons, Cylinder), mesh,
                   {0, 0, 2, true});
  mesh.m_surfaces[kSegmentMantle].radius = c.radius;
  VertexPlacer placer(mesh);
  const std::optional<Vec3> target = placer.target_position(mesh.m_vertices[0]);
  ASSERT_TRUE(target.has_value());
  expect_near(*target, c.expected);
}

const LineCase kLineCases[] = {
    {"CrossingWithinTheRadius", 0.8, Vec3(0.8, 0, 0)},
    // The nearer crossing lies 0.7 away, beyond the radius: the vertex stays.
    {"CrossingBeyondTheRadiusLeavesTheVertex", 0.3, Vec3(1, 0, 0)},
};

INSTANTIATE_TEST_SUITE_P(Cases, TargetOnPlaneLine, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return info.param.name; });

TEST(CylinderMeetingPointTest, VertexBetweenTwoCrossingCylinders) {
  DequeMesh mesh;
  build_deque_mesh(make_cylinder(1.0, 2.0, 8, FaceStyle::Polygons), mesh, {0, 0, 2, true});
  // The top cap becomes part of a cylinder of radius 5 along x through the top vertex 8.
  BrepSurfaceData& cap = mesh.m_surfaces[1];
  cap.type = Cylinder;
  cap.origin = Vec3(0, 0, -3);
  cap.axis = Vec3(1, 0, 0);
  cap.radius = 5.0;
  cap.reversed = true;
  mesh.m_faces[1].surface_type = Cylinder;
  DequeVertex& V = mesh.m_vertices[8];
  V.position = Vec3(1.01, 0, 2.02);

  const SurfaceList cylinders = mesh.surfaces_by_kind_around(V)[Cylinder];
  ASSERT_EQ(cylinders.size(), 2u);
  const std::optional<Vec3> meeting = mesh.cylinder_meeting_point(V, cylinders);
  ASSERT_TRUE(meeting.has_value());
  expect_near(*meeting, Vec3(1, 0, 2));

  // A third cylinder that the crossing misses makes the vertex unplaceable.
  BrepSurfaceData far = mesh.m_surfaces[2];
  far.index = 99;
  far.radius = 3.0;
  SurfaceList three = cylinders;
  three.push_back(&far);
  EXPECT_FALSE(mesh.cylinder_meeting_point(V, three).has_value());
  EXPECT_FALSE(mesh.cylinder_meeting_point(V, {}).has_value());
}

// make_stacked_cylinder(1, 2, 8, 2): rings 0..7 (z = 0), 8..15 (z = 1), 16..23 (z = 2); row r
// segment i is face 2 + 8 r + i. Mantle generator 8 -> 0 lies on face 2, its twin on face 9,
// which is put on a plane of its own (z = 1). Vertex 8 stands off its generator line, so the
// placement of 16 hands it to the slides; the slide measures 8 -> 0 on the mantle, its own
// face's cylinder, and takes vertex 0 as the end to slide from. On face 9's plane the arc
// would be nil and the slide would take the end 16 instead.
TEST(SlideTargetTest, GeneratorBesideAnotherSurfaceMeasuredOnItsOwnCylinder) {
  DequeMesh m;
  build_loop_mesh(make_stacked_cylinder(1.0, 2.0, 8, 2), m, {0, 0, 2, true});
  BrepSurfaceData step = m.m_surfaces[1];
  step.origin = Vec3(0, 0, 1);
  step.index = static_cast<int>(m.m_surfaces.size());
  step.local_index = step.index;
  m.m_surfaces.push_back(step);
  m.m_faces[9].surface_type = Plane;
  m.m_faces[9].surface = step.index;
  m.m_vertices[8].position = around_z(1.0, 1.0, 1.0);
  m.m_vertices[0].position = around_z(1.0, -1.0, 0.0);
  const int down = halfedge_between(m, 8, 0);
  ASSERT_GE(down, 0);
  DequeHalfedge& h = m.m_halfedges[static_cast<std::size_t>(down)];
  ASSERT_TRUE(h.generator);
  ASSERT_EQ(h.face->id, 2);
  ASSERT_EQ(h.twin->face->id, 9);
  // The slide's ring walk meets 8 -> 0 before 8 -> 16.
  m.m_vertices[8].halfedge = &h;

  VertexPlacer placer(m);
  ASSERT_TRUE(placer.place_vertex(m.m_vertices[16]));
  ASSERT_EQ(placer.slides().size(), 1u);
  EXPECT_EQ(placer.slides()[0].vertex->id, 8);
  EXPECT_EQ(placer.slides()[0].plane, step.index);
  placer.apply_slides(false);
  expect_near(m.m_vertices[8].position, around_z(1.0, -1.0, 1.0));
}

}  // namespace
