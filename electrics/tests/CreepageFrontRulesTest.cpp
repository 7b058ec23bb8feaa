// Rules of the creepage fronts on their own: how many fronts an edge emits, which faces are
// not crept over, clamped angle arguments and the turn angle at a vertex.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/CompactFixtures.h"
#include "electrics/src/Creepage/Engine/CreepageImpl.h"
#include "electrics/src/Creepage/Graph/CreepageVertex.h"
#include "electrics/tests/support/BoardFixtures.h"

namespace {

using namespace KestElectrics;
using KestGeometry::kest_Face;
using KestGeometry::kest_Halfedge;
using KestGeometry::KestMesh;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.141592653589793;

TEST(CreepageFrontRules, EmissionRayCount) {
  struct Case {
    double length;
    double resolution;
    int expected;
  };
  const std::vector<Case> cases = {
      {4.0, 0.4, 34},                      // ceil(4 / 0.12)
      {0.12, 0.4, 1},                      // exactly one step
      {0.13, 0.4, 2},      {0.0, 0.4, 0},  // no length, no fronts
      {-1.0, 0.4, 0},      {kNaN, 0.4, 0},
      {1.0, 0.0, 1},  // no resolution: one front, not a division by zero
      {1.0, -0.4, 1},      {1.0, kNaN, 1},
      {1e9, 1e-9, 100000},  // bounded
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " / " + std::to_string(c.resolution));
    EXPECT_EQ(emission_ray_count(c.length, c.resolution), c.expected);
  }
}

TEST(CreepageFrontRules, ClampedArgumentsNeverGiveNaN) {
  struct Case {
    double x;
    double acos;
    double sqrt;
  };
  const std::vector<Case> cases = {
      {1.0 + 1e-15, 0.0, std::sqrt(1.0 + 1e-15)},
      {-1.0 - 1e-15, kPi, 0.0},
      {0.5, std::acos(0.5), std::sqrt(0.5)},
      {-1e-17, std::acos(-1e-17), 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_DOUBLE_EQ(clamped_acos(c.x), c.acos);
    EXPECT_DOUBLE_EQ(clamped_sqrt(c.x), c.sqrt);
  }
}

// The plate (part 0) with the box (part 1) standing on it: the contact faces are partners.
struct ContactFixture {
  KestMesh mesh = KestGeometryTest::compact_box_on_plate(KestGeometryTest::FaceStyle::Polygons);
  const kest_Face* plate_contact = nullptr;
  const kest_Face* plate_free = nullptr;

  ContactFixture() {
    for (const kest_Face& f : mesh.m_faces) {
      if (f.part == 0 && f.has_partner()) plate_contact = &f;
      if (f.part == 0 && !f.has_partner()) plate_free = &f;
    }
  }
  kest_Face& partner_of(const kest_Face& f) {
    return mesh.m_faces[static_cast<std::size_t>(f.partner)];
  }
};

TEST(CreepageFrontRules, FacesExcludedFromCreepage) {
  struct Case {
    std::string name;
    int partner_attribute;
    int plate_type;
    int box_type;
    bool board_mode;
    bool contact_excluded;
  };
  const std::vector<Case> cases = {
      {"conductive body on top", 0, 0, 0, false, true},
      {"unassigned body on top", -1, 0, 0, false, true},
      {"insulating body on top", 1, 0, 0, false, false},
      {"two board parts, board mode", 1, 5, 7, true, true},
      {"two board parts, no board mode", 1, 5, 7, false, false},
      {"board part on a housing", 1, 5, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ContactFixture fx;
    ASSERT_NE(fx.plate_contact, nullptr);
    ASSERT_NE(fx.plate_free, nullptr);
    fx.partner_of(*fx.plate_contact).attribute = c.partner_attribute;
    fx.mesh.m_parts[0].type = static_cast<KestGeometry::KestPartType>(c.plate_type);
    fx.mesh.m_parts[1].type = static_cast<KestGeometry::KestPartType>(c.box_type);
    EXPECT_EQ(is_excluded_from_creepage(fx.mesh, *fx.plate_contact, c.board_mode),
              c.contact_excluded);
    EXPECT_FALSE(is_excluded_from_creepage(fx.mesh, *fx.plate_free, c.board_mode));
  }
}

// A top corner of a board: a front running along one of its half-edges turns from the sector
// of that edge; a half-edge of another vertex gives no angle at all.
TEST(CreepageFrontRules, TurnAngleNeedsTheEdgeInTheRing) {
  KestElectricsTest::BoardSpec spec;
  const KestMesh mesh = KestElectricsTest::make_board(spec);
  std::map<int, int> no_edges;
  const KestGeometry::kest_Vertex* corner = nullptr;
  for (const KestGeometry::kest_Vertex& v : mesh.m_vertices) {
    if (v.position.x == 0.0 && v.position.y == 0.0 && v.position.z == spec.thickness) corner = &v;
  }
  ASSERT_NE(corner, nullptr);
  const CreepageVertex vertex(mesh, corner->id, no_edges);
  const VertexRing ring = vertex.primary_ring();
  ASSERT_FALSE(ring.sectors.empty());
  for (const RingSector& s : ring.sectors) {
    const std::optional<double> own = turn_start_angle(ring, *s.half_edge);
    ASSERT_TRUE(own.has_value());
    EXPECT_DOUBLE_EQ(*own, s.start_angle + kPi);
    // The twin names the same sector.
    EXPECT_EQ(turn_start_angle(ring, *s.half_edge->twin), own);
  }
  for (const kest_Halfedge& h : mesh.m_halfedges) {
    if (h.origin == corner || h.next->origin == corner) continue;
    EXPECT_FALSE(turn_start_angle(ring, h).has_value()) << h.id;
  }
}

}  // namespace
