// The multi-fold edge resolver: its region tools, its four phases and its run, on small
// parts built through the part build.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "KestGeometry/tests/support/FoldFixtures.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/ZipFixtures.h"

namespace KestGeometryTest {
namespace {

using namespace KestGeometry;

struct FoldPart : ZipMesh {
  using ZipMesh::ZipMesh;
  MultiFoldEdgeResolver& resolver = doctor.m_multi_fold_resolver;

  // Ids of the members of the only fan in `fans`.
  static std::set<int> fan_ids(const std::vector<FoldFan>& fans) {
    std::set<int> ids;
    if (fans.size() == 1) {
      for (const FoldFanEntry& e : fans[0]) ids.insert(e.halfedge->id);
    }
    return ids;
  }
  // The first half-edge of face f's loop.
  DequeHalfedge* first(int f) { return face(mesh, f).first; }
};

const Vec3 kP0(0, 0, 0);
const Vec3 kP1(1, 0, 0);

// Two triangles back to back on two surfaces: every edge pairs a face with the other.
PartSourceMesh flat_pillow() {
  return fold_source({kP0, kP1, {0, 1, 0}}, {{{0, 1, 2}, 0}, {{0, 2, 1}, 1}});
}

// Two coplanar triangles of one surface forming an open square.
PartSourceMesh open_square() {
  return fold_source({kP0, kP1, {1, 1, 0}, {0, 1, 0}}, {{{0, 1, 2}, 0}, {{0, 2, 3}, 0}});
}

TEST(FoldRegionTools, RegionFills) {
  {
    SCOPED_TRACE("a cap of 0 refuses the start face itself");
    FoldPart m(flat_pillow());
    std::set<int> faces;
    EXPECT_FALSE(m.resolver.collect_small_region(m.first(0), faces, 0));
    faces.clear();
    EXPECT_TRUE(m.resolver.collect_small_region(m.first(0), faces, 2));
    EXPECT_EQ(faces, (std::set<int>{0, 1}));
  }
  {
    SCOPED_TRACE("a region across opposite normals only is degenerate");
    FoldPart m(flat_pillow());
    std::set<int> faces;
    EXPECT_TRUE(m.resolver.collect_region(m.first(0), faces));
    EXPECT_EQ(faces, (std::set<int>{0, 1}));
  }
  {
    SCOPED_TRACE("one ordinary crossing makes it a real region");
    FoldPart m(open_square());
    std::set<int> faces;
    EXPECT_FALSE(m.resolver.collect_region(m.first(0), faces));
    EXPECT_EQ(faces, (std::set<int>{0, 1}));
    EXPECT_TRUE(m.resolver.collect_single_surface_island(m.first(0), faces));
  }
  {
    SCOPED_TRACE("the island ends at another surface");
    FoldPart m(flat_pillow());
    std::set<int> faces;
    EXPECT_FALSE(m.resolver.collect_single_surface_island(m.first(0), faces));
  }
}

TEST(FoldRegionTools, RemovalOpensPairedTwinsOnce) {
  FoldPart m(open_square());
  ASSERT_TRUE(m.build_ok);
  DequeHalfedge* diagonal = m.edge(0, 2);  // face 1's side of the diagonal
  ASSERT_NE(diagonal, nullptr);
  std::set<int> fan{m.first(0)->id};
  EXPECT_TRUE(m.resolver.remove_region({0}, fan));
  EXPECT_TRUE(m.mesh.is_face_id_deleted(0));
  EXPECT_EQ(diagonal->twin, nullptr);
  EXPECT_EQ(m.zipper.m_open_edges.count(diagonal->id), 1u);
  EXPECT_TRUE(fan.empty());
  // The open sides of the removed face leave the unpaired set and the open edges.
  for (int id : {0, 1}) {
    EXPECT_EQ(m.resolver.m_unpaired_halfedges.count(id), 0u) << id;
    EXPECT_EQ(m.zipper.m_open_edges.count(id), 0u) << id;
  }
}

TEST(FoldRegionTools, PairingTheLastTwo) {
  // Two triangles on the edge 0 -> 1, both running from vertex 0.
  FoldPart m(fold_source({kP0, kP1, {0, 1, 0}, {0, -1, 0}}, {{{0, 1, 2}, 0}, {{0, 1, 3}, 1}}));
  ASSERT_TRUE(m.build_ok);
  const int a = m.first(0)->id;
  const int b = m.first(1)->id;
  m.resolver.m_two_fold_pairs.clear();
  std::set<int> fan{a, b};
  EXPECT_FALSE(m.resolver.pair_last_two(fan));
  ASSERT_EQ(m.resolver.m_two_fold_pairs.size(), 1u);
  EXPECT_EQ(m.resolver.m_two_fold_pairs[0], std::make_pair(a, b));
  EXPECT_EQ(m.resolver.m_unpaired_halfedges.count(a), 1u);
  EXPECT_EQ(m.resolver.m_unpaired_halfedges.count(b), 1u);

  // All members deleted: nothing left to decide and nothing changed.
  m.mesh.m_deleted_halfedges.insert({a, b});
  const std::set<int> open = m.zipper.m_open_edges;
  EXPECT_FALSE(m.resolver.prune_and_pair(fan));
  EXPECT_TRUE(fan.empty());
  EXPECT_EQ(m.zipper.m_open_edges, open);
  EXPECT_EQ(m.resolver.m_two_fold_pairs.size(), 1u);
}

TEST(MultiFoldResolver, HighFoldEdges) {
  {
    SCOPED_TRACE("a small fin goes, the four prism members form a four-fold fan");
    FoldPart m(wedge_fan({0.0, 180.0}, true));
    ASSERT_TRUE(m.build_ok);
    ASSERT_EQ(m.resolver.m_high_fold_edges.size(), 1u);
    const int fin = static_cast<int>(m.mesh.m_faces.size()) - 1;
    EXPECT_EQ(m.resolver.resolve_high_fold_edges(), 0);
    EXPECT_TRUE(m.mesh.is_face_id_deleted(fin));
    ASSERT_EQ(m.resolver.m_four_fold_edges.size(), 1u);
    EXPECT_EQ(m.resolver.m_four_fold_edges[0].size(), 4u);
    for (const FoldFanEntry& e : m.resolver.m_four_fold_edges[0]) {
      EXPECT_NE(e.halfedge->face->id, fin);
      EXPECT_EQ(e.halfedge->twin, nullptr);
    }
  }
  {
    SCOPED_TRACE("six members on large regions");
    FoldPart m(wedge_fan({0.0, 120.0, 240.0}, false));
    ASSERT_TRUE(m.build_ok);
    EXPECT_EQ(m.resolver.resolve_high_fold_edges(), -1);
    EXPECT_TRUE(m.mesh.m_deleted_faces.empty());
  }
}

TEST(MultiFoldResolver, FourFoldPrePassTwinsParallelSheets) {
  // Sheet A (faces 0, 1) above the edge 0 -> 1, sheet B (faces 2, 3) below it, each two
  // faces back to back in the plane z = 0.
  FoldPart m(fold_source({kP0, kP1, {0.5, 1, 0}, {0.5, -2, 0}},
                         {{{0, 1, 2}, 0}, {{1, 0, 2}, 1}, {{1, 0, 3}, 2}, {{0, 1, 3}, 3}}));
  ASSERT_TRUE(m.build_ok);
  ASSERT_EQ(m.resolver.m_four_fold_edges.size(), 1u);
  EXPECT_EQ(m.resolver.resolve_four_fold_edges(), 0);
  DequeHalfedge* a0 = m.first(0);
  DequeHalfedge* a1 = m.first(1);
  DequeHalfedge* b0 = m.first(2);
  DequeHalfedge* b1 = m.first(3);
  // Faces of one orientation are twinned.
  EXPECT_EQ(a0->twin, b0);
  EXPECT_EQ(b0->twin, a0);
  EXPECT_EQ(a1->twin, b1);
  EXPECT_EQ(m.resolver.m_resolved_four_fold, (std::set<int>{0}));
  EXPECT_EQ(m.resolver.m_sheet_halfedges, (std::set<int>{a0->id, a1->id, b0->id, b1->id}));
  for (const DequeHalfedge* h : {a0, a1, b0, b1}) {
    EXPECT_EQ(m.resolver.m_unpaired_halfedges.count(h->id), 0u);
  }
}

TEST(MultiFoldResolver, FourFoldSameSurfacePairs) {
  // Two sheets crossing at the edge 0 -> 1: one in z = 0 (surface 0), one in y = 0
  // (surface 1), each with a wing of two triangles on both sides.
  const std::vector<Vec3> points = {kP0,        kP1,       {1, 1, 0}, {0, 1, 0},  {0, -1, 0},
                                    {1, -1, 0}, {1, 0, 1}, {0, 0, 1}, {0, 0, -1}, {1, 0, -1}};
  FoldPart m(fold_source(points, {{{0, 1, 2}, 0},
                                  {{0, 2, 3}, 0},
                                  {{1, 0, 4}, 0},
                                  {{1, 4, 5}, 0},
                                  {{0, 1, 6}, 1},
                                  {{0, 6, 7}, 1},
                                  {{1, 0, 8}, 1},
                                  {{1, 8, 9}, 1}}));
  ASSERT_TRUE(m.build_ok);
  ASSERT_EQ(m.resolver.m_four_fold_edges.size(), 1u);
  EXPECT_EQ(m.resolver.run(), 0);
  EXPECT_EQ(m.first(0)->twin, m.first(2));
  EXPECT_EQ(m.first(2)->twin, m.first(0));
  EXPECT_EQ(m.first(4)->twin, m.first(6));
  EXPECT_EQ(m.first(6)->twin, m.first(4));
  EXPECT_TRUE(m.resolver.m_four_fold_edges.empty());
  EXPECT_TRUE(m.resolver.m_unpaired_halfedges.empty());
}

TEST(MultiFoldResolver, FourFoldAngleRule) {
  // r (face 0) and s (face 1) run 0 -> 1; o1 (face 2) and o2 (face 3) run back.
  struct Case {
    const char* name;
    Vec3 o1_apex;
    Vec3 o2_apex;
    bool tilt_r;  // r and o1 lie back to back on an oblique plane
    int r_partner;
  };
  const double s = 0.7071067811865476;  // s * s + s * s > 1 in doubles
  const Case cases[] = {
      {"distinct angles: the smaller wins", {0.5, -1, 0}, {0.5, 0, -1}, false, 2},
      {"equal angles: the second opposite member", {0.5, -1, 0}, {0.5, -1, 0}, false, 3},
      {"coinciding faces: the cosine is clamped", {0.5, 1, 0}, {0.5, -1, 0}, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FoldPart m(fold_source({kP0, kP1, {0.5, 1, 0}, {0.5, 0, 1}, c.o1_apex, c.o2_apex},
                           {{{0, 1, 2}, 0}, {{0, 1, 3}, 1}, {{1, 0, 4}, 2}, {{1, 0, 5}, 3}}));
    ASSERT_TRUE(m.build_ok);
    if (c.tilt_r) {
      face(m.mesh, 0).normal = Vec3(0, s, s);
      face(m.mesh, 2).normal = Vec3(0, -s, -s);
    }
    const std::set<int> ids{m.first(0)->id, m.first(1)->id, m.first(2)->id, m.first(3)->id};
    EXPECT_TRUE(m.resolver.pair_four_by_angle(ids));
    EXPECT_EQ(m.first(0)->twin, m.first(c.r_partner));
    EXPECT_EQ(m.first(1)->twin, m.first(c.r_partner == 2 ? 3 : 2));
    for (int id : ids) EXPECT_EQ(m.resolver.m_unpaired_halfedges.count(id), 0u);
  }
}

TEST(MultiFoldResolver, OverlapRuleNeedsExactlyTwoOthers) {
  // Five wings on the edge 0 -> 1, each a member triangle with a neighbour across its
  // previous side, every one on a free-form surface of its own. Only the first two (both
  // facing +y) overlap, so three members are left beside the pair: the edge is not paired.
  const std::vector<Vec3> points = {kP0,          kP1,          {0.5, 1, 0},  {-0.5, 1, 0},
                                    {0.5, 2, 0},  {1.5, 2, 0},  {0.5, 0, 1},  {-0.5, 0, 1},
                                    {0.5, -1, 0}, {1.5, -1, 0}, {0.5, 0, -1}, {1.5, 0, -1}};
  FoldPart m(fold_source(points,
                         {{{0, 1, 2}, 0},
                          {{0, 2, 3}, 1},
                          {{1, 0, 4}, 2},
                          {{1, 4, 5}, 3},
                          {{0, 1, 6}, 4},
                          {{0, 6, 7}, 5},
                          {{1, 0, 8}, 6},
                          {{1, 8, 9}, 7},
                          {{1, 0, 10}, 8},
                          {{1, 10, 11}, 9}},
                         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  ASSERT_TRUE(m.build_ok);
  ASSERT_EQ(m.resolver.m_high_fold_edges.size(), 1u);
  m.resolver.m_four_fold_edges = m.resolver.m_high_fold_edges;
  m.resolver.m_high_fold_edges.clear();
  for (const FoldFanEntry& e : m.resolver.m_four_fold_edges[0]) e.halfedge->twin = nullptr;
  EXPECT_EQ(m.resolver.resolve_four_fold_edges(), 20103);
  for (const FoldFanEntry& e : m.resolver.m_four_fold_edges[0]) {
    EXPECT_EQ(e.halfedge->twin, nullptr);
  }
}

TEST(MultiFoldResolver, ThreeSameWayMembersCollapse) {
  // Three wings round the x axis, each two triangles on two surfaces; every member runs
  // 0 -> 1 and every region reaches a second surface.
  std::vector<Vec3> points{kP0, kP1};
  std::vector<FoldTriangle> triangles;
  const double pi = 3.14159265358979323846;
  for (int i = 0; i < 3; ++i) {
    const Vec3 w(0, std::cos(2 * pi * i / 3), std::sin(2 * pi * i / 3));
    const int a = static_cast<int>(points.size());
    points.push_back(Vec3(0.5, 0, 0) + w);
    points.push_back(Vec3(-0.5, 0, 0) + w);
    triangles.push_back({{0, 1, a}, 2 * i});
    triangles.push_back({{0, a, a + 1}, 2 * i + 1});
  }
  FoldPart m(fold_source(points, triangles));
  ASSERT_TRUE(m.build_ok);
  ASSERT_EQ(m.resolver.m_three_fold_edges.size(), 1u);
  DequeHalfedge* d = m.first(0);
  const int v = d->origin->id;
  DequeVertex* w = d->target_vertex();
  EXPECT_EQ(m.resolver.resolve_three_fold_edges(), 0);
  EXPECT_EQ(m.mesh.m_deleted_faces, (std::set<int>{0, 2, 4}));
  EXPECT_TRUE(m.mesh.is_vertex_id_deleted(v));
  for (int f : {1, 3, 5}) {
    for (const DequeHalfedge *h = m.first(f), *e = h;; e = e->next) {
      EXPECT_NE(e->origin->id, v);
      if (e->next == h) break;
    }
  }
  EXPECT_FALSE(m.mesh.is_vertex_id_deleted(w->id));
}

TEST(MultiFoldResolver, ShortSameWayPairFilesItsNeighbours) {
  // A (0, 1, 2) and B (0, 1, 3) run the same way over the short edge 0 -> 1; N1 lies across
  // A's side 2 -> 0, N2 runs along A's side 1 -> 2 the same way.
  FoldPart m(fold_source(
      {kP0, {0.0005, 0, 0}, {0.0002, 1, 0}, {0.0002, -1, 0.5}, {-1, 0.5, 0}, {1, 0.5, 0}},
      {{{0, 1, 2}, 0}, {{0, 1, 3}, 1}, {{0, 2, 4}, 2}, {{1, 2, 5}, 3}}));
  ASSERT_TRUE(m.build_ok);
  using Pairs = std::vector<std::pair<int, int>>;
  ASSERT_EQ(m.resolver.m_two_fold_pairs, (Pairs{{0, 3}, {1, 9}}));
  EXPECT_EQ(m.resolver.resolve_two_fold_pairs(), 0);
  // N1's side (now leaving vertex 1) and N2's side meet running the same way.
  EXPECT_EQ(m.resolver.m_two_fold_pairs, (Pairs{{0, 3}, {1, 9}, {6, 9}}));
  EXPECT_TRUE(m.mesh.is_face_id_deleted(0));
  EXPECT_TRUE(m.mesh.is_vertex_id_deleted(0));
  // Handled in the same pass: N2 is turned round and the two are twins.
  EXPECT_EQ(halfedge(m.mesh, 6).twin, &halfedge(m.mesh, 9));
  EXPECT_EQ(halfedge(m.mesh, 9).twin, &halfedge(m.mesh, 6));
  EXPECT_LT(Vec3::dot(halfedge(m.mesh, 6).direction(), halfedge(m.mesh, 9).direction()), 0.0);
}

TEST(MultiFoldResolver, TwoFoldLastResorts) {
  // A (face 0, surface 0) and B (face 1, surface 1) both run 0 -> 1; each has a neighbour on
  // a surface of its own, so neither region is closed or an island.
  struct Case {
    const char* name;
    std::set<int> free_form;
    bool a_removed;
    std::string message;
  };
  const Case cases[] = {
      {"two planes: a's plane goes",
       {},
       true,
       " PERFORM ACT OF DESPERATION TO REMOVE INVALID 2-fold edge! Kill surface  0\n"},
      {"a plane and a free-form face: the free-form surface is turned", {1}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FoldPart m(fold_source({kP0, kP1, {0.5, 1, 0}, {0.5, 0, 1}, {1, 1, 0.5}, {1, 0.5, 1}},
                           {{{0, 1, 2}, 0}, {{0, 1, 3}, 1}, {{2, 1, 4}, 2}, {{3, 1, 5}, 3}},
                           c.free_form));
    ASSERT_TRUE(m.build_ok);
    DequeHalfedge* a = m.first(0);
    DequeHalfedge* b = m.first(1);
    ASSERT_EQ(m.resolver.m_two_fold_pairs.size(), 1u);
    ASSERT_EQ(m.resolver.m_two_fold_pairs[0], std::make_pair(a->id, b->id));
    const Vec3 b_normal = face(m.mesh, 1).normal;
    testing::internal::CaptureStdout();
    EXPECT_EQ(m.resolver.resolve_two_fold_pairs(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    EXPECT_EQ(m.mesh.is_face_id_deleted(0), c.a_removed);
    EXPECT_FALSE(m.mesh.is_face_id_deleted(1));
    if (c.a_removed) {
      EXPECT_EQ(b->twin, nullptr);
      EXPECT_EQ(m.zipper.m_open_edges.count(b->id), 1u);
    } else {
      EXPECT_EQ(face(m.mesh, 1).normal, -b_normal);
      EXPECT_EQ(a->twin, b);
    }
  }
}

TEST(MultiFoldResolver, TwoFoldPairOfInsideOutShellIsReversedAndTwinned) {
  // A tetrahedron: faces 0 to 2 on free-form surface 0, face 3 wound the wrong way on
  // free-form surface 1, so its three edges are same-way pairs.
  FoldPart m(fold_source({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                         {{{0, 2, 1}, 0}, {{0, 1, 3}, 0}, {{0, 3, 2}, 0}, {{1, 3, 2}, 1}}, {0, 1}));
  ASSERT_TRUE(m.build_ok);
  ASSERT_EQ(m.resolver.m_two_fold_pairs.size(), 3u);
  EXPECT_EQ(m.resolver.run(), 0);
  expect_twinned(m.mesh);
  EXPECT_TRUE(m.mesh.m_deleted_faces.empty());
  EXPECT_TRUE(m.resolver.m_two_fold_pairs.empty());
}

TEST(MultiFoldResolver, RunOnEmptyListsChangesNothing) {
  FoldPart m(glued_source({make_cube(1.0)}));
  ASSERT_TRUE(m.build_ok);
  EXPECT_EQ(m.resolver.run(), 0);
  EXPECT_TRUE(m.mesh.m_deleted_halfedges.empty());
  expect_twinned(m.mesh);
}

}  // namespace
}  // namespace KestGeometryTest
