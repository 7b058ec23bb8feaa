// Joining imprint segments: two-edge loops, three-edge regions, unzipped vertices and the
// strip-face dissolve.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "KestGeometry/src/BodyContact/ImprintRegions.h"
#include "KestGeometry/src/BodyContact/ImprintSegment.h"
#include "KestGeometry/src/BodyContact/ImprintStitching.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/ImprintSegmentFixtures.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

// A two-edge loop h (A -> B), p (B -> A) between the triangle X (B -> A -> C, holding h's
// twin) and the triangle Y (A -> B -> D, holding p's twin). X lies on surface 0, Y on 1.
struct TwoGon {
  DequeMesh mesh;
  DequeVertex* A;
  DequeVertex* B;
  DequeHalfedge* h;
  DequeHalfedge* p;
  DequeHalfedge* hx;  // h's twin in X
  DequeHalfedge* py;  // p's twin in Y
  DequeFace* X;
  DequeFace* Y;

  explicit TwoGon(const Vec3& y_normal = Vec3(0, 0, 1)) {
    A = mesh.add_vertex(0, 0, 0);
    B = mesh.add_vertex(1, 0, 0);
    DequeVertex* C = mesh.add_vertex(0.5, 1, 0);
    DequeVertex* D = mesh.add_vertex(0.5, -1, 0);
    DequeFace* F = mesh.add_face(-1, 0, 0, Plane, -1);
    X = mesh.add_face(-1, 0, 0, Plane, -1);
    Y = mesh.add_face(-1, 1, 0, Plane, -1);
    X->surface = 0;
    Y->surface = 1;
    // The normals are set by hand and needn't agree with the corners, which all stay in the plane
    // z = 0. A fold case changes only Y's normal, so the links are the same in every case.
    X->normal = Vec3(0, 0, 1);
    Y->normal = y_normal;
    h = mesh.add_halfedge();
    p = mesh.add_halfedge();
    hx = mesh.add_halfedge();
    DequeHalfedge* x1 = mesh.add_halfedge();
    DequeHalfedge* x2 = mesh.add_halfedge();
    py = mesh.add_halfedge();
    DequeHalfedge* y1 = mesh.add_halfedge();
    DequeHalfedge* y2 = mesh.add_halfedge();
    // The arguments are origin, twin, next, previous and face. In a loop of two, each half-edge is
    // both the next and the previous of the other, which is what makes h's loop a two-edge one.
    h->set_links(A, hx, p, p, F, false);
    p->set_links(B, py, h, h, F, false);
    hx->set_links(B, h, x1, x2, X, false);
    // The outer edges of X and Y have no twin, so the patch is open at its border. Only h, p, hx
    // and py have twins to be rejoined.
    x1->set_links(A, nullptr, x2, hx, X, false);
    x2->set_links(C, nullptr, hx, x1, X, false);
    py->set_links(A, p, y1, y2, Y, false);
    y1->set_links(B, nullptr, y2, py, Y, false);
    y2->set_links(D, nullptr, py, y1, Y, false);
    F->first = h;
    X->first = hx;
    Y->first = py;
    // Both vertices are anchored on half-edges that the removal deletes. The tests rely on this: a
    // removal that forgot to re-anchor A and B would leave them pointing at deleted half-edges.
    A->halfedge = h;
    B->halfedge = p;
  }
};

TEST(RemoveTwoGon, JoinsTheOuterTwinsOnBothSides) {
  TwoGon g;
  std::set<int> folded;
  ASSERT_TRUE(remove_two_gon(g.mesh, g.h, folded, 0));
  EXPECT_TRUE(g.mesh.is_halfedge_deleted(g.h));
  EXPECT_TRUE(g.mesh.is_halfedge_deleted(g.p));
  EXPECT_EQ(g.hx->twin, g.py);
  EXPECT_EQ(g.py->twin, g.hx);  // not left on the removed p
  // A was anchored on h, so it must have moved to a live half-edge that still starts at A. Which
  // one is left open here; the dissolve test below pins it to py.
  EXPECT_NE(g.A->halfedge, g.h);
  EXPECT_EQ(g.A->halfedge->origin, g.A);
  EXPECT_TRUE(folded.empty());
}

struct FoldCase {
  const char* name;
  Vec3 y_normal;
  // X, which holds the recorded half-edge hx, lies on surface 0. The same fold is therefore
  // recorded when 1 is handed in and left out when 0 is.
  int surface;  // handed in
  bool folded;
};

class RemoveTwoGonFolds : public ::testing::TestWithParam<FoldCase> {};

TEST_P(RemoveTwoGonFolds, RecordsTheOuterEdgeOnlyWhenItsFacesFoldBack) {
  const FoldCase& c = GetParam();
  TwoGon g(c.y_normal);
  std::set<int> folded;
  ASSERT_TRUE(remove_two_gon(g.mesh, g.h, folded, c.surface));
  // The id recorded is that of hx, the twin of the half-edge handed in, and not that of py. Count
  // and size together prove that nothing else got into the set.
  EXPECT_EQ(folded.count(g.hx->id), c.folded ? 1u : 0u);
  EXPECT_EQ(folded.size(), c.folded ? 1u : 0u);
}

// The fold depends on the dot product of the two face normals. X's normal is (0, 0, 1), so the
// opposed normal gives -1 and counts as a fold, while (0.2, 0, -0.98) normalized gives about
// -0.9798 and does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, RemoveTwoGonFolds,
    ::testing::Values(FoldCase{"folded_on_another_surface", Vec3(0, 0, -1), 1, true},
                      FoldCase{"folded_on_the_given_surface", Vec3(0, 0, -1), 0, false},
                      FoldCase{"not_folded_enough", Vec3(0.2, 0, -0.98).normalized(), 1, false},
                      FoldCase{"flat", Vec3(0, 0, 1), 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RemoveTwoGon, LeavesALongerLoopAlone) {
  DequeMesh mesh;
  QuadLoop quad(mesh, {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0)});
  // Edge 0's twin also starts at vertex 1, so this is a valid anchor, but outside the loop. The
  // call is expected to move it to edge 1 even though it returns false: a refusal removes nothing,
  // yet may still change an anchor.
  quad.vertex(1)->halfedge = quad.edge(0)->twin;
  std::set<int> folded;
  EXPECT_FALSE(remove_two_gon(mesh, quad.edge(0), folded, 0));
  EXPECT_TRUE(mesh.m_deleted_halfedges.empty());
  EXPECT_EQ(quad.vertex(1)->halfedge, quad.edge(1));
  EXPECT_EQ(quad.edge(1)->twin->twin, quad.edge(1));
}

struct ThreeEdgeCase {
  const char* name;
  // Entry i picks the quad for corner i, so the length of the list is the number of corners. {0,
  // 1, 0} puts corners 0 and 2 on the first quad and makes corner 1 the odd one.
  std::vector<int> faces;  // of the first list's half-edges; the corners never meet
  bool handled;
  bool ok;
};

class RepairThreeEdgeRegion : public ::testing::TestWithParam<ThreeEdgeCase> {};

TEST_P(RepairThreeEdgeRegion, ListsThatCannotBeRepaired) {
  const ThreeEdgeCase& c = GetParam();
  DequeMesh mesh;
  QuadLoop q0(mesh, {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0)});
  QuadLoop q1(mesh, {Vec3(5, 0, 0), Vec3(6, 0, 0), Vec3(6, 1, 0), Vec3(5, 1, 0)});
  QuadLoop q2(mesh, {Vec3(9, 0, 0), Vec3(9, 1, 0), Vec3(9, 1, 1), Vec3(9, 0, 1)});
  const std::vector<QuadLoop*> quads{&q0, &q1, &q2};
  RegionRecord record;
  for (std::size_t i = 0; i < c.faces.size(); ++i) {
    // Corner i pairs edge i with the opposite edge i + 2, so the first never ends where the second
    // starts. For i = 1, edge 1 ends at vertex 2 while edge 3 starts at vertex 3.
    QuadLoop& q = *quads[static_cast<std::size_t>(c.faces[i])];
    record.add(q.edge(static_cast<int>(i)), q.edge(static_cast<int>(i + 2) % 4));
  }
  // Both flags must be read together. Not handled but ok means that the record has no three
  // corners and is left to other code; not handled and not ok means that three corners were found
  // but could not be repaired.
  const auto [handled, ok] = repair_three_edge_region(mesh, record);
  EXPECT_EQ(handled, c.handled);
  EXPECT_EQ(ok, c.ok);
  // A refused repair must give up before it removes any half-edge.
  EXPECT_TRUE(mesh.m_deleted_halfedges.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RepairThreeEdgeRegion,
    ::testing::Values(ThreeEdgeCase{"two_corners_not_handled", {0, 1}, false, true},
                      ThreeEdgeCase{"three_on_one_face_fail", {0, 0, 0}, false, false},
                      ThreeEdgeCase{"corners_that_do_not_meet_fail", {0, 1, 2}, false, false},
                      ThreeEdgeCase{
                          "odd_face_corners_that_do_not_meet_fail", {0, 1, 0}, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Two pillow quads whose first points are one vertex V, each quad keeping its own ring.
struct BowTie {
  // The member order matters: the quads are built into the mesh, and V is read from q1, so mesh
  // has to be declared first and V last.
  DequeMesh mesh;
  QuadLoop q1{mesh, {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0)}};
  QuadLoop q2{mesh, {Vec3(0, 0, 0), Vec3(-1, 0, 0), Vec3(-1, -1, 0), Vec3(0, -1, 0)}};
  DequeVertex* V = q1.vertex(0);

  BowTie() {
    // The scan covers the whole mesh, not just q2's front loop, because the twin of q2's edge 3
    // starts at the replaced vertex too. Missing it would leave a half-edge on a vertex that is
    // marked deleted below.
    for (DequeHalfedge& h : mesh.m_halfedges) {
      if (h.origin == q2.vertex(0)) h.origin = V;
    }
    mesh.m_deleted_vertices.insert(q2.vertex(0)->id);
  }
};

TEST(UnzipRegionVertex, SplitsRingsThatStayApart) {
  BowTie tie;
  RegionRecord record;
  // Each corner is filed as the half-edge coming into V, then the one leaving it. Edge 3 ends at
  // vertex 0 and edge 0 starts there.
  record.add(tie.q1.edge(3), tie.q1.edge(0));
  record.add(tie.q2.edge(3), tie.q2.edge(0));
  const std::size_t before = tie.mesh.m_vertices.size();
  ASSERT_TRUE(unzip_region_vertex(tie.mesh, record));
  ASSERT_EQ(tie.mesh.m_vertices.size(), before + 1);
  DequeVertex* n = &tie.mesh.m_vertices.back();
  // Every half-edge leaving V in the second ring has to move to the new vertex: edge 0 and the
  // twin of edge 3. If only one moved, the ring would be torn between two vertices. The ring of
  // the first corner keeps V.
  EXPECT_EQ(tie.q2.edge(3)->twin->origin, n);
  EXPECT_EQ(tie.q2.edge(0)->origin, n);
  EXPECT_EQ(tie.q1.edge(0)->origin, tie.V);
  EXPECT_EQ(tie.q1.edge(3)->twin->origin, tie.V);
  EXPECT_EQ(n->position, tie.V->position);
}

TEST(UnzipRegionVertex, KeepsOneRing) {
  BowTie tie;
  RegionRecord record;
  record.add(tie.q1.edge(3), tie.q1.edge(0));
  // The twins give the corner at V on the other side of the same quad: edge 0's twin comes in and
  // edge 3's twin goes out. Both corners thus belong to one ring, so there is nothing to split,
  // and that counts as success.
  record.add(tie.q1.edge(0)->twin, tie.q1.edge(3)->twin);
  const std::size_t before = tie.mesh.m_vertices.size();
  EXPECT_TRUE(unzip_region_vertex(tie.mesh, record));
  EXPECT_EQ(tie.mesh.m_vertices.size(), before);
}

struct CloseCase {
  const char* name;
  // Each of these adds one half-edge to both lists, while the extras below lengthen only the
  // second list. Two and one therefore give lists of 2 and 3.
  int incoming;  // corners of the first list
  int outgoing;  // extra half-edges of the second list
  bool key_deleted;
  bool ok;
};

class CloseRegions : public ::testing::TestWithParam<CloseCase> {};

TEST_P(CloseRegions, ListsThatCannotBeClosed) {
  const CloseCase& c = GetParam();
  DequeMesh mesh;
  QuadLoop quad(mesh, {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0)});
  RegionMap map;
  map.valid = true;
  RegionRecord& record = map.regions[quad.vertex(0)->id];
  for (int i = 0; i < c.incoming; ++i) {
    record.first.push_back(quad.edge(i));
    record.second.push_back(quad.edge((i + 1) % 4));
  }
  for (int i = 0; i < c.outgoing; ++i) record.second.push_back(quad.edge(3));
  // The deleted case has a single corner, just like the case that fails. Only the deleted key
  // tells them apart, so success here shows that the region is skipped before its lists are
  // judged.
  if (c.key_deleted) mesh.m_deleted_vertices.insert(quad.vertex(0)->id);
  CylinderMarkSets collected;
  std::set<int> folded;
  SegmentJoinContext context(mesh, nullptr, nullptr, collected, folded);
  EXPECT_EQ(context.close_regions(map), c.ok);
  EXPECT_TRUE(mesh.m_deleted_halfedges.empty());
  // A refused region must keep its loop links too, not only its half-edges.
  EXPECT_EQ(quad.edge(0)->next, quad.edge(1));
}

INSTANTIATE_TEST_SUITE_P(Cases, CloseRegions,
                         ::testing::Values(CloseCase{"two_and_three_fail", 2, 1, false, false},
                                           CloseCase{"one_corner_fails", 1, 0, false, false},
                                           CloseCase{"three_on_one_face_fail", 3, 0, false, false},
                                           CloseCase{"deleted_vertex_skipped", 1, 0, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DissolveHalfedgeFace, TheFirstLoopKeepsTheHeldFaceLaterOnesGetCopies) {
  DequeMesh mesh;
  QuadLoop q1(mesh, {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0)});
  QuadLoop q2(mesh, {Vec3(3, 0, 0), Vec3(4, 0, 0), Vec3(4, 1, 0), Vec3(3, 1, 0)});
  // Moving the second loop onto q1's face gives one face two separate loops, the state in which
  // the second loop needs a face of its own.
  for (int i = 0; i < 4; ++i) q2.edge(i)->face = q1.face;
  // An arbitrary partner id, set so that the test can tell a reset partner in the copy from one
  // carried over from the held face.
  q1.face->partner = 7;
  HeldFace first{q1.face, false};
  HeldFace second{nullptr, false};
  std::set<int> skip;
  std::set<int> faces;
  // The walk starts at edge 2 on purpose: the face's first half-edge must then become edge 2. All
  // four half-edges of the loop go into the skip set, so the next call, on edge 0, finds its loop
  // done and makes no copy.
  ASSERT_TRUE(dissolve_halfedge_face(mesh, q1.edge(2)->id, skip, faces, first, second));
  EXPECT_TRUE(first.kept);
  EXPECT_EQ(q1.face->first, q1.edge(2));
  EXPECT_EQ(skip.size(), 4u);
  ASSERT_TRUE(dissolve_halfedge_face(mesh, q1.edge(0)->id, skip, faces, first, second));
  EXPECT_EQ(faces, std::set<int>{q1.face->id});  // already visited
  // The held face is already marked as kept by the first loop, so this loop gets a new face, and
  // all four of its half-edges must be moved to it.
  ASSERT_TRUE(dissolve_halfedge_face(mesh, q2.edge(1)->id, skip, faces, first, second));
  ASSERT_EQ(faces.size(), 2u);
  DequeFace* copy = q2.edge(1)->face;
  EXPECT_NE(copy, q1.face);
  EXPECT_EQ(copy->partner, -1);
  EXPECT_EQ(copy->first, q2.edge(1));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(q2.edge(i)->face, copy);
  // A half-edge of a face that is not held changes nothing.
  ASSERT_TRUE(dissolve_halfedge_face(mesh, q2.edge(0)->twin->id, skip, faces, first, second));
  EXPECT_EQ(faces.size(), 2u);
}

TEST(DissolveHalfedgeFace, RemovesATwoEdgeLoop) {
  TwoGon g;
  HeldFace first{g.X, false};
  HeldFace second{g.Y, false};
  std::set<int> skip;
  std::set<int> faces;
  // The two-edge loop lies on neither held face, yet it is removed. It leaves no face to keep, so
  // the face set stays empty.
  ASSERT_TRUE(dissolve_halfedge_face(g.mesh, g.h->id, skip, faces, first, second));
  EXPECT_TRUE(g.mesh.is_halfedge_deleted(g.h));
  EXPECT_TRUE(g.mesh.is_halfedge_deleted(g.p));
  EXPECT_EQ(g.hx->twin, g.py);
  EXPECT_EQ(g.py->twin, g.hx);
  // Other half-edges also start at A and B, but the anchors must land on the newly joined pair: py
  // starts at A and hx at B.
  EXPECT_EQ(g.A->halfedge, g.py);
  EXPECT_EQ(g.B->halfedge, g.hx);
  EXPECT_TRUE(faces.empty());
}

}  // namespace

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

int broken_twins(const DequeMesh& mesh) {
  int broken = 0;
  for (const DequeHalfedge& h : mesh.m_halfedges) {
    if (mesh.is_halfedge_deleted(&h)) continue;
    // The null test has to come first, as the others follow the twin. The last test catches twins
    // that name each other but don't run between the same two vertices, as after a vertex split
    // that moved only one of them.
    if (h.twin == nullptr || h.twin->twin != &h || h.twin->origin != h.target_vertex()) ++broken;
  }
  return broken;
}

// Live faces of the two cylinders whose loop centroid lies between angle 0 and 2 pi / 16.
std::vector<const DequeFace*> faces_in_first_slot(const QuadStrips& strips) {
  std::vector<const DequeFace*> out;
  for (const DequeFace& f : strips.mesh.m_faces) {
    if (strips.mesh.is_face_deleted(&f)) continue;
    if (f.surface != strips.ids.pin_mantle && f.surface != strips.ids.bore) continue;
    Vec3 c;
    int n = 0;
    const DequeHalfedge* h = f.first;
    do {
      c = c + h->origin->position;
      ++n;
      // The step limit ends the walk if broken links never lead back to the first half-edge, so
      // that a bad mesh fails a test instead of hanging it.
      h = h->next;
    } while (h != f.first && n < 50);
    c = c * (1.0 / n);
    const double angle = std::atan2(c.y, c.x);
    // A strip between angle 0 and 2 pi / 16 has its centroid near 0.196, halfway, whereas its
    // neighbours lie near -0.196 and 0.589. Testing the centroid avoids deciding about vertices
    // that lie on the shared generators.
    if (angle > 0.0 && angle < 6.283185307179586 / 16) out.push_back(&f);
  }
  return out;
}

std::pair<double, double> z_range(const DequeFace& f) {
  // The limits start beyond any coordinate in use, so the first vertex sets both. Callers compare
  // the result exactly, so cut faces must end at the very z values of the bore's rims.
  double lo = 1e300;
  double hi = -1e300;
  const DequeHalfedge* h = f.first;
  int n = 0;
  do {
    lo = std::min(lo, h->origin->position.z);
    hi = std::max(hi, h->origin->position.z);
    h = h->next;
  } while (h != f.first && ++n < 50);
  return {lo, hi};
}

// Vertices whose live outgoing half-edges lie on faces of both components.
int vertices_shared_by_components(const DequeMesh& mesh) {
  std::map<int, std::set<int>> components;
  for (const DequeHalfedge& h : mesh.m_halfedges) {
    if (mesh.is_halfedge_deleted(&h) || h.face == nullptr || h.origin == nullptr) continue;
    // Looking at origins is enough, since each vertex of a closed loop is the origin of one of its
    // half-edges.
    components[h.origin->id].insert(h.face->component);
  }
  int shared = 0;
  for (const auto& [id, set] : components) shared += set.size() > 1 ? 1 : 0;
  return shared;
}

// The strips of a pin (z 0..10) and its bore (z 2..8) joined into one body along the bore's
// rims: the overlap between z 2 and 8 dissolves on both sides.
TEST(StitchStrips, JoinDissolvesTheOverlap) {
  QuadStrips strips;
  // Fetched before the join, because the bore's generator may no longer lead to this face
  // afterwards. The checks below still read the face's id after its deletion.
  const DequeFace* bore_face = strips.bore_generator->face;
  std::vector<ImprintSegment> segments{strips.segment()};
  CylinderMarkSets collected;
  std::set<int> folded;
  ASSERT_TRUE(join_imprint_segments(segments, collected, folded));
  EXPECT_EQ(strips.mesh.validate(), 0);
  EXPECT_EQ(broken_twins(strips.mesh), 0);
  EXPECT_TRUE(strips.mesh.is_face_deleted(bore_face));
  EXPECT_EQ(strips.mesh.surface_at(strips.ids.bore)->faces.count(bore_face->id), 0u);
  const std::vector<const DequeFace*> left = faces_in_first_slot(strips);
  // What is left are the pin's pieces below and above the bore. The bore's face is gone and so is
  // the pin's piece between z 2 and 8.
  ASSERT_EQ(left.size(), 2u);
  std::set<std::pair<double, double>> ranges;
  for (const DequeFace* f : left) {
    EXPECT_EQ(f->component, 0);
    ranges.insert(z_range(*f));
  }
  EXPECT_EQ(ranges, (std::set<std::pair<double, double>>{{0.0, 2.0}, {8.0, 10.0}}));
  // The pin's faces beside the slot now fold back onto the bore's along both generators.
  EXPECT_EQ(folded.size(), 4u);
  for (int id : folded) {
    const DequeHalfedge* h = strips.mesh.halfedge_at(id);
    EXPECT_NE(h->face->component, h->twin->face->component);
  }
  // Two generators bound the slot, and each meets the bore's rims at z 2 and z 8, which makes four
  // vertices.
  EXPECT_EQ(vertices_shared_by_components(strips.mesh), 4);
}

// Partners: both bodies keep a face over the overlap, linked as partners, and no vertex is
// used by both.
TEST(StitchStrips, PartnersKeepBothSides) {
  QuadStrips strips;
  std::vector<ImprintSegment> segments{strips.segment()};
  CylinderMarkSets collected;
  const std::size_t vertices_before = strips.mesh.m_vertices.size();
  ASSERT_TRUE(partner_imprint_segments(segments, collected));
  EXPECT_EQ(strips.mesh.validate(), 0);
  EXPECT_EQ(broken_twins(strips.mesh), 0);
  EXPECT_EQ(vertices_shared_by_components(strips.mesh), 0);
  EXPECT_EQ(strips.mesh.m_vertices.size(), vertices_before + 4);  // one per meeting vertex
  std::vector<const DequeFace*> partnered;
  for (const DequeFace* f : faces_in_first_slot(strips)) {
    // A face without a partner holds -1, so this keeps just the two linked faces and drops the
    // pin's end pieces.
    if (f->partner >= 0) partnered.push_back(f);
  }
  ASSERT_EQ(partnered.size(), 2u);
  EXPECT_EQ(partnered[0]->partner, partnered[1]->id);
  EXPECT_EQ(partnered[1]->partner, partnered[0]->id);
  EXPECT_NE(partnered[0]->component, partnered[1]->component);
  for (const DequeFace* f : partnered) {
    EXPECT_EQ(z_range(*f), std::make_pair(2.0, 8.0));
    // Four corners mean that no extra vertex was left along the sides when the faces were cut.
    EXPECT_EQ(f->loop_length(), 4);
  }
  // The pin gives the pieces 0 to 2, 2 to 8 and 8 to 10, and the bore adds its own face from 2 to
  // 8.
  EXPECT_EQ(faces_in_first_slot(strips).size(), 4u);  // the pin's face cut in three
}

}  // namespace

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

struct NeighbourCase {
  const char* name;
  // 0 joins the bodies into one; any other value links them as partners.
  int mode;
  int segments;
  int shared_vertices;  // used by both bodies afterwards
  int new_vertices;
  std::size_t folded;
};

class StitchNeighbouringSegments : public ::testing::TestWithParam<NeighbourCase> {};

// Segments of neighbouring slots share the vertices on their common generator: the join
// shares them between the bodies, the partner mode splits each of them once.
TEST_P(StitchNeighbouringSegments, SharedVerticesAreHandledOnce) {
  const NeighbourCase& c = GetParam();
  QuadStrips strips;
  std::vector<ImprintSegment> segments;
  for (int slot = 0; slot < c.segments; ++slot) segments.push_back(strips.segment_at(slot));
  CylinderMarkSets collected;
  std::set<int> folded;
  const std::size_t vertices = strips.mesh.m_vertices.size();
  ASSERT_TRUE(c.mode == 0 ? join_imprint_segments(segments, collected, folded)
                          : partner_imprint_segments(segments, collected));
  EXPECT_EQ(strips.mesh.validate(), 0);
  EXPECT_EQ(broken_twins(strips.mesh), 0);
  EXPECT_EQ(vertices_shared_by_components(strips.mesh), c.shared_vertices);
  EXPECT_EQ(static_cast<int>(strips.mesh.m_vertices.size() - vertices), c.new_vertices);
  // The partner call isn't given this set, so its cases expect it to stay empty.
  EXPECT_EQ(folded.size(), c.folded);
}

// A run of n neighbouring slots touches n + 1 generators with two rim vertices each: 4 for one
// slot and 6 for two, not 8, because the middle generator counts once. The join shares these
// vertices and adds none; the partner mode duplicates each and shares none.
INSTANTIATE_TEST_SUITE_P(Cases, StitchNeighbouringSegments,
                         ::testing::Values(NeighbourCase{"join_one", 0, 1, 4, 0, 4},
                                           NeighbourCase{"join_two", 0, 2, 6, 0, 6},
                                           NeighbourCase{"partner_one", 1, 1, 0, 4, 0},
                                           NeighbourCase{"partner_two", 1, 2, 0, 6, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Quad q (face X) with corners (q0, q1) at v1 and (q2, q3) at v3, and a corner of quad r
// (face Y): two corners on one face, the third on another.
struct RepairCase {
  const char* name;
  bool third_corner_follows;  // q3 runs into q0's origin; otherwise q1 into q2's
  int removed_vertex;         // index into q's vertices
};

class RepairTwoOnOneFace : public ::testing::TestWithParam<RepairCase> {};

TEST_P(RepairTwoOnOneFace, CollapsesTheEdgeBetweenTheTwoCorners) {
  const RepairCase& c = GetParam();
  DequeMesh mesh;
  QuadLoop q(mesh, {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 0, 1), Vec3(0, 0, 1)});
  QuadLoop r(mesh, {Vec3(5, 0, 0), Vec3(6, 0, 0), Vec3(6, 0, 1), Vec3(5, 0, 1)});
  RegionRecord record;
  record.add(q.edge(0), q.edge(1));
  // With edge 3 as the outgoing half-edge, q3 runs into q0 and q1 also runs into q2. Vertex 0 is
  // expected to go, so the first link takes precedence. Ending the corner on r instead breaks that
  // link and leaves only the one through q1.
  record.add(q.edge(2), c.third_corner_follows ? q.edge(3) : r.edge(2));
  record.add(r.edge(0), r.edge(1));
  const auto [handled, ok] = repair_three_edge_region(mesh, record);
  EXPECT_TRUE(handled);
  EXPECT_TRUE(ok);
  // The collapsed edge keeps its origin and loses its target: edge 3 runs from vertex 3 to 0 and
  // removes 0, edge 1 runs from vertex 1 to 2 and removes 2.
  EXPECT_TRUE(mesh.is_vertex_id_deleted(q.vertex(c.removed_vertex)->id));
  // The odd corner's half-edges are spliced in behind the kept corners.
  const int f = c.third_corner_follows ? 0 : 1;
  const int e = 1 - f;
  EXPECT_EQ(record.second[static_cast<std::size_t>(f)]->next, r.edge(0));
  EXPECT_EQ(record.first[static_cast<std::size_t>(e)]->next, r.edge(1));
}

INSTANTIATE_TEST_SUITE_P(Cases, RepairTwoOnOneFace,
                         ::testing::Values(RepairCase{"first_corner_collapsed", true, 0},
                                           RepairCase{"second_corner_collapsed", false, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
