// Layer interfaces: matching the coplanar boundary edges of two touching layers, tracing the
// loops where their contact faces differ, and the two-sided faces made from them.

#include <gtest/gtest.h>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/Planar/LayerInterface.h"
#include "KestGeometry/tests/support/PlanarFaceFixtures.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;
using KestECAD::SegmentSpan;

DequeHalfedge* edge_between(DequeHalfedge* loop, Vec2d from, Vec2d to) {
  DequeHalfedge* h = loop;
  do {
    const Vec3& a = h->origin->position;
    const Vec3& b = h->next->origin->position;
    if (a.x == from.x && a.y == from.y && b.x == to.x && b.y == to.y) return h;
    h = h->next;
  } while (h != loop);
  ADD_FAILURE() << "no edge";
  return nullptr;
}

void expect_related_symmetric(const DequeMesh& mesh) {
  for (const DequeHalfedge& h : mesh.m_halfedges) {
    for (int id : h.related) {
      EXPECT_TRUE(mesh.m_halfedges[static_cast<std::size_t>(id)].related.count(h.id))
          << h.id << " lists " << id;
    }
  }
}

// --- edge matching ---

TEST(MatchCoplanarEdges, EmptySetsRecordTheOtherAndEqualSetsPair) {
  DequeMesh mesh;
  const Sheet lower = add_sheet(mesh, rect(0, 0, 4, 4), {}, 11);
  const Sheet upper = add_sheet(mesh, rect(0, 0, 4, 4), {}, 12);
  DequeHalfedge* b = edge_between(lower.top->first, {0, 0}, {4, 0});
  DequeHalfedge* a = edge_between(upper.bottom->first, {4, 0}, {0, 0});
  const std::set<SegmentSpan> first{{a, 0, 400000}};
  const std::set<SegmentSpan> second{{b, 0, 400000}};
  struct Case {
    const char* name;
    std::set<SegmentSpan> first, second;
    std::set<int> unpaired_first, unpaired_second;
    bool paired;
  };
  const Case cases[] = {
      {"no first spans", {}, second, {b->id}, {}, false},
      {"no second spans", first, {}, {}, {a->id}, false},
      {"equal spans", first, second, {}, {}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    a->related.clear();
    b->related.clear();
    UnpairedIds ids;
    match_coplanar_edges(mesh, k.first, k.second, ids);
    EXPECT_EQ(ids.first, k.unpaired_first);
    EXPECT_EQ(ids.second, k.unpaired_second);
    EXPECT_EQ(a->related.count(b->id) == 1, k.paired);
    EXPECT_EQ(b->related.count(a->id) == 1, k.paired);
  }
}

TEST(MatchCoplanarEdges, LongerSecondSpanIsSplitOncePairedAndContinues) {
  DequeMesh mesh;
  const Sheet lower = add_sheet(mesh, rect(0, 0, 10, 4), {}, 11);
  const Sheet upper = add_sheet(mesh, rect(0, 0, 6, 4), {}, 12);
  DequeHalfedge* b = edge_between(lower.top->first, {0, 0}, {10, 0});
  DequeHalfedge* a = edge_between(upper.bottom->first, {6, 0}, {0, 0});
  const std::size_t vertices = mesh.m_vertices.size();
  UnpairedIds ids;
  match_coplanar_edges(mesh, {{a, 0, 600000}}, {{b, 0, 1000000}}, ids);
  EXPECT_EQ(mesh.m_vertices.size(), vertices + 1);
  EXPECT_EQ(b->next->origin->position.x, 6.0);
  EXPECT_TRUE(a->related.count(b->id));
  EXPECT_EQ(ids.first, (std::set<int>{b->next->id}));  // the piece from 6 to 10
  EXPECT_TRUE(ids.second.empty());
  expect_related_symmetric(mesh);
  EXPECT_TRUE(planar_mesh_problems(mesh).empty());
}

TEST(MatchCoplanarEdges, SpanEndingWhereTheOtherBeginsLeavesZeroLengthPieces) {
  DequeMesh mesh;
  const Sheet upper = add_sheet(mesh, rect(0, 0, 4, 4), {}, 12);
  const Sheet lower = add_sheet(mesh, rect(4, 0, 8, 4), {}, 11);
  // One segment from (0, 0) along +x: the upper edge covers 0-4, the lower edge 4-8.
  DequeHalfedge* a = edge_between(upper.bottom->first, {4, 0}, {0, 0});
  DequeHalfedge* b = edge_between(lower.top->first, {4, 0}, {8, 0});
  UnpairedIds ids;
  match_coplanar_edges(mesh, {{a, 0, 400000}}, {{b, 400000, 800000}}, ids);
  // Both edges were split at their common end point: the zero-length pieces pair up, the
  // real pieces stay unpaired.
  EXPECT_EQ(a->length(), 0.0);
  EXPECT_EQ(b->length(), 0.0);
  EXPECT_TRUE(a->related.count(b->id));
  EXPECT_EQ(ids.second, (std::set<int>{a->next->id}));
  EXPECT_DOUBLE_EQ(a->next->length(), 4.0);
  EXPECT_EQ(ids.first, (std::set<int>{b->next->id}));
  EXPECT_DOUBLE_EQ(b->next->length(), 4.0);
  expect_related_symmetric(mesh);
  EXPECT_TRUE(planar_mesh_problems(mesh).empty());
}

// --- tracing and faces ---

struct Interface {
  DequeMesh mesh;
  Sheet lower;
  Sheet upper;
  UnpairedIds ids;
  BrepSurfaceData s0;
  BrepSurfaceData s1;

  // The lower layer's top face and the upper layer's bottom face share the segments of the
  // left, bottom and top sides; the lower layer reaches further right.
  Interface(double upper_width, bool with_upper) {
    lower = add_sheet(mesh, rect(0, 0, 10, 4), {}, 11);
    upper = add_sheet(mesh, rect(0, 0, upper_width, 4), {}, 12);
    DequeHalfedge* lt = lower.top->first;
    if (!with_upper) {
      for (DequeHalfedge* h = lt; ids.first.insert(h->id).second; h = h->next) {
      }
    } else {
      DequeHalfedge* ub = upper.bottom->first;
      const double w = upper_width;
      const int W = static_cast<int>(w * 100000);
      // Left: segment from (0,4) down to (0,0).
      match(edge_between(ub, {0, 0}, {0, 4}), 0, 400000, edge_between(lt, {0, 4}, {0, 0}), 0,
            400000);
      // Bottom: segment from (0,0) to (10,0).
      match(edge_between(ub, {w, 0}, {0, 0}), 0, W, edge_between(lt, {0, 0}, {10, 0}), 0, 1000000);
      // Top: segment from (10,4) to (0,4).
      match(edge_between(ub, {0, 4}, {w, 4}), 1000000 - W, 1000000,
            edge_between(lt, {10, 4}, {0, 4}), 0, 1000000);
      // Right sides: lines of their own.
      UnpairedIds& out = ids;
      match_coplanar_edges(mesh, {{edge_between(ub, {w, 4}, {w, 0}), 0, 400000}}, {}, out);
      match_coplanar_edges(mesh, {}, {{edge_between(lt, {10, 0}, {10, 4}), 0, 400000}}, out);
    }
    s0.set_plane({0, 0, 0}, {0, 0, 1});
    s0.attribute = 11;
    s1.set_plane({0, 0, 0}, {0, 0, -1});
    s1.attribute = 12;
  }
  void match(DequeHalfedge* a, int a0, int a1, DequeHalfedge* b, int b0, int b1) {
    match_coplanar_edges(mesh, {{a, a0, a1}}, {{b, b0, b1}}, ids);
  }
};

TEST(LayerInterface, WiderLowerLayerLeavesOneSquareRegion) {
  Interface f(6.0, true);
  expect_related_symmetric(f.mesh);
  // Unpaired: the lower layer's pieces right of x = 6, the upper layer's right side.
  EXPECT_EQ(f.ids.first.size(), 3u);
  EXPECT_EQ(f.ids.second.size(), 1u);
  const std::size_t faces = f.mesh.m_faces.size();
  const auto out =
      build_interface_faces(f.mesh, f.s1, f.s0, f.ids, rect(0, 0, 6, 4), rect(0, 0, 10, 4));
  // The region loop is traced from side 0, crosses to the upper face and runs
  // counter-clockwise: by the filing table it is a region of the second list.
  EXPECT_TRUE(out.first.empty());
  ASSERT_EQ(out.second.size(), 1u);
  const FaceBoxRecord& r = out.second.front();
  EXPECT_EQ(r.box, (KestMath::BoundingBox2D{6, 0, 10, 4}));
  EXPECT_DOUBLE_EQ(r.box_area, 16.0);
  EXPECT_EQ(r.face->attribute, 666);  // the back face
  EXPECT_EQ(f.mesh.m_faces.size(), faces + 2);
  EXPECT_EQ(r.face->first->origin->mark, 0);
  // Every walked edge without a partner is now paired with the reversed copy.
  expect_related_symmetric(f.mesh);
  for (int id : f.ids.first) {
    EXPECT_FALSE(f.mesh.m_halfedges[static_cast<std::size_t>(id)].related.empty()) << id;
  }
  EXPECT_TRUE(planar_mesh_problems(f.mesh).empty());
}

TEST(LayerInterface, CandidateHoleOutsideEveryRegionGetsAnEnclosingRectangle) {
  struct Case {
    const char* name;
    std::vector<Vec2d> outline;
    KestMath::BoundingBox2D box;
  };
  // Without outline points the rectangle encloses the hole's own box.
  const Case cases[] = {{"layer outline", rect(-2, -3, 12, 5), {-3, -4, 13, 6}},
                        {"no outline points", {}, {-1, -1, 11, 5}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Interface f(0.0, false);
    const auto out = build_interface_faces(f.mesh, f.s1, f.s0, f.ids, {}, k.outline);
    ASSERT_EQ(out.first.size(), 1u);
    EXPECT_TRUE(out.second.empty());
    const FaceBoxRecord& r = out.first.front();
    EXPECT_EQ(r.box, k.box);
    EXPECT_EQ(r.face->attribute, 11);  // an enclosing rectangle's front face
    ASSERT_EQ(r.face->inner_loops.size(), 1u);
    const DequeHalfedge* hole = r.face->inner_loops.front();
    EXPECT_EQ(hole->face, r.face);
    EXPECT_DOUBLE_EQ(hole->origin->position.z, 0.0);
    // Side 0 takes the counter-clockwise twin of the clockwise rectangle loop.
    EXPECT_GT(loop_signed_area(r.face->first), 0.0);
    const DequeFace* back = r.face->first->twin->face;
    ASSERT_EQ(back->inner_loops.size(), 1u);
    EXPECT_EQ(back->attribute, 666);
    EXPECT_TRUE(planar_mesh_problems(f.mesh).empty());
  }
}

TEST(LayerInterface, TracedHalfedgesAreNotTracedAgainAndDeletedStartsOnlyVisited) {
  Interface f(0.0, false);
  std::set<int> visited;
  std::pair<std::vector<LoopArea>, std::vector<LoopArea>> regions;
  const int deleted = f.upper.top->first->id;
  f.mesh.m_deleted_halfedges.insert(deleted);
  std::set<int> ids = f.ids.first;
  ids.insert(deleted);
  InterfaceLoopCollector first(regions, f.mesh, ids, visited, 0);
  EXPECT_EQ(first.candidate_holes().size(), 1u);  // counter-clockwise, not crossed
  EXPECT_TRUE(visited.count(deleted));
  const std::size_t halfedges = f.mesh.m_halfedges.size();
  InterfaceLoopCollector again(regions, f.mesh, f.ids.first, visited, 0);
  EXPECT_TRUE(again.candidate_holes().empty());
  EXPECT_EQ(f.mesh.m_halfedges.size(), halfedges);
}

TEST(LayerInterface, TraceThatNeverReturnsToItsStartEndsInvalid) {
  DequeMesh mesh;
  // The start's turn leads into a square whose turns run round it for ever.
  DequeHalfedge* square = add_planar_loop(mesh, rect(0, 0, 2, 2));
  DequeHalfedge* s = mesh.add_halfedge();
  DequeHalfedge* t = mesh.add_halfedge();
  s->origin = mesh.add_vertex(5, 5, 0);
  s->next = square;
  s->twin = t;
  t->twin = s;
  t->prev = square->twin;
  ASSERT_EQ(turn_at_end(s), square);
  std::set<int> visited;
  const InterfaceLoopTrace trace = trace_interface_loop(mesh, s, visited);
  EXPECT_FALSE(trace.valid);
  EXPECT_TRUE(trace.entries.empty());
  EXPECT_TRUE(visited.count(square->id));
}

TEST(LayerInterface, TouchingCandidateIsSplicedIntoItsRegion) {
  DequeMesh mesh;
  DequeHalfedge* region = add_planar_loop(mesh, rect(0, 0, 4, 4, false));
  BrepSurfaceData s;
  s.set_plane({0, 0, 0}, {0, 0, 1});
  s.attribute = 11;
  DequeFace* front = add_two_sided_faces(mesh, region, s);
  // A hole that touches the region's bottom side at one vertex.
  DequeHalfedge* hole = add_planar_loop(mesh, {{2, 0.0004}, {3, 1}, {1, 1}});
  ASSERT_TRUE(splice_touching_loop(region, hole, mesh));
  EXPECT_EQ(loop_points(region).size(), 4u + 1u + 3u);
  const DequeHalfedge* g = region;
  do {
    EXPECT_EQ(g->face, front);
    g = g->next;
  } while (g != region);
  EXPECT_TRUE(planar_mesh_problems(mesh).empty());
}

}  // namespace
