// Decides at every crossing node of a merge how the loops continue: relinks crossing passes,
// marks loops that do not survive and collects the edges the loop extractor starts from.

#include <vector>

#include "KestGeometry/src/Planar/PolygonOperator.h"

namespace KestECAD {

namespace {

using Edge = PolygonOperator::Edge;
using Vertex = PolygonOperator::Vertex;
using Crossing = PolygonOperator::Crossing;

// Bounds the walks along next and prev below, so that links which do not close end in a stop or a
// failure instead of an endless loop.
constexpr long kRunCap = 1000001;

// An edge stores its origin but not its end, so the end is read through next. Exchanging outgoing
// edges within one node keeps the result, because both of them start at that node.
int end_id(const Edge* e) { return e->next->origin->id; }
int start_id(const Edge* e) { return e->origin->id; }

// Matches in either direction, since two loops can follow the same stretch in opposite senses.
bool joins_same_vertices(const Edge* a, const Edge* b) {
  return (start_id(a) == start_id(b) && end_id(a) == end_id(b)) ||
         (start_id(a) == end_id(b) && end_id(a) == start_id(b));
}

// Swaps the outgoing edges of the first two passes of a node.
void swap_outgoing(const std::vector<Crossing>& list) {
  // The links are set from the recorded passes, which stay as they were. A second call with the
  // same list therefore sets the same links again and does not undo the first.
  if (list.size() < 2) return;
  const Crossing& k0 = list[0];
  const Crossing& k1 = list[1];
  k0.in->next = k1.out;
  k1.out->prev = k0.in;
  k1.in->next = k0.out;
  k0.out->prev = k1.in;
}

// Checks that the neighbours of each recorded edge point back at it. It does not compare in->next
// with the recorded out, because relinking changes that pairing on purpose.
bool links_consistent(const PolygonOperator::CrossingMap& map) {
  for (const auto& [node, passes] : map.nodes) {
    for (const Crossing& c : passes) {
      if (c.in->next->prev != c.in || c.in->prev->next != c.in) return false;
      if (c.out->next->prev != c.out || c.out->prev->next != c.out) return false;
    }
  }
  return true;
}

// In a union, the new pass of a three-pass node that comes in along one other pass and
// leaves along another runs over both loops on their inner side: the union's boundary
// follows the run through the node. Joins those two passes so the kept loop does too (the
// edges stay the same, so the covered area does not change) and updates the node's passes.
void join_run_through(std::vector<Crossing>& passes) {
  if (passes.size() != 3) return;
  Crossing n;
  std::vector<Crossing> others;
  if (!PolygonOperator::split_crossings(passes, n, others)) return;
  // With passes 1-N-2 (new), 1-N-5 and 7-N-2, o is 1-N-5 and q is 7-N-2. After the joining they
  // read 1-N-2 and 7-N-5.
  const Crossing& o = start_id(others[0].in) == start_id(n.in) ? others[0] : others[1];
  const Crossing& q = &o == &others[0] ? others[1] : others[0];
  if (start_id(o.in) != start_id(n.in) || end_id(q.out) != end_id(n.out)) return;
  // The new pass must share just one side with each of the two. If one of them already matches it
  // on both sides, there is nothing to join.
  if (end_id(o.out) == end_id(n.out) || start_id(q.in) == start_id(n.in)) return;
  o.in->next = q.out;
  q.out->prev = o.in;
  q.in->next = o.out;
  o.out->prev = q.in;
  passes = {n, Crossing{o.in, q.out, false}, Crossing{q.in, o.out, false}};
}

}  // namespace

// Separates the pass flagged from_new from the rest, which keep their order. If several are
// flagged, the last is taken and the earlier ones stay in others. Without a flagged pass it
// returns false, with others empty and added untouched.
bool PolygonOperator::split_crossings(const std::vector<Crossing>& list, Crossing& added,
                                      std::vector<Crossing>& others) {
  int n = -1;
  for (int i = 0; i < static_cast<int>(list.size()); ++i)
    if (list[i].from_new) n = i;
  others.clear();
  if (n < 0) return false;
  added = list[n];
  for (int i = 0; i < static_cast<int>(list.size()); ++i)
    if (i != n) others.push_back(list[i]);
  return true;
}

// Cuts a node down to two passes: the new one first, then the old one it has to be weighed
// against. {false, true} means the node needs no decision and keeps its links; {false, false}
// means the choice is ambiguous, which makes resolve_crossings give up.
std::pair<bool, bool> PolygonOperator::reduce_crossings(std::vector<Crossing>& list) {
  Crossing n;
  std::vector<Crossing> others;
  if (!split_crossings(list, n, others)) return {false, true};
  std::vector<std::pair<int, int>> sides;
  bool all_outside = true;
  for (const Crossing& o : others) {
    // A result of -1 counts as outside the old pass's corner. a places the start of the new pass
    // and b its end; if neither is outside the same corner, the new pass stays within it and the
    // node is left alone.
    const int a = corner_side(o.in, o.out, n.in->origin);
    const int b = corner_side(o.in, o.out, n.out->next->origin);
    if (a != -1 && b != -1) return {false, true};
    if (a != -1 || b != -1) all_outside = false;
    sides.emplace_back(a, b);
  }
  if (all_outside) return {false, true};
  for (const Crossing& o : others) {
    if (start_id(o.in) != start_id(n.in)) continue;
    for (const Crossing& q : others)
      if (end_id(q.out) == end_id(n.out)) return {false, true};
  }
  int p = -1, s = -1;
  for (int i = 0; i < static_cast<int>(others.size()); ++i) {
    if (sides[i].first != -1) {
      // Two corners that both hold the start give no unique pass to compare with.
      if (p >= 0) return {false, false};
      p = i;
    }
    if (sides[i].second != -1) s = i;
  }
  // p and s differ here, since a corner holding both ends has returned above. With p = 0 and s =
  // 1, the edge into pass 0 goes on to the out edge of pass 1, while the edge into pass 1 and the
  // out edge of pass 0 form the old pass handed back.
  if (p >= 0 && s >= 0) {
    Crossing& cp = others[p];
    Crossing& cs = others[s];
    cp.in->next = cs.out;
    cs.out->prev = cp.in;
    // The remaining pair passes through the node too: keep its links consistent.
    cs.in->next = cp.out;
    cp.out->prev = cs.in;
    list = {n, Crossing{cs.in, cp.out, false}};
  } else {
    list = {n, others[p >= 0 ? p : s]};
  }
  return {true, true};
}

// Picks, at a node with more than two passes, the edge that carries the kept boundary at one end
// of a shared run (first) and the one given up (second). At the run's start these are incoming
// edges, at its end outgoing ones. Returns false when no pass is new or no old pass shares the run
// edge.
bool PolygonOperator::choose_run_edges(const std::vector<Crossing>& list, bool negative,
                                       bool at_end, Edge*& first, Edge*& second) {
  Crossing n;
  std::vector<Crossing> others;
  if (!split_crossings(list, n, others)) return false;
  const Edge* target = at_end ? n.in : n.out;
  const Crossing* c1 = nullptr;
  for (const Crossing& o : others) {
    if (joins_same_vertices(o.in, target) || joins_same_vertices(o.out, target)) {
      c1 = &o;
      break;
    }
  }
  if (!c1) return false;
  const Vertex* probe = at_end ? n.out->next->origin : n.in->origin;
  const Crossing* c2 = first_open_corner(probe, others);
  first = at_end ? c1->out : c1->in;
  second = at_end ? n.out : n.in;
  // The default keeps the old pass on the run and gives up the new one. With negative set this is
  // reversed if the open corner is c1. A union departs from it if the corner is another one, whose
  // edge it takes, or if there is none, when the new pass wins.
  if (c2 == c1) {
    if (negative) std::swap(first, second);
  } else if (!negative) {
    if (c2)
      first = at_end ? c2->out : c2->in;
    else
      std::swap(first, second);
  }
  return true;
}

// Marks a loop as consumed when every edge on it was collected. With loop 4-5-6 and {4, 5}
// collected, the walk from 4 takes out 5, misses 6 and leaves the loop alive. Leftover ids of such
// a loop fail in their own walks, because its first id is already gone.
void PolygonOperator::drop_collected_loops(std::set<int>& collected) {
  while (!collected.empty()) {
    const int id = *collected.begin();
    collected.erase(collected.begin());
    Edge* start = &edges[id];
    bool whole = true;
    long steps = 0;
    for (Edge* e = start->next; e != start; e = e->next) {
      if (collected.erase(e->id) == 0 || ++steps > kRunCap) {
        whole = false;
        break;
      }
    }
    if (!whole) continue;
    Edge* e = start;
    do {
      e->consumed = true;
      e = e->next;
    } while (e != start);
  }
}

// Returns 1 when no node called for a decision, 0 after resolving and -1 on failure; an empty map
// ends in 0. Earlier nodes are not undone on failure, so links and consumed marks may then be
// partly rewritten.
int PolygonOperator::resolve_crossings(CrossingMap& map, CandidateSet& candidates, bool negative) {
  candidates.clear();
  bool unchanged = !map.nodes.empty();
  std::set<int> collected;
  std::set<int> done;
  std::vector<std::pair<int, int>> runs;

  for (auto& [node, passes] : map.nodes) {
    if (!negative) join_run_through(passes);
    std::vector<Crossing> list = passes;
    if (list.size() < 2) continue;
    if (list.size() > 2) {
      const std::vector<Crossing> original = list;
      const auto [changed, ok] = reduce_crossings(list);
      if (!ok) return -1;
      if (!changed) continue;
      // When the reduction relinked two passes, the loop through the first of them now runs
      // on past the node on its own (a loop that touched itself there is split, two loops
      // that met there are joined): a union traces it again.
      if (!negative)
        for (const Crossing& o : original)
          if (o.out == list[1].out && o.in != list[1].in) candidates.insert(o.in);
    }
    Edge* f = list[0].in;
    Edge* m = list[0].out;
    Edge* h = list[1].in;
    Edge* R = list[1].out;
    const bool same_start = start_id(f) == start_id(h);
    const bool same_end = end_id(m) == end_id(R);
    const int S = corner_side(f, m, h->origin);
    const int U = corner_side(f, m, R->next->origin);
    const int V = corner_side(h, R, f->origin);
    const int W = corner_side(h, R, m->next->origin);
    // K and Uh place the second pass's start and end against the corner f-m; w and Wh place the
    // first pass's against the corner h-R. A shared edge has no side and counts as 0.
    int K = same_start ? 0 : S;
    int Uh = same_end ? 0 : U;
    int w = same_start ? 0 : V;
    int Wh = same_end ? 0 : W;
    bool join_a = false, join_b = false;
    // R leads back to the vertex f came from, so both join the same vertices in opposite
    // directions and give no side. The edges are only noted here, because a loop can be judged
    // once all nodes have added theirs.
    if (start_id(f) == end_id(R)) {
      Uh = 0;
      w = 0;
      join_a = true;
      collected.insert(f->id);
      collected.insert(R->next->id);
    }
    if (end_id(m) == start_id(h)) {
      K = 0;
      Wh = 0;
      join_b = true;
      collected.insert(h->id);
      collected.insert(m->next->id);
    }
    // This test follows the collecting above, so a node already covered by a run still contributes
    // its edges.
    if (done.count(node->id)) continue;
    if (same_start && same_end) continue;
    unchanged = false;
    if (join_a && join_b) continue;

    if (!same_start && same_end) {
      // A shared run starts here: walk both loops to its end.
      if (m->next == m) return -1;
      Edge* L = m;
      Edge* M = R;
      Vertex* end = nullptr;
      for (long steps = 0;; ++steps) {
        Vertex* v = L->next->origin;
        auto it = map.nodes.find(v);
        if (it == map.nodes.end() || steps > kRunCap) return -1;
        // The run ends where the loops part or at a node with more than two passes. If both loops
        // share 3-4-5 and leave 5 separately, the run is (3, 5). Every vertex on the way must be a
        // crossing node, or the merge fails.
        if (it->second.size() > 2 || end_id(L->next) != end_id(M->next)) {
          end = v;
          break;
        }
        L = L->next;
        M = M->next;
        if (L == m || M == R) return -1;
      }
      const int E = map.nodes.find(end)->second.front().out->origin->id;
      if (E == -1) return -1;
      runs.emplace_back(node->id, E);
      // Both ends are marked, so the other end does not record the same run again at its turn.
      done.insert(node->id);
      done.insert(E);
      continue;
    }
    if (same_start && !same_end) {
      // A shared run ends here: walk both loops back to its start.
      if (f->prev == f) return -1;
      Edge* L = f;
      Edge* M = h;
      Vertex* start = nullptr;
      for (long steps = 0;; ++steps) {
        Vertex* v = L->origin;
        auto it = map.nodes.find(v);
        if (it == map.nodes.end() || steps > kRunCap) return -1;
        if (it->second.size() > 2 || start_id(L->prev) != start_id(M->prev)) {
          start = v;
          break;
        }
        L = L->prev;
        M = M->prev;
        if (L == f || M == h) return -1;
      }
      const int B = map.nodes.find(start)->second.front().out->origin->id;
      if (B == -1) return -1;
      // Found from its end but stored start first, so that runs found from either side can be
      // chained below.
      runs.emplace_back(B, node->id);
      done.insert(B);
      done.insert(node->id);
      continue;
    }

    const bool all_out = K == -1 && Uh == -1 && w == -1 && Wh == -1;
    // With negative set, this case matches none of the special branches and reaches the last one,
    // which relinks and starts from both incoming edges.
    const bool all_in = K == 1 && Uh == 1 && w == 1 && Wh == 1;
    if (all_out) {
      if (negative) m->consumed = R->consumed = true;
    } else if (all_in && !negative) {
      m->consumed = R->consumed = true;
    } else if (w == 1 && Wh == 1 && K == -1 && Uh == -1) {
      // The first pass lies in the second's corner. A union drops this inner pass; the negative
      // case drops the outer one and starts from the inner. The next branch is the same with the
      // roles exchanged.
      if (!negative) {
        m->consumed = true;
      } else {
        R->consumed = true;
        candidates.insert(m);
      }
    } else if (w == -1 && Wh == -1 && K == 1 && Uh == 1) {
      if (!negative) {
        R->consumed = true;
      } else {
        m->consumed = true;
        candidates.insert(R);
      }
    } else {
      // The passes cross, or a side is undecided: exchange their outgoing edges, then judge each
      // incoming edge by its side. In a union, w = -1 makes f a starting edge and K = 1 consumes
      // h; with negative set both results turn round.
      f->next = R;
      R->prev = f;
      h->next = m;
      m->prev = h;
      const auto settle = [&](Edge* e, int side, bool closes) {
        // Such a pair now goes out and straight back between two vertices and encloses nothing.
        if (closes) {
          e->consumed = true;
          return;
        }
        if (side == 0) return;
        if ((side > 0) != negative)
          e->consumed = true;
        else
          candidates.insert(e);
      };
      settle(f, w, end_id(R) == start_id(f));
      settle(h, K, end_id(m) == start_id(h));
    }
  }
  if (unchanged) return links_consistent(map) ? 1 : -1;

  drop_collected_loops(collected);
  // Runs that meet at a node are chained, so (3, 8) and (8, 12) become (3, 12) and the edges to
  // keep are chosen once for the chain. Erasing moves the next run into slot e, which is why e
  // does not advance then.
  for (std::size_t d = 0; d < runs.size(); ++d) {
    for (std::size_t e = d + 1; e < runs.size();) {
      if (runs[e].first == runs[d].second) {
        runs[d].second = runs[e].second;
      } else if (runs[e].second == runs[d].first) {
        runs[d].first = runs[e].first;
      } else {
        ++e;
        continue;
      }
      runs.erase(runs.begin() + static_cast<long>(e));
    }
  }
  if (!resolve_shared_runs(runs, map, candidates, negative)) return -1;
  // A node whose passes were relinked inconsistently would leave loops that do not close.
  return links_consistent(map) ? 0 : -1;
}

// For each run, chooses the surviving incoming edge at its start (A over B) and the surviving
// outgoing edge at its end (C over D), then checks whether the loop from A leaves through C. Runs
// whose ends are not usable crossing nodes are skipped.
bool PolygonOperator::resolve_shared_runs(const std::vector<std::pair<int, int>>& runs,
                                          const CrossingMap& map, CandidateSet& candidates,
                                          bool negative) {
  for (const auto& [s_id, e_id] : runs) {
    if (s_id < 0 || e_id < 0 || s_id >= static_cast<int>(vertices.size()) ||
        e_id >= static_cast<int>(vertices.size()))
      continue;
    auto si = map.nodes.find(&vertices[s_id]);
    auto ei = map.nodes.find(&vertices[e_id]);
    if (si == map.nodes.end() || ei == map.nodes.end()) continue;
    const std::vector<Crossing>& at_s = si->second;
    const std::vector<Crossing>& at_e = ei->second;
    if (at_s.size() < 2 || at_e.size() < 2) continue;

    Edge *A = nullptr, *B = nullptr;
    if (at_s.size() == 2) {
      // inside means that the first pass comes from within the second's corner. A union then keeps
      // the second, outer pass as A, and the negative case keeps the first.
      const bool inside = corner_side(at_s[1].in, at_s[1].out, at_s[0].in->origin) > 0;
      A = inside == negative ? at_s[0].in : at_s[1].in;
      B = inside == negative ? at_s[1].in : at_s[0].in;
    } else if (!choose_run_edges(at_s, negative, false, A, B)) {
      return false;
    }
    // At a two-pass node the swap makes A go on along B's run edge, so the kept loop carries that
    // edge's source. B->next has to be read before the swap.
    if (B->next->source.kind == 2 && A->source.kind != 2) swap_outgoing(at_s);  // routes win
    candidates.insert(A);
    B->consumed = true;

    Edge *C = nullptr, *D = nullptr;
    if (at_e.size() == 2) {
      const bool inside = corner_side(at_e[1].in, at_e[1].out, at_e[0].out->next->origin) > 0;
      C = inside == negative ? at_e[0].out : at_e[1].out;
      D = inside == negative ? at_e[1].out : at_e[0].out;
    } else if (!choose_run_edges(at_e, negative, true, C, D)) {
      return false;
    }

    long steps = 0;
    for (Edge* x = A->next; x != C && x != A && ++steps < kRunCap; x = x->next) {
      // x leaves the end node but is not C, so A's loop departs from the run by another edge and
      // one end may need relinking.
      if (x->origin->id != C->origin->id) continue;
      if (at_s.size() > 2) {
        long k = 0;
        // Walks back from D. Reaching A shows that A's path runs into D, so the end is relinked;
        // meeting another edge into the run's start first leaves the links alone.
        for (Edge* y = D->prev->prev; ++k < kRunCap; y = y->prev) {
          if (y == A) {
            swap_outgoing(at_e);
            break;
          }
          if (end_id(y) == end_id(A) || y == D->prev) break;
        }
      } else if (at_e.size() > 2) {
        long k = 0;
        // Walks on from B. Reaching C shows that this path leaves by the wanted edge, so the start
        // is relinked to send A along it; leaving the end node by another edge changes nothing.
        for (Edge* y = B->next; ++k < kRunCap; y = y->next) {
          if (y == B || y == C) {
            swap_outgoing(at_s);
            break;
          }
          if (y->origin->id == C->origin->id) break;
        }
      } else {
        swap_outgoing(at_e);
        candidates.insert(C);
      }
      break;
    }
    if (at_e.size() == 2) D->consumed = true;
  }
  return true;
}

}  // namespace KestECAD
