#pragma once
// Small part meshes for the collapse, partner topology and move-test tests: boxes touching
// face to face with partner faces, related edges and partner vertices; valence-two vertices
// between faces; a vertex that ends a zero-length edge; a cylinder whose mantle has several
// rows of quadrilaterals. KernelFixtures.h and HalfedgeFixtures.h hold the others.

#include <utility>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/KernelFixtures.h"

namespace KestGeometryTest {

// Axis-aligned boxes (low corner, high corner) built into the empty `mesh` as quads, one body
// after the other: corner (ix, iy, iz) of box b is vertex 8 b + ix + 2 iy + 4 iz, side s of
// box b is face 6 b + s in make_box's order (bottom, top, front, back, left, right). Every
// two faces of different boxes that cover the same rectangle face to face become partners;
// their coincident antiparallel half-edges are related and their coincident vertices
// partners.
void make_partnered_boxes(KestGeometry::DequeMesh& mesh,
                          const std::vector<std::pair<Vec3, Vec3>>& boxes, int state = 0);

// Links faces `a` and `b` as partners, relates their coincident antiparallel half-edges and
// makes their coincident vertices partners.
void partner_faces(KestGeometry::DequeMesh& mesh, int a, int b);

// Tetrahedron 0 (0,0,0), 1 (1,0,0), 2 (0,1,0), 3 (0,0,1) whose edge 0-1 carries vertex 4 at
// (0.5,0,0) on one side only: face 1 is 0 -> 4 -> 1 -> 3, and the sliver triangle 0 -> 1 -> 4
// (face 4) lies between it and face 0 (0 -> 2 -> 1). Vertex 4 has valence two. Closed.
LoopSolid make_sliver_on_edge();

// The unit cube with quadrilateral sides whose top and back faces run through the corner
// (1,1,1), vertex 6, twice: top 4 -> 5 -> 6 -> 6 -> 7, back 3 -> 7 -> 6 -> 6 -> 2; their two
// half-edges 6 -> 6 are twins. Faces: 0 bottom, 1 top, 2 front, 3 back, 4 left, 5 right.
LoopSolid make_zero_length_loop_cube();

// Cylinder around the z axis from z = 0 to z = height whose mantle has `rows` rows of
// `segments` quadrilaterals on one Cylinder surface (index 2; caps 0 bottom and 1 top, one
// polygon each). Ring r (z = height r / rows) holds vertices r segments .. r segments +
// segments - 1, the first on +x. Faces: 0 bottom cap, 1 top cap, then the quads row by row.
LoopSolid make_stacked_cylinder(double radius, double height, int segments, int rows);

// make_zero_length_edge_cube with every face fanned into triangles and vertex 8 merged into
// vertex 6 afterwards (vertex 8 deleted, its half-edges start at 6): the triangles
// 4 -> 6 -> 6 (top) and 3 -> 6 -> 6 (back) hold the twin half-edges 6 -> 6. Closed.
void make_zero_length_triangles(KestGeometry::DequeMesh& mesh, int state = 0);

// make_lens_tetrahedron whose two-edge face carries a dangling edge to vertex 4 at
// (0.5, -0.5, -0.5): the face runs 1 -> 0 -> 4 -> 0. Closed.
void make_spiked_lens_tetrahedron(KestGeometry::DequeMesh& mesh);

// Two copies of make_collinear_pentagons lying on each other in one open mesh: vertices
// 0-6 and 7-13, faces 0-1 (surface 0) and 2-3 (surface 1). The half-edges along the x axis of
// one copy are related to those of the other running the other way, and the vertices on the
// axis are partners. Vertices 1 and 8 have valence two.
void make_coincident_pentagons(KestGeometry::DequeMesh& mesh);

// Live element counts.
struct LiveCounts {
  std::size_t vertices = 0;
  std::size_t halfedges = 0;
  std::size_t faces = 0;
  bool operator==(const LiveCounts& o) const {
    return vertices == o.vertices && halfedges == o.halfedges && faces == o.faces;
  }
};
LiveCounts live_counts(const KestGeometry::DequeMesh& mesh);

}  // namespace KestGeometryTest
