// Placement of boundary vertices of a cylinder region and the tests on its boundary edges.

#include <cmath>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"
#include "KestGeometry/src/Repairing/CylinderOptimizer.h"
#include "foundation/math/Geometry.h"

namespace KestGeometry {
namespace {

constexpr std::size_t kRingCap = 10000;

// Checks only that the face's surface has a frame; the caller has to test for the cylinder type
// itself.
bool is_settled_cylinder(const DequeMesh& mesh, const DequeFace* f) {
  return f != nullptr && mesh.find_surface_frame(f->surface);
}

}  // namespace

Vec3 CylinderOptimizer::surface_normal(const SurfaceFrame& frame, const Vec3& p) {
  return KestMath::DirectionToLine(p, *frame.surface);
}

Vec3 CylinderOptimizer::target_position(const SurfaceFrame& frame, const DequeHalfedge& h) {
  const DequeVertex& v = *h.origin;
  const int count = v.adjacent_surface_count();
  // A vertex where three or more surfaces meet is a corner and stays, as does one whose count
  // failed.
  if (count < 0 || count >= 3) return v.position;
  const DequeMesh& mesh = *frame.mesh;
  const BrepSurfaceData& cylinder = *frame.surface;
  const BrepSurfaceData* S = mesh.surface_of(h.face_across());
  if (S == nullptr) return cylinder.project_point(v.position);
  // With a plane or a cylinder that has no frame, the vertex is projected onto both surfaces, so
  // that it stays on their common curve.
  if (S->type == Plane || (S->type == Cylinder && !mesh.find_surface_frame(h.face_across()->surface))) {
    return DequeMesh::project_onto_surface_pair(v.position, cylinder, *S);
  }
  if (S->type == Cylinder) {
    // The other cylinder has a frame, so the vertex may only slide along that cylinder's axis
    // direction until it meets this one. If that direction is within about 6 degrees of tangent
    // here, the line would graze or miss, and the vertex stays.
    if (std::fabs(Vec3::dot(surface_normal(frame, v.position), S->axis)) <= 0.1) {
      return v.position;
    }
    const std::optional<Vec3> hit = KestMath::line_cylinder_intersection(
        v.position, S->axis, cylinder.origin, cylinder.axis, cylinder.radius);
    return hit ? *hit : v.position;
  }
  return cylinder.project_point(v.position);
}

bool CylinderOptimizer::on_common_generator(const SurfaceFrame& frame, const Vec3& P,
                                            const Vec3& Q) {
  const Vec3 PQ = Q - P;
  const double c = PQ.length();
  if (c < 1e-10) return false;
  const Vec3& axis = frame.surface->axis;
  Vec3 foot;
  KestMath::point_line_closest_point(frame.surface->origin, axis, P, foot);
  const Vec3 r = (P - foot).normalized();
  // Sideways offset of Q from the generator through P, measured along the circumferential
  // direction at P.
  const double l = std::fabs(Vec3::dot(Vec3::cross(axis, r), PQ));
  // Either a very small offset with a moderate slope will do, or a larger one if PQ is within
  // about 0.8 degrees of the axis. For PQ 0.5 long with an offset of 0.005 the first test fails,
  // but the slope of 0.01 passes the second.
  if (l < 0.00099999999 && l / c < 0.1) return true;
  return std::fabs(Vec3::dot(axis, PQ / c)) > 0.9999 && l < 0.0099999999;
}

bool CylinderOptimizer::is_generator_edge(const SurfaceFrame& frame, const DequeHalfedge& h) {
  const Vec3& axis = frame.surface->axis;
  const Vec3 dh = h.direction();
  const double a = std::fabs(Vec3::dot(dh, axis));
  // An edge practically parallel to the axis counts whatever its neighbours do; one more than
  // about 37 degrees off never does.
  if (a >= 0.9999999999) return true;
  if (a < 0.8) return false;
  const Vec3 dp = h.prev->direction();
  const Vec3 dn = h.next->direction();
  const Vec3& A = h.origin->position;
  const Vec3& B = h.next->origin->position;
  const Vec3& P = h.prev->origin->position;
  const Vec3& C = h.next->next->origin->position;
  // A neighbour that doubles back and is closer to the axis direction marks h as the slanted part
  // of a zigzag. If that neighbour also lies on a generator, it is the better candidate and h is
  // refused.
  const bool prev_steeper_back =
      std::fabs(Vec3::dot(axis, dp)) > a && Vec3::dot(dp, dh) < 0.0;
  const bool next_steeper_back =
      std::fabs(Vec3::dot(axis, dn)) > a && Vec3::dot(dn, dh) < 0.0;
  if (on_common_generator(frame, A, P) && prev_steeper_back) return false;
  if (on_common_generator(frame, C, B) && next_steeper_back) return false;
  if (on_common_generator(frame, A, B)) return true;
  // Last chance for an edge off the exact generator: two cylinders with parallel axes meet along
  // axis-parallel lines, so a nearly axial edge between them counts unless a neighbour doubles
  // back.
  if (a <= 0.995) return false;
  const BrepSurfaceData* across = frame.mesh->surface_of(h.face_across());
  if (h.face_across() == nullptr || h.face_across()->surface_type != Cylinder || across == nullptr) {
    return false;
  }
  if (std::fabs(Vec3::dot(axis, across->axis)) <= 0.9999) return false;
  return !prev_steeper_back && !next_steeper_back;
}

bool CylinderOptimizer::is_turning_vertex_on_generator(const SurfaceFrame& frame,
                                                       const DequeHalfedge& h, const Vec3& P) {
  const Vec3& axis = frame.surface->axis;
  const Vec3& o = h.origin->position;
  if (KestMath::point_line_distance(P, axis, o) > 0.014142135) return false;
  const Vec3 w = Vec3::cross(surface_normal(frame, o), axis);
  // g and m are the circumferential parts of both edges as seen leaving the vertex, hence the
  // minus sign. Equal sides mean that the boundary turns back here: -0.5 and -0.4 turn, -0.5 and
  // 0.5 pass through. Values near zero count with the negative side.
  const double g = -Vec3::dot(w, h.prev->direction());
  const double m = Vec3::dot(w, h.direction());
  return (g < 0.001 && m < 0.001) || (g > 0.001 && m > 0.001);
}

bool CylinderOptimizer::is_fixed_vertex(const SurfaceFrame& frame, const DequeHalfedge& h) {
  const DequeVertex& v = *h.origin;
  // A failed count (negative) fixes the vertex too.
  if (static_cast<unsigned>(v.adjacent_surface_count()) > 2u) return true;
  const DequeMesh& mesh = *frame.mesh;
  const DequeFace* across = h.face_across();
  if (is_settled_cylinder(mesh, across) && across->surface_type == Cylinder) return true;
  // A bend of more than about 73 degrees is a corner to keep.
  if (Vec3::dot(h.prev->direction(), h.direction()) < 0.3) return true;
  if (frame.snapped.count(v.id) != 0) return true;
  if (across != nullptr && across->surface_type == Cylinder) return false;
  const Vec3 w = Vec3::cross(surface_normal(frame, v.position), frame.surface->axis);
  // Fixed where the circumferential direction reverses or one edge is purely axial: parts 0.5 and
  // -0.4 give -0.2 and fix the vertex, 0.5 and 0.4 leave it free.
  return Vec3::dot(w, h.prev->direction()) * Vec3::dot(w, h.direction()) <= 0.0;
}

void CylinderOptimizer::remove_zigzag(DequeHalfedge* h, DequeMesh& mesh, const Vec3& axis) {
  DequeHalfedge* n1 = h->next;
  DequeHalfedge* n2 = n1->next;
  DequeHalfedge* n3 = n2->next;
  // The shape sought is a short step, a long axial edge and a short step back, with the edges
  // before and after running the same way as the axial one.
  if (!(h->length() < 0.005 && n2->length() < 0.005 && n1->length() > 0.005)) return;
  if (!(Vec3::dot(n2->direction(), h->direction()) < 0.0)) return;
  if (!(std::fabs(Vec3::dot(n1->direction(), axis)) > 0.99)) return;
  if (!(Vec3::dot(h->prev->direction(), n1->direction()) > 0.0)) return;
  if (!(Vec3::dot(n3->direction(), n1->direction()) > 0.0)) return;
  // Both collapses are checked before the first is made, so a refusal of either leaves the mesh
  // unchanged.
  if (!mesh.is_collapse_allowed(*h, *h->origin)) return;
  if (!mesh.is_collapse_allowed(*n2, *n2->target_vertex())) return;
  DequeHalfedge* before = h->prev;
  if (!mesh.collapse_edge(h, h->origin, true)) return;
  // With h gone the axial edge follows before, and the second step comes after it. It is found
  // again through the links, since the first collapse may have changed them.
  DequeHalfedge* second = before->next != nullptr ? before->next->next : nullptr;
  if (second != nullptr && !mesh.is_halfedge_deleted(second)) {
    mesh.collapse_edge(second, second->target_vertex(), true);
  }
}

void CylinderOptimizer::drop_vertices_off_surface(std::set<int>& vertices, int surface,
                                                  const DequeMesh& mesh) {
  for (auto it = vertices.begin(); it != vertices.end();) {
    const DequeVertex* v = KestUtil::element_at(mesh.m_vertices, *it);
    bool on_surface = false;
    if (v != nullptr) {
      walk_ring(v->halfedge, kRingCap, [&](const DequeHalfedge& e) {
        // The flag is overwritten at each face, so the walk has to stop at the first match to keep
        // it. An id without a vertex leaves it false and is erased as well.
        on_surface = e.face != nullptr && e.face->surface == surface;
        return !on_surface;
      });
    }
    it = on_surface ? std::next(it) : vertices.erase(it);
  }
}

void CylinderOptimizer::collapse_quad_sides(DequeMesh& mesh, DequeHalfedge* e) {
  // The opposite side is fetched before e and its links go. In a quad a, b, c, d with e from a to
  // b, b collapses into a and c into d, so side bc folds onto da.
  DequeHalfedge* q = e->next->next;
  if (!mesh.collapse_edge(e, e->origin, true)) return;
  if (!mesh.is_halfedge_deleted(q) && q->next != nullptr) {
    mesh.collapse_edge(q, q->next->origin, true);
  }
}

}  // namespace KestGeometry
