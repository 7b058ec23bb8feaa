// Emission from round conductors standing on a flat insulating face: the rim arcs of a pin
// and its rim vertices send fronts radially away from the pin's axis.

#include <cmath>
#include <optional>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Creepage/Engine/CreepageImpl.h"
#include "electrics/src/Creepage/Graph/CreepageVertex.h"
#include "electrics/src/Domains/Domain.h"
#include "foundation/math/Geometry.h"

namespace KestElectrics {

namespace {

using KestGeometry::Vec3;

// The cylinder surface of a face; none for another kind or a surface the mesh lacks.
const KestGeometry::BrepSurfaceData* cylinder_of(const KestGeometry::KestMesh& mesh,
                                                 const KestGeometry::kest_Face& face) {
  if (face.type != KestGeometry::Cylinder || face.surface < 0 ||
      static_cast<std::size_t>(face.surface) >= mesh.m_surfaces.size()) {
    return nullptr;
  }
  const KestGeometry::BrepSurfaceData& s = mesh.m_surfaces[static_cast<std::size_t>(face.surface)];
  return s.type == KestGeometry::Cylinder ? &s : nullptr;
}

}  // namespace

bool CreepageImpl::emit_from_pin_rim(const CreepageEdge& edge, double distance) {
  const KestGeometry::kest_Halfedge& h = *edge.half_edge();
  const KestGeometry::kest_Halfedge& t = *h.twin;
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  const KestGeometry::BrepSurfaceData* pin = cylinder_of(mesh, *t.face);
  if (pin == nullptr) return false;
  const Vec3 a = pin->axis.normalized();
  const Vec3& n = h.face->normal;
  if (!(std::fabs(Vec3::dot(a, t.direction())) < 0.001) || !(std::fabs(Vec3::dot(a, n)) > 0.999)) {
    return false;
  }
  // The arc's centre on the face plane.
  const Vec3 start = h.origin->position;
  const Vec3 end = h.next->origin->position;
  const Vec3 centre = pin->origin - n * Vec3::dot(pin->origin - start, n);
  const Vec3 u0 = (start - centre).normalized();
  const Vec3 u1 = (end - centre).normalized();
  const double c = Vec3::dot(u0, u1);
  if (!(c >= -1.0 && c <= 1.0)) return true;
  const double angle = std::acos(c);
  const int count = m_parameters.fan_ray_count(angle, distance);
  const double length = edge.length();
  const Vec3 along = end - start;
  const bool inward = pin->reversed == edge.is_convex();
  for (int i = 1; i <= count; ++i) {
    const Vec3 g = start + along * (static_cast<double>(i) / (count + 1));
    Vec3 r = g - centre;
    if (!(r.normalize_safe() > 0.0) || !(length > 0.0)) continue;
    const Vec3 b = centre + r * pin->radius;
    if (inward) r = r * -1.0;
    if (!m_domain->contains_point(b)) continue;
    const PathPoint* anchor = m_state.path_points().make_anchor(
        SurfacePoint::with_primitive(b, SurfacePoint::on_edge(mesh, t.id, g).primitive), nullptr);
    trace_front(CreepageFront::from_face_point(*h.face, b, r), distance, anchor);
  }
  return true;
}

void CreepageImpl::emit_from_pin_vertices(int entity, double distance) {
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  const std::map<int, SeedRange> pins = m_state.terminal(entity).pin_vertices();
  for (const auto& [id, entry] : pins) {
    if (cancelled()) return;
    CreepageVertex& v = m_state.vertex(id);
    const Vec3 p = v.position();
    if (!m_domain->contains_point(p) ||
        !m_state.near_reachable_entity(p, m_parameters.maximum_distance - distance,
                                       m_parameters.creepage_error)) {
      continue;
    }
    if (entry.surface < 0 || static_cast<std::size_t>(entry.surface) >= mesh.m_surfaces.size() ||
        entry.face < 0 || static_cast<std::size_t>(entry.face) >= mesh.m_faces.size()) {
      continue;
    }
    const KestGeometry::BrepSurfaceData& pin =
        mesh.m_surfaces[static_cast<std::size_t>(entry.surface)];
    const KestGeometry::kest_Face& plane = mesh.m_faces[static_cast<std::size_t>(entry.face)];
    const std::optional<Vec3> foot = KestMath::line_plane_intersection(
        pin.origin, pin.axis, plane.halfedge->origin->position, plane.normal);
    if (!foot) continue;
    Vec3 r = p - *foot;
    if (!(r.normalize_safe() > 0.0)) continue;
    if (pin.reversed == v.has_convex_edge_on_face(plane.id)) r = r * -1.0;
    // The outgoing half-edge on insulation whose twin lies on the conductor.
    const KestGeometry::kest_Halfedge* first = v.vertex()->halfedge;
    const KestGeometry::kest_Halfedge* found = nullptr;
    const KestGeometry::kest_Halfedge* k = first;
    for (std::size_t step = 0; k != nullptr && step < mesh.m_halfedges.size(); ++step) {
      if (k->face->attribute >= 1 && k->twin != nullptr && k->twin->face->attribute <= 0) {
        found = k;
        break;
      }
      if (k->prev == nullptr || k->prev->twin == nullptr) break;
      k = k->prev->twin;
      if (k == first) break;
    }
    if (found == nullptr) continue;
    const PathPoint* anchor =
        m_state.path_points().make_anchor(SurfacePoint::at_vertex(mesh, id), nullptr);
    trace_front(CreepageFront::make(plane, found->id, 0.0, p, r), distance, anchor);
  }
}

}  // namespace KestElectrics
