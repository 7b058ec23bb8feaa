#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "KestGeometry/src/DequeMesh/Cylinders/SideEdges.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/SteppedCylinder.h"
#include "KestGeometry/tests/support/SurfaceFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

BuildOptions state1() {
  BuildOptions options;
  options.state = 1;
  return options;
}

// The live half-edge from vertex a to vertex b.
DequeHalfedge* edge(DequeMesh& mesh, int a, int b) {
  for (DequeHalfedge& h : mesh.m_halfedges) {
    if (mesh.is_halfedge_deleted(&h) || h.origin == nullptr || h.next == nullptr) continue;
    if (h.origin->id == a && h.next->origin->id == b) return &h;
  }
  return nullptr;
}

std::string check(const DequeMesh& mesh) { return describe(check_deque_mesh(mesh)); }

// ---------------------------------------------------------------------------------------
// Blocking vertex

struct BlockingCase {
  std::string name;
  std::vector<std::pair<double, double>> entries;  // (height, direction z) of side edges
  double candidate_z;
  double side_z;
  int expected_entry;  // index of the blocking entry, -1 none
};

class BlockingVertex : public ::testing::TestWithParam<BlockingCase> {};

TEST_P(BlockingVertex, FirstSideEdgeAxiallyBetween) {
  const BlockingCase& c = GetParam();
  KestUtil::BlockDeque<DequeVertex> vertices;
  KestUtil::BlockDeque<DequeHalfedge> halfedges;
  auto add = [&](double z, double dz) {
    vertices.emplace_back(Vec3(1.0, 0.0, z), static_cast<int>(vertices.size()));
    DequeVertex& v = vertices.back();
    vertices.emplace_back(Vec3(1.0, 0.0, z + dz), static_cast<int>(vertices.size()));
    halfedges.emplace_back(static_cast<int>(halfedges.size()));
    DequeHalfedge& h = halfedges.back();
    halfedges.emplace_back(static_cast<int>(halfedges.size()));
    h.origin = &v;
    h.next = &halfedges.back();
    halfedges.back().origin = &vertices.back();
    return &h;
  };
  DequeHalfedge* side = add(c.side_z, -1.0);
  DequeHalfedge* candidate = add(c.candidate_z, 1.0);
  SideEdgeList list;
  // The candidate's own side edge first: it is never its own blocker.
  list.entries.push_back({candidate, candidate->origin->id, candidate->direction(), c.candidate_z});
  std::vector<int> ids;
  for (const auto& [z, dz] : c.entries) {
    DequeHalfedge* h = add(z, dz);
    ids.push_back(h->origin->id);
    list.entries.push_back({h, h->origin->id, h->direction(), z});
  }
  // Rotation whose third row is the z axis.
  const KestMath::Matrix3x3 rotation;
  const int expected = c.expected_entry < 0 ? -1 : ids[static_cast<std::size_t>(c.expected_entry)];
  EXPECT_EQ(list.blocking_vertex(*candidate->origin, *side, rotation), expected);
}

INSTANTIATE_TEST_SUITE_P(
    SideEdges, BlockingVertex,
    ::testing::Values(
        BlockingCase{"NoOtherEntries", {}, 1.0, 3.0, -1},
        BlockingCase{"EntryBetweenBlocks", {{2.0, -1.0}}, 1.0, 3.0, 0},
        BlockingCase{"EntryRunningAgainstTheSideIsIgnored", {{2.0, 1.0}}, 1.0, 3.0, -1},
        BlockingCase{"EntryLevelWithTheSideVertexDoesNotBlock", {{3.0, -1.0}}, 1.0, 3.0, -1},
        BlockingCase{"EntryBeyondTheCandidateWithinTheSpanBlocks", {{0.5, -1.0}}, 1.0, 3.0, 0},
        BlockingCase{"EntryOutsideTheSpanDoesNotBlock", {{-1.5, -1.0}}, 1.0, 3.0, -1},
        BlockingCase{"FirstOfTwoBlockersInListOrder", {{2.5, -1.0}, {1.5, -1.0}}, 1.0, 3.0, 0},
        BlockingCase{"CandidateLevelWithTheSideHasNoSpan", {{3.0, -1.0}}, 3.0, 3.0, -1}),
    [](const auto& info) { return info.param.name; });

TEST(SideEdges, AxialCoordinateUsesTheThirdRowOfTheRotation) {
  const KestMath::Matrix3x3 rotation(0, 1, 0, 0, 0, 1, 1, 0, 0);
  EXPECT_DOUBLE_EQ(axial_coordinate(rotation, Vec3(4.0, 5.0, 6.0)), 4.0);
}

// ---------------------------------------------------------------------------------------
// First axial edge

TEST(SideEdges, FirstAxialEdgeFollowsTheLoop) {
  const SteppedCylinder c = make_stepped_cylinder(4, 1.0, 3.0, {});
  DequeMesh mesh;
  build_deque_mesh(c.body, mesh, state1());
  // Mantle face 2 runs 0 -> 1 -> 5 -> 4: the rim edge first, then the generator 1 -> 5.
  DequeHalfedge* rim = edge(mesh, 0, 1);
  DequeHalfedge* up = edge(mesh, 1, 5);
  DequeHalfedge* down = edge(mesh, 4, 0);
  ASSERT_NE(rim, nullptr);
  EXPECT_EQ(rim->first_axial_edge(Vec3(0, 0, 1)), up);
  EXPECT_EQ(up->first_axial_edge(Vec3(0, 0, 1)), up);
  EXPECT_EQ(edge(mesh, 5, 4)->first_axial_edge(Vec3(0, 0, 1)), down);
  // A cap has no edge along the axis.
  EXPECT_EQ(mesh.m_faces[1].first->first_axial_edge(Vec3(0, 0, 1)), nullptr);
  // Along x every rim edge of this square prism qualifies, generators do not.
  EXPECT_EQ(up->first_axial_edge(Vec3(1, 0, 0)), edge(mesh, 5, 4));
}

// ---------------------------------------------------------------------------------------
// Side collection

TEST(SideEdges, CollectsTheHalfEdgesLeavingSideVertices) {
  // Line 0 carries side vertices at 1 and 2, line 2 one at 1.5.
  const SteppedCylinder c = make_stepped_cylinder(4, 1.0, 3.0, {{0, {1.0, 2.0}}, {2, {1.5}}});
  DequeMesh mesh;
  build_deque_mesh(c.body, mesh, state1());
  const int m1 = c.side_vertex.at({0, 1.0});
  const int m2 = c.side_vertex.at({0, 2.0});
  const int m3 = c.side_vertex.at({2, 1.5});
  const std::optional<std::set<int>> sides = mesh.collect_side_edges(mesh.m_surfaces[2]);
  ASSERT_TRUE(sides.has_value());
  // Each side is walked from its far end, so a side vertex is represented by its half-edge
  // running on along the walk: down on the left side of a face, up on its right side.
  const std::set<int> expected = {
      edge(mesh, m2, m1)->id, edge(mesh, m1, 0)->id,  // face 0->1: line 0 on its left
      edge(mesh, m1, m2)->id, edge(mesh, m2, 4)->id,  // face 3->0: line 0 on its right
      edge(mesh, m3, 2)->id,                          // face 2->3: line 2 on its left
      edge(mesh, m3, 6)->id,                          // face 1->2: line 2 on its right
  };
  EXPECT_EQ(*sides, expected);
  EXPECT_EQ(check(mesh), "");
}

TEST(SideEdges, PlainQuadsHaveNoSideVertices) {
  const SteppedCylinder c = make_stepped_cylinder(5, 2.0, 1.0, {});
  DequeMesh mesh;
  build_deque_mesh(c.body, mesh, state1());
  const std::optional<std::set<int>> sides = mesh.collect_side_edges(mesh.m_surfaces[2]);
  ASSERT_TRUE(sides.has_value());
  EXPECT_TRUE(sides->empty());
}

TEST(SideEdges, ShortGeneratorOnASideIsCollapsedInsteadOfCollected) {
  // A side vertex 0.0005 above the bottom ring: the side walk collapses its short generator.
  const SteppedCylinder c = make_stepped_cylinder(4, 1.0, 3.0, {{0, {0.0005}}});
  DequeMesh mesh;
  build_deque_mesh(c.body, mesh, state1());
  const std::size_t deleted = mesh.m_deleted_vertices.size();
  const std::optional<std::set<int>> sides = mesh.collect_side_edges(mesh.m_surfaces[2]);
  ASSERT_TRUE(sides.has_value());
  EXPECT_TRUE(sides->empty());
  EXPECT_EQ(mesh.m_deleted_vertices.size(), deleted + 1);
  EXPECT_EQ(check(mesh), "");
}

TEST(SideEdges, CollectionFailsOnFacesWithoutTwoOpposedAxialEdges) {
  struct Case {
    std::string name;
    std::vector<Vec3> points;
  };
  // Single faces on a cylinder about z (radius 10, the faces near angle 0), four edges each.
  const std::vector<Case> cases = {
      {"NoAxialEdge", {{10, 0, 0}, {10, 1, 0}, {10, 2, 0}, {10, 3, 0}}},
      // One edge rises; the way back down is too flat to count as axial.
      {"AxialEdgesRunningOneWay", {{10, 0, 0}, {10, 1, 0}, {10, 1, 1e-6}, {10, 0.5, 0.5e-6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestSolid body;
    body.points = c.points;
    body.surfaces.push_back(cylinder_record(Vec3(0, 0, 0), Vec3(0, 0, 1), 10.0));
    number_surfaces(body);
    body.faces.push_back({{0, 1, 2, 3}, 0});
    DequeMesh mesh;
    BuildOptions options = state1();
    options.twins = false;
    build_deque_mesh(body, mesh, options);
    EXPECT_FALSE(mesh.collect_side_edges(mesh.m_surfaces[0]).has_value());
  }
}

// ---------------------------------------------------------------------------------------
// Side target

TEST(SideEdges, PendingSideVertexOnTheHitRunIsTakenUnlessBlocked) {
  // Face 0->1 of a square prism with side vertices at 1 (line 1) and 2 (line 0). Cutting
  // from the vertex at 2 on line 0 hits line 1 at height 2, above its pending vertex at 1.
  const SteppedCylinder c = make_stepped_cylinder(4, 1.0, 3.0, {{0, {2.0}}, {1, {1.0}}});
  DequeMesh mesh;
  build_deque_mesh(c.body, mesh, state1());
  const int left = c.side_vertex.at({0, 2.0});
  const int right = c.side_vertex.at({1, 1.0});
  DequeHalfedge* side = edge(mesh, left, 0);     // pending, d
  DequeHalfedge* target = edge(mesh, right, 5);  // pending, right side going up from 1
  DequeHalfedge* hit = target;                   // the level 2 lies on it
  const KestMath::Matrix3x3 rotation;
  const Vec3 level = Vec3(0, 1, 2);

  SideEdgeList sides;
  sides.entries.push_back({target, right, target->direction(), 1.0});
  const std::set<int> pending = {side->id, target->id};
  // Backward from the hit edge itself: the pending vertex lies within one chord of the level
  // point.
  EXPECT_EQ(mesh.find_side_target(hit, pending, sides, level, *side, rotation), target);
  // Not pending: nothing.
  EXPECT_EQ(mesh.find_side_target(hit, {side->id}, sides, level, *side, rotation), nullptr);
  // A side edge axially between the candidate and the cut blocks it.
  SideEdgeList blocked = sides;
  blocked.entries.push_back({edge(mesh, 1, right), 77, Vec3(0, 0, -1), 1.5});
  EXPECT_EQ(mesh.find_side_target(hit, pending, blocked, level, *side, rotation), nullptr);
  // A level point 0.28 from the side vertex: the candidate, 1.5 away, is beyond one chord
  // (the backward walk) but within ten (the forward walk from the edge below it).
  const Vec3 near_point(0.8, 0.2, 2.0);
  EXPECT_EQ(mesh.find_side_target(hit, pending, sides, near_point, *side, rotation), nullptr);
  EXPECT_EQ(mesh.find_side_target(edge(mesh, 1, right), pending, sides, near_point, *side,
                                  rotation),
            target);
}

// ---------------------------------------------------------------------------------------
// Collapse if allowed

TEST(SideEdges, CollapseIfAllowedKeepsTheOriginFirst) {
  // A side vertex 0.0005 above the bottom ring: its short generator may go onto its origin.
  const SteppedCylinder c = make_stepped_cylinder(4, 1.0, 3.0, {{0, {0.0005}}});
  DequeMesh mesh;
  build_deque_mesh(c.body, mesh, state1());
  const int m = c.side_vertex.at({0, 0.0005});
  DequeHalfedge* h = edge(mesh, 0, m);
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(mesh.is_collapse_allowed(*h, *h->origin));
  EXPECT_TRUE(h->collapse_if_allowed(mesh));
  EXPECT_TRUE(mesh.is_vertex_id_deleted(m));
  EXPECT_FALSE(mesh.is_vertex_id_deleted(0));
  EXPECT_EQ(check(mesh), "");
}

}  // namespace
