// Surface distances and projections over the surfaces of a part mesh, and the surface tests
// of its elements.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/SurfaceFixtures.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

const Vec3 kZ(0, 0, 1);

TEST(SurfaceFixtures, CylinderSegmentIsClosedWithCornersOnTheCylinder) {
  const double kQuarter = 1.5707963267948966;
  for (FaceStyle style : {FaceStyle::Triangles, FaceStyle::Polygons}) {
    for (double sweep : {kQuarter, 2 * kQuarter, 3 * kQuarter}) {
      SCOPED_TRACE(sweep);
      const TestSolid body = make_cylinder_segment(2.0, 3.0, 5, sweep, style, Cylinder);
      DequeMesh mesh;
      build_deque_mesh(body, mesh);
      EXPECT_EQ(describe(check_deque_mesh(mesh)), "");
      const BrepSurfaceData& mantle = mesh.m_surfaces[kSegmentMantle];
      EXPECT_EQ(mantle.faces.size(), style == FaceStyle::Triangles ? 10u : 5u);
      EXPECT_EQ(*mantle.faces.begin(), 0);
      for (int face_id : mantle.faces) {
        const DequeFace& f = mesh.m_faces[static_cast<std::size_t>(face_id)];
        // Outward normals point away from the axis.
        const Vec3 x = f.first->origin->position;
        EXPECT_GT(Vec3::dot(f.normal, Vec3(x.x, x.y, 0)), 0.0);
      }
      for (int v = 0; v < 12; ++v) {
        EXPECT_NEAR(
            distance_to_surface(mesh.m_vertices[static_cast<std::size_t>(v)].position, mantle), 0.0,
            1e-12);
      }
      // The chord plane's normal points away from the mantle.
      const BrepSurfaceData& chord = mesh.m_surfaces[kSegmentChord];
      EXPECT_LT(Vec3::dot(chord.axis, Vec3(std::cos(sweep / 2), std::sin(sweep / 2), 0)), 0.0);
    }
  }
}

// Surfaces 0 to 4 of the distance tests.
std::vector<AnalyticalSurfaceData> measured_surfaces() {
  return {plane_record(Vec3(0, 0, 0), kZ), plane_record(Vec3(0, 0, 0), -kZ),
          cylinder_record(Vec3(0, 0, 0), kZ, 1.0), plane_record(Vec3(0, 0, 0), Vec3(1, 0, 0)),
          freeform_record()};
}

TEST(SurfaceDistances, FarthestSurfaceOfASet) {
  DequeMesh mesh;
  fill_surfaces(mesh, measured_surfaces());
  struct Case {
    std::string name;
    std::set<int> set;
    Vec3 p;
    int index;
    double distance;
  };
  const std::vector<Case> cases = {
      {"empty set", {}, Vec3(0, 0, 3), -1, 0.0},
      {"only indices of no surface", {-1, 5, 70}, Vec3(0, 0, 3), -1, 0.0},
      {"a tie goes to the larger index", {0, 1, 2, 3}, Vec3(0, 0, 3), 1, 3.0},
      {"cylinder farthest", {0, 2, 3}, Vec3(0, 5, 0), 2, 4.0},
      {"missing index skipped", {0, 9}, Vec3(0, 0, -2), 0, 2.0},
      {"all at distance 0: the largest index", {0, 3, 4}, Vec3(0, 7, 0), 4, 0.0},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    const auto [index, distance] = farthest_surface(t.p, t.set, mesh);
    EXPECT_EQ(index, t.index);
    EXPECT_DOUBLE_EQ(distance, t.distance);
  }
}

TEST(SurfaceDistances, ProjectOntoSurfaces) {
  const double kTheta = 0.05;
  DequeMesh mesh;
  fill_surfaces(mesh, {plane_record(Vec3(0, 0, 0), kZ),                               // 0: z = 0
                       plane_record(Vec3(0, 0, 0), Vec3(1, 0, 0)),                    // 1: x = 0
                       plane_record(Vec3(0, 0, 1), kZ),                               // 2: z = 1
                       cylinder_record(Vec3(0, 0, 0), kZ, 1.0),                       // 3
                       plane_record(Vec3(0, 0, 2), kZ),                               // 4: z = 2
                       plane_record(Vec3(0, 0, 0),                                    // 5: 0.05 rad
                                    Vec3(0, -std::sin(kTheta), std::cos(kTheta)))});  // from 0
  struct Case {
    std::string name;
    std::set<int> set;
    Vec3 start;
    double residual;
    Vec3 end;
  };
  const Vec3 on_tilted(0, std::cos(kTheta), std::sin(kTheta));
  const std::vector<Case> cases = {
      {"empty set", {}, Vec3(1, 2, 3), 0.0, Vec3(1, 2, 3)},
      {"already within 1e-5", {0, 1}, Vec3(4e-6, 2, 5e-6), 5e-6, Vec3(4e-6, 2, 5e-6)},
      {"two perpendicular planes", {0, 1}, Vec3(1, 2, 3), 0.0, Vec3(0, 2, 0)},
      {"plane and cylinder", {3, 4}, Vec3(3, 0, 5), 0.0, Vec3(1, 0, 2)},
      // Projecting onto z = 1 leaves the point 1 from z = 0, worse than 0.7: no progress, the
      // projection stays and the residual before it is returned.
      {"two parallel planes", {0, 2}, Vec3(0, 0, 0.3), 0.7, Vec3(0, 0, 1)},
      // Each projection between planes 0.05 rad apart shrinks the residual by cos(0.05): after
      // 101 projections the loop gives up on the plane z = 0.
      {"slowly converging planes",
       {0, 5},
       on_tilted,
       std::sin(kTheta) * std::pow(std::cos(kTheta), 101),
       Vec3(0, std::pow(std::cos(kTheta), 101), 0)},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    Vec3 p = t.start;
    EXPECT_NEAR(project_onto_surfaces(p, t.set, mesh), t.residual, 1e-12);
    EXPECT_NEAR((p - t.end).length(), 0.0, 1e-12);
  }
}

// A closed cylinder mesh of radius 2 around the z axis from z = 0 to 3: surface 0 the bottom
// plane, 1 the top plane, 2 the mantle (reversed: material inside).
void build_cylinder(DequeMesh& mesh, int segments = 8) {
  build_deque_mesh(make_cylinder(2.0, 3.0, segments), mesh);
}

// First half-edge whose face lies on surface `a` and whose twin's face lies on surface `b`.
DequeHalfedge* edge_between_surfaces(DequeMesh& mesh, int a, int b) {
  for (DequeHalfedge& h : mesh.m_halfedges) {
    if (h.face && h.twin && h.twin->face && h.face->surface == a && h.twin->face->surface == b) {
      return &h;
    }
  }
  return nullptr;
}

TEST(SurfaceElementTests, SurfaceNormalAtOrigin) {
  struct Case {
    std::string name;
    int face_surface;  // take a half-edge starting at vertex 0 on a face of this surface
    std::function<void(DequeMesh&, DequeHalfedge&)> change;
    Vec3 expected;  // NaN x: the face normal
  };
  const double kFaceNormal = std::nan("");
  const std::vector<Case> cases = {
      {"bottom plane", 0, nullptr, Vec3(0, 0, -1)},
      {"reversed cylinder: away from the axis", 2, nullptr, Vec3(1, 0, 0)},
      {"cylinder: towards the axis", 2,
       [](DequeMesh& m, DequeHalfedge&) { m.m_surfaces[2].reversed = false; }, Vec3(-1, 0, 0)},
      {"free-form surface: the face normal", 2,
       [](DequeMesh& m, DequeHalfedge&) { m.m_surfaces[2].type = Freeform; },
       Vec3(kFaceNormal, 0, 0)},
      {"face naming no surface: the face normal", 2,
       [](DequeMesh&, DequeHalfedge& h) { h.face->surface = 99; }, Vec3(kFaceNormal, 0, 0)},
      {"no face", 0, [](DequeMesh&, DequeHalfedge& h) { h.face = nullptr; }, Vec3(0, 0, 0)},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    DequeMesh mesh;
    build_cylinder(mesh);
    DequeHalfedge* h = nullptr;
    for (DequeHalfedge& e : mesh.m_halfedges) {
      if (e.origin->id == 0 && e.face->surface == t.face_surface) {
        h = &e;
        break;
      }
    }
    ASSERT_NE(h, nullptr);
    const Vec3 face_normal = h->face->normal;
    if (t.change) t.change(mesh, *h);
    const Vec3 expected = std::isnan(t.expected.x) ? face_normal : t.expected;
    EXPECT_NEAR((h->surface_normal_at_origin(mesh) - expected).length(), 0.0, 1e-12);
  }
}

TEST(SurfaceElementTests, CylinderAxesDotBelow) {
  struct Case {
    std::string name;
    Vec3 twin_axis;         // axis of the cylinder the twin's face is moved to
    int twin_surface_type;  // the twin face's copy of its surface kind
    double x;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"one cylinder", kZ, Cylinder, 0.01, false},
      {"one cylinder, x above 2", kZ, Cylinder, 2.5, true},
      {"opposed axes", -kZ, Cylinder, 0.01, true},
      {"opposed axes, x = 0 (strict)", -kZ, Cylinder, 0.0, false},
      {"perpendicular axes", Vec3(1, 0, 0), Cylinder, 0.01, false},
      {"perpendicular axes, x = 1.5", Vec3(1, 0, 0), Cylinder, 1.5, true},
      {"twin face not cylindrical", -kZ, Plane, 0.01, false},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    DequeMesh mesh;
    build_cylinder(mesh);
    DequeHalfedge* h = edge_between_surfaces(mesh, 2, 2);
    ASSERT_NE(h, nullptr);
    const int other = mesh.add_surface_copy(mesh.m_surfaces[2]);
    mesh.m_surfaces[static_cast<std::size_t>(other)].axis = t.twin_axis;
    h->twin->face->surface = other;
    h->twin->face->surface_type = t.twin_surface_type;
    EXPECT_EQ(h->cylinder_axes_dot_below(mesh, t.x), t.expected);
    EXPECT_EQ(h->twin->cylinder_axes_dot_below(mesh, t.x), t.expected);
  }
  DequeMesh mesh;
  build_cylinder(mesh);
  DequeHalfedge* h = edge_between_surfaces(mesh, 2, 2);
  ASSERT_NE(h, nullptr);
  mesh.m_surfaces[2].axis = -kZ;  // would pass if the twin were read
  h->twin = nullptr;
  EXPECT_FALSE(h->cylinder_axes_dot_below(mesh, 3.0));
}

TEST(SurfaceElementTests, FaceDeviatesFromCylinder) {
  // Half cylinder of radius 2 in six quad facets: face 0 borders the chord plane, so only one
  // of its edges leads to the mantle; face 2 has two. Facet i's generators start at bottom
  // i + 1 (vertex i + 1) and top i (vertex 7 + i).
  struct Case {
    std::string name;
    int face;
    std::vector<std::pair<int, double>> moves;  // vertex, radial displacement
    bool expected;
  };
  const std::vector<Case> cases = {
      {"border facet on the cylinder", 0, {}, false},
      {"inner facet on the cylinder", 2, {}, false},
      {"border facet, one generator corner 0.3 off", 0, {{7, 0.3}}, true},
      {"border facet, one generator corner 0.1 off", 0, {{7, 0.1}}, false},
      {"border facet, both generator corners 0.3 off", 0, {{7, 0.3}, {1, 0.3}}, false},
      {"border facet, a corner off that starts no generator", 0, {{0, 0.3}}, false},
      {"inner facet, one generator corner 0.3 off", 2, {{9, 0.3}}, false},
      {"inner facet, one generator corner farther off than the radius", 2, {{9, 2.5}}, true},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    DequeMesh mesh;
    build_deque_mesh(make_half_cylinder(2.0, 3.0, 6, FaceStyle::Polygons, Cylinder), mesh);
    for (const auto& [v, d] : t.moves) {
      Vec3& p = mesh.m_vertices[static_cast<std::size_t>(v)].position;
      const Vec3 radial = Vec3(p.x, p.y, 0).normalized();
      p += radial * d;
    }
    const DequeFace& f = mesh.m_faces[static_cast<std::size_t>(t.face)];
    EXPECT_EQ(DequeFace::deviates_from_cylinder(f.first, mesh.m_surfaces[kSegmentMantle]),
              t.expected);
  }
  // An open loop is never judged.
  DequeMesh mesh;
  build_deque_mesh(make_half_cylinder(2.0, 3.0, 6, FaceStyle::Polygons, Cylinder), mesh);
  mesh.m_vertices[7].position.x += 2.5;
  DequeFace& f = mesh.m_faces[0];
  EXPECT_TRUE(DequeFace::deviates_from_cylinder(f.first, mesh.m_surfaces[kSegmentMantle]));
  f.first->prev->next = nullptr;
  EXPECT_FALSE(DequeFace::deviates_from_cylinder(f.first, mesh.m_surfaces[kSegmentMantle]));
  EXPECT_FALSE(DequeFace::deviates_from_cylinder(nullptr, mesh.m_surfaces[kSegmentMantle]));
}

void relate(DequeMesh& mesh, int a, int b) {
  mesh.m_halfedges[static_cast<std::size_t>(a)].related.insert(b);
  mesh.m_halfedges[static_cast<std::size_t>(b)].related.insert(a);
}

TEST(SurfaceElementTests, EdgeSurfaceDistanceOverRelatedHalfedges) {
  // Unit cube: h runs along the top (z = 1) over the side y = 0; r1 lies between the sides
  // x = 1 and y = 1, r2 between the bottom (z = 0) and the side x = 0.
  DequeMesh mesh;
  build_deque_mesh(make_cube(), mesh);
  const int h = halfedge_between(mesh, 4, 5);
  const int r1 = halfedge_between(mesh, 3, 7);
  const int r2 = halfedge_between(mesh, 0, 2);
  ASSERT_GE(h, 0);
  ASSERT_GE(r1, 0);
  ASSERT_GE(r2, 0);
  const DequeHalfedge& edge = mesh.m_halfedges[static_cast<std::size_t>(h)];
  const Vec3 above(0.5, 0.25, 3.0);

  EXPECT_TRUE(mesh.related_halfedge_ids(edge).empty());
  EXPECT_DOUBLE_EQ(mesh.max_edge_surface_distance(edge, above), 2.0);
  EXPECT_DOUBLE_EQ(mesh.max_edge_surface_distance(edge, Vec3(0.5, 0.0, 1.0)), 0.0);

  relate(mesh, h, r1);
  relate(mesh, r1, r2);                                                   // reached only through r1
  mesh.m_halfedges[static_cast<std::size_t>(r2)].related.insert(100000);  // names nothing
  EXPECT_EQ(mesh.related_halfedge_ids(edge), (std::set<int>{r1, r2}));
  EXPECT_EQ(mesh.related_halfedge_ids(mesh.m_halfedges[static_cast<std::size_t>(r2)]),
            (std::set<int>{h, r1}));
  // The bottom plane of r2 is 3 away.
  EXPECT_DOUBLE_EQ(mesh.max_edge_surface_distance(edge, above), 3.0);
}

}  // namespace
