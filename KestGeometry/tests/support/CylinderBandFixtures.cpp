#include "KestGeometry/tests/support/CylinderBandFixtures.h"

#include <cmath>

namespace KestGeometryTest {

using KestGeometry::AnalyticalSurfaceData;

std::vector<std::vector<double>> flat_rings(const std::vector<double>& heights, int segments) {
  std::vector<std::vector<double>> rings;
  for (double z : heights) rings.emplace_back(static_cast<std::size_t>(segments), z);
  return rings;
}

std::vector<std::vector<int>> ring_quads(int gaps, int segments) {
  std::vector<std::vector<int>> quads;
  for (int k = 0; k < gaps; ++k) {
    for (int i = 0; i < segments; ++i) {
      quads.push_back({ring_vertex(k, i, segments), ring_vertex(k, i + 1, segments),
                       ring_vertex(k + 1, i + 1, segments), ring_vertex(k + 1, i, segments)});
    }
  }
  return quads;
}

TestSolid make_ring_cylinder(double radius, const std::vector<std::vector<double>>& rings,
                             int segments, const std::vector<std::vector<int>>& mantle) {
  TestSolid body;
  body.name = "ring cylinder";
  const double kTwoPi = 6.283185307179586;
  for (const std::vector<double>& ring : rings) {
    for (int i = 0; i < segments; ++i) {
      const double angle = kTwoPi * i / segments;
      body.points.emplace_back(radius * std::cos(angle), radius * std::sin(angle),
                               ring[static_cast<std::size_t>(i)]);
    }
  }
  const int last = static_cast<int>(rings.size()) - 1;
  body.surfaces.push_back(plane_through(Vec3(0, 0, rings.front().front()), Vec3(0, 0, -1)));
  body.surfaces.push_back(plane_through(Vec3(0, 0, rings.back().front()), Vec3(0, 0, 1)));
  AnalyticalSurfaceData cylinder;
  cylinder.type = KestGeometry::Cylinder;
  cylinder.origin = Vec3(0, 0, 0);
  cylinder.axis = Vec3(0, 0, 1);
  cylinder.radius = radius;
  cylinder.reversed = true;
  body.surfaces.push_back(cylinder);
  number_surfaces(body);

  for (const std::vector<int>& loop : mantle.empty() ? ring_quads(last, segments) : mantle) {
    body.faces.push_back({loop, kRingMantle});
  }
  TestFace bottom{{}, kRingBottom};
  for (int i = segments - 1; i >= 0; --i) bottom.loop.push_back(ring_vertex(0, i, segments));
  TestFace top{{}, kRingTop};
  for (int i = 0; i < segments; ++i) top.loop.push_back(ring_vertex(last, i, segments));
  body.faces.push_back(bottom);
  body.faces.push_back(top);
  return body;
}

}  // namespace KestGeometryTest
