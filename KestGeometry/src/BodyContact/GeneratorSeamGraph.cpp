// Collecting a generator seam around a half-edge and carrying a vertex move along it.

#include "KestGeometry/src/BodyContact/GeneratorSeamGraph.h"

#include <algorithm>
#include <cmath>

#include "KestGeometry/src/BodyContact/CylinderServices.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"

namespace KestGeometry {

namespace {

// Compares half-edge ids only. A twin's id does not match here, which is enough because node_for
// keeps a single node for both directions of an edge.
bool holds(const std::vector<SeamNode*>& list, const SeamNode& node) {
  const int id = node.halfedge->id;
  return std::any_of(list.begin(), list.end(),
                     [id](const SeamNode* n) { return n->halfedge->id == id; });
}

bool is_generator_either_side(const DequeHalfedge& h) {
  return h.is_cylinder_generator() || (h.twin != nullptr && h.twin->is_cylinder_generator());
}

// The cylinder a move of h's vertices follows: the twin's face's when only the twin is a
// cylinder generator, else h's own face's.
const AnalyticalSurfaceData* move_surface(const DequeMesh& mesh, const DequeHalfedge& h) {
  // When neither side is a generator this still answers with h's own face's surface, so the result
  // can be a non-cylinder or null; move_vertex_to_boundary_target refuses null.
  if (!h.is_cylinder_generator() && h.twin != nullptr && h.twin->is_cylinder_generator()) {
    return mesh.surface_of(h.twin->face);
  }
  return mesh.surface_of(h.face);
}

// All partners get the same P, so coincident vertices on touching bodies do not drift apart.
void move_group(DequeMesh& mesh, DequeVertex& V, const Vec3& P) {
  for (DequeVertex* member : mesh.partner_group_vertices(V)) mesh.move_vertex(*member, P);
}

// Visits the half-edges of a vertex ring from `start` by `step`; false when the ring does not
// close within the step cap or a link is missing.
template <class Step, class Visit>
bool walk_seam_ring(DequeHalfedge* start, Step&& step, Visit&& visit) {
  DequeHalfedge* s = start;
  for (int n = 0; n < GeneratorSeamGraph::kRingStepCap; ++n) {
    // A missing link is noticed only after earlier half-edges were visited, so whatever visit did
    // for them stands even though the walk answers false.
    if (s == nullptr) return false;
    visit(*s);
    // The step comes before the comparison, so start is visited exactly once and a ring of a
    // single half-edge also closes.
    s = step(*s);
    if (s == start) return true;
  }
  return false;
}

}  // namespace

void SeamNode::link(SeamNode& before, SeamNode& after) {
  // Both lists are filled together, so they mirror each other: after is in before.end_side exactly
  // when before is in after.origin_side.
  if (holds(before.end_side, after) || holds(after.origin_side, before)) return;
  before.end_side.push_back(&after);
  after.origin_side.push_back(&before);
}

const AnalyticalSurfaceData* generator_cylinder(const DequeMesh& mesh, const DequeHalfedge& h) {
  if (h.is_cylinder_generator()) return mesh.surface_of(h.face);
  if (h.twin != nullptr && h.twin->is_cylinder_generator()) return mesh.surface_of(h.twin->face);
  return nullptr;
}

// Seam pointers go straight to elements of m_nodes. That works because a deque keeps references
// stable under emplace_back; a vector would invalidate m_root and every link as it grows. The mesh
// is held by pointer and must outlive the graph.
GeneratorSeamGraph::GeneratorSeamGraph(DequeMesh& mesh, DequeHalfedge& start) : m_mesh(&mesh) {
  m_root = &add_node(start);
  collect();
  if (m_valid) order_chains();
}

// Matches either direction of an edge, so an edge gets one node. The half-edge registered first
// fixes which vertex counts as the node's origin and which as its end.
SeamNode* GeneratorSeamGraph::node_for(int halfedge_id) {
  for (SeamNode& node : m_nodes) {
    if (node.halfedge->id == halfedge_id ||
        (node.halfedge->twin != nullptr && node.halfedge->twin->id == halfedge_id)) {
      return &node;
    }
  }
  return nullptr;
}

SeamNode& GeneratorSeamGraph::add_node(DequeHalfedge& h) {
  SeamNode& node = m_nodes.emplace_back();
  node.halfedge = &h;
  node.surface = generator_cylinder(*m_mesh, h);
  // The starting half-edge need not be a generator. If it merely borders a cylinder face, that
  // cylinder is used so that move_node_vertex still has an axis.
  if (node.surface == nullptr && is_cylinder_face(h.face))
    node.surface = m_mesh->surface_of(h.face);
  return node;
}

bool GeneratorSeamGraph::shares_group(DequeVertex* a, DequeVertex* b) {
  if (a == nullptr || b == nullptr) return false;
  const std::set<int> ga = m_mesh->partner_group_ids(a->id);
  for (int id : m_mesh->partner_group_ids(b->id)) {
    if (ga.count(id) != 0) return true;
  }
  return false;
}

// Depth-first flood from the root: each popped node first gathers its copies, then the generators
// arriving at its origin group, then those leaving its end group. New nodes are pushed and handled
// the same way. A missing vertex or an open ring stops the collection with m_valid false, and
// order_chains is then not run.
void GeneratorSeamGraph::collect() {
  std::vector<SeamNode*> stack{m_root};
  while (!stack.empty() && m_valid) {
    SeamNode& A = *stack.back();
    stack.pop_back();
    DequeHalfedge& a = *A.halfedge;
    if (a.origin == nullptr || a.target_vertex() == nullptr) {
      m_valid = false;
      return;
    }

    const Vec3 d = a.direction();
    for (int id : a.related) {
      const DequeHalfedge* g = m_mesh->halfedge_at(id);
      if (id == a.id || g == nullptr || g->twin == nullptr) continue;
      DequeHalfedge& t = *g->twin;
      // A copy must run the same way as A, otherwise its origin and end would be swapped in later
      // moves. Edges that already have a node are skipped, which also stops a copy from linking
      // back to A a second time.
      if (Vec3::dot(t.direction(), d) < 0.0 || !t.is_cylinder_generator() || node_for(t.id)) {
        continue;
      }
      SeamNode& C = add_node(t);
      C.coincident.push_back(&A);
      A.coincident.push_back(&C);
      stack.push_back(&C);
    }

    // Coincident copies of A on touching bodies keep their own links.
    auto rejected_by_copies = [&](const SeamNode& B) {
      // Refuses B when it is one of A's copies, in either direction, or belongs to a copy's origin
      // ring; linking it to A would mix the copy's chain into A's.
      for (const SeamNode* L : A.coincident) {
        if (B.halfedge == L->halfedge || B.halfedge == L->halfedge->twin ||
            L->halfedge->origin_ring_contains(*B.halfedge)) {
          return true;
        }
      }
      return false;
    };
    // The node is created and queued before the link tests run, so m_nodes can hold generators
    // that were refused a link to A.
    auto node_of = [&](DequeHalfedge& s) -> SeamNode& {
      if (SeamNode* B = node_for(s.id)) return *B;
      SeamNode& B = add_node(s);
      stack.push_back(&B);
      return B;
    };

    for (DequeVertex* w : m_mesh->partner_group_vertices(*a.origin)) {
      DequeHalfedge* first = w->halfedge != nullptr ? w->halfedge->twin : nullptr;
      // Starting from a twin and stepping next then twin visits the half-edges that arrive at w,
      // the candidates for preceding A.
      const bool closed = walk_seam_ring(
          first, [](DequeHalfedge& s) { return s.next != nullptr ? s.next->twin : nullptr; },
          [&](DequeHalfedge& s) {
            if (!is_generator_either_side(s)) return;
            SeamNode& B = node_of(s);
            // A itself shows up in this ring as its own twin and must not become its own
            // neighbour.
            if (&a == s.twin || holds(B.end_side, A)) return;
            // B may have been registered from the opposite direction, in which case it starts
            // where A starts instead of ending there. Sharing an origin group or an end group
            // therefore means B does not run on into A, and the link is refused.
            if (shares_group(a.origin, B.halfedge->origin) ||
                shares_group(a.target_vertex(), B.halfedge->target_vertex()) ||
                rejected_by_copies(B)) {
              return;
            }
            SeamNode::link(B, A);
          });
      if (!closed) {
        m_valid = false;
        return;
      }
    }

    for (DequeVertex* w : m_mesh->partner_group_vertices(*a.target_vertex())) {
      // Mirror of the origin walk: twin then next visits the half-edges leaving w, the candidates
      // for continuing A.
      const bool closed = walk_seam_ring(
          w->halfedge, [](DequeHalfedge& s) { return s.twin != nullptr ? s.twin->next : nullptr; },
          [&](DequeHalfedge& s) {
            if (!is_generator_either_side(s)) return;
            SeamNode& B = node_of(s);
            // The ring contains a's twin, and node_for resolves that to A's own node, so comparing
            // B's half-edge with a catches it.
            if (B.halfedge == &a || holds(B.origin_side, A)) return;
            if (shares_group(a.origin, B.halfedge->origin) ||
                shares_group(a.target_vertex(), B.halfedge->target_vertex()) ||
                rejected_by_copies(B)) {
              return;
            }
            SeamNode::link(A, B);
          });
      if (!closed) {
        m_valid = false;
        return;
      }
    }
  }
}

// Flattens the links into the nodes reachable behind and ahead of the root. With root R,
// R.origin_side = {A} and A.origin_side = {B}, the origin chain is A, B; if B.origin_side held R,
// the seam would be a closed ring and both chains would stay empty.
void GeneratorSeamGraph::order_chains() {
  auto walk = [&](std::vector<SeamNode*> stack, bool origin_side, std::vector<SeamNode*>& chain,
                  const std::vector<SeamNode*>& forbidden) {
    std::set<const SeamNode*> seen;
    while (!stack.empty()) {
      SeamNode* n = stack.back();
      stack.pop_back();
      if (n == m_root || std::find(forbidden.begin(), forbidden.end(), n) != forbidden.end()) {
        return false;
      }
      // Branches may meet again at one node; it is listed once and its neighbours are not expanded
      // twice.
      if (!seen.insert(n).second) continue;
      chain.push_back(n);
      for (SeamNode* next : origin_side ? n->origin_side : n->end_side) stack.push_back(next);
    }
    return true;
  };
  if (!walk(m_root->origin_side, true, m_origin_chain, {})) {
    m_closed_ring = true;
    m_origin_chain.clear();
    return;
  }
  // Reaching a node of the origin chain from the end side also means the seam closes on itself,
  // even if the root is not met.
  if (!walk(m_root->end_side, false, m_end_chain, m_origin_chain)) {
    m_closed_ring = true;
    m_origin_chain.clear();
    m_end_chain.clear();
  }
}

void GeneratorSeamGraph::save_group_positions(DequeVertex& V, const Vec3& P) {
  for (DequeVertex* member : m_mesh->partner_group_vertices(V)) {
    // emplace keeps the first entry for an id, so the position from before the whole operation
    // survives when a vertex is saved again later.
    m_saved_positions.emplace(member->id, P);
  }
}

// Undoes the whole operation, including moves made before propagate was entered, provided they
// were saved first. Ids that no longer resolve to a vertex are skipped.
void GeneratorSeamGraph::restore_positions() {
  for (const auto& [id, position] : m_saved_positions) {
    if (DequeVertex* v = KestUtil::element_at(m_mesh->m_vertices, id)) {
      m_mesh->move_vertex(*v, position);
    }
  }
}

bool GeneratorSeamGraph::moved_any() const {
  for (const auto& [id, position] : m_saved_positions) {
    const DequeVertex* v = KestUtil::element_at(m_mesh->m_vertices, id);
    if (v != nullptr && !(v->position == position)) return true;
  }
  return false;
}

std::optional<Vec3> GeneratorSeamGraph::move_vertex_to_boundary_target(
    DequeVertex& V, const Vec3& T, const AnalyticalSurfaceData* S) {
  if (S == nullptr) return std::nullopt;
  const std::optional<Vec3> P = boundary_vertex_target(*m_mesh, V, T, *S);
  // Both refusals come before the save and the move, so nullopt means this call moved nothing;
  // earlier moves of the seam are for propagate to undo.
  if (!P || !m_mesh->can_move_vertex_group(V, *P, false, 1e-5)) return std::nullopt;
  save_group_positions(V, V.position);
  move_group(*m_mesh, V, *P);
  return P;
}

// Places one vertex of the record's node. An end vertex that meets an already placed, clearly
// non-parallel generator goes where the two lines meet; otherwise the boundary target on the
// node's surface decides.
std::optional<Vec3> GeneratorSeamGraph::move_node_vertex(const MoveRecord& record,
                                                         const std::set<int>& visited) {
  const SeamNode& A = *record.node;
  DequeHalfedge& a = *A.halfedge;
  DequeVertex* V = record.side == 1 ? a.origin : a.target_vertex();
  if (V == nullptr) return std::nullopt;
  if (record.side == 0 && A.surface != nullptr) {
    const Vec3 axis = A.surface->axis;
    for (const SeamNode* Q : A.end_side) {
      if (visited.count(Q->halfedge->id) == 0) continue;
      const Vec3 d = Q->halfedge->direction();
      // A neighbour nearly parallel to the axis gives no usable crossing, so the search ends and
      // the boundary target is used.
      if (std::abs(Vec3::dot(axis, d)) >= 0.9) break;
      // u is perpendicular to both lines and w is the normal of the plane through Q that contains
      // d and u. Cutting the axial line with that plane gives its point nearest to Q's line. With
      // axis (0,0,1), d (1,0,0), target (0,0,0) and Q starting at (5,0,3), w is (0,0,1), along is
      // 1 and P is (0,0,3).
      const Vec3 u = Vec3::cross(d, axis).normalized_or_zero();
      const Vec3 w = Vec3::cross(u, d).normalized_or_zero();
      const double along = Vec3::dot(w, axis);
      // Guards the division below; a Q of zero length ends up here, since both cross products
      // vanish.
      if (std::abs(along) < 1e-12) return std::nullopt;
      const Vec3 P = record.target +
                     axis * (Vec3::dot(w, Q->halfedge->origin->position - record.target) / along);
      save_group_positions(*V, V->position);
      move_group(*m_mesh, *V, P);
      return P;
    }
  }
  return move_vertex_to_boundary_target(*V, record.target, move_surface(*m_mesh, a));
}

// Carries a move outward from the start record: each placed vertex becomes the target for its
// neighbours' far vertices. Any refusal restores all saved positions. False also covers a run that
// succeeded but left every saved vertex exactly where it was.
bool GeneratorSeamGraph::propagate(const MoveRecord& start, bool both_sides) {
  std::set<int> visited;
  const std::optional<Vec3> P0 = move_node_vertex(start, visited);
  if (!P0) {
    // The caller may already have moved and saved the start vertex, so even a failed first step
    // has to restore.
    restore_positions();
    return false;
  }
  std::vector<MoveRecord> stack;
  auto mark = [&](const SeamNode& n) {
    visited.insert(n.halfedge->id);
    if (n.halfedge->twin != nullptr) visited.insert(n.halfedge->twin->id);
  };
  auto push = [&](const std::vector<SeamNode*>& nodes, int side, const Vec3& point) {
    for (SeamNode* n : nodes) {
      if (visited.count(n->halfedge->id) == 0) stack.push_back({n, side, point});
    }
  };
  // The far vertex of each neighbour follows the near one: end sides meet the record's end,
  // origin sides its origin.
  auto push_both = [&](const SeamNode& n, int side, const Vec3& T, const Vec3& P) {
    // For a record of side 0 with target T and new end P, end-side neighbours get (0, P) and
    // origin-side ones (1, T). For side 1 the two points swap, because P is then the origin.
    push(n.end_side, 0, side == 1 ? T : P);
    push(n.origin_side, 1, side == 1 ? P : T);
  };
  mark(*start.node);
  for (const SeamNode* C : start.node->coincident) push_both(*C, start.side, start.target, *P0);
  // One-sided runs leave the root's neighbours at the fixed end unqueued and continue only past
  // the vertex that moved.
  if (both_sides) {
    push_both(*start.node, start.side, start.target, *P0);
  } else if (start.side == 1) {
    push(start.node->origin_side, 1, *P0);
  } else {
    push(start.node->end_side, 0, *P0);
  }

  while (!stack.empty()) {
    const MoveRecord record = stack.back();
    stack.pop_back();
    // A node can be queued by several neighbours before it is handled; the first record popped
    // wins and later ones are dropped.
    if (visited.count(record.node->halfedge->id) != 0) continue;
    mark(*record.node);
    const std::optional<Vec3> P = move_node_vertex(record, visited);
    if (!P) {
      restore_positions();
      return false;
    }
    for (const SeamNode* C : record.node->coincident) {
      push_both(*C, record.side, record.target, *P);
    }
    push_both(*record.node, record.side, record.target, *P);
  }
  return moved_any();
}

// Run this only after all moves are done, as the normals depend on the final positions. Just the
// faces on the two sides of the seam's edges are refreshed.
void GeneratorSeamGraph::update_seam_normals() {
  for (SeamNode& node : m_nodes) {
    DequeHalfedge& h = *node.halfedge;
    if (h.face != nullptr && h.face->surface_type > 1) h.face->update_normal();
    if (h.twin != nullptr && h.twin->face != nullptr && h.twin->face->surface_type > 1) {
      h.twin->face->update_normal();
    }
  }
}

// Moves the root's origin group to its boundary target for T first, then sends the root's end onto
// the axial line through the point reached, and on to both sides. If propagation fails, the origin
// goes back too, as its position was saved by the first move.
SeamResult GeneratorSeamGraph::align_from_root(const Vec3& T) {
  if (!m_valid) return {false, true};
  DequeVertex* origin = m_root->halfedge->origin;
  const std::optional<Vec3> P =
      move_vertex_to_boundary_target(*origin, T, move_surface(*m_mesh, *m_root->halfedge));
  if (!P) return {false, true};
  if (!propagate({m_root, 0, *P}, true)) return {false, true};
  update_seam_normals();
  return {true, true};
}

bool has_axial_cylinder_edge(const DequeMesh& mesh, const DequeVertex& V) {
  bool found = false;
  // The walk's result is not used: in an open ring, the edges visited before the break still
  // count.
  walk_seam_ring(
      V.halfedge, [](DequeHalfedge& s) { return s.twin != nullptr ? s.twin->next : nullptr; },
      [&](DequeHalfedge& g) {
        const DequeHalfedge* sides[] = {&g, g.twin};
        for (const DequeHalfedge* x : sides) {
          if (x == nullptr || !is_cylinder_face(x->face) || x->generator) continue;
          const AnalyticalSurfaceData* S = mesh.surface_of(x->face);
          if (S != nullptr && mesh.edge_arc_length_on_cylinder(*x) < 1e-5 &&
              std::abs(Vec3::dot(x->direction(), S->axis)) > 0.999) {
            found = true;
          }
        }
      });
  return found;
}

double max_generator_arc(const DequeMesh& mesh, const std::vector<SeamNode*>& nodes) {
  // Arc lengths compare against -1 so that callers can tell an empty list from generators with no
  // arc at all.
  double best = -1.0;
  for (const SeamNode* node : nodes) {
    const DequeHalfedge& h = *node->halfedge;
    const DequeHalfedge* g = h.is_cylinder_generator()                              ? &h
                             : h.twin != nullptr && h.twin->is_cylinder_generator() ? h.twin
                                                                                    : nullptr;
    if (g != nullptr) best = std::max(best, mesh.edge_arc_length_on_cylinder(*g));
  }
  return best;
}

SeamResult seam_align_to_point(DequeMesh& mesh, DequeHalfedge& h, const Vec3& T) {
  GeneratorSeamGraph graph(mesh, h);
  return graph.align_from_root(T);
}

SeamResult seam_move_vertex(DequeMesh& mesh, DequeVertex& V, const Vec3& T, DequeHalfedge& h) {
  if (!mesh.can_move_partner_vertex(V, T, 0.001)) return {false, true};
  GeneratorSeamGraph graph(mesh, h);
  if (!graph.valid()) return {false, true};
  // Saving before the direct move lets a failing propagate put V's group back as well.
  graph.save_group_positions(V, V.position);
  move_group(mesh, V, T);
  // The side names the vertex that has to follow: if V is h's origin the end is moved (0),
  // otherwise the origin (1).
  const int side = &V != h.origin ? 1 : 0;
  if (!graph.propagate({graph.root(), side, T}, true)) return {false, true};
  graph.update_seam_normals();
  return {true, true};
}

SeamResult seam_straighten(DequeMesh& mesh, DequeHalfedge& h) {
  GeneratorSeamGraph graph(mesh, h);
  if (!graph.valid() || h.target_vertex() == nullptr) return {false, true};
  int side = 0;
  Vec3 point = h.origin->position;
  if (!graph.closed_ring()) {
    SeamNode& root = *graph.root();
    // An axial cylinder edge anywhere along a side's chain makes that the side to move, while the
    // root's other vertex supplies the fixed point. A closed ring has no sides to compare and
    // keeps the default, moving the end.
    bool o = has_axial_cylinder_edge(mesh, *h.origin);
    for (const SeamNode* n : graph.origin_chain()) {
      o = o || has_axial_cylinder_edge(mesh, *n->halfedge->origin);
    }
    bool e = has_axial_cylinder_edge(mesh, *h.target_vertex());
    for (const SeamNode* n : graph.end_chain()) {
      e = e || has_axial_cylinder_edge(mesh, *n->halfedge->target_vertex());
    }
    // When the axial edges do not decide, arc lengths do: the origin moves if c <= d, so c = 0.002
    // and d = 0.005 gives side 1. With neighbours on one side only, that side moves if its arc is
    // at least 0.001, otherwise the bare side does. With none at all, the end moves.
    if (o == e) {
      const double c = max_generator_arc(mesh, root.end_side);
      const double d = max_generator_arc(mesh, root.origin_side);
      o = c < 0 ? d >= 0.001 : (d < 0 ? c < 0.001 : c <= d);
    }
    side = o ? 1 : 0;
    point = o ? h.target_vertex()->position : h.origin->position;
  }
  if (!graph.propagate({graph.root(), side, point}, false)) return {false, true};
  graph.update_seam_normals();
  return {true, true};
}

SeamResult seam_align_pair(DequeMesh& mesh, DequeHalfedge& h1, DequeHalfedge& h2) {
  GeneratorSeamGraph g1(mesh, h1);
  GeneratorSeamGraph g2(mesh, h2);
  if (!g1.valid() || !g2.valid()) return {false, true};
  // g2 goes first if its root has a noticeable arc on its cylinder or its seam has fewer nodes.
  // With 3 nodes in g1, 5 in g2 and no arc, g1 goes first.
  const bool second_first = mesh.edge_arc_length_on_cylinder(*g2.root()->halfedge) > 1e-5 ||
                            g2.nodes().size() < g1.nodes().size();
  GeneratorSeamGraph& Q = second_first ? g2 : g1;
  GeneratorSeamGraph& R = second_first ? g1 : g2;
  const SeamResult r = Q.align_from_root(R.root()->halfedge->origin->position);
  // An unchanged first attempt, whether refused or already in place, has left the positions as
  // they were, so the other seam can be tried in the opposite direction.
  if (!r.ok || r.changed) return r;
  return R.align_from_root(Q.root()->halfedge->origin->position);
}

}  // namespace KestGeometry
