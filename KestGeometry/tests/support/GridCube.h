#pragma once
// A cube of edge 10 with finely gridded sides, for measuring and picking at many faces.

#include "KestGeometry/tests/support/TestMeshes.h"

namespace KestGeometryTest {

// A cube from (0, 0, 0) to (10, 10, 10) whose six sides are k x k grids of quads, each split
// into two triangles (12 k^2 faces, normals outward); grid points are shared between sides and
// each side is a plane surface of its own.
TestSolid make_grid_cube(int k);

}  // namespace KestGeometryTest
