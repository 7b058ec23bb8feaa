// Generator seams: collecting the chain of generators around a half-edge and carrying vertex
// moves along it, with every position restored when a step fails.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "KestGeometry/src/BodyContact/GeneratorSeamGraph.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/CylinderBandFixtures.h"
#include "KestGeometry/tests/support/CylinderPairFixtures.h"
#include "KestGeometry/tests/support/SurfaceFixtures.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

constexpr int kFacets = 16;

// A 16-facet pin of radius 1 with rings at z = 0, 3, 6 and 10 (its generators at angle 0
// form one seam of three edges) in a 16-facet bore of radius 1 over [2, 8].
struct SeamPin {
  DequeMesh mesh;
  PinInBore ids;
  std::vector<Vec3> before;

  SeamPin() {
    LoopSolid pin =
        to_loop_solid(make_ring_cylinder(1.0, flat_rings({0.0, 3.0, 6.0, 10.0}, kFacets), kFacets));
    ids = build_pin_in_bore(pin, make_bored_block(kFacets, 1.0, 2.0, 8.0), mesh);
    snapshot();
  }
  void snapshot() {
    before.clear();
    for (const DequeVertex& v : mesh.m_vertices) before.push_back(v.position);
  }
  // The pin's vertex at angle `a` on the ring at height z.
  DequeVertex& at(double a, double z) {
    for (DequeVertex& v : mesh.m_vertices) {
      if (v.id < static_cast<int>(mesh.m_vertices.size()) &&
          (v.position - Vec3(std::cos(a), std::sin(a), z)).length() < 1e-9) {
        return v;
      }
    }
    ADD_FAILURE() << "no vertex at angle " << a << ", z " << z;
    return mesh.m_vertices[0];
  }
  // The pin's upward generator on the mantle between the rings at z0 and z1, angle 0.
  DequeHalfedge& generator(double z0, double z1) {
    const int id = halfedge_between(mesh, at(0, z0).id, at(0, z1).id);
    EXPECT_GE(id, 0);
    return mesh.m_halfedges[static_cast<std::size_t>(id)];
  }
  // The seam's vertices at angle 0, bottom to top.
  std::vector<int> seam_ids() {
    std::vector<int> ids;
    for (double z : {0.0, 3.0, 6.0, 10.0}) ids.push_back(at(0, z).id);
    return ids;
  }
  const Vec3& position(int id) const {
    return mesh.m_vertices[static_cast<std::size_t>(id)].position;
  }
  int moved_count() const {
    int n = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
      n += (mesh.m_vertices[i].position - before[i]).length() > 0.0 ? 1 : 0;
    }
    return n;
  }
};

void expect_near(const Vec3& a, const Vec3& b, double tol = 1e-9) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

Vec3 on_circle(double a, double z) { return Vec3(std::cos(a), std::sin(a), z); }

struct PermissionCase {
  std::string name;
  double angle;   // target of the vertex at (angle 0, z 6)
  double radial;  // added to the target's radius
  double tolerance;
  bool partner_ok;  // can_move_partner_vertex
  bool group_ok;    // can_move_vertex_group with edge checks
};

class MovePermission : public ::testing::TestWithParam<PermissionCase> {};

TEST_P(MovePermission, Cases) {
  const PermissionCase& c = GetParam();
  SeamPin pin;
  DequeVertex& V = pin.at(0, 6);
  const Vec3 T((1.0 + c.radial) * std::cos(c.angle), (1.0 + c.radial) * std::sin(c.angle), 6);
  EXPECT_EQ(pin.mesh.can_move_partner_vertex(V, T, c.tolerance), c.partner_ok);
  EXPECT_EQ(pin.mesh.can_move_vertex_group(V, T, false, c.tolerance), c.partner_ok);
  EXPECT_EQ(pin.mesh.can_move_vertex_group(V, T, true, c.tolerance), c.group_ok);
  EXPECT_EQ(pin.moved_count(), 0);
}

constexpr double kFacetAngle = 6.283185307179586 / kFacets;

INSTANTIATE_TEST_SUITE_P(
    Cases, MovePermission,
    ::testing::Values(PermissionCase{"stays_in_place", 0.0, 0.0, 1e-5, true, true},
                      // turning the vertex tilts its generators off their lines
                      PermissionCase{"small_turn", 0.05, 0.0, 1e-5, true, false},
                      PermissionCase{"off_the_cylinder", 0.0, 0.01, 0.001, false, false},
                      PermissionCase{"off_the_cylinder_within_tolerance", 0.0, 0.0005, 0.001, true,
                                     true},
                      PermissionCase{"onto_the_neighbour", kFacetAngle, 0.0, 1e-5, false, false},
                      PermissionCase{"past_the_neighbour", 0.5, 0.0, 1e-5, false, false}),
    [](const auto& info) { return info.param.name; });

TEST(GeneratorSeamGraph, CollectsTheGeneratorChainOnBothSides) {
  SeamPin pin;
  GeneratorSeamGraph graph(pin.mesh, pin.generator(3, 6));
  ASSERT_TRUE(graph.valid());
  EXPECT_FALSE(graph.closed_ring());
  ASSERT_EQ(graph.origin_chain().size(), 1u);
  ASSERT_EQ(graph.end_chain().size(), 1u);
  expect_near(graph.origin_chain()[0]->halfedge->origin->position, on_circle(0, 0));
  expect_near(graph.end_chain()[0]->halfedge->target_vertex()->position, on_circle(0, 10));
  EXPECT_EQ(graph.nodes().size(), 3u);
  EXPECT_NE(graph.nodes()[0].surface, nullptr);
}

// A vertex ring that never returns to its start (a twin link bent back into the ring) used to
// hold the seam collection forever; the walk now gives up and the seam changes nothing.
TEST(GeneratorSeamGraph, RingThatDoesNotCloseLeavesTheSeamUnchanged) {
  SeamPin pin;
  DequeHalfedge& root = pin.generator(3, 6);
  DequeVertex& W = *root.target_vertex();
  DequeHalfedge* o = W.halfedge;
  DequeHalfedge* last = o;
  for (int n = 0; n < 100 && last->twin->next != o; ++n) last = last->twin->next;
  ASSERT_EQ(last->twin->next, o);
  last->twin = o->twin;  // the walk from o now circles without meeting o again

  GeneratorSeamGraph graph(pin.mesh, root);
  EXPECT_FALSE(graph.valid());
  EXPECT_EQ(seam_align_to_point(pin.mesh, root, on_circle(0.05, 5)), (SeamResult{false, true}));
  EXPECT_EQ(seam_straighten(pin.mesh, root), (SeamResult{false, true}));
  EXPECT_EQ(pin.moved_count(), 0);
}

struct MoveCase {
  std::string name;
  double angle;   // target of the vertex at (angle 0, z 6) on the circle
  double radial;  // added to the radius of the target
  SeamResult result;
};

class SeamMoveVertex : public ::testing::TestWithParam<MoveCase> {};

TEST_P(SeamMoveVertex, EveryGeneratorFollowsOrNothingMoves) {
  const MoveCase& c = GetParam();
  SeamPin pin;
  DequeHalfedge& root = pin.generator(3, 6);
  const std::vector<int> seam = pin.seam_ids();
  const Vec3 T((1.0 + c.radial) * std::cos(c.angle), (1.0 + c.radial) * std::sin(c.angle), 6);
  EXPECT_EQ(seam_move_vertex(pin.mesh, *root.target_vertex(), T, root), c.result);
  if (c.result.changed) {
    const double z[] = {0.0, 3.0, 6.0, 10.0};
    for (std::size_t i = 0; i < seam.size(); ++i) {
      SCOPED_TRACE(z[i]);
      expect_near(pin.position(seam[i]), on_circle(c.angle, z[i]), 1e-7);
    }
    EXPECT_EQ(pin.moved_count(), 4);
  } else {
    EXPECT_EQ(pin.moved_count(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SeamMoveVertex,
    ::testing::Values(MoveCase{"small turn carries the seam", 0.05, 0.0, {true, true}},
                      MoveCase{"target off the cylinder", 0.05, 0.01, {false, true}},
                      // beyond the neighbouring vertex at 2 pi / 16: the edge turns round
                      MoveCase{"target past the neighbour", 0.5, 0.0, {false, true}}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& ch : n) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return n;
    });

struct StraightenCase {
  std::string name;
  double tilted_z;  // the seam vertex turned by 0.05 rad before straightening
};

class SeamStraighten : public ::testing::TestWithParam<StraightenCase> {};

// Without axial edges at either end, the side whose neighbouring generator is the more
// tilted one moves: the turned vertex goes back onto the line of the other end.
TEST_P(SeamStraighten, MovesTheTurnedVertexBack) {
  const StraightenCase& c = GetParam();
  SeamPin pin;
  DequeHalfedge& root = pin.generator(3, 6);
  const std::vector<int> seam = pin.seam_ids();
  DequeVertex& turned = pin.at(0, c.tilted_z);
  pin.mesh.move_vertex(turned, on_circle(0.05, c.tilted_z));
  EXPECT_EQ(seam_straighten(pin.mesh, root), (SeamResult{true, true}));
  const double z[] = {0.0, 3.0, 6.0, 10.0};
  for (std::size_t i = 0; i < seam.size(); ++i) {
    SCOPED_TRACE(z[i]);
    expect_near(pin.position(seam[i]), on_circle(0, z[i]), 1e-7);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SeamStraighten,
                         ::testing::Values(StraightenCase{"origin_turned", 3.0},
                                           StraightenCase{"end_turned", 6.0}),
                         [](const auto& info) { return info.param.name; });

TEST(GeneratorSeamGraph, AlignToPointMovesTheWholeSeamOntoTheLine) {
  SeamPin pin;
  DequeHalfedge& root = pin.generator(3, 6);
  const std::vector<int> seam = pin.seam_ids();
  EXPECT_EQ(seam_align_to_point(pin.mesh, root, on_circle(-0.05, 4.0)), (SeamResult{true, true}));
  const double z[] = {0.0, 3.0, 6.0, 10.0};
  for (std::size_t i = 0; i < seam.size(); ++i) {
    SCOPED_TRACE(z[i]);
    expect_near(pin.position(seam[i]), on_circle(-0.05, z[i]), 1e-7);
  }
}

// The top ring's neighbour at 2 pi / 16 is pulled to angle 0.03: the seam's top vertex cannot
// turn to 0.05 without passing it, so every vertex moved before goes back.
TEST(GeneratorSeamGraph, FailedStepRestoresEveryMovedVertex) {
  SeamPin pin;
  DequeHalfedge& root = pin.generator(3, 6);
  pin.mesh.move_vertex(pin.at(2 * 3.141592653589793 / kFacets, 10), on_circle(0.03, 10));
  pin.snapshot();
  EXPECT_EQ(seam_align_to_point(pin.mesh, root, on_circle(0.05, 4.0)), (SeamResult{false, true}));
  EXPECT_EQ(pin.moved_count(), 0);
}

}  // namespace
