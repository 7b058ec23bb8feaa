// The face regions behind the members of a multi-fold edge: flood fills that measure and
// classify them, their removal with the open-edge and unpaired-id bookkeeping, and the two
// pairing steps that finish an edge with two members left.

#include <cstddef>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/EdgeHeight.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"
#include "KestGeometry/src/Repairing/MeshDoctor.h"
#include "KestGeometry/src/Repairing/MultiFoldEdgeResolver.h"

namespace KestGeometry {

namespace {

// Skip only refuses this one crossing; the same face can still be entered over another edge. Abort
// ends the whole fill and leaves the faces gathered so far in the set.
enum class Crossing { Skip, Push, Abort };

// The flood fill shared by the region tools. Starts at h's face; a popped face that is new is
// inserted (`inserted` may abort the fill by returning false) and its outer loop walked. For
// every loop half-edge e with a twin whose face g is not in `faces`, `cross (e, g)` decides.
// Returns false when the fill was aborted.
template <class Inserted, class Cross>
bool flood(const DequeHalfedge* h, std::set<int>& faces, Inserted&& inserted, Cross&& cross) {
  // Without a starting face the fill counts as completed with nothing added, so collect_region
  // then answers true and classify_surface_region 2.
  if (h == nullptr || h->face == nullptr) return true;
  std::vector<DequeFace*> stack{h->face};
  while (!stack.empty()) {
    DequeFace* f = stack.back();
    stack.pop_back();
    // A face can be stacked once for each edge leading to it; only the first pop counts. Ids
    // already in `faces` on entry also act as visited.
    if (!faces.insert(f->id).second) continue;
    if (!inserted(*f)) return false;
    bool aborted = false;
    walk_loop(f->first, kLoneLoopStepCap, [&](DequeHalfedge& e) {
      if (e.twin == nullptr || e.twin->face == nullptr) return true;
      DequeFace* g = e.twin->face;
      if (faces.count(g->id) != 0) return true;
      switch (cross(e, *g)) {
        case Crossing::Push:
          stack.push_back(g);
          break;
        case Crossing::Abort:
          aborted = true;
          return false;
        case Crossing::Skip:
          break;
      }
      return true;
    });
    if (aborted) return false;
  }
  return true;
}

}  // namespace

void MultiFoldEdgeResolver::twin(DequeHalfedge* a, DequeHalfedge* b) {
  a->twin = b;
  b->twin = a;
}

// Also makes each half-edge its origin's outgoing one, because the previous one may have gone with
// a removed region.
void MultiFoldEdgeResolver::twin_linked(DequeHalfedge* a, DequeHalfedge* b) {
  twin(a, b);
  if (a->origin != nullptr) a->origin->halfedge = a;
  if (b->origin != nullptr) b->origin->halfedge = b;
}

DequeMesh& MultiFoldEdgeResolver::mesh() const { return *m_doctor->m_mesh; }

// The set belongs to the zipper, so whatever is opened here is picked up when repair_all runs the
// zipper next.
std::set<int>& MultiFoldEdgeResolver::open_edges() const {
  return m_doctor->m_edge_zipper.m_open_edges;
}

DequeHalfedge* MultiFoldEdgeResolver::halfedge(int id) const { return mesh().halfedge_at(id); }

// Changes only h's side; a former twin keeps its pointer to h.
void MultiFoldEdgeResolver::open(DequeHalfedge* h) const {
  h->twin = nullptr;
  open_edges().insert(h->id);
}

void MultiFoldEdgeResolver::file_pair(const DequeHalfedge* a, const DequeHalfedge* b) {
  m_two_fold_pairs.emplace_back(a->id, b->id);
}

// A tenth of the face count, rounded down: 57 faces give 5, fewer than 10 give 0. As a cap for
// collect_small_region, 0 refuses even the starting face.
int MultiFoldEdgeResolver::region_cap() const {
  return static_cast<int>(static_cast<double>(mesh().m_faces.size()) * 0.1);
}

// A triangle is flat when one corner lies within 0.00099999999 of the opposite edge and its foot
// falls strictly between that edge's ends. For corners (0,0), (10,0) and (4,0.0005) the foot is at
// t = 4 and the distance 0.0005, so it is flat. Loops of other lengths give false.
bool MultiFoldEdgeResolver::is_flat_triangle(const DequeFace& face) const {
  const DequeHalfedge* first = face.first;
  if (first == nullptr || first->next == nullptr || first->next->next == nullptr ||
      first->prev == nullptr || first->next->next->id != first->prev->id) {
    return false;
  }
  const DequeHalfedge* h = first;
  for (int k = 0; k < 3; ++k, h = h->next) {
    if (!has_ends(h) || h->prev == nullptr || h->prev->origin == nullptr) continue;
    const Vec3& o = h->origin->position;
    const Vec3 d = h->direction();
    const Vec3& a = h->prev->origin->position;
    const double t = Vec3::dot(a - o, d);
    const double distance = (o + d * t - a).length();
    if (t > 0.0 && t < h->length() && distance < 0.00099999999) return true;
  }
  return false;
}

// The cap is tested after each insertion: with a cap of 5 the sixth face aborts the fill and is
// left in `faces`. The set is not cleared first, so earlier contents count towards the cap.
// Unpaired half-edges act as walls.
bool MultiFoldEdgeResolver::collect_small_region(const DequeHalfedge* h, FaceIds& faces,
                                                 int cap) const {
  return flood(
      h, faces, [&](DequeFace&) { return static_cast<int>(faces.size()) <= cap; },
      [&](DequeHalfedge& e, DequeFace&) {
        return m_unpaired_halfedges.count(e.id) != 0 ? Crossing::Skip : Crossing::Push;
      });
}

// Gathers the whole region up to the unpaired half-edges and tells whether each crossing into a
// new face was a fold. One smooth crossing makes the answer false but does not stop the fill, so
// `faces` is complete either way. A single face without crossings counts as degenerate.
bool MultiFoldEdgeResolver::collect_region(const DequeHalfedge* h, FaceIds& faces) const {
  faces.clear();
  bool degenerate = true;
  flood(
      h, faces, [](DequeFace&) { return true; },
      [&](DequeHalfedge& e, DequeFace& g) {
        if (m_unpaired_halfedges.count(e.id) != 0) return Crossing::Skip;
        const bool fold = is_flat_triangle(g) || Vec3::dot(e.face->normal, g.normal) < -0.999 ||
                          (m_sheet_edges_as_folds && m_sheet_halfedges.count(e.id) != 0);
        if (!fold) degenerate = false;
        return Crossing::Push;
      });
  return degenerate;
}

// Compares surface data rather than indices, so faces of two surfaces with identical data join up.
// The result is true whatever was gathered.
bool MultiFoldEdgeResolver::collect_smooth_region(const DequeHalfedge* h, FaceIds& faces) const {
  faces.clear();
  const DequeMesh& m = mesh();
  flood(
      h, faces, [](DequeFace&) { return true; },
      [&](DequeHalfedge& e, DequeFace& g) {
        if (m_unpaired_halfedges.count(e.id) != 0) return Crossing::Skip;
        const BrepSurfaceData* sf = m.surface_of(e.face);
        const BrepSurfaceData* sg = m.surface_of(&g);
        const bool smooth = Vec3::dot(e.face->normal, g.normal) > -0.9 && sf != nullptr &&
                            sg != nullptr && sf->equals_exact(*sg);
        return smooth ? Crossing::Push : Crossing::Skip;
      });
  return true;
}

// False as soon as a crossing leads to a different surface index; `faces` then holds only part of
// the region.
bool MultiFoldEdgeResolver::collect_single_surface_island(const DequeHalfedge* h,
                                                          FaceIds& faces) const {
  faces.clear();
  return flood(
      h, faces, [](DequeFace&) { return true; },
      [&](DequeHalfedge& e, DequeFace& g) {
        if (m_unpaired_halfedges.count(e.id) != 0) return Crossing::Skip;
        return e.face->surface != g.surface ? Crossing::Abort : Crossing::Push;
      });
}

// True when the fill meets only surfaces equal to the starting one and covers all their faces.
// `surfaces` is added to, not cleared, and stays filled on failure.
bool MultiFoldEdgeResolver::collect_closed_surfaces(const DequeHalfedge* h,
                                                    std::set<int>& surfaces) const {
  if (h == nullptr || h->face == nullptr) return false;
  const DequeMesh& m = mesh();
  const BrepSurfaceData* s0 = m.surface_of(h->face);
  std::set<int> visited;
  const bool filled = flood(
      h, visited,
      [&](DequeFace& f) {
        surfaces.insert(f.surface);
        return true;
      },
      [&](DequeHalfedge& e, DequeFace& g) {
        if (m_unpaired_halfedges.count(e.id) != 0) return Crossing::Skip;
        if (g.surface == e.face->surface) return Crossing::Push;
        // A change of surface is compared with the surface of the starting face, not of the face
        // being left, so small differences cannot add up along the way.
        const BrepSurfaceData* sg = m.surface_of(&g);
        return s0 != nullptr && sg != nullptr && sg->equals(*s0) ? Crossing::Push : Crossing::Abort;
      });
  if (!filled) return false;
  // A face that lies behind an unpaired half-edge and was not reached another way shows up here,
  // and the surface is not closed.
  for (int s : surfaces) {
    const BrepSurfaceData* surface = m.surface_at(s);
    if (surface == nullptr) return false;
    for (int f : surface->faces) {
      if (visited.count(f) == 0) return false;
    }
  }
  return true;
}

// Returns 0 when the region touches another surface, 1 when it meets a fold on its own surface and
// 2 when it does neither. A neighbour at a dot product of -0.5 is a fold: it is noted but not
// entered. Unpaired half-edges are not treated as walls here.
int MultiFoldEdgeResolver::classify_surface_region(const DequeHalfedge* h) const {
  std::set<int> visited;
  bool folded = false;
  const bool filled = flood(
      h, visited, [](DequeFace&) { return true; },
      [&](DequeHalfedge& e, DequeFace& g) {
        // Proper twins run in opposite directions; a pair running the same way is no real
        // adjacency and is not crossed.
        if (Vec3::dot(e.direction(), e.twin->direction()) >= 0.0) return Crossing::Skip;
        if (e.face->surface != g.surface) return Crossing::Abort;
        if (Vec3::dot(e.face->normal, g.normal) > -0.3) return Crossing::Push;
        folded = true;
        return Crossing::Skip;
      });
  if (!filled) return 0;
  return folded ? 1 : 2;
}

bool MultiFoldEdgeResolver::remove_region(const FaceIds& faces, std::set<int>& fan) {
  DequeMesh& m = mesh();
  for (int id : faces) {
    DequeFace* face = m.face_at(id);
    if (face == nullptr) continue;
    m.remove_face(face);
    walk_loop(face->first, kLoneLoopStepCap, [&](DequeHalfedge& e) {
      m_doctor->remove_halfedge(&e);
      // An unpaired half-edge only loses its entry; for any other the twin is opened. Opening
      // clears the twin's own pointer, so when its face is removed later in this loop it does not
      // reopen the half-edge already gone.
      if (m_unpaired_halfedges.erase(e.id) == 0 && e.twin != nullptr) open(e.twin);
      fan.erase(e.id);
    });
  }
  return true;
}

// With only_if_degenerate set, a region containing a smooth crossing is left untouched and the
// result is false.
bool MultiFoldEdgeResolver::remove_region_of(const DequeHalfedge* h, std::set<int>& fan,
                                             bool only_if_degenerate) {
  FaceIds region;
  const bool degenerate = collect_region(h, region);
  if (only_if_degenerate && !degenerate) return false;
  return remove_region(region, fan);
}

// Unlike remove_region, this leaves twins, unpaired ids and fans as they were.
void MultiFoldEdgeResolver::remove_faces(FaceIds faces) {
  DequeMesh& m = mesh();
  for (int id : faces) {
    DequeFace* face = m.face_at(id);
    if (face == nullptr) continue;
    m.remove_face(face);
    walk_loop(face->first, kLoneLoopStepCap,
              [&](DequeHalfedge& e) { m_doctor->remove_halfedge(&e); });
  }
}

namespace {

// The patch removal of both variants; `inside` passes over the unpaired half-edges.
void remove_patch(MultiFoldEdgeResolver& resolver, DequeHalfedge* h, bool inside) {
  if (h == nullptr || h->face == nullptr) return;
  DequeMesh& m = *resolver.m_doctor->m_mesh;
  std::set<int>& open = resolver.m_doctor->m_edge_zipper.m_open_edges;
  std::vector<DequeFace*> stack{h->face};
  while (!stack.empty()) {
    DequeFace* f = stack.back();
    stack.pop_back();
    // Faces are removed while the fill runs, so the deleted state doubles as the visited mark.
    if (m.is_face_deleted(f)) continue;
    m.remove_face(f);
    walk_loop(f->first, kLoneLoopStepCap, [&](DequeHalfedge& e) {
      resolver.m_doctor->remove_halfedge(&e);
      // The unpaired half-edge itself is removed, but its twin is neither followed nor opened.
      if (inside && resolver.m_unpaired_halfedges.count(e.id) != 0) return;
      DequeHalfedge* t = e.twin;
      if (t == nullptr) return;
      // The patch grows across edges of its own surface; at its border the surviving twin becomes
      // an open edge.
      if (t->face != nullptr && t->face->surface == f->surface) {
        stack.push_back(t->face);
      } else {
        open.insert(t->id);
        t->twin = nullptr;
      }
    });
  }
}

}  // namespace

bool MultiFoldEdgeResolver::remove_surface_patch(DequeHalfedge* h) {
  remove_patch(*this, h, false);
  return true;
}

bool MultiFoldEdgeResolver::remove_surface_patch_inside(DequeHalfedge* h) {
  remove_patch(*this, h, true);
  return true;
}

bool MultiFoldEdgeResolver::pair_last_two(std::set<int>& fan) {
  if (fan.size() != 2) return false;
  DequeHalfedge* a = halfedge(*fan.begin());
  DequeHalfedge* b = halfedge(*fan.rbegin());
  if (a == nullptr || b == nullptr) return false;
  // Two half-edges leaving the same vertex run the same way and cannot be twins. They are filed as
  // a two-fold pair instead, and their ids stay unpaired.
  if (a->origin != nullptr && b->origin != nullptr && a->origin->id == b->origin->id) {
    file_pair(a, b);
    return false;
  }
  m_unpaired_halfedges.erase(a->id);
  m_unpaired_halfedges.erase(b->id);
  twin_linked(a, b);
  return true;
}

// True means the fan still needs work: three or more members, or two that could not be twinned. An
// empty fan, a lone member (which is opened) and a twinned pair give false.
bool MultiFoldEdgeResolver::prune_and_pair(std::set<int>& fan) {
  const DequeMesh& m = mesh();
  std::erase_if(fan, [&](int id) { return m.is_halfedge_id_deleted(id); });
  if (fan.empty()) return false;
  if (fan.size() == 1) {
    if (DequeHalfedge* h = halfedge(*fan.begin())) open(h);
    return false;
  }
  return !pair_last_two(fan);
}

// Ids without a half-edge are passed over, so the fan can be smaller than `ids`.
FoldFan MultiFoldEdgeResolver::fan_of(const std::set<int>& ids) {
  FoldFan fan;
  for (int id : ids) {
    DequeHalfedge* h = halfedge(id);
    if (h != nullptr) fan.insert(make_edge_height(*h));
  }
  return fan;
}

}  // namespace KestGeometry
