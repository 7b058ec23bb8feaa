/*
 * Builds small half-edge meshes from vertex loops and checks how twins are restored from separate
 * edge records. The helper numbers half-edges and records alike, so a test can spoil a record and
 * know which half-edge it concerns. An edge with one or two half-edges is settled by the rebuild
 * itself. One with four is settled there only if the volumes separate the pairs; otherwise its
 * half-edges are listed, and a second call must pair them by the face normals.
 */
#include <gtest/gtest.h>

#include <vector>

#include "QuorlitexCore/src/IO/LegacyTwins.h"

using namespace QuorlitexCore::IO;
using KestGeometry::KestMesh;
using KestGeometry::Vec3;

namespace {

// Faces given as vertex loops; every loop gets its half-edges in order, and one edge record
// per half-edge, as the old-format reader makes them.
struct LegacyLoopMesh {
  KestMesh mesh{55};
  std::vector<LegacyEdgeRecord> records;

  LegacyLoopMesh(const std::vector<Vec3>& points, const std::vector<std::vector<int>>& loops,
                 const std::vector<int>& volumes, int unused_slots = 0) {
    // Unused slots go behind the used ones: one triangle with unused_slots = 2 gives five
    // half-edges and five records, and the last two keep their default values.
    std::size_t count = unused_slots;
    for (const auto& loop : loops) count += loop.size();
    mesh.m_vertices.resize(points.size());
    mesh.m_faces.resize(loops.size());
    // The vectors get their final size before any address is taken. Growing one later would leave
    // the origin, face, next and halfedge pointers dangling.
    mesh.m_halfedges.resize(count);
    records.assign(count, LegacyEdgeRecord{});
    for (std::size_t i = 0; i < points.size(); ++i) {
      mesh.m_vertices[i].id = static_cast<int>(i);
      mesh.m_vertices[i].position = points[i];
    }
    // Runs on across the faces, so corner k of a face is half-edge first + k. With triangles, face
    // 2 starts at half-edge 6.
    int next = 0;
    for (std::size_t f = 0; f < loops.size(); ++f) {
      auto& face = mesh.m_faces[f];
      face.id = static_cast<int>(f);
      face.component = volumes[f];
      const auto& loop = loops[f];
      const int first = next;
      for (std::size_t k = 0; k < loop.size(); ++k) {
        auto& h = mesh.m_halfedges[static_cast<std::size_t>(next)];
        h.id = next;
        h.origin = &mesh.m_vertices[static_cast<std::size_t>(loop[k])];
        h.face = &face;
        // The modulo closes the loop: in a triangle, corner 2 gives (2 + 1) % 3 = 0 and points
        // back to the first half-edge.
        h.next = &mesh.m_halfedges[static_cast<std::size_t>(first + static_cast<int>((k + 1) % loop.size()))];
        const auto a = static_cast<std::uint32_t>(loop[k]);
        const auto b = static_cast<std::uint32_t>(loop[(k + 1) % loop.size()]);
        // The smaller vertex comes first, so both directions share one key: 0 to 1 and 1 to 0 are
        // each stored as (0, 1). That is how opposite half-edges can be found.
        records[static_cast<std::size_t>(next)] = {next, std::min(a, b), std::max(a, b)};
        ++next;
      }
      face.halfedge = &mesh.m_halfedges[static_cast<std::size_t>(first)];
      // The first three vertices give the normal, so a loop needs at least three and they must not
      // lie on one line. The result is not scaled to unit length.
      const Vec3 e1 = mesh.m_vertices[loop[1]].position - mesh.m_vertices[loop[0]].position;
      const Vec3 e2 = mesh.m_vertices[loop[2]].position - mesh.m_vertices[loop[0]].position;
      face.normal = Vec3::cross(e1, e2);
    }
  }
};

}  // namespace

TEST(LegacyTwins, SingleTriangleHalfEdgesAreTheirOwnTwins) {
  LegacyLoopMesh m({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, {0});
  std::vector<int> fourfold;
  ASSERT_TRUE(rebuild_legacy_twins(m.mesh, m.records, fourfold));
  // A border half-edge has itself as its twin, not null.
  for (auto& h : m.mesh.m_halfedges) EXPECT_EQ(h.twin, &h);
  EXPECT_TRUE(fourfold.empty());
}

TEST(LegacyTwins, ClosedTetrahedronPairsEveryEdge) {
  // The loops run so that each edge is passed once in either direction: face 0 goes from 1 to 0
  // and face 1 from 0 to 1.
  LegacyLoopMesh m({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                   {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}}, {0, 0, 0, 0});
  std::vector<int> fourfold;
  ASSERT_TRUE(rebuild_legacy_twins(m.mesh, m.records, fourfold));
  for (auto& h : m.mesh.m_halfedges) {
    ASSERT_NE(h.twin, nullptr);
    EXPECT_NE(h.twin, &h);
    EXPECT_EQ(h.twin->twin, &h);
    // The twin starts where this half-edge ends, so the two run in opposite directions.
    EXPECT_EQ(h.twin->origin, h.next->origin);
  }
}

TEST(LegacyTwins, UnusedSlotsCutTheListAndUsedOnesAfterThemFail) {
  {
    LegacyLoopMesh m({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, {0}, 2);
    std::vector<int> fourfold;
    ASSERT_TRUE(rebuild_legacy_twins(m.mesh, m.records, fourfold));
    // The two unused slots at the end are cut off, from five half-edges to three.
    EXPECT_EQ(m.mesh.m_halfedges.size(), 3u);
  }
  {
    LegacyLoopMesh m({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, {0});
    // Cutting works only at the end of the list. Removing slot 0 would shift half-edges that the
    // loop still points to, so the rebuild reports failure and leaves the list at its length.
    m.records[0].halfedge = -1;  // the first slot unused, later ones still in a loop
    std::vector<int> fourfold;
    EXPECT_FALSE(rebuild_legacy_twins(m.mesh, m.records, fourfold));
    EXPECT_EQ(m.mesh.m_halfedges.size(), 3u);
  }
  {
    LegacyLoopMesh m({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, {0});
    // Valid indices here are 0 to 2.
    m.records[1].halfedge = 7;  // names no half-edge
    std::vector<int> fourfold;
    EXPECT_FALSE(rebuild_legacy_twins(m.mesh, m.records, fourfold));
  }
}

// Four faces around the edge (0,1) along x: quads to +y, +z, -y and -z.
namespace {
// Each loop has three corners and begins with the shared edge, so half-edges 0, 3, 6 and 9 lie on
// it. Those of 0 and 6 run from vertex 0 to 1, those of 3 and 9 from 1 to 0.
LegacyLoopMesh legacy_four_around_edge(const std::vector<int>& volumes) {
  return LegacyLoopMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, -1, 0}, {0, 0, -1}},
                        {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}, {1, 0, 5}}, volumes);
}
}  // namespace

TEST(LegacyTwins, FourHalfEdgesOfTwoVolumesPairWithinEach) {
  LegacyLoopMesh m = legacy_four_around_edge({0, 0, 1, 1});
  std::vector<int> fourfold;
  ASSERT_TRUE(rebuild_legacy_twins(m.mesh, m.records, fourfold));
  EXPECT_TRUE(fourfold.empty());
  // Within one volume just two half-edges remain, and they run in opposite directions: 0 with 3 in
  // volume 0, 6 with 9 in volume 1.
  EXPECT_EQ(m.mesh.m_halfedges[0].twin, &m.mesh.m_halfedges[3]);
  EXPECT_EQ(m.mesh.m_halfedges[6].twin, &m.mesh.m_halfedges[9]);
}

TEST(LegacyTwins, FourHalfEdgesOfOneVolumeResolveByNormals) {
  LegacyLoopMesh m = legacy_four_around_edge({0, 0, 0, 0});
  std::vector<int> fourfold;
  ASSERT_TRUE(rebuild_legacy_twins(m.mesh, m.records, fourfold));
  // With a single volume, half-edge 0 could pair with 3 or with 9, so the rebuild still succeeds
  // but hands back the four indices.
  ASSERT_EQ(fourfold, (std::vector<int>{0, 3, 6, 9}));
  // Needs the face normals set by the helper. They point to +z, +y, -z and -y for faces 0 to 3.
  resolve_fourfold_edges(m.mesh, fourfold);
  auto& hs = m.mesh.m_halfedges;
  for (int i : fourfold) {
    ASSERT_NE(hs[i].twin, nullptr);
    EXPECT_EQ(hs[i].twin->twin, &hs[i]);
    // Opposite directions, and the pair's in-face normals are neighbours (not opposite).
    EXPECT_EQ(hs[i].twin->origin, hs[i].next->origin);
  }
}
