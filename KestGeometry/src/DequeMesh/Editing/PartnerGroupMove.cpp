// Moving a vertex together with its partner group (the coincident vertices of touching
// bodies). The move is refused when a vertex would leave one of its surfaces or reach over
// its neighbourhood; short edges between curved faces that the move would leave behind are
// collapsed first.

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"

namespace KestGeometry {

namespace {

// Both faces of the edge are cones, spheres, tori or free-form faces.
bool both_sides_curved(const DequeHalfedge& p) {
  return p.face != nullptr && p.twin != nullptr && p.twin->face != nullptr &&
         p.face->surface_type > 2 && p.twin->face->surface_type > 2;
}

}  // namespace

bool DequeVertex::collapse_short_edge_before_move(const Vec3& P, DequeMesh& mesh,
                                                  double tolerance) {
  DequeHalfedge* chosen = nullptr;
  walk_ring(halfedge, kLoneRingStepCap, [&](DequeHalfedge& p) {
    if (!p.point_near_end(P, tolerance) || !both_sides_curved(p)) return true;
    if (mesh.is_collapse_allowed(p, *this)) {
      chosen = &p;
      return false;
    }
    if (mesh.is_collapse_allowed(*p.twin, *this)) {
      chosen = p.twin;
      return false;
    }
    return true;
  });
  return chosen != nullptr && mesh.collapse_edge(chosen, this, true);
}

bool DequeMesh::move_partner_group(DequeVertex& v, const Vec3& p, double tolerance) {
  if ((v.position - p).length() < 1e-5) return true;
  const std::vector<DequeVertex*> group = partner_group_vertices(v);
  if (group.empty()) return true;
  for (const DequeVertex* member : group) {
    if (member->move_leaves_surface(p, *this, tolerance)) return false;
  }
  for (DequeVertex* member : group) {
    // Every collapse removes an edge; the mesh's edge count bounds the repeats.
    for (std::size_t n = 0; n <= m_halfedges.size(); ++n) {
      if (is_vertex_id_deleted(member->id)) break;
      if (!member->collapse_short_edge_before_move(p, *this, tolerance)) break;
    }
  }
  for (const DequeVertex* member : group) {
    if (is_vertex_id_deleted(member->id)) continue;
    if (member->move_crosses_neighbourhood(p, *this, tolerance)) return false;
  }
  for (DequeVertex* member : group) {
    if (is_vertex_id_deleted(member->id)) continue;
    member->position = p;
    member->update_nonplanar_face_normals();
  }
  return true;
}

bool DequeMesh::group_move_damages(DequeVertex& v, const Vec3& p, double tolerance) {
  for (const DequeVertex* member : partner_group_all_vertices(v)) {
    if (member->move_crosses_neighbourhood(p, *this, tolerance)) return true;
  }
  return false;
}

}  // namespace KestGeometry
