// Replacement geometry of special parts through KestPart::build_special_geometry and the
// replacement drivers: bodies of revolution for screws and springs, convex hulls for convex
// parts, and the failures that leave the part's own geometry.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

#include "KestGeometry/src/BodyContact/BodyContact.h"
#include "KestGeometry/src/BodyContact/SpecialPartStages.h"
#include "KestGeometry/src/Core/KestPart.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/RevolvedSolids.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace KestGeometryTest {
namespace {

using namespace KestGeometry;
using KestMath::Vec3d;

KestPart make_part(KestPartType type, const TestSolid& body) {
  KestPart part;
  part.id = 3;
  part.type = type;
  part.name = body.name;
  build_deque_mesh(body, part.mesh, {3, 0, 2, true});
  part.mesh.m_default_attribute = 250;
  return part;
}

double radius_about_z(const Vec3d& p) { return std::hypot(p.x, p.y); }

// The body reaches the z axis: a cone tip on it, or a flat disc (a cap across the axis
// without a hole).
bool reaches_axis(const DequeMesh& mesh) {
  for (const DequeVertex& v : mesh.m_vertices) {
    if (radius_about_z(v.position) < 1e-9) return true;
  }
  for (const DequeFace& f : mesh.m_faces) {
    if (f.surface_type == Plane && f.inner_loops.empty() && std::fabs(f.normal.z) > 0.999) {
      return true;
    }
  }
  return false;
}

// Every face of the mesh on its plane, cylinder or cone.
void expect_faces_on_surfaces(const DequeMesh& mesh) {
  for (const DequeFace& f : mesh.m_faces) {
    const BrepSurfaceData& s = mesh.m_surfaces.at(static_cast<std::size_t>(f.surface));
    ASSERT_TRUE(s.type == Plane || s.type == Cylinder || s.type == Cone) << f.id;
    const DequeHalfedge* h = f.first;
    do {
      const Vec3d w = h->origin->position - s.origin;
      if (s.type == Plane) EXPECT_NEAR(Vec3d::dot(w, s.axis), 0.0, 1e-9) << f.id;
      if (s.type == Cylinder) {
        EXPECT_NEAR((w - s.axis * Vec3d::dot(w, s.axis)).length(), s.radius, 1e-9) << f.id;
      }
      h = h->next;
    } while (h != f.first);
  }
}

TEST(ScrewSpringReplacement, BodiesOfRevolutionForScrewsAndSprings) {
  struct Case {
    const char* name;
    KestPartType type;
    TestSolid body;
    double r_min, r_max, h_min, h_max;
    bool touches_axis;
    std::size_t apexes;  // cone tips on the axis
  };
  const Case cases[] = {
      {"screw", KestPartType::Screw, make_headed_screw(24), 0.0, 1.0, 0.0, 5.0, true, 0},
      {"pointed screw", KestPartType::Screw,
       make_revolved_solid({{0, 0}, {0, 5}, {1, 5}, {1, 4}, {0.5, 4}, {0.5, 0.5}}, 24), 0.0, 1.0,
       0.0, 5.0, true, 1},
      {"spring tube", KestPartType::Spring, make_tube(24), 1.0, 2.0, 0.0, 3.0, false, 0},
      // Three overlapping tori (no cylinder surface: the axis is searched for).
      {"coil spring", KestPartType::Spring, make_torus_coil(3, 2.0, 0.3, 0.5, 24, 12), 1.7, 2.3,
       -0.3, 1.3, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KestPart part = make_part(c.type, c.body);
    DequeMesh working;
    part.build_special_geometry(working);
    ASSERT_FALSE(working.m_vertices.empty());
    // Rings of 16 vertices and the cone tips.
    EXPECT_EQ(working.m_vertices.size() % 16, c.apexes);
    EXPECT_EQ(describe(check_deque_mesh(working)), "");
    EXPECT_EQ(working.validate(), 0);
    expect_faces_on_surfaces(working);
    double r_lo = 1e9, r_hi = 0, h_lo = 1e9, h_hi = -1e9;
    for (const DequeVertex& v : working.m_vertices) {
      r_lo = std::min(r_lo, radius_about_z(v.position));
      r_hi = std::max(r_hi, radius_about_z(v.position));
      h_lo = std::min(h_lo, v.position.z);
      h_hi = std::max(h_hi, v.position.z);
    }
    // The rings lie on the outline's corners (polygon radii shrink towards the flats).
    EXPECT_EQ(reaches_axis(working), c.touches_axis);
    if (!c.touches_axis) EXPECT_GT(r_lo, 0.95 * c.r_min);  // the outline leaves the axis
    EXPECT_NEAR(r_hi, c.r_max, 0.02);
    EXPECT_NEAR(h_lo, c.h_min, 1e-6);
    EXPECT_NEAR(h_hi, c.h_max, 1e-6);
    for (const DequeFace& f : working.m_faces) EXPECT_EQ(f.part, part.id);
  }
}

// Throws what a failed ray scene throws, and notes its destruction.
class ThrowingFinder : public RotationAxisFinder {
 public:
  explicit ThrowingFinder(bool* destroyed) : destroyed_(destroyed) {}
  ~ThrowingFinder() override { *destroyed_ = true; }
  RotationAxis find(const DequeMesh&) override {
    throw std::runtime_error(" RTC_ERROR_OUT_OF_MEMORY: (x : 1)\n");
  }

 private:
  bool* destroyed_;
};

TEST(ScrewSpringReplacement, AnAxisSearchErrorAnswersFalse) {
  const KestPart part = make_part(KestPartType::Screw, make_headed_screw(24));
  DequeMesh working;
  bool destroyed = false;
  EXPECT_FALSE(replace_screw_or_spring_geometry(part, working,
                                                std::make_unique<ThrowingFinder>(&destroyed),
                                                std::make_unique<DequeMeshCreator>()));
  EXPECT_TRUE(destroyed);
  EXPECT_TRUE(working.m_faces.empty());
}

// A cube with its top face pushed in at the centre: four triangles meet 0.2 below the top.
TestSolid make_dented_cube() {
  TestSolid body = make_cube(1.0, FaceStyle::Polygons);
  std::size_t top = 0;
  for (std::size_t f = 0; f < body.faces.size(); ++f) {
    bool all_up = true;
    for (int i : body.faces[f].loop)
      all_up = all_up && body.points[static_cast<std::size_t>(i)].z == 1.0;
    if (all_up) top = f;
  }
  const TestFace lid = body.faces[top];
  body.faces.erase(body.faces.begin() + static_cast<std::ptrdiff_t>(top));
  const int dent = static_cast<int>(body.points.size());
  body.points.emplace_back(0.5, 0.5, 0.8);
  for (std::size_t k = 0; k < lid.loop.size(); ++k) {
    body.surfaces.push_back(AnalyticalSurfaceData());
    body.surfaces.back().type = Freeform;
    body.faces.push_back({{lid.loop[k], lid.loop[(k + 1) % lid.loop.size()], dent},
                          static_cast<int>(body.surfaces.size()) - 1});
  }
  number_surfaces(body);
  return body;
}

// A unit cube with the corner (1, 1, 1) raised by `rise`: the top face is bent.
TestSolid make_raised_corner_cube(double rise) {
  TestSolid body = make_cube(1.0);
  for (Vec3& p : body.points) {
    if (p == Vec3(1, 1, 1)) p.z += rise;
  }
  return body;
}

TEST(ConvexReplacement, HullsWithCoplanarFacesMerged) {
  struct Case {
    const char* name;
    TestSolid body;
    std::size_t vertices, faces, halfedges, quads;
  };
  const Case cases[] = {
      {"cube", make_cube(1.0), 8, 6, 24, 6},
      {"cube of quads", make_cube(2.0, FaceStyle::Polygons), 8, 6, 24, 6},
      {"dented cube", make_dented_cube(), 8, 6, 24, 6},
      // Triangles bent by more than the coplanarity tolerance stay apart.
      {"raised corner", make_raised_corner_cube(0.001), 8, 7, 26, 5},
      {"corner raised within tolerance", make_raised_corner_cube(1e-10), 8, 6, 24, 6},
      {"cylinder", make_cylinder(1.0, 4.0, 32), 64, 34, 192, 32},
      {"screw", make_headed_screw(24), 72, 50, 240, 48},
      // A ring whose box corners pick four points of one plane.
      {"ring", make_torus_coil(1, 2.0, 0.3, 1.0, 24, 12), 168, 146, 624, 144},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::optional<uint32_t> seed : {std::optional<uint32_t>(7u), std::optional<uint32_t>()}) {
      const KestPart part = make_part(KestPartType::Convex, c.body);
      DequeMesh working;
      ASSERT_TRUE(replace_convex_geometry_seeded(
          part, working, [] { return false; }, seed));
      EXPECT_EQ(working.m_vertices.size(), c.vertices);
      EXPECT_EQ(working.m_halfedges.size(), c.halfedges);
      ASSERT_EQ(working.m_faces.size(), c.faces);
      EXPECT_EQ(working.m_surfaces.size(), c.faces);
      EXPECT_EQ(working.validate(), 0);
      EXPECT_EQ(describe(check_deque_mesh(working)), "");
      expect_faces_on_surfaces(working);
      Vec3d centre;
      for (const DequeVertex& v : working.m_vertices) centre += v.position;
      centre = centre / static_cast<double>(working.m_vertices.size());
      std::size_t quads = 0;
      for (const DequeFace& f : working.m_faces) {
        quads += f.loop_length() == 4 ? 1 : 0;
        EXPECT_EQ(f.surface, f.id);
        EXPECT_EQ(f.attribute, 250);
        EXPECT_EQ(f.part, 3);
        // Outward: away from the centre of the convex body.
        EXPECT_GT(Vec3d::dot(f.normal, f.first->origin->position - centre), 0);
      }
      EXPECT_EQ(quads, c.quads);
    }
  }
}

TEST(ConvexReplacement, BuildSpecialGeometryGivesTheHull) {
  const KestPart part = make_part(KestPartType::Convex, make_cube(1.0));
  // Whatever the working mesh held before is not kept beside the hull.
  DequeMesh working;
  build_deque_mesh(make_cube(5.0, FaceStyle::Polygons), working, {0, 0, 2, true});
  working.add_vertex(9, 9, 9);
  part.build_special_geometry(working);
  EXPECT_EQ(working.m_vertices.size(), 8u);
  EXPECT_EQ(working.m_faces.size(), 6u);
  EXPECT_EQ(working.validate(), 0);
}

TEST(ConvexReplacement, FailuresLeaveNoHull) {
  TestSolid triangle;
  triangle.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  triangle.surfaces = {plane_through(Vec3(0, 0, 0), Vec3(0, 0, 1))};
  triangle.faces = {{{0, 1, 2}, 0}};
  number_surfaces(triangle);
  int asked = 0;
  struct Case {
    const char* name;
    TestSolid body;
    std::function<bool()> cancel;
  };
  const Case cases[] = {
      {"three vertices", triangle, [] { return false; }},
      {"cancelled", make_cube(1.0), [&asked] { return ++asked > 3; }},
      {"flat", make_box(Vec3(0, 0, 0), Vec3(1, 1, 0)), [] { return false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KestPart part;
    part.type = KestPartType::Convex;
    build_deque_mesh(c.body, part.mesh, {0, 0, 2, false});
    DequeMesh working;
    EXPECT_FALSE(replace_convex_geometry(part, working, c.cancel));
  }
}

TEST(ConvexReplacement, SurfacesTakeTheMeanOfThePartsReferenceVectors) {
  struct Case {
    std::vector<Vec3d> references;  // of the part's first surfaces; the others unset
    Vec3d expected;
  };
  const Case cases[] = {
      {{}, {-1, -1, -1}},
      {{{1, 0, 0}, {0, 0, 1}, {-1, -1, -1}}, {0.5, 0, 0.5}},
  };
  for (const Case& c : cases) {
    KestPart part = make_part(KestPartType::Convex, make_cube(1.0, FaceStyle::Polygons));
    for (std::size_t k = 0; k < c.references.size(); ++k)
      part.mesh.m_surfaces[k].reference = c.references[k];
    DequeMesh working;
    ASSERT_TRUE(replace_convex_geometry_seeded(
        part, working, [] { return false; }, 1u));
    for (const BrepSurfaceData& s : working.m_surfaces) {
      EXPECT_EQ(s.reference, c.expected);
      EXPECT_EQ(s.faces, std::set<int>{s.index});
      EXPECT_EQ(s.type, Plane);
    }
  }
}

}  // namespace
}  // namespace KestGeometryTest
