#pragma once
// Planar polygon faces with holes as compact meshes, and checks of triangle lists, for the
// triangulation tests.

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "foundation/math/Matrix.h"

namespace KestGeometryTest {

using KestGeometry::Vec3;

// One face: loops are lists of indices into `points`. The outer loop should run
// counter-clockwise about `normal`, the holes clockwise. A point used by two loops becomes
// one shared vertex.
struct PolygonFace {
  std::vector<Vec3> points;
  std::vector<int> outer;
  std::vector<std::vector<int>> holes;
  Vec3 normal{0.0, 0.0, 1.0};
  int part = 0;
};

// Square [x0, x0 + size] x [y0, y0 + size] in the x-y plane as a loop of four points,
// counter-clockwise, or clockwise when `clockwise`.
std::vector<Vec3> square_loop(double x0, double y0, double size, bool clockwise = false);

// A face from loops of points (outer first); every loop gets its own vertices.
PolygonFace polygon_from_loops(const std::vector<std::vector<Vec3>>& loops,
                               const Vec3& normal = Vec3(0.0, 0.0, 1.0));

// The face rotated by `rotation` (points and normal) and then moved by `offset`.
PolygonFace transformed(const PolygonFace& face, const KestMath::Matrix3x3& rotation,
                        const Vec3& offset = Vec3());

// A compact mesh in state 3 holding the faces in order: vertex ids follow the faces' points,
// half-edges run along the loops (next, prev and face set, no twins), a face with holes has
// its flag set and its hole starts listed under its id in m_related_halfedges_2.
KestGeometry::KestMesh make_polygon_mesh(const std::vector<PolygonFace>& faces);

// Appends the face to a part mesh: its points as vertices, its loops as half-edges (next,
// prev, face; no twins) and a plane face (no surface) with the face's normal and part and its
// holes as inner loops. Returns the new face.
KestGeometry::DequeFace* add_polygon_face(const PolygonFace& face, KestGeometry::DequeMesh& mesh);

// Sum of the loops' areas about the normal: the area of the outer loop less its holes.
double polygon_area(const PolygonFace& face);

// Area and orientation of a triangle list over the vertices of `mesh`.
struct TriangleCheck {
  double area = 0.0;           // sum of the signed areas about the normal
  double smallest_area = 0.0;  // smallest signed area (negative: a clockwise triangle)
  bool ids_valid = true;       // every id names a vertex of the mesh
};
// `Mesh` is a compact mesh or a part mesh: anything with `m_vertices[i].position`.
template <class Mesh>
TriangleCheck check_triangles(const Mesh& mesh,
                              const std::vector<KestGeometry::kest_Triangle>& triangles,
                              const Vec3& normal) {
  TriangleCheck check;
  check.smallest_area = std::numeric_limits<double>::max();
  for (const KestGeometry::kest_Triangle& t : triangles) {
    for (int id : t) {
      if (id < 0 || static_cast<std::size_t>(id) >= mesh.m_vertices.size()) {
        check.ids_valid = false;
        return check;
      }
    }
    const Vec3& a = mesh.m_vertices[static_cast<std::size_t>(t[0])].position;
    const Vec3& b = mesh.m_vertices[static_cast<std::size_t>(t[1])].position;
    const Vec3& c = mesh.m_vertices[static_cast<std::size_t>(t[2])].position;
    const double area = 0.5 * Vec3::dot(Vec3::cross(b - a, c - a), normal);
    check.area += area;
    check.smallest_area = std::min(check.smallest_area, area);
  }
  return check;
}

}  // namespace KestGeometryTest
