/*
 * Triangulates a face by repeated attempts of the monotone triangulator and logs when several of
 * them failed before one succeeded. A bare list of points takes the same path: it is wrapped in a
 * temporary half-edge mesh of one face, on which triangulate is called with logging switched off.
 * The triangles name vertex ids, and these are set to the list positions in that case.
 */
#include "KestGeometry/src/DequeMesh/Triangulation/FaceTriangulation.h"

#include <cstddef>
#include <deque>
#include <string>

#include "KestGeometry/src/DequeMesh/Elements/DequeElements.h"
#include "KestGeometry/src/DequeMesh/Triangulation/MonotoneTriangulator.h"
#include "foundation/logging/Logger.h"

namespace KestGeometry {

int DequeFace::triangulate(std::vector<std::array<int, 3>>& triangles, int warning_level) const {
  MonotoneTriangulator triangulator;
  int failed_attempts = 0;
  const int result = triangulate_quietly(triangulator, triangles, failed_attempts);
  log_triangulation(result, failed_attempts, warning_level);
  return result;
}

int DequeFace::triangulate_quietly(MonotoneTriangulator& triangulator,
                                   std::vector<std::array<int, 3>>& triangles,
                                   int& failed_attempts) const {
  failed_attempts = 0;
  return triangulate_in_attempts(
      triangulator,
      [this](MonotoneTriangulator& t, double angle) { t.load_face(*this, angle); }, triangles,
      failed_attempts);
}

void DequeFace::log_triangulation(int result, int failed_attempts, int warning_level) const {
  // A single failed attempt stays unreported. Since the eleventh failure ends with result 1, the
  // number logged here lies between 2 and 10.
  if (result == 0 && failed_attempts > 1 && warning_level > 0) {
    KestUtil::get_logger()->log_debug(L"TriangulationWarnings",
                                      L" WARNING! Triangulation of face " + std::to_wstring(id) +
                                          L" of part " + std::to_wstring(part) + L" required " +
                                          std::to_wstring(failed_attempts) + L" iterations!",
                                      true);
  }
}

int triangulate_polygon(const std::vector<Vec3>& points, const Vec3& normal,
                        std::vector<kest_Triangle>& triangles) {
  triangles.clear();
  if (points.size() < 3) return 2;
  const std::size_t n = points.size();
  KestUtil::BlockDeque<DequeVertex> vertices;
  KestUtil::BlockDeque<DequeHalfedge> halfedges;
  DequeFace face;
  face.id = 0;
  face.normal = normal;
  face.surface_type = Plane;
  for (std::size_t i = 0; i < n; ++i) {
    vertices.emplace_back(points[i], static_cast<int>(i));
    halfedges.emplace_back(static_cast<int>(i));
  }
  // Linking needs a second pass, because the next of half-edge i is an element that the first pass
  // adds after it.
  for (std::size_t i = 0; i < n; ++i) {
    DequeHalfedge& h = halfedges[i];
    h.origin = &vertices[i];
    h.next = &halfedges[(i + 1) % n];
    // Adding n before taking 1 away keeps the unsigned index from wrapping below zero: with n = 5
    // and i = 0 this gives 4.
    h.prev = &halfedges[(i + n - 1) % n];
    h.face = &face;
    vertices[i].halfedge = &h;
  }
  face.first = &halfedges[0];
  return face.triangulate(triangles, 0);
}

}  // namespace KestGeometry
