/*
 * Cleans up a half-edge mesh after the contact edges of two bodies have been matched: coincident
 * edges are retired and their neighbours twinned across the bodies, vertex rings are split, and
 * degenerate remains are removed. Gluing fills the SeamEdgeSet, and finish_seams later drains it,
 * using ids from it as starting points for flood fills over whole shells. BodyInventory sorts such
 * a shell by surface type and decides on it as a unit. Retired half-edges stay readable and their
 * links are still followed, so code that needs a live element must test for deletion itself.
 */
#include "KestGeometry/src/BodyContact/SeamStitching.h"

#include <cmath>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"

namespace KestGeometry {

namespace {

constexpr int kRingCap = 10000;
constexpr std::size_t kLoopCap = DequeFace::kLoopWalkCap;

// Gives every half-edge of the prev-twin ring from h the origin v and marks it visited;
// false past the step cap.
bool claim_ring(DequeHalfedge* h, DequeVertex* v, std::set<int>& visited) {
  DequeHalfedge* e = h;
  // Only a return to h is recognised as closure, so a ring that cycles without meeting h again
  // ends at the cap. Origins rewritten before that failure keep v.
  for (int steps = 0;; ++steps) {
    if (steps > kRingCap) return false;
    e->origin = v;
    visited.insert(e->id);
    // prev ends at the vertex, so its twin starts there again. A missing prev or twin marks an
    // open border and ends the walk successfully.
    e = e->prev != nullptr ? e->prev->twin : nullptr;
    if (e == nullptr || e == h) return true;
  }
}

}  // namespace

void register_seam_edge(SeamEdgeSet& seams, DequeHalfedge* p) {
  DequeMesh& mesh = seams.mesh();
  DequeHalfedge* t = p->twin;
  if (t == nullptr) return;
  if (mesh.is_halfedge_deleted(t) && t->next == t->twin) {
    mesh.remove_spike_from_loop(t);
    return;
  }
  if (t->is_sharp_edge(-0.99)) seams.insert(p->id);
  // The test is one-sided: p must lie on the face with attribute 0. The entry takes its id from t
  // but its component and surface from p's face, with -1 when that face has no surface data.
  if (p->face != nullptr && t->face != nullptr && p->face->attribute == 0 &&
      t->face->attribute != 0) {
    const BrepSurfaceData* s = mesh.surface_of(p->face);
    mesh.m_special_electric_edges.insert(
        SpecialElectricEdge(t->id, p->face->component, s != nullptr ? s->local_index : -1));
  }
}

void glue_overlap_pairs(SeamEdgeSet& seams, const ImprintResult& result) {
  DequeMesh& mesh = seams.mesh();
  for (const auto& [a, b] : result.overlap_pairs) {
    // Both are dropped before any test, so a pair that consists of two mutual twins is retired
    // too; b != ta then leaves it unglued.
    mesh.drop_halfedge(a);
    mesh.drop_halfedge(b);
    DequeHalfedge* ta = a->twin;
    DequeHalfedge* tb = b->twin;
    // A twin may already be gone, for instance as a member of an earlier pair, and linking to it
    // would tie a live half-edge to a dead one.
    if (b != ta && ta != nullptr && tb != nullptr && !mesh.is_halfedge_deleted(ta) &&
        !mesh.is_halfedge_deleted(tb)) {
      // The vertices may still refer to the retired a and b. As the pair runs in opposite
      // directions, tb starts where a does and ta where b does, so they can take over.
      if (a->origin != nullptr) a->origin->halfedge = tb;
      if (b->origin != nullptr) b->origin->halfedge = ta;
      DequeHalfedge::link_twin(*ta, *tb);
    }
    register_seam_edge(seams, a);
    register_seam_edge(seams, b);
  }
}

DequeHalfedge* first_live_halfedge(DequeHalfedge* h, const DequeMesh& mesh) {
  std::set<int> passed;
  while (h != nullptr && mesh.is_halfedge_deleted(h)) {
    // With deleted half-edges 4 -> 7 -> 4, the second arrival at 4 fails to insert and gives null;
    // with 4 -> 7 -> 9 and 9 live, the result is 9.
    if (!passed.insert(h->id).second) return nullptr;
    h = h->next;
  }
  return h;
}

std::vector<DequeHalfedge*> live_halfedges(const std::vector<DequeHalfedge*>& halfedges,
                                           const DequeMesh& mesh) {
  std::vector<DequeHalfedge*> live;
  for (DequeHalfedge* h : halfedges) {
    if (mesh.is_live(h)) live.push_back(h);
  }
  return live;
}

// The ring of the first live half-edge keeps the existing vertex. For the list 3, 8, 5, 9 with
// rings {3, 5} and {8, 9}, 3 also claims 5, 8 gets a new vertex, and 9 is skipped as visited.
bool split_vertex_rings(int vertex_id, const std::vector<DequeHalfedge*>& halfedges,
                        DequeMesh& mesh) {
  const std::vector<DequeHalfedge*> list = live_halfedges(halfedges, mesh);
  // Nothing live means nothing to split, so this succeeds even for an out-of-range vertex_id.
  if (list.empty()) return true;
  if (vertex_id < 0 || static_cast<std::size_t>(vertex_id) >= mesh.m_vertices.size()) return false;
  DequeVertex* v = &mesh.m_vertices[static_cast<std::size_t>(vertex_id)];
  v->halfedge = list.front();
  std::set<int> visited;
  if (!claim_ring(list.front(), v, visited)) return false;
  for (std::size_t i = 1; i < list.size(); ++i) {
    DequeHalfedge* h = list[i];
    if (visited.count(h->id) != 0) continue;
    // Position and parameters are copied out before add_vertex, and v is fetched again after it,
    // so no pointer into m_vertices has to survive the insertion.
    const Vec3 p = v->position;
    const double u = v->u;
    const double w = v->v;
    DequeVertex* nv = mesh.add_vertex(p.x, p.y, p.z);
    v = &mesh.m_vertices[static_cast<std::size_t>(vertex_id)];
    nv->u = u;
    nv->v = w;
    nv->halfedge = h;
    if (!claim_ring(h, nv, visited)) return false;
  }
  return true;
}

void remove_folded_faces(DequeMesh& mesh) {
  for (std::size_t i = 0; i < mesh.m_faces.size(); ++i) {
    DequeFace* face = &mesh.m_faces[i];
    if (mesh.is_face_deleted(face)) continue;
    if (face->first == nullptr || mesh.is_halfedge_deleted(face->first)) {
      mesh.remove_face(face);
      continue;
    }
    // A loop is folded when each half-edge has its twin in this same face, so the face borders no
    // other there. A walk that does not close counts as not folded, which keeps the face.
    auto folded = [&](DequeHalfedge* start) {
      bool all = true;
      const WalkEnd end = walk_loop(start, kLoopCap, [&](DequeHalfedge& h) {
        all = h.twin != nullptr && h.twin->face == face;
        return all;
      });
      return all && end == WalkEnd::Closed;
    };
    bool all_folded = folded(face->first);
    for (DequeHalfedge* inner : face->inner_loops) all_folded = all_folded && folded(inner);
    if (all_folded) {
      const std::vector<DequeHalfedge*> inner = face->inner_loops;
      mesh.remove_face_only(face);
      mesh.remove_edge_chain(face->first);
      for (DequeHalfedge* h : inner) mesh.remove_edge_chain(h);
      continue;
    }
    DequeHalfedge* b = face->first;
    if (b->next != nullptr && b->next->next == b && b->next == b->twin) {
      DequeHalfedge* n = b->next;
      DequeVertex* v0 = b->origin;
      DequeVertex* v1 = n->origin;
      mesh.remove_halfedge(b);
      mesh.remove_halfedge(n);
      mesh.remove_vertex(v0);
      mesh.remove_vertex(v1);
      mesh.remove_face(face);
    }
  }
}

bool finish_seams(SeamEdgeSet& seams) {
  DequeMesh& mesh = seams.mesh();
  std::set<int>& ids = seams.ids();
  while (!ids.empty()) {
    const int id = *ids.begin();
    ids.erase(ids.begin());
    DequeHalfedge* h = mesh.halfedge_at(id);
    if (h == nullptr || mesh.is_halfedge_deleted(h) || h->face == nullptr) continue;
    // build also erases the ids of the shell it visits from this set, so one shell is not examined
    // again for each of its seam edges.
    BodyInventory::build(mesh, h, ids).remove_if_degenerate();
  }
  remove_folded_faces(mesh);
  for (std::size_t i = 0; i < mesh.m_faces.size(); ++i) mesh.remove_two_edge_face(mesh.m_faces[i]);
  return true;
}

// ---------------------------------------------------------------------------------------
// Degenerate shells

double BodyInventory::Box::half_diagonal() const {
  const double dx = max_x - min_x;
  const double dy = max_y - min_y;
  const double dz = max_z - min_z;
  // A box that received no point yields infinity here, so the smaller-of-two tolerance in
  // find_matching_surface then comes from the other box.
  return 0.5 * std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Flood fill across twins, through outer and inner loops. Faces are marked when popped, so one may
// be stacked twice; repeating it is harmless because the sets and the min/max updates do not
// change.
BodyInventory BodyInventory::build(DequeMesh& mesh, DequeHalfedge* start, std::set<int>& pending) {
  BodyInventory inventory(mesh);
  std::map<int, SurfaceEntry> entries;
  std::set<int> visited;
  std::vector<DequeFace*> stack{start->face};
  while (!stack.empty()) {
    DequeFace* face = stack.back();
    stack.pop_back();
    if (face == nullptr) continue;
    SurfaceEntry& entry = entries[face->surface];
    entry.surface = face->surface;
    entry.faces.insert(face->id);
    walk_loop(face->first, kLoopCap, [&](DequeHalfedge& h) {
      pending.erase(h.id);
      if (h.origin != nullptr) {
        const Vec3& p = h.origin->position;
        Box& b = entry.box;
        b.min_x = std::min(b.min_x, p.x);
        b.max_x = std::max(b.max_x, p.x);
        b.min_y = std::min(b.min_y, p.y);
        b.max_y = std::max(b.max_y, p.y);
        b.min_z = std::min(b.min_z, p.z);
        b.max_z = std::max(b.max_z, p.z);
      }
    });
    for (DequeHalfedge* inner : face->inner_loops) {
      walk_loop(inner, kLoopCap, [&](DequeHalfedge& h) { pending.erase(h.id); });
    }
    visited.insert(face->id);
    auto push_across = [&](DequeHalfedge& h) {
      DequeFace* across = h.face_across();
      if (across != nullptr && visited.count(across->id) == 0) stack.push_back(across);
    };
    walk_loop(face->first, kLoopCap, push_across);
    for (DequeHalfedge* inner : face->inner_loops) walk_loop(inner, kLoopCap, push_across);
  }
  // The multiset orders entries by box volume at insertion, so they move into it only now that
  // their boxes are final.
  for (auto& [surface, entry] : entries) {
    const BrepSurfaceData* s = mesh.surface_at(surface);
    inventory.m_groups[s != nullptr ? static_cast<int>(s->type) : -1].insert(std::move(entry));
  }
  return inventory;
}

const BodyInventory::SurfaceEntry* BodyInventory::find_matching_surface(const SurfaceEntry& e,
                                                                        const EntrySet& set) const {
  const BrepSurfaceData* es = m_mesh->surface_at(e.surface);
  for (const SurfaceEntry& n : set) {
    if (n.surface == e.surface) continue;
    const BrepSurfaceData* ns = m_mesh->surface_at(n.surface);
    // A freeform e needs no comparison of surface data; the box test below decides alone.
    const bool qualifies = (es != nullptr && es->type == Freeform) ||
                           (es != nullptr && ns != nullptr && es->matches_within_tolerance(*ns));
    if (!qualifies) continue;
    const double tol = 0.01 * std::min(n.box.half_diagonal(), e.box.half_diagonal());
    if (!(n.box.max_x <= e.box.max_x + tol && n.box.max_y <= e.box.max_y + tol &&
          n.box.max_z <= e.box.max_z + tol && e.box.min_x <= n.box.min_x + tol &&
          e.box.min_y <= n.box.min_y + tol && e.box.min_z <= n.box.min_z + tol)) {
      continue;
    }
    // Sum of the six gaps between the boxes. If the smaller half-diagonal is 10, tol is 0.1: six
    // gaps of 0.01 sum to 0.06 and match, six of 0.02 sum to 0.12 and do not.
    const double d = (e.box.max_x - n.box.max_x) + (e.box.max_y - n.box.max_y) +
                     (e.box.max_z - n.box.max_z) + (n.box.min_x - e.box.min_x) +
                     (n.box.min_y - e.box.min_y) + (n.box.min_z - e.box.min_z);
    if (tol > d) return &n;
  }
  return nullptr;
}

bool BodyInventory::cylinder_faces_thin(const SurfaceEntry& entry) const {
  const BrepSurfaceData* s = m_mesh->surface_at(entry.surface);
  const Vec3 axis = s != nullptr ? s->axis : Vec3(0.0, 0.0, 1.0);
  for (int id : entry.faces) {
    const DequeFace* face = m_mesh->face_at(id);
    if (face == nullptr) continue;
    double g = -1.0;
    double c = 1.7976931348623157e308;
    walk_loop(face->first, kLoopCap, [&](DequeHalfedge& h) {
      if (!has_ends(&h)) return;
      const Vec3 e = h.edge_vector();
      if (h.generator) {
        g = std::max(g, e.length());
      } else {
        // Removing the part along the axis leaves the extent across it, which presumes a unit
        // axis.
        c = (e - axis * Vec3::dot(e, axis)).length();
      }
    });
    if (g < 0.0) g = 1.7976931348623157e308;
    const double lo = std::min(c, g);
    const double hi = std::max(c, g);
    // Sides 0.1 and 1 give ratio 10, so the face is thick; 0.1 and 3 give 30, so it is thin. A
    // shorter side of 0.05 or less is thin at any ratio, and testing it first keeps the division
    // away from zero.
    if (lo > 0.05 && hi / lo < 20.0) return false;
  }
  return true;
}

void BodyInventory::remove_surface_faces(const SurfaceEntry& entry) {
  for (int id : entry.faces) {
    DequeFace* face = m_mesh->face_at(id);
    if (face == nullptr) continue;
    m_mesh->remove_face(face);
    // This walk follows remove_face, so it relies on first, the next links and the origins
    // outliving that call.
    walk_loop(face->first, kLoopCap, [&](DequeHalfedge& h) {
      m_mesh->m_deleted_halfedges.insert(h.id);
      if (h.origin != nullptr) m_mesh->m_deleted_vertices.insert(h.origin->id);
    });
  }
}

// All tests run before the first removal, so a shell is either removed as a whole or left
// untouched.
bool BodyInventory::remove_if_degenerate() {
  for (const auto& [type, set] : m_groups) {
    if (type <= 2) continue;
    for (const SurfaceEntry& e : set) {
      // The partner must come from the same type group, so a surface alone in its group keeps the
      // shell.
      if (find_matching_surface(e, set) == nullptr) return false;
    }
  }
  for (const auto& [type, set] : m_groups) {
    for (const SurfaceEntry& e : set) {
      if (type == Plane) {
        for (int id : e.faces) {
          const DequeFace* face = m_mesh->face_at(id);
          if (face == nullptr || !face->inner_loops.empty() || !face->is_degenerate(0.05)) {
            return false;
          }
        }
      } else if (type == Cylinder && !cylinder_faces_thin(e)) {
        return false;
      }
    }
  }
  for (const auto& [type, set] : m_groups) {
    for (const SurfaceEntry& e : set) remove_surface_faces(e);
  }
  return true;
}

}  // namespace KestGeometry
