// Sliver triangles folded back onto a neighbour are collapsed away.

#include <vector>

#include "KestGeometry/src/NewRepairing/RepairModules.h"

namespace KestGeometry {

namespace {

// The areas are measured at detection and not refreshed, so run judges a record by sizes that
// earlier collapses may have changed.
struct OverfoldedEdge {
  DequeHalfedge* halfedge;  // on the larger triangle
  double larger_area;       // double areas
  double smaller_area;
};

double double_area(const DequeFace& face) {
  const DequeHalfedge* f = face.first;
  if (f == nullptr || f->next == nullptr || f->prev == nullptr || f->origin == nullptr ||
      f->next->origin == nullptr || f->prev->origin == nullptr) {
    return 0.0;
  }
  const Vec3 A = f->origin->position;
  return Vec3::cross(f->next->origin->position - A, f->prev->origin->position - A).length();
}

// Visits an edge from the half-edge running towards the higher vertex id, so a proper twin pair
// gives one record.
std::vector<OverfoldedEdge> find_overfolded_edges(MeshRepairContext& context) {
  DequeMesh& mesh = context.mesh;
  std::vector<OverfoldedEdge> records;
  for (DequeHalfedge& h : mesh.m_halfedges) {
    if (mesh.is_halfedge_deleted(&h) || h.twin == nullptr || h.origin == nullptr) continue;
    const DequeVertex* target = h.target_vertex();
    if (target == nullptr || target->id < h.origin->id) continue;
    DequeHalfedge* g = h.twin;
    if (h.face == nullptr || g->face == nullptr || h.prev == nullptr || g->next == nullptr)
      continue;
    const Vec3 nf = h.face->normal;
    const Vec3 ng = g->face->normal;
    // When the normal follows the winding, w lies in h's plane and points from the edge into its
    // triangle.
    const Vec3 w = Vec3::cross(nf, h.direction()).normalized();
    const double c = Vec3::dot(nf, ng);
    bool folded = false;
    if (c < -0.99) {
      // With nf = (0, 0, 1) and w = (0, 1, 0), ng = (0, 0.1, -0.995) leans over the front of h's
      // face and counts as folded; (0, -0.1, -0.995) folds behind it, as at a thin wedge's sharp
      // edge, and does not.
      folded = Vec3::dot(ng, w) > 0.0;
    } else if (c > 0.99) {
      const Vec3 p = h.prev->direction();
      const Vec3 q = g->next->direction();
      // p runs towards the edge and q away from it, so equal signs mean the third corners lie on
      // opposite sides; a negative product puts both on one side.
      folded = Vec3::dot(w, q) * Vec3::dot(w, p) < 0.0;
    }
    if (!folded) continue;
    double own = double_area(*h.face);
    double across = double_area(*g->face);
    OverfoldedEdge record{&h, own, across};
    if (own < across) record = OverfoldedEdge{g, across, own};
    records.push_back(record);
    const MeshRepairContext::Color white{1.0f, 1.0f, 1.0f};
    context.halfedge_color(h.id) = {white, white};
    context.halfedge_color(g->id) = {white, white};
    context.face_color(h.face->id) = MeshRepairContext::Color{1.0f, 1.0f, 0.0f};
    context.face_color(g->face->id) = MeshRepairContext::Color{1.0f, 0.0f, 1.0f};
  }
  return records;
}

}  // namespace

std::int32_t MeshRemoveOverfoldedTriangles::run(MeshRepairContext& repair_mesh) {
  DequeMesh& mesh = repair_mesh.mesh;
  const MeshRepairContext::Color green{0.0f, 1.0f, 0.0f};
  std::int32_t count = 0;
  for (const OverfoldedEdge& record : find_overfolded_edges(repair_mesh)) {
    DequeHalfedge* h = record.halfedge;
    // Double areas 2.0 and 0.1 pass with ratio 0.05. Two zero areas give NaN, which fails the
    // ratio test, but pass through the second one.
    if (!(record.smaller_area / record.larger_area < 0.1 || record.larger_area < 1e-4)) continue;
    // An earlier collapse in this loop may have removed h or cut its twin.
    if (mesh.is_halfedge_deleted(h) || h->twin == nullptr) continue;
    DequeHalfedge* t = h->twin;
    if (t->next == nullptr || t->next->next == nullptr) continue;
    // Of the small triangle's two sides beside the shared edge, the shorter is collapsed, and only
    // when it is under 0.01 long.
    DequeHalfedge* e = t->next;
    if (t->next->next->edge_vector().squared_length() < e->edge_vector().squared_length()) {
      e = t->next->next;
    }
    if (!(e->edge_vector().squared_length() < 1e-4)) continue;
    if (e->face != nullptr)
      repair_mesh.face_color(e->face->id) = MeshRepairContext::Color{0.0f, 0.0f, 0.0f};
    DequeFace* face = h->face;
    if (!repair_mesh.collapse_edge_to_midpoint(e->id)) continue;
    if (face != nullptr) repair_mesh.face_color(face->id) = green;
    // The twin is read again because the collapse can relink h to another half-edge.
    if (h->twin != nullptr && h->twin->face != nullptr)
      repair_mesh.face_color(h->twin->face->id) = green;
    ++count;
  }
  return count;
}

}  // namespace KestGeometry
