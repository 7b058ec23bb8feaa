// Landings of groove bridges on insulating edges and vertices: which faces take the landing
// and the fronts that go on from it, and the sampling steps between exact landings.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/CompactFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "electrics/src/Creepage/Engine/BridgeLandings.h"
#include "electrics/src/Creepage/Engine/CreepageParameters.h"
#include "electrics/src/Creepage/Graph/CreepageVertex.h"

namespace {

using namespace KestElectrics;
using KestGeometry::kest_Halfedge;
using KestGeometry::Vec3;

constexpr double kPi = 3.141592653589793;

// The unit box [0, 1]^3, one face per side.
struct BoxFixture {
  KestGeometry::KestMesh mesh = KestGeometryTest::make_compact_mesh(
      {KestGeometryTest::make_box(Vec3(0, 0, 0), Vec3(1, 1, 1), KestGeometryTest::FaceStyle::Polygons)});
  // Fan steps of a quarter of a right angle: a right angle is fanned by three inner fronts.
  CreepageParameters params = [] {
    CreepageParameters p;
    p.groove_width = 0.5;
    p.maximum_distance = 10.0;
    p.fan_angle_steps.fill(kPi / 8.0);
    return p;
  }();

  const kest_Halfedge& half_edge(const Vec3& from, const Vec3& to) const {
    for (const kest_Halfedge& h : mesh.m_halfedges) {
      if ((h.origin->position - from).length() < 1e-9 &&
          (h.next->origin->position - to).length() < 1e-9) {
        return h;
      }
    }
    ADD_FAILURE() << "no half-edge";
    return mesh.m_halfedges.front();
  }
  int vertex_at(const Vec3& p) const {
    for (const KestGeometry::kest_Vertex& v : mesh.m_vertices) {
      if ((v.position - p).length() < 1e-9) return v.id;
    }
    return -1;
  }
};

// The top rim along +y at x = 1: the top face (normal +z, inward -x) and the wall (normal
// +x, inward -z).
TEST(CreepageBridgeLanding, SidesThatTakeALanding) {
  BoxFixture fx;
  const kest_Halfedge& rim = fx.half_edge(Vec3(1, 0, 1), Vec3(1, 1, 1));
  const bool top_is_a = rim.face->normal.z > 0.5;
  struct Case {
    std::string name;
    Vec3 q;
    double length;
    bool top, wall, along;
  };
  const std::vector<Case> cases = {
      // Level over the groove: the top takes any bridge; the wall only a full-width one.
      {"level, full width", Vec3(-1, 0, 0), 0.5, true, true, false},
      {"level, shorter", Vec3(-1, 0, 0), 0.3, true, false, false},
      // Straight down along the wall: the wall takes it; the top only at full width.
      {"down the wall, full width", Vec3(0, 0, -1), 0.4995, true, true, false},
      {"down the wall, shorter", Vec3(0, 0, -1), 0.2, false, true, false},
      // Rising from below the rim: goes on over the top, not back down the wall.
      {"rising past the rim", Vec3(-1, 0, 1).normalized(), 0.2, true, false, false},
      {"along the rim", Vec3(0, 1, 0), 0.5, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EdgeCrossing x = edge_crossing(rim, c.q, c.length, fx.params.groove_width);
    EXPECT_EQ(top_is_a ? x.accept_a : x.accept_b, c.top);
    EXPECT_EQ(top_is_a ? x.accept_b : x.accept_a, c.wall);
    EXPECT_EQ(x.along, c.along);
    EXPECT_EQ(x.full, c.length >= 0.499);
  }
}

TEST(CreepageBridgeLanding, FrontsFromAnEdgeLanding) {
  BoxFixture fx;
  const kest_Halfedge& rim = fx.half_edge(Vec3(1, 0, 1), Vec3(1, 1, 1));
  const Vec3 point(1, 0.4, 1);
  struct Case {
    std::string name;
    Vec3 q;
    double length;
    std::size_t fronts;
    bool backward_fan;  // fronts turned back against the rim's direction
  };
  const std::vector<Case> cases = {
      // Shorter than the groove width: the single front straight on over the top.
      {"square, shorter", Vec3(-1, 0, 0), 0.3, 1, false},
      // Full width, square: per side the front on, three fan fronts to the rim direction,
      // the rim direction, three fan fronts back (the backward direction itself left out).
      {"square, full width", Vec3(-1, 0, 0), 0.5, 16, true},
      // Full width, oblique: on each side the front on, the fan to the rim direction and the
      // rim direction (45 degrees: one fan front); no backward fan.
      {"oblique, full width", Vec3(-1, 1, 0).normalized(), 0.5, 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EdgeCrossing x = edge_crossing(rim, c.q, c.length, fx.params.groove_width);
    std::vector<CreepageFront> fronts;
    edge_landing_fronts(x, c.q, point, 0.4, fx.params, 1.0, fronts);
    EXPECT_EQ(fronts.size(), c.fronts);
    bool backward = false;
    bool forward = false;
    for (const CreepageFront& f : fronts) {
      EXPECT_NEAR(Vec3::dot(f.direction, f.face->normal), 0.0, 1e-9);
      EXPECT_NEAR(f.direction.length(), 1.0, 1e-9);
      EXPECT_EQ(f.origin, point);
      // Never back into the body: every direction enters its face or runs along the rim.
      const kest_Halfedge& side = f.halfedge == rim.id ? rim : *rim.twin;
      ASSERT_EQ(f.face, side.face);
      EXPECT_GE(Vec3::dot(f.direction, side.in_face_normal()), -1e-9);
      EXPECT_NEAR(f.edge_parameter, f.halfedge == rim.id ? 0.4 : 0.6, 1e-12);
      const double along = Vec3::dot(f.direction, rim.direction());
      if (along < -1e-9) backward = true;
      if (along > 1.0 - 1e-9) forward = true;
      EXPECT_GT(along, -1.0 + 1e-9) << "the backward end is not pushed";
    }
    EXPECT_EQ(backward, c.backward_fan);
    EXPECT_EQ(forward, c.length >= 0.499);
  }
}

// A landing whose bridge runs against the half-edge it was found on is taken on the twin: the
// fronts' parameters still name the landing point.
TEST(CreepageBridgeLanding, ParametersFollowTheCrossedHalfEdge) {
  BoxFixture fx;
  const kest_Halfedge& rim = fx.half_edge(Vec3(1, 0, 1), Vec3(1, 1, 1));
  const Vec3 q = Vec3(-1, -1, 0).normalized();  // runs against rim's direction
  const kest_Halfedge& crossed = *rim.twin;
  const EdgeCrossing x = edge_crossing(crossed, q, 0.3, fx.params.groove_width);
  std::vector<CreepageFront> fronts;
  // 0.4 along the rim is 0.6 along its twin.
  edge_landing_fronts(x, q, Vec3(1, 0.4, 1), 0.6, fx.params, 1.0, fronts);
  ASSERT_FALSE(fronts.empty());
  for (const CreepageFront& f : fronts) {
    const kest_Halfedge& h = fx.mesh.m_halfedges[static_cast<std::size_t>(f.halfedge)];
    const Vec3 at = h.origin->position + (h.next->origin->position - h.origin->position) *
                                             f.edge_parameter;
    EXPECT_NEAR((at - f.origin).length(), 0.0, 1e-12);
  }
}

TEST(CreepageBridgeLanding, FrontsFromAVertexLanding) {
  BoxFixture fx;
  const int corner = fx.vertex_at(Vec3(1, 1, 1));
  ASSERT_GE(corner, 0);
  const CreepageVertex v(fx.mesh, corner, {});
  const VertexRing ring = v.primary_ring();
  ASSERT_EQ(ring.sectors.size(), 3u);
  struct Case {
    std::string name;
    Vec3 q;
    bool full;
    std::size_t fronts;
  };
  const std::vector<Case> cases = {
      // Down the diagonal at full width: each of the three right-angled sectors gets the
      // front along its first edge and three fan fronts toward its second edge.
      {"diagonal, full width", Vec3(-1, -1, -1).normalized(), true, 12},
      // A shorter bridge from above every face leaves the corner to the face landings.
      {"diagonal, shorter", Vec3(-1, -1, -1).normalized(), false, 0},
      // Grazing the top: level, the top's sector takes the direction, clamped into it.
      {"level over the top, shorter", Vec3(-1, -2, 0).normalized(), false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CreepageFront> fronts;
    vertex_landing_fronts(ring, v.position(), c.q, c.full, fx.params, 1.0, fronts);
    EXPECT_EQ(fronts.size(), c.fronts);
    for (const CreepageFront& f : fronts) {
      EXPECT_NEAR(Vec3::dot(f.direction, f.face->normal), 0.0, 1e-9);
      // Into the box's face: every in-face direction from the corner points to -x, -y or -z.
      EXPECT_LE(f.direction.x + f.direction.y + f.direction.z, 1e-9);
      EXPECT_EQ(f.origin, v.position());
      EXPECT_EQ(f.edge_parameter, 0.0);
    }
    if (c.name == "level over the top, shorter") {
      ASSERT_EQ(fronts.size(), 1u);
      EXPECT_NEAR((fronts[0].direction - c.q).length(), 0.0, 1e-9);
    }
  }
}

TEST(CreepageBridgeLanding, FanStepsAndPieces) {
  BoxFixture fx;
  const kest_Halfedge& rim = fx.half_edge(Vec3(1, 0, 1), Vec3(1, 1, 1));
  const CreepageFront f =
      CreepageFront::make(*rim.face, rim.id, 0.5, Vec3(1, 0.5, 1), rim.in_face_normal());
  struct FanCase {
    double angle;
    std::size_t inner;
  };
  // A quarter right angle per step: ceil(angle / step) rays, at least two, ends left out.
  for (const FanCase c : {FanCase{kPi / 2.0, 3}, FanCase{kPi / 8.0, 1}, FanCase{0.1, 1},
                          FanCase{0.0, 0}}) {
    SCOPED_TRACE(c.angle);
    const Vec3 w = rim.in_face_normal() * std::cos(c.angle) + rim.direction() * std::sin(c.angle);
    std::vector<CreepageFront> out;
    fan_fronts(f, w, fx.params, 1.0, out);
    ASSERT_EQ(out.size(), c.inner);
    for (std::size_t i = 0; i < out.size(); ++i) {
      // Evenly turned from the front toward w, strictly between them.
      const double expected = c.angle * static_cast<double>(i + 1) / (c.inner + 1);
      EXPECT_NEAR(std::acos(std::min(1.0, Vec3::dot(out[i].direction, f.direction))), expected,
                  1e-9);
      EXPECT_GT(Vec3::dot(out[i].direction, rim.direction()), 0.0);
    }
  }

  struct PieceCase {
    double length, resolution;
    int pieces;
  };
  for (const PieceCase c : {PieceCase{1.0, 0.4, 8}, PieceCase{0.2, 0.4, 2}, PieceCase{0.5, 0.4, 4},
                            PieceCase{0.0, 0.4, 2}}) {
    EXPECT_EQ(bridge_piece_count(c.length, c.resolution), c.pieces) << c.length;
  }
}

TEST(CreepageBridgeLanding, GrowingStepsBetweenExactLandings) {
  struct Case {
    std::string name;
    double mid, lo, hi;
    std::vector<double> expected;
  };
  // Resolution 0.1 and a wide angle: small step 0.03, large 0.06; offsets 0.06, 0.15, 0.27,
  // 0.42, 0.60, 0.81 (each step 0.03 longer).
  const std::vector<Case> cases = {
      {"centred", 0.5, 0.0, 1.0, {0.5, 0.56, 0.44, 0.65, 0.35, 0.77, 0.23, 0.92, 0.08}},
      // Off centre: offsets run to the farther bound, the nearer side is cut at its bound.
      {"off centre", 0.2, 0.1, 1.0, {0.2, 0.26, 0.14, 0.35, 0.47, 0.62, 0.8}},
      {"empty range", 0.5, 0.6, 0.4, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> got = growing_step_parameters(c.mid, c.lo, c.hi, 1.0, 1.0, 0.1);
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-12) << i;
  }
  // Close to the source the steps shrink to 0.001 and stay small.
  const std::vector<double> fine = growing_step_parameters(0.5, 0.49, 0.51, 1e-6, 0.1, 0.1);
  ASSERT_GE(fine.size(), 3u);
  EXPECT_NEAR(fine[1] - fine[0], 0.001, 1e-12);
}

}  // namespace
