// Loop closing after zipping: two-edge loops, isolated faces, planar caps and sheets closed
// by reversed copies.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "KestGeometry/src/Repairing/LoopCloser.h"
#include "KestGeometry/src/Repairing/OpenLoop.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/ZipFixtures.h"

namespace KestGeometryTest {
namespace {

using namespace KestGeometry;

OpenLoop loop_of(const std::vector<DequeHalfedge*>& halfedges) {
  OpenLoop loop;
  for (DequeHalfedge* h : halfedges) loop.add_halfedge(h);
  return loop;
}

int close_all(ZipMesh& m, std::vector<OpenLoop>& loops, std::set<int>& handled) {
  return LoopCloser::close_loops(loops, handled, m.zipper);
}

// Every live half-edge has a live twin that points back.
void expect_closed(const DequeMesh& mesh) { expect_twinned(mesh, {true, false}); }

TEST(LoopCloser, TwoLiveHalfEdgesBecomeOneEdge) {
  struct Case {
    const char* name;
    bool first_deleted;  // a third, deleted half-edge heads the loop
    bool all_deleted;
  };
  for (const Case c :
       {Case{"two half-edges", false, false}, Case{"a deleted one first", true, false},
        Case{"nothing live", true, true}}) {
    SCOPED_TRACE(c.name);
    ZipMesh m({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 0}, {0, -1, 0}},
              {{0, 1, 2}, {3, 4, 5}});
    DequeHalfedge* a = m.edge(0, 1);
    DequeHalfedge* b = m.edge(3, 4);
    DequeHalfedge* dead = m.edge(1, 2);
    std::vector<DequeHalfedge*> members = {a, b};
    if (c.first_deleted) {
      members.insert(members.begin(), dead);
      m.mesh.m_deleted_halfedges.insert(dead->id);
    }
    if (c.all_deleted) {
      m.mesh.m_deleted_halfedges.insert(a->id);
      m.mesh.m_deleted_halfedges.insert(b->id);
    }
    std::vector<OpenLoop> loops = {loop_of(members)};
    std::set<int> handled;
    EXPECT_EQ(close_all(m, loops, handled), 0);
    EXPECT_EQ(handled, (std::set<int>{0}));
    EXPECT_EQ(m.doctor.open_loop_count, 1);
    EXPECT_EQ(dead->twin, nullptr);
    if (c.all_deleted) {
      EXPECT_EQ(a->twin, nullptr);
      EXPECT_EQ(m.zipper.m_open_edges.count(a->id), 1u);
      continue;
    }
    EXPECT_EQ(a->twin, b);
    EXPECT_EQ(b->twin, a);
    EXPECT_EQ(m.zipper.m_open_edges.count(a->id), 0u);
    EXPECT_EQ(m.zipper.m_open_edges.count(b->id), 0u);
  }
}

TEST(LoopCloser, IsolatedFaceGoesOtherSingleFaceLoopsFail) {
  // A lone triangle: its face and half-edges go.
  ZipMesh lone({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  std::vector<OpenLoop> loops;
  ASSERT_EQ(lone.zipper.collect_open_loops(loops), 0);
  std::set<int> handled;
  EXPECT_EQ(close_all(lone, loops, handled), 0);
  EXPECT_TRUE(lone.mesh.is_face_id_deleted(0));
  EXPECT_EQ(lone.mesh.m_deleted_halfedges.size(), 3u);

  // The whole outer loop of a face that has a twinned edge: the face's surface code, and
  // the loop is not handled.
  ZipMesh pair({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}});
  std::vector<OpenLoop> one = {loop_of({pair.edge(0, 1), pair.edge(1, 2), pair.edge(2, 0)})};
  handled.clear();
  EXPECT_EQ(close_all(pair, one, handled), 100000000 + pair.mesh.m_faces[0].surface);
  EXPECT_TRUE(handled.empty());
  EXPECT_FALSE(pair.mesh.is_face_id_deleted(0));
}

// A unit cube of triangles without the two triangles of its first side; `lift` moves one
// corner of the open side out of its plane.
PartSourceMesh open_cube() {
  TestSolid cube = make_cube(1.0);
  cube.faces.erase(cube.faces.begin(), cube.faces.begin() + 2);
  return part_source(cube);
}

TEST(LoopCloser, PlanarLoopGetsAPlaneCap) {
  ZipMesh m(open_cube());
  ASSERT_TRUE(m.build_ok);
  const std::size_t faces = m.mesh.m_faces.size();
  const std::size_t surfaces = m.mesh.m_surfaces.size();
  std::vector<OpenLoop> loops;
  ASSERT_EQ(m.zipper.collect_open_loops(loops), 0);
  std::set<int> handled;
  ASSERT_EQ(close_all(m, loops, handled), 0);
  ASSERT_EQ(m.mesh.m_faces.size(), faces + 1);
  ASSERT_EQ(m.mesh.m_surfaces.size(), surfaces + 1);
  const DequeFace& cap = m.mesh.m_faces.back();
  const BrepSurfaceData& plane = m.mesh.m_surfaces.back();
  EXPECT_EQ(cap.loop_length(), 4);
  EXPECT_TRUE(cap.inner_loops.empty());
  EXPECT_EQ(cap.surface, plane.index);
  EXPECT_EQ(cap.surface_type, Plane);
  EXPECT_EQ(plane.type, Plane);
  EXPECT_EQ(plane.faces, (std::set<int>{cap.id}));
  EXPECT_NEAR(Vec3::dot(cap.normal, loops[0].normal), 1.0, 1e-12);
  for (const BrepSurfaceData& s : m.mesh.m_surfaces) {
    if (s.index != plane.index) {
      EXPECT_EQ(s.faces.count(cap.id), 0u);
    }
  }
  expect_closed(m.mesh);
}

TEST(LoopCloser, PlanarWithinAThousandth) {
  // Within 0.00099999999 of the loop plane the hole gets a plane cap and its corners move
  // onto it; further off it gets a free-form cap and the corners stay.
  struct Case {
    double lift;
    bool plane;
  };
  for (const Case c : {Case{0.0009, true}, Case{0.0011, false}}) {
    SCOPED_TRACE(c.lift);
    ZipMesh m(open_cube());
    const std::size_t surfaces = m.mesh.m_surfaces.size();
    std::vector<OpenLoop> loops;
    ASSERT_EQ(m.zipper.collect_open_loops(loops), 0);
    ASSERT_EQ(loops.size(), 1u);
    // Twist the open side: its corners lie `lift` above and below the loop plane in turn.
    const OpenLoop& loop = loops[0];
    ASSERT_EQ(loop.halfedges.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
      loop.halfedges[i]->origin->position += loop.normal * (i % 2 == 0 ? c.lift : -c.lift);
    }
    const DequeVertex* corner = loop.halfedges[0]->origin;
    std::set<int> handled;
    ASSERT_EQ(close_all(m, loops, handled), 0);
    int planes = 0;
    for (std::size_t i = surfaces; i < m.mesh.m_surfaces.size(); ++i) {
      planes += m.mesh.m_surfaces[i].type == Plane ? 1 : 0;
    }
    EXPECT_EQ(planes, c.plane ? 1 : 0);
    const double off = Vec3::dot(corner->position - loop.centroid, loop.normal);
    EXPECT_NEAR(off, c.plane ? 0.0 : c.lift, 1e-12);
    expect_closed(m.mesh);
  }
}

TEST(LoopCloser, SheetIsClosedByReversedCopies) {
  // A bent quad of two triangles: every triangle touches the loop.
  ZipMesh m({{0, 0, 0}, {1, 0, 0}, {1, 1, 1}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}});
  ASSERT_TRUE(m.build_ok);
  const std::size_t faces = m.mesh.m_faces.size();
  const std::size_t surfaces = m.mesh.m_surfaces.size();
  std::vector<OpenLoop> loops;
  ASSERT_EQ(m.zipper.collect_open_loops(loops), 0);
  ASSERT_EQ(loops.size(), 1u);
  std::set<int> handled;
  ASSERT_EQ(close_all(m, loops, handled), 0);
  ASSERT_EQ(m.mesh.m_faces.size(), faces + 2);
  ASSERT_EQ(m.mesh.m_surfaces.size(), surfaces + 1);
  const BrepSurfaceData& source = m.mesh.m_surfaces[0];
  const BrepSurfaceData& reversed = m.mesh.m_surfaces.back();
  EXPECT_EQ(reversed.faces, (std::set<int>{static_cast<int>(faces), static_cast<int>(faces) + 1}));
  EXPECT_EQ(source.faces, (std::set<int>{0, 1}));
  EXPECT_NEAR(Vec3::dot(reversed.axis, source.axis), -1.0, 1e-12);
  for (std::size_t i = faces; i < faces + 2; ++i) {
    const DequeFace& copy = m.mesh.m_faces[i];
    const DequeFace& original = m.mesh.m_faces[i - faces];
    EXPECT_EQ(copy.loop_length(), 3);
    EXPECT_NEAR(Vec3::dot(copy.normal, original.normal), -1.0, 1e-12);
    EXPECT_EQ(copy.partner, -1);
  }
  expect_closed(m.mesh);
}

TEST(LoopCloser, PatchNeedsEveryFaceOnTheLoop) {
  std::vector<OpenLoop> loops;
  std::set<int> handled;
  std::set<int> patch;
  // A triangle cut into four: the middle one touches no outer edge.
  ZipMesh cut({{0, 0, 0}, {2, 0, 0}, {0, 2, 0.5}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
              {{0, 3, 5}, {3, 1, 4}, {5, 4, 2}, {3, 4, 5}});
  const std::set<int> outer(cut.zipper.m_open_edges.begin(), cut.zipper.m_open_edges.end());
  ASSERT_EQ(outer.size(), 6u);
  LoopCloser cut_closer(loops, handled, cut.zipper);
  EXPECT_FALSE(cut_closer.collect_loop_patch(outer, patch));
  EXPECT_FALSE(cut_closer.collect_loop_patch({}, patch));

  // A bent quad: both triangles touch; an open edge left out of the loop stops the fill.
  ZipMesh quad({{0, 0, 0}, {1, 0, 0}, {1, 1, 1}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}});
  std::set<int> edges(quad.zipper.m_open_edges.begin(), quad.zipper.m_open_edges.end());
  LoopCloser quad_closer(loops, handled, quad.zipper);
  EXPECT_TRUE(quad_closer.collect_loop_patch(edges, patch));
  EXPECT_EQ(patch, (std::set<int>{0, 1}));
  edges.erase(quad.edge(2, 3)->id);
  EXPECT_FALSE(quad_closer.collect_loop_patch(edges, patch));
}

}  // namespace
}  // namespace KestGeometryTest
