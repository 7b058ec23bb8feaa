#pragma once
// Fixtures for the build, consolidation, validation, clean-up and snapshot tests: source
// geometry of a part (as the import makes it) and a few part meshes shaped for one pass each.

#include <array>
#include <vector>

#include "KestGeometry/src/Core/PartSourceMesh.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/KernelFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace KestGeometryTest {

// The source geometry the import makes of `body` (every face a triangle) for part `part`.
KestGeometry::PartSourceMesh part_source(const TestSolid& body, int part = 0);

// The same source turned inside out: every triangle wound the other way, normals and plane
// normals negated, curved surfaces flipped.
KestGeometry::PartSourceMesh inside_out(KestGeometry::PartSourceMesh source);

// Triangles (point indices) on one plane surface, with their own normals; tags -1.
KestGeometry::PartSourceMesh triangle_source(const std::vector<Vec3>& points,
                                             const std::vector<std::array<int, 3>>& triangles);

// Ids of the half-edges (in id order) whose twin is null.
std::vector<int> open_halfedges(const KestGeometry::DequeMesh& mesh);

// Bipyramid with apexes (0, 0, +-height) (vertices 0 top, 1 bottom) and an equator of points
// at `radius` and the given angles (radians, ascending; vertices 2, 3, ...). Faces: the top
// triangles (top, ring i, ring i + 1) first, then the bottom ones (bottom, ring i + 1, ring i).
// Every face on free-form surface 0, except the top faces listed in `second_surface`
// (positions in the ring), which go to free-form surface 1. Closed.
LoopSolid make_bipyramid(double radius, double height, const std::vector<double>& angles,
                         const std::vector<int>& second_surface = {});

// Box [0, 4] x [0, 1] x [0, 1] with quadrilateral sides whose two front edges along x carry
// the vertices 8, 9, 10 (bottom, x = 1, 2, 3) and 11, 12, 13 (top). Corner ids as make_box.
// The front face (y = 0, face 2) is the octagon 8 -> 9 -> 10 -> 1 -> 5 -> 13 -> 12 -> 11 ->
// 4 -> 0, starting at vertex 8 so that its start vertex is collinear too. Closed.
LoopSolid make_split_edge_box();

// make_box [0, size]^3 of quadrilaterals whose edge 0 -> 1 carries vertices 8 (size / 3) and
// 9 (2 size / 3), both of valence two. Closed.
LoopSolid make_box_with_two_edge_vertices(double size);

// Open strip of `count` rectangles, each `length` (along y) by `widths[i]` (across), joined
// along their long edges and turned by `bend_degrees` about the shared edge from one to the
// next; each on its own plane. Face i is rectangle i; its loop starts on the edge shared with
// rectangle i - 1 (the outer edge for rectangle 0).
LoopSolid make_faceted_strip(int count, double length, const std::vector<double>& widths,
                             double bend_degrees);

}  // namespace KestGeometryTest
