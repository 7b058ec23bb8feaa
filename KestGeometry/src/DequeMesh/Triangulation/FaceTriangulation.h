#pragma once
// Triangulation of a closed planar polygon given by its corner points.

#include <vector>

#include "KestGeometry/src/Core/CompactMesh.h"

namespace KestGeometry {

// Triangles of point indices (0-based), counter-clockwise about `normal` when the points run
// counter-clockwise about it: 0 triangulated, 1 every attempt failed, 2 the polygon could
// not be loaded (also for fewer than three points). The output is empty unless the result
// is 0.
int triangulate_polygon(const std::vector<Vec3>& points, const Vec3& normal,
                        std::vector<kest_Triangle>& triangles);

}  // namespace KestGeometry
