// Contact sheet between touching faces and the assignment of the imprinted loops to faces.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "KestGeometry/src/BodyContact/PlanarImprint.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"

namespace KestGeometry {

namespace {

using Pair = std::pair<DequeHalfedge*, DequeHalfedge*>;

// Turns the edges where two faces touch into a sheet of paired half-edges, one side for each face,
// and then files the loops of both faces as outer loops or holes. The sheet builder traces loops
// from the imprinted starts, choosing the way on at a vertex from its star, and adds new starts
// and sheet pairs to the shared ImprintResult. LoopAssignment reads those starts, so the sheet has
// to be built before it. It then places the loops that the imprint did not meet, doubling a loop
// where a sheet is wanted inside the other face. Its last step, apply_all, rebuilds the faces from
// the sorted loops.
long entry_index(const VertexStar& star, const DequeHalfedge* p) {
  const std::vector<StarEntry>& e = star.entries();
  for (std::size_t i = 0; i < e.size(); ++i) {
    if (e[i].halfedge == p) return static_cast<long>(i);
  }
  return -1;
}

// Takes the entry after p in the star, going round at the end, and steps over one that runs to the
// same far end as p. With 4 entries and p at 3 the choice is 0, or 1 when entry 0 coincides with
// p. Null when p is not in the star.
DequeHalfedge* next_overlap_edge(const VertexStar& star, const DequeHalfedge* p) {
  const long i = entry_index(star, p);
  if (i < 0) return nullptr;
  const std::vector<StarEntry>& e = star.entries();
  const std::size_t n = e.size();
  std::size_t k = (static_cast<std::size_t>(i) + 1) % n;
  if (e[k].same_far_end(e[static_cast<std::size_t>(i)])) k = (k + 1) % n;
  return e[k].halfedge;
}

// Looks at the entries just after and just before p, so it relies on coinciding edges standing
// side by side in the star. Entries whose cls is not 2 have no partner.
DequeHalfedge* find_overlap_partner(const VertexStar& star, const DequeHalfedge* p) {
  const long i = entry_index(star, p);
  if (i < 0) return nullptr;
  const std::vector<StarEntry>& e = star.entries();
  const std::size_t k = static_cast<std::size_t>(i);
  if (e[k].cls != 2) return nullptr;
  if (k + 1 < e.size() && e[k + 1].same_far_end(e[k])) return e[k + 1].halfedge;
  if (k > 0 && e[k - 1].same_far_end(e[k])) return e[k - 1].halfedge;
  return nullptr;
}

// One builder handles both sets of loop starts and shares m_visited between them, so an edge
// traced from one set is not a start again in the other.
class ContactSheetBuilder {
 public:
  ContactSheetBuilder(ImprintResult& result, DequeMesh& mesh, const VertexStarMap& stars,
                      int first_face_id)
      : m_result(result), m_mesh(mesh), m_stars(stars), m_first(first_face_id) {}

  bool run() {
    // Copies are walked because process_loop_set inserts new starts into the result's own sets,
    // and the loop would otherwise run on into them.
    const std::set<int> first = m_result.first_loop_starts;
    const std::set<int> second = m_result.second_loop_starts;
    // Starts from the first set are traced when they lie off the first face, those of the second
    // set when they lie on it. A failed trace stops the run and leaves the links already made in
    // the mesh.
    if (!process_loop_set(first, false) || !process_loop_set(second, true)) return false;
    // Has to come last: it tells from m_visited which overlapping edges the traces already dealt
    // with.
    link_sheet_twins();
    return true;
  }

 private:
  // A half-edge without a face counts as not on the first face.
  bool on_first(const DequeHalfedge* h) const {
    return h->face != nullptr && h->face->id == m_first;
  }
  const VertexStar* star_of(const DequeVertex* v) const {
    // Null means that the vertex has no star, and the trace then just follows the loop.
    if (v == nullptr) return nullptr;
    auto it = m_stars.find(v->id);
    return it != m_stars.end() ? &it->second : nullptr;
  }

  bool process_loop_set(const std::set<int>& ids, bool first_face) {
    for (int id : ids) {
      DequeHalfedge* h = m_mesh.halfedge_at(id);
      if (h == nullptr || on_first(h) != first_face || m_visited.count(id) != 0) continue;
      std::vector<Pair> pairs;
      if (!trace_sheet_loop(h, pairs) || pairs.empty()) return false;
      const std::size_t m = pairs.size();
      // The first halves are linked in falling order and the second halves in rising order, so the
      // two sides of the sheet run opposite ways round. Taking i % m closes both rings: with 3
      // pairs, i = 3 joins pair 0 and pair 2.
      for (std::size_t i = 1; i <= m; ++i) {
        DequeHalfedge::link_next(*pairs[i % m].first, *pairs[i - 1].first);
        DequeHalfedge::link_next(*pairs[i - 1].second, *pairs[i % m].second);
        DequeHalfedge::link_related(*pairs[i - 1].first, *pairs[i - 1].second);
      }
      // One half-edge for each side stands for the whole ring in the later loop assignment.
      m_result.first_loop_starts.insert(pairs[0].first->id);
      m_result.second_loop_starts.insert(pairs[0].second->id);
      m_result.sheet_pairs.push_back(pairs[0]);
    }
    return true;
  }

  bool trace_sheet_loop(DequeHalfedge* h, std::vector<Pair>& pairs) {
    // Edges off the first face are followed forwards to their target, edges on it backwards to
    // their origin. The flag is worked out again after each step, because a star can lead from one
    // face to the other.
    bool off = !on_first(h);
    DequeHalfedge* p = h;
    const VertexStar* previous = nullptr;
    // Taken before the trace adds half-edges, so the limit stays fixed while the mesh grows.
    const std::size_t cap = m_mesh.m_halfedges.size() + 1;
    for (std::size_t steps = 0;; ++steps) {
      if (steps > cap) return false;
      m_visited.insert(p->id);
      const VertexStar* s = star_of(off ? p->target_vertex() : p->origin);
      // Two steps in a row that arrive at the same star vertex made no progress, and the trace
      // gives up.
      if (s != nullptr && previous != nullptr && s->vertex_id() == previous->vertex_id()) {
        return false;
      }
      pairs.push_back(duplicate_sheet_edge(p, off, s));
      DequeHalfedge* next = s != nullptr ? next_overlap_edge(*s, p) : (off ? p->next : p->prev);
      if (next == nullptr) return false;
      p = next;
      off = !on_first(p);
      previous = s;
      if (p == h) return true;
    }
  }

  Pair duplicate_sheet_edge(DequeHalfedge* p, bool off, const VertexStar* star) {
    // Two edges already coincide here, so they become the pair as they are and nothing is added.
    // In either order the half on the first face's side comes first.
    if (star != nullptr) {
      if (DequeHalfedge* r = find_overlap_partner(*star, p)) return off ? Pair{r, p} : Pair{p, r};
    }
    // Otherwise the edge is opened up: p gets the new twin s, and the old twin gets r. The old
    // twin is kept in a local because linking s to p replaces it.
    DequeHalfedge* old_twin = p->twin;
    DequeHalfedge* r = m_mesh.add_halfedge();
    DequeHalfedge* s = m_mesh.add_halfedge();
    r->origin = p->origin;
    s->origin = p->target_vertex();
    if (old_twin != nullptr) DequeHalfedge::link_twin(*r, *old_twin);
    DequeHalfedge::link_twin(*s, *p);
    // The ring lists gather the half-edges that leave a vertex: r and p start at the origin of p,
    // the old twin and s at its far end.
    if (p->origin != nullptr) {
      auto& list = m_result.ring_lists[p->origin->id];
      list.push_back(r);
      list.push_back(p);
    }
    if (s->origin != nullptr) {
      auto& list = m_result.ring_lists[s->origin->id];
      list.push_back(old_twin);
      list.push_back(s);
    }
    return off ? Pair{s, r} : Pair{r, s};
  }

  // Overlapping pairs go into the ring lists in any case. A pair with an edge that was traced
  // already belongs to a sheet ring, so the rest is done just for pairs the traces did not touch.
  void link_sheet_twins() {
    for (const auto& [a, b] : m_result.overlap_pairs) {
      if (a->origin != nullptr) m_result.ring_lists[a->origin->id].push_back(a);
      if (b->origin != nullptr) m_result.ring_lists[b->origin->id].push_back(b);
      if (m_visited.count(a->id) != 0 || m_visited.count(b->id) != 0) continue;
      if (a->twin != nullptr && b->twin != nullptr) DequeHalfedge::link_related(*a->twin, *b->twin);
      DequeHalfedge::link_related(*a, *b);
      // The half on the first face has to come first, as in the pairs made by the traces.
      DequeHalfedge* x = on_first(a) ? a : b;
      DequeHalfedge* y = on_first(a) ? b : a;
      m_result.first_loop_starts.insert(x->id);
      m_result.second_loop_starts.insert(y->id);
      m_result.sheet_pairs.emplace_back(x, y);
    }
  }

  ImprintResult& m_result;
  DequeMesh& m_mesh;
  const VertexStarMap& m_stars;
  int m_first;
  std::set<int> m_visited;
};

}  // namespace

// False means that a trace failed; the result and the mesh may then already hold part of the
// sheet.
bool build_contact_sheet(ImprintResult& result, DequeMesh& mesh, const VertexStarMap& stars,
                         int first_face_id) {
  return ContactSheetBuilder(result, mesh, stars, first_face_id).run();
}

// Builds a closed ring of new twin half-edges along the loop that starts at the given id and
// returns the first one of the reversed side. Null when the half-edge or its origin is missing.
DequeHalfedge* make_double_loop(int id, DequeMesh& mesh) {
  DequeHalfedge* h = mesh.halfedge_at(id);
  if (h == nullptr || h->origin == nullptr) return nullptr;
  // The ring gets copies of the vertices, so it shares no vertex with the loop it follows.
  DequeVertex* c = mesh.add_vertex_copy(*h->origin);
  DequeVertex* cur = c;
  std::vector<Pair> pairs;
  std::vector<DequeHalfedge*> loop;
  walk_loop(h, DequeFace::kLoopWalkCap, [&](DequeHalfedge& e) { loop.push_back(&e); });
  for (DequeHalfedge* e : loop) {
    // The last edge ends at the first copy again, which closes the ring. For a loop A, B, C the
    // copies are A', B', C'; the x halves start at B', C', A' and the y halves at A', B', C'.
    DequeVertex* n = (e->next == h || e->target_vertex() == nullptr)
                         ? c
                         : mesh.add_vertex_copy(*e->target_vertex());
    DequeHalfedge* x = mesh.add_halfedge();
    DequeHalfedge* y = mesh.add_halfedge();
    DequeHalfedge::link_twin(*x, *y);
    // x runs against e and y along it, so y is matched with the twin of e when there is one.
    DequeHalfedge::link_related(*e, *x);
    if (e->twin != nullptr) DequeHalfedge::link_related(*e->twin, *y);
    x->origin = n;
    y->origin = cur;
    cur->halfedge = y;
    pairs.emplace_back(x, y);
    cur = n;
  }
  const std::size_t m = pairs.size();
  for (std::size_t i = 1; i <= m; ++i) {
    DequeHalfedge::link_next(*pairs[i % m].first, *pairs[i - 1].first);
    DequeHalfedge::link_next(*pairs[i - 1].second, *pairs[i % m].second);
  }
  return m != 0 ? pairs[0].first : nullptr;
}

// ---------------------------------------------------------------------------------------
// Loop assignment

LoopAssignment::LoopAssignment(DequeMesh& mesh, const ImprintFaceSide& a, const ImprintFaceSide& b,
                               ImprintResult& result, int imprint_flag)
    : m_mesh(mesh),
      m_half_a(mesh, a.face(), 0, 0),
      m_half_b(mesh, b.face(), 1, 0),
      m_sheet_pairs(result.sheet_pairs),
      m_imprint_flag(imprint_flag) {
  // Both sets of imprinted starts are collected before either side is listed, because
  // collect_side_loops takes the ids in m_visited as loops already filed.
  m_half_a.collect(result.first_loop_starts, m_visited);
  m_half_b.collect(result.second_loop_starts, m_visited);
  // The reach passed for one side is the box of the other side's outer loop, since the imprint can
  // only have changed loops near it.
  collect_side_loops(a, m_half_a, m_half_b, b.outer_loop_box());
  collect_side_loops(b, m_half_b, m_half_a, a.outer_loop_box());
}

void LoopAssignment::collect_side_loops(const ImprintFaceSide& side, LoopSet& own, LoopSet& other,
                                        const PlanarBox& reach) {
  DequeHalfedge* first = side.face()->first;
  // An outer loop the imprint did not meet is either wholly outside the other face, and stays an
  // outer loop, or inside it, and then goes to the other face as a hole.
  if (first != nullptr && m_visited.count(first->id) == 0 && !m_mesh.is_halfedge_deleted(first)) {
    place_loop(first, first->id, side.outer_loop(), other.holes(), other.outer_loops(),
               own.outer_loops());
  }
  // The places of the loops the imprint can have changed; null: any.
  const std::vector<std::size_t>* in_reach = nullptr;
  // Short way for a face that keeps its holes: if every loop near the imprint is present, unmet
  // and outside the other face, the holes are kept and the listing below is skipped.
  if (KeptFaceLoops* state = side.state(); state != nullptr && state->keeps_holes()) {
    // Loops out of the imprint's reach stay holes of their face as they were; when the loops
    // within it do too, the face keeps them all without listing them.
    const std::vector<ImprintLoop>& loops = side.inner_loops();
    bool kept = true;
    for (const std::size_t i : side.inner_loops_near(reach, KeptFaceLoops::kTouchReach)) {
      const ImprintLoop& loop = loops[i];
      DequeHalfedge* h = loop.first_halfedge();
      if (h == nullptr || m_visited.count(h->id) != 0 || m_mesh.is_halfedge_deleted(h) ||
          loop.relation() == 0) {
        kept = false;
        break;
      }
    }
    if (kept) {
      own.keep_face_holes(*state, reach);
      return;
    }
    // One loop near the imprint has changed, so the kept state is marked as spoiled. As in_reach
    // stays null, the loops are then listed one by one.
    state->spoiled = true;
  } else if (KeptFaceLoops* placer = side.state()) {
    placer->prepare_placement(reach);
    own.place_through(*placer);
    in_reach = placer->loops_in_reach();
  }
  // Ids outside the visited ids' range need no look-up; the others are looked up in one
  // sorted array, which thousands of holes read faster than the tree.
  const int low = m_visited.empty() ? 0 : *m_visited.begin();
  const int high = m_visited.empty() ? -1 : *m_visited.rbegin();
  m_visited_ids.assign(m_visited.begin(), m_visited.end());
  // Most holes are told apart by one bit; the ids of one new loop run on, one bit each.
  std::size_t bits = 1024;
  while (bits < 16 * m_visited_ids.size()) bits *= 2;
  const std::size_t mask = bits - 1;
  m_visited_bits.assign(bits / 64, 0);
  for (const int id : m_visited_ids) {
    const std::size_t b = static_cast<std::size_t>(id) & mask;
    m_visited_bits[b >> 6] |= std::uint64_t{1} << (b & 63);
  }
  const auto visited = [this, mask](int id) {
    // A clear bit proves that the id was not visited. A set bit may belong to another id, as 2 and
    // 2050 share a bit with 2048 bits, so the sorted array decides.
    const std::size_t b = static_cast<std::size_t>(id) & mask;
    if (((m_visited_bits[b >> 6] >> (b & 63)) & 1u) == 0) return false;
    return std::binary_search(m_visited_ids.begin(), m_visited_ids.end(), id);
  };
  // A board face lists thousands of holes after every imprint: the loops carry the ids of
  // their starts, so that the starts, all over the mesh, are visited only for the loops the
  // imprint reached.
  const std::vector<ImprintLoop>& loops = side.inner_loops();
  own.holes().reserve(own.holes().size() + loops.size());
  // A loop met or deleted by the imprint is filed with the loops it is in.
  const auto stands = [&](const ImprintLoop& loop) {
    const int id = loop.first_id();
    return loop.first_halfedge() != nullptr && !(id >= low && id <= high && visited(id)) &&
           !m_mesh.is_halfedge_id_deleted(id);
  };
  const auto list = [&](const ImprintLoop& loop) {
    if (!stands(loop)) return;
    // A loop outside the other face stays a hole of its own face.
    if (loop.relation() != 0) {
      own.holes().insert(LoopBox(loop.first_halfedge(), loop.first_id(), loop.box().area()));
      return;
    }
    // A hole found inside the other face bounds material there, so the roles are turned round
    // against the outer loop above: the other face's outer loops come first and its holes second.
    place_loop(loop.first_halfedge(), loop.first_id(), loop, other.outer_loops(), other.holes(), own.holes());
  };
  bool in_order = in_reach != nullptr;
  for (std::size_t k = 0; in_order && k < in_reach->size(); ++k) {
    // The runs below need places that lie within the list and strictly rise. Otherwise a run could
    // end before it starts, so the loops are listed one by one instead.
    in_order = (*in_reach)[k] < loops.size() && (k == 0 || (*in_reach)[k - 1] < (*in_reach)[k]);
  }
  if (!in_order) {
    for (const ImprintLoop& loop : loops) list(loop);
    return;
  }
  // The loops out of the imprint's reach stand as holes of their face: listed in runs.
  const bool checking = checking_kept_loops();
  const std::size_t listed_before = own.holes().size();
  std::vector<std::size_t> listed_in_reach;  // with checking: the boxes each listed
  std::size_t from = 0;
  // The loops between two reached places are inserted as one run. With 6 loops and places 2 and 4
  // in reach, the runs are 0 to 1, 3 alone and 5 alone.
  for (const std::size_t i : *in_reach) {
    own.holes().insert_loops(loops.data() + from, loops.data() + i);
    // A reached loop may add a box to the own holes or none, so the growth is noted for the check
    // to step over.
    const std::size_t before = own.holes().size();
    list(loops[i]);
    if (checking) listed_in_reach.push_back(own.holes().size() - before);
    from = i + 1;
  }
  own.holes().insert_loops(loops.data() + from, loops.data() + loops.size());
  if (!checking) return;
  // Every loop out of reach is listed as the loop by loop listing lists it.
  const std::vector<LoopBox>& listed = own.holes().inserted();
  std::size_t at = listed_before;
  std::size_t k = 0;
  for (std::size_t i = 0; i < loops.size(); ++i) {
    if (k < in_reach->size() && (*in_reach)[k] == i) {
      at += listed_in_reach[k++];
      continue;
    }
    const ImprintLoop& loop = loops[i];
    if (!stands(loop) || loop.relation() == 0) {
      kept_loops_differ("a loop out of the imprint's reach was met, deleted or found inside the other face");
    }
    const double area = loop.box().area();
    // Past the end of the listing the area stands in for itself, so nothing is read out of bounds
    // and the size test below reports the difference. The areas are compared byte by byte, without
    // a tolerance.
    const double listed_area = at < listed.size() ? listed[at].area() : area;
    if (at >= listed.size() || listed[at].halfedge() != loop.first_halfedge() ||
        listed[at].halfedge_id() != loop.first_id() || std::memcmp(&area, &listed_area, sizeof area) != 0 ||
        listed[at].kind() != 2) {
      kept_loops_differ("a loop out of the imprint's reach is listed otherwise");
    }
    ++at;
  }
  if (at != listed.size()) kept_loops_differ("the listing of the loops holds more boxes");
}

// Files one loop that the imprint did not meet. The caller picks the sets: own is where the loop
// stays, x where it goes when it lies inside the other face, and y takes the second side of a
// doubled loop.
void LoopAssignment::place_loop(DequeHalfedge* first, int id, const ImprintLoop& loop,
                                LoopBoxSet& x, LoopBoxSet& y, LoopBoxSet& own) {
  const double area = loop.box().area();
  if (loop.relation() != 0) {
    own.insert(LoopBox(first, id, area));
    return;
  }
  m_inside = 1;
  // Without the imprint flag the loop itself moves to the other face and is not entered in own.
  if (m_imprint_flag == 0) {
    x.insert(LoopBox(first, id, area));
    return;
  }
  // With the flag the loop stays in own and a new double ring goes between the faces: the twin
  // side into x, the returned side into y. The original and the ring are recorded as a sheet pair.
  DequeHalfedge* q = make_double_loop(first->id, m_mesh);
  if (q == nullptr) return;
  x.insert(LoopBox(q->twin, area));
  y.insert(LoopBox(q, area));
  own.insert(LoopBox(first, id, area));
  m_sheet_pairs.emplace_back(first, q);
}

bool LoopAssignment::apply_all() {
  // Both results are taken before they are combined, so the second face is rebuilt even when the
  // first fails.
  const bool a = m_half_a.rebuild_faces();
  const bool b = m_half_b.rebuild_faces();
  return a && b;
}

}  // namespace KestGeometry
