#pragma once
// Small part meshes for the kernel tests, built from loops of point indices with any
// surfaces (so also from the solid builder's shapes): closed solids with holes, degenerate
// configurations, and the lookups the tests use to reach their elements. HalfedgeFixtures.h
// has the open and non-manifold ones (three faces on one edge, a two-edge face, a
// mis-oriented pair, two cubes sharing a corner).
//
// Loops run counter-clockwise seen from outside (holes the other way). Unless said
// otherwise every face lies on its own plane surface.

#include <array>
#include <string>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace KestGeometryTest {

struct LoopFace {
  std::vector<int> loop;                // outer loop, indices into LoopSolid::points
  std::vector<std::vector<int>> holes;  // inner loops
  int surface = 0;
};

struct LoopSolid {
  std::string name;
  std::vector<Vec3> points;
  std::vector<LoopFace> faces;
  std::vector<KestGeometry::AnalyticalSurfaceData> surfaces;
  // Twin links made after the automatic pairing: {face, position in its outer loop, face,
  // position}. The automatic pairing links a half-edge only with the single half-edge
  // running the other way, and only when no other half-edge runs its own way.
  std::vector<std::array<int, 4>> twins;
};

LoopSolid to_loop_solid(const TestSolid& body);

// Builds `body` into the empty `mesh` as build_deque_mesh does, inner loops included.
void build_loop_mesh(const LoopSolid& body, KestGeometry::DequeMesh& mesh,
                     const BuildOptions& options = {});

// The first live half-edge from vertex `from` to vertex `to`; null if none.
KestGeometry::DequeHalfedge* find_edge(KestGeometry::DequeMesh& mesh, int from, int to);
// The half-edge at `position` of the outer loop of face `face` (counted from `first`).
KestGeometry::DequeHalfedge* loop_edge(KestGeometry::DequeMesh& mesh, int face, int position);

// Corners on the six half axes at distance 1 (0 +x, 1 -x, 2 +y, 3 -y, 4 +z, 5 -z); eight
// triangles, each on its own plane. Every vertex has valence 4.
TestSolid make_octahedron();

// Flat open fan in the plane z = 0 on one plane surface: centre vertex 0 at the origin and
// one rim vertex per arm (ids 1..n, arm i along the angle 2 pi (i - 1) / n with the given
// length), triangles (0, i, i + 1). The centre's ring is closed, the rim is open.
LoopSolid make_vertex_fan(const std::vector<double>& arm_lengths);

// Plate [0, 4] x [0, 4] x [0, 1] with a through hole whose cross-section is `hole`
// (counter-clockwise, inside the plate). Points: outer bottom 0..3, outer top 4..7, then the
// hole's bottom ring and its top ring. Faces: 0 top (one inner loop), 1 bottom (one inner
// loop), 2..5 outer walls, then one wall per hole edge. Closed.
LoopSolid make_holed_plate(const std::vector<KestMath::Vec2d>& hole);
// The plate with the square hole [1, 3] x [1, 3]: hole bottom ring 8..11, top ring 12..15.
LoopSolid make_square_hole_plate();

// Open face 0 -> 1 -> 2 -> 3 -> 2 -> 0 in the plane z = 0: the half-edge 2 -> 3 is followed by
// its own twin 3 -> 2 (a spike to vertex 3).
LoopSolid make_spike_face();

// Unit cube with quadrilateral sides whose corner (1,1,1) is held twice, by vertices 6 and 8:
// the top face 4 -> 5 -> 6 -> 8 -> 7 and the back face 3 -> 7 -> 8 -> 6 -> 2 carry the
// zero-length edge 6-8. Faces: 0 bottom, 1 top, 2 front, 3 back, 4 left, 5 right. Closed.
LoopSolid make_zero_length_edge_cube();

// Tetrahedron O 0, T 1, C 2 = (0,1,0), D 3 whose edge T-O was split by vertex 4 placed on C:
// face 0 is the quadrilateral 0 -> 2 -> 1 -> 4, face 1 is 0 -> 4 -> 1 -> 3. The corner C of
// face 0 coincides with the new vertex. Closed.
LoopSolid make_collapsed_corner_quad();

}  // namespace KestGeometryTest
