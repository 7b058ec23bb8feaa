// Replacement mesh creator: bodies of revolution by segment class (discs, annuli, bands,
// cones), orientation by profile sense, closedness and surfaces of every face; prisms and
// flat polygons with holes.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "KestGeometry/src/BodyContact/BodyContact.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace KestGeometryTest {
namespace {

using namespace KestGeometry;
using KestMath::Vec2d;
using KestMath::Vec3d;

// Problems with faces that leave their surface; plane, cylinder and cone faces are measured.
std::vector<std::string> faces_off_their_surfaces(const DequeMesh& mesh) {
  std::vector<std::string> problems;
  for (const DequeFace& f : mesh.m_faces) {
    const BrepSurfaceData& s = mesh.m_surfaces.at(static_cast<std::size_t>(f.surface));
    if (f.surface_type != s.type) problems.push_back("type copy of face " + std::to_string(f.id));
    const DequeHalfedge* h = f.first;
    do {
      const Vec3d p = h->origin->position;
      const Vec3d w = p - s.origin;
      double deviation = 0.0;
      if (s.type == Plane) {
        deviation = std::fabs(Vec3d::dot(w, s.axis));
      } else if (s.type == Cylinder) {
        deviation = std::fabs((w - s.axis * Vec3d::dot(w, s.axis)).length() - s.radius);
      } else if (s.type == Cone) {
        if (w.length() > 1e-12) {
          const double angle =
              std::acos(std::clamp(Vec3d::dot(w.normalized(), s.axis), -1.0, 1.0)) * 180.0 /
              3.141592653589793;
          deviation = std::min(std::fabs(angle - s.second_radius),
                               std::fabs(angle - (180.0 - s.second_radius)));
        }
      } else {
        problems.push_back("face " + std::to_string(f.id) + " on a surface of type " +
                           std::to_string(s.type));
      }
      if (deviation > 1e-9) {
        problems.push_back("face " + std::to_string(f.id) + " off its surface by " +
                           std::to_string(deviation));
      }
      h = h->next;
    } while (h != f.first);
  }
  return problems;
}

// Faces whose normal points away from (+1) or towards (-1) the centre of the vertices, or 0
// when they disagree.
int normal_sense(const DequeMesh& mesh) {
  Vec3d centre;
  for (const DequeVertex& v : mesh.m_vertices) centre += v.position;
  centre = centre / static_cast<double>(mesh.m_vertices.size());
  int out = 0;
  int in = 0;
  for (const DequeFace& f : mesh.m_faces) {
    const double d = Vec3d::dot(f.normal, f.first->origin->position - centre);
    (d > 0 ? out : in) += 1;
  }
  return in == 0 ? 1 : (out == 0 ? -1 : 0);
}

TEST(DequeMeshCreator, BodiesOfRevolutionByProfile) {
  struct Case {
    const char* name;
    std::vector<Vec2d> profile;
    std::size_t vertices, faces, surfaces;
    int sense;  // +1 normals outward, -1 inward
  };
  const std::vector<Case> cases = {
      // Bottom disc, band, top disc, skipped axis segment; counter-clockwise: inward.
      {"cylinder ccw", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 32, 18, 3, -1},
      {"cylinder cw", {{0, 1}, {1, 1}, {1, 0}, {0, 0}}, 32, 18, 3, 1},
      // 0.005 from the axis counts as on it.
      {"near axis", {{0.005, 0}, {1, 0}, {1, 1}, {0.005, 1}}, 32, 18, 3, -1},
      // Disc and a cone to an apex on the axis.
      {"cone", {{0, 2}, {1, 0}, {0, 0}}, 17, 17, 2, 1},
      // A cone band under the head of a shank.
      {"stepped", {{0, 0}, {0, 5}, {1, 5}, {1, 4}, {0.5, 3.5}, {0.5, 0}}, 64, 50, 5, 1},
      // A tube: annuli top and bottom, two bands (the inner one faces the axis).
      {"tube", {{1, 0}, {1, 3}, {2, 3}, {2, 0}}, 64, 34, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    DequeMeshCreator creator;
    ASSERT_TRUE(creator.create_body_of_revolution(c.profile, Vec3d(0, 0, 0), Vec3d(0, 0, 1),
                                                  Vec3d(1, 0, 0), Vec3d(0, 1, 0), 7, mesh));
    EXPECT_EQ(mesh.m_vertices.size(), c.vertices);
    EXPECT_EQ(mesh.m_faces.size(), c.faces);
    EXPECT_EQ(mesh.m_surfaces.size(), c.surfaces);
    EXPECT_EQ(normal_sense(mesh), c.sense);
    EXPECT_EQ(describe(check_deque_mesh(mesh)), "");
    EXPECT_EQ(mesh.validate(), 0);
    EXPECT_EQ(describe(faces_off_their_surfaces(mesh)), "");
    for (const DequeFace& f : mesh.m_faces) {
      EXPECT_EQ(f.part, 7);
      EXPECT_EQ(f.attribute, -1);
    }
  }
}

TEST(DequeMeshCreator, DegenerateProfilesFail) {
  DequeMeshCreator creator;
  DequeMesh mesh;
  EXPECT_FALSE(creator.create_body_of_revolution({{1, 1}}, Vec3d(), Vec3d(0, 0, 1), Vec3d(1, 0, 0),
                                                 Vec3d(0, 1, 0), 0, mesh));
  EXPECT_TRUE(mesh.m_vertices.empty());
  // Everything on the axis: nothing spans a volume.
  EXPECT_FALSE(creator.create_body_of_revolution({{0, 0}, {0, 1}, {0.001, 2}}, Vec3d(),
                                                 Vec3d(0, 0, 1), Vec3d(1, 0, 0), Vec3d(0, 1, 0), 0,
                                                 mesh));
}

TEST(DequeMeshCreator, NearlyRadialSegmentsBecomePlanarCaps) {
  DequeMeshCreator creator;
  DequeMesh mesh;
  // The top runs 0.5 degrees off radial: still a flat cap.
  const double rise = std::tan(0.5 * 3.141592653589793 / 180.0);
  ASSERT_TRUE(creator.create_body_of_revolution({{0, 0}, {1, 0}, {1, 1}, {0, 1 + rise}}, Vec3d(),
                                                Vec3d(0, 0, 1), Vec3d(1, 0, 0), Vec3d(0, 1, 0), 0,
                                                mesh));
  int planes = 0;
  for (const BrepSurfaceData& s : mesh.m_surfaces) planes += s.type == Plane ? 1 : 0;
  EXPECT_EQ(planes, 2);
}

TEST(DequeMeshCreator, PrismAndFlatPolygonWithHoles) {
  const std::vector<Vec2d> outer = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  const std::vector<std::vector<Vec2d>> holes = {{{1, 1}, {1, 3}, {3, 3}, {3, 1}}};
  DequeMeshCreator creator;
  DequeMesh prism;
  const auto [top, bottom] = creator.create_prism(outer, holes, 1.0, 2.0, 5, prism, false);
  ASSERT_NE(top, nullptr);
  ASSERT_NE(bottom, nullptr);
  EXPECT_EQ(prism.m_vertices.size(), 16u);
  EXPECT_EQ(prism.m_faces.size(), 10u);
  EXPECT_EQ(prism.m_surfaces.size(), 10u);
  EXPECT_EQ(top->inner_loops.size(), 1u);
  EXPECT_NEAR(top->first->origin->position.z, 3.0, 1e-12);
  EXPECT_NEAR(bottom->first->origin->position.z, 1.0, 1e-12);
  EXPECT_EQ(top->normal, Vec3d(0, 0, 1));
  EXPECT_EQ(bottom->normal, Vec3d(0, 0, -1));
  EXPECT_EQ(describe(check_deque_mesh(prism)), "");
  EXPECT_EQ(describe(faces_off_their_surfaces(prism)), "");
  EXPECT_EQ(normal_sense(prism), 0);  // the hole's walls face the centre
  for (const DequeFace& f : prism.m_faces) EXPECT_EQ(f.attribute, 5);

  DequeMesh flat;
  const auto [upper, lower] = creator.create_flat_polygon(outer, holes, 2.0, 5, flat);
  EXPECT_EQ(flat.m_vertices.size(), 8u);
  EXPECT_EQ(flat.m_halfedges.size(), 16u);
  EXPECT_EQ(flat.m_faces.size(), 2u);
  EXPECT_EQ(upper->inner_loops.size(), 1u);
  EXPECT_EQ(lower->inner_loops.size(), 1u);
  EXPECT_EQ(describe(check_deque_mesh(flat)), "");
}

}  // namespace
}  // namespace KestGeometryTest
