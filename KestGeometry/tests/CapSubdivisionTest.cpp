// Curved caps: fan angles, opposite edge pairs, strip rungs, reflex diagonals and the
// triangulation of every sub-face.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "KestGeometry/src/Repairing/CapSubdivision.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/ZipFixtures.h"

namespace KestGeometryTest {
namespace {

using namespace KestGeometry;

void expect_closed(const DequeMesh& mesh) { expect_twinned(mesh, {false, false}); }

// Every live face is a triangle, owns its loop and is listed by its surface; every live
// half-edge's face is live.
void expect_triangulated_faces(const DequeMesh& mesh, std::size_t first_face) {
  for (std::size_t i = first_face; i < mesh.m_faces.size(); ++i) {
    const DequeFace& f = mesh.m_faces[i];
    if (mesh.is_face_deleted(&f)) continue;
    ASSERT_NE(f.first, nullptr) << f.id;
    EXPECT_EQ(f.first->face, &f) << f.id;
    EXPECT_EQ(f.loop_length(), 3) << f.id;
    EXPECT_EQ(mesh.m_surfaces[static_cast<std::size_t>(f.surface)].faces.count(f.id), 1u);
  }
  for (const DequeHalfedge& h : mesh.m_halfedges) {
    if (mesh.is_halfedge_deleted(&h)) continue;
    ASSERT_NE(h.face, nullptr) << h.id;
    EXPECT_FALSE(mesh.is_face_deleted(h.face)) << h.id;
  }
}

PartSourceMesh lifted_open_cube(double lift) {
  TestSolid cube = make_cube(1.0);
  const int corner = cube.faces[0].loop[0];
  const Vec3 n = Vec3::cross(cube.points[static_cast<std::size_t>(cube.faces[0].loop[1])] -
                                 cube.points[static_cast<std::size_t>(corner)],
                             cube.points[static_cast<std::size_t>(cube.faces[0].loop[2])] -
                                 cube.points[static_cast<std::size_t>(corner)])
                     .normalized_or_zero();
  cube.points[static_cast<std::size_t>(corner)] += n * lift;
  cube.faces.erase(cube.faces.begin(), cube.faces.begin() + 2);
  return part_source(cube);
}

TEST(CapSubdivision, LiftedCornerIsClosedByTwoTrianglesOnOneFreeFormSurface) {
  ZipMesh m(lifted_open_cube(0.1));
  ASSERT_TRUE(m.build_ok);
  const std::size_t faces = m.mesh.m_faces.size();
  const std::size_t surfaces = m.mesh.m_surfaces.size();
  EXPECT_EQ(m.zipper.run(), 0);
  std::set<int> new_faces;
  for (std::size_t i = faces; i < m.mesh.m_faces.size(); ++i) {
    if (!m.mesh.is_face_id_deleted(static_cast<int>(i))) new_faces.insert(static_cast<int>(i));
  }
  ASSERT_EQ(new_faces.size(), 2u);
  int holding = 0;
  for (std::size_t i = surfaces; i < m.mesh.m_surfaces.size(); ++i) {
    const BrepSurfaceData& s = m.mesh.m_surfaces[i];
    EXPECT_EQ(s.type, Freeform);
    if (!s.faces.empty()) {
      ++holding;
      EXPECT_EQ(s.faces, new_faces);
    }
  }
  EXPECT_EQ(holding, 1);
  expect_triangulated_faces(m.mesh, faces);
  expect_closed(m.mesh);
}

TEST(CapSubdivision, FanAngleOfClosedAndOpenFans) {
  ZipMesh cube(part_source(make_cube(1.0)));
  const DequeHalfedge& h = cube.mesh.m_halfedges[0];
  // A cube corner: three right angles less the one of h's own face.
  const double angle = vertex_fan_angle(&h);
  EXPECT_GT(angle, 0.0);
  EXPECT_LT(angle, 2.0 * 3.14159265358979323846);
  ZipMesh lone({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  EXPECT_DOUBLE_EQ(vertex_fan_angle(&lone.mesh.m_halfedges[0]), -1.0);
}

TEST(CapSubdivision, OppositeEdgesMatch) {
  struct Case {
    const char* name;
    Vec3 b0;  // the second edge runs from b0 to b1
    Vec3 b1;
    bool match;
  };
  // The first edge runs from (0, 0, 0) to (1, 0, 0).
  const Case cases[] = {
      {"antiparallel across", {1, 0.2, 0}, {0, 0.2, 0}, true},
      {"same way", {0, 0.2, 0}, {1, 0.2, 0}, false},
      {"much shorter", {0.6, 0.2, 0}, {0, 0.2, 0}, false},
      {"offset along by half", {1.5, 0.2, 0}, {0.5, 0.2, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZipMesh m({{0, 0, 0}, {1, 0, 0}, {0.5, -1, 0}, c.b0, c.b1, {0.5, 1, 0}},
              {{0, 1, 2}, {3, 4, 5}});
    OppositeEdgePair pair;
    EXPECT_EQ(match_opposite_edge(m.edge(0, 1), m.edge(3, 4), pair), c.match);
    if (c.match) {
      EXPECT_NEAR(pair.width, 0.2, 1e-12);
      EXPECT_NEAR(pair.shorter, 1.0, 1e-12);
    }
  }
  const auto [distance, along] = point_line_offsets({0, 0, 0}, {1, 0, 0}, {2, 3, 0});
  EXPECT_DOUBLE_EQ(distance, 3.0);
  EXPECT_DOUBLE_EQ(along, 2.0);
}

// One face: a strip of `segments` pieces `step` long and `width` wide, so that opposite
// edges of its long sides pair up; no twins.
struct Strip {
  DequeMesh mesh;
  DequeFace* face = nullptr;
};

void make_strip(Strip& s, int segments, double width, double step = 1.0) {
  DequeMesh& mesh = s.mesh;
  std::vector<DequeVertex*> loop;
  for (int i = 0; i <= segments; ++i) loop.push_back(mesh.add_vertex(i * step, 0, 0));
  for (int i = segments; i >= 0; --i) loop.push_back(mesh.add_vertex(i * step, width, 0));
  s.face = mesh.add_face(-1, 0, 0, Plane, 0);
  const std::size_t n = loop.size();
  std::vector<DequeHalfedge*> edges;
  for (std::size_t i = 0; i < n; ++i) {
    DequeHalfedge* h = mesh.add_halfedge();
    h->origin = loop[i];
    h->face = s.face;
    loop[i]->halfedge = h;
    edges.push_back(h);
  }
  for (std::size_t i = 0; i < n; ++i) {
    edges[i]->next = edges[(i + 1) % n];
    edges[(i + 1) % n]->prev = edges[i];
  }
  s.face->first = edges[0];
  mesh.m_vertex_outgoing.resize(mesh.m_vertices.size());
}

TEST(CapSubdivision, RungsAcrossNarrowStrips) {
  struct Case {
    const char* name;
    double width;
    double step;
    bool rungs;
  };
  // The pairs' median width is the strip's width, their median shorter length the step.
  const Case cases[] = {
      {"median width 0.05", 0.05, 1.0, true},
      {"median width 1, length 3: ratio 3", 1.0, 3.0, false},
      {"median width 1, length 4: ratio 4", 1.0, 4.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Strip s;
    make_strip(s, 4, c.width, c.step);
    std::set<int> used;
    const OppositePairs pairs = find_opposite_edge_pairs(s.face->first, used);
    EXPECT_NEAR(pairs.median_width, c.width, 1e-12);
    EXPECT_NEAR(pairs.median_length, c.step, 1e-12);
    std::vector<DequeHalfedge*> list{s.face->first};
    const std::size_t halfedges = s.mesh.m_halfedges.size();
    cut_narrow_strips(s.mesh, list);
    EXPECT_EQ(s.mesh.m_halfedges.size() > halfedges, c.rungs);
    // The listed half-edges reach every face loop.
    std::set<const DequeFace*> listed;
    for (const DequeHalfedge* h : list) listed.insert(h->face);
    std::set<const DequeFace*> faces;
    for (const DequeHalfedge& h : s.mesh.m_halfedges) faces.insert(h.face);
    EXPECT_EQ(listed, faces);
  }
}

TEST(CapSubdivision, RungsKeepTheReflexDiagonalsListed) {
  // A strip with one reflex-corner diagonal already listed: after the rungs the list still
  // reaches every sub-face.
  Strip s;
  make_strip(s, 6, 0.05);
  DequeHalfedge* first = s.face->first;          // (0,0) -> (1,0)
  DequeHalfedge* back = first->prev;             // (0,w) -> (0,0)
  DequeHalfedge* far = first->next->next->next;  // (3,0) -> (4,0)
  // A diagonal from (3, 0) across to (0, w), standing for a reflex corner's.
  DequeHalfedge* d = s.mesh.add_diagonal(far->origin, far->prev, back->origin, back);
  ASSERT_NE(d, nullptr);
  std::vector<DequeHalfedge*> list{d, d->twin};
  cut_narrow_strips(s.mesh, list);
  ASSERT_GT(list.size(), 2u);
  EXPECT_EQ(list[0], d);
  EXPECT_EQ(list[1], d->twin);
  std::set<const DequeFace*> listed;
  for (const DequeHalfedge* h : list) listed.insert(h->face);
  std::set<const DequeFace*> faces;
  for (const DequeHalfedge& h : s.mesh.m_halfedges) faces.insert(h.face);
  EXPECT_EQ(listed, faces);
}

TEST(CapSubdivision, DiagonalAndRungsLeaveOnlyTriangles) {
  // The strip cut by a diagonal, as a reflex corner would cut it, then by rungs: every
  // sub-face is triangulated, the cap face goes and no live face is left without its loop.
  Strip s;
  make_strip(s, 6, 0.05);
  // The strip's back: one face of the reversed loop twinned with every side of the strip.
  s.face->normal = Vec3(0, 0, 1);
  DequeFace* other = s.mesh.add_face(-1, 0, 0, Plane, 0);
  other->normal = Vec3(0, 0, -1);
  std::vector<DequeHalfedge*> sides;
  for (DequeHalfedge* h = s.face->first;;) {
    sides.push_back(h);
    h = h->next;
    if (h == s.face->first) break;
  }
  std::vector<DequeHalfedge*> backs;
  for (DequeHalfedge* h : sides) {
    DequeHalfedge* b = s.mesh.add_halfedge();
    b->origin = h->next->origin;
    b->face = other;
    b->twin = h;
    h->twin = b;
    backs.push_back(b);
  }
  for (std::size_t i = 0; i < backs.size(); ++i) {
    // Back i runs against side i, so it follows back i + 1.
    DequeHalfedge* next = backs[i == 0 ? backs.size() - 1 : i - 1];
    backs[i]->next = next;
    next->prev = backs[i];
  }
  other->first = backs[0];
  const std::size_t back_faces = s.mesh.m_faces.size();
  DequeHalfedge* first = s.face->first;
  DequeHalfedge* back = first->prev;
  DequeHalfedge* far = first->next->next->next;
  DequeHalfedge* d = s.mesh.add_diagonal(far->origin, far->prev, back->origin, back);
  ASSERT_NE(d, nullptr);
  std::vector<DequeHalfedge*> list{d, d->twin};
  const std::size_t before_rungs = s.mesh.m_halfedges.size();
  cut_narrow_strips(s.mesh, list);
  ASSERT_GT(s.mesh.m_halfedges.size(), before_rungs);
  ASSERT_EQ(triangulate_cap_faces(s.mesh, list, s.face), 0);
  EXPECT_TRUE(s.mesh.is_face_deleted(s.face));
  expect_triangulated_faces(s.mesh, back_faces);
  int live = 0;
  for (std::size_t i = back_faces; i < s.mesh.m_faces.size(); ++i) {
    live += s.mesh.is_face_id_deleted(static_cast<int>(i)) ? 0 : 1;
  }
  EXPECT_EQ(live, 12);  // the strip's 14 corners give 12 triangles
  for (std::size_t i = 0; i < back_faces; ++i) {
    const DequeFace& f = s.mesh.m_faces[i];
    if (s.mesh.is_face_deleted(&f)) continue;
    EXPECT_EQ(&f, other);  // only the back is left of the faces before
    EXPECT_EQ(f.first->face, &f);
  }
}

}  // namespace
}  // namespace KestGeometryTest
