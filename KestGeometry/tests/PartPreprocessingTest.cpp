#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/KernelFixtures.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/SurfaceFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

// ---------------------------------------------------------------------------------------
// Fit of faces to their surfaces

struct FitCase {
  std::string name;
  std::function<void(DequeMesh&)> build_and_spoil;
  int face;
  int expected_type;
};

class ValidateFacesAgainstSurfaces : public ::testing::TestWithParam<FitCase> {};

TEST_P(ValidateFacesAgainstSurfaces, MisfitsGoFreeForm) {
  const FitCase& c = GetParam();
  DequeMesh mesh;
  c.build_and_spoil(mesh);
  EXPECT_TRUE(mesh.validate_faces_against_surfaces());
  EXPECT_EQ(mesh.m_faces[static_cast<std::size_t>(c.face)].surface_type, c.expected_type);
}

// Unit cube with quadrilateral sides: face 0 is the bottom (z = 0), vertex 0 its corner at
// the origin.
std::function<void(DequeMesh&)> cube_with(std::function<void(DequeMesh&)> spoil) {
  return [spoil](DequeMesh& mesh) {
    build_deque_mesh(make_cube(1.0, FaceStyle::Polygons), mesh, {0, 0, 2, true});
    spoil(mesh);
  };
}

std::function<void(DequeMesh&)> segment_of(double sweep) {
  return [sweep](DequeMesh& mesh) {
    build_deque_mesh(make_cylinder_segment(1.0, 1.0, 1, sweep, FaceStyle::Polygons, Cylinder), mesh,
                     {0, 0, 2, true});
  };
}

// make_cylinder with quadrilateral sides (mantle faces 2 + i on surface 2): face 4 moves to a
// copy of the mantle with the given axis, and face 3's side towards it loses its generator
// flag while face 4's side keeps it. Face 3 is checked before face 4 could change.
std::function<void(DequeMesh&)> mantle_beside_cylinder_along(const Vec3& axis) {
  return [axis](DequeMesh& mesh) {
    build_deque_mesh(make_cylinder(1.0, 2.0, 8, FaceStyle::Polygons), mesh, {0, 0, 2, true});
    const int copy = mesh.add_surface_copy(mesh.m_surfaces[2]);
    mesh.m_surfaces[static_cast<std::size_t>(copy)].axis = axis;
    mesh.m_faces[4].move_to_surface(mesh.m_surfaces[2],
                                    mesh.m_surfaces[static_cast<std::size_t>(copy)]);
    DequeHalfedge* side = loop_edge(mesh, 3, 1);
    ASSERT_TRUE(side->twin->generator);
    side->generator = false;
  };
}

// make_cylinder with quadrilateral sides: face 2 moves to a copy of the mantle along x and is
// turned against it, and face 3's side towards it loses its generator flag. Face 2 goes
// free-form before face 3 is checked, so face 3 then has no crossing cylinder across.
std::function<void(DequeMesh&)> mantle_after_crossing_face_turned_away() {
  return [](DequeMesh& mesh) {
    build_deque_mesh(make_cylinder(1.0, 2.0, 8, FaceStyle::Polygons), mesh, {0, 0, 2, true});
    const int copy = mesh.add_surface_copy(mesh.m_surfaces[2]);
    mesh.m_surfaces[static_cast<std::size_t>(copy)].axis = Vec3(1, 0, 0);
    DequeFace& crossing = mesh.m_faces[2];
    crossing.move_to_surface(mesh.m_surfaces[2], mesh.m_surfaces[static_cast<std::size_t>(copy)]);
    crossing.normal = -crossing.normal;
    DequeHalfedge* side = nullptr;
    for (int k = 0; k < 4; ++k) {
      DequeHalfedge* h = loop_edge(mesh, 3, k);
      if (h->twin != nullptr && h->twin->face == &crossing) side = h;
    }
    ASSERT_NE(side, nullptr);
    ASSERT_TRUE(side->twin->generator);
    side->generator = false;
  };
}

const FitCase kFitCases[] = {
    {"VertexATenthOffStays",
     cube_with([](DequeMesh& m) { m.m_vertices[0].position = Vec3(0, 0, -0.1); }), 0, Plane},
    {"VertexJustBeyondATenthGoesFreeForm",
     cube_with([](DequeMesh& m) { m.m_vertices[0].position = Vec3(0, 0, -0.10001); }), 0, Freeform},
    {"FaceTurnedAgainstItsPlaneGoesFreeForm",
     cube_with([](DequeMesh& m) { m.m_faces[0].normal = Vec3(0, 0, 1); }), 0, Freeform},
    {"UntouchedFaceStays", cube_with([](DequeMesh&) {}), 0, Plane},
    {"CylinderFaceWithArcStays", segment_of(0.5), 0, Cylinder},
    {"CylinderFaceWithoutArcGoesFreeForm", segment_of(5e-6), 0, Freeform},
    {"GeneratorOfCrossingCylinderAcrossGoesFreeForm", mantle_beside_cylinder_along(Vec3(1, 0, 0)),
     3, Freeform},
    {"GeneratorOfParallelCylinderAcrossStays", mantle_beside_cylinder_along(Vec3(0, 0, 1)), 3,
     Cylinder},
    {"CrossingFaceTurnedAwayGoesFreeForm", mantle_after_crossing_face_turned_away(), 2, Freeform},
    {"GeneratorOfCrossingFaceDetachedEarlierStays", mantle_after_crossing_face_turned_away(), 3,
     Cylinder},
};

INSTANTIATE_TEST_SUITE_P(Cases, ValidateFacesAgainstSurfaces, ::testing::ValuesIn(kFitCases),
                         [](const auto& info) { return info.param.name; });

TEST(ValidateFacesAgainstSurfacesTest, PlacesVerticesBackOnTheirPlanes) {
  DequeMesh mesh;
  build_deque_mesh(make_cube(1.0, FaceStyle::Polygons), mesh, {0, 0, 2, true});
  mesh.m_vertices[0].position = Vec3(0.01, -0.02, -0.05);
  mesh.validate_faces_against_surfaces();
  EXPECT_NEAR(mesh.m_vertices[0].position.length(), 0.0, 1e-12);
}

// ---------------------------------------------------------------------------------------
// Surface kinds of faces

// Thin box [0, 1] x [0, 1] x [0, 0.005] of triangles; its first front triangle (face 4) lies
// alone on plane 6.
DequeMesh thin_box_with_lone_front_triangle() {
  TestSolid body = make_box(Vec3(0, 0, 0), Vec3(1, 1, 0.005));
  body.surfaces.push_back(body.surfaces[2]);
  body.faces[4].surface = 6;
  number_surfaces(body);
  DequeMesh mesh;
  build_deque_mesh(body, mesh, {0, 0, 2, true});
  return mesh;
}

struct ClassifyCase {
  std::string name;
  std::function<void(DequeMesh&)> spoil;
  int expected_type;
};

class ClassifyFaceSurfaces : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyFaceSurfaces, LoneFaceOfAPlane) {
  const ClassifyCase& c = GetParam();
  DequeMesh mesh = thin_box_with_lone_front_triangle();
  for (DequeFace& f : mesh.m_faces) f.surface_type = -1;
  c.spoil(mesh);
  mesh.classify_face_surfaces();
  EXPECT_EQ(mesh.m_faces[4].surface_type, c.expected_type);
  for (const DequeFace& f : mesh.m_faces) {
    if (f.id != 4) {
      EXPECT_EQ(f.surface_type, Plane) << "face " << f.id;
    }
  }
}

// Tilts plane 6 about z by the angle whose cosine is given.
std::function<void(DequeMesh&)> tilt_by(double cosine) {
  return [cosine](DequeMesh& m) {
    const double sine = std::sqrt(1 - cosine * cosine);
    m.m_surfaces[6].axis = Vec3(sine, -cosine, 0);
  };
}

const ClassifyCase kClassifyCases[] = {
    {"AgreeingSliverStays", [](DequeMesh&) {}, Plane},
    {"TiltWithinLimitStays", tilt_by(0.91), Plane},
    {"TiltBeyondLimitGoesFreeForm", tilt_by(0.89), Freeform},
    // A degenerate face folded between faces that all face the other way.
    {"SliverBetweenOpposedFacesGoesFreeForm",
     [](DequeMesh& m) {
       DequeHalfedge* h = m.m_faces[4].first;
       for (int i = 0; i < 3; ++i, h = h->next) h->twin->face->normal = Vec3(0, 1, 0);
     },
     Freeform},
};

INSTANTIATE_TEST_SUITE_P(Cases, ClassifyFaceSurfaces, ::testing::ValuesIn(kClassifyCases),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------
// Dangling spikes

// Unit cube with quadrilateral sides whose top face (face 1) runs 4 -> 4 -> 5 -> 7 -> 6: the
// zero-length edge 4 -> 4 is the twin of the last edge of the spike face 6 (4 -> 8 -> 4),
// whose first two edges are a dangling edge out to vertex 8 and back.
TEST(RemoveDanglingSpikesTest, SpikeFaceGoesAndTheNeighbourLoopCloses) {
  LoopSolid body = to_loop_solid(make_cube(1.0, FaceStyle::Polygons));
  body.faces[1].loop = {4, 4, 5, 7, 6};
  body.points.emplace_back(0.5, 0.5, 1.0);
  body.surfaces.push_back(body.surfaces[1]);
  body.surfaces.back().index = 6;
  body.surfaces.back().local_index = 6;
  body.faces.push_back({{4, 8, 4}, {}, 6});
  body.twins.push_back({6, 2, 1, 0});
  DequeMesh mesh;
  build_loop_mesh(body, mesh, {0, 0, 2, true});

  mesh.remove_dangling_spikes();

  EXPECT_EQ(mesh.m_deleted_faces, (std::set<int>{6}));
  EXPECT_EQ(mesh.m_deleted_vertices, (std::set<int>{8}));
  EXPECT_EQ(mesh.m_deleted_halfedges.size(), 4u);
  EXPECT_TRUE(mesh.m_surfaces[6].faces.empty());
  EXPECT_EQ(loop_ids(mesh.m_faces[1].first), (std::vector<int>{4, 5, 7, 6}));
  EXPECT_EQ(mesh.m_vertices[4].halfedge->next->origin->id, 5);
  EXPECT_EQ(mesh.validate(), 0);
  EXPECT_TRUE(check_deque_mesh(mesh).empty()) << describe(check_deque_mesh(mesh));
}

// ---------------------------------------------------------------------------------------
// Slivers

// Square face 0 on z = 0 with a triangular hole filled by face 1 (corners 4, 5, 6; longest
// edge 2, height apex_y - 1: thin at the default), each on its own plane surface. Open at the
// square's rim.
LoopSolid make_island_triangle(int sliver_kind, double apex_y = 1.05) {
  LoopSolid body;
  body.name = "island";
  body.points = {Vec3(0, 0, 0), Vec3(4, 0, 0), Vec3(4, 4, 0),   Vec3(0, 4, 0),
                 Vec3(1, 1, 0), Vec3(3, 1, 0), Vec3(2, apex_y, 0)};
  body.surfaces = {plane_through(Vec3(), Vec3(0, 0, 1)), plane_through(Vec3(), Vec3(0, 0, 1))};
  if (sliver_kind == Freeform) body.surfaces[1] = freeform_record();
  for (int i = 0; i < 2; ++i) {
    body.surfaces[static_cast<std::size_t>(i)].index = i;
    body.surfaces[static_cast<std::size_t>(i)].local_index = i;
  }
  body.faces = {{{0, 1, 2, 3}, {{4, 6, 5}}, 0}, {{4, 5, 6}, {}, 1}};
  return body;
}

struct SliverCase {
  std::string name;
  int sliver_kind;
  bool deleted_before;
  bool removed;
  double apex_y = 1.05;
};

class RemoveSliverFaces : public ::testing::TestWithParam<SliverCase> {};

TEST_P(RemoveSliverFaces, IslandTriangle) {
  const SliverCase& c = GetParam();
  DequeMesh mesh;
  build_loop_mesh(make_island_triangle(c.sliver_kind, c.apex_y), mesh, {0, 0, 2, true});
  if (c.deleted_before) mesh.m_deleted_faces.insert(1);

  mesh.remove_sliver_faces();

  if (c.removed) {
    EXPECT_TRUE(mesh.m_faces[0].inner_loops.empty());
    EXPECT_EQ(mesh.m_deleted_faces, (std::set<int>{1}));
    EXPECT_EQ(mesh.m_deleted_vertices, (std::set<int>{4, 5, 6}));
    EXPECT_EQ(mesh.m_deleted_halfedges.size(), 6u);
  } else {
    EXPECT_EQ(mesh.m_faces[0].inner_loops.size(), 1u);
    EXPECT_TRUE(mesh.m_deleted_vertices.empty());
    EXPECT_TRUE(mesh.m_deleted_halfedges.empty());
  }
}

const SliverCase kSliverCases[] = {
    {"PlanarIslandCloses", Plane, false, true},
    // One planar neighbour only: the free-form sliver is an island hole too.
    {"FreeFormIslandCloses", Freeform, false, true},
    {"DeletedFaceIsSkipped", Plane, true, false},
    // Enclosed by one planar face but well shaped: no sliver, the hole stays.
    {"WellShapedIslandStays", Plane, false, false, 2.0},
    {"WellShapedFreeFormIslandStays", Freeform, false, false, 2.0},
};

INSTANTIATE_TEST_SUITE_P(Cases, RemoveSliverFaces, ::testing::ValuesIn(kSliverCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

// Open sheet on z = 0: face 0 the rectangle [0, 4] x [0, 2], face 1 the rectangle above it
// with a notch up to (2, 2.05), and face 2 the thin free-form triangle 3 -> 2 -> 6 filling
// the notch.
LoopSolid make_notched_sheet() {
  LoopSolid body;
  body.name = "notched sheet";
  body.points = {Vec3(0, 0, 0), Vec3(4, 0, 0), Vec3(4, 2, 0),   Vec3(0, 2, 0),
                 Vec3(4, 4, 0), Vec3(0, 4, 0), Vec3(2, 2.05, 0)};
  body.surfaces = {plane_through(Vec3(), Vec3(0, 0, 1)), plane_through(Vec3(), Vec3(0, 0, 1)),
                   freeform_record()};
  for (int i = 0; i < 3; ++i) {
    body.surfaces[static_cast<std::size_t>(i)].index = i;
    body.surfaces[static_cast<std::size_t>(i)].local_index = i;
  }
  body.faces = {{{0, 1, 2, 3}, {}, 0}, {{2, 4, 5, 3, 6}, {}, 1}, {{3, 2, 6}, {}, 2}};
  return body;
}

TEST(RemoveSliverFacesTest, FreeFormSliverJoinsTheFaceAcrossItsLongestEdge) {
  DequeMesh mesh;
  build_loop_mesh(make_notched_sheet(), mesh, {0, 0, 2, true});
  mesh.remove_sliver_faces();
  EXPECT_EQ(mesh.m_deleted_faces, (std::set<int>{2}));
  EXPECT_EQ(mesh.m_deleted_halfedges.size(), 2u);
  EXPECT_TRUE(mesh.m_deleted_vertices.empty());
  EXPECT_EQ(loop_ids(mesh.m_faces[0].first), (std::vector<int>{0, 1, 2, 6, 3}));
  const std::vector<std::string> problems = check_deque_mesh(mesh, {false, true});
  EXPECT_TRUE(problems.empty()) << describe(problems);
}

// Square face 0 on z = 0 with a hole filled by two thin triangles: the free-form sliver face 1
// (corners 4, 5, 6; its longest edge 4 -> 5 on the hole's rim) and the planar face 2 (corners
// 4, 6, 7) beside it.
LoopSolid make_sliver_beside_thin_triangle() {
  LoopSolid body;
  body.name = "sliver beside thin triangle";
  body.points = {Vec3(0, 0, 0), Vec3(10, 0, 0),   Vec3(10, 10, 0), Vec3(0, 10, 0),
                 Vec3(4, 4, 0), Vec3(6, 4, 0),    Vec3(5, 4.05, 0), Vec3(5, 4.1, 0)};
  body.surfaces = {plane_through(Vec3(), Vec3(0, 0, 1)), freeform_record(),
                   plane_through(Vec3(), Vec3(0, 0, 1))};
  for (int i = 0; i < 3; ++i) {
    body.surfaces[static_cast<std::size_t>(i)].index = i;
    body.surfaces[static_cast<std::size_t>(i)].local_index = i;
  }
  body.faces = {{{0, 1, 2, 3}, {{4, 7, 6, 5}}, 0}, {{4, 5, 6}, {}, 1}, {{4, 6, 7}, {}, 2}};
  return body;
}

TEST(RemoveSliverFacesTest, ThinTriangleEnclosedOnceTheSliverBesideItHasJoinedItsFace) {
  // Face 2 touches the free-form sliver until it joins face 0; then face 2 lies in a hole of
  // face 0 alone and goes too.
  DequeMesh mesh;
  build_loop_mesh(make_sliver_beside_thin_triangle(), mesh, {0, 0, 2, true});
  mesh.remove_sliver_faces();
  EXPECT_EQ(mesh.m_deleted_faces, (std::set<int>{1, 2}));
  EXPECT_TRUE(mesh.m_faces[0].inner_loops.empty());
}

TEST(RemoveSliverFacesTest, PlanarSliverBetweenPlanesStays) {
  LoopSolid body = make_notched_sheet();
  body.surfaces[2] = plane_through(Vec3(), Vec3(0, 0, 1));
  body.surfaces[2].index = 2;
  DequeMesh mesh;
  build_loop_mesh(body, mesh, {0, 0, 2, true});
  mesh.remove_sliver_faces();
  EXPECT_TRUE(mesh.m_deleted_faces.empty());
  EXPECT_TRUE(mesh.m_deleted_halfedges.empty());
}

// make_cylinder with quadrilateral sides: faces 0 and 1 the caps, 2 .. 9 the mantle (face 2 + i
// from bottom i to bottom i + 1); bottom ring 0..7, top ring 8..15.
TEST(DemoteDeviatingCylinderFacesTest, FaceWithAGeneratorCornerOffTheCylinderBecomesPlanar) {
  DequeMesh mesh;
  build_deque_mesh(make_cylinder(1.0, 2.0, 8, FaceStyle::Polygons), mesh, {0, 0, 2, true});
  // The top of generator 0 moves 1.5 off the cylinder: only face 2 has a generator from it.
  mesh.m_vertices[8].position = Vec3(2.5, 0, 2);
  const std::size_t surfaces_before = mesh.m_surfaces.size();
  mesh.demote_deviating_cylinder_faces();
  EXPECT_EQ(mesh.m_faces[2].surface_type, Plane);
  EXPECT_EQ(mesh.m_faces[2].surface, static_cast<int>(surfaces_before));
  EXPECT_EQ(mesh.m_surfaces.back().type, Plane);
  for (int f = 3; f < 10; ++f) {
    EXPECT_EQ(mesh.m_faces[static_cast<std::size_t>(f)].surface_type, Cylinder) << "face " << f;
  }
  EXPECT_EQ(mesh.m_surfaces[2].faces.size(), 7u);
}

}  // namespace
