// Folds left after the multi-fold resolution and the zipping: small triangles folded back
// against a neighbour, double layers of faces, and pockets folded inside one surface. Also
// the doctor's repair sequence that runs them.

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"
#include "KestGeometry/src/Repairing/MeshDoctor.h"
#include "foundation/logging/ScopedTrace.h"

namespace KestGeometry {

// Runs the stages in a fixed order and stops at the first non-zero code, which goes into the trace
// and back to the caller unchanged. The fold resolver comes before the zipper because its region
// tools leave open half-edges in the zipper's m_open_edges. A failing stage returns before its
// clear, so its working sets stay filled.
int MeshDoctor::repair_all() {
  KestUtil::ScopedTrace trace(L"MeshRepairChannel", "KestGeometry/src/Core/Repairing/MeshDoctor",
                              "KestGeometry::MeshDoctor::repair_all");
  const auto failed = [&trace](int code) {
    trace.set_status(L"", code);
    return code;
  };
  if (const int code = m_multi_fold_resolver.run(); code != 0) return failed(code);
  m_multi_fold_resolver.clear();
  // MeshDoctor::remove_halfedge leaves the open set alone once m_state is above 0, so ids of
  // removed half-edges can still be listed; the zipper has to start from live ones.
  m_mesh->erase_deleted_halfedge_ids(m_edge_zipper.m_open_edges);
  if (const int code = m_edge_zipper.run(); code != 0) return failed(code);
  m_edge_zipper.clear();
  if (const int code = collapse_isolated_folded_triangles(); code != 0) return failed(code);
  if (const int code = resolve_overfolds(); code != 0) return failed(code);
  return 0;
}

// Collapses the shortest edge of a triangle whose three neighbours all lie on other surfaces and
// of which at least one folds back against it. Returns 0, -1 for a missing twin or a refused
// collapse, -111 for a broken or overlong loop, or the negative result of a surface count.
int MeshDoctor::collapse_isolated_folded_triangles() {
  DequeMesh& mesh = *m_mesh;
  for (std::size_t i = 0; i < mesh.m_surfaces.size(); ++i) {
    if (mesh.m_surfaces[i].faces.size() <= 1) continue;
    // A copy, so that the loop stays valid if a collapse changes the surface's own face set; faces
    // deleted meanwhile are filtered out below.
    const std::set<int> faces = mesh.m_surfaces[i].faces;
    const std::size_t cap = mesh.m_halfedges.size() / 2 + 1;
    for (int f : faces) {
      DequeFace* face = mesh.face_at(f);
      if (face == nullptr || mesh.is_face_deleted(face) || face->first == nullptr) continue;
      DequeHalfedge* shortest = nullptr;
      double m = std::numeric_limits<double>::max();
      double o = 1.0;
      std::size_t walked = 0;
      bool isolated = true;
      DequeHalfedge* e = face->first;
      do {
        if (e->twin == nullptr) return -1;
        if (e->twin->face != nullptr && e->twin->face->surface == static_cast<int>(i)) {
          isolated = false;
          break;
        }
        if (++walked > cap || e->next == nullptr) return -111;
        const double length = e->length();
        if (length < m) {
          m = length;
          shortest = e;
        }
        if (e->twin->face != nullptr) {
          o = std::min(o, Vec3::dot(face->normal, e->twin->face->normal));
        }
        e = e->next;
      } while (e != face->first);
      if (!isolated || walked != 3 || !face->inner_loops.empty() || !(o <= -0.99)) continue;

      DequeVertex* origin = shortest->origin;
      DequeVertex* end = shortest->target_vertex();
      const int at_origin = origin->adjacent_surface_count();
      if (at_origin < 0) return at_origin;
      const int at_end = end->adjacent_surface_count();
      if (at_end < 0) return at_end;
      // The end where more surfaces meet stays put, since moving it would disturb more of them; a
      // tie keeps the origin. With 2 surfaces at the origin and 3 at the end, the end is kept.
      DequeVertex* keeper = at_end > at_origin ? end : origin;
      DequeVertex* leaving = keeper == origin ? end : origin;
      if (!(m < 0.099999999)) continue;
      if (!mesh.collapse_edge(shortest, keeper, true)) return -1;
      // Half-edges that still name the leaving vertex are moved to the keeper, and a keeper whose
      // own half-edge is dead gets the first live one leaving it.
      for (std::size_t k = 0; k < mesh.m_halfedges.size(); ++k) {
        DequeHalfedge& h = mesh.m_halfedges[k];
        if (mesh.is_halfedge_deleted(&h)) continue;
        if (h.origin != nullptr && h.origin->id == leaving->id) h.origin = keeper;
        if (h.origin == keeper && mesh.is_live(keeper->halfedge) == false) keeper->halfedge = &h;
      }
    }
  }
  return 0;
}

// Fills outward from h's face and gives up, with nothing changed, at the first neighbour that fits
// neither layer: on the same surface the normals must agree (dot product at least 0.99), on
// another they must oppose (at most -0.999). A same-surface neighbour at 0.98 therefore keeps the
// whole sheet.
bool MeshDoctor::remove_folded_sheet(DequeHalfedge* h) {
  if (h == nullptr || h->face == nullptr) return false;
  DequeMesh& mesh = *m_mesh;
  std::vector<DequeFace*> stack{h->face};
  std::set<int> visited;
  while (!stack.empty()) {
    DequeFace* q = stack.back();
    stack.pop_back();
    if (!visited.insert(q->id).second) continue;
    bool declined = false;
    walk_loop(q->first, kLoneLoopStepCap, [&](DequeHalfedge& e) {
      if (e.twin == nullptr || e.twin->face == nullptr) return true;
      DequeFace* t = e.twin->face;
      if (visited.count(t->id) != 0) return true;
      const double d = Vec3::dot(q->normal, t->normal);
      if (t->surface == q->surface ? d < 0.99 : d > -0.999) {
        declined = true;
        return false;
      }
      stack.push_back(t);
      return true;
    });
    if (declined) return false;
  }
  // Removal waits until the fill has succeeded. A neighbour met on the way was either collected or
  // ended the attempt, so no twins are rejoined here.
  for (int id : visited) {
    DequeFace* face = mesh.face_at(id);
    mesh.remove_face(face);
    walk_loop(face->first, kLoneLoopStepCap, [&](DequeHalfedge& e) { mesh.remove_halfedge(&e); });
  }
  return true;
}

bool MeshDoctor::remove_fold_pocket(DequeHalfedge* h) {
  if (h == nullptr || h->twin == nullptr || h->face == nullptr || h->twin->face == nullptr) {
    return false;
  }
  DequeMesh& mesh = *m_mesh;
  DequeFace* f = h->face;
  DequeFace* g = h->twin->face;
  if (f->surface != g->surface || std::isnan(f->normal.x) || std::isnan(g->normal.x) ||
      !(Vec3::dot(f->normal, g->normal) <= -0.999)) {
    return false;
  }
  // The fill stays on one surface and looks for the pocket's mouth: exactly two half-edges of
  // outside faces that can be twinned once the pocket is gone.
  std::vector<DequeFace*> stack{f};
  std::set<int> visited;
  DequeHalfedge* c1 = nullptr;
  DequeHalfedge* c2 = nullptr;
  while (!stack.empty()) {
    DequeFace* q = stack.back();
    stack.pop_back();
    if (!visited.insert(q->id).second) continue;
    bool declined = false;
    walk_loop(q->first, kLoneLoopStepCap, [&](DequeHalfedge& e) {
      if (e.twin == nullptr || e.twin->face == nullptr) return true;
      DequeFace* t = e.twin->face;
      if (visited.count(t->id) != 0 || t->surface != q->surface) return true;
      const double d = Vec3::dot(t->normal, q->normal);
      DequeHalfedge* x = e.twin;
      // Parallel, folded-back and degenerate neighbours belong to the pocket. One at a clear
      // angle, such as a dot product of 0.5, is outside, and its half-edge x is noted as a side of
      // the mouth; a third such side declines.
      if (d > 0.99 || d < -0.99 || t->is_degenerate(0.001)) {
        stack.push_back(t);
      } else if (d < 0.95 && d > -0.3) {
        if (c1 == nullptr) {
          c1 = x;
        } else if (c2 != nullptr || x->target_vertex() != c1->origin) {
          declined = true;
          return false;
        } else {
          c2 = x;
        }
      }
      return true;
    });
    if (declined) return false;
  }
  // The two sides must run between the same vertices in opposite directions, otherwise they could
  // not become twins. Nothing has been modified up to here.
  if (c1 == nullptr || c2 == nullptr || c2->target_vertex() != c1->origin ||
      c2->origin != c1->target_vertex()) {
    return false;
  }
  for (int id : visited) {
    DequeFace* face = mesh.face_at(id);
    mesh.remove_face(face);
    walk_loop(face->first, kLoneLoopStepCap, [&](DequeHalfedge& e) { mesh.remove_halfedge(&e); });
  }
  // The mouth's vertices may still refer to half-edges of the removed pocket, so they are pointed
  // at the surviving pair.
  c1->origin->halfedge = c1;
  c2->origin->halfedge = c2;
  c1->twin = c2;
  c2->twin = c1;
  return true;
}

}  // namespace KestGeometry
