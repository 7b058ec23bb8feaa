/*
 * Replaces the mantle of a polygon cylinder by faces that run through extra vertices on its
 * vertical lines. All extra vertices are created before any face, so the two faces meeting at a
 * line share them.
 */
#include "KestGeometry/tests/support/SteppedCylinder.h"

#include <cmath>

namespace KestGeometryTest {

SteppedCylinder make_stepped_cylinder(int segments, double radius, double height,
                                      const std::map<int, std::vector<double>>& levels) {
  SteppedCylinder out;
  TestSolid& body = out.body;
  body = make_cylinder(radius, height, segments, FaceStyle::Polygons);
  body.faces.resize(2);  // keep the caps, rebuild the mantle
  const double kTwoPi = 6.283185307179586;
  for (const auto& [line, heights] : levels) {
    const double angle = kTwoPi * line / segments;
    for (double z : heights) {
      out.side_vertex[{line, z}] = static_cast<int>(body.points.size());
      body.points.emplace_back(radius * std::cos(angle), radius * std::sin(angle), z);
    }
  }
  auto heights_of = [&](int line) {
    const auto it = levels.find(line);
    return it == levels.end() ? std::vector<double>{} : it->second;
  };
  for (int i = 0; i < segments; ++i) {
    const int j = (i + 1) % segments;
    TestFace f{{i, j}, 2};
    for (double z : heights_of(j)) f.loop.push_back(out.side_vertex[{j, z}]);
    f.loop.push_back(segments + j);
    f.loop.push_back(segments + i);
    const std::vector<double> down = heights_of(i);
    for (auto it = down.rbegin(); it != down.rend(); ++it) {
      f.loop.push_back(out.side_vertex[{i, *it}]);
    }
    body.faces.push_back(f);
  }
  return out;
}

}  // namespace KestGeometryTest
