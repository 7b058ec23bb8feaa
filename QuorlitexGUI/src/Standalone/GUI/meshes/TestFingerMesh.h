#pragma once
// The tip of the standard test finger (EN 61032) as a closed triangle mesh with its nine
// analytic surfaces, copied by the virtual-net tool.

#include <array>
#include <vector>

#include "KestGeometry/src/DequeMesh/Surfaces/AnalyticalSurfaceData.h"

namespace quorlitex {

struct TestFingerMesh {
  std::vector<KestMath::Vec3Prototype<double>> vertices;  // millimetres
  std::vector<std::array<int, 3>> triangles;              // grouped by surface, outward
  std::vector<int> triangle_surfaces;                     // surface index per triangle
  std::vector<KestGeometry::AnalyticalSurfaceData> surfaces;
};

// Along +X, spherical tip at the origin, flat end face at x = 26.5: 187 vertices and 370
// triangles on the surfaces 0, 1 (edge cylinders R2), 2 (shank cone), 3, 5 (wedge flanks), 4, 8
// (tip sphere halves), 6 (end face) and 7 (body cylinder R6).
TestFingerMesh build_test_finger_mesh();

}  // namespace quorlitex
