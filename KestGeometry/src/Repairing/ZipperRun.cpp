// The zipper's driver and the joining of two open loops that are the sides of one crack.

#include <cmath>
#include <cstddef>
#include <set>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/Repairing/LoopCloser.h"
#include "KestGeometry/src/Repairing/MeshDoctor.h"
#include "KestGeometry/src/Repairing/OpenLoop.h"

namespace KestGeometry {

namespace {

// Twin links must always point both ways, so the two pointers are set together.
void twin_pair(DequeHalfedge* a, DequeHalfedge* b) {
  a->twin = b;
  b->twin = a;
}

}  // namespace

// Keeps two separate minima over all pairs of edges: the nearest end-to-start vertex gap, and the
// nearest distance from a start vertex of first to the inside of an edge of second. join_loops
// chooses between them and takes a null edge in both as no contact.
EdgeZipper::LoopContact EdgeZipper::closest_loop_contact(const OpenLoop& first,
                                                         const OpenLoop& second) const {
  LoopContact contact;
  for (DequeHalfedge* r : first.halfedges) {
    for (DequeHalfedge* s : second.halfedges) {
      const Vec3 ds = s->direction();
      // The two sides of a crack run against each other, so pairs less than about 143 degrees
      // apart are skipped.
      if (Vec3::dot(r->direction(), ds) > -0.8) continue;
      const Vec3& o = r->origin->position;
      // On opposed edges the end of s faces the start of r, so these are the two vertices that
      // would be merged.
      const double c = (s->target_vertex()->position - o).length();
      if (c < contact.vertex_distance) {
        contact.vertex_distance = c;
        contact.vertex_s = s;
        contact.vertex_r = r;
      }
      // l is how far along s the foot of the perpendicular from o lies, and t is the length of
      // that perpendicular. With s from (0,0,0) to (10,0,0) and o at (4,0.02,0), l is 4 and t is
      // 0.02. The foot must stay more than 0.001 from both ends, or splitting there would leave a
      // tiny edge.
      const double l = Vec3::dot(o - s->origin->position, ds);
      const double t = (o - (s->origin->position + ds * l)).length();
      if (l > 0.00099999999 && l < s->length() - 0.00099999999 && t < contact.edge_distance) {
        contact.edge_distance = t;
        contact.edge_s = s;
        contact.edge_r = r;
      }
    }
  }
  return contact;
}

// Sorts the edges into kept and dropped while the loop is still intact, so each one is judged
// against its original neighbours. The collapses run only afterwards, because they change the mesh
// links.
void EdgeZipper::drop_sharp_short_edges(OpenLoop& loop) {
  const std::size_t n = loop.halfedges.size();
  std::vector<DequeHalfedge*> kept;
  std::vector<DequeHalfedge*> dropped;
  for (std::size_t i = 0; i < n; ++i) {
    DequeHalfedge* r = loop.halfedges[i];
    const DequeHalfedge* before = loop.halfedges[(i + n - 1) % n];
    const DequeHalfedge* after = loop.halfedges[(i + 1) % n];
    const double c = Vec3::dot(r->direction(), before->direction());
    const double k = Vec3::dot(r->direction(), after->direction());
    // Both corners must turn by more than about 57 degrees and at least one by more than about 73.
    // A 0.04 long edge with cosines 0.2 and 0.5 is dropped, while one with 0.4 and 0.5 is kept.
    if (r->length() < 0.0499999995 && c < 0.55 && k < 0.55 && (c < 0.3 || k < 0.3)) {
      dropped.push_back(r);
    } else {
      kept.push_back(r);
    }
  }
  loop.halfedges.swap(kept);
  for (DequeHalfedge* r : dropped) collapse_triangle_edge(r);
}

bool EdgeZipper::join_loops(OpenLoop& first, OpenLoop& second, std::set<int>& zipped) {
  DequeMesh& mesh = *m_mesh;
  if (Vec3::dot(first.normal, second.normal) > 0.9 && !first.halfedges.empty() &&
      !second.halfedges.empty()) {
    // Both loops turn the same way: one side is a wrongly oriented surface.
    OpenLoop& a = second.turning < first.turning ? second : first;
    // a is the loop with the smaller turning, or first on a tie, and b is the one whose surface
    // gets reversed.
    OpenLoop& b = &a == &first ? second : first;
    bool shared = false;
    for (DequeHalfedge* x : a.halfedges) {
      x->origin->halfedge = x;
      for (const DequeHalfedge* y : b.halfedges) {
        // Leaves only the inner loop, so the remaining vertices of a still get their halfedge
        // reset, and a match already found is not overwritten.
        if (shared) break;
        shared = y->origin == x->origin && Vec3::dot(y->direction(), x->direction()) > 0.99;
      }
    }
    if (shared) {
      const DequeFace* face = b.halfedges.front()->face;
      if (face != nullptr) mesh.reverse_surface_faces(face->surface);
      // After the reversal both sides count as open again, so that zip_pass can match them in
      // their new direction. This path never reaches the contact search below.
      for (const DequeHalfedge* y : b.halfedges) m_open_edges.insert(y->id);
      for (const DequeHalfedge* x : a.halfedges) m_open_edges.insert(x->id);
      return zip_pass() == 0;
    }
  }
  // Trimming comes before the contact search so that a dropped edge cannot be picked as the
  // contact.
  drop_sharp_short_edges(first);
  drop_sharp_short_edges(second);
  const LoopContact contact = closest_loop_contact(first, second);
  if (contact.vertex_s == nullptr && contact.edge_s == nullptr) return false;
  // Both branches leave h ending at the vertex where t starts, which is the point zip starts from.
  DequeHalfedge* h = nullptr;
  DequeHalfedge* t = nullptr;
  // A split needs an edge that is nearer than the best vertex and a vertex gap above 0.01. Gaps of
  // 0.5 and 0.02 split the edge; gaps of 0.005 and 0.001 merge the vertices.
  if (contact.vertex_distance > contact.edge_distance && contact.vertex_distance > 0.0099999999) {
    // Split s2 where r2 starts.
    DequeHalfedge* s2 = contact.edge_s;
    const int s2_id = s2->id;
    DequeHalfedge* p = mesh.copy_halfedge(s2_id);
    s2 = mesh.halfedge_at(s2_id);
    // p must take over the old successor before s2->next is overwritten, or the rest of the ring
    // would be lost.
    p->next = s2->next;
    s2->next->prev = p;
    p->prev = s2;
    s2->next = p;
    p->origin = contact.edge_r->origin;
    p->face = s2->face;
    h = s2;
    t = contact.edge_r;
  } else {
    // Merge s1's target into r1's origin.
    DequeVertex* gone = contact.vertex_s->target_vertex();
    DequeVertex* keep = contact.vertex_r->origin;
    // Vertices that are already one need no merge. A negative id turns into a huge unsigned value
    // and fails the range test too.
    if (gone != keep && static_cast<std::size_t>(gone->id) < mesh.m_vertex_outgoing.size()) {
      for (int id : mesh.m_vertex_outgoing[static_cast<std::size_t>(gone->id)]) {
        if (DequeHalfedge* e = mesh.halfedge_at(id)) e->origin = keep;
      }
      mesh.remove_vertex(gone);
    }
    h = contact.vertex_s;
    t = contact.vertex_r;
  }
  return zip(h, t, zipped) >= 0;
}

int EdgeZipper::run() {
  weld_open_vertices();
  return repair_open_edges();
}

// Returns 0 as soon as no open edge is left after stage 5, a distinct non-zero code for some of
// the failed stages, and otherwise the result of close_loops. Edits already made stay in place on
// an early return.
int EdgeZipper::repair_open_edges() {
  if (m_mesh == nullptr || m_doctor == nullptr) return -1;
  DequeMesh& mesh = *m_mesh;
  // 1, 2. Two clean-up passes.
  for (int pass = 0; pass < 2; ++pass) {
    // Cleaning one edge can change m_open_edges, so the pass walks a copy and checks that each id
    // is still listed. Edges opened during the first pass are picked up by the second.
    const std::set<int> listed = m_open_edges;
    for (int id : listed) {
      if (m_open_edges.count(id) == 0 || mesh.is_halfedge_id_deleted(id)) continue;
      DequeHalfedge* p = mesh.halfedge_at(id);
      if (p == nullptr) continue;
      if (clean_open_edge(p) < -1000) return 123;
    }
  }
  // 3, 4.
  collapse_corner_chamfers();
  if (zip_pass() != 0) return 20201;

  // 5. Loop edges whose two ends are one vertex.
  std::set<int> removed;
  const std::set<int> listed = m_open_edges;
  for (int id : listed) {
    if (removed.count(id) != 0 || mesh.is_halfedge_id_deleted(id)) continue;
    DequeHalfedge* e = mesh.halfedge_at(id);
    if (e == nullptr || e->next == nullptr || e->prev == nullptr || e->origin != e->next->origin) {
      continue;
    }
    DequeHalfedge* en = e->next;
    DequeHalfedge* ep = e->prev;
    mesh.remove_face(e->face);
    m_doctor->remove_halfedge(e);
    m_doctor->remove_halfedge(en);
    m_doctor->remove_halfedge(ep);
    // The outer twins are read only once both are known to exist.
    if (ep->twin == nullptr || en->twin == nullptr) return -222;
    // A vertex must not keep pointing into the removed triangle. ep->twin starts at e's origin,
    // en->twin->next at en's origin and en->twin at the third corner, so each replacement leaves
    // the right vertex.
    if (e->origin->halfedge == e) e->origin->halfedge = ep->twin;
    if (en->origin->halfedge == en) en->origin->halfedge = en->twin->next;
    if (ep->origin->halfedge == ep) ep->origin->halfedge = en->twin;
    // With e having no extent, en and ep span the same two vertices, so their outer neighbours fit
    // together directly.
    twin_pair(ep->twin, en->twin);
    removed.insert(e->id);
    removed.insert(en->id);
    removed.insert(ep->id);
  }
  for (int id : removed) m_open_edges.erase(id);
  if (m_open_edges.empty()) return 0;

  // 7. Open loops.
  std::vector<OpenLoop> loops;
  if (collect_open_loops(loops) != 0) return -1;
  // 8. Pairs of loops that are the two sides of one crack.
  std::vector<double> signatures;
  // Signatures are matched to loops by index, and are taken before any join trims a loop.
  signatures.reserve(loops.size());
  for (const OpenLoop& loop : loops) {
    signatures.push_back(loop_box_signature(loop.points, loop.bounds));
  }
  std::set<int> paired;
  for (std::size_t i = 0; i < loops.size(); ++i) {
    for (std::size_t j = i + 1; j < loops.size(); ++j) {
      const int a = static_cast<int>(i);
      const int b = static_cast<int>(j);
      // A loop joins at most one other.
      if (paired.count(a) != 0 || paired.count(b) != 0) continue;
      if (!loops[i].bounds.is_approximately_equal(loops[j].bounds, 0.01) ||
          std::fabs(signatures[i] - signatures[j]) > 0.0099999999) {
        continue;
      }
      if (!join_loops(loops[i], loops[j], removed)) return -1;
      paired.insert(a);
      paired.insert(b);
    }
  }
  // 9.
  return LoopCloser::close_loops(loops, paired, *this);
}

}  // namespace KestGeometry
