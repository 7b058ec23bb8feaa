// Merging of the faces of each cylinder surface of the combined mesh into strips between
// generator edges: the connected region of faces on the surface (or on equal surfaces) is
// gathered onto it and the edges inside the region that do not run along the axis go.

#include <cstddef>
#include <optional>
#include <set>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"
#include "foundation/math/IndexRange.h"

namespace KestGeometry {

using KestUtil::in_range;

namespace {

// Edges shorter than this are collapsed instead of removed.
constexpr double kZeroEdgeLength = 1e-10;
// A surface that grew by more than this factor while gathering may lose its frame.
constexpr std::size_t kGrowthFactor = 100;

// No face of the surface has a generator whose face across lies on another surface. False
// also when a face loop does not close within the half-edge count.
bool generators_stay_on_surface(const DequeMesh& mesh, int surface_index) {
  const std::set<int>& faces = mesh.m_surfaces[static_cast<std::size_t>(surface_index)].faces;
  for (const int id : faces) {
    const DequeFace* face = mesh.face_at(id);
    if (face == nullptr) continue;
    bool inside = true;
    const WalkEnd end =
        walk_loop(face->first, mesh.m_halfedges.size(), [&](const DequeHalfedge& q) {
          const DequeFace* across = q.face_across();
          inside = !(q.generator && across != nullptr && across->surface != surface_index);
          return inside;
        });
    if (!inside || end != WalkEnd::Closed) return false;
  }
  return true;
}

// The smallest id of the surface's face set that names a live face; -1 when there is none.
int first_live_face(const DequeMesh& mesh, const std::set<int>& faces) {
  for (const int id : faces) {
    if (mesh.face_at(id) != nullptr && !mesh.is_face_id_deleted(id)) return id;
  }
  return -1;
}

}  // namespace

bool DequeHalfedge::loop_is_self_twinned() const {
  std::set<int> ids;
  std::set<int> twins;
  bool linked = true;
  const WalkEnd end = walk_loop(this, kLoneLoopStepCap, [&](const DequeHalfedge& h) {
    linked = h.twin != nullptr;
    if (!linked) return false;
    ids.insert(h.id);
    twins.insert(h.twin->id);
    return true;
  });
  return linked && end == WalkEnd::Closed && ids == twins;
}

bool DequeMesh::spread_cylinder_region_from_face(DequeFace& c, int surface_index, int key,
                                                 std::set<int>& crossed,
                                                 std::vector<DequeFace*>& stack) {
  const BrepSurfaceData& s = m_surfaces[static_cast<std::size_t>(surface_index)];
  const BrepSurfaceData* key_surface = surface_at(key);
  DequeHalfedge* const start = c.first;
  DequeHalfedge* q = start;
  for (std::size_t steps = 0;; ++steps) {
    if (q == nullptr || steps > m_halfedges.size()) return false;
    DequeFace* n = q->face_across();
    if (n != nullptr && !is_face_id_deleted(n->id) && s.faces.count(n->id) == 0 &&
        n->component == c.component && n->partner < 0 && c.partner < 0 &&
        n->attribute == c.attribute) {
      BrepSurfaceData* own = surface_at(n->surface);
      const bool same = n->surface == key ||
                        (own != nullptr && key_surface != nullptr && own->equals(*key_surface));
      if (same) {
        if (own != nullptr) own->faces.erase(n->id);
        stack.push_back(n);
        if (!q->generator) crossed.insert(q->id);
      }
    }
    q = q->next;
    if (q == start) return true;
  }
}

std::optional<std::set<int>> DequeMesh::gather_cylinder_region(int face_id, int surface_index) {
  DequeFace* start = face_at(face_id);
  if (start == nullptr || surface_at(surface_index) == nullptr) return std::nullopt;
  const int a = start->surface;
  BrepSurfaceData& s = m_surfaces[static_cast<std::size_t>(surface_index)];
  s.faces.clear();
  std::set<int> crossed;
  std::vector<DequeFace*> stack{start};
  while (!stack.empty()) {
    DequeFace* c = stack.back();
    stack.pop_back();
    s.faces.insert(c->id);
    if (c->surface != a) {
      if (BrepSurfaceData* own = surface_at(c->surface)) own->faces.erase(c->id);
      c->surface = a;
    }
    if (!spread_cylinder_region_from_face(*c, surface_index, a, crossed, stack)) {
      return std::nullopt;
    }
  }
  return crossed;
}

bool DequeMesh::merge_cylinder_regions() {
  for (std::size_t i = 0; i < m_surfaces.size(); ++i) {
    const int index = static_cast<int>(i);
    if (m_surfaces[i].type != Cylinder || m_surfaces[i].faces.empty()) continue;
    const std::size_t count_before = m_surfaces[i].faces.size();
    // Deleted faces left in the set have no region to gather.
    const int start = first_live_face(*this, m_surfaces[i].faces);
    if (start < 0) continue;
    const std::set<int> listed = m_surfaces[i].faces;
    const std::optional<std::set<int>> region = gather_cylinder_region(start, index);
    if (!region) return false;
    // Faces the region did not reach (cut off by a partner face, another component or
    // attribute) still lie on the surface and stay listed there.
    for (const int id : listed) {
      const DequeFace* face = face_at(id);
      if (face != nullptr && face->surface == index && !is_face_id_deleted(id)) {
        m_surfaces[i].faces.insert(id);
      }
    }

    if (m_surfaces[i].faces.size() > kGrowthFactor * count_before &&
        generators_stay_on_surface(*this, index)) {
      const auto frame = m_surface_frames.find(index);
      if (frame != m_surface_frames.end()) frame->second.set_status(0);
    }

    for (const int id : *region) {
      DequeHalfedge* e = halfedge_at(id);
      // An earlier removal or collapse may have taken the edge already.
      if (e == nullptr || is_halfedge_deleted(e)) continue;
      if (!has_ends(e)) return false;
      if (e->length() < kZeroEdgeLength) {
        if (!collapse_edge(e, e->origin, true)) return false;
        continue;
      }
      const bool one_face = e->twin != nullptr && e->twin->face == e->face;
      DequeHalfedge* n = e->next;
      DequeHalfedge* p = e->prev;
      if (!remove_edge_and_merge_faces(e)) return false;
      if (!one_face) continue;
      // The face may now run along a dangling chain and back; that chain goes. A side that
      // consists of the removed pair itself is already gone.
      if (is_live(n) && n->loop_is_self_twinned()) {
        remove_edge_chain(n);
        if (is_live(p) && p->face != nullptr) p->face->first = p;
      } else if (is_live(p) && p->loop_is_self_twinned()) {
        remove_edge_chain(p);
        if (is_live(n) && n->face != nullptr) n->face->first = n;
      }
    }

    const std::set<int> faces = m_surfaces[i].faces;
    for (const int id : faces) {
      if (DequeFace* face = face_at(id)) simplify_face_loop(*face);
    }
  }
  return true;
}

}  // namespace KestGeometry
