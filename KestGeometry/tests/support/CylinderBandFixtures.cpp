/*
 * Builds faceted cylinders whose vertices are stored ring after ring, so a vertex id follows from
 * its ring and its place in the ring. Heights set the rings, loops of vertex ids set the mantle,
 * and the caps are appended behind the mantle faces. The variant with a zero-length edge rewrites
 * three loops of a finished cylinder and depends on that face order.
 */
#include "KestGeometry/tests/support/CylinderBandFixtures.h"

#include <cmath>

#include "KestGeometry/tests/support/SurfaceFixtures.h"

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
      // The wrap in ring_vertex closes the band: with 4 segments the last quad of gap 0 is 3, 0,
      // 4, 7.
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
  body.surfaces.push_back(cylinder_record(Vec3(0, 0, 0), Vec3(0, 0, 1), radius));
  number_surfaces(body);

  for (const std::vector<int>& loop : mantle.empty() ? ring_quads(last, segments) : mantle) {
    body.faces.push_back({loop, kRingMantle});
  }
  TestFace bottom{{}, kRingBottom};
  // Descending order turns this cap's normal to -z and runs its edges against those of the quads
  // above.
  for (int i = segments - 1; i >= 0; --i) bottom.loop.push_back(ring_vertex(0, i, segments));
  TestFace top{{}, kRingTop};
  for (int i = 0; i < segments; ++i) top.loop.push_back(ring_vertex(last, i, segments));
  body.faces.push_back(bottom);
  body.faces.push_back(top);
  return body;
}

TestSolid make_ring_with_zero_length_edge() {
  const int n = 4;
  auto v = [n](int ring, int i) { return ring_vertex(ring, i, n); };
  TestSolid body = make_ring_cylinder(1.0, flat_rings({0.0, 1.0}, n), n);
  // Vertex 8 replaces vertex 1 in face 1 and is inserted after 1 in face 0 and before 1 in the
  // bottom cap, so the edges at vertex 8 still run once each way: 1 to 8 in face 0, 8 to 1 in face
  // 4.
  const int x = static_cast<int>(body.points.size());
  body.points.push_back(body.points[static_cast<std::size_t>(v(0, 1))]);
  body.faces[0].loop = {v(0, 0), v(0, 1), x, v(1, 1), v(1, 0)};
  body.faces[1].loop = {x, v(0, 2), v(1, 2), v(1, 1)};
  body.faces[4].loop = {v(0, 3), v(0, 2), x, v(0, 1), v(0, 0)};
  return body;
}

}  // namespace KestGeometryTest
