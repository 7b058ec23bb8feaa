#pragma once
// A large cylinder whose caps keep every corner small, for sessions of up to millions of
// triangles.

#include "KestGeometry/tests/support/TestMeshes.h"

namespace KestGeometryTest {

// make_cylinder as triangles, its caps cut into zigzag strips instead of fans: no ring vertex
// has more than six edges, however many segments there are.
TestSolid make_strip_capped_cylinder(double radius, double height, int segments);

}  // namespace KestGeometryTest
