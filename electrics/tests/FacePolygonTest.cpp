#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/CompactFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "electrics/src/Kernels/FacePolygon.h"
#include "electrics/tests/support/CompactLookup.h"

namespace {

using namespace KestElectrics;
using namespace KestGeometry;
using ElectricsTest::halfedge_between;
using ElectricsTest::vertex_at;

constexpr int kBehind = FacePolygon::kBehind;
constexpr int kInFront = FacePolygon::kInFront;
constexpr int kAlong = FacePolygon::kAlong;

// Cube [0, 1]^3 of quads.
KestMesh quad_cube() {
  KestMesh mesh(80);
  KestGeometryTest::append_compact_body(KestGeometryTest::make_cube(1.0, KestGeometryTest::FaceStyle::Polygons),
                                        mesh, 0, 0);
  return mesh;
}

struct DirectionCase {
  const char* name;
  Vec3 x;
  double tolerance;
  int expected;
};

void expect_directions(const FacePolygon& fan, const std::vector<DirectionCase>& cases) {
  for (const DirectionCase& c : cases) {
    EXPECT_EQ(fan.contains_direction(c.x.normalized(), c.tolerance), c.expected) << c.name;
  }
}

TEST(FacePolygon, CubeCornerHasThreeConvexSectors) {
  const KestMesh cube = quad_cube();
  const FacePolygon fan(vertex_at(cube, Vec3(0, 0, 0)));
  EXPECT_TRUE(fan.is_closed());
  EXPECT_EQ(fan.corners().size(), 3u);
  ASSERT_EQ(fan.sectors().size(), 3u);
  const double r = 1.0 / std::sqrt(3.0);
  EXPECT_NEAR((fan.axis() - Vec3(-r, -r, -r)).length(), 0.0, 1e-12);
  for (const FacePolygon::Sector& s : fan.sectors()) {
    EXPECT_NEAR(Vec3::dot(s.inner, s.normal), 0.0, 1e-12);  // in the face plane
    EXPECT_NEAR(s.inner.length(), 1.0, 1e-12);
  }
  expect_directions(fan, {
                             {"the axis", fan.axis(), 0.01, kInFront},
                             {"against the axis", -fan.axis(), 0.01, kBehind},
                             {"into the cube", {1, 1, 0.5}, 0.01, kBehind},
                             {"below the bottom", {1, 1, -0.5}, 0.01, kInFront},
                             {"outside, beside a side", {-1, 0.5, 0.5}, 0.01, kInFront},
                             {"along the bottom", {1, 0.5, 0}, 0.01, kAlong},
                             {"just above the bottom, tolerant", {1, 0.5, 0.005}, 0.01, kAlong},
                             {"just above the bottom, strict", {1, 0.5, 0.05}, 0.01, kBehind},
                         });
}

TEST(FacePolygon, FlatVertexTakesTheCommonNormal) {
  // The plate's top corner of the contact region: five coplanar triangles around it.
  const KestMesh mesh = KestGeometryTest::compact_box_on_plate();
  const FacePolygon fan(vertex_at(mesh, Vec3(3, 3, 1), 0));
  EXPECT_TRUE(fan.is_closed());
  EXPECT_NEAR((fan.axis() - Vec3(0, 0, 1)).length(), 0.0, 1e-12);
  expect_directions(fan, {
                             {"in the plane", {1, 0, 0}, 1e-9, kAlong},
                             {"in the plane, other way", {-0.3, 0.7, 0}, 1e-9, kAlong},
                             {"up", {0, 0, 1}, 0.01, kInFront},
                             {"down", {0, 0, -1}, 0.01, kBehind},
                             {"slightly up", {1, 0, 0.1}, 0.01, kInFront},
                             {"slightly up, tolerant", {1, 0, 0.1}, 0.2, kAlong},
                             {"slightly down", {1, 1, -0.1}, 0.01, kBehind},
                         });
}

TEST(FacePolygon, ReflexCornerSplitsItsSector) {
  // Slot corner (3, 2, 1) of the plate's top face, which has the slot as a hole: the top's
  // corner there spans 270 degrees.
  const KestMesh plate = KestGeometryTest::compact_slotted_plate();
  const FacePolygon fan(vertex_at(plate, Vec3(3, 2, 1)));
  EXPECT_TRUE(fan.is_closed());
  // Two slot walls and the top split in two.
  EXPECT_EQ(fan.corners().size(), 4u);
  EXPECT_EQ(fan.sectors().size(), 4u);
  int top_sectors = 0;
  for (const FacePolygon::Sector& s : fan.sectors()) top_sectors += s.normal.z > 0.5;
  EXPECT_EQ(top_sectors, 2);
  // Weights: 1 for each wall, 1 + sqrt(1/2) * 2 for the split top corner.
  const Vec3 expected = (Vec3(0, 1, 0) + Vec3(1, 0, 0) + (2.0 + std::sqrt(2.0)) * Vec3(0, 0, 1)).normalized();
  EXPECT_NEAR((fan.axis() - expected).length(), 0.0, 1e-12);
  expect_directions(fan, {
                             {"up", {0, 0, 1}, 0.01, kInFront},
                             {"down into the slot", {1, 1, -1}, 0.01, kInFront},
                             {"down into the plate", {-1, -1, -1}, 0.01, kBehind},
                             {"down beside the slot", {-1, 1, -1}, 0.01, kBehind},
                         });
}

// The answers over a dense sphere of directions (and their neighbours just off the face
// planes), for the convex, flat and reflex fans above, with tolerances from 1e-9 to 0.2: the
// counts of each answer and a digest of them in order stay those of the sweep over the
// sectors alone.
TEST(FacePolygon, DirectionsOverTheSphereAnswerAsTheSweep) {
  const KestMesh cube = quad_cube();
  const KestMesh flat = KestGeometryTest::compact_box_on_plate();
  const KestMesh slotted = KestGeometryTest::compact_slotted_plate();
  struct Fan {
    const char* name;
    FacePolygon fan;
  };
  const std::vector<Fan> fans = {{"cube corner", FacePolygon(vertex_at(cube, Vec3(0, 0, 0)))},
                                 {"flat vertex", FacePolygon(vertex_at(flat, Vec3(3, 3, 1), 0))},
                                 {"reflex corner", FacePolygon(vertex_at(slotted, Vec3(3, 2, 1)))}};
  std::vector<Vec3> directions;
  for (int i = 0; i <= 40; ++i) {
    const double theta = 3.141592653589793 * i / 40.0;
    for (int j = 0; j < 80; ++j) {
      const double phi = 6.283185307179586 * j / 80.0;
      const Vec3 d(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
      directions.push_back(d);
      directions.push_back((d + Vec3(0, 0, 0.004)).normalized());
      directions.push_back((d - Vec3(0.004, 0, 0)).normalized());
    }
  }
  std::string counts;
  for (const Fan& f : fans) {
    int n[3] = {0, 0, 0};
    std::uint64_t digest = 1469598103934665603ull;
    for (const double tolerance : {1e-9, 0.001, 0.01, 0.2}) {
      for (const Vec3& d : directions) {
        const int answer = f.fan.contains_direction(d, tolerance);
        ASSERT_TRUE(answer >= 0 && answer <= 2);
        ++n[answer];
        digest = (digest ^ std::uint64_t(answer + 1)) * 1099511628211ull;
      }
    }
    counts += std::string(f.name) + " " + std::to_string(n[0]) + " " + std::to_string(n[1]) + " " +
              std::to_string(n[2]) + " " + std::to_string(digest) + "; ";
  }
  EXPECT_EQ(counts,
            "cube corner 3763 32609 2988 3844748677912599738; flat vertex 18720 18880 1760 15359754997587616067; "
            "reflex corner 12578 22927 3855 13900085060240074120; ");
}

TEST(FacePolygon, OpenBoundaryGivesAnEmptyFan) {
  KestMesh cube = quad_cube();
  const kest_Vertex& corner = vertex_at(cube, Vec3(0, 0, 0));
  // Cut the edge into (0, 0, 0) from the rest of its ring.
  kest_Halfedge& h = cube.m_halfedges[static_cast<std::size_t>(corner.halfedge->prev->id)];
  h.twin->twin = nullptr;
  h.twin = nullptr;
  const FacePolygon fan(corner);
  EXPECT_FALSE(fan.is_closed());
  EXPECT_TRUE(fan.corners().empty());
  EXPECT_TRUE(fan.sectors().empty());
  EXPECT_EQ(fan.contains_direction(Vec3(1, 1, 1).normalized(), 0.01), kInFront);
}

// Faceted cylinder of radius 5 around z from 0 to 10; caps on planes, mantle on a cylinder.
class CylinderRim : public ::testing::Test {
 protected:
  CylinderRim() : mesh(KestGeometryTest::compact_faceted_cylinder(16)) {}

  // The top rim edge from the ring vertex on +x, seen from the cap or from the mantle.
  const kest_Halfedge& rim(bool from_cap) const {
    const Vec3 a(5, 0, 10);
    const double angle = 2.0 * std::acos(-1.0) / 16.0;
    const Vec3 b(5 * std::cos(angle), 5 * std::sin(angle), 10);
    const kest_Halfedge& h = halfedge_between(mesh, a, b);
    const bool on_cap = h.face->type == Plane;
    return on_cap == from_cap ? h : *h.twin;
  }

  KestMesh mesh;
};

TEST_F(CylinderRim, TangentOfTheRimCircle) {
  struct Case {
    const char* name;
    bool from_cap;
    Vec3 direction, expected;
  };
  const std::vector<Case> cases = {
      {"cap side, along +y", true, {0.1, 1, 0.3}, {0, 1, 0}},
      {"cap side, along -y", true, {0.1, -1, 0}, {0, -1, 0}},
      {"mantle side", false, {-0.2, 0.9, -0.4}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    Vec3 direction = c.direction;
    EXPECT_TRUE(plane_cylinder_edge_tangent(direction, mesh, rim(c.from_cap), Vec3(5, 0, 10))) << c.name;
    EXPECT_NEAR((direction - c.expected).length(), 0.0, 1e-12) << c.name;
  }
}

TEST_F(CylinderRim, StraightIntersectionKeepsTheDirection) {
  // The same edge on a cylinder lying on the plane: axis perpendicular to the cap normal.
  const int surface = rim(false).face->surface;
  mesh.m_surfaces[static_cast<std::size_t>(surface)].axis = Vec3(1, 0, 0);
  Vec3 direction(0.3, 0.4, 0.5);
  EXPECT_TRUE(plane_cylinder_edge_tangent(direction, mesh, rim(true), Vec3(5, 0, 10)));
  EXPECT_EQ(direction, Vec3(0.3, 0.4, 0.5));
}

TEST_F(CylinderRim, PointOnTheAxisKeepsTheDirection) {
  Vec3 direction(0.3, 0.4, 0.5);
  EXPECT_TRUE(plane_cylinder_edge_tangent(direction, mesh, rim(true), Vec3(0, 0, 10)));
  EXPECT_EQ(direction, Vec3(0.3, 0.4, 0.5));
}

TEST(PlaneCylinderEdgeTangent, OtherFacePairsAreRefused) {
  const KestMesh cube = KestGeometryTest::compact_box();
  Vec3 direction(0.3, 0.4, 0.5);
  EXPECT_FALSE(plane_cylinder_edge_tangent(direction, cube, cube.m_halfedges[0], Vec3(0, 0, 0)));
  EXPECT_EQ(direction, Vec3(0.3, 0.4, 0.5));
  KestMesh mesh = KestGeometryTest::compact_faceted_cylinder(16);
  // A mantle edge between two mantle facets.
  for (const kest_Halfedge& h : mesh.m_halfedges) {
    if (h.face->type == Cylinder && h.twin->face->type == Cylinder) {
      EXPECT_FALSE(plane_cylinder_edge_tangent(direction, mesh, h, h.origin->position));
      break;
    }
  }
  EXPECT_EQ(direction, Vec3(0.3, 0.4, 0.5));
}

}  // namespace
