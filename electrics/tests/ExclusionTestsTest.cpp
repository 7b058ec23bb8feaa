/*
 * Checks when edges, faces and vertices rule each other out as creepage partners, and what each
 * verdict leaves in the memos. The meshes are plain boxes, and their elements are looked up by
 * coordinates, so no test depends on how ids are numbered. The exclusion calls fill the memos as
 * they run, so cases build fresh objects, and an unchanged memo size after a repeated call
 * indicates that the answer came from the cache. Some verdicts are stored on both partners, others
 * on one or on neither.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/CompactFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "electrics/src/Creepage/Graph/CreepageEdge.h"
#include "electrics/src/Creepage/Graph/CreepageFace.h"
#include "electrics/src/Creepage/Graph/CreepageVertex.h"
#include "electrics/tests/support/CompactLookup.h"

namespace {

using namespace KestElectrics;
using ElectricsTest::face_with;
using ElectricsTest::halfedge_between;
using ElectricsTest::vertex_at;
using KestGeometry::KestMesh;
using KestGeometry::Vec3;
using KestGeometryTest::FaceStyle;

const std::map<int, int> kNoElectricEdges;

// The cached bit for an id: -1 absent, 0 excluded, 1 candidate.
int cached(const IdBitMemo& memo, int id) { return memo.lookup(id).cached; }

// Unit cube A and a unit cube B above it at height 1 + gap; polygon faces.
KestMesh two_cubes(double gap, FaceStyle style = FaceStyle::Polygons) {
  KestMesh mesh = KestGeometryTest::make_compact_mesh(
      {KestGeometryTest::make_box(Vec3(0, 0, 0), Vec3(1, 1, 1), style),
       KestGeometryTest::make_box(Vec3(0, 0, 1 + gap), Vec3(1, 1, 2 + gap), style)});
  // Attribute 1 makes the faces insulating; FaceAgainstEdge changes it to 0 and sets a net for its
  // conductive cases.
  for (auto& f : mesh.m_faces) f.attribute = 1;
  return mesh;
}

TEST(EdgeExclusion, TrivialAndSharedFaceCases) {
  const KestMesh mesh = two_cubes(0.5);
  const auto& h = halfedge_between(mesh, Vec3(0, 0, 1), Vec3(1, 0, 1));  // on A's top
  // The two half-edges of an edge have different ids, and the smaller one stands for both.
  const int canonical = std::min(h.id, h.twin->id);
  {
    SCOPED_TRACE("the edge itself: its canonical id is recorded");
    CreepageEdge e(mesh, h.id, 0.4, kNoElectricEdges);
    CreepageEdge twin(mesh, h.twin->id, 0.4, kNoElectricEdges);
    EXPECT_TRUE(e.excludes_edge(mesh, twin, 0.5));
    EXPECT_EQ(cached(e.memo_second(), canonical), 0);
    EXPECT_EQ(e.memo_second().size(), 1u);
  }
  {
    SCOPED_TRACE("an edge of the twin face's loop: the walk records the loop up to it");
    CreepageEdge e(mesh, h.id, 0.4, kNoElectricEdges);
    // The twin lies on A's front face (y = 0); its loop runs (1,0,1) -> (0,0,1) -> (0,0,0).
    const auto& g = halfedge_between(mesh, Vec3(0, 0, 1), Vec3(0, 0, 0));
    ASSERT_EQ(g.face, h.twin->face);
    CreepageEdge o(mesh, g.id, 0.4, kNoElectricEdges);
    EXPECT_TRUE(e.excludes_edge(mesh, o, 0.5));
    // The walk passes two edges, the shared one and g, and records both half-edges of each, hence
    // four entries.
    for (const int id : {h.twin->id, h.id, g.id, g.twin->id})
      EXPECT_EQ(cached(e.memo_second(), id), 0);
    EXPECT_EQ(e.memo_second().size(), 4u);
    // Served from the cache the second time.
    EXPECT_TRUE(e.excludes_edge(mesh, o, 0.5));
    EXPECT_EQ(e.memo_second().size(), 4u);
  }
}

// A's top front edge against B's bottom front edge, `gap` above it and parallel.
TEST(EdgeExclusion, CollinearAndDistantEdges) {
  struct Case {
    const char* name;
    double gap;
    double groove;
    bool excluded;
  };
  // Two limits act here. Parallel edges closer than about 0.01 count as lying on one line and are
  // excluded whatever the groove width. Beyond that an edge is excluded only when it is farther
  // away than the groove width: 0.011 against 0.0109 is excluded, 0.011 against 0.011 is not.
  const Case cases[] = {
      {"lines 0.009 apart", 0.009, 0.5, true},
      {"lines 0.011 apart", 0.011, 0.5, false},
      {"exactly the groove width apart", 0.011, 0.011, false},
      {"farther than the groove width", 0.011, 0.0109, true},
      {"far apart", 3.0, 0.5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KestMesh mesh = two_cubes(c.gap);
    const auto& h = halfedge_between(mesh, Vec3(0, 0, 1), Vec3(1, 0, 1));
    // This direction picks the half-edge on B's bottom face, the one turned towards A's top. The
    // opposite direction would give its twin on B's front face.
    const auto& g = halfedge_between(mesh, Vec3(1, 0, 1 + c.gap), Vec3(0, 0, 1 + c.gap));
    CreepageEdge e(mesh, h.id, 0.4, kNoElectricEdges);
    const CreepageEdge o(mesh, g.id, 0.4, kNoElectricEdges);
    EXPECT_EQ(e.excludes_edge(mesh, o, c.groove), c.excluded);
    EXPECT_EQ(cached(e.memo_second(), g.id), c.excluded ? 0 : 1);
  }
}

TEST(FaceExclusion, FacesFacingEachOther) {
  KestMesh mesh = KestGeometryTest::compact_box_on_plate(FaceStyle::Polygons);
  for (auto& f : mesh.m_faces) f.attribute = 1;
  // The plate's top lies at z = 1, and the box stands on it, spanning 3 to 6 in x and y and 1 to 4
  // in z.
  const int plate_top = face_with(mesh, Vec3(0, 0, 1), Vec3(10, 0, 1), Vec3(10, 10, 1)).id;
  const int box_side = face_with(mesh, Vec3(6, 3, 1), Vec3(6, 6, 1), Vec3(6, 6, 4)).id;
  const int box_top = face_with(mesh, Vec3(3, 3, 4), Vec3(6, 3, 4), Vec3(6, 6, 4)).id;
  const int plate_bottom = face_with(mesh, Vec3(0, 0, 0), Vec3(10, 0, 0), Vec3(10, 10, 0)).id;
  struct Case {
    const char* name;
    int first;
    int second;
    bool excluded;
  };
  const Case cases[] = {
      {"box side over the plate", box_side, plate_top, false},
      {"plate under the box side", plate_top, box_side, false},
      {"parallel faces", box_top, plate_top, true},
      {"the same face", box_side, box_side, true},
      {"box side and plate bottom: the box is behind it", box_side, plate_bottom, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CreepageFace f(mesh, c.first);
    CreepageFace g(mesh, c.second);
    // The same-face case has to use one object under both names, because a second object for that
    // face would have a memo of its own.
    CreepageFace& second = c.first == c.second ? f : g;
    EXPECT_EQ(f.excludes_face(second), c.excluded);
    // Both caches hold the verdict, so the other face answers the same from its cache.
    EXPECT_EQ(cached(second.memo_first(), c.first), c.excluded ? 0 : 1);
    // The entry count is taken before the reverse query, so that a verdict newly stored by it
    // would show.
    const std::size_t entries = second.memo_first().size();
    EXPECT_EQ(second.excludes_face(f), c.excluded);
    EXPECT_EQ(second.memo_first().size(), entries);
  }
}

// Cube A under cube B (gap 1), triangles; B's bottom diagonal against faces of A.
TEST(FaceExclusion, FaceAgainstEdge) {
  struct Case {
    const char* name;
    bool conductive;  // every face conductive, of net 5
    bool below;       // F is A's bottom (normal -z), else A's top (+z)
    bool excluded;
    int edge_verdict;  // cached in the edge's face verdicts
  };
  // B's bottom triangles have the normal -z. A's bottom is turned the same way, so the two cannot
  // face each other and the edge is excluded; A's top, +z, looks towards them and stays a
  // candidate. The insulating flat edge is ruled out without a verdict for the face, so the edge's
  // own memo has no entry, -1.
  const Case cases[] = {
      {"insulating flat edge", false, true, true, -1},
      {"conductive, both faces turned like the face", true, true, true, 0},
      {"conductive, faces turned against the face", true, false, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KestMesh mesh = two_cubes(1.0, FaceStyle::Triangles);
    if (c.conductive) {
      for (auto& f : mesh.m_faces) {
        f.attribute = 0;
        f.partner_key = 5;
      }
    }
    // The diagonal of B's bottom square.
    const KestGeometry::kest_Halfedge* diagonal = nullptr;
    // With a gap of 1, B's bottom lies at z = 2, and an edge there whose ends differ in both x and
    // y can only be the diagonal. Both of its half-edges match and the later one is kept. The
    // coordinates are small whole numbers, so comparing them exactly works.
    for (const auto& h : mesh.m_halfedges) {
      const Vec3& a = h.origin->position;
      const Vec3& b = h.next->origin->position;
      if (a.z == 2 && b.z == 2 && a.x != b.x && a.y != b.y) diagonal = &h;
    }
    ASSERT_NE(diagonal, nullptr);
    const double z = c.below ? 0.0 : 1.0;
    const int face = face_with(mesh, Vec3(0, 0, z), Vec3(1, 0, z), Vec3(1, 1, z)).id;
    CreepageFace f(mesh, face);
    CreepageEdge e(mesh, diagonal->id, 0.4, kNoElectricEdges);
    EXPECT_EQ(f.excludes_edge(e), c.excluded);
    // The face keeps its verdict on the edge in memo_second, and the edge keeps its verdict on the
    // face in memo_first.
    EXPECT_EQ(cached(f.memo_second(), diagonal->id), c.excluded ? 0 : 1);
    EXPECT_EQ(cached(e.memo_first(), face), c.edge_verdict);
  }
  SCOPED_TRACE("an edge of the face itself: excluded, nothing recorded");
  KestMesh mesh = two_cubes(1.0);
  const auto& h = halfedge_between(mesh, Vec3(0, 0, 1), Vec3(1, 0, 1));
  CreepageFace f(mesh, h.face->id);
  CreepageEdge e(mesh, h.id, 0.4, kNoElectricEdges);
  EXPECT_TRUE(f.excludes_edge(e));
  EXPECT_TRUE(f.memo_second().empty());
  EXPECT_TRUE(e.memo_first().empty());
}

TEST(VertexExclusion, VertexBehindTheFacePlane) {
  const KestMesh mesh = two_cubes(1.0);
  const int top = face_with(mesh, Vec3(0, 0, 1), Vec3(1, 0, 1), Vec3(1, 1, 1)).id;
  const int bottom = face_with(mesh, Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0)).id;
  const CreepageFace top_face(mesh, top);
  const CreepageFace bottom_face(mesh, bottom);
  struct Case {
    const char* name;
    Vec3 vertex;
    const CreepageFace* face;
    bool excluded;
  };
  // Only a vertex strictly behind the face, seen along its outward normal, is excluded. The top
  // face looks up, so z = 0 is behind it, while z = 1 on its plane and z = 3 on top of B are not.
  // The bottom face looks down and has (0, 0, 0) on its plane, so the vertex excluded in the first
  // case is kept here.
  const Case cases[] = {
      {"below the top face", {0, 0, 0}, &top_face, true},
      {"on the top face's plane", {0, 0, 1}, &top_face, false},
      {"on the bottom face's plane", {0, 0, 0}, &bottom_face, false},
      {"above the top face", {0, 0, 3}, &top_face, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CreepageVertex v(mesh, vertex_at(mesh, c.vertex).id, kNoElectricEdges);
    EXPECT_EQ(v.excludes_face(*c.face), c.excluded);
    // The vertex stores the verdict under the face's id, for kept faces as well as excluded ones.
    EXPECT_EQ(cached(v.memo(), c.face->face()->id), c.excluded ? 0 : 1);
  }
}

}  // namespace
