/*
 * Makes planar polygons with holes for triangulation tests and loads them into either mesh type.
 * Loops of positions become one face whose outer boundary and holes index a common point list;
 * that face can be moved, measured, or turned into linked half-edges. Both mesh conversions give
 * each face its own vertices and set no twins, so faces stay unconnected even where they touch.
 * Holes are expected to run against the outer loop, which is what makes the signed areas add up.
 */
#include "KestGeometry/tests/support/TestMeshesTriangulation.h"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace KestGeometryTest {

using namespace KestGeometry;

// Counter-clockwise as seen from +z by default. The clockwise form, suited to a hole, also starts
// at another corner: (x0, y0 + size) instead of (x0, y0).
std::vector<Vec3> square_loop(double x0, double y0, double size, bool clockwise) {
  std::vector<Vec3> loop = {
      {x0, y0, 0.0}, {x0 + size, y0, 0.0}, {x0 + size, y0 + size, 0.0}, {x0, y0 + size, 0.0}};
  if (clockwise) std::reverse(loop.begin(), loop.end());
  return loop;
}

// The first loop is the outer boundary and the rest are holes. Points are not merged between
// loops: a square with a square hole gets outer indices 0 to 3 and hole indices 4 to 7.
PolygonFace polygon_from_loops(const std::vector<std::vector<Vec3>>& loops, const Vec3& normal) {
  PolygonFace face;
  face.normal = normal;
  for (std::size_t l = 0; l < loops.size(); ++l) {
    std::vector<int> indices;
    for (const Vec3& p : loops[l]) {
      indices.push_back(static_cast<int>(face.points.size()));
      face.points.push_back(p);
    }
    if (l == 0) {
      face.outer = indices;
    } else {
      face.holes.push_back(indices);
    }
  }
  return face;
}

// The offset leaves the normal alone, as it is a direction. `rotation` must be a pure rotation for
// the normal to keep unit length.
PolygonFace transformed(const PolygonFace& face, const KestMath::Matrix3x3& rotation,
                        const Vec3& offset) {
  PolygonFace out = face;
  for (Vec3& p : out.points) p = rotation * p + offset;
  out.normal = rotation * face.normal;
  return out;
}

KestMesh make_polygon_mesh(const std::vector<PolygonFace>& faces) {
  KestMesh mesh(80);
  std::size_t vertex_count = 0;
  std::size_t halfedge_count = 0;
  for (const PolygonFace& f : faces) {
    vertex_count += f.points.size();
    halfedge_count += f.outer.size();
    for (const std::vector<int>& hole : f.holes) halfedge_count += hole.size();
  }
  // Sized up front: the elements are linked by pointers.
  mesh.m_vertices.resize(vertex_count);
  mesh.m_halfedges.resize(halfedge_count);
  mesh.m_faces.resize(faces.size());
  std::size_t vertex_base = 0;
  std::size_t next_halfedge = 0;
  for (std::size_t fi = 0; fi < faces.size(); ++fi) {
    const PolygonFace& f = faces[fi];
    kest_Face& face = mesh.m_faces[fi];
    face.id = static_cast<int>(fi);
    face.normal = f.normal;
    face.part = f.part;
    face.component = 0;
    face.surface = -1;
    face.type = Plane;
    for (std::size_t i = 0; i < f.points.size(); ++i) {
      kest_Vertex& v = mesh.m_vertices[vertex_base + i];
      v.id = static_cast<int>(vertex_base + i);
      v.position = f.points[i];
    }
    // Takes the next free run of half-edges and links it into a ring. Loop indices count from the
    // face's own points, so `vertex_base` may move on only after the outer loop and all holes are
    // done.
    auto add_loop = [&](const std::vector<int>& loop) {
      const std::size_t first = next_halfedge;
      for (std::size_t i = 0; i < loop.size(); ++i) {
        kest_Halfedge& h = mesh.m_halfedges[first + i];
        h.id = static_cast<int>(first + i);
        h.origin = &mesh.m_vertices[vertex_base + static_cast<std::size_t>(loop[i])];
        h.next = &mesh.m_halfedges[first + (i + 1) % loop.size()];
        h.prev = &mesh.m_halfedges[first + (i + loop.size() - 1) % loop.size()];
        h.face = &face;
        if (h.origin->halfedge == nullptr) h.origin->halfedge = &h;
      }
      next_halfedge += loop.size();
      return &mesh.m_halfedges[first];
    };
    face.halfedge = add_loop(f.outer);
    if (!f.holes.empty()) {
      face.flag = 1;
      // Hole rings cannot be reached through `next` from the outer loop, so their first half-edges
      // are listed here under the face's id. For a square with one square hole, the outer ring is
      // 0 to 3 and the list holds half-edge 4.
      std::vector<kest_Halfedge*>& starts = mesh.m_related_halfedges_2[face.id];
      for (const std::vector<int>& hole : f.holes) starts.push_back(add_loop(hole));
    }
    vertex_base += f.points.size();
  }
  mesh.m_current_state = 3;
  return mesh;
}

// Loop indices are resolved through the new vertices' pointers instead of mesh positions, so the
// mesh may already hold other faces. Every loop needs at least one corner, since its front
// half-edge is returned.
DequeFace* add_polygon_face(const PolygonFace& face, DequeMesh& mesh) {
  DequeFace* f = mesh.add_face(-1, 0, face.part, Plane, -1);
  f->normal = face.normal;
  std::vector<DequeVertex*> vertices;
  for (const Vec3& p : face.points) vertices.push_back(mesh.add_vertex(p.x, p.y, p.z));
  auto add_loop = [&](const std::vector<int>& loop) {
    std::vector<DequeHalfedge*> halfedges;
    for (int index : loop) {
      DequeHalfedge* h = mesh.add_halfedge();
      h->origin = vertices[static_cast<std::size_t>(index)];
      h->face = f;
      if (h->origin->halfedge == nullptr) h->origin->halfedge = h;
      halfedges.push_back(h);
    }
    const std::size_t n = halfedges.size();
    for (std::size_t i = 0; i < n; ++i) {
      halfedges[i]->next = halfedges[(i + 1) % n];
      halfedges[i]->prev = halfedges[(i + n - 1) % n];
    }
    return halfedges.front();
  };
  f->first = add_loop(face.outer);
  for (const std::vector<int>& hole : face.holes) f->inner_loops.push_back(add_loop(hole));
  return f;
}

namespace {

// Signed area: positive when the loop runs counter-clockwise around `normal`, negative otherwise.
// The normal must have unit length, or the result is scaled by it.
double loop_area(const std::vector<Vec3>& points, const std::vector<int>& loop,
                 const Vec3& normal) {
  Vec3 sum;
  for (std::size_t i = 0; i < loop.size(); ++i) {
    const Vec3& a = points[static_cast<std::size_t>(loop[i])];
    const Vec3& b = points[static_cast<std::size_t>(loop[(i + 1) % loop.size()])];
    sum += Vec3::cross(a, b);
  }
  return 0.5 * Vec3::dot(sum, normal);
}

}  // namespace

// Holes are added, not subtracted, because their opposite winding already makes them negative: a
// square of size 4 with a clockwise hole of size 1 gives 16 + (-1) = 15.
double polygon_area(const PolygonFace& face) {
  double area = loop_area(face.points, face.outer, face.normal);
  for (const std::vector<int>& hole : face.holes) area += loop_area(face.points, hole, face.normal);
  return area;
}

}  // namespace KestGeometryTest
