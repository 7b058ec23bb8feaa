/*
 * Checks how a half-edge mesh is built from points, triangles and surface descriptions. The tests
 * feed a small triangle set to build() and follow the resulting pointers: face to half-edge, next
 * and prev round the loop, twin across the edge, vertex to outgoing half-edge. Closed and open
 * sets are covered, then zero normals, bad indices and repeated use of one mesh object. A bad
 * vertex index fails the whole build, whereas a bad surface index only leaves that face without a
 * surface.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "KestGeometry/tests/support/TestMeshes.h"
#include "electrics/src/VirtualNets/VirtualNetMesh.h"

namespace {

using KestElectrics::VirtualNetMesh;
using KestGeometry::kest_Face;
using KestGeometry::kest_Halfedge;
using KestGeometry::kest_Triangle;
using KestGeometry::Vec3;

// triangle_surfaces runs parallel to triangles: entry k is an index into surfaces for triangle k.
// The lists may differ in length, which one test below uses.
struct TriangleSet {
  std::vector<Vec3> points;
  std::vector<kest_Triangle> triangles;
  std::vector<int> triangle_surfaces;
  std::vector<KestGeometry::BrepSurfaceData> surfaces;
};

// The solid's triangle faces as a virtual-net description (one surface per face's plane).
TriangleSet from_solid(const KestGeometryTest::TestSolid& solid) {
  TriangleSet set;
  set.points = solid.points;
  for (const auto& s : solid.surfaces) set.surfaces.emplace_back(s);
  for (const auto& f : solid.faces) {
    // Takes just the first three corners of a loop, so the solid must have triangular faces; a
    // polygon would lose its remaining corners.
    set.triangles.push_back({f.loop[0], f.loop[1], f.loop[2]});
    set.triangle_surfaces.push_back(f.surface);
  }
  return set;
}

TriangleSet tetrahedron() { return from_solid(KestGeometryTest::make_tetrahedron()); }

bool build(VirtualNetMesh& mesh, const TriangleSet& s) {
  return mesh.build(s.points, s.triangles, s.triangle_surfaces, s.surfaces);
}

bool finite(const Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

TEST(VirtualNetMeshBuild, ClosedSolidGetsLinkedLoopsTwinsAndOutwardNormals) {
  const TriangleSet s = tetrahedron();
  VirtualNetMesh mesh;
  ASSERT_TRUE(build(mesh, s));
  ASSERT_EQ(mesh.vertices.size(), 4u);
  ASSERT_EQ(mesh.faces.size(), 4u);
  ASSERT_EQ(mesh.halfedges.size(), 12u);  // closed: every edge once in each direction
  ASSERT_EQ(mesh.surfaces.size(), s.surfaces.size());
  // A point inside the solid. A normal points outwards when its dot product with the vector from
  // here to a corner of the face is positive.
  const Vec3 centre(0.25, 0.25, 0.25);
  for (std::size_t k = 0; k < mesh.faces.size(); ++k) {
    SCOPED_TRACE("face " + std::to_string(k));
    const kest_Face& f = mesh.faces[k];
    EXPECT_EQ(f.id, static_cast<int>(k));
    ASSERT_EQ(f.triangles.size(), 1u);
    EXPECT_EQ(f.triangles[0], s.triangles[k]);
    EXPECT_EQ(f.surface, s.triangle_surfaces[k]);
    EXPECT_EQ(f.type, s.surfaces[static_cast<std::size_t>(f.surface)].type);
    EXPECT_EQ(f.attribute, 0);
    EXPECT_EQ(f.partner, -1);
    EXPECT_NEAR(f.normal.length(), 1.0, 1e-12);
    EXPECT_GT(
        Vec3::dot(f.normal,
                  mesh.vertices[static_cast<std::size_t>(s.triangles[k][0])].position - centre),
        0.0);
    // The loop h0 -> h1 -> h2 with origins at the triangle's corners.
    const kest_Halfedge* h = f.halfedge;
    // Three steps along next must visit the triangle's corners in order and end at the starting
    // half-edge, which is checked after the loop. The twin starts where this half-edge ends and
    // belongs to a neighbouring face.
    for (int corner = 0; corner < 3; ++corner) {
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(h->face, &f);
      EXPECT_EQ(h->origin->id, s.triangles[k][static_cast<std::size_t>(corner)]);
      EXPECT_EQ(h->next->prev, h);
      ASSERT_NE(h->twin, nullptr);
      EXPECT_EQ(h->twin->twin, h);
      EXPECT_EQ(h->twin->origin, h->next->origin);
      EXPECT_NE(h->twin->face, &f);
      h = h->next;
    }
    EXPECT_EQ(h, f.halfedge);
  }
  for (std::size_t i = 0; i < mesh.halfedges.size(); ++i)
    EXPECT_EQ(mesh.halfedges[i].id, static_cast<int>(i));
}

// Several triangles meet at a vertex but it stores one half-edge, so each later triangle replaces
// the earlier choice. The test works out the expected one from the triangle list alone.
TEST(VirtualNetMeshBuild, LastTriangleAtAVertexGivesItsOutgoingHalfedge) {
  const TriangleSet s = tetrahedron();
  VirtualNetMesh mesh;
  ASSERT_TRUE(build(mesh, s));
  for (std::size_t v = 0; v < mesh.vertices.size(); ++v) {
    // The last triangle using vertex v, and v's corner in it.
    int last = -1;
    int corner = -1;
    // No early exit: later matches overwrite earlier ones, leaving the last triangle that uses v.
    for (std::size_t k = 0; k < s.triangles.size(); ++k) {
      for (int c = 0; c < 3; ++c) {
        if (s.triangles[k][static_cast<std::size_t>(c)] == static_cast<int>(v)) {
          last = static_cast<int>(k);
          corner = c;
        }
      }
    }
    ASSERT_GE(last, 0);
    const kest_Halfedge* expected = mesh.faces[static_cast<std::size_t>(last)].halfedge;
    // A face's first half-edge leaves corner 0, so as many steps along next as the corner's index
    // reach the one leaving v.
    for (int c = 0; c < corner; ++c) expected = expected->next;
    EXPECT_EQ(mesh.vertices[v].halfedge, expected) << "vertex " << v;
    EXPECT_EQ(mesh.vertices[v].halfedge->origin, &mesh.vertices[v]);
  }
}

TEST(VirtualNetMeshBuild, EdgeUsedOnceLeavesAReversedHalfedgeWithoutFaceOrLoop) {
  TriangleSet s;
  s.points = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)};
  s.triangles = {{0, 1, 2}};
  s.triangle_surfaces = {0};
  s.surfaces.emplace_back(KestGeometryTest::plane_through(Vec3(), Vec3(0, 0, 1)));
  VirtualNetMesh mesh;
  ASSERT_TRUE(build(mesh, s));
  // Three half-edges of the triangle plus one reversed partner for each of its open edges.
  ASSERT_EQ(mesh.halfedges.size(), 6u);
  // Made in the order 0->1, 1->2, 2->0, then the reversed pairs 1->0, 2->1, 0->2.
  const kest_Halfedge* h0 = mesh.faces[0].halfedge;
  EXPECT_EQ(h0, &mesh.halfedges[0]);
  EXPECT_EQ(h0->next, &mesh.halfedges[1]);
  EXPECT_EQ(h0->next->next, &mesh.halfedges[2]);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(mesh.halfedges[i].origin, &mesh.vertices[i]);
    EXPECT_EQ(mesh.halfedges[i].twin, &mesh.halfedges[i + 3]);
  }
  // The link is one-way: half-edge 0 has half-edge 3 as twin, but 3 has no twin, origin or next.
  // Code that crosses an open edge must test these pointers before following them.
  for (std::size_t i = 3; i < 6; ++i) {
    const kest_Halfedge& r = mesh.halfedges[i];
    EXPECT_EQ(r.face, nullptr);
    EXPECT_EQ(r.origin, nullptr);
    EXPECT_EQ(r.next, nullptr);
    EXPECT_EQ(r.twin, nullptr);
  }
  EXPECT_EQ(mesh.faces[0].normal, Vec3(0, 0, 1));
}

// Twins are found by direction: the first triangle runs the diagonal as 2 -> 0, the second as 0 ->
// 2, so neither needs an extra reversed half-edge.
TEST(VirtualNetMeshBuild, TrianglesSharingAnEdgeInOppositeDirectionsAreTwins) {
  TriangleSet s;
  s.points = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0)};
  s.triangles = {{0, 1, 2}, {0, 2, 3}};  // the diagonal 0-2 runs both ways
  s.triangle_surfaces = {0, 0};
  s.surfaces.emplace_back(KestGeometryTest::plane_through(Vec3(), Vec3(0, 0, 1)));
  VirtualNetMesh mesh;
  ASSERT_TRUE(build(mesh, s));
  const kest_Halfedge* h2 = mesh.faces[0].halfedge->prev;  // 2 -> 0
  const kest_Halfedge* g0 = mesh.faces[1].halfedge;        // 0 -> 2
  EXPECT_EQ(h2->twin, g0);
  EXPECT_EQ(g0->twin, h2);
  EXPECT_EQ(mesh.halfedges.size(), 10u);  // 4 boundary edges and the diagonal, both ways
}

// A degenerate triangle gets the zero normal, never a NaN one; the rest of the mesh is built.
TEST(VirtualNetMeshBuild, DegenerateTrianglesGetAZeroNormal) {
  struct Case {
    const char* name;
    std::vector<Vec3> points;
    kest_Triangle triangle;
  };
  // In the last case the cross product needs 1e200 * 1e200 = 1e400, beyond the range of a double.
  // It becomes infinite, and dividing it by its infinite length would give NaN.
  const std::vector<Case> cases = {
      {"collinear corners", {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(2, 0, 0)}, {0, 1, 2}},
      {"coincident corners", {Vec3(1, 1, 1), Vec3(1, 1, 1), Vec3(0, 1, 0)}, {0, 1, 2}},
      {"repeated vertex", {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)}, {0, 1, 1}},
      {"all corners one point", {Vec3(3, 3, 3), Vec3(3, 3, 3), Vec3(3, 3, 3)}, {0, 1, 2}},
      {"overflowing cross product",
       {Vec3(0, 0, 0), Vec3(1e200, 0, 0), Vec3(0, 1e200, 0)},
       {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TriangleSet s;
    s.points = c.points;
    // The added point has index 3 in each case and carries a second triangle, which shows that a
    // zero normal does not stop the build.
    s.points.push_back(Vec3(0, 0, 5));
    s.triangles = {c.triangle, {0, 1, 3}};
    s.triangle_surfaces = {0, 0};
    s.surfaces.emplace_back(KestGeometryTest::plane_through(Vec3(), Vec3(0, 0, 1)));
    VirtualNetMesh mesh;
    ASSERT_TRUE(build(mesh, s));
    ASSERT_EQ(mesh.faces.size(), 2u);
    EXPECT_TRUE(finite(mesh.faces[0].normal));
    EXPECT_EQ(mesh.faces[0].normal, Vec3());
  }
}

TEST(VirtualNetMeshBuild, UnknownVertexIndexLeavesTheMeshEmpty) {
  // The tetrahedron has vertices 0 to 3, so 4 is one past the end and -1 lies below the range.
  for (const kest_Triangle& bad : {kest_Triangle{0, 1, 4}, kest_Triangle{-1, 1, 2}}) {
    SCOPED_TRACE(std::to_string(bad[0]) + "," + std::to_string(bad[2]));
    TriangleSet s = tetrahedron();
    s.triangles.push_back(bad);
    s.triangle_surfaces.push_back(0);
    VirtualNetMesh mesh;
    // A successful build comes first, so that the mesh has contents to lose. The bad triangle is
    // the fifth, after four valid ones, and the failed build must leave neither the old mesh nor a
    // partial new one.
    ASSERT_TRUE(build(mesh, tetrahedron()));
    EXPECT_FALSE(build(mesh, s));
    EXPECT_TRUE(mesh.empty());
    EXPECT_TRUE(mesh.faces.empty());
    EXPECT_TRUE(mesh.halfedges.empty());
    EXPECT_TRUE(mesh.surfaces.empty());
  }
}

// Covers an index beyond the list, a negative index and a missing entry. The build still succeeds,
// and these faces get surface -1 and the type Unset.
TEST(VirtualNetMeshBuild, MissingOrUnknownSurfaceGivesNoSurface) {
  TriangleSet s = tetrahedron();
  s.triangle_surfaces = {0, 99, -3};  // the fourth triangle has no entry
  VirtualNetMesh mesh;
  ASSERT_TRUE(build(mesh, s));
  EXPECT_EQ(mesh.faces[0].surface, 0);
  for (std::size_t k = 1; k < 4; ++k) {
    EXPECT_EQ(mesh.faces[k].surface, -1) << k;
    EXPECT_EQ(mesh.faces[k].type, KestGeometry::Unset) << k;
  }
}

TEST(VirtualNetMeshBuild, RebuildReplacesAndClearEmpties) {
  VirtualNetMesh mesh;
  ASSERT_TRUE(build(mesh, from_solid(KestGeometryTest::make_cube())));
  EXPECT_EQ(mesh.faces.size(), 12u);
  // Going from 12 faces to 4 shows leftovers: appending instead of replacing would give 16.
  ASSERT_TRUE(build(mesh, tetrahedron()));
  EXPECT_EQ(mesh.faces.size(), 4u);
  EXPECT_EQ(mesh.vertices.size(), 4u);
  EXPECT_EQ(mesh.halfedges.size(), 12u);
  mesh.clear();
  EXPECT_TRUE(mesh.empty());
  EXPECT_TRUE(mesh.faces.empty() && mesh.halfedges.empty() && mesh.surfaces.empty());
}

}  // namespace
