// Admission tests asked before a vertex moves or an edge collapses, and the small geometric
// queries that serve them. Nothing here changes the mesh.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <set>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"
#include "foundation/math/Geometry.h"
#include "foundation/math/IndexRange.h"

namespace KestGeometry {

using KestUtil::in_range;

namespace {

constexpr double kSameTolerance = 0.00099999999;

// Compares squared length, so a vector shorter than 1e-10 counts as zero; the angle tests exclude
// such vectors before normalizing.
bool is_zero(const Vec3& v) { return v.squared_length() < 1e-20; }

// Distance of p from the segment [a, b].
double segment_distance(const Vec3& a, const Vec3& b, const Vec3& p) {
  const Vec3 ab = b - a;
  const double squared = ab.squared_length();
  // The foot of p is clamped to the segment's ends: with a = (0,0,0), b = (2,0,0), p = (3,1,0) the
  // ratio 6/4 becomes 1 and the distance is taken from b. A segment of no length uses t = 0, which
  // avoids dividing by zero.
  const double t = squared > 0.0 ? std::clamp(Vec3::dot(p - a, ab) / squared, 0.0, 1.0) : 0.0;
  return (a + ab * t - p).length();
}

// Visits the outgoing half-edges of v (prev-twin ring) with every link the tests read
// present; false when the ring is open, broken or longer than `cap`, or the visitor stopped.
template <class Visit>
bool walk_closed_ring(const DequeVertex& v, std::size_t cap, Visit&& visit) {
  bool links = true;
  const WalkEnd end = walk_ring(v.halfedge, cap, [&](DequeHalfedge& h) {
    // Visitors rely on this check: they dereference prev, prev->origin, twin, face and the far
    // vertex without testing them again.
    if (!has_ends(&h) || h.prev == nullptr || h.prev->origin == nullptr || h.twin == nullptr ||
        h.face == nullptr) {
      links = false;
      return false;
    }
    return visit(h);
  });
  // A visitor that stops early also gives false, so a caller that stops on a finding must keep its
  // own flag beside this result.
  return links && end == WalkEnd::Closed;
}

// The edges leaving the origin of `start`'s ring, from `start` on by e -> e.prev.twin until
// `stop` (by id), that run at right angles to d and that `keep` accepts; none when the ring
// breaks or takes more than 10001 steps.
template <class Keep>
std::optional<std::vector<const DequeHalfedge*>> edges_across(const DequeHalfedge* start,
                                                              const DequeHalfedge& stop,
                                                              const Vec3& d, Keep&& keep) {
  std::vector<const DequeHalfedge*> edges;
  const DequeHalfedge* e = start;
  for (std::size_t steps = 0; steps <= 10001; ++steps) {
    if (!has_ends(e)) return std::nullopt;
    // Tested before the edge is judged, so start can be collected but stop cannot. An empty list
    // means nothing ran across d; nullopt means stop was not reached.
    if (e->id == stop.id) return edges;
    if (std::fabs(Vec3::dot(d, e->direction())) < 0.1 && keep(*e)) edges.push_back(e);
    if (e->prev == nullptr) return std::nullopt;
    e = e->prev->twin;
  }
  return std::nullopt;
}

// Crease edges across d whose face across is not degenerate.
std::optional<std::vector<const DequeHalfedge*>> crossing_creases(const DequeHalfedge* start,
                                                                  const DequeHalfedge& stop,
                                                                  const Vec3& d) {
  return edges_across(start, stop, d, [](const DequeHalfedge& e) {
    return e.is_feature_edge() && e.twin != nullptr && e.twin->face != nullptr &&
           !e.twin->face->is_degenerate(0.005);
  });
}

// Every edge of `a` has a parallel one (|dot| above 0.99) in `b`; both hold more than one
// edge and as many.
bool edges_pair_up(const std::vector<const DequeHalfedge*>& a,
                   const std::vector<const DequeHalfedge*>& b) {
  if (a.size() < 2 || a.size() != b.size()) return false;
  // Signs are ignored, and 0.99 allows about 8 degrees between directions. Two edges of a may
  // match the same edge of b.
  return std::all_of(a.begin(), a.end(), [&](const DequeHalfedge* ea) {
    return std::any_of(b.begin(), b.end(), [&](const DequeHalfedge* eb) {
      return std::fabs(Vec3::dot(ea->direction(), eb->direction())) > 0.99;
    });
  });
}

// Every generator edge at w keeps its far end on the generator line through P (arc length at
// most 1e-5); false at an open or broken ring. True for P within 1e-5 of w.
bool keeps_generator_lines(const DequeMesh& mesh, const DequeVertex& w, const Vec3& P) {
  if ((P - w.position).length() < 1e-5) return true;
  bool keeps_lines = true;
  const bool closed = walk_closed_ring(w, mesh.m_halfedges.size(), [&](const DequeHalfedge& g) {
    // A generator runs along the cylinder's axis, so its two ends share one angular position. Arc
    // length between P and the far end means the moved edge would lie askew.
    const BrepSurfaceData* here = mesh.surface_of(g.face);
    if (g.generator && here != nullptr &&
        arc_length_on_cylinder(P, g.target_vertex()->position, *here) > 1e-5) {
      keeps_lines = false;
    }
    // The twin is judged by its own flag and surface, because the face across may lie on a
    // different surface.
    const BrepSurfaceData* there = mesh.surface_of(g.twin->face);
    if (g.twin->generator && there != nullptr && g.twin->origin != nullptr &&
        arc_length_on_cylinder(g.twin->origin->position, P, *there) > 1e-5) {
      keeps_lines = false;
    }
    return keeps_lines;
  });
  return closed && keeps_lines;
}

}  // namespace

double point_surface_distance(const Vec3& X, const AnalyticalSurfaceData& S) {
  return distance_to_surface(X, S);
}

// ---------------------------------------------------------------------------------------
// Half-edge tests

bool DequeHalfedge::point_near_end(const Vec3& P, double x) const {
  if (!has_ends(this)) return false;
  Vec3 e = edge_vector();
  const double length = e.normalize_safe();
  const double d = (target_vertex()->position - P).length();
  // A short edge gets the tighter limit because its origin is already close to its end. For x =
  // 0.01, an edge of length 0.5 is hit at distance 0.008; one of length 0.005 is not hit at 0.003
  // but is at 0.0005.
  return (length > x && d < x) || d < 0.1 * x;
}

// Flattens the segment from origin to P into the face's plane and intersects it with the loop's
// edges, leaving out this one and prev, which touch the segment at its start. A broken link or too
// long a loop gives nullptr, like no crossing.
DequeHalfedge* DequeHalfedge::first_crossed_loop_edge(const Vec3& P) const {
  if (face == nullptr || origin == nullptr || next == nullptr || prev == nullptr) return nullptr;
  if (next == prev) return nullptr;  // nothing but h and prev in the loop
  const std::array<Vec3, 3> frame = face->local_frame();
  auto planar = [&](const Vec3& p) {
    return KestMath::Vec2d(Vec3::dot(frame[0], p), Vec3::dot(frame[1], p));
  };
  const KestMath::Vec2d o = planar(origin->position);
  const KestMath::Vec2d s = planar(P) - o;
  DequeHalfedge* e = next;
  for (std::size_t steps = 0; steps < kLoneLoopStepCap; ++steps) {
    if (!has_ends(e)) return nullptr;
    const KestMath::Vec2d r0 = planar(e->origin->position);
    const KestMath::Vec2d t = planar(e->target_vertex()->position) - r0;
    const KestMath::Vec2d r = r0 - o;
    // Solves o + lambda * s = r0 + mu * t. With o = (0,0), P = (2,0) and an edge from (1,-1) to
    // (1,3), k = 8, lambda = 4/8 and mu = 2/8, so they cross at (1,0). A k near zero means
    // parallel or zero-length segments, which are passed over.
    const double k = t.y * s.x - t.x * s.y;
    if (std::fabs(k) >= 1e-10) {
      const double lambda = (t.y * r.x - t.x * r.y) / k;
      const double mu = (s.y * r.x - s.x * r.y) / k;
      if (lambda >= 0.0 && lambda <= 1.0 && mu >= 0.0 && mu <= 1.0) return e;
    }
    if (e->next == prev || e->next == nullptr || e->next == this) return nullptr;
    e = e->next;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------
// Vertex tests

bool DequeVertex::move_crosses_neighbourhood(const Vec3& P, const DequeMesh& mesh, double x) const {
  Vec3 d = P - position;
  d.normalize_safe();
  if (d.x == 0.0 && d.y == 0.0 && d.z == 0.0) return false;
  bool crosses = false;
  const bool closed = walk_closed_ring(*this, mesh.m_halfedges.size(), [&](const DequeHalfedge& h) {
    if (h.point_near_end(P, x) || h.first_crossed_loop_edge(P) != nullptr) {
      crosses = true;
      return false;
    }
    const BrepSurfaceData* s = mesh.surface_of(h.face);
    if (h.face->surface_type != Cylinder || s == nullptr ||
        std::fabs(Vec3::dot(d, s->axis)) < 0.999) {
      return true;
    }
    // The move runs along the axis.
    if (!h.prev->generator && Vec3::dot(h.prev->direction(), h.direction()) < 0.0) return true;
    // g is the first generator found from h on, and n the first edge after it that is not one, so
    // n starts where the generators end. If either is absent, this face sets no further limit.
    const DequeHalfedge* g = nullptr;
    walk_loop(&h, kLoneLoopStepCap, [&](const DequeHalfedge& e) {
      if (e.generator) g = &e;
      return g == nullptr;
    });
    if (g == nullptr) return true;
    const DequeHalfedge* n = nullptr;
    walk_loop(g, kLoneLoopStepCap, [&](const DequeHalfedge& e) {
      if (!e.generator) n = &e;
      return n == nullptr;
    });
    if (n == nullptr || n->origin == nullptr) return true;
    // Drops the end of the generators onto the line of the move. Going from (0,0,0) along (0,0,1)
    // with n starting at (3,0,5), the foot is (0,0,5), so P = (0,0,5.0004) counts as crossing.
    const Vec3 foot = position + d * Vec3::dot(n->origin->position - position, d);
    if ((foot - P).length() < kSameTolerance) {
      crosses = true;
      return false;
    }
    return true;
  });
  // A ring that cannot be walked all the way round counts as crossed.
  return crosses || !closed;
}

bool DequeVertex::move_leaves_surface(const Vec3& P, const DequeMesh& mesh,
                                      double tolerance) const {
  const std::optional<std::set<int>> surfaces = adjacent_surface_ids();
  if (!surfaces) return false;
  for (int index : *surfaces) {
    if (!in_range(index, mesh.m_surfaces.size())) continue;
    const BrepSurfaceData& s = mesh.m_surfaces[static_cast<std::size_t>(index)];
    // A surface the vertex is already off does not hold it back. With tolerance 0.01, going from
    // 0.002 to 0.05 away counts as leaving; going from 0.03 to 0.05 does not.
    if (point_surface_distance(P, s) > tolerance &&
        point_surface_distance(position, s) < tolerance) {
      return true;
    }
  }
  return false;
}

// For each cylinder generator at the vertex, on either side of the edge, looks round the same face
// for the first generator of another run and tests P against its line. The end state of the ring
// walk is not read, so an open ring does not by itself give true.
bool DequeVertex::point_on_opposite_generator(const Vec3& P) const {
  bool on_line = false;
  walk_ring(halfedge, kLoneRingStepCap, [&](DequeHalfedge& p) {
    for (const DequeHalfedge* e : {&p, p.twin}) {
      if (e == nullptr || e->face == nullptr || e->face->surface_type != Cylinder ||
          !e->generator || e->next == nullptr) {
        continue;
      }
      const DequeHalfedge* g = nullptr;
      walk_loop(e->next, kLoneLoopStepCap, [&](const DequeHalfedge& c) {
        if (&c == e) return false;
        if (c.generator && !c.shares_generator_run(*e)) g = &c;
        return g == nullptr;
      });
      if (has_ends(g) &&
          KestMath::point_line_distance(g->origin->position, g->direction(), P) < kSameTolerance) {
        on_line = true;
      }
      if (on_line) return false;
    }
    return true;
  });
  return on_line;
}

// ---------------------------------------------------------------------------------------
// Mesh tests

bool DequeMesh::move_would_fold(const DequeVertex& V, const Vec3& P) const {
  const double d = (P - V.position).length();
  if (d < 1e-10) return false;
  bool folds = false;
  const bool closed = walk_closed_ring(V, m_halfedges.size(), [&](const DequeHalfedge& h) {
    // w and u are the two edges of this face at the vertex as they would be after the move: P to
    // the far end, and the previous corner to P.
    const Vec3 w = h.target_vertex()->position - P;
    const Vec3 u = P - h.prev->origin->position;
    const Vec3 direction = h.direction();
    const bool turned =
        !is_zero(w) && !is_zero(h.edge_vector()) && Vec3::dot(w.normalized(), direction) < 0.5;
    const DequeFace* across = h.twin->face;
    const bool border = h.is_surface_border();
    const bool crease =
        border || (across != nullptr && Vec3::dot(h.face->normal, across->normal) < -0.5);
    // Turned means a swing of more than 60 degrees, and small moves are tolerated. A move of 0.1
    // passes on an edge of length 2, being under a tenth of it, but exceeds both limits on an edge
    // of length 0.5.
    if (crease && turned && d > 0.05 && d > 0.1 * h.length()) folds = true;
    // next->next == prev singles out triangles. If both edges at P lie along one line, in the same
    // or opposite sense, the triangle has no area.
    if (!folds && h.next->next == h.prev && !is_zero(u) && !is_zero(w) &&
        std::fabs(Vec3::dot(u.normalized(), w.normalized())) >= 0.99999999) {
      folds = true;  // the triangle would become flat
    }
    const DequeHalfedge* before = h.prev;
    if (!folds && h.face->surface_type == Plane && border && before->is_surface_border() &&
        before->twin != nullptr && before->twin->face != nullptr && across != nullptr &&
        across->surface != before->twin->face->surface) {
      // two_back arrives at the corner where u starts, so opposite directions mean the outline
      // would run back over itself.
      const DequeHalfedge* two_back = before->prev;
      if (has_ends(two_back) && !is_zero(u) &&
          !is_zero(two_back->edge_vector()) &&
          Vec3::dot(two_back->direction(), u.normalized()) <= -0.99999999) {
        folds = true;
      } else if (Vec3::dot(before->direction(), direction) < 0.2 &&
                 Vec3::dot(before->direction(), u) < 0.9) {
        folds = true;
      }
    }
    return !folds;
  });
  return folds || !closed;
}

// Tries the same target on each member of the partner group and stops at the first failure. Each
// member needs its own tests, since the faces around it belong to its own ring.
bool DequeMesh::is_group_move_valid(DequeVertex& v, const Vec3& P, bool check_generators,
                                    double x) {
  for (DequeVertex* w : partner_group_all_vertices(v)) {
    if (w->move_crosses_neighbourhood(P, *this, x) || move_would_fold(*w, P) ||
        w->point_on_opposite_generator(P)) {
      return false;
    }
    if (check_generators && !keeps_generator_lines(*this, *w, P)) return false;
  }
  return true;
}

bool DequeMesh::can_move_partner_vertex(DequeVertex& v, const Vec3& P, double tolerance) {
  for (DequeVertex* w : partner_group_all_vertices(v)) {
    if (w->move_leaves_surface(P, *this, tolerance)) return false;
    bool keeps = true;
    const bool closed = walk_closed_ring(*w, m_halfedges.size(), [&](const DequeHalfedge& h) {
      const Vec3 before = h.target_vertex()->position - w->position;
      const Vec3 after = h.target_vertex()->position - P;
      // The remaining edge must be at least 1e-5 long and turn by less than 90 degrees. From
      // (0,0,0) with the far end at (1,0,0), P = (0.4,0,0) passes, while P = (1.5,0,0) gives -0.5
      // and is refused.
      keeps = after.squared_length() >= 1.0000000000000002e-10 && Vec3::dot(before, after) > 0.0;
      return keeps;
    });
    if (!closed || !keeps) return false;
  }
  return true;
}

bool DequeMesh::can_move_vertex_group(DequeVertex& v, const Vec3& P, bool check_edges,
                                      double tolerance) {
  if (!can_move_partner_vertex(v, P, tolerance)) return false;
  if (!check_edges) return true;
  for (DequeVertex* w : partner_group_all_vertices(v)) {
    if (!keeps_generator_lines(*this, *w, P)) return false;
  }
  return true;
}

// True means refused, the reverse of the neighbouring tests. P is held against the far ends of
// generators, with a fixed limit, and against face edges not touching the member, with the
// caller's tolerance. An open ring does not block by itself.
bool DequeMesh::is_move_blocked(DequeVertex& v, const Vec3& P, double tolerance) {
  if ((P - v.position).length() < 1e-10) return false;
  for (DequeVertex* w : partner_group_vertices(v)) {
    bool blocked = false;
    walk_ring(w->halfedge, kLoneRingStepCap, [&](DequeHalfedge& h) {
      if (h.generator || (h.twin != nullptr && h.twin->generator)) {
        const DequeVertex* far = h.target_vertex();
        if (far != nullptr && (far->position - P).length() < kSameTolerance) blocked = true;
      }
      // The edges of h's face away from w.
      for (const DequeHalfedge* e = h.next; !blocked && e != nullptr && e != h.prev;
           e = e->next) {
        const DequeVertex* a = e->origin;
        const DequeVertex* b = e->target_vertex();
        if (a == nullptr || b == nullptr) break;
        if (segment_distance(a->position, b->position, P) <= tolerance) {
          blocked = true;
        }
      }
      return !blocked;
    });
    if (blocked) return true;
  }
  return false;
}

bool DequeMesh::is_group_slide_valid(DequeVertex& v, const Vec3& P, double x) {
  for (DequeVertex* w : partner_group_all_vertices(v)) {
    if (w->move_crosses_neighbourhood(P, *this, x)) return false;
    bool short_of_ends = true;
    const bool closed = walk_closed_ring(*w, m_halfedges.size(), [&](const DequeHalfedge& h) {
      const Vec3 to_end = h.target_vertex()->position - P;
      // Unlike can_move_partner_vertex, this lets an edge end up at exactly 90 degrees to its
      // present direction; the 1e-5 minimum length is the same.
      short_of_ends =
          to_end.squared_length() >= 1e-5 * 1e-5 && Vec3::dot(to_end, h.direction()) >= 0.0;
      return short_of_ends;
    });
    if (!closed || !short_of_ends) return false;
    if (w->move_leaves_surface(P, *this, x)) return false;
  }
  return true;
}

// k stays and q, the other end of p, vanishes into it. The edges round q would then end at k, so
// each is checked for whether it can follow.
bool DequeMesh::is_collapse_allowed(const DequeHalfedge& p, const DequeVertex& k) const {
  if (!has_ends(&p)) return false;
  const bool kept_is_origin = p.origin == &k;
  const DequeVertex* q = kept_is_origin ? p.target_vertex() : p.origin;
  // The duplicate test is put to the half-edge leaving k: p here, its twin when k is the target.
  // That is why a missing twin refuses the second case.
  if (kept_is_origin && p.has_duplicate_in_ring()) return false;
  if (p.target_vertex() == &k && (p.twin == nullptr || p.twin->has_duplicate_in_ring()))
    return false;

  const Vec3 d = p.direction();
  int counted = 0;
  bool allowed = true;
  const bool closed = walk_closed_ring(*q, 10001 + 2, [&](const DequeHalfedge& r) {
    if (&r == &p || &r == p.twin) return true;
    if (++counted > 10000) {
      allowed = false;
      return false;
    }
    // A cylinder generator at q may be dragged along the axis, within about 8 degrees, but not
    // across it. The distance of k is tested for s alone: the face across is the own side of
    // another edge in the ring, or borders p and so already holds k.
    const BrepSurfaceData* s = surface_of(r.face);
    const BrepSurfaceData* t = surface_of(r.twin->face);
    if (s != nullptr && s->type == Cylinder && r.generator &&
        std::fabs(Vec3::dot(d, s->axis)) < 0.99) {
      allowed = false;
    } else if (t != nullptr && t->type == Cylinder && r.twin->generator &&
               std::fabs(Vec3::dot(d, t->axis)) < 0.99) {
      allowed = false;
    } else if (s != nullptr && point_surface_distance(k.position, *s) > kSameTolerance) {
      allowed = false;  // k would leave a surface that q lies on
    }
    return allowed;
  });
  return allowed && closed;
}

// Gathers the creases at right angles to p at each of its ends, and holds when both ends have
// equally many, at least two, running parallel: the pattern of a strip with p lying across it. At
// least one face of p must be planar.
bool DequeMesh::spans_parallel_creases(const DequeHalfedge& p) const {
  if (p.twin == nullptr || p.face == nullptr || p.twin->face == nullptr || !has_ends(&p)) {
    return false;
  }
  if (p.face->surface_type != Plane && p.twin->face->surface_type != Plane) return false;
  if (p.prev == nullptr || p.prev->twin == nullptr || p.twin->prev == nullptr ||
      p.twin->prev->twin == nullptr) {
    return false;
  }
  const Vec3 d = p.direction();
  // Each walk starts at the outgoing edge after p, or after its twin at the other end, and stops
  // on returning to it, so the edge itself is not collected.
  const auto a = crossing_creases(p.prev->twin, p, d);
  const auto b = crossing_creases(p.twin->prev->twin, *p.twin, d);
  return a && b && edges_pair_up(*a, *b);
}

// Works like spans_parallel_creases, but an edge across need not be a crease, and the face that
// must not be degenerate is its own, not its twin's.
bool DequeMesh::is_thin_feature_edge(const DequeHalfedge& e) const {
  if (e.twin == nullptr || e.face == nullptr || e.twin->face == nullptr || !has_ends(&e)) {
    return false;
  }
  if (e.face->surface_type != Plane && e.twin->face->surface_type != Plane) return false;
  if (e.prev == nullptr || e.prev->twin == nullptr || e.twin->prev == nullptr ||
      e.twin->prev->twin == nullptr) {
    return false;
  }
  const Vec3 d = e.direction();
  const auto on_sound_face = [](const DequeHalfedge& x) {
    return x.face != nullptr && !x.face->is_degenerate(0.005);
  };
  const auto a = edges_across(e.prev->twin, e, d, on_sound_face);
  const auto b = edges_across(e.twin->prev->twin, *e.twin, d, on_sound_face);
  return a && b && edges_pair_up(*a, *b);
}

bool DequeMesh::touches_crossing_cylinder(const DequeVertex& v, const Vec3& A, const Vec3& N,
                                          double& m) const {
  // Above the dot product of two unit vectors, so 2.0 left in m means no cylinder face was met. m
  // is written even when the result is false, and after an open ring covers just the faces
  // visited.
  m = 2.0;
  bool crossing = false;
  const WalkEnd end = walk_ring(v.halfedge, 1001, [&](DequeHalfedge& h) {
    if (h.face == nullptr || h.face->surface_type != Cylinder) return;
    const Vec3& n = h.face->normal;
    const BrepSurfaceData* s = surface_of(h.face);
    if (std::fabs(Vec3::dot(n, A)) < 0.5 && Vec3::dot(n, N) < 0.5 && s != nullptr &&
        std::fabs(Vec3::dot(A, s->axis)) < 0.5) {
      crossing = true;
    }
    m = std::min(m, Vec3::dot(n, N));
  });
  return end == WalkEnd::Closed && crossing;
}

// Projects onto A and B in turn until a round moves the point by at most 1e-5. With planes z = 0
// and x = 0, (3,4,5) goes to (3,4,0), then (0,4,0), and the second round confirms it. P returned
// unchanged can mean failure or a point already on both surfaces.
Vec3 DequeMesh::project_onto_surface_pair(const Vec3& P, const AnalyticalSurfaceData& A,
                                          const AnalyticalSurfaceData& B) {
  Vec3 x = P;
  for (int round = 0; round < 51; ++round) {
    const Vec3 y = x;
    x = B.project_point(A.project_point(x));
    if ((y - x).length() <= 1e-5) {
      // Settled on B; a point that stays off A (surfaces that do not meet) is no answer.
      return (A.project_point(x) - x).length() <= kSameTolerance ? x : P;
    }
  }
  return P;
}

// Adds face normals with equal weight and leaves the sum unnormalized, so opposing faces can
// cancel. It reads the vertex's outgoing list instead of walking the ring, so an open ring does
// not cut it short.
Vec3 DequeMesh::vertex_normal_sum(int vertex_id) const {
  Vec3 sum;
  if (!in_range(vertex_id, m_vertex_outgoing.size()) || !in_range(vertex_id, m_vertices.size())) {
    return sum;
  }
  const DequeVertex* v = &m_vertices[static_cast<std::size_t>(vertex_id)];
  for (int id : m_vertex_outgoing[static_cast<std::size_t>(vertex_id)]) {
    if (!in_range(id, m_halfedges.size()) || is_halfedge_id_deleted(id)) continue;
    const DequeHalfedge& h = m_halfedges[static_cast<std::size_t>(id)];
    // The lists keep the ids of half-edges moved to other vertices.
    if (h.face == nullptr || h.origin != v) continue;
    sum += h.face->normal;
  }
  return sum;
}

// Whether v, with its copies on touching bodies, may move onto p (near or on a neighbour)
// without turning any of its edges round.
bool DequeMesh::can_move_vertex_to(DequeVertex& v, const Vec3& p, double tolerance) {
  auto edges_keep_direction = [&](DequeVertex* member) {
    bool keeps = true;
    // Both the flag and the end state count: an open ring is refused even when no visited edge
    // failed.
    const WalkEnd end = walk_ring(member->halfedge, kLoneRingStepCap, [&](DequeHalfedge& h) {
      const DequeVertex* far = h.target_vertex();
      if (far == nullptr || h.origin != member) {
        keeps = false;
        return false;
      }
      const Vec3 rest = far->position - p;
      // An edge ending at the point collapses with the move.
      if (rest.length() <= tolerance) return true;
      if (Vec3::dot(rest, h.direction()) <= 0.0) {
        keeps = false;
        return false;
      }
      return true;
    });
    return keeps && end == WalkEnd::Closed;
  };
  // Most vertices have no partners: their group is the vertex alone (none when deleted).
  if (in_range(v.id, m_vertices.size()) && &m_vertices[static_cast<std::size_t>(v.id)] == &v &&
      !has_partnered_face_around(v)) {
    // Answers for the lone vertex without gathering a group; a deleted one gives true, as the loop
    // below does for an empty group.
    return is_vertex_id_deleted(v.id) || edges_keep_direction(&v);
  }
  for (DequeVertex* member : partner_group_vertices(v)) {
    if (!edges_keep_direction(member)) return false;
  }
  return true;
}

}  // namespace KestGeometry
