/*
 * Lookups scan the mesh's arrays in index order, so the first match wins where several elements
 * share a position; the part argument narrows such ties. The references returned point into the
 * mesh and hold only while its arrays are not resized. The ray cast works on the face triangles
 * alone and keeps the nearest hit.
 */
#include "electrics/tests/support/CompactLookup.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace ElectricsTest {

using KestGeometry::kest_Face;
using KestGeometry::kest_Halfedge;
using KestGeometry::kest_Vertex;
using KestGeometry::KestMesh;
using KestGeometry::Vec3;

namespace {

bool same_point(const Vec3& a, const Vec3& b) { return (a - b).length() < 1e-9; }

// With part -1 even a null face passes; with a given part a null face fails.
bool in_part(const kest_Face* face, int part) {
  return part == -1 || (face != nullptr && face->part == part);
}

// Follows next from face.halfedge until it comes round, so that pointer must be set and the loop
// closed; other loops of the face are not visited.
bool loop_holds(const kest_Face& face, const Vec3& p) {
  const kest_Halfedge* h = face.halfedge;
  do {
    if (same_point(h->origin->position, p)) return true;
    h = h->next;
  } while (h != face.halfedge);
  return false;
}

}  // namespace

const kest_Vertex& vertex_at(const KestMesh& mesh, const Vec3& p, int part) {
  for (const kest_Vertex& v : mesh.m_vertices) {
    if (same_point(v.position, p) && v.halfedge != nullptr && in_part(v.halfedge->face, part)) {
      return v;
    }
  }
  throw std::runtime_error("no vertex there");
}

const kest_Halfedge& halfedge_between(const KestMesh& mesh, const Vec3& a, const Vec3& b,
                                      int part) {
  for (const kest_Halfedge& h : mesh.m_halfedges) {
    if (same_point(h.origin->position, a) && same_point(h.next->origin->position, b) &&
        in_part(h.face, part)) {
      return h;
    }
  }
  throw std::runtime_error("no half-edge there");
}

const kest_Face& face_with(const KestMesh& mesh, const Vec3& a, const Vec3& b, const Vec3& c,
                           int part) {
  for (const kest_Face& f : mesh.m_faces) {
    if (in_part(&f, part) && loop_holds(f, a) && loop_holds(f, b) && loop_holds(f, c)) return f;
  }
  throw std::runtime_error("no face there");
}

std::optional<int> cast_over_triangles(const KestMesh& mesh, const Vec3& origin,
                                       const Vec3& direction) {
  double best = std::numeric_limits<double>::max();
  std::optional<int> hit;
  for (const kest_Face& f : mesh.m_faces) {
    for (const KestGeometry::kest_Triangle& tri : f.triangles) {
      const Vec3& p0 = mesh.m_vertices[static_cast<std::size_t>(tri[0])].position;
      const Vec3& p1 = mesh.m_vertices[static_cast<std::size_t>(tri[1])].position;
      const Vec3& p2 = mesh.m_vertices[static_cast<std::size_t>(tri[2])].position;
      const Vec3 e1 = p1 - p0;
      const Vec3 e2 = p2 - p0;
      const Vec3 pv = Vec3::cross(direction, e2);
      const double det = Vec3::dot(e1, pv);
      // Near zero the ray runs parallel to the triangle or the triangle has no area. The sign is
      // not tested, so hits from behind count too.
      if (std::fabs(det) < 1e-14) continue;
      const Vec3 tv = origin - p0;
      const double u = Vec3::dot(tv, pv) / det;
      if (u < 0.0 || u > 1.0) continue;
      const Vec3 qv = Vec3::cross(tv, e1);
      const double v = Vec3::dot(direction, qv) / det;
      if (v < 0.0 || u + v > 1.0) continue;
      const double t = Vec3::dot(e2, qv) / det;
      // t is in lengths of direction. A hit at the origin itself is dropped, and on a tie the face
      // met first stays.
      if (t > 0.0 && t < best) {
        best = t;
        hit = f.id;
      }
    }
  }
  return hit;
}

}  // namespace ElectricsTest
