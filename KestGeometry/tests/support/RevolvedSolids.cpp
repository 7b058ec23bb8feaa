/*
 * Sweeps a closed profile around the z axis into polygon faces, and builds stacks of tori. Profile
 * points become rings or single axis points first, then each profile edge off the axis adds one
 * surface and the faces on it. The clockwise profile order decides which way the faces point, so a
 * reversed profile turns the solid inside out. The screw and the tube are fixed profiles passed
 * through the same sweep.
 */
#include "KestGeometry/tests/support/RevolvedSolids.h"

#include <cmath>
#include <map>

namespace KestGeometryTest {

using KestGeometry::AnalyticalSurfaceData;
using KestMath::Vec2d;

TestSolid make_revolved_solid(const std::vector<Vec2d>& profile, int segments, bool cylinders) {
  TestSolid body;
  body.name = "revolved";
  const double kTwoPi = 6.283185307179586;
  const std::size_t n = profile.size();
  std::vector<int> ring_start(n, -1);
  std::vector<int> apex(n, -1);
  for (std::size_t k = 0; k < n; ++k) {
    const Vec2d& p = profile[k];
    // The comparison is exact: a radius that is merely close to zero gets a full ring of nearly
    // coincident points.
    if (p.x == 0.0) {
      apex[k] = static_cast<int>(body.points.size());
      body.points.emplace_back(0.0, 0.0, p.y);
      continue;
    }
    ring_start[k] = static_cast<int>(body.points.size());
    for (int i = 0; i < segments; ++i) {
      const double a = kTwoPi * i / segments;
      body.points.emplace_back(p.x * std::cos(a), p.x * std::sin(a), p.y);
    }
  }
  // The modulo joins the last facet to the first: ring(k, segments) is ring(k, 0).
  auto ring = [&](std::size_t k, int i) { return ring_start[k] + (i % segments); };
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t q = (k + 1) % n;
    const Vec2d& P = profile[k];
    const Vec2d& Q = profile[q];
    // An edge along the axis sweeps no area, so it adds neither a surface nor faces; the closing
    // edge of a solid profile is usually of this kind.
    if (P.x == 0.0 && Q.x == 0.0) continue;
    AnalyticalSurfaceData surface;
    const int surface_index = static_cast<int>(body.surfaces.size());
    if (P.y == Q.y) {
      // With a clockwise profile an edge running outwards is a top side and one running inwards an
      // underside. In the tube, (1, 3) to (2, 3) faces +z and (2, 0) to (1, 0) faces -z.
      surface = plane_through(Vec3(0, 0, P.y), Vec3(0, 0, Q.x > P.x ? 1.0 : -1.0));
    } else if (P.x == Q.x && cylinders) {
      surface.type = KestGeometry::Cylinder;
      surface.origin = Vec3(0, 0, 0);
      surface.axis = Vec3(0, 0, 1);
      surface.radius = P.x;
      // A descending edge is a wall facing away from the axis, an ascending one faces it. For the
      // tube the wall at radius 2 is reversed and the bore at radius 1 is not.
      surface.reversed = Q.y < P.y;
    } else {
      surface.type = KestGeometry::Freeform;
    }
    body.surfaces.push_back(surface);
    if (P.x == 0.0) {
      if (P.y == Q.y) {
        TestFace cap{{}, surface_index};
        for (int i = 0; i < segments; ++i) cap.loop.push_back(ring(q, i));
        body.faces.push_back(cap);
      } else {
        for (int i = 0; i < segments; ++i) {
          body.faces.push_back({{apex[k], ring(q, i), ring(q, i + 1)}, surface_index});
        }
      }
    } else if (Q.x == 0.0) {
      if (P.y == Q.y) {
        TestFace cap{{}, surface_index};
        // Runs the ring backwards so that the cap faces -z; the cap at the start of an edge runs
        // forwards and faces +z.
        for (int i = segments - 1; i >= 0; --i) cap.loop.push_back(ring(k, i));
        body.faces.push_back(cap);
      } else {
        for (int i = 0; i < segments; ++i) {
          body.faces.push_back({{ring(k, i + 1), ring(k, i), apex[q]}, surface_index});
        }
      }
    } else {
      for (int i = 0; i < segments; ++i) {
        // Goes along the profile edge first and then around the axis, which turns the quad
        // outwards. The triangle fans above are this quad with one ring collapsed to the apex.
        body.faces.push_back(
            {{ring(k, i), ring(q, i), ring(q, i + 1), ring(k, i + 1)}, surface_index});
      }
    }
  }
  number_surfaces(body);
  return body;
}

TestSolid make_headed_screw(int segments, bool cylinders) {
  // Six profile edges give five surfaces, as (0, 0) to (0, 5) lies on the axis. The two axis
  // points are stored but used by no face, because both caps are flat.
  TestSolid body = make_revolved_solid({{0, 0}, {0, 5}, {1, 5}, {1, 4}, {0.5, 4}, {0.5, 0}},
                                       segments, cylinders);
  body.name = "screw";
  return body;
}

TestSolid make_tube(int segments) {
  TestSolid body = make_revolved_solid({{1, 0}, {1, 3}, {2, 3}, {2, 0}}, segments);
  body.name = "tube";
  return body;
}

TestSolid make_torus_coil(int count, double radius, double wire, double pitch, int segments,
                          int wire_segments) {
  TestSolid body;
  body.name = "coil";
  const double kTwoPi = 6.283185307179586;
  for (int t = 0; t < count; ++t) {
    const int base = static_cast<int>(body.points.size());
    const double h = t * pitch;
    for (int i = 0; i < segments; ++i) {
      const double theta = kTwoPi * i / segments;
      for (int j = 0; j < wire_segments; ++j) {
        const double phi = kTwoPi * j / wire_segments;
        const double r = radius + wire * std::cos(phi);
        body.points.emplace_back(r * std::cos(theta), r * std::sin(theta),
                                 h + wire * std::sin(phi));
      }
    }
    AnalyticalSurfaceData surface;
    surface.type = KestGeometry::Freeform;
    body.surfaces.push_back(surface);
    const int s = static_cast<int>(body.surfaces.size()) - 1;
    auto at = [&](int i, int j) {
      // Both directions wrap. With 8 segments of 4 wire points the second torus starts at 32, and
      // at(8, 4) is 32 again.
      return base + (i % segments) * wire_segments + (j % wire_segments);
    };
    for (int i = 0; i < segments; ++i) {
      for (int j = 0; j < wire_segments; ++j) {
        body.faces.push_back({{at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)}, s});
      }
    }
  }
  number_surfaces(body);
  return body;
}

}  // namespace KestGeometryTest
