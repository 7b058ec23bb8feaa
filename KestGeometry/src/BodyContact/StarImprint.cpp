// Star-walk imprint: relinks the split contact faces at every vertex star.

#include <algorithm>

#include "KestGeometry/src/BodyContact/PlanarImprint.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"

namespace KestGeometry {

namespace {

constexpr int kRingCap = 10000;

// Takes each star's entries as a ring and decides on neighbouring entries p and q. Links that a
// pair settles by itself are made at once and noted in m_result.linked. Pairs found at crossings
// wait in m_pending, because a later star may still link one of their half-edges. One instance
// must therefore serve all the stars, with finish() called last.
class StarImprinter {
 public:
  explicit StarImprinter(DequeMesh& mesh) : m_mesh(mesh) {}

  void walk_star(const VertexStar& star);
  ImprintResult finish();

 private:
  // Cyclic access: with n = 4, i = -1 gives (-1 + 4) % 4 = 3 and i = 5 gives 1. The list must not
  // be empty, since n is the divisor.
  static const StarEntry& at(const std::vector<StarEntry>& s, long i) {
    const long n = static_cast<long>(s.size());
    return s[static_cast<std::size_t>(((i % n) + n) % n)];
  }
  void link_entry_pair(const StarEntry& p, const StarEntry& q);
  void record_loop_start(const StarEntry& p, const StarEntry& q);
  void register_ring(const StarEntry& p, const StarEntry& q);
  void assign_entry_loop(const StarEntry& x, const StarEntry& y, const StarEntry& z);
  void push_ring_pair(int vertex_id, DequeHalfedge* h1, DequeHalfedge* h2) {
    auto& list = m_result.ring_lists[vertex_id];
    list.push_back(h1);
    list.push_back(h2);
  }
  bool handle_crossing_pair(const std::vector<StarEntry>& s, long i);

  DequeMesh& m_mesh;
  HalfedgePairs m_pending;
  ImprintResult m_result;
};

// A reversed entry runs into the star's vertex and an unreversed one leaves it, so the link goes
// from the reversed to the unreversed half-edge. Just p's flag is read; q is taken to run the
// other way.
void StarImprinter::link_entry_pair(const StarEntry& p, const StarEntry& q) {
  m_result.linked.insert(p.halfedge->id);
  m_result.linked.insert(q.halfedge->id);
  const StarEntry& in = p.reversed ? p : q;
  const StarEntry& out = p.reversed ? q : p;
  DequeHalfedge::link_next(*in.halfedge, *out.halfedge);
  if (out.halfedge->origin != nullptr) out.halfedge->origin->halfedge = out.halfedge;
}

void StarImprinter::record_loop_start(const StarEntry& p, const StarEntry& q) {
  if (p.reversed) {
    m_result.second_loop_starts.insert(p.side == 1 ? p.halfedge->id : q.halfedge->id);
    if (q.halfedge->origin != nullptr) {
      m_result.ring_lists[q.halfedge->origin->id].push_back(q.halfedge);
    }
  } else {
    m_result.first_loop_starts.insert(p.side == 1 ? q.halfedge->id : p.halfedge->id);
    if (p.halfedge->origin != nullptr) {
      m_result.ring_lists[p.halfedge->origin->id].push_back(p.halfedge);
    }
  }
}

void StarImprinter::register_ring(const StarEntry& p, const StarEntry& q) {
  const StarEntry& in = p.reversed ? p : q;
  const StarEntry& out = p.reversed ? q : p;
  DequeHalfedge* start = out.halfedge;
  if (start->origin == nullptr) return;
  std::set<int> ids;
  bool meets_in = false;
  DequeHalfedge* h = start;
  // h->prev ends at the vertex, so its twin starts there: each step turns to another outgoing
  // half-edge. A missing link, a repeated id or the return to the start ends the turn.
  for (int steps = 0; h != nullptr && steps < kRingCap; ++steps) {
    if (!ids.insert(h->id).second) break;
    if (h->twin == in.halfedge) meets_in = true;
    h = h->prev != nullptr ? h->prev->twin : nullptr;
    if (h == start) break;
  }
  // The ring counts only if the turn came across the twin of the incoming half-edge. The set then
  // yields the ids in ascending order, not in the order of the turn.
  if (!meets_in) return;
  auto& list = m_result.ring_lists[start->origin->id];
  for (int id : ids) list.push_back(m_mesh.halfedge_at(id));
}

void StarImprinter::assign_entry_loop(const StarEntry& x, const StarEntry& y, const StarEntry& z) {
  // Class 0 links x with y, or with z when y is on x's own side. Class 1 links nothing and notes x
  // in the opposite set of loop starts.
  if (x.cls == 0) {
    link_entry_pair(x, y.side == x.side ? z : y);
    register_ring(x, z);
    (x.side == 1 ? m_result.second_loop_starts : m_result.first_loop_starts).insert(x.halfedge->id);
  } else if (x.cls == 1) {
    (x.side == 1 ? m_result.first_loop_starts : m_result.second_loop_starts).insert(x.halfedge->id);
  }
}

// True means the pair is dealt with, even when nothing was linked; false sends walk_star on to its
// plain linking of p and q.
bool StarImprinter::handle_crossing_pair(const std::vector<StarEntry>& s, long i) {
  const StarEntry& e = at(s, i);
  if (e.cls != 2) {
    if (at(s, i + 1).cls != 2) return false;
    if (at(s, i + 1).reversed == at(s, i + 2).reversed) {
      assign_entry_loop(e, at(s, i + 1), at(s, i + 2));
    }
    return true;
  }
  if (at(s, i - 1).reversed == e.reversed) assign_entry_loop(at(s, i + 1), e, at(s, i - 1));
  if (!(at(s, i + 1).cls == 2 && at(s, i + 3).cls == 0)) return true;
  DequeHalfedge* a_in = nullptr;
  DequeHalfedge* a_out = nullptr;
  DequeHalfedge* b_in = nullptr;
  DequeHalfedge* b_out = nullptr;
  for (long k = i - 1; k <= i + 2; ++k) {
    const StarEntry& x = at(s, k);
    if (x.side == 1) {
      (x.reversed ? a_in : a_out) = x.halfedge;
    } else {
      (x.reversed ? b_in : b_out) = x.halfedge;
    }
  }
  // Four entries were sorted into four places by side and direction, so all are filled only when
  // each combination occurred exactly once. A repeated combination overwrites its place, leaves
  // another one null, and nothing is queued.
  if (a_in != nullptr && a_out != nullptr && b_in != nullptr && b_out != nullptr) {
    m_pending.emplace_back(a_in, a_out);
    m_pending.emplace_back(b_in, b_out);
  }
  return true;
}

void StarImprinter::walk_star(const VertexStar& star) {
  const std::vector<StarEntry>& s = star.entries();
  const long n = static_cast<long>(s.size());
  for (long i = 0; i < n; ++i) {
    const StarEntry& p = at(s, i);
    const StarEntry& q = at(s, i + 1);
    const StarEntry& r = at(s, i - 1);
    const int c = p.relation(q);
    if (c == 1) {
      register_ring(p, q);
      const StarEntry& a = p.side == 1 ? p : q;
      const StarEntry& b = p.side == 1 ? q : p;
      m_result.overlap_pairs.emplace(a.halfedge, b.halfedge);
      if (q.halfedge->origin != nullptr) {
        m_result.ring_lists[q.halfedge->origin->id].push_back(p.halfedge->twin);
      }
    } else if (c == 0) {
      if (r.cls == 0) continue;
      if (!p.reversed) {
        if (p.halfedge->origin != nullptr) {
          push_ring_pair(p.halfedge->origin->id, p.halfedge, q.halfedge);
        }
      } else if (p.halfedge->target_vertex() != nullptr) {
        // A reversed p ends at the vertex, so the twins are listed: they are the half-edges that
        // start there.
        push_ring_pair(p.halfedge->target_vertex()->id, p.halfedge->twin, q.halfedge->twin);
      }
    } else if (p.side != q.side || p.cls == 2 || q.cls == 2) {
      if (handle_crossing_pair(s, i)) continue;
      if (p.reversed != q.reversed) {
        // The ring is collected before link_entry_pair relinks the two, so it shows the vertex as
        // it stood.
        register_ring(p, q);
        link_entry_pair(p, q);
        record_loop_start(p, q);
      }
    } else {
      const bool inside = p.cls == 0 || q.cls == 0;
      if ((p.side == 0 && inside != p.reversed) || (p.side == 1 && inside == p.reversed)) {
        link_entry_pair(p, q);
        record_loop_start(p, q);
      }
      DequeHalfedge* h = p.reversed ? q.halfedge : p.halfedge;
      // For a reversed r the twin already starts at the vertex. For an outgoing r the twin ends
      // there, and one step to its next gives the outgoing half-edge.
      DequeHalfedge* g = r.halfedge->twin;
      if (!r.reversed && g != nullptr) g = g->next;
      if (h->origin != nullptr) push_ring_pair(h->origin->id, h, g);
    }
  }
}

ImprintResult StarImprinter::finish() {
  for (const auto& [f, t] : m_pending) {
    // A link made directly in any star wins over a queued pair, whichever star came first.
    if (m_result.linked.count(f->id) != 0 || m_result.linked.count(t->id) != 0) continue;
    if (f->next == t) continue;
    DequeHalfedge::link_next(*f, *t);
  }
  return m_result;
}

}  // namespace

// Orders by id, not by address, so the order does not depend on where the half-edges were
// allocated: (3, 9) comes before (4, 1), and that before (4, 2). Neither pointer may be null.
bool HalfedgePairIdLess::operator()(const std::pair<DequeHalfedge*, DequeHalfedge*>& a,
                                    const std::pair<DequeHalfedge*, DequeHalfedge*>& b) const {
  if (a.first->id != b.first->id) return a.first->id < b.first->id;
  return a.second->id < b.second->id;
}

ImprintResult imprint_stars(const VertexStarMap& stars, DequeMesh& mesh, bool /*debug*/) {
  StarImprinter imprinter(mesh);
  for (const auto& [id, star] : stars) {
    if (star.is_ordered()) imprinter.walk_star(star);
  }
  return imprinter.finish();
}

}  // namespace KestGeometry
