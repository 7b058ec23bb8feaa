/*
 * Imprints the meeting of a segment's two sides into the mesh and records, per vertex id, the
 * corners (incoming and outgoing half-edge) found there. The work runs in three ordered stages.
 * Marking merges coinciding ends and notes cuts and touching points by half-edge id; the cuts are
 * then inserted, which shifts touching points onto new pieces; last, the touching vertices are
 * attached to the edges they lie on. The stages share the maps of the builder, and each later edit
 * must keep the recorded corners pointing at half-edges still in use. The helpers at the end
 * remove spikes and do the parameter and alignment tests.
 */
#include "KestGeometry/src/BodyContact/ImprintRegions.h"

#include <cmath>
#include <functional>
#include <optional>

#include "KestGeometry/src/BodyContact/CylinderServices.h"
#include "KestGeometry/src/BodyContact/ImprintSegment.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Editing/EdgeFusion.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"

namespace KestGeometry {

namespace {

// An absolute length, not an edge parameter: callers multiply a parameter by the edge length
// before comparing.
constexpr double kEndTolerance = 0.00099999999;

DequeVertex* target_of(const DequeHalfedge* h) {
  return h != nullptr ? h->target_vertex() : nullptr;
}

// Planar coordinates of every vertex of the face's loops in the rows e1, e2 (vertex marks
// are left alone).
void set_planar_coordinates(const DequeFace& face, const Vec3& e1, const Vec3& e2) {
  // Overwrites the u and v stored on the vertices themselves, so whatever projection these loops
  // carried before is lost.
  const auto project = [&](DequeHalfedge* start) {
    walk_loop(start, kLoneLoopStepCap, [&](DequeHalfedge& h) {
      if (h.origin == nullptr) return;
      h.origin->u = Vec3::dot(h.origin->position, e1);
      h.origin->v = Vec3::dot(h.origin->position, e2);
    });
  };
  project(face.first);
  for (DequeHalfedge* start : face.inner_loops) project(start);
}

// Cut points of one half-edge by descending parameter; the first point of a parameter stays.
using SplitPoints = std::map<double, DequeVertex*, std::greater<>>;

// Stored in m_touching under the id of the touched edge, so each edge holds at most one touching
// point.
struct TouchingPoint {
  DequeHalfedge* halfedge = nullptr;  // starts at the touching vertex
  double param = 0.0;                 // of that vertex along the touched edge
};

// done tells the caller that the touching point is settled and needs no cut; ok false aborts the
// whole build. Nothing to snap is therefore {false, true}.
struct SnapResult {
  bool done = false;
  bool ok = true;
};

// Serves one run over one segment: the maps fill up from stage to stage and are not cleared
// between them.
class ImprintRegionBuilder {
 public:
  ImprintRegionBuilder(ImprintSegment& segment, CylinderMarkSets& marks, int mode)
      : m_mesh(&segment.mesh()), m_segment(&segment), m_marks(&marks), m_mode(mode) {}

  RegionMap run(std::set<int>& ids);

 private:
  // --- stages ---
  bool mark_boundary();
  // Needs the cuts noted by mark_boundary and must precede resolve_touching_points, because a cut
  // can move a touching point to another half-edge id.
  bool apply_splits();
  bool resolve_touching_points();

  // --- boundary marking ---
  void process_end(int k, int e);
  void cross_spans();
  void mark_span_ends(int i, int j);
  void intersect_edges(DequeHalfedge* p, DequeHalfedge* q, bool force_split);
  void merge_ends(DequeHalfedge* p, DequeHalfedge* q);

  // --- touching points ---
  SnapResult snap_to_edge_end(DequeHalfedge* s, DequeHalfedge* e);
  bool attach_touching_vertex(DequeHalfedge* s, DequeHalfedge* e, DequeHalfedge* t,
                              DequeHalfedge* w);
  bool zip_touching_edge(DequeHalfedge* s, DequeHalfedge* e, DequeHalfedge* t);
  // After t's far end was fused onto v: the half-edges still leaving it leave v, and its
  // region goes. False when a ring does not close.
  bool follow_fused_end(DequeVertex* far, DequeVertex* v);
  void cut_out_spike_pair(DequeHalfedge* a, DequeHalfedge* p, DequeHalfedge* s);
  void reset_corners(DequeHalfedge* p, DequeHalfedge* q);
  void move_region(int a, int b, DequeHalfedge* p, DequeHalfedge* q);

  // --- mesh helpers ---
  DequeHalfedge* ring_edge_ending_at(DequeVertex* from, const DequeVertex* to) const;
  DequeHalfedge* ring_edge_whose_next_ends_at(DequeVertex* from, const DequeVertex* to) const;
  bool split_quad_across(DequeHalfedge* h);

  // --- corners ---
  void add_corner(const DequeVertex* v, DequeHalfedge* incoming, DequeHalfedge* outgoing) {
    if (v != nullptr && incoming != nullptr && outgoing != nullptr) {
      m_regions[v->id].add(incoming, outgoing);
    }
  }
  void replace_incoming(const DequeVertex* v, int old_id, DequeHalfedge* by);
  void replace_outgoing(const DequeVertex* v, int old_id, DequeHalfedge* by);
  // In v's region, every deleted incoming half-edge by its previous, every deleted outgoing
  // one by its next.
  void replace_deleted_corner_halfedges(const DequeVertex* v);
  // Null half-edges are skipped, so callers can pass segment slots and loop neighbours unchecked.
  void add_id(std::set<int>& ids, const DequeHalfedge* h) {
    if (h != nullptr) ids.insert(h->id);
  }

  DequeMesh* m_mesh;
  ImprintSegment* m_segment;
  // Keyed by the id of the half-edge to cut. Parameters refer to the uncut edge, whatever pieces
  // it is cut into later.
  std::map<int, SplitPoints> m_splits;
  std::map<int, TouchingPoint> m_touching;
  // Keyed by vertex id, so an entry has to be erased, moved or rebuilt when its vertex is merged
  // into another.
  std::map<int, RegionRecord> m_regions;
  // Half-edges that start at a touching vertex; they are taken out of the reported ids at the end
  // of the run.
  std::set<int> m_consumed;
  std::set<int> m_boundary;
  // The two pieces of each touched edge from which a spike was cut out; reported instead of the
  // boundary when the mode is not 0.
  std::set<int> m_cut;
  CylinderMarkSets* m_marks;
  int m_mode;
};

// Adds to ids and sets valid only when all three stages succeed. After a failure ids is as the
// caller passed it, but edits already made to the mesh and the marks stay.
RegionMap ImprintRegionBuilder::run(std::set<int>& ids) {
  RegionMap result;
  if (!mark_boundary() || !apply_splits() || !resolve_touching_points()) return result;
  std::set<int>& reported = m_mode == 0 ? m_boundary : m_cut;
  for (int id : m_consumed) reported.erase(id);
  ids.insert(reported.begin(), reported.end());
  result.regions = m_regions;
  result.valid = true;
  return result;
}

// ---------------------------------------------------------------------------------------
// Mark boundary

bool ImprintRegionBuilder::mark_boundary() {
  ImprintSegment& seg = *m_segment;
  if (seg.sides_overlap()) {
    for (int k = 0; k < 2; ++k) {
      for (int e = 0; e < 2; ++e) process_end(k, e);
    }
    cross_spans();
  } else {
    // Sides that do not overlap have no ends to merge and no crossings, so the slot 0 half-edge of
    // each side is the whole boundary.
    add_id(m_boundary, seg.halfedge(0, 0));
    add_id(m_boundary, seg.halfedge(1, 0));
  }
  return true;
}

// Handles end e for index k in one of three ways: ends that coincide are merged, an end that meets
// an end of the other side is merged with that one, and an end that falls within the other side's
// neighbouring half-edge becomes a cut of it.
void ImprintRegionBuilder::process_end(int k, int e) {
  ImprintSegment& seg = *m_segment;
  if (seg.ends_coincide(k, e)) {
    // With both sides adjacent at e, the pass with k = 0 has already done the work.
    if (seg.both_sides_adjacent(e) && k == 1) return;
    const bool adjacent0 = seg.side_adjacent(0, e);
    const bool adjacent1 = seg.side_adjacent(1, e);
    // When exactly one side is adjacent at e, the half-edge of the other side goes to the
    // boundary. With both or neither adjacent nothing is added here.
    if (!adjacent0 && adjacent1) add_id(m_boundary, seg.side(0).logical(e).halfedge);
    if (!adjacent1 && adjacent0) add_id(m_boundary, seg.side(1).logical(e).halfedge);
    merge_ends(seg.side(0).end_halfedge(k, e), seg.side(1).end_halfedge(k, e));
    return;
  }
  // c is the side whose half-edge joins the boundary; the end of the other side, d, is then
  // classified against c.
  const int c = seg.first_side_above(k, e) ? 1 : 0;
  const int d = 1 - c;
  add_id(m_boundary, seg.side(c).end_halfedge(k, e));
  const int where = seg.classify_end(d, k, e);
  if (where == 1) return;
  if (where == 2 || where == 3) {
    const int s = where == 2 ? 0 : 1;
    // Ends with unlike indices are merged in the pass with k = 0 only. For example k = 1 with
    // where = 2 gives s = 0 and returns, while k = 0 with where = 3 gives s = 1 and merges.
    if (s != k && k == 1) return;
    merge_ends(seg.side(c).end_halfedge(s, e), seg.side(d).end_halfedge(k, e));
    return;
  }
  DequeHalfedge* q = seg.side(d).end_halfedge(k, e);
  DequeHalfedge* r = seg.side(c).neighbour_halfedge(e, k);
  if (q == nullptr || r == nullptr || q->origin == nullptr || r->origin == nullptr) return;
  DequeVertex* v = q->origin;
  // If v already is an end of r, no cut is needed and the corner of r at that end is recorded:
  // r->prev to r at its start, r to r->next at its target.
  if (v == r->origin) {
    add_corner(v, q->prev, q);
    add_corner(v, r->prev, r);
  } else if (v == target_of(r)) {
    add_corner(v, q->prev, q);
    add_corner(v, r, r->next);
  } else {
    const double a = r->relative_distance_from_origin(v->position);
    // Only noted here; r is cut in apply_splits, which also records the corner between its two
    // pieces. If the same parameter is already noted, the vertex noted first stays.
    m_splits[r->id].emplace(a, v);
    add_corner(v, q->prev, q);
  }
}

// Tests all four pairings of the two slots of each side. Only a crossing of like slots puts the
// crossing half-edges themselves on the boundary regardless of direction.
void ImprintRegionBuilder::cross_spans() {
  ImprintSegment& seg = *m_segment;
  for (int i = 0; i < 2; ++i) {
    if (seg.spans_cross(i, i)) {
      intersect_edges(seg.halfedge(0, i), seg.halfedge(1, i), false);
      add_id(m_boundary, seg.halfedge(0, i));
      add_id(m_boundary, seg.halfedge(1, i));
      mark_span_ends(i, i);
    }
    if (seg.spans_cross(i, 1 - i)) {
      // In mode 0 a crossing of unlike slots gets a new vertex even when it lies at an end of one
      // of the edges.
      intersect_edges(seg.halfedge(0, i), seg.halfedge(1, 1 - i), m_mode == 0);
      mark_span_ends(i, 1 - i);
    }
  }
}

void ImprintRegionBuilder::mark_span_ends(int i, int j) {
  ImprintSegment& seg = *m_segment;
  const double x = seg.cross_param_gap(i, j, 0);
  const bool r0_clear = seg.side(0)[i].reversed == 0;
  DequeHalfedge* a = seg.halfedge(0, i);
  DequeHalfedge* b = seg.halfedge(1, j);
  // Chooses between the crossing half-edges and their successors. With j = 0, side 0 not reversed
  // and x > 0, the right side is false and so is j == 1, so a and b are added; with j = 1 and the
  // rest unchanged, the two differ and a->next and b->next are added.
  if ((j == 1) == (r0_clear != (x > 0.0))) {
    add_id(m_boundary, a);
    add_id(m_boundary, b);
  } else {
    add_id(m_boundary, a != nullptr ? a->next : nullptr);
    add_id(m_boundary, b != nullptr ? b->next : nullptr);
  }
}

// Crosses p and q in the plane of p's face. A crossing away from all four ends yields a new vertex
// and a cut on both edges; one at an end yields a touching point on the other edge, using the
// vertex that is already there.
void ImprintRegionBuilder::intersect_edges(DequeHalfedge* p, DequeHalfedge* q, bool force_split) {
  if (!has_ends(p) || !has_ends(q) || p->face == nullptr || q->face == nullptr) return;
  const std::array<Vec3, 3> frame = p->face->local_frame();
  // Both faces are projected with the same two axes, since the intersection reads the planar
  // coordinates of p and q together.
  set_planar_coordinates(*p->face, frame[0], frame[1]);
  set_planar_coordinates(*q->face, frame[0], frame[1]);
  double tp = 0.0;
  double tq = 0.0;
  if (!DequeHalfedge::planar_intersection(*p, *q, tp, tq)) return;
  const double lp = p->length();
  const double lq = q->length();
  DequeHalfedge* s = nullptr;
  DequeHalfedge* r = nullptr;
  double x = 0.0;
  // The first end that matches wins, in the order p's start, p's end, q's start, q's end. For lp =
  // 2 and tp = 0.0004 the distance is 0.0008, below the tolerance, so p's start touches q at tq.
  // For an end, s is the next half-edge, because s must start at the touching vertex.
  if (lp * tp < kEndTolerance) {
    s = p, r = q, x = tq;
  } else if ((1.0 - tp) * lp < kEndTolerance) {
    s = p->next, r = q, x = tq;
  } else if (lq * tq < kEndTolerance) {
    s = q, r = p, x = tp;
  } else if ((1.0 - tq) * lq < kEndTolerance) {
    s = q->next, r = p, x = tp;
  }
  if (s == nullptr || force_split) {
    const Vec3 X = seam_point_from_projection(*p, *q, p->point_at(tp), *m_mesh);
    DequeVertex* v = m_mesh->add_vertex(X.x, X.y, X.z);
    m_splits[p->id].emplace(tp, v);
    m_splits[q->id].emplace(tq, v);
    return;
  }
  // The first touching point of an edge is kept; a later one leaves no corner and no consumed id
  // behind.
  if (m_touching.count(r->id) != 0 || s->origin == nullptr) return;
  m_touching[r->id] = TouchingPoint{s, x};
  add_corner(s->origin, s->prev, s);
  m_consumed.insert(s->id);
  DequeHalfedge* across = r->twin;
  if (across != nullptr && is_cylinder_face(across->face)) {
    if (across->generator) {
      m_marks->first.insert(across->face->surface);
    } else {
      m_marks->second.insert(across->face->id);
    }
  }
}

// Finds the live half-edge from one vertex straight to the other. Returning false from the
// callback ends the ring walk at the first hit; null means the two are not joined by an edge.
DequeHalfedge* ImprintRegionBuilder::ring_edge_ending_at(DequeVertex* from,
                                                         const DequeVertex* to) const {
  DequeHalfedge* found = nullptr;
  if (from == nullptr) return nullptr;
  walk_ring(from->halfedge, kLoneRingStepCap, [&](DequeHalfedge& h) {
    if (!m_mesh->is_halfedge_deleted(&h) && target_of(&h) == to) {
      found = &h;
      return false;
    }
    return true;
  });
  return found;
}

// The same search one step further: the half-edge returned starts a path of two edges within one
// loop that ends at `to`.
DequeHalfedge* ImprintRegionBuilder::ring_edge_whose_next_ends_at(DequeVertex* from,
                                                                  const DequeVertex* to) const {
  DequeHalfedge* found = nullptr;
  if (from == nullptr) return nullptr;
  walk_ring(from->halfedge, kLoneRingStepCap, [&](DequeHalfedge& h) {
    if (!m_mesh->is_halfedge_deleted(&h) && h.next != nullptr && target_of(h.next) == to) {
      found = &h;
      return false;
    }
    return true;
  });
  return found;
}

// Makes the origins of p and q one vertex. Three cases: they already are one, an edge joins them
// and is collapsed, or they are separate and s is given up in favour of r.
void ImprintRegionBuilder::merge_ends(DequeHalfedge* p, DequeHalfedge* q) {
  if (p == nullptr || q == nullptr || p->origin == nullptr || q->origin == nullptr) return;
  DequeVertex* r = p->origin;
  DequeVertex* s = q->origin;
  if (r->id == s->id) {
    m_regions[r->id].closed = 1;
  } else if (DequeHalfedge* join = ring_edge_ending_at(s, r)) {
    m_mesh->collapse_edge(join, s, true);
  } else {
    // Must be looked up before the merge, while r and s are still distinct. Once they are one
    // vertex, f and f->next run out and back and form a spike.
    DequeHalfedge* f = ring_edge_whose_next_ends_at(r, s);
    if (f == nullptr) f = ring_edge_whose_next_ends_at(s, r);
    m_mesh->m_deleted_vertices.insert(s->id);
    // Hands the partners of s over to r. The loop runs on a copy so that relinking cannot disturb
    // it, and r itself merely forgets s instead of becoming its own partner.
    for (int id : std::set<int>(s->partners)) {
      if (id < 0 || id >= static_cast<int>(m_mesh->m_vertices.size())) continue;
      DequeVertex& other = m_mesh->m_vertices[static_cast<std::size_t>(id)];
      other.partners.erase(s->id);
      if (id != r->id) DequeVertex::link_related(other, *r);
    }
    s->partners.clear();
    if (!m_mesh->move_outgoing_halfedges(s, r)) return;
    if (f != nullptr && f->next != nullptr && f->next->next != nullptr && f->prev != nullptr) {
      // f is about to be deleted, so the face must start elsewhere. The loop is closed around the
      // pair first; f and back keep the links between them that remove_spike_pair reads.
      if (f->face != nullptr) f->face->first = f->prev;
      DequeHalfedge* back = f->next;
      DequeHalfedge::link_next(*f->prev, *back->next);
      remove_spike_pair(*m_mesh, back);
    }
  }
  if (!p->generator) remove_spike_pair_in_loop(*m_mesh, p->twin);
  if (!q->generator) remove_spike_pair_in_loop(*m_mesh, q->twin);
  // Uses p->origin as it stands after the merge rather than the r saved above, since the collapse
  // is called with s.
  add_corner(p->origin, q->prev, q);
  add_corner(p->origin, p->prev, p);
}

// ---------------------------------------------------------------------------------------
// Apply splits

bool ImprintRegionBuilder::split_quad_across(DequeHalfedge* h) {
  if (h->twin == nullptr || h->twin->face == nullptr || h->twin->face->surface_type <= Cylinder) {
    return true;
  }
  return m_mesh->split_quad(h->twin->prev) == 0;
}

// Cuts each noted half-edge from its far end towards its start. h thus keeps its id and its start
// throughout, and each cut splits off the piece beyond it.
bool ImprintRegionBuilder::apply_splits() {
  std::set<int> span_ids;
  for (int side = 0; side < 2; ++side) {
    for (int slot = 0; slot < 2; ++slot) add_id(span_ids, m_segment->halfedge(side, slot));
  }
  for (const auto& [id, points] : m_splits) {
    DequeHalfedge* h = m_mesh->halfedge_at(id);
    if (h == nullptr) return false;
    // The split parameters are measured on the whole edge; h covers [0, extent] of it.
    double extent = 1.0;
    for (const auto& [a, v] : points) {
      // Skips cuts at or beyond the ends of the piece h still covers, which would leave a piece
      // without length.
      if (!(a > 0.0 && a < extent)) continue;
      m_mesh->insert_vertex_on_edge(h, v);
      DequeHalfedge* n = h->next;
      auto touched = m_touching.find(id);
      if (touched != m_touching.end()) {
        const PieceParameter moved = parameter_after_cut(touched->second.param, extent, a);
        touched->second.param = moved.param;
        if (moved.on_new_piece) {
          // The touching point is copied before the erase that would destroy it, then filed under
          // the new piece. Later cuts of h no longer find it, which is right because they lie
          // nearer to h's start.
          const TouchingPoint point = touched->second;
          m_touching.erase(touched);
          m_touching[n->id] = point;
        }
      }
      if (!split_quad_across(h)) return false;
      m_mesh->collect_cylinder_surroundings(*h, *m_marks);
      add_corner(v, h, n);
      // The corner at the old far end was recorded with h coming in; after the cut it is n that
      // arrives there.
      replace_incoming(target_of(n), h->id, n);
      extent = a;
    }
    // Puts the pieces between the cuts of a segment half-edge on the boundary. Cuts at 0.3 and 0.7
    // leave h on [0, 0.3], and the single step adds the piece [0.3, 0.7] but not the last one.
    if (span_ids.count(id) != 0 && points.size() >= 2) {
      DequeHalfedge* g = h;
      for (std::size_t i = 0; i + 1 < points.size() && g != nullptr; ++i) {
        g = g->next;
        add_id(m_boundary, g);
      }
    }
  }
  return true;
}

// Repairs a recorded corner after its half-edge was cut or collapsed. A vertex without a record is
// left without one.
void ImprintRegionBuilder::replace_incoming(const DequeVertex* v, int old_id, DequeHalfedge* by) {
  if (v == nullptr) return;
  auto it = m_regions.find(v->id);
  if (it == m_regions.end()) return;
  for (DequeHalfedge*& h : it->second.first) {
    if (h != nullptr && h->id == old_id) h = by;
  }
}

void ImprintRegionBuilder::replace_outgoing(const DequeVertex* v, int old_id, DequeHalfedge* by) {
  if (v == nullptr) return;
  auto it = m_regions.find(v->id);
  if (it == m_regions.end()) return;
  for (DequeHalfedge*& h : it->second.second) {
    if (h != nullptr && h->id == old_id) h = by;
  }
}

// ---------------------------------------------------------------------------------------
// Resolve touching points

bool ImprintRegionBuilder::resolve_touching_points() {
  const std::map<int, TouchingPoint> touching = m_touching;
  for (const auto& [id, point] : touching) {
    DequeHalfedge* e = m_mesh->halfedge_at(id);
    DequeHalfedge* s = point.halfedge;
    const double x = point.param;
    if (!has_ends(e) || !has_ends(s) || e->face == nullptr || e->twin == nullptr ||
        e->next == nullptr || e->next->twin == nullptr) {
      return false;
    }
    DequeHalfedge* w = x < 0.5 ? e->twin->next : e->next->twin->prev;
    DequeVertex* so = s->origin;
    if (w != nullptr && point_on_edge_in_plane(so->position, *w, e->face->normal)) {
      // The near end is chosen by parameter: 0.2 takes e's start, 0.8 its target. p2 is the
      // half-edge of e's loop that leaves that end.
      DequeVertex* near_end = x < 0.5 ? e->origin : target_of(e);
      DequeHalfedge* p2 = x < 0.5 ? e : e->next;
      DequeHalfedge* collapsed = nullptr;
      if (target_of(s) == near_end) {
        collapsed = s;
      } else if (s->prev != nullptr && s->prev->origin == near_end) {
        collapsed = s->prev;
      }
      if (collapsed != nullptr) {
        if (!m_mesh->collapse_edge(collapsed, so, true)) return false;
        if (!m_mesh->set_ring_origin(so, p2)) return false;
        // The near end is absorbed by the touching vertex, so its record must not stay under the
        // old id.
        move_region(near_end->id, so->id, p2->prev, s->prev);
        continue;
      }
    }
    const SnapResult snap = snap_to_edge_end(s, e);
    if (!snap.ok) return false;
    if (snap.done) continue;
    m_mesh->insert_vertex_on_edge(e, so);
    DequeHalfedge* n = e->next;
    // After the insertion e ends at so. If e->prev also starts there, the two run out and back and
    // are cut out as a spike; the next branch is the same test for n and n->next at the far end.
    if (e->prev != nullptr && e->prev->origin == so) {
      mark_generator_if_aligned(*e);
      mark_generator_if_aligned(*e->prev);
      cut_out_spike_pair(e, e, s);
    } else if (n->next != nullptr && n->next->next != nullptr && n->next->next->origin == so) {
      mark_generator_if_aligned(*n);
      mark_generator_if_aligned(*n->next);
      cut_out_spike_pair(e, n->next, s);
    } else {
      DequeHalfedge* t = x < 0.5 ? e : n;
      DequeHalfedge* w2 = x < 0.5 ? e->twin->next : (n->twin != nullptr ? n->twin->prev : nullptr);
      if (!attach_touching_vertex(s, e, t, w2)) return false;
    }
  }
  return true;
}

// Collapses the generator edge at the touching vertex when it links to an end of e and its other
// vertex may move there. The record of the vertex that moves is erased, and the corner at the
// remaining one passes from s to its loop neighbour.
SnapResult ImprintRegionBuilder::snap_to_edge_end(DequeHalfedge* s, DequeHalfedge* e) {
  if (!s->generator) s = s->prev;
  if (!has_ends(s)) return {false, true};
  DequeVertex* so = s->origin;
  DequeVertex* st = target_of(s);
  if (so == target_of(e) &&
      m_mesh->can_move_partner_vertex(*st, target_of(e)->position, kEndTolerance)) {
    m_regions.erase(st->id);
    replace_outgoing(so, s->id, s->next);
    return {true, m_mesh->collapse_edge(s, so, true)};
  }
  if (st == e->origin && m_mesh->can_move_partner_vertex(*so, e->origin->position, kEndTolerance)) {
    m_regions.erase(so->id);
    replace_incoming(st, s->id, s->prev);
    return {true, m_mesh->collapse_edge(s, st, true)};
  }
  return {false, true};
}

// Settles the vertex just inserted into e. If it lies on the neighbouring edge w too, the piece t
// is zipped away; otherwise t stays as a generator and the new corner is recorded.
bool ImprintRegionBuilder::attach_touching_vertex(DequeHalfedge* s, DequeHalfedge* e,
                                                  DequeHalfedge* t, DequeHalfedge* w) {
  if (w != nullptr && point_on_edge_in_plane(s->origin->position, *w, e->face->normal)) {
    return zip_touching_edge(s, e, t);
  }
  t->generator = true;
  // The far side of t is marked only when it spans practically no arc of its cylinder, below 1e-5.
  if (t->twin != nullptr && is_cylinder_face(t->twin->face) &&
      m_mesh->edge_arc_length_on_cylinder(*t->twin) < 1e-5) {
    t->twin->generator = true;
  }
  if (!split_quad_across(e)) return false;
  m_mesh->collect_cylinder_surroundings(*e, *m_marks);
  add_corner(target_of(e), e, e->next);
  replace_incoming(target_of(e->next), e->id, e->next);
  return true;
}

// The touching vertex lies on the neighbouring edge as well: the piece t between it and the
// near end is fused onto it, so the near end joins the touching vertex.
bool ImprintRegionBuilder::zip_touching_edge(DequeHalfedge* s, DequeHalfedge* e,
                                             DequeHalfedge* t) {
  DequeVertex* v = s->origin;
  // The end of t that is not v, read before the fusion changes the ends.
  DequeVertex* far = t->origin == v ? target_of(t) : t->origin;
  if ((fuse_edge_onto_vertex(*m_mesh, t, v, s) & 0xff) == 0) return false;
  if (!follow_fused_end(far, v)) return false;
  if (e == t) {
    // e is gone; its neighbours in the loop now meet at v.
    add_corner(v, e->prev, e->next);
    replace_incoming(target_of(e->next), e->id, e->next);
    return true;
  }
  add_corner(v, e, e->next);
  // The fusion may have deleted half-edges that v's corners still name, including the one just
  // added.
  replace_deleted_corner_halfedges(v);
  return true;
}

bool ImprintRegionBuilder::follow_fused_end(DequeVertex* far, DequeVertex* v) {
  if (far == nullptr || !m_mesh->is_vertex_id_deleted(far->id)) return true;
  // Without outgoing lists the fusion only moves t's fan; another body's fan at a vertex the
  // cuts shared would be left on the deleted vertex.
  for (DequeHalfedge& h : m_mesh->m_halfedges) {
    if (h.origin == far && m_mesh->is_live(&h) && !m_mesh->set_ring_origin(v, &h)) return false;
  }
  // Its corners are those of a vertex that is gone; v records its own.
  m_regions.erase(far->id);
  return true;
}

void ImprintRegionBuilder::replace_deleted_corner_halfedges(const DequeVertex* v) {
  auto it = m_regions.find(v->id);
  if (it == m_regions.end()) return;
  // Deleted half-edges keep their loop links; every step passes a deleted one, so the
  // deleted count bounds the walk.
  const std::size_t cap = m_mesh->m_deleted_halfedges.size();
  const auto live = [&](DequeHalfedge* h, DequeHalfedge* DequeHalfedge::*step) {
    for (std::size_t n = 0; h != nullptr && m_mesh->is_halfedge_deleted(h) && n < cap; ++n) {
      h = h->*step;
    }
    return h;
  };
  // Incoming half-edges step back and outgoing ones step forward, so each stays on its own side of
  // the corner.
  for (DequeHalfedge*& h : it->second.first) h = live(h, &DequeHalfedge::prev);
  for (DequeHalfedge*& h : it->second.second) h = live(h, &DequeHalfedge::next);
}

// Takes the pair p->prev and p out of their loop without deleting them. a is the front piece of
// the touched edge, and s starts at the touching vertex.
void ImprintRegionBuilder::cut_out_spike_pair(DequeHalfedge* a, DequeHalfedge* p,
                                              DequeHalfedge* s) {
  DequeHalfedge* pp = p->prev;
  p->generator = true;
  pp->generator = true;
  replace_incoming(target_of(a->next), a->id, a->next);
  // Must come before the relinking below, because it reads the loop around the pair through the
  // old links.
  reset_corners(pp, s);
  add_id(m_cut, a->next);
  add_id(m_cut, a);
  DequeHalfedge* before = pp->prev;
  DequeHalfedge* after = p->next;
  DequeHalfedge::link_next(*before, *after);
  // pp already leads to p, so this link closes the two into a loop of their own.
  DequeHalfedge::link_next(*p, *pp);
}

// Builds the record at p's origin anew, dropping earlier corners: first the corner of q, then the
// one on the matching side of the spike that starts with p.
void ImprintRegionBuilder::reset_corners(DequeHalfedge* p, DequeHalfedge* q) {
  RegionRecord record;
  record.add(q->prev, q);
  const Vec3 dp = p->direction();
  const double a = Vec3::dot(dp, q->direction());
  const double g = Vec3::dot(dp, q->prev->direction());
  // The neighbour more nearly in line with p decides. If q starts at p's origin and the dot
  // products are a = 0.9 and g = -0.2, then a counts, it is not negative, and f is true: the
  // corner inside the pair is taken. With a = -0.9 it is the corner that remains around the pair.
  const bool f = std::fabs(a) > std::fabs(g) ? ((a < 0.0) != (q->origin == p->origin))
                                             : ((g < 0.0) != (q->prev->origin == p->origin));
  if (f) {
    record.add(p->next, p);
  } else {
    record.add(p->prev, p->next->next);
  }
  m_regions[p->origin->id] = record;
}

// Nothing happens unless a had a record. Its corners are not copied: b's record is rebuilt from p
// and q, replacing any it had.
void ImprintRegionBuilder::move_region(int a, int b, DequeHalfedge* p, DequeHalfedge* q) {
  if (m_regions.erase(a) == 0) return;
  RegionRecord record;
  if (p != nullptr) record.add(p, p->next);
  if (q != nullptr) record.add(q, q->next);
  m_regions[b] = record;
}

}  // namespace

// Keeps first and second parallel, one corner per index. A corner whose incoming half-edge is
// already recorded is dropped even if its outgoing one differs.
void RegionRecord::add(DequeHalfedge* incoming, DequeHalfedge* outgoing) {
  for (const DequeHalfedge* h : first) {
    if (h != nullptr && incoming != nullptr && h->id == incoming->id) return;
  }
  first.push_back(incoming);
  second.push_back(outgoing);
}

// In mode 0 ids receives the boundary half-edges, in other modes the cut pieces. They are added to
// what ids already holds.
RegionMap build_region_map(ImprintSegment& segment, std::set<int>& ids, CylinderMarkSets& marks,
                           int mode) {
  ImprintRegionBuilder builder(segment, marks, mode);
  return builder.run(ids);
}

// Deletes h and h->prev, which run out and back along the same edge, and makes their outer twins
// each other's twin. The loop is not relinked and the face's first half-edge is not touched; both
// are left to the caller.
void remove_spike_pair(DequeMesh& mesh, DequeHalfedge* h) {
  DequeHalfedge* g = h->prev;
  mesh.m_deleted_halfedges.insert(h->id);
  mesh.m_deleted_halfedges.insert(g->id);
  // The vertices must not keep a deleted half-edge as their ring start, so each gets a live one
  // that leaves it.
  if (h->twin != nullptr && h->origin != nullptr) h->origin->halfedge = h->twin->next;
  if (g->origin != nullptr) g->origin->halfedge = h->twin;
  if (h->twin != nullptr && g->twin != nullptr) DequeHalfedge::link_twin(*h->twin, *g->twin);
}

// Acts only if h->prev starts where h ends, that is, if the two form a spike; otherwise the loop
// is left alone.
void remove_spike_pair_in_loop(DequeMesh& mesh, DequeHalfedge* h) {
  if (h == nullptr || h->prev == nullptr || h->next == nullptr || h->prev->origin == nullptr ||
      h->prev->origin != h->next->origin) {
    return;
  }
  DequeHalfedge* before = h->prev->prev;
  DequeHalfedge* after = h->next;
  remove_spike_pair(mesh, h);
  if (before == after->next) {
    // The loop held two spikes only: both go with the face they bounded.
    remove_spike_pair(mesh, after->next);
    if (h->face != nullptr && !mesh.is_face_deleted(h->face)) mesh.remove_face(h->face);
  } else {
    DequeHalfedge::link_next(*before, *after);
    if (h->face != nullptr && (h->face->first == h || h->face->first == h->prev)) {
      h->face->first = after;
    }
  }
}

PieceParameter parameter_after_cut(double b, double extent, double a) {
  const double x = b * extent;  // on the whole edge
  if (x > a) return {true, (x - a) / (extent - a)};
  return {false, x / a};
}

bool point_on_edge_in_plane(const Vec3& P, const DequeHalfedge& w, const Vec3& n) {
  if (!has_ends(&w) || w.face == nullptr) return false;
  const Vec3 d = w.direction();
  // An edge that rises out of the plane with normal n is rejected before its position is looked
  // at.
  if (std::fabs(Vec3::dot(d, n)) > 0.1) return false;
  const Vec3 v = P - w.origin->position;
  // Distance from w's start along w; the comparisons below are strict, so a point level with
  // either end does not count.
  const double along = Vec3::dot(v, d);
  return Vec3::dot(v, Vec3::cross(w.face->normal, d)) < kEndTolerance && along > 0.0 &&
         along < w.length();
}

// A neighbour in the loop that is already a generator must run roughly the same way. At a
// right-angled corner the dot product is 0, below 0.5, and h stays unmarked.
void mark_generator_if_aligned(DequeHalfedge& h) {
  if (!is_cylinder_face(h.face)) return;
  const Vec3 d = h.direction();
  if (h.next != nullptr && h.next->generator && Vec3::dot(h.next->direction(), d) < 0.5) return;
  if (h.prev != nullptr && h.prev->generator && Vec3::dot(h.prev->direction(), d) < 0.5) return;
  h.generator = true;
}

}  // namespace KestGeometry
