// The mesh doctor's repair sequence on whole parts, its fold passes and its clean-up passes
// (degenerate edges, slivers, unnecessary and suspect surfaces).

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "KestGeometry/tests/support/FoldFixtures.h"
#include "KestGeometry/tests/support/HalfedgeFixtures.h"
#include "KestGeometry/tests/support/KernelFixtures.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/RepairFixtures.h"
#include "KestGeometry/tests/support/ZipFixtures.h"

namespace KestGeometryTest {
namespace {

using namespace KestGeometry;

// The fields are separated by tabs: the call, a quoted text and a number. A failing run ends with
// an empty text and -1 instead.
const std::wstring kBegin = L"MeshDoctor:repair_all\t\"begin\"\t0";

DequeHalfedge* first(ZipMesh& m, int f) { return face(m.mesh, f).first; }

// The unit cube of triangles with a fin triangle on its edge from (0,0,0) to (1,0,0).
PartSourceMesh cube_with_fin() {
  PartSourceMesh source = glued_source({make_cube(1.0)});
  add_fin(source, point_index(source, {0, 0, 0}), point_index(source, {1, 0, 0}), {0.5, -1, -1});
  return source;
}

TEST(MeshDoctorRepairAll, ClosedBoxNeedsNothing) {
  ZipMesh m(glued_source({make_cube(1.0)}));
  ASSERT_TRUE(m.build_ok);
  ASSERT_EQ(m.mesh.m_faces.size(), 12u);
  TraceCapture trace;
  EXPECT_EQ(m.doctor.repair_all(), 0);
  // The begin line is expected twice for this one call although nothing needs repair, and the
  // exact comparison also rules out a failure line.
  EXPECT_EQ(trace.lines(), (std::vector<std::wstring>{kBegin, kBegin}));
  EXPECT_TRUE(m.mesh.m_deleted_faces.empty());
  expect_twinned(m.mesh);
}

TEST(MeshDoctorRepairAll, FinOnAnEdgeIsRemoved) {
  ZipMesh m(cube_with_fin());
  ASSERT_TRUE(m.build_ok);
  // The fin is a third face on a cube edge that already has two, so the resolver holds one
  // three-fold edge before the repair starts.
  ASSERT_EQ(m.doctor.m_multi_fold_resolver.m_three_fold_edges.size(), 1u);
  EXPECT_EQ(m.doctor.repair_all(), 0);
  // The cube's triangles take ids 0 to 11, so the fin added after them is face 12. The cube itself
  // must lose nothing.
  EXPECT_EQ(m.mesh.m_deleted_faces, (std::set<int>{12}));
  EXPECT_TRUE(m.zipper.m_open_edges.empty());
  expect_twinned(m.mesh);
}

TEST(MeshDoctorRepairAll, ResolverFailureStopsBeforeTheZipper) {
  // Three prisms on one edge, and a lone triangle whose open edges the zipper would take.
  PartSourceMesh source = wedge_fan({0.0, 120.0, 240.0}, false);
  source.points.push_back({5, 5, 5});
  source.points.push_back({6, 5, 5});
  // The fin is given by point indices, and the two points just appended are the last ones, n - 2
  // and n - 1.
  const int n = static_cast<int>(source.points.size());
  add_fin(source, n - 2, n - 1, {5, 6, 5});
  ZipMesh m(source);
  ASSERT_TRUE(m.build_ok);
  // Copied before the repair: if the set is the same afterwards, the zipper did not take the lone
  // triangle's edges, so the resolver's failure ended the run first.
  const std::set<int> open = m.zipper.m_open_edges;
  ASSERT_FALSE(open.empty());
  TraceCapture trace;
  EXPECT_EQ(m.doctor.repair_all(), -1);
  EXPECT_EQ(trace.last_line(), L"MeshDoctor:repair_all\t\"\"\t-1");
  EXPECT_EQ(m.zipper.m_open_edges, open);
  // The shared edge is still on the high-fold list after the failure, so the unresolved case stays
  // visible to the caller.
  EXPECT_EQ(m.doctor.m_multi_fold_resolver.m_high_fold_edges.size(), 1u);
}

TEST(MeshDoctorRepairAll, RejectedSideIsCappedAgain) {
  ZipMesh m(glued_source({make_cube(1.0)}));
  ASSERT_TRUE(m.build_ok);
  // Surface 1 is one square side of the box, made of triangles 2 and 3. With both marks set, all
  // of its faces are removed.
  m.doctor.m_suspect_surfaces = {1};
  m.doctor.m_rejected_surfaces = {1};
  EXPECT_EQ(m.doctor.remove_unnecessary_surfaces(), 0);
  EXPECT_EQ(m.mesh.m_deleted_faces, (std::set<int>{2, 3}));
  EXPECT_TRUE(m.mesh.m_surfaces[1].faces.empty());
  // Two triangles have six edges between them, but the diagonal they share disappears with them,
  // so only the four sides of the square become open.
  EXPECT_EQ(m.zipper.m_open_edges.size(), 4u);
  const std::size_t surfaces = m.mesh.m_surfaces.size();
  // The repair closes the square hole with new faces behind the twelve old ones. They lie on one
  // added plane, whose index is the surface count taken before the call.
  EXPECT_EQ(m.doctor.repair_all(), 0);
  ASSERT_GT(m.mesh.m_faces.size(), 12u);
  ASSERT_EQ(m.mesh.m_surfaces.size(), surfaces + 1);
  EXPECT_EQ(m.mesh.m_surfaces.back().type, Plane);
  EXPECT_EQ(m.mesh.m_faces.back().surface, static_cast<int>(surfaces));
  expect_twinned(m.mesh);
}

TEST(MeshDoctorRepairAll, DegenerateFinPlaneGoesBeforeTheRepair) {
  // The fin lies within 0.0005 of the box edge: its plane carries no geometry. Its side on
  // the multi-fold edge is not opened; the box sides left on that edge are paired.
  PartSourceMesh source = glued_source({make_cube(1.0)});
  add_fin(source, point_index(source, {0, 0, 0}), point_index(source, {1, 0, 0}),
          {0.5, -0.0005, 0});
  ZipMesh m(source);
  ASSERT_TRUE(m.build_ok);
  // Two of the fin's three edges are free. The third lies on the cube edge, which has three faces
  // and is handled as a multi-fold edge, so it is not counted as open.
  ASSERT_EQ(m.zipper.m_open_edges.size(), 2u);
  EXPECT_EQ(m.doctor.remove_unnecessary_surfaces(), 0);
  EXPECT_EQ(m.mesh.m_deleted_faces, (std::set<int>{12}));
  EXPECT_TRUE(m.zipper.m_open_edges.empty());
  EXPECT_EQ(m.doctor.repair_all(), 0);
  expect_twinned(m.mesh);
}

TEST(MeshDoctorOverfolds, FacesWithoutNormal) {
  {
    SCOPED_TRACE("takes the normal of its neighbour");
    // Both triangles use the same three points in opposite order, so every edge of face 0 has its
    // twin in face 1 and a neighbour is found at once.
    ZipMesh m(fold_source({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 1, 2}, 0}, {{0, 2, 1}, 1}}));
    ASSERT_TRUE(m.build_ok);
    const double nan = std::nan("");
    face(m.mesh, 0).normal = Vec3(nan, nan, nan);
    EXPECT_EQ(m.doctor.resolve_overfolds(), 0);
    // NaN compares unequal even to itself, so this equality also proves that the broken normal was
    // replaced.
    EXPECT_EQ(face(m.mesh, 0).normal, face(m.mesh, 1).normal);
    EXPECT_TRUE(m.doctor.m_overfold_faces.empty());
  }
  {
    SCOPED_TRACE("an open edge before any neighbour");
    ZipMesh m({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}});
    ASSERT_TRUE(m.build_ok);
    // Face 0 runs 0-1, 1-2, 2-0. Its only neighbour lies across the last edge, so a walk from the
    // first edge meets an open edge before it finds a normal to take, and the pass returns -1.
    face(m.mesh, 0).normal = Vec3(std::nan(""), 0, 0);
    EXPECT_EQ(m.doctor.resolve_overfolds(), -1);
  }
}

TEST(MeshDoctorSurfaces, SuspectSurfaceKeepsTheSeedRegion) {
  struct Case {
    const char* name;
    bool second_region;  // the first top triangle joins surface 0
    int suspect;
    std::set<int> kept;
    std::set<int> deleted;
  };
  // The surface is marked suspect but not rejected, so its regions decide: with two regions the
  // larger one stays, while a single smooth region is removed completely.
  const Case cases[] = {
      {"two regions: the smaller goes", true, 0, {0, 1}, {2}},
      {"one smooth region: the whole surface goes", false, 2, {}, {4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestSolid cube = make_cube(1.0).triangulated();
    // Surface 0 now holds its own pair 0 and 1 plus triangle 2 from another side of the cube. The
    // pair is the larger region, so triangle 2 is the one to go.
    if (c.second_region) cube.faces[2].surface = 0;
    ZipMesh m(glued_source({cube}));
    ASSERT_TRUE(m.build_ok);
    m.doctor.m_suspect_surfaces = {c.suspect};
    EXPECT_EQ(m.doctor.remove_unnecessary_surfaces(), 0);
    EXPECT_EQ(m.mesh.m_surfaces[static_cast<std::size_t>(c.suspect)].faces, c.kept);
    EXPECT_EQ(m.mesh.m_deleted_faces, c.deleted);
    // A single removed triangle leaves three open edges. A removed pair leaves four, because the
    // edge between the two goes with them.
    EXPECT_EQ(m.zipper.m_open_edges.size(), c.deleted.size() == 1 ? 3u : 4u);
  }
}

TEST(MeshDoctorOverfolds, FoldCountsBelowMinusPointNineNine) {
  struct Case {
    double dot;
    std::set<int> marked;
  };
  // The limit itself does not count as a fold: a dot product of exactly -0.99 marks nothing, while
  // -0.991 marks face 2.
  for (const Case& c : {Case{-0.99, {}}, Case{-0.991, {2}}}) {
    SCOPED_TRACE(c.dot);
    // A fan of three triangles on one plane; the last is turned over by hand.
    ZipMesh m({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 1, 0}},
              {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}});
    ASSERT_TRUE(m.build_ok);
    ASSERT_EQ(face(m.mesh, 1).normal, Vec3(0, 0, 1));
    // A unit vector whose dot product with face 1's normal (0, 0, 1) is exactly c.dot. For -0.991
    // the x part is about 0.134. Only the stored normal changes; the points stay flat.
    face(m.mesh, 2).normal = Vec3(std::sqrt(1.0 - c.dot * c.dot), 0, c.dot);
    DequeHalfedge* h = first(m, 2);  // 0 -> 3, against face 1
    ASSERT_EQ(h->twin->face->id, 1);
    // The call returns true in both cases, so the set of marked faces, not the return value, tells
    // whether a fold was found.
    EXPECT_TRUE(m.doctor.mark_overfold(h));
    EXPECT_EQ(m.doctor.m_overfold_faces, c.marked);
    EXPECT_TRUE(m.doctor.m_overfold_regions.empty());
  }
}

TEST(MeshDoctorOverfolds, MarkedFaceResolution) {
  {
    SCOPED_TRACE("a face shrunk to a point asks for its surface to be set aside");
    // All corners are the same point, so the triangles have neither edge length nor area, and no
    // direction can be worked out from them.
    ZipMesh m(fold_source({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, {{{0, 1, 2}, 0}, {{0, 2, 1}, 1}}));
    ASSERT_TRUE(m.build_ok);
    std::vector<DequeHalfedge*> new_edges;
    EXPECT_EQ(m.doctor.resolve_overfolded_face(1, new_edges), 100000001);
  }
  {
    SCOPED_TRACE("a face of more than four edges is left alone");
    DequeMesh mesh;
    build_loop_mesh(make_split_edge_box(), mesh);
    MeshDoctor doctor;
    doctor.set_mesh(&mesh);
    ASSERT_EQ(face(mesh, 2).loop_length(), 10);
    std::vector<DequeHalfedge*> new_edges;
    // A return of 0 alone would not show that the face was skipped, so the deleted halfedges and
    // the list of new edges are checked to be empty as well.
    EXPECT_EQ(doctor.resolve_overfolded_face(2, new_edges), 0);
    EXPECT_TRUE(mesh.m_deleted_halfedges.empty());
    EXPECT_TRUE(new_edges.empty());
  }
}

// Two triangles back to back on surfaces 0 and 1 (a flat pillow), and a second pillow of
// surfaces 1 and 2 whose triangle on surface 1 has the short edge of the given length.
PartSourceMesh two_pillows(double shortest) {
  // Only the edge from point 3 to point 4 depends on the argument. Surface 1 has a face in both
  // pillows, so removing its triangle in the second must leave the one in the first.
  return fold_source({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 5, 0}, {shortest, 5, 0}, {0, 6, 0}},
                     {{{0, 1, 2}, 1}, {{0, 2, 1}, 0}, {{3, 4, 5}, 1}, {{3, 5, 4}, 2}});
}

TEST(MeshDoctorFolds, IsolatedFoldedTriangleNeedsAnEdgeBelowPointOne) {
  {
    SCOPED_TRACE("exactly 0.099999999");
    // Together with the second case this places the limit between 0.0999, which collapses, and
    // 0.099999999, which does not.
    ZipMesh m(two_pillows(0.099999999));
    ASSERT_TRUE(m.build_ok);
    // Each triangle takes three halfedges, so number 6 is the first of face 2 and runs from vertex
    // 3 to vertex 4.
    ASSERT_EQ(halfedge(m.mesh, 6).length(), 0.099999999);
    EXPECT_EQ(m.doctor.collapse_isolated_folded_triangles(), 0);
    EXPECT_TRUE(m.mesh.m_deleted_faces.empty());
    EXPECT_TRUE(m.mesh.m_deleted_halfedges.empty());
  }
  {
    SCOPED_TRACE("shorter");
    ZipMesh m(two_pillows(0.0999));
    ASSERT_TRUE(m.build_ok);
    m.doctor.collapse_isolated_folded_triangles();
    EXPECT_TRUE(m.mesh.is_face_id_deleted(2));
    EXPECT_FALSE(m.mesh.is_face_id_deleted(0));
    // Both ends touch the same two surfaces: the origin of the short edge stays.
    EXPECT_FALSE(m.mesh.is_vertex_id_deleted(3));
    EXPECT_TRUE(m.mesh.is_vertex_id_deleted(4));
  }
}

TEST(MeshDoctorFolds, FoldedSheetGoesWhole) {
  struct Case {
    const char* name;
    double lift;  // z of corner 2 of the top layer
    bool removed;
  };
  for (const Case& c : {Case{"flat", 0.0, true}, Case{"tilted", 0.3, false}}) {
    SCOPED_TRACE(c.name);
    // Top layer (surface 0) split along 0-2, bottom layer (surface 1) along 1-3.
    ZipMesh m(fold_source({{0, 0, 0}, {1, 0, 0}, {1, 1, c.lift}, {0, 1, 0}},
                          {{{0, 1, 2}, 0}, {{0, 2, 3}, 0}, {{1, 0, 3}, 1}, {{1, 3, 2}, 1}}));
    ASSERT_TRUE(m.build_ok);
    expect_twinned(m.mesh);
    EXPECT_EQ(m.doctor.remove_folded_sheet(first(m, 0)), c.removed);
    EXPECT_EQ(m.mesh.m_deleted_faces.size(), c.removed ? 4u : 0u);
    // Four triangles with three halfedges each make twelve, so a removed sheet leaves no halfedge
    // behind.
    EXPECT_EQ(m.mesh.m_deleted_halfedges.size(), c.removed ? 12u : 0u);
  }
}

TEST(MeshDoctorFolds, FoldPocketBetweenTwoCreases) {
  struct Case {
    const char* name;
    double b_tilt;  // normal dot of B with the flap face beside it
    bool removed;
  };
  for (const Case& c : {Case{"a flap between two creases", 0.0, true},
                        Case{"the second side is no crease", 0.97, false}}) {
    SCOPED_TRACE(c.name);
    // Sheet faces A (3) and B (2) meet along P-Q (vertices 0, 1); the flap f (0), g (1)
    // stands between them. All on surface 0.
    ZipMesh m(fold_source({{0, 0, 0}, {1, 0, 0}, {0.5, 0, 1}, {0.5, 1, 0}, {0.5, -1, 0}},
                          {{{0, 1, 2}, 0}, {{1, 0, 2}, 0}, {{0, 1, 4}, 0}, {{1, 0, 3}, 0}}));
    ASSERT_TRUE(m.build_ok);
    DequeHalfedge* f_pq = first(m, 0);
    DequeHalfedge* g_qp = first(m, 1);
    DequeHalfedge* b_pq = first(m, 2);
    DequeHalfedge* a_qp = first(m, 3);
    // Four faces meet on P-Q, so the pairing there is set by hand: the flap's f faces A and its g
    // faces B. This puts the flap between the two sheet faces.
    ZipMesh::twin(f_pq, a_qp);
    ZipMesh::twin(g_qp, b_pq);
    // Zero means that B keeps its own normal (0, 0, -1), at right angles to g's (0, 1, 0): a
    // crease. With 0.97 the normal becomes (0, 0.97, -0.243), almost in line with g, so only the
    // side towards A is still a crease.
    if (c.b_tilt != 0.0) {
      face(m.mesh, 2).normal = Vec3(0, c.b_tilt, -std::sqrt(1.0 - c.b_tilt * c.b_tilt));
    }
    // The call starts from the edge 1 -> 2, which f and g share, not from P-Q itself.
    EXPECT_EQ(m.doctor.remove_fold_pocket(f_pq->next), c.removed);
    EXPECT_EQ(m.mesh.m_deleted_faces.size(), c.removed ? 2u : 0u);
    if (c.removed) {
      // With the flap gone, A and B must be twins of each other in both directions, or the sheet
      // would be left open along P-Q.
      EXPECT_EQ(a_qp->twin, b_pq);
      EXPECT_EQ(b_pq->twin, a_qp);
    } else {
      EXPECT_EQ(a_qp->twin, f_pq);
    }
  }
}

// A double pyramid on free-form surface 0 whose equator edge 2 -> 3 has the given length.
PartSourceMesh pyramid_with_short_edge(double length) {
  // Faces 0 and 4 are the two that meet on the edge 2 -> 3, one from each tip. Collapsing that
  // edge flattens exactly these two, which is why two deleted faces are expected.
  return fold_source({{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {1, length, 0}, {-1, 1, 0}, {-1, -1, 0}},
                     {{{0, 2, 3}, 0},
                      {{0, 3, 4}, 0},
                      {{0, 4, 5}, 0},
                      {{0, 5, 2}, 0},
                      {{1, 3, 2}, 0},
                      {{1, 4, 3}, 0},
                      {{1, 5, 4}, 0},
                      {{1, 2, 5}, 0}},
                     {0});
}

TEST(MeshDoctorDegeneracies, ShortEdgesBelowTheTolerance) {
  struct Case {
    double length;
    bool collapsed;
  };
  // An edge of 0.00099999999 is kept and one of 0.0005 is collapsed, so the limit lies between
  // them.
  for (const Case& c : {Case{0.00099999999, false}, Case{0.0005, true}}) {
    SCOPED_TRACE(c.length);
    ZipMesh m(pyramid_with_short_edge(c.length));
    ASSERT_TRUE(m.build_ok);
    DequeHalfedge* h = m.edge(2, 3);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->length(), c.length);
    // The pass returns true whether or not it removed something, so the deleted halfedge is what
    // separates the two cases.
    EXPECT_TRUE(m.doctor.remove_degeneracies());
    EXPECT_EQ(m.mesh.is_halfedge_deleted(h), c.collapsed);
    EXPECT_EQ(m.mesh.m_deleted_faces.size(), c.collapsed ? 2u : 0u);
    if (c.collapsed) expect_twinned(m.mesh);
  }
}

TEST(MeshDoctorDegeneracies, TinyPlaneBorderIsKept) {
  struct Case {
    const char* name;
    bool plane_top;
    bool kept;
  };
  for (const Case& c : {Case{"a tiny plane keeps its border", true, true},
                        Case{"the same triangle inside a free-form surface goes", false, false}}) {
    SCOPED_TRACE(c.name);
    // A three-sided frustum whose top triangle t1 t2 t3 (3, 4, 5) has sides of about 0.0007.
    std::vector<Vec3> points = {{1, 0, 0}, {-0.5, 0.8660254, 0}, {-0.5, -0.8660254, 0}};
    // The base corners are 1.732 apart, so scaling by 0.0004 gives sides of about 0.00069, short
    // enough to be collapsed when they lie inside one surface.
    for (int i = 0; i < 3; ++i)
      points.push_back(points[static_cast<std::size_t>(i)] * 0.0004 + Vec3(0, 0, 1));
    // With 1 the small triangle is a surface of its own and its three edges are a border. With 0
    // it joins free-form surface 0, and the same edges lie inside that surface.
    const int top = c.plane_top ? 1 : 0;
    ZipMesh m(fold_source(points,
                          {{{3, 4, 5}, top},
                           {{0, 2, 1}, 0},
                           {{0, 1, 4}, 0},
                           {{0, 4, 3}, 0},
                           {{1, 2, 5}, 0},
                           {{1, 5, 4}, 0},
                           {{2, 0, 3}, 0},
                           {{2, 3, 5}, 0}},
                          {0}));
    ASSERT_TRUE(m.build_ok);
    expect_twinned(m.mesh);
    EXPECT_TRUE(m.doctor.remove_degeneracies());
    EXPECT_EQ(m.mesh.m_deleted_halfedges.empty(), c.kept);
  }
}

TEST(MeshDoctorDegeneracies, TwoEdgeFaces) {
  {
    SCOPED_TRACE("both sides twinned: the face goes and its neighbours are joined");
    DequeMesh mesh;
    make_lens_tetrahedron(mesh);
    MeshDoctor doctor;
    doctor.set_mesh(&mesh);
    // The face with two edges is the last one in the mesh, so its id is the face count less one.
    const int lens = static_cast<int>(mesh.m_faces.size()) - 1;
    EXPECT_TRUE(doctor.remove_degeneracies());
    EXPECT_TRUE(mesh.is_face_id_deleted(lens));
    expect_twinned(mesh);
  }
  {
    SCOPED_TRACE("an open side: the pass fails instead of reading the missing twin");
    DequeMesh mesh;
    make_lens_tetrahedron(mesh);
    MeshDoctor doctor;
    doctor.set_mesh(&mesh);
    DequeHalfedge* side = mesh.m_faces.back().first;
    // Both pointers are cleared, so that the edge is open as seen from either face and no
    // one-sided twin remains.
    side->twin->twin = nullptr;
    side->twin = nullptr;
    EXPECT_FALSE(doctor.remove_degeneracies());
  }
}

TEST(MeshDoctorThinTriangles, SliverApexAndPairedSlivers) {
  struct Case {
    double height;
    bool sliver;
  };
  for (const Case& c : {Case{0.00099999999, false}, Case{0.0009, true}}) {
    SCOPED_TRACE(c.height);
    // The base is the longest edge, 0-1, with length 2. Vertex 2 lies above its middle, so its
    // distance from the base is exactly c.height.
    ZipMesh m({{0, 0, 0}, {2, 0, 0}, {1, c.height, 0}}, {{0, 1, 2}});
    DequeVertex* apex = nullptr;
    DequeHalfedge* base = nullptr;
    double distance = 0.0;
    EXPECT_EQ(m.doctor.find_sliver_apex(&face(m.mesh, 0), apex, base, distance), c.sliver);
    if (c.sliver) {
      EXPECT_EQ(apex->id, 2);
      // The base is handed back as the halfedge opposite the apex, here the first one of the face,
      // 0 -> 1.
      EXPECT_EQ(base, first(m, 0));
    }
  }
  {
    SCOPED_TRACE("two slivers on each other");
    // The same thin triangle twice in opposite order on two surfaces: the slivers cover each
    // other, so both can go with all six halfedges and no hole is left.
    ZipMesh m(
        fold_source({{0, 0, 0}, {2, 0, 0}, {1, 0.0005, 0}}, {{{0, 1, 2}, 0}, {{1, 0, 2}, 1}}));
    ASSERT_TRUE(m.build_ok);
    EXPECT_EQ(m.doctor.resolve_sliver(first(m, 0), 0.0005), 0);
    EXPECT_EQ(m.mesh.m_deleted_faces, (std::set<int>{0, 1}));
    EXPECT_EQ(m.mesh.m_deleted_halfedges.size(), 6u);
  }
}

TEST(MeshDoctorThinTriangles, SliverInAClosedPartIsFlipped) {
  // A double pyramid on free-form surface 0 whose ring edge A -> B carries the sliver
  // (A, B, E), E lying 0.0005 outside the middle of A-B.
  const double off = 0.0005 / std::sqrt(2.0);
  ZipMesh m(fold_source({{0, 0, 1},
                         {0, 0, -1},
                         {1, 0, 0},
                         {0, 1, 0},
                         {-1, 0, 0},
                         {0, -1, 0},
                         {0.5 + off, 0.5 + off, 0}},
                        {{{0, 2, 6}, 0},
                         {{0, 6, 3}, 0},
                         {{0, 3, 4}, 0},
                         {{0, 4, 5}, 0},
                         {{0, 5, 2}, 0},
                         {{2, 3, 6}, 0},
                         {{1, 3, 2}, 0},
                         {{1, 4, 3}, 0},
                         {{1, 5, 4}, 0},
                         {{1, 2, 5}, 0}},
                        {0}));
  ASSERT_TRUE(m.build_ok);
  expect_twinned(m.mesh);
  EXPECT_TRUE(m.doctor.remove_all_thin_triangles());
  expect_twinned(m.mesh);
  // Deleted faces stay in m_faces and are only marked by id, so the size of the container would
  // not give the number of faces left.
  int live = 0;
  for (const DequeFace& f : m.mesh.m_faces) {
    if (m.mesh.is_face_deleted(&f)) continue;
    ++live;
    DequeVertex* apex = nullptr;
    DequeHalfedge* base = nullptr;
    double distance = 0.0;
    EXPECT_FALSE(m.doctor.find_sliver_apex(&f, apex, base, distance)) << f.id;
  }
  // The part starts with ten faces and must end with ten: a flip trades the two triangles on the
  // long edge for two others, whereas a plain removal would lower the count.
  EXPECT_EQ(live, 10);
}

}  // namespace
}  // namespace KestGeometryTest
