/*
 * Decides whether a straight path direction is acceptable at an edge, a vertex or a face. Edge
 * tests compare the direction with the normals of the two adjoining faces, vertex tests walk the
 * outgoing half-edges or query the direction polygon, and face tests cast rays or compare plane
 * distances. The CreepageState methods widen a test to the coincident edges or vertices, all of
 * which must agree. The small tolerances decide borderline directions, so changing one shifts
 * which paths are accepted.
 */
#include "electrics/src/Creepage/Graph/DirectionPredicates.h"

#include <cmath>
#include <limits>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Creepage/Engine/CreepageState.h"
#include "electrics/src/Creepage/Graph/CreepageEdge.h"
#include "electrics/src/Creepage/Graph/CreepageFace.h"
#include "electrics/src/Creepage/Graph/CreepageVertex.h"
#include "electrics/src/RayScene/MeshRayScene.h"

namespace KestElectrics {

namespace {

using KestGeometry::kest_Face;
using KestGeometry::kest_Halfedge;

bool conductive(const kest_Face* f) { return f != nullptr && f->attribute == 0; }

// Walks the vertex's outgoing half-edges once around (next = previous half-edge's twin)
// until `visit` answers false; true when the walk completes.
template <class Visit>
bool around_vertex(const CreepageVertex& vertex, Visit&& visit) {
  const kest_Halfedge* start = vertex.vertex()->halfedge;
  const kest_Halfedge* h = start;
  int steps = 0;
  while (h != nullptr && steps++ < CreepageVertex::kRingStepLimit) {
    if (!visit(*h)) return false;
    h = h->prev != nullptr ? h->prev->twin : nullptr;
    if (h == start) break;
  }
  return true;
}

bool on_face(const kest_Halfedge& h, int face) {
  return (h.face != nullptr && h.face->id == face) ||
         (h.twin != nullptr && h.twin->face != nullptr && h.twin->face->id == face);
}

bool touches_conductor(const kest_Halfedge& h) {
  return conductive(h.face) || (h.twin != nullptr && conductive(h.twin->face));
}

// The constant is 2 pi + 0.1, a wider margin than the 0.01 used by is_turning_vertex.
bool conductive_saddle(const CreepageVertex& vertex) {
  return vertex.all_faces_conductive() && vertex.total_angle() > 6.383185307179586;
}

}  // namespace

bool CreepageEdge::passes_direction(const Vec3& v) const {
  const kest_Halfedge& h = *m_half_edge;
  const double a = Vec3::dot(v, h.face->normal);
  const double b = Vec3::dot(v, h.twin->face->normal);
  // A convex edge needs v to run against at least one face normal, any other edge against both.
  // With products 0.8 and -0.6 a convex edge passes this step and a concave one fails.
  if (m_is_convex ? (a > -1e-10 && b > -1e-10) : (a > -1e-10 || b > -1e-10)) return false;
  const auto [own_inward, twin_inward] = inward_normals();
  // When v lies almost in a face's plane, the normal product says little, so v must also have a
  // component of at least 1e-4 along that side's inward vector.
  if (Vec3::dot(v, own_inward) < 1e-4 && std::fabs(a) < 1e-4) return false;
  if (Vec3::dot(v, twin_inward) < 1e-4 && std::fabs(b) < 1e-4) return false;
  return true;
}

bool CreepageState::edge_passes_direction(const CreepageEdge& edge, const Vec3& v) {
  if (!edge.passes_direction(v)) return false;
  // Copied: looking edges up may add records.
  const std::vector<int> coincident = edge.neighbour_half_edges();
  // The explicit this-> is needed because the parameter named edge hides the member function.
  for (const int id : coincident) {
    if (!this->edge(id).passes_direction(v)) return false;
  }
  return true;
}

bool CreepageState::edges_pass_pair(const CreepageEdge& e1, const CreepageEdge& e2, const Vec3& v,
                                    const Vec3& w) {
  if (Vec3::dot(v, w) < 0.0) return false;
  // v leads away from e1 and towards e2. Reversing it for e1 lets the same arrival test serve both
  // ends.
  return edge_passes_direction(e1, -1.0 * v) && edge_passes_direction(e2, v);
}

bool CreepageState::vertex_accepts_direction(const CreepageVertex& vertex, const Vec3& v) {
  if (vertex.direction_polygon().contains_direction(v, 0.001) != 1) return false;
  const KestGeometry::kest_Vertex& own = *vertex.vertex();
  if (!own.has_related_vertices()) return true;
  const auto related = m_mesh->m_related_vertices.find(own.id);
  if (related == m_mesh->m_related_vertices.end()) return true;
  for (const KestGeometry::kest_Vertex* other : related->second) {
    if (other == nullptr) continue;
    // One coincident vertex that does not answer exactly 1 is enough to refuse the direction.
    if (this->vertex(other->id).direction_polygon().contains_direction(v, 0.001) != 1) return false;
  }
  return true;
}

bool edge_has_opposing_face(const CreepageEdge& edge, const Vec3& v,
                            const KestGeometry::KestMesh& mesh) {
  return edge.crossing_is_covered(v, mesh);
}

// Both ends must lie strictly behind the plane through p square to v; an edge that straddles or
// touches that plane does not count.
bool edge_ends_behind(const Vec3& p, const Vec3& v, const CreepageEdge& edge) {
  return Vec3::dot(edge.start() - p, v) < 0.0 && Vec3::dot(edge.end_point() - p, v) < 0.0;
}

bool edge_crossing_is_square(const CreepageEdge& edge, const Vec3& v, double x) {
  return edge.bridge_direction_allowed(v, x);
}

// Refuses v when a conductor-touching edge of the given face points against it by more than about
// 95.7 degrees (cosine below -0.1). Edges away from that face are ignored.
bool vertex_direction_clear_of_face(const Vec3& v, int face, const CreepageVertex& vertex) {
  if (conductive_saddle(vertex)) return false;
  return around_vertex(vertex, [&](const kest_Halfedge& h) {
    return !(touches_conductor(h) && on_face(h, face) && Vec3::dot(h.direction(), v) < -0.1);
  });
}

// Stricter than the test above: an edge on the given face refuses at once, and the conductor test
// then covers the remaining edges around the vertex.
bool vertex_sector_clear(const Vec3& v, int face, const CreepageVertex& vertex) {
  if (conductive_saddle(vertex)) return false;
  return around_vertex(vertex, [&](const kest_Halfedge& h) {
    if (on_face(h, face)) return false;
    return !(touches_conductor(h) && Vec3::dot(h.direction(), v) < -0.1);
  });
}

// Looks backwards from p along -v; a miss or a hit on another face gives true. The near limit of
// 0.001 skips surfaces right at p.
bool ray_leaves_past_face(const MeshRayScene& scene, int face, const Vec3& p, const Vec3& v) {
  const std::optional<RayHit> hit =
      scene.intersect(p - 1e-10 * v, -1.0 * v, 0.001f, std::numeric_limits<float>::max());
  return !(hit && hit->face == face);
}

bool hit_counts_for_face(const KestGeometry::KestMesh& mesh, int a, const kest_Face& face) {
  if (face.type == KestGeometry::Plane) {
    // A plane may be split into several faces, so a hit on another face of the same surface
    // counts. The range check keeps an invalid index from reaching the array.
    return a >= 0 && static_cast<std::size_t>(a) < mesh.m_faces.size() &&
           mesh.m_faces[static_cast<std::size_t>(a)].surface == face.surface;
  }
  return a == face.id;
}

// Returns the id of the face hit, which on a split plane can differ from face.id, or -1.
int first_hit_on_face(const MeshRayScene& scene, const KestGeometry::KestMesh& mesh,
                      const kest_Face& face, const Vec3& p, const Vec3& t,
                      double expected_distance) {
  const Vec3 offset = t - p;
  const double d = offset.length();
  // The lower bound also keeps the division below away from zero.
  if (d < 0.01 || std::fabs(d - expected_distance) > 0.01) return -1;
  const Vec3 u = offset * (1.0 / d);
  const std::optional<RayHit> hit =
      scene.intersect(p + 1e-4 * u, u, 0.001f, std::numeric_limits<float>::max());
  if (!hit) return -1;
  return hit_counts_for_face(mesh, hit->face, face) ? hit->face : -1;
}

bool face_against_without_partner(const Vec3& v, const kest_Face& face) {
  return Vec3::dot(v, face.normal) < 0.0 && face.partner < 0;
}

bool sweep_direction_check(const Vec3& s, const Vec3& v, const Vec3& w) {
  // The first condition demands more than about 25.8 degrees between v and s, given unit vectors.
  return Vec3::dot(v, s) < 0.9 && Vec3::dot(v, w) < 0.0;
}

bool cylinder_nearer_than(const KestGeometry::BrepSurfaceData& cylinder, const CreepageFace& face,
                          double x) {
  // The axis must run parallel to the face's plane; only then is the height a the same all along
  // the cylinder.
  if (!cylinder.reversed || std::fabs(Vec3::dot(face.normal(), cylinder.axis)) > 0.01) return false;
  const double a = Vec3::dot(cylinder.origin - face.face()->first_vertex_position(), face.normal());
  // a - radius is the height of the cylinder's lowest line above the plane. With a = 5 and radius
  // 3 that is 2, so x = 2.5 answers true and x = 1.9 false.
  return a > 1e-10 && x - 1e-5 > a - cylinder.radius;
}

}  // namespace KestElectrics
