// Surfaces that carry no real geometry, or that the repair retries rejected, are removed;
// suspect ones are cut down to their main smooth region. The edges this opens go to the
// zipper, very short ones are collapsed at once.

#include <set>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"
#include "KestGeometry/src/Repairing/MeshDoctor.h"

namespace KestGeometry {

namespace {

// Removes `face` and its outer loop from a surface being cut down. A twin on another surface
// (or, with `kept`, on a face of `kept`) becomes an open edge for the zipper unless it belongs
// to a multi-fold group; twins shorter than 0.0099999999 are noted in `short_edges`.
void remove_face_opening(MeshDoctor& doctor, DequeFace* face, int surface,
                         const std::set<int>* kept, std::vector<DequeHalfedge*>& short_edges) {
  DequeMesh& mesh = *doctor.m_mesh;
  EdgeZipper& zipper = doctor.m_edge_zipper;
  // This refers to the same set that is extended below, so a twin opened once is skipped if it is
  // met again.
  const std::set<int>& unpaired = doctor.m_multi_fold_resolver.m_unpaired_halfedges;
  mesh.remove_face(face);
  walk_loop(face->first, kLoneLoopStepCap, [&](DequeHalfedge& h) {
    mesh.remove_halfedge(&h);
    DequeHalfedge* t = h.twin;
    // Without a twin the edge was itself open, and its entry must go along with it.
    if (t == nullptr) {
      zipper.m_open_edges.erase(h.id);
      return;
    }
    if (t->face == nullptr || unpaired.count(t->id) != 0) return;
    // The twin's face is due for removal as well, so nothing is opened between the two.
    if (t->face->surface == surface && (kept == nullptr || kept->count(t->face->id) == 0)) {
      return;
    }
    // The surviving twin is noted rather than h, which has just been removed.
    if (h.length() < 0.0099999999) short_edges.push_back(t);
    t->twin = nullptr;
    zipper.m_open_edges.insert(t->id);
    doctor.m_multi_fold_resolver.m_unpaired_halfedges.insert(t->id);
    if (h.origin != nullptr) zipper.m_open_vertices.insert(h.origin->id);
    if (t->origin != nullptr) zipper.m_open_vertices.insert(t->origin->id);
  });
}

}  // namespace

int MeshDoctor::remove_unnecessary_surfaces() {
  // Positions in m_surfaces serve as surface indices. A removed surface keeps its slot with an
  // empty face set, so the other indices stay valid.
  for (std::size_t i = 0; i < m_mesh->m_surfaces.size(); ++i) {
    BrepSurfaceData& s = m_mesh->m_surfaces[i];
    const int index = static_cast<int>(i);
    // Removal takes precedence: a surface that is both rejected and suspect is removed, not cut
    // down.
    if (is_surface_unnecessary(s) || m_rejected_surfaces.count(index) != 0) {
      remove_surface(s);
    } else if (m_suspect_surfaces.count(index) != 0) {
      reduce_surface_to_main_region(s);
    }
  }
  return 0;
}

// A plane needs one face that is not degenerate at 0.001 to stay. A cylinder stays when a face is
// not degenerate at 0.01, or when a degenerate one borders another surface whose normal is less
// than 90 degrees away. Planes and cylinders without faces count as unnecessary; other types do
// not.
bool MeshDoctor::is_surface_unnecessary(const BrepSurfaceData& s) const {
  if (s.type == Plane) {
    for (int id : s.faces) {
      const DequeFace* f = m_mesh->face_at(id);
      if (f != nullptr && !f->is_degenerate(0.001)) return false;
    }
    return true;
  }
  if (s.type != Cylinder) return false;
  for (int id : s.faces) {
    const DequeFace* f = m_mesh->face_at(id);
    if (f == nullptr) continue;
    if (!f->is_degenerate(0.01)) return false;
    bool touches = false;
    walk_loop(f->first, kLoneLoopStepCap, [&](const DequeHalfedge& h) {
      const DequeFace* g = h.twin != nullptr ? h.twin->face : nullptr;
      if (g != nullptr && g->surface != f->surface && Vec3::dot(f->normal, g->normal) > 0.0) {
        touches = true;
        return false;
      }
      return true;
    });
    if (touches) return false;
  }
  return true;
}

int MeshDoctor::remove_surface(BrepSurfaceData& s) {
  // The ids are copied so that the loop does not depend on s.faces while faces are being removed.
  const std::set<int> faces = s.faces;
  std::vector<DequeHalfedge*> short_edges;
  for (int id : faces) {
    DequeFace* f = m_mesh->face_at(id);
    if (f == nullptr || m_mesh->is_face_deleted(f)) continue;
    remove_face_opening(*this, f, s.index, nullptr, short_edges);
  }
  // Collapses wait until the whole surface is gone, so they cannot disturb loops that are still to
  // be walked.
  for (DequeHalfedge* h : short_edges) m_edge_zipper.collapse_triangle_edge(h);
  s.faces.clear();
  return 0;
}

// Answers 1 and leaves the surface as it is when it has no faces or no usable seed.
int MeshDoctor::reduce_surface_to_main_region(BrepSurfaceData& s) {
  if (s.faces.empty()) return 1;
  DequeMesh& mesh = *m_mesh;
  // Seed: the largest face along the surface's border.
  DequeFace* seed = nullptr;
  double best = 0.0;
  for (int id : s.faces) {
    DequeFace* f = mesh.face_at(id);
    if (f == nullptr || mesh.is_face_deleted(f) || f->is_degenerate(0.01) || f->first == nullptr ||
        f->first->next == nullptr) {
      continue;
    }
    bool border = false;
    walk_loop(f->first, kLoneLoopStepCap, [&](const DequeHalfedge& h) {
      if (h.twin != nullptr && h.twin->face != nullptr && h.twin->face->surface != s.index) {
        border = true;
        return false;
      }
      return true;
    });
    if (!border) continue;
    // The cross product of two edges is twice a triangle's area, which does not affect the
    // comparison: perpendicular edges of 3 and 4 give 12 for an area of 6.
    const double area =
        Vec3::cross(f->first->edge_vector(), f->first->next->edge_vector()).length();
    if (area > best) {
      best = area;
      seed = f;
    }
  }
  if (seed == nullptr) return 1;

  std::set<int> region;
  std::vector<DequeFace*> stack{seed};
  while (!stack.empty()) {
    DequeFace* q = stack.back();
    stack.pop_back();
    // A face can be pushed by several neighbours before it is popped; the insert lets it through
    // once.
    if (!region.insert(q->id).second) continue;
    walk_loop(q->first, kLoneLoopStepCap, [&](const DequeHalfedge& h) {
      DequeFace* g = h.twin != nullptr ? h.twin->face : nullptr;
      // 0.75 allows a turn of about 41 degrees between neighbours. The test is made from face to
      // face, so the region can bend further over several steps.
      if (g != nullptr && g->surface == s.index && region.count(g->id) == 0 &&
          Vec3::dot(g->normal, q->normal) > 0.75 && !g->is_degenerate(0.01)) {
        stack.push_back(g);
      }
    });
  }
  // A region that covers the whole surface is emptied, and the loop below then removes all its
  // live faces.
  if (region.size() >= s.faces.size()) region.clear();

  const std::set<int> faces = s.faces;
  std::vector<DequeHalfedge*> short_edges;
  for (int id : faces) {
    DequeFace* f = mesh.face_at(id);
    if (f == nullptr || mesh.is_face_deleted(f) || region.count(id) != 0) continue;
    remove_face_opening(*this, f, s.index, &region, short_edges);
  }
  for (DequeHalfedge* h : short_edges) m_edge_zipper.collapse_triangle_edge(h);
  // The face set must match what was left standing, since later passes read the surface through
  // it.
  s.faces = region;
  return 0;
}

}  // namespace KestGeometry
