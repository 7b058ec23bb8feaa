#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Surfaces/CoplanarPlaneGraph.h"
#include "KestGeometry/tests/support/StripCappedCylinder.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

// Surfaces of the strip box: its top is three unit squares A, B, C in a row, each on its own
// plane; A and B meet along x = 1, B and C along x = 2, A and C share no vertex.
constexpr int kBottom = 0;
constexpr int kA = 1;
constexpr int kB = 2;
constexpr int kC = 3;
constexpr int kFront = 4;

// Box [0, 3] x [0, 1] x [0, 1]. Points: bottom corners 0..3, then the top row y = 0 (x = 0..3)
// as 4..7 and the top row y = 1 as 8..11. Faces in surface order.
TestSolid make_strip_box() {
  TestSolid body;
  body.name = "strip box";
  body.points = {Vec3(0, 0, 0), Vec3(3, 0, 0), Vec3(3, 1, 0), Vec3(0, 1, 0)};
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 4; ++i) body.points.emplace_back(i, j, 1);
  }
  auto t = [](int i, int j) { return 4 + 4 * j + i; };
  const std::vector<std::pair<std::vector<int>, Vec3>> faces = {
      {{0, 3, 2, 1}, Vec3(0, 0, -1)},
      {{t(0, 0), t(1, 0), t(1, 1), t(0, 1)}, Vec3(0, 0, 1)},
      {{t(1, 0), t(2, 0), t(2, 1), t(1, 1)}, Vec3(0, 0, 1)},
      {{t(2, 0), t(3, 0), t(3, 1), t(2, 1)}, Vec3(0, 0, 1)},
      {{0, 1, t(3, 0), t(2, 0), t(1, 0), t(0, 0)}, Vec3(0, -1, 0)},
      {{3, t(0, 1), t(1, 1), t(2, 1), t(3, 1), 2}, Vec3(0, 1, 0)},
      {{0, t(0, 0), t(0, 1), 3}, Vec3(-1, 0, 0)},
      {{1, 2, t(3, 1), t(3, 0)}, Vec3(1, 0, 0)},
  };
  for (const auto& [loop, normal] : faces) {
    body.faces.push_back({loop, static_cast<int>(body.surfaces.size())});
    body.surfaces.push_back(plane_through(body.points[static_cast<std::size_t>(loop[0])], normal));
  }
  number_surfaces(body);
  return body;
}

Vec3 tilted(double dx, double dy) { return Vec3(dx, dy, 1).normalized(); }

struct Planes {
  Vec3 axis;
  Vec3 origin;
};

struct UnifyCase {
  std::string name;
  std::function<void(DequeMesh&)> setup;
  int seed;               // the plane whose normal and origin the group takes
  std::set<int> unified;  // planes that take them (the seed excluded)
};

class UnifyCoplanarPlanes : public ::testing::TestWithParam<UnifyCase> {};

TEST_P(UnifyCoplanarPlanes, GroupsTakeTheSeedsPlane) {
  const UnifyCase& c = GetParam();
  DequeMesh mesh;
  build_deque_mesh(make_strip_box(), mesh, {0, 0, 1, true});
  // Rounding in the import: the three top planes differ a little.
  mesh.m_surfaces[kA].axis = tilted(0, 2e-5);
  mesh.m_surfaces[kA].origin = Vec3(0, 0, 1 + 3e-6);
  mesh.m_surfaces[kC].axis = tilted(2e-5, 0);
  mesh.m_surfaces[kC].origin = Vec3(2, 0, 1 - 3e-6);
  c.setup(mesh);
  for (int s : {kA, kB, kC}) {
    for (int f : mesh.m_surfaces[static_cast<std::size_t>(s)].faces) {
      mesh.m_faces[static_cast<std::size_t>(f)].normal =
          mesh.m_surfaces[static_cast<std::size_t>(s)].axis;
    }
  }
  std::vector<Planes> before;
  for (const BrepSurfaceData& s : mesh.m_surfaces) before.push_back({s.axis, s.origin});

  mesh.unify_coplanar_planes();

  const BrepSurfaceData& seed = mesh.m_surfaces[static_cast<std::size_t>(c.seed)];
  EXPECT_EQ(seed.axis, before[static_cast<std::size_t>(c.seed)].axis)
      << "the seed keeps its normal";
  for (const BrepSurfaceData& s : mesh.m_surfaces) {
    SCOPED_TRACE("surface " + std::to_string(s.index));
    if (c.unified.count(s.index) != 0) {
      const double sense =
          Vec3::dot(before[static_cast<std::size_t>(s.index)].axis, seed.axis) < 0 ? -1.0 : 1.0;
      EXPECT_EQ(s.axis, seed.axis * sense);
      EXPECT_EQ(s.origin, seed.origin);
      for (int f : s.faces) EXPECT_EQ(mesh.m_faces[static_cast<std::size_t>(f)].normal, s.axis);
    } else if (s.index != c.seed) {
      EXPECT_EQ(s.axis, before[static_cast<std::size_t>(s.index)].axis);
      EXPECT_EQ(s.origin, before[static_cast<std::size_t>(s.index)].origin);
    }
  }
}

const UnifyCase kUnifyCases[] = {
    // B meets both others and has the most neighbours.
    {"ChainThroughMiddlePlane", [](DequeMesh&) {}, kB, {kA, kC}},
    {"OppositeNormalIsReversed",
     [](DequeMesh& m) { m.m_surfaces[kC].axis = -m.m_surfaces[kC].axis; },
     kB,
     {kA, kC}},
    // C lies 1e-5 above B: only A and B group; the tie goes to the lower id.
    {"ParallelPlaneAtToleranceStaysApart",
     [](DequeMesh& m) { m.m_surfaces[kC].origin = Vec3(2, 0, 1 + 1e-5); },
     kA,
     {kB}},
    // B tilts away: A and C are coplanar but share no vertex.
    {"CoplanarWithoutSharedVertex",
     [](DequeMesh& m) { m.m_surfaces[kB].axis = tilted(0, 0.1); },
     kBottom,
     {}},
    // A seed without faces keeps its (far-off) origin.
    {"FacelessSeedKeepsOrigin",
     [](DequeMesh& m) {
       m.m_surfaces[kB].faces.clear();
       m.m_surfaces[kB].origin = Vec3(40, 0, 1);
     },
     kB,
     {kA, kC}},
};

INSTANTIATE_TEST_SUITE_P(Cases, UnifyCoplanarPlanes, ::testing::ValuesIn(kUnifyCases),
                         [](const auto& info) { return info.param.name; });

TEST(UnifyCoplanarPlanesTest, SeedOriginMovesBelowFirstCornerOfItsFirstFace) {
  DequeMesh mesh;
  build_deque_mesh(make_strip_box(), mesh, {0, 0, 1, true});
  mesh.m_surfaces[kB].origin = Vec3(40, 50, 1);
  mesh.unify_coplanar_planes();
  const DequeFace& first =
      mesh.m_faces[static_cast<std::size_t>(*mesh.m_surfaces[kB].faces.begin())];
  EXPECT_EQ(mesh.m_surfaces[kB].origin, first.first->origin->position);
  EXPECT_EQ(mesh.m_surfaces[kA].origin, mesh.m_surfaces[kB].origin);
}

TEST(CoplanarPlaneGroupsTest, VertexOnTopEdgeGroupsTheTopPlanes) {
  DequeMesh mesh;
  build_deque_mesh(make_strip_box(), mesh, {0, 0, 1, true});
  // Vertex 5 = (1, 0, 1): faces A, B and the front.
  const std::vector<CoplanarGroup> groups = mesh.m_vertices[5].coplanar_plane_groups(mesh);
  ASSERT_EQ(groups.size(), 2u);
  ASSERT_EQ(groups[0].planes.size(), 2u);
  EXPECT_EQ(groups[0].planes[0]->index, kA);
  EXPECT_EQ(groups[0].planes[1]->index, kB);
  ASSERT_EQ(groups[1].planes.size(), 1u);
  EXPECT_EQ(groups[1].planes[0]->index, kFront);

  // An open ring gives no groups.
  mesh.m_vertices[5].halfedge->prev->twin = nullptr;
  EXPECT_TRUE(mesh.m_vertices[5].coplanar_plane_groups(mesh).empty());
}

TEST(CoplanarPlaneGraphTest, DegreeOrderAndUnvisitedPushes) {
  DequeMesh mesh;
  build_deque_mesh(make_strip_box(), mesh, {0, 0, 1, true});
  CoplanarPlaneGraph graph(mesh);
  for (const DequeVertex& v : mesh.m_vertices) graph.add_vertex(v);
  const std::vector<std::pair<int, int>> expected = {{kB, 2}, {kA, 1}, {kC, 1}};
  EXPECT_EQ(graph.sorted_by_degree(), expected);

  std::vector<int> stack = {7};
  CoplanarPlaneGraph::push_unvisited(graph.neighbours_of(kB), {kA}, stack);
  EXPECT_EQ(stack, (std::vector<int>{7, kC}));
  EXPECT_TRUE(graph.neighbours_of(kBottom).empty());
}

// The whole-mesh pass finds what adding every live vertex one by one finds.
TEST(CoplanarPlaneGraphTest, LiveVerticesGiveThePairsOfAddingEachOne) {
  DequeMesh mesh;
  build_deque_mesh(make_strip_box(), mesh, {0, 0, 1, true});
  CoplanarPlaneGraph each(mesh);
  for (const DequeVertex& v : mesh.m_vertices) each.add_vertex(v);
  CoplanarPlaneGraph live(mesh);
  live.add_live_vertices();
  ASSERT_FALSE(each.sorted_by_degree().empty());
  EXPECT_EQ(live.sorted_by_degree(), each.sorted_by_degree());
  for (const int id : {kA, kB, kC}) EXPECT_EQ(live.neighbours_of(id), each.neighbours_of(id));

  // Deleted vertices add nothing.
  for (const DequeVertex& v : mesh.m_vertices) mesh.m_deleted_vertices.insert(v.id);
  CoplanarPlaneGraph none(mesh);
  none.add_live_vertices();
  EXPECT_TRUE(none.sorted_by_degree().empty());
}

// The whole-mesh pass, which may skip the rings when no two planes could group, finds the
// pairs that walking every ring finds.
struct PlanesCase {
  std::string name;
  std::function<void(DequeMesh&)> setup;
  std::vector<std::pair<int, int>> pairs;  // sorted_by_degree of both
};

class LivePlanePairs : public ::testing::TestWithParam<PlanesCase> {};

TEST_P(LivePlanePairs, MatchAddingEachVertex) {
  const PlanesCase& c = GetParam();
  DequeMesh mesh;
  build_deque_mesh(make_strip_box(), mesh, {0, 0, 1, true});
  c.setup(mesh);
  CoplanarPlaneGraph each(mesh);
  for (const DequeVertex& v : mesh.m_vertices) each.add_vertex(v);
  CoplanarPlaneGraph live(mesh);
  live.add_live_vertices();
  EXPECT_EQ(each.sorted_by_degree(), c.pairs);
  EXPECT_EQ(live.sorted_by_degree(), c.pairs);
}

const PlanesCase kPlanesCases[] = {
    {"AllTopPlanesGroup", [](DequeMesh&) {}, {{kB, 2}, {kA, 1}, {kC, 1}}},
    {"NoTwoPlanesGroup",
     [](DequeMesh& m) {
       m.m_surfaces[kB].axis = tilted(0, 0.1);
       m.m_surfaces[kC].origin = Vec3(2, 0, 1 + 1e-5);
     },
     {}},
    // B lies in A's plane far along it, tilted by 1e-4: A, the lower id and so the group's
    // first plane at their shared vertices, takes B in, while B would not take A in.
    {"OnlyTheLowerPlaneTakesTheOtherIn",
     [](DequeMesh& m) {
       m.m_surfaces[kB].axis = tilted(1e-4, 0);
       m.m_surfaces[kB].origin = Vec3(1000, 0, 1);
       m.m_surfaces[kC].axis = tilted(0, 0.1);
     },
     {{kA, 1}, {kB, 1}}},
    {"OnlyTheHigherPlaneTakesTheOtherIn",
     [](DequeMesh& m) {
       m.m_surfaces[kA].axis = tilted(1e-4, 0);
       m.m_surfaces[kA].origin = Vec3(1000, 0, 1);
       m.m_surfaces[kC].axis = tilted(0, 0.1);
     },
     {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, LivePlanePairs, ::testing::ValuesIn(kPlanesCases),
                         [](const auto& info) { return info.param.name; });

// On a mesh large enough for the ring tests to run on all threads: a cap split into two
// coplanar planes gives the pair once, as adding every vertex does; with one plane fewer
// there is no pair to find.
TEST(CoplanarPlaneGraphTest, LiveVerticesOfALargeMeshGiveThePairsOfAddingEachOne) {
  DequeMesh mesh;
  build_deque_mesh(make_session_cylinder(40000), mesh);
  ASSERT_GT(mesh.m_vertices.size(), 16384u);
  auto pairs_alike = [&] {
    CoplanarPlaneGraph each(mesh);
    for (const DequeVertex& v : mesh.m_vertices) each.add_vertex(v);
    CoplanarPlaneGraph live(mesh);
    live.add_live_vertices();
    EXPECT_EQ(live.sorted_by_degree(), each.sorted_by_degree());
    return live.sorted_by_degree();
  };
  // Every other face of the first cap moves to a copy of its plane.
  int cap = -1;
  for (const BrepSurfaceData& S : mesh.m_surfaces) {
    if (S.type == Plane && cap < 0) cap = S.index;
  }
  ASSERT_GE(cap, 0);
  BrepSurfaceData& half = mesh.m_surfaces.emplace_back(mesh.m_surfaces[static_cast<std::size_t>(cap)]);
  half.index = static_cast<int>(mesh.m_surfaces.size()) - 1;
  half.faces.clear();
  const std::vector<int> cap_faces(mesh.m_surfaces[static_cast<std::size_t>(cap)].faces.begin(),
                                   mesh.m_surfaces[static_cast<std::size_t>(cap)].faces.end());
  for (std::size_t k = 0; k < cap_faces.size(); k += 2) {
    mesh.m_faces[static_cast<std::size_t>(cap_faces[k])].surface = half.index;
    mesh.m_surfaces[static_cast<std::size_t>(cap)].faces.erase(cap_faces[k]);
    half.faces.insert(cap_faces[k]);
  }
  const std::vector<std::pair<int, int>> split = {{cap, 1}, {half.index, 1}};
  EXPECT_EQ(pairs_alike(), split);

  // The split half a cylinder: the planes left do not share a vertex.
  half.type = Cylinder;
  EXPECT_TRUE(pairs_alike().empty());
}

}  // namespace
