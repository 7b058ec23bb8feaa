/*
 * Builds a gridded cube side by side, looking up each grid point by its integer coordinates so
 * that neighbouring sides reuse the vertices on their common edges. Integer keys make that match
 * exact, and ids follow the order of first use. For k = 2 this gives 26 points and 48 triangles.
 */
#include "KestGeometry/tests/support/GridCube.h"

#include <array>
#include <map>

namespace KestGeometryTest {

using KestGeometry::Vec3;

TestSolid make_grid_cube(int k) {
  TestSolid body;
  body.name = "grid cube";
  std::map<std::array<int, 3>, int> index;
  auto point = [&](std::array<int, 3> g) {
    auto [it, inserted] = index.try_emplace(g, static_cast<int>(body.points.size()));
    if (inserted) body.points.emplace_back(10.0 * g[0] / k, 10.0 * g[1] / k, 10.0 * g[2] / k);
    return it->second;
  };
  // Side (axis, high): grid over the other two axes, ordered so that the normal points out.
  for (int axis = 0; axis < 3; ++axis) {
    for (int high = 0; high < 2; ++high) {
      const int u = (axis + 1) % 3;
      const int v = (axis + 2) % 3;
      const Vec3 n(axis == 0 ? (high ? 1 : -1) : 0, axis == 1 ? (high ? 1 : -1) : 0, axis == 2 ? (high ? 1 : -1) : 0);
      const int surface = static_cast<int>(body.surfaces.size());
      // The corner (0, 0, 0) lies on all three low sides and (10, 10, 10) on all three high ones.
      body.surfaces.push_back(plane_through(Vec3(high ? 10 : 0, high ? 10 : 0, high ? 10 : 0), n));
      for (int i = 0; i < k; ++i) {
        for (int j = 0; j < k; ++j) {
          auto at = [&](int a, int b) {
            std::array<int, 3> g{};
            g[axis] = high ? k : 0;
            g[u] = a;
            g[v] = b;
            return point(g);
          };
          const int p00 = at(i, j), p10 = at(i + 1, j), p11 = at(i + 1, j + 1), p01 = at(i, j + 1);
          // The axes u, v and axis form a right-handed cycle, so p00, p10, p11 faces up the axis;
          // low sides swap the order to face down it.
          if (high) {
            body.faces.push_back({{p00, p10, p11}, surface});
            body.faces.push_back({{p00, p11, p01}, surface});
          } else {
            body.faces.push_back({{p00, p11, p10}, surface});
            body.faces.push_back({{p00, p01, p11}, surface});
          }
        }
      }
    }
  }
  number_surfaces(body);
  return body;
}

}  // namespace KestGeometryTest
