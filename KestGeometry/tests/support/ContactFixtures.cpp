/*
 * Builds simple polygon bodies and merges several of them into one half-edge mesh for contact
 * tests, and measures the x-y area of faces. build_contact_mesh shifts the indices of each body
 * past those of the bodies before it, builds the mesh in one go, and only then marks faces and
 * surfaces with their body, using the face ranges noted while merging.
 */
#include "KestGeometry/tests/support/ContactFixtures.h"

#include <cmath>
#include <numbers>

#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"

namespace KestGeometryTest {

using namespace KestGeometry;

LoopSolid make_polygon_box(const Vec3& low, const Vec3& high) {
  return to_loop_solid(make_box(low, high, FaceStyle::Polygons));
}

// The points are the bottom ring 0..n-1 followed by the top ring n..2n-1, so point i lies directly
// below n + i. phase is in radians, and the faces come as bottom, top, then the n walls.
LoopSolid make_polygon_prism(int n, double radius, double cx, double cy, double z0, double z1,
                             double phase, double notch) {
  LoopSolid body;
  body.name = "prism";
  for (int level = 0; level < 2; ++level) {
    for (int i = 0; i < n; ++i) {
      const double a = phase + 2.0 * std::numbers::pi * i / n;
      // Odd corners are pulled in or out by notch: n = 8, radius 2 and notch 0.5 put corners 1, 3,
      // 5 and 7 at radius 1, giving a four-pointed star.
      const double r = i % 2 == 1 ? radius * notch : radius;
      body.points.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a), level == 0 ? z0 : z1);
    }
  }
  LoopFace bottom;
  LoopFace top;
  for (int i = 0; i < n; ++i) {
    // The bottom is listed backwards so that both caps wind counter-clockwise about their outward
    // normals: n = 4 gives 3, 2, 1, 0 and 4, 5, 6, 7.
    bottom.loop.push_back(n - 1 - i);
    top.loop.push_back(n + i);
  }
  bottom.surface = 0;
  top.surface = 1;
  body.faces.push_back(bottom);
  body.faces.push_back(top);
  body.surfaces.push_back(plane_through(Vec3(cx, cy, z0), Vec3(0, 0, -1)));
  body.surfaces.push_back(plane_through(Vec3(cx, cy, z1), Vec3(0, 0, 1)));
  for (int i = 0; i < n; ++i) {
    const int j = (i + 1) % n;
    LoopFace wall;
    wall.loop = {i, j, n + j, n + i};
    wall.surface = static_cast<int>(body.surfaces.size());
    const Vec3 edge =
        body.points[static_cast<std::size_t>(j)] - body.points[static_cast<std::size_t>(i)];
    // Turning the edge a quarter clockwise points out of a counter-clockwise outline: edge (1, 0)
    // gives (0, -1). Using the edge rather than the direction from the centre keeps this right for
    // notched outlines.
    body.surfaces.push_back(plane_through(body.points[static_cast<std::size_t>(i)],
                                          Vec3(edge.y, -edge.x, 0).normalized()));
    body.faces.push_back(wall);
  }
  for (std::size_t i = 0; i < body.surfaces.size(); ++i) {
    body.surfaces[i].index = static_cast<int>(i);
    body.surfaces[i].local_index = static_cast<int>(i);
  }
  return body;
}

std::vector<int> build_contact_mesh(const std::vector<ContactBody>& bodies, DequeMesh& mesh) {
  LoopSolid all;
  all.name = "contact";
  std::vector<int> first_faces;
  std::vector<std::pair<int, int>> face_ranges;
  for (const ContactBody& body : bodies) {
    const int point_offset = static_cast<int>(all.points.size());
    const int surface_offset = static_cast<int>(all.surfaces.size());
    first_faces.push_back(static_cast<int>(all.faces.size()));
    all.points.insert(all.points.end(), body.solid.points.begin(), body.solid.points.end());
    // Surfaces and faces are copied by value, so renumbering leaves the caller's bodies untouched.
    // With two boxes of 8 points and 6 faces, point 0 of the second becomes 8 and its first face
    // is 6.
    for (AnalyticalSurfaceData s : body.solid.surfaces) {
      s.index = static_cast<int>(all.surfaces.size());
      all.surfaces.push_back(s);
    }
    for (LoopFace f : body.solid.faces) {
      for (int& i : f.loop) i += point_offset;
      for (auto& hole : f.holes) {
        for (int& i : hole) i += point_offset;
      }
      f.surface += surface_offset;
      all.faces.push_back(f);
    }
    face_ranges.emplace_back(first_faces.back(), static_cast<int>(all.faces.size()));
  }
  BuildOptions options;
  options.state = 1;
  build_loop_mesh(all, mesh, options);
  for (std::size_t b = 0; b < bodies.size(); ++b) {
    // The range is half-open, so a body without faces is skipped. It indexes m_faces directly and
    // thus relies on the mesh keeping the merged face order.
    for (int id = face_ranges[b].first; id < face_ranges[b].second; ++id) {
      DequeFace& face = mesh.m_faces[static_cast<std::size_t>(id)];
      face.component = static_cast<int>(b);
      face.attribute = bodies[b].attribute;
      BrepSurfaceData& s = mesh.m_surfaces[static_cast<std::size_t>(face.surface)];
      s.component = static_cast<int>(b);
      s.attribute = bodies[b].attribute;
    }
  }
  return first_faces;
}

namespace {

// Shoelace sum over the loop projected to x-y. The absolute value makes the result independent of
// direction, and a vertical loop gives 0.
double loop_area_xy(const DequeHalfedge* start) {
  double twice = 0.0;
  walk_loop(start, DequeFace::kLoopWalkCap, [&](const DequeHalfedge& h) {
    const Vec3& a = h.origin->position;
    const Vec3& b = h.next->origin->position;
    twice += a.x * b.y - b.x * a.y;
  });
  return std::fabs(twice) / 2.0;
}

}  // namespace

double face_area_xy(const DequeFace& face) {
  double area = loop_area_xy(face.first);
  // Loop areas are unsigned, so holes must be subtracted: a 10 x 10 face with a 3 x 3 hole gives
  // 91.
  for (const DequeHalfedge* h : face.inner_loops) area -= loop_area_xy(h);
  return area;
}

}  // namespace KestGeometryTest
