/*
 * Pairs the edges of two span sets that meet in a contact plane and builds two-sided faces for the
 * regions left unmatched. Matching walks both sorted sets together, splits partly overlapping
 * edges, links coinciding ones through their related ids and collects the rest as unpaired. Those
 * ids then seed loop traces that may hop between the two sides over the related links, so matching
 * has to come first. Each valid trace is copied into new half-edges and filed by orientation as a
 * region or a candidate hole. Regions receive their faces before holes are placed, because hole
 * placement reads the faces of the region loops.
 */
#include "KestGeometry/src/Planar/LayerInterface.h"

#include <cmath>
#include <limits>
#include <optional>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"
#include "KestGeometry/src/Planar/EdgeSnapping.h"
#include "KestGeometry/src/Planar/SnapVertexMap.h"

namespace KestGeometry {

using KestECAD::SegmentSpan;
using KestMath::BoundingBox2D;
using KestMath::Vec2d;

namespace {

void pair_related(DequeHalfedge* a, DequeHalfedge* b) { DequeHalfedge::link_related(*a, *b); }

DequeVertex* vertex_at(DequeMesh& mesh, const Vec3& p) { return mesh.add_vertex(p.x, p.y, p.z); }

// The partner across the contact plane: the related half-edge with the smallest id.
DequeHalfedge* partner_of(DequeHalfedge* h, DequeMesh& mesh) {
  if (h == nullptr || h->related.empty()) return nullptr;
  return mesh.halfedge_at(*h->related.begin());
}

}  // namespace

// --- edge matching ---

SegmentSpanMerge::SegmentSpanMerge(const std::set<SegmentSpan>& first_set,
                                   const std::set<SegmentSpan>& second_set, UnpairedIds& ids)
    : first(first_set.begin(), first_set.end()),
      second(second_set.begin(), second_set.end()),
      unpaired(&ids) {}

void SegmentSpanMerge::record_unpaired(SpanList::iterator from, SpanList::iterator end,
                                       std::set<int>& target) {
  for (; from != end; ++from) target.insert(from->halfedge->id);
}

// Half-edges of the first list run against the span direction and those of the second run along
// it, so a span starts at the far end of ha but at the origin of hb. The ids cross over: leftovers
// of the first list go to unpaired.second, leftovers of the second to unpaired.first.
void SegmentSpanMerge::advance(SpanList::iterator& a, SpanList::iterator& b, DequeMesh& mesh) {
  last_step_unpaired = true;
  DequeHalfedge* ha = a->halfedge;
  DequeHalfedge* hb = b->halfedge;
  if (a->end < b->start) {
    unpaired->second.insert(ha->id);
    ++a;
  } else if (b->end < a->start) {
    unpaired->first.insert(hb->id);
    ++b;
  } else if (a->start == b->start && b->end < a->end) {
    // With a covering 0 to 10 and b covering 0 to 4, ha is cut at 4. The piece from 0 to 4 is
    // ha->next and pairs with hb, while ha keeps 4 to 10 for the next step.
    mesh.split_edge_at_vertex(ha, vertex_at(mesh, hb->next->origin->position));
    pair_related(hb, ha->next);
    a->start = b->end;
    last_step_unpaired = false;
    ++b;
  } else if (a->start == b->start) {
    // The mirrored case, a covering 0 to 4 and b 0 to 10: hb keeps 0 to 4 and pairs, and the
    // remainder is hb->next, so b must change its half-edge as well as its start.
    mesh.split_edge_at_vertex(hb, vertex_at(mesh, ha->origin->position));
    pair_related(ha, hb);
    b->start = a->end;
    b->halfedge = hb->next;
    last_step_unpaired = false;
    ++a;
  } else if (b->start < a->start) {
    // b begins before a, so its front piece stays on hb and is unpaired. Neither iterator moves; b
    // now starts level with a and the next step can pair them.
    mesh.split_edge_at_vertex(hb, vertex_at(mesh, ha->next->origin->position));
    unpaired->first.insert(hb->id);
    b->start = a->start;
    b->halfedge = hb->next;
  } else {
    mesh.split_edge_at_vertex(ha, vertex_at(mesh, hb->origin->position));
    // The overhang lies at the far end of ha, which is why ha->next is recorded and a keeps its
    // half-edge.
    unpaired->second.insert(ha->next->id);
    a->start = b->start;
  }
}

void match_coplanar_edges(DequeMesh& mesh, const std::set<SegmentSpan>& first,
                          const std::set<SegmentSpan>& second, UnpairedIds& unpaired) {
  // The merge works on copies because advance shortens spans in place, which elements of a set do
  // not allow.
  SegmentSpanMerge merge(first, second, unpaired);
  auto a = merge.first.begin();
  auto b = merge.second.begin();
  for (;;) {
    if (a == merge.first.end()) {
      // A remainder is recorded only after a pairing step.
      if (b != merge.second.end() && !merge.last_step_unpaired) {
        merge.record_unpaired(b, merge.second.end(), unpaired.first);
      }
      break;
    }
    if (b == merge.second.end()) {
      if (!merge.last_step_unpaired) merge.record_unpaired(a, merge.first.end(), unpaired.second);
      break;
    }
    if (*a == *b) {
      pair_related(a->halfedge, b->halfedge);
      ++a;
      ++b;
      merge.last_step_unpaired = false;
    } else {
      merge.advance(a, b, mesh);
    }
  }
}

// --- loop tracing ---

DequeHalfedge* turn_at_end(DequeHalfedge* h) {
  if (h == nullptr || h->twin == nullptr || h->twin->prev == nullptr) return nullptr;
  // h->twin leaves the end vertex of h, so the twin of its predecessor is the neighbouring
  // half-edge leaving that same vertex.
  DequeHalfedge* g = h->twin->prev->twin;
  if (g == nullptr) return nullptr;
  // A steep edge leads out of the contact plane, so one further turn about the vertex passes over
  // it.
  if (std::fabs(g->direction().z) > 0.3) {
    if (g->prev == nullptr) return nullptr;
    g = g->prev->twin;
  }
  return g;
}

// Replaces a paired half-edge, at which the trace cannot continue, by an unpaired one leaving the
// same point, or by the start. The flag tells which side the trace is on and is updated here. On
// false, current may already have been moved.
bool step_across_interface(DequeHalfedge*& current, DequeMesh& mesh, DequeHalfedge* start,
                           bool& on_other_side) {
  const std::size_t cap = mesh.m_halfedges.size() + 1;
  DequeHalfedge* p = partner_of(current, mesh);
  if (p == nullptr) return false;
  current = p;
  if (!on_other_side) {
    if (p->twin == nullptr || p->twin->prev == nullptr) return false;
    DequeHalfedge* t = turn_at_end(p);
    if (t == nullptr) return false;
    // An unpaired edge on the partner's side continues the outline there, so the trace changes
    // sides.
    if (t->related.empty()) {
      on_other_side = true;
      current = t;
      return true;
    }
    // The turn gave another paired edge. Follow its loop until it touches the same point again,
    // within 1e-10; a loop that passes the point once ends back at t itself.
    DequeHalfedge* u = t->next;
    for (std::size_t steps = 0; u != nullptr && u != t; ++steps) {
      if (steps > cap) return false;
      if (u->origin->position.distance(t->origin->position) < 1e-10) break;
      u = u->next;
    }
    if (u == nullptr || u == p) return false;
    if (u == start) {
      current = u;
      return true;
    }
    // Each hop to the partner and on to its next half-edge leaves from the same point, so this
    // rotates over paired edges until a free one appears. Returning to the first means there is
    // none.
    DequeHalfedge* left = u;
    for (std::size_t steps = 0; !u->related.empty(); ++steps) {
      DequeHalfedge* q = partner_of(u, mesh);
      if (steps > cap || q == nullptr || q->next == nullptr) return false;
      u = q->next;
      if (u == left) return false;
    }
    current = u;
    return true;
  }
  // Coming back from the other side, the partner already lies on the starting side, and its
  // successor leaves the point where the trace stands.
  on_other_side = false;
  DequeHalfedge* first = p->next;
  DequeHalfedge* u = first;
  current = u;
  for (std::size_t steps = 0; u != nullptr && !u->related.empty(); ++steps) {
    DequeHalfedge* q = partner_of(u, mesh);
    if (steps > cap || q == nullptr) return false;
    u = q->next;
    current = u;
    if (u == first || u == p) return false;
  }
  return u != nullptr;
}

// Follows free edges from start until it returns there. The result is valid only for a closed
// loop; a failed trace has its entries cleared.
InterfaceLoopTrace trace_interface_loop(DequeMesh& mesh, DequeHalfedge* start,
                                        std::set<int>& visited) {
  InterfaceLoopTrace trace;
  DequeHalfedge* h = start;
  bool on_other_side = false;
  const std::size_t cap = mesh.m_halfedges.size();
  for (std::size_t steps = 0;; ++steps) {
    if (steps > cap || h == nullptr) {
      trace.entries.clear();
      return trace;  // runs in a cycle that misses the start
    }
    if (on_other_side) trace.crossed = true;
    const Vec3 d = h->direction();
    // Marked even if the trace fails later, so other unpaired ids along the same path do not start
    // it again.
    visited.insert(h->id);
    trace.entries.push_back({h, nullptr, on_other_side});
    DequeHalfedge* n = turn_at_end(h);
    if (n != nullptr && !n->related.empty() && n != start) {
      if (!step_across_interface(n, mesh, start, on_other_side)) {
        // The failed step may have changed n, so it is set afresh; the plain successor serves only
        // if it is unpaired.
        n = h->next;
        if (n == nullptr || !n->related.empty()) {
          trace.entries.clear();
          return trace;
        }
      }
    }
    h = n;
    // Opposite directions in consecutive edges mean the path doubles back on itself, so it
    // encloses no area and is dropped.
    if (h == nullptr || Vec3::dot(d, h->direction()) < -0.99999) {
      trace.entries.clear();
      return trace;
    }
    if (h == start) break;
  }
  trace.valid = true;
  return trace;
}

void link_copied_loop(const std::vector<TraceEntry>& entries, bool key) {
  for (const TraceEntry& e : entries) {
    if (e.copy == nullptr) continue;
    // Edges on the side named by key are linked to the copy's twin. An edge without relations is
    // linked whichever side it is on, so it does not stay unpaired.
    if (e.on_other_side == key || e.halfedge->related.empty()) {
      pair_related(e.halfedge, e.copy->twin);
    }
  }
}

InterfaceLoopCollector::InterfaceLoopCollector(
    std::pair<std::vector<LoopArea>, std::vector<LoopArea>>& regions, DequeMesh& mesh,
    const std::set<int>& unpaired, std::set<int>& visited, int side)
    : m_regions(&regions), m_mesh(&mesh), m_side(side) {
  for (int id : unpaired) {
    // The visited set is shared by the collectors of both sides, so a loop that crossed over is
    // not traced a second time from its other part.
    if (visited.count(id) != 0) continue;
    if (mesh.is_halfedge_id_deleted(id)) {
      visited.insert(id);
      continue;
    }
    DequeHalfedge* h = mesh.halfedge_at(id);
    if (h == nullptr) continue;
    InterfaceLoopTrace trace = trace_interface_loop(mesh, h, visited);
    if (trace.valid) add_traced_loop(trace.entries, trace.crossed);
  }
}

void InterfaceLoopCollector::add_traced_loop(std::vector<TraceEntry>& entries, bool crossed) {
  const std::size_t n = entries.size();
  if (n == 0) return;
  // Every copy must exist before linking starts, since the next pass reaches both neighbours of
  // each entry, wrapping round at the ends.
  for (TraceEntry& e : entries) {
    DequeVertex* v = vertex_at(*m_mesh, e.halfedge->origin->position);
    DequeHalfedge* a = m_mesh->add_halfedge();
    DequeHalfedge* b = m_mesh->add_halfedge();
    a->origin = v;
    v->halfedge = a;
    a->twin = b;
    b->twin = a;
    e.copy = a;
  }
  BoundingBox2D box;
  DequeHalfedge* lowest = nullptr;
  for (std::size_t i = 0; i < n; ++i) {
    DequeHalfedge* c = entries[i].copy;
    DequeHalfedge* x = entries[(i + 1) % n].copy;
    DequeHalfedge* v = entries[(i + n - 1) % n].copy;
    c->next = x;
    x->prev = c;
    c->prev = v;
    v->next = c;
    // The twins form the reverse ring: each starts where the next copy starts and leads on to the
    // twin of the previous copy.
    c->twin->origin = x->origin;
    c->twin->next = v->twin;
    v->twin->prev = c->twin;
    const Vec2d p{c->origin->u, c->origin->v};
    box.extend(p);
    // Ties in v go to the smaller u, which makes this an extreme corner of the loop, where the
    // turn shows the orientation of the whole loop.
    if (lowest == nullptr || p.y < lowest->origin->v ||
        (p.y == lowest->origin->v && p.x < lowest->origin->u)) {
      lowest = c;
    }
  }
  const double area = (box.xmax - box.xmin) * (box.ymax - box.ymin);
  const Vec3& r = lowest->origin->position;
  const Vec3& q = lowest->prev->origin->position;
  const Vec3& p = lowest->next->origin->position;
  // Positive means counter-clockwise. For the unit square, q = (0,1), r = (0,0) and p = (1,0) give
  // 0 * -1 - 1 * -1 = 1.
  const double o = (r.x - q.x) * (p.y - q.y) - (p.x - q.x) * (r.y - q.y);

  std::vector<LoopArea>* list = nullptr;
  bool key = false;
  if (crossed) {
    key = o > 0.0;
    // A crossed loop always becomes a region: on side 0 a counter-clockwise one goes to second, on
    // side 1 to first, and clockwise ones the other way.
    const bool second = m_side == 0 ? o > 0.0 : o <= 0.0;
    list = second ? &m_regions->second : &m_regions->first;
  } else if (m_side == 0 && o < 0.0) {
    list = &m_regions->first;
  } else if (m_side == 1 && o > 0.0) {
    list = &m_regions->second;
  }
  if (list != nullptr) {
    list->push_back({lowest, area});
  } else {
    // An uncrossed loop with the orientation opposite to its side's regions bounds a hole, whose
    // container is looked up later.
    m_candidate_holes.push_back(lowest);
  }
  link_copied_loop(entries, key);
}

// --- interface faces ---

FaceBoxRecord::FaceBoxRecord(DequeFace* face_) : face(face_) {
  // Besides measuring the box, this resets the plane coordinates to x and y and clears the marks
  // of the outer loop's vertices.
  walk_loop(face->first, kLoneLoopStepCap, [&](DequeHalfedge& h) {
    if (h.origin == nullptr) return;
    h.origin->u = h.origin->position.x;
    h.origin->v = h.origin->position.y;
    h.origin->mark = 0;
    box.extend({h.origin->u, h.origin->v});
  });
  box_area = (box.xmax - box.xmin) * (box.ymax - box.ymin);
}

// h bounds the front face and its twin the back face, whose surface has the reversed normal; h
// therefore needs a complete twin ring.
DequeFace* add_two_sided_faces(DequeMesh& mesh, DequeHalfedge* h, const AnalyticalSurfaceData& s) {
  const Vec3& o = s.origin;
  const Vec3& n = s.axis;
  const Vec3& r = s.reference;
  const int front_surface =
      mesh.add_surface(o.x, o.y, o.z, n.x, n.y, n.z, r.x, r.y, r.z, 666, s.part, s.component);
  const int back_surface =
      mesh.add_surface(o.x, o.y, o.z, -n.x, -n.y, -n.z, r.x, r.y, r.z, 666, s.part, s.component);
  DequeFace* front = mesh.add_face(front_surface, s.component, s.part, 1, s.attribute);
  DequeFace* back = mesh.add_face(back_surface, s.component, s.part, 1, 666);
  front->first = h;
  back->first = h->twin;
  mesh.assign_loop_to_face(h, front);
  mesh.assign_loop_to_face(h->twin, back);
  return front;
}

// The returned loop runs clockwise in x and y, from (lo.x, lo.y) up to (lo.x, hi.y) first; its
// twin loop runs counter-clockwise.
DequeHalfedge* add_rectangle_loop(DequeMesh& mesh, const Vec3& lo, const Vec3& hi) {
  DequeVertex* v[4] = {mesh.add_vertex(lo.x, lo.y, lo.z), mesh.add_vertex(lo.x, hi.y, lo.z),
                       mesh.add_vertex(hi.x, hi.y, hi.z), mesh.add_vertex(hi.x, lo.y, lo.z)};
  DequeHalfedge* a[4];
  DequeHalfedge* b[4];
  for (int i = 0; i < 4; ++i) {
    a[i] = mesh.add_halfedge();
    b[i] = mesh.add_halfedge();
  }
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4;
    const int k = (i + 3) % 4;
    a[i]->set_links(v[i], b[i], a[j], a[k], nullptr, false);
    b[i]->set_links(v[j], a[i], b[k], b[j], nullptr, false);
    v[i]->halfedge = a[i];
  }
  return a[0];
}

void add_inner_loop_both_sides(DequeMesh& mesh, DequeFace* face, DequeHalfedge* h) {
  face->inner_loops.push_back(h);
  // The back face is found across the outer loop, so a face without one gets the hole on its own
  // side only.
  DequeFace* back = face->first != nullptr ? face->first->face_across() : nullptr;
  mesh.assign_loop_to_face(h, face);
  if (back != nullptr) {
    back->inner_loops.push_back(h->twin);
    mesh.assign_loop_to_face(h->twin, back);
  }
}

// Joins a candidate that touches the region's outline into that outline. True means it has become
// part of the loop and must not be added as a hole too.
bool splice_touching_loop(DequeHalfedge* r, DequeHalfedge* candidate, DequeMesh& mesh) {
  std::optional<SnapVertexMap> stars = snap_loop_pair(r, candidate, mesh);
  bool spliced = false;
  for (auto& [id, entry] : stars->entries) {
    if (!entry.ends.try_splice_four_ends()) continue;
    spliced = true;
    DequeHalfedge* g = entry.ends.find_separated_leaving_end();
    if (g == nullptr) continue;
    // After the splice one fan is separate from the other, so every half-edge leaving it is given
    // this vertex as origin.
    DequeVertex* v = vertex_at(mesh, g->origin->position);
    v->halfedge = g;
    DequeHalfedge* x = g;
    for (std::size_t steps = 0; x != nullptr && steps <= mesh.m_halfedges.size(); ++steps) {
      x->origin = v;
      if (x->prev == nullptr) break;
      x = x->prev->twin;
      if (x == g) break;
    }
  }
  if (spliced) {
    // The spliced loop now contains half-edges of the candidate, which need the face of r, and
    // likewise on the twin side.
    mesh.assign_loop_to_face(r, r->face);
    if (r->twin != nullptr) mesh.assign_loop_to_face(r->twin, r->twin->face);
  }
  return spliced;
}

std::vector<FaceBoxRecord> faces_for_loops(const std::vector<LoopArea>& loops,
                                           const AnalyticalSurfaceData& surface, DequeMesh& mesh) {
  std::vector<FaceBoxRecord> out;
  for (const LoopArea& loop : loops) {
    add_two_sided_faces(mesh, loop.halfedge, surface);
    // The record describes the back face, the one across the region's loop.
    out.emplace_back(loop.halfedge->twin->face);
  }
  return out;
}

void place_candidate_holes(const std::vector<Vec2d>& outline_points,
                           const std::vector<DequeHalfedge*>& candidates,
                           const std::vector<LoopArea>& regions,
                           const AnalyticalSurfaceData& surface, DequeMesh& mesh,
                           std::vector<FaceBoxRecord>& records, int side) {
  for (DequeHalfedge* c : candidates) {
    const Vec2d p{c->origin->position.x, c->origin->position.y};
    const LoopArea* best = nullptr;
    for (const LoopArea& region : regions) {
      // Among nested regions the one with the smallest box wins; the cheap size test spares the
      // point test for larger ones.
      if (best != nullptr && !(region.box_area < best->box_area)) continue;
      if (classify_point_in_chain_2d(p, *region.halfedge) == 0) best = &region;
    }
    if (best != nullptr) {
      if (!splice_touching_loop(best->halfedge, c, mesh)) {
        add_inner_loop_both_sides(mesh, best->halfedge->face, c);
      }
      continue;
    }
    // Without the layer's outline the rectangle encloses the hole's own box.
    BoundingBox2D box;
    if (outline_points.empty()) {
      walk_loop(c, mesh.m_halfedges.size() + 1, [&](const DequeHalfedge& h) {
        box.extend({h.origin->position.x, h.origin->position.y});
      });
    } else {
      box.extend_points(outline_points);
    }
    const double z = c->origin->position.z;
    // The margin of 1 keeps the rectangle clear of the hole: a box from 0 to 10 gives sides at -1
    // and 11.
    DequeHalfedge* rect = add_rectangle_loop(mesh, {box.xmin - 1.0, box.ymin - 1.0, z},
                                             {box.xmax + 1.0, box.ymax + 1.0, z});
    // The recorded face runs counter-clockwise on side 0 and clockwise on side 1, as the back
    // faces recorded for regions do.
    DequeFace* front = add_two_sided_faces(mesh, side == 1 ? rect : rect->twin, surface);
    records.emplace_back(front);
    // The twin is used because a hole must run opposite to its outer loop, and the candidate
    // itself runs the same way as this rectangle.
    add_inner_loop_both_sides(mesh, front, c->twin);
  }
}

std::pair<std::vector<FaceBoxRecord>, std::vector<FaceBoxRecord>> build_interface_faces(
    DequeMesh& mesh, const AnalyticalSurfaceData& surface1, const AnalyticalSurfaceData& surface0,
    const UnpairedIds& unpaired, const std::vector<Vec2d>& outline1,
    const std::vector<Vec2d>& outline0) {
  std::set<int> visited;
  std::pair<std::vector<LoopArea>, std::vector<LoopArea>> regions;
  // Both collectors must finish before faces are made, since a crossed loop found from one side
  // can be filed under the other side's regions.
  InterfaceLoopCollector side0(regions, mesh, unpaired.first, visited, 0);
  InterfaceLoopCollector side1(regions, mesh, unpaired.second, visited, 1);
  std::pair<std::vector<FaceBoxRecord>, std::vector<FaceBoxRecord>> out;
  out.first = faces_for_loops(regions.first, surface0, mesh);
  out.second = faces_for_loops(regions.second, surface1, mesh);
  place_candidate_holes(outline0, side0.candidate_holes(), regions.first, surface0, mesh, out.first,
                        0);
  place_candidate_holes(outline1, side1.candidate_holes(), regions.second, surface1, mesh,
                        out.second, 1);
  return out;
}

}  // namespace KestGeometry
