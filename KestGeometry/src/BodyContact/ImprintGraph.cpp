// Edge intersection graph of a contact face pair: the boundaries of the two faces are cut
// against each other in the contact plane, with a vertex star at every meeting point.

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "KestGeometry/src/BodyContact/PlanarImprint.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"

namespace KestGeometry {

namespace {

using KestMath::Vec2d;

// Starts closer than this in the plane may count as one meeting point; it is also the distance at
// which an edge end near the other edge's start is left to the neighbouring pair.
constexpr double kNear = 0.0014142135;
constexpr double kLineTolerance = 0.00099999999;
// Bounds a walk round a vertex, so a ring whose links never lead back to its first half-edge still
// ends.
constexpr int kRingCap = 10000;
// Room added to every reach of the apart test, far above the rounding of the line tests.
constexpr double kApartRoom = 0.01;

// Reads the stored plane coordinates, so the vertex must have been projected with the pair's frame
// since it last moved.
Vec2d planar(const DequeVertex* v) { return {v->u, v->v}; }
double planar_distance(const DequeVertex* a, const DequeVertex* b) {
  return (planar(a) - planar(b)).length();
}
// Without the square root, so callers must compare it with a squared reach.
double squared_planar_distance(const DequeVertex* a, const DequeVertex* b) {
  const Vec2d d = planar(a) - planar(b);
  return d.x * d.x + d.y * d.y;
}

// Split items of one half-edge, by descending parameter; an equal parameter keeps the first.
using EdgeSplitSet = std::map<double, DequeVertex*, std::greater<double>>;

// Works in two phases. The intersection pass merges coincident starts at once but only notes
// splits, so the loops it walks keep their edges; apply_edge_splits then cuts the noted edges. In
// the pass p is an edge of the second face and q one of the first, and the flag given to
// add_incoming is true for the first face.
class ImprintCurveGraph {
 public:
  ImprintCurveGraph(const ImprintFaceSide& a, const ImprintFaceSide& b, DequeMesh& mesh,
                    const PairFrame& frame)
      : m_a(a), m_b(b), m_mesh(mesh), m_frame(frame) {}

  VertexStarMap run(PostProcessingSets& post);

 private:
  bool intersect_edge_with_face(DequeHalfedge* p);
  bool intersect_edges(DequeHalfedge* p, DequeHalfedge* q);
  bool point_on_edge(const DequeHalfedge& h, const DequeHalfedge& e, double t, double& s);
  bool is_projection_clear(DequeVertex& v, const Vec2d& foot, const DequeHalfedge& h,
                           double e_perp);
  bool is_point_clear_of_face_edges(DequeVertex& v, const Vec2d& point, double limit);
  void snap_vertex_onto_edge_line(DequeVertex& v, const DequeHalfedge& h);
  void apply_edge_splits(PostProcessingSets& post);
  void project(DequeVertex* v) {
    v->u = Vec3::dot(v->position, m_frame.u);
    v->v = Vec3::dot(v->position, m_frame.v);
  }
  bool has_star(const DequeVertex* v) const { return m_stars.count(v->id) != 0; }
  // Creates an empty star when there is none, so has_star must be asked first wherever mere
  // presence matters.
  VertexStar& star(const DequeVertex* v) { return m_stars[v->id]; }
  // Edges between the partner groups of x and y; none when one of them is the twin of p or q.
  std::vector<DequeHalfedge*> joins(DequeVertex& x, DequeVertex& y, const DequeHalfedge* p,
                                    const DequeHalfedge* q) {
    std::vector<DequeHalfedge*> e = m_mesh.halfedges_between_groups(x, y);
    for (const DequeHalfedge* h : e) {
      // An edge that is the other side of p or q does not count as a join, so it does not keep the
      // two starts from being merged.
      if (h->twin == p || h->twin == q) return {};
    }
    return e;
  }
  template <class F>
  bool walk_loop_until_false(DequeHalfedge* start, F&& f) {
    // Holds the answer of the last call, as walk_loop itself stops on false but its result is not
    // used here; a walk that visits nothing counts as success.
    bool ok = true;
    walk_loop(start, DequeFace::kLoopWalkCap, [&](DequeHalfedge& h) {
      ok = f(&h);
      return ok;
    });
    return ok;
  }

  const ImprintFaceSide& m_a;
  const ImprintFaceSide& m_b;
  DequeMesh& m_mesh;
  PairFrame m_frame;
  // Keyed by half-edge id, not pointer: the edge is looked up afresh when its splits are applied.
  std::map<int, EdgeSplitSet> m_splits;
  VertexStarMap m_stars;
  // Places in the first face's inner loops, filled by run only when that side has a kept state.
  std::vector<std::size_t> m_a_near;
};

// A failed pass skips both the splits and the ordering, so the stars then returned are unordered
// and cover only what was met before the failure.
VertexStarMap ImprintCurveGraph::run(PostProcessingSets& post) {
  // The kept loops of the first face that can meet the second face's boundary.
  if (m_a.state() != nullptr) m_a_near = m_a.inner_loops_near(m_b.outer_loop_box(), 0.001);
  bool ok = walk_loop_until_false(m_b.face()->first,
                                  [&](DequeHalfedge* p) { return intersect_edge_with_face(p); });
  // The second face's inner loops near the first face's outer box, as they stand now; those
  // beyond its measured loops are all taken.
  std::vector<DequeHalfedge*> inner;
  const std::vector<DequeHalfedge*>& face_inner = m_b.face()->inner_loops;
  // Boxes and inner loops correspond by index only as far as both lists reach; with 5 boxes and 7
  // loops, the first 5 can be filtered by box and loops 5 and 6 go in untested.
  const std::size_t measured = std::min(m_b.inner_loops().size(), face_inner.size());
  if (m_b.state() != nullptr) {
    for (const std::size_t i : m_b.inner_loops_near(m_a.outer_loop_box(), 0.001)) {
      if (i < measured) inner.push_back(face_inner[i]);
    }
  } else {
    for (std::size_t i = 0; i < measured; ++i) {
      if (!m_a.outer_loop_box().apart_from(m_b.inner_loop_box(i), 0.001)) {
        inner.push_back(face_inner[i]);
      }
    }
  }
  inner.insert(inner.end(), face_inner.begin() + static_cast<std::ptrdiff_t>(measured),
               face_inner.end());
  for (std::size_t i = 0; ok && i < inner.size(); ++i) {
    ok = walk_loop_until_false(inner[i],
                               [&](DequeHalfedge* p) { return intersect_edge_with_face(p); });
  }
  if (ok) {
    // Splitting adds half-edges to the stars, so it has to come before they are ordered.
    apply_edge_splits(post);
    for (auto& [id, s] : m_stars) s.order();
  }
  return m_stars;
}

// Cuts one edge of the second face against the first face's outer loop and then its inner loops.
// False comes only from a failed vertex merge and ends the whole pass.
bool ImprintCurveGraph::intersect_edge_with_face(DequeHalfedge* p) {
  if (!walk_loop_until_false(m_a.face()->first,
                             [&](DequeHalfedge* q) { return intersect_edges(p, q); })) {
    return false;
  }
  if (m_a.state() != nullptr) {
    std::vector<DequeHalfedge*> near;
    for (const std::size_t i : m_a_near) near.push_back(m_a.face()->inner_loops[i]);
    for (DequeHalfedge* h : near) {
      if (!walk_loop_until_false(h, [&](DequeHalfedge* q) { return intersect_edges(p, q); })) {
        return false;
      }
    }
    return true;
  }
  // A copy, so the list being walked stays the one it began with while intersect_edges merges
  // vertices in the mesh.
  const std::vector<DequeHalfedge*> inner = m_a.face()->inner_loops;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    // A loop without a measured box cannot be ruled out and is always tested.
    if (i < m_a.inner_loops().size() &&
        m_b.outer_loop_box().apart_from(m_a.inner_loop_box(i), 0.001)) {
      continue;
    }
    if (!walk_loop_until_false(inner[i], [&](DequeHalfedge* q) { return intersect_edges(p, q); })) {
      return false;
    }
  }
  return true;
}

// Tells whether the start of e lies within t of the line of h, and sets s to its fraction along h.
// A point beyond either end can still be accepted, so callers must check the range of s
// themselves. With h from (0,0) to (10,0) in a plane parallel to the frame and the point at
// (4,0.0005), s is 0.4 and the distance 0.0005, which passes a tolerance of 0.001.
bool ImprintCurveGraph::point_on_edge(const DequeHalfedge& h, const DequeHalfedge& e, double t,
                                      double& s) {
  if (!has_ends(&h) || h.prev == nullptr || h.prev->origin == nullptr || e.origin == nullptr) {
    return false;
  }
  const Vec2d x = planar(e.origin);
  const Vec2d h0 = planar(h.origin);
  const Vec2d h1 = planar(h.target_vertex());
  // A point at the target of h belongs to the start of the next edge, and one at the previous
  // origin to the edge before, so neither is taken as lying on h.
  if ((x - planar(h.prev->origin)).length() < 1e-5 || (x - h1).length() < 1e-5) return false;
  const Vec2d d = h.planar_direction();
  s = Vec2d::dot(x - h0, d) / h.length();
  const Vec2d foot = h0 + (h1 - h0) * s;
  const double e_perp = std::fabs(Vec2d::cross(x - h0, d));
  // The clearance tests below can only refuse; a point off the line is refused anyway.
  if (!(e_perp <= t)) return false;
  if (s > 0.0 && s < 1.0) {
    if (!is_projection_clear(*e.origin, foot, h, e_perp)) return false;
    for (int id : e.origin->partners) {
      // Partner ids may name no vertex of the mesh; those are passed over.
      if (id < 0 || static_cast<std::size_t>(id) >= m_mesh.m_vertices.size()) continue;
      if (!is_projection_clear(m_mesh.m_vertices[static_cast<std::size_t>(id)], foot, h, e_perp)) {
        return false;
      }
    }
    bool closer = false;
    std::size_t steps = 0;
    // If another edge of the same loop is nearer to the point than h is, the point is not given to
    // h.
    for (const DequeHalfedge* o = h.next;
         o != nullptr && o != &h && steps < DequeFace::kLoopWalkCap; o = o->next, ++steps) {
      if (o->planar_distance(x) < e_perp) {
        closer = true;
        break;
      }
    }
    if (closer) return false;
  }
  return true;
}

// Checks the surroundings of v before it is moved sideways by e_perp to its foot on h. It refuses
// when an edge outside the face pair runs from v to an end of h at more than about 8 degrees to h,
// or when an edge of a nearly parallel neighbouring face lies closer to the foot than the distance
// moved.
bool ImprintCurveGraph::is_projection_clear(DequeVertex& v, const Vec2d& foot,
                                            const DequeHalfedge& h, double e_perp) {
  if (v.halfedge == nullptr) return true;
  const DequeFace* fa = m_a.face();
  const DequeFace* fb = m_b.face();
  const Vec2d hd = h.planar_direction();
  std::vector<DequeHalfedge*> remembered;
  DequeHalfedge* g = v.halfedge;
  for (int steps = 0; g != nullptr && steps < kRingCap; ++steps) {
    const DequeFace* tf = g->face_across();
    if (g->face != fa && g->face != fb && tf != fa && tf != fb) {
      const DequeVertex* far = g->target_vertex();
      if (far != nullptr && (far == h.origin || far == h.target_vertex())) {
        const Vec2d dir = (planar(far) - planar(&v)).normalized();
        if (std::fabs(Vec2d::dot(dir, hd)) < 0.99) return false;
      }
    }
    // A dot product above 0.9 in size admits normals up to about 26 degrees apart, facing either
    // way.
    if (g->face != nullptr && g->face->surface_type <= 2 &&
        std::fabs(Vec3::dot(fa->normal, g->face->normal)) > 0.9) {
      remembered.push_back(g);
    }
    // Steps to the next half-edge leaving v. At an open boundary there is no twin, and the walk
    // ends with the faces reached so far.
    g = g->twin != nullptr ? g->twin->next : nullptr;
    if (g == v.halfedge) break;
  }
  for (DequeHalfedge* r : remembered) {
    if (r->next == nullptr || r->prev == nullptr) continue;
    std::size_t steps = 0;
    // Starting after r and stopping before r->prev leaves out the two edges that meet at v, which
    // would move along with it.
    for (DequeHalfedge* e = r->next;
         e != nullptr && e != r->prev && steps < DequeFace::kLoopWalkCap; e = e->next, ++steps) {
      if (!has_ends(e)) break;
      // Neighbouring faces need not belong to the pair, so the plane coordinates of their vertices
      // are brought up to date before the distance is measured.
      project(e->origin);
      project(e->target_vertex());
      // A loop can pass through v more than once; those further edges also end at v and say
      // nothing about clearance.
      if (e->origin == &v || e->target_vertex() == &v) continue;
      if (e->planar_distance(foot) < e_perp) return false;
    }
  }
  return true;
}

// The same ring walk for a point that need not be a foot on an edge: it refuses when an edge of a
// nearly parallel face round v, not ending at v, is closer to the point than limit. Here the faces
// are not filtered by surface type.
bool ImprintCurveGraph::is_point_clear_of_face_edges(DequeVertex& v, const Vec2d& point,
                                                     double limit) {
  if (v.halfedge == nullptr) return true;
  const Vec3 na = m_a.face()->normal;
  DequeHalfedge* g = v.halfedge;
  for (int steps = 0; g != nullptr && steps < kRingCap; ++steps) {
    if (g->face != nullptr && std::fabs(Vec3::dot(na, g->face->normal)) > 0.9 &&
        g->next != nullptr && g->prev != nullptr) {
      std::size_t n = 0;
      for (DequeHalfedge* e = g->next; e != nullptr && e != g->prev && n < DequeFace::kLoopWalkCap;
           e = e->next, ++n) {
        if (!has_ends(e)) break;
        project(e->origin);
        project(e->target_vertex());
        if (e->origin == &v || e->target_vertex() == &v) continue;
        if (e->planar_distance(point) < limit) return false;
      }
    }
    g = g->twin != nullptr ? g->twin->next : nullptr;
    if (g == v.halfedge) break;
  }
  return true;
}

// Moves v to its 3D foot on the line of h. All vertices of its partner group get the same
// position, as they would otherwise come apart, and nonplanar faces round them get new normals.
void ImprintCurveGraph::snap_vertex_onto_edge_line(DequeVertex& v, const DequeHalfedge& h) {
  const Vec3 d = h.direction();
  const Vec3 h0 = h.origin->position;
  const Vec3 y = h0 + d * Vec3::dot(v.position - h0, d);
  for (DequeVertex* member : m_mesh.partner_group_vertices(v)) {
    member->position = y;
    member->update_nonplanar_face_normals();
  }
}

// Settles one pair of edges by the first case that fits: coincident starts, a start on the other
// edge, then a crossing inside both. Ends are left to the pair in which they are a start, so a
// meeting is not recorded twice. True means carry on, also when nothing was found or an edge is
// incomplete.
bool ImprintCurveGraph::intersect_edges(DequeHalfedge* p, DequeHalfedge* q) {
  if (!has_ends(p) || !has_ends(q) || p->prev == nullptr || q->prev == nullptr ||
      q->next->next == nullptr || p->prev->origin == nullptr || q->prev->origin == nullptr) {
    return true;
  }
  DequeVertex* P0 = p->origin;
  DequeVertex* P1 = p->target_vertex();
  DequeVertex* Pp = p->prev->origin;
  DequeVertex* Q0 = q->origin;
  DequeVertex* Q1 = q->target_vertex();
  DequeVertex* Qp = q->prev->origin;
  DequeVertex* Q2 = q->next->target_vertex();
  if (Q2 == nullptr) return true;
  if (imprint_edges_apart(*p, *q)) return true;
  const double dPQ = planar_distance(P0, Q0);
  const double d1 = planar_distance(P1, Q0);
  const double d2 = planar_distance(P0, Q1);
  const double d3 = planar_distance(P1, Q1);
  const double dPQp = planar_distance(P0, Qp);
  const double dPQ2 = planar_distance(P0, Q2);
  const double dPpQ = planar_distance(Pp, Q0);

  // Coincident start points. The distance tests go first: they decide alone when the
  // points are apart, and the edge lookups and loop walks are dear.
  if ((dPQ < 1e-6 || (dPQ < kNear && dPQ < d2)) && joins(*Q0, *P0, p, q).empty() &&
      (dPQ < 1e-6 || (is_point_clear_of_face_edges(*Q0, planar(P0), dPQ) &&
                      p->loop_clear_of_point(planar(Q0), dPQ)))) {
    // Q0 must also be the nearest to P0 among itself and its two neighbours on the loop; otherwise
    // another pair is the better match and nothing is recorded here.
    if (dPQ <= dPQp && dPQ <= dPQ2) {
      if (!has_star(P0) && !has_star(Q0)) {
        // Q0 gives way to P0, so the star is kept under the id of P0.
        if (Q0 != P0 && !m_mesh.merge_vertex_into(Q0, P0)) return false;
        star(P0).add_incoming(q->prev, true);
        star(P0).add_incoming(p->prev, false);
      } else if (has_star(P0) && Q0 == P0) {
        // The two starts are already one vertex with a star, so the half-edges arriving here are
        // added without a merge.
        star(P0).add_incoming(p->prev, false);
        star(P0).add_incoming(q->prev, true);
      }
    }
    return true;
  }

  bool end_b = true;
  bool start_b = true;
  bool on_q = false;
  // P1 is the start of p->next, so when it nearly meets Q0 the pair of p->next and q handles it,
  // and Q0 must not also split p.
  if (d1 < kNear && d1 < d3 && joins(*Q0, *P1, p, q).empty() &&
      p->next->loop_clear_of_point(planar(Q0), d1) &&
      q->next->loop_clear_of_point(planar(P1), d1)) {
    end_b = false;
  }
  // Likewise Q1 is the start of q->next, so a P0 close to it is left to that pair and does not
  // split q.
  if (d2 < kNear && p->loop_clear_of_point(planar(Q1), d2) && d2 < dPQ2) start_b = false;

  double s = 0.0;
  if (start_b && point_on_edge(*q, *p, kLineTolerance, s) && s > 0.0) {
    // The second face already has an edge between the two ends of q, so q is shared along its
    // length and is not split.
    if (s < 1.0 && has_star(Q0) && has_star(Q1) &&
        (star(Q0).has_incoming_b_from(Q1->id) || star(Q1).has_incoming_b_from(Q0->id))) {
      return true;
    }
    if (s < 1.0) {
      // A vertex on an edge with a cylinder face across stays where it is; others are moved
      // exactly onto the line so that the split leaves q straight.
      if (!is_cylinder_face(p->face_across())) snap_vertex_onto_edge_line(*P0, *q);
      m_splits[q->id].emplace(s, P0);
      star(P0).add_incoming(p->prev, false);
    }
    // Also set when P0 is on the line past the end of q; either way the crossing test further down
    // is skipped.
    on_q = true;
  }

  double s7 = 0.0;
  const bool step7 = end_b && point_on_edge(*p, *q, kLineTolerance, s7) && dPpQ > kNear && s7 > 0.0;
  if (step7) {
    // Mirrors the test above: p is split at Q0 unless the first face already has an edge between
    // the ends of p.
    if (s7 < 1.0 &&
        (!has_star(P0) || !has_star(P1) ||
         (!star(P0).has_incoming_a_from(P1->id) && !star(P1).has_incoming_a_from(P0->id)))) {
      if (!is_cylinder_face(q->face_across())) snap_vertex_onto_edge_line(*Q0, *p);
      m_splits[p->id].emplace(s7, Q0);
      star(Q0).add_incoming(q->prev, true);
    }
    return true;
  }
  if (on_q || !start_b || !end_b || d3 < kNear) return true;
  double ignored = 0.0;
  // P1 on the line of q, or Q1 on that of p, is a meeting at a start of the following edge. Any s
  // is accepted here, so a crossing vertex is not made beside such a point.
  if (point_on_edge(*q, *p->next, kLineTolerance, ignored)) return true;
  if (point_on_edge(*p, *q->next, kLineTolerance, ignored)) return true;
  double sp = 0.0;
  double rq = 0.0;
  if (DequeHalfedge::planar_intersection(*p, *q, sp, rq) && sp > 0.0 && sp < 1.0 && rq > 0.0 &&
      rq < 1.0) {
    // The position is taken on p, and one vertex serves both splits. For p from (0,0) to (10,0)
    // and q from (4,-5) to (4,15), sp is 0.4 and rq is 0.25, giving a vertex at (4,0) noted under
    // both edges. Its star is filled when the splits are applied.
    const Vec3 x = p->point_at(sp);
    DequeVertex* v = m_mesh.add_vertex(x.x, x.y, x.z);
    project(v);
    m_splits[p->id].emplace(sp, v);
    m_splits[q->id].emplace(rq, v);
  }
  return true;
}

// Cuts each noted edge from its far end back to its origin. This relies on the half-edge under the
// id keeping its origin and ending at the new vertex: after a cut at 0.7, the one at 0.3 still
// lies on it.
void ImprintCurveGraph::apply_edge_splits(PostProcessingSets& post) {
  for (auto& [id, items] : m_splits) {
    int last = -1;
    for (auto& [s, v] : items) {
      // The same vertex can be noted at two slightly different parameters; neighbouring repeats
      // are inserted once.
      if (v->id == last) continue;
      DequeHalfedge* e = m_mesh.halfedge_at(id);
      if (e == nullptr) continue;
      // Collected before the insertion, while the surroundings still have their uncut edge.
      m_mesh.collect_cylinder_surroundings(*e, post);
      if (is_cylinder_face(e->face_across())) m_mesh.m_pinned_vertices.insert(v->id);
      m_mesh.insert_vertex_on_edge(e, v);
      DequeFace* across = e->face_across();
      // The face across gained a corner through the insertion. On surface types above 2 it is
      // removed if folded, else split.
      if (across != nullptr && across->surface_type > 2 && e->twin->prev != nullptr) {
        if (!m_mesh.remove_folded_quad(e->twin->prev)) m_mesh.split_quad(e->twin->prev);
      }
      star(v).add_incoming(e, e->face != nullptr && e->face->id == m_a.face_id());
      last = v->id;
    }
  }
}

}  // namespace

// Every step of a meeting needs one of: the starts within kNear; a point within the line
// tolerance of the other edge's line with 0 < s < 1, where s is measured against the 3D
// length, so the point lies within that length and the tolerance of the edge's origin
// (start of p against q, start of q against p, end of p against q, end of q against p); or
// the planar lines crossing inside both edges.
bool imprint_edges_apart(const DequeHalfedge& p, const DequeHalfedge& q) {
  // Both edges must have both ends, as their vertices are read without a check; intersect_edges
  // makes sure of this before calling.
  const DequeVertex* p0 = p.origin;
  const DequeVertex* p1 = p.target_vertex();
  const DequeVertex* q0 = q.origin;
  const DequeVertex* q1 = q.target_vertex();
  const double starts = squared_planar_distance(p0, q0);
  constexpr double kMerge = kNear + kApartRoom;
  // Written so that a NaN answers "not apart".
  if (!(starts > kMerge * kMerge)) return false;
  // For an edge of 3D length 10 the reach is 10.011. A point farther than that from the edge's
  // origin cannot pass the on-edge test with s between 0 and 1.
  const double reach_p = (p1->position - p0->position).length() + kLineTolerance + kApartRoom;
  const double reach_q = (q1->position - q0->position).length() + kLineTolerance + kApartRoom;
  // One distance serves two tests, the start of p against q and the start of q against p, so it
  // must exceed both reaches.
  if (!(starts > reach_p * reach_p && starts > reach_q * reach_q)) return false;
  if (!(squared_planar_distance(p1, q0) > reach_q * reach_q)) return false;
  if (!(squared_planar_distance(q1, p0) > reach_p * reach_p)) return false;
  double s = 0.0;
  double t = 0.0;
  return !(DequeHalfedge::planar_intersection(p, q, s, t) && s > 0.0 && s < 1.0 && t > 0.0 &&
           t < 1.0);
}

VertexStarMap build_imprint_graph(const ImprintFaceSide& a, const ImprintFaceSide& b,
                                  DequeMesh& mesh, const PairFrame& frame,
                                  PostProcessingSets& post) {
  // The graph reads the plane coordinates and loop boxes as they are, so both sides must have been
  // projected with this same frame beforehand.
  ImprintCurveGraph graph(a, b, mesh, frame);
  return graph.run(post);
}

}  // namespace KestGeometry
