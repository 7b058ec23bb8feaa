/*
 * Pulls together span ends on the two sides of an imprint segment that almost meet. For each
 * overlapping segment, run() chooses which ends to join, merges them by a generator-line move, a
 * plain vertex move or an edge collapse, and then snaps the vertex shared by a side's two spans.
 * Ends that coincide afterwards go into one registry, which generator moves consult when they drag
 * a recorded vertex along. Drifted pairs are rejoined and the spans refreshed only after the last
 * segment, because work on a later segment can move ends that were already merged.
 */
#include "KestGeometry/src/BodyContact/ImprintSegmentAlignment.h"

#include <cmath>
#include <limits>
#include <set>

#include "KestGeometry/src/BodyContact/GeneratorLineMoves.h"
#include "KestGeometry/src/BodyContact/ImprintSegment.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"

namespace KestGeometry {

namespace {

// The limits apply to different measures: kAlignLimit to gaps in the span parameter, kFreeEndLimit
// to distances in space, kCostLimit to the result of seam_move_cost. kNone marks a missing gap or
// cost and, as the largest double, fails each less-than test against a limit.
constexpr double kCoincident = 1e-10;
constexpr double kAlignLimit = 0.0099999999;
constexpr double kMoveTolerance = 0.00099999999;
constexpr double kCostLimit = 0.0014142135;
constexpr double kFreeEndLimit = 0.05;
constexpr double kGeneratorMoveTolerance = 0.001;
constexpr double kGroupMoveTolerance = 1e-5;
constexpr double kNone = std::numeric_limits<double>::max();

double distance(const Vec3& a, const Vec3& b) { return (a - b).length(); }

bool is_live_vertex(const DequeMesh& mesh, const DequeVertex* v) {
  return v != nullptr && !mesh.is_vertex_id_deleted(v->id);
}

}  // namespace

// --- VertexPairRegistry ---

void VertexPairRegistry::register_pair(const DequeVertex& a, const DequeVertex& b) {
  // Only a is tested for an earlier record. If b already belongs to a pair, its index entry is
  // redirected below while the old pair stays in m_pairs, so rejoin_pairs still visits both.
  if (distance(a.position, b.position) > kCoincident || m_index.count(a.id) != 0) return;
  m_pairs.push_back(Pair{a.id, b.id, a.position});
  m_index[a.id] = m_pairs.size() - 1;
  m_index[b.id] = m_pairs.size() - 1;
}

// The pointer leads into the vector's storage, so it holds only until the next register_pair,
// whose push_back may reallocate.
VertexPairRegistry::Pair* VertexPairRegistry::pair_of(int vertex_id) {
  const auto it = m_index.find(vertex_id);
  return it != m_index.end() ? &m_pairs[it->second] : nullptr;
}

// --- free helpers ---

double seam_move_cost(const DequeVertex& V, const DequeHalfedge& p, const Vec3& X,
                      const DequeMesh& mesh) {
  const double a = V.max_adjacent_surface_distance(V.position, mesh);
  const double b = V.max_adjacent_surface_distance(X, mesh);
  const double c = mesh.edge_arc_length_on_cylinder(p);
  double e = 0.0;
  const DequeVertex* other = p.origin == &V ? p.target_vertex() : p.origin;
  const DequeFace* face = p.face;
  if (!is_cylinder_face(face) && p.twin != nullptr) face = p.twin->face;
  const BrepSurfaceData* surface = mesh.surface_of(face);
  if (other != nullptr && surface != nullptr) e = arc_length_on_cylinder(X, other->position, *surface);
  // An arc growing from 0.5 to 0.5008 while the surface distance grows from 0 to 0.0003 costs
  // max(0.0008, 0.0003) = 0.0008, which is under kCostLimit. A move that shrinks both has a
  // negative cost.
  return std::max(e - c, b - a);
}

const ImprintSegment* previous_ring_segment(const std::vector<ImprintSegment>& segments,
                                            std::size_t i) {
  if (i >= segments.size()) return nullptr;
  // With a single segment this wraps to the segment itself, which can then count as its own
  // predecessor.
  const std::size_t previous = i == 0 ? segments.size() - 1 : i - 1;
  const std::set<int> ids = segments[i].side(0).twin_ids_between(1);
  const DequeHalfedge* start = segments[previous].halfedge(0, 0);
  if (start == nullptr || ids.empty()) return nullptr;
  bool found = false;
  walk_loop(start, kLoneLoopStepCap, [&](const DequeHalfedge& h) {
    found = ids.count(h.id) != 0;
    return !found;
  });
  return found ? &segments[previous] : nullptr;
}

std::pair<bool, bool> move_vertex_on_generator_line(DequeMesh& mesh, DequeVertex& V,
                                                    const Vec3& X, DequeHalfedge& g,
                                                    bool /*debug*/) {
  // A refusal still carries true in the second flag, the only one try_move_onto reads, so that
  // method goes on to its partner-group move. A generator without a face gives false there and
  // ends the attempt.
  if (!mesh.can_move_partner_vertex(V, X, kGeneratorMoveTolerance)) return {false, true};
  if (g.face == nullptr) return {true, false};
  return {true, move_generator_line(mesh, X, &g, g.face->surface, true)};
}

// --- ImprintSegmentAligner ---

DequeVertex* ImprintSegmentAligner::vertex(int id) const {
  DequeVertex* v = KestUtil::element_at(m_mesh->m_vertices, id);
  return is_live_vertex(*m_mesh, v) ? v : nullptr;
}

void ImprintSegmentAligner::run() {
  std::vector<ImprintSegment>& segments = *m_segments;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    ImprintSegment& S = segments[i];
    m_debug = false;
    S.refresh_spans();
    if (!S.sides_overlap()) continue;
    for (int k = 0; k < 2; ++k) {
      align_end(S, k, 0);
      // The test is repeated for each k, so it sees the loops as the preceding align_end left
      // them.
      if (previous_ring_segment(segments, i) == nullptr) align_end(S, k, 1);
    }
    snap_free_ends(S);
  }
  rejoin_pairs();
  for (ImprintSegment& S : segments) S.refresh_spans();
}

void ImprintSegmentAligner::align_end(ImprintSegment& S, int k, int e) {
  const int j = 1 - k;
  // a and e2 compare equal slots of the two sides; c pairs slot k of side 0 with slot j of side 1,
  // and d the reverse.
  const double a = std::fabs(S.param_gap(k, e));
  const double e2 = S.param_gap(j, e);
  const double c = S.side(1).adjacent(e) ? kNone : std::fabs(S.cross_param_gap(k, j, e));
  const double d = S.side(0).adjacent(e) ? kNone : std::fabs(S.cross_param_gap(j, k, e));
  // A collapse of an earlier end may have removed this span's edge or vertex.
  if (!m_mesh->is_live(S.side(0)[k].halfedge)) return;
  DequeVertex* P = S.side(0)[k].end(e).first;
  DequeHalfedge* hp = S.side(0).neighbour_halfedge(e, k);
  if (!is_live_vertex(*m_mesh, P)) return;

  int partner = k;
  double gap = a;
  // With k = 0, a = 0.004, c = 0.002, d = 0.006 and e2 = 0.005 the crossed gap wins and slot 1 of
  // side 1 is the partner. The comparisons are strict, so a = c = 0.003 satisfies neither branch
  // and the end stays as it is.
  if (c < kAlignLimit && c < a && c < d && c < std::fabs(e2)) {
    partner = j;
    gap = c;
  } else if (!(a < kAlignLimit && a < c && a < d)) {
    return;
  }
  if (!m_mesh->is_live(S.side(1)[partner].halfedge)) return;
  DequeVertex* Q = S.side(1)[partner].end(e).first;
  if (!is_live_vertex(*m_mesh, Q)) return;
  // The ends already agree in the parameter, so nothing moves; register_pair still compares
  // positions in space and may record nothing.
  if (gap <= kCoincident) {
    m_registry.register_pair(*P, *Q);
    return;
  }
  const int r = merge_end_vertices(*P, *Q, hp, S.side(1).neighbour_halfedge(e, partner));
  if (r < 0) return;
  S.side(r).refresh(S.frame());
  m_registry.register_pair(*P, *Q);
}

int ImprintSegmentAligner::merge_end_vertices(DequeVertex& P, DequeVertex& Q, DequeHalfedge* hp,
                                              DequeHalfedge* hq) {
  const std::vector<DequeHalfedge*> between = m_mesh->halfedges_between_groups(P, Q);
  if (between.empty()) {
    if (try_move_onto(P, Q)) return 0;
    if (try_move_onto(Q, P)) return 1;
    const Vec3 at_p = P.position;
    const Vec3 at_q = Q.position;
    const double a = hp != nullptr ? seam_move_cost(P, *hp, at_q, *m_mesh) : kNone;
    const double b = hq != nullptr ? seam_move_cost(Q, *hq, at_p, *m_mesh) : kNone;
    // Only the cheaper side may move. If its move is refused the dearer one is not tried, and
    // equal costs, as when both half-edges are null, change nothing.
    if (a < b && a < kCostLimit && m_mesh->can_move_partner_vertex(P, at_q, kMoveTolerance)) {
      m_mesh->move_vertex(P, at_q);
      return 0;
    }
    if (a > b && b < kCostLimit && m_mesh->can_move_partner_vertex(Q, at_p, kMoveTolerance)) {
      m_mesh->move_vertex(Q, at_p);
      return 1;
    }
    return -1;
  }
  if (between.size() > 1) return -1;
  DequeHalfedge* s = between.front();
  DequeVertex* origin = s->origin;
  DequeVertex* target = s->target_vertex();
  if (origin == nullptr || target == nullptr) return -1;
  if (m_mesh->is_collapse_allowed(*s, *origin)) {
    return m_mesh->collapse_edge(s, origin, true) ? 1 : -1;
  }
  if (m_mesh->is_collapse_allowed(*s, *target)) {
    return m_mesh->collapse_edge(s, target, true) ? 0 : -1;
  }
  return -1;
}

bool ImprintSegmentAligner::try_move_onto(DequeVertex& P, DequeVertex& Q) {
  const Vec3 X = Q.position;
  DequeHalfedge* generator = nullptr;
  if (P.halfedge != nullptr) {
    walk_ring(P.halfedge, kLoneRingStepCap, [&](DequeHalfedge& h) {
      if (h.is_cylinder_generator()) generator = &h;
      return generator == nullptr;
    });
  }
  // A generator runs parallel to the cylinder axis, so moving P alone sideways would tilt it. The
  // whole line is moved first, which can also carry its far end F.
  if (generator != nullptr) {
    DequeVertex* F = generator->origin == &P ? generator->target_vertex() : generator->origin;
    if (!move_vertex_on_generator_line(*m_mesh, P, X, *generator, m_debug).second) return false;
    VertexPairRegistry::Pair* pair = F != nullptr ? m_registry.pair_of(F->id) : nullptr;
    if (pair != nullptr) {
      DequeVertex* A = vertex(pair->first);
      DequeVertex* B = vertex(pair->second);
      if (A != nullptr && B != nullptr) {
        // If F's pair still coincides, the record takes its present position; otherwise the move
        // pulled the two apart and both return to the recorded meeting point.
        if (distance(A->position, B->position) <= kCoincident) {
          pair->position = A->position;
        } else {
          m_mesh->move_vertex(*A, pair->position);
          m_mesh->move_vertex(*B, pair->position);
        }
      }
    }
  }
  return m_mesh->move_partner_group(P, X, kGroupMoveTolerance);
}

void ImprintSegmentAligner::snap_free_ends(ImprintSegment& S) {
  for (int i = 0; i < 2; ++i) {
    const std::optional<SpanOrder> order = S.side(i).ordered_along_loop();
    if (!order) continue;
    const auto points = S.side(1 - i).end_points(order->second_reversed() ? 1 : 0);
    if (!points) continue;
    if (!m_mesh->is_live(order->second->halfedge)) continue;
    DequeVertex* s = order->second->halfedge->origin;
    if (!is_live_vertex(*m_mesh, s)) continue;
    const SpanPoint& A = points->first;
    const SpanPoint& B = points->second;
    const double a = distance(s->position, A.position);
    const double b = distance(s->position, B.position);
    const bool ca = m_mesh->can_move_partner_vertex(*s, A.position, kMoveTolerance);
    const bool cb = m_mesh->can_move_partner_vertex(*s, B.position, kMoveTolerance);
    const SpanPoint* chosen = nullptr;
    // With a = 0.01 and b = 0.03, A is chosen if it is allowed, and B if only B is. Equal
    // distances with both allowed go to B.
    if (a < kFreeEndLimit && ca && (a < b || !cb)) {
      chosen = &A;
    } else if (b < kFreeEndLimit && cb) {
      chosen = &B;
    } else {
      continue;
    }
    if (m_mesh->move_partner_group(*s, chosen->position, kMoveTolerance)) {
      SpanOrder o = *order;
      o.set_shared_param(chosen->param);
    }
  }
}

void ImprintSegmentAligner::rejoin_pairs() {
  for (const VertexPairRegistry::Pair& pair : m_registry.pairs()) {
    DequeVertex* A = vertex(pair.first);
    DequeVertex* B = vertex(pair.second);
    if (A == nullptr || B == nullptr) continue;
    if (distance(A->position, B->position) <= kCoincident) continue;
    const Vec3 at_a = A->position;
    const Vec3 at_b = B->position;
    // One vertex goes to where the other stands now, not to the recorded position. B moves only
    // when A may not, and if neither may, the pair stays apart.
    if (m_mesh->can_move_partner_vertex(*A, at_b, kMoveTolerance)) {
      m_mesh->move_vertex(*A, at_b);
    } else if (m_mesh->can_move_partner_vertex(*B, at_a, kMoveTolerance)) {
      m_mesh->move_vertex(*B, at_a);
    }
  }
}

bool align_imprint_segments(std::vector<ImprintSegment>& segments, DequeMesh& mesh, int /*mode*/) {
  ImprintSegmentAligner aligner(segments, mesh);
  aligner.run();
  return true;
}

}  // namespace KestGeometry
