#pragma once
// Small part meshes for the half-edge query and ring tests: faces given as vertex loops
// (holes included), odd topologies that the solid builder cannot make (three faces on one
// edge, a two-edge face, a mis-oriented pair, two bodies sharing a corner) and a lookup of
// half-edges by their end vertices.

#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"

namespace KestGeometryTest {

using KestGeometry::DequeHalfedge;
using KestGeometry::DequeMesh;
using KestGeometry::Vec3;

struct FixtureFace {
  std::vector<int> outer;               // point indices, counter-clockwise seen from outside
  std::vector<std::vector<int>> holes;  // inner loops, clockwise seen from outside
  int surface = 0;                      // index of a plane surface (made as needed)
};

struct FixtureOptions {
  // Pair a half-edge with the opposite one when each direction of the edge occurs once;
  // edges used more often (or only one way) keep null twins.
  bool pair_twins = true;
  int state = 0;  // m_state; 0 or less also fills the outgoing lists
};

// Builds the faces into the empty `mesh`: one vertex per point (planar u, v = x, y), plane
// surfaces 0 .. the largest index named (each the plane of its first face), faces with the
// Newell normal of their outer loop, loops linked by next/prev, outgoing half-edges set.
void build_faces(DequeMesh& mesh, const std::vector<Vec3>& points,
                 const std::vector<FixtureFace>& faces, const FixtureOptions& options = {});

// One face with the given outer loop and no twins.
void build_polygon(DequeMesh& mesh, const std::vector<Vec3>& points);

// The `nth` half-edge (in id order) from vertex `from` to vertex `to`, or null.
DequeHalfedge* find_halfedge(DequeMesh& mesh, int from, int to, int nth = 0);

// Square (0,0)-(4,0)-(4,4)-(0,4) in z = 0 with one or two square holes: vertices 4-7 round
// (1,1)-(2,2), vertices 8-11 round (2.5,2.5)-(3.5,3.5). One face, open (no twins).
void make_quad_with_hole(DequeMesh& mesh, int hole_count = 1);

// Unit cube [0,1]^3 and cube [1,2]^3 as one closed mesh of quads sharing the vertex at
// (1,1,1), whose id is returned; its outgoing half-edge lies on the first cube.
int make_two_cubes_sharing_corner(DequeMesh& mesh);

// Unit cube [0,1]^3 (vertices 0-7, faces 0-5) and box [1,2]x[0,1]^2 (vertices 8-15, faces
// 6-11) as one mesh of quads; the boxes touch on x = 1 but share no vertex. Vertex i of
// either box is the builder's corner ix + 2 iy + 4 iz.
void make_two_touching_boxes(DequeMesh& mesh);

// The solid builder's tetrahedron (vertices 0-3) with a fin triangle 1 -> 0 -> 4 on the edge
// between vertices 0 and 1: three faces on one edge, whose half-edges keep null twins.
void make_tetrahedron_with_fin(DequeMesh& mesh);

// The solid builder's tetrahedron with the edge between vertices 0 and 1 doubled by a face of
// two half-edges, twinned with both triangles: a closed mesh in which vertex 0 has two
// outgoing half-edges to vertex 1. The two-edge face is the last face.
void make_lens_tetrahedron(DequeMesh& mesh);

// Triangles 0 -> 1 -> 2 (normal +z) and 0 -> 1 -> 3 (normal -z, the mis-oriented one) whose
// half-edges 0 -> 1 are linked as twins although they run the same way.
void make_mis_oriented_pair(DequeMesh& mesh);

// Pentagons above and below the x axis sharing the collinear edges 0 -> 1 -> 2
// ((0,0), (1,0), (2,0)): face 0 is 0-1-2-3-4, face 1 is 2-1-0-5-6. Vertex 1 is a plain
// collinear vertex between the two faces.
void make_collinear_pentagons(DequeMesh& mesh);

}  // namespace KestGeometryTest
