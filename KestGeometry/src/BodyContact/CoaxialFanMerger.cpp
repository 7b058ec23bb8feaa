/*
 * Merges two angular fans of cylinder generators by comparing one entry of each at a time, by
 * shared vertex first and by angle second. When one fan lacks an entry at the other's angle,
 * project_entry cuts a generator into its surface, inserts the entry and usually appends an
 * imprint segment; entries at one angle become a segment directly. resolve_near_coincident moves
 * mesh vertices so that nearly equal generators meet, or notes pairs that already do. The steps
 * share the mesh, the two copied fans and the caller's segment vector, and they hold list
 * positions across insertions, so inserting must not invalidate existing nodes.
 */
#include "KestGeometry/src/BodyContact/CoaxialFanMerger.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "KestGeometry/src/BodyContact/FanEdgeInsertion.h"
#include "KestGeometry/src/BodyContact/GeneratorLineMoves.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"

namespace KestGeometry {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = AngularEdgeFan::kTwoPi;
// Bounds the turn around a vertex, so damaged links that loop without coming back to the start end
// in false instead of running forever.
constexpr int kRingCap = 10000;

// Calls f for each half-edge leaving v (turning with h = h.prev.twin) until it answers true;
// false when the ring is broken or does not close.
template <typename F>
bool walk_ring(DequeHalfedge* start, F&& f) {
  if (start == nullptr) return false;
  DequeHalfedge* h = start;
  for (int i = 0; i < kRingCap; ++i) {
    // The callback runs before the links are checked, so the last half-edge before a gap is still
    // visited. True means either that the callback stopped or that the ring closed; callers that
    // must tell these apart keep a flag of their own.
    if (f(h)) return true;
    if (h->prev == nullptr || h->prev->twin == nullptr) return false;
    h = h->prev->twin;
    if (h == start) return true;
  }
  return false;
}

bool on_cylinder_face(const DequeHalfedge* h) {
  return h != nullptr && h->face != nullptr && h->face->surface_type == Cylinder;
}

// An edge of a cylinder face that is not a generator. A null half-edge gives false, so a missing
// twin can be passed in directly.
bool is_rung(const DequeHalfedge* h) { return on_cylinder_face(h) && !h->generator; }

// In a four-sided face prev.prev is the opposite side, so its twin is the matching half-edge in
// the face beyond. Missing links give null.
DequeHalfedge* two_back_twin(DequeHalfedge* h) {
  if (h == nullptr || h->prev == nullptr || h->prev->prev == nullptr) return nullptr;
  return h->prev->prev->twin;
}

// The same crossing as two_back_twin but by next links; in a four-sided face both reach the same
// half-edge, in other faces they can differ.
DequeHalfedge* two_on_twin(DequeHalfedge* h) {
  if (h == nullptr || h->next == nullptr || h->next->next == nullptr) return nullptr;
  return h->next->next->twin;
}

// d must have unit length because the projection is not divided by its square: with d = (2, 0, 0)
// the offset along the line would come out four times too long.
Vec3 foot_on_line(const Vec3& origin, const Vec3& d, const Vec3& p) {
  return origin + d * Vec3::dot(p - origin, d);
}

// The looked-for rung from a's vertex v towards b's ends; nullopt when none.
std::optional<bool> rung_at(DequeVertex* v, const DequeHalfedge& b) {
  if (v == nullptr) return std::nullopt;
  std::optional<bool> found;
  walk_ring(v->halfedge, [&](DequeHalfedge* r) {
    const DequeVertex* t = r->target_vertex();
    // The first half-edge that reaches an end of b settles the answer and stops the turn, even
    // when it is no rung. The result then holds false, while nullopt means that no edge led to b.
    if (t != nullptr && (t == b.origin || t == b.target_vertex())) {
      found = is_rung(r) || is_rung(r->twin);
      return true;
    }
    return false;
  });
  return found;
}

// Moves g's generator line through t when t lies within 0.001 of it; false (nothing moved)
// otherwise or when the move is refused.
bool move_line_through(DequeMesh& mesh, const Vec3& t, DequeHalfedge* g) {
  if (g == nullptr || g->origin == nullptr || g->face == nullptr) return false;
  // The distance is taken to the endless line, so t may lie beyond the ends of g.
  const Vec3 foot = foot_on_line(g->origin->position, g->direction(), t);
  if (foot.distance(t) > 0.001) return false;
  return move_generator_line(mesh, t, g, g->face->surface, true);
}

}  // namespace

// --- fan entry steps ---

DequeHalfedge* parallel_generator(const AngularEdgeFan::Entry& entry, const Vec3& axis) {
  DequeHalfedge* start = entry.halfedge();
  // An edge entry is returned as it is, without a test against the axis; only corners need the
  // search.
  if (!entry.is_corner() || start == nullptr) return start;
  DequeHalfedge* result = nullptr;
  walk_ring(start, [&](DequeHalfedge* h) {
    // The absolute value accepts both directions along the axis; 0.99999 allows a tilt of about
    // 0.26 degrees.
    if (std::fabs(Vec3::dot(h->direction(), axis)) <= 0.99999) return false;
    if (h->is_cylinder_generator()) {
      result = h;
    } else if (h->twin != nullptr && h->twin->is_cylinder_generator()) {
      result = h->twin;
    }
    // An axis-parallel edge with no generator on either side does not end the search; the turn
    // goes on to the next half-edge.
    return result != nullptr;
  });
  return result;
}

double next_angle(AngularEdgeFan& fan, AngularEdgeFan::Node s) {
  auto after = std::next(s);
  // Adding a full turn keeps the result above the angles before it: with the first entry at 0.2,
  // the entry after the last one counts as about 6.483.
  if (after == fan.entries().end()) return fan.entries().front().angle() + kTwoPi;
  // The wrapped flag is set when the walk arrives at an entry, so the successor of a wrapped entry
  // is lifted by a full turn here to stay comparable with s.
  return after->angle() + (s->is_wrapped() ? kTwoPi : 0.0);
}

void advance_entry(AngularEdgeFan& fan, AngularEdgeFan::Node& s) {
  AngularEdgeFan::List& list = fan.entries();
  // On the second round the flag has to be handed on before the next step reads it; entries at the
  // same vertex are not skipped here.
  if (s->is_wrapped()) {
    s = fan.next_entry(s);
    s->set_wrapped(true);
    return;
  }
  const DequeHalfedge* h = s->halfedge();
  auto after = std::next(s);
  if (h != nullptr && h->origin != nullptr && after != list.end() && after->halfedge() != nullptr) {
    const DequeHalfedge* e = after->halfedge();
    const int v = h->origin->id;
    const bool origin_same = e->origin != nullptr && e->origin->id == v;
    const bool target_same = e->target_vertex() != nullptr && e->target_vertex()->id == v;
    // A corner stands for its origin alone, so that must be the same vertex; an edge entry matches
    // with either end. On a match s moves here and again below, so from A with B at the same
    // vertex the walk lands on C.
    if (after->is_corner() ? origin_same : (origin_same || target_same)) s = after;
  }
  ++s;
  // This also catches the case where the skipped entry was the last one.
  if (s == list.end()) {
    s = list.begin();
    s->set_wrapped(true);
  }
}

std::pair<double, double> angle_interval(const AngularEdgeFan& fan, const DequeHalfedge& h) {
  const DequeVertex* t = h.target_vertex();
  if (h.origin == nullptr || t == nullptr || fan.surface() == nullptr) return {0.0, 0.0};
  double a = fan.point_angle(h.origin->position);
  double b = fan.point_angle(t->position);
  if (a > b) std::swap(a, b);
  // Ends at 0.1 and 6.2 differ by 6.1, more than pi, so the edge spans the zero angle and has no
  // usable ordered interval. The second test drops edges whose lower angle is practically a full
  // turn; with radius 2 that is less than 5e-6 below it.
  if (b - a > kPi || (kTwoPi - a) * fan.surface()->radius < 1e-5) return {0.0, 0.0};
  return {a, b};
}

AngularEdgeFan::Node insert_entry_for_halfedge(AngularEdgeFan& fan, DequeHalfedge* h) {
  AngularEdgeFan::List& list = fan.entries();
  // Looks for the entry on the far side of the face behind h, which is the neighbour that the new
  // entry has to precede.
  auto found = std::find_if(list.begin(), list.end(), [h](const AngularEdgeFan::Entry& e) {
    return two_back_twin(e.halfedge()) == h;
  });
  if (found == list.end()) return list.end();
  // The lower angle of h becomes the entry's angle; where angle_interval finds no usable interval
  // this is 0.
  const AngularEdgeFan::Entry entry(h, angle_interval(fan, *h).first,
                                    h->face != nullptr ? h->face->surface : -1, false);
  // The list stands for a circle, so a place before the first entry is the same as one after the
  // last, and the list keeps its first entry.
  return list.insert(found == list.begin() ? list.end() : found, entry);
}

// --- vertex moves of the pre-pass ---

bool align_to(DequeMesh& mesh, const DequeHalfedge& reference, DequeHalfedge& moved) {
  DequeVertex* origin = moved.origin;
  DequeVertex* target = moved.target_vertex();
  if (origin == nullptr || target == nullptr || reference.origin == nullptr) return false;
  const Vec3 old_origin = origin->position;
  const Vec3 old_target = target->position;
  // The reference line is copied before anything moves, since the two edges may share a vertex and
  // a move would then shift the line between the two projections.
  const Vec3 base = reference.origin->position;
  const Vec3 d = reference.direction();
  mesh.move_vertex(*origin, foot_on_line(base, d, old_origin));
  mesh.move_vertex(*target, foot_on_line(base, d, old_target));
  // Both ends must be in place first: the call compares edge lengths with the moved edge and tests
  // generators at their new positions.
  detach_drifted_generators(mesh, *origin, moved, reference.id);
  detach_drifted_generators(mesh, *target, moved, reference.id);
  if (vertex_move_keeps_surfaces(mesh, *origin, old_origin) &&
      vertex_move_keeps_surfaces(mesh, *target, old_target)) {
    return true;
  }
  mesh.move_vertex(*origin, old_origin);
  mesh.move_vertex(*target, old_target);
  return false;
}

// Expects v to be at its new position already and changes nothing itself; the caller undoes the
// move on false.
bool vertex_move_keeps_surfaces(DequeMesh& mesh, DequeVertex& v, const Vec3& old_position) {
  bool failed = false;
  const auto inconsistent_generator = [&mesh](const DequeHalfedge* h) {
    return on_cylinder_face(h) && h->generator && !mesh.is_consistent_cylinder_edge(*h);
  };
  const bool closed = walk_ring(v.halfedge, [&](DequeHalfedge* p) {
    const double length = p->length();
    const DequeVertex* t = p->target_vertex();
    if (length < 0.00099999999 && t != nullptr && old_position.distance(t->position) < 0.9 * length) {
      failed = true;
      return true;
    }
    const BrepSurfaceData* surface = mesh.surface_of(p->face);
    if (surface != nullptr) {
      // Stays 0 for surfaces other than planes and cylinders, so those pass the distance test.
      double off = 0.0;
      if (surface->type == Plane) {
        off = Vec3::dot(v.position - surface->origin, surface->axis);
      } else if (surface->type == Cylinder) {
        const Vec3 foot = foot_on_line(surface->origin, surface->axis, v.position);
        // Signed distance from the cylinder wall: negative inside, positive outside. The test
        // below takes its size.
        off = v.position.distance(foot) - surface->radius;
      }
      if (std::fabs(off) > 0.001) failed = true;
    }
    if (inconsistent_generator(p) || inconsistent_generator(p->twin)) failed = true;
    // The edge must stay in the plane of its flat face; 0.001 is a tilt of about 0.06 degrees. The
    // comparison with Cylinder relies on the order of the surface type values.
    if (p->face != nullptr && surface != nullptr && surface->type <= Cylinder &&
        std::fabs(Vec3::dot(p->face->normal, p->direction())) > 0.001) {
      failed = true;
    }
    return failed;
  });
  // A ring that does not close counts as a failure because some edges were not checked. Both tests
  // are needed, since walk_ring also answers true when the callback stops on a failure.
  return closed && !failed;
}

bool detach_drifted_generators(DequeMesh& mesh, DequeVertex& v, const DequeHalfedge& moved,
                               int reference_id) {
  const double moved_length = moved.length();
  std::vector<DequeFace*> faces;
  const auto drifted = [&mesh](const DequeHalfedge* h) {
    return h != nullptr && h->face != nullptr && h->generator &&
           !mesh.is_consistent_cylinder_edge(*h);
  };
  walk_ring(v.halfedge, [&](DequeHalfedge* p) {
    const DequeVertex* t = p->target_vertex();
    // False here means go on with the next edge, not failure; the walk is meant to see the whole
    // ring.
    if (t == nullptr || !t->ring_contains_halfedge(reference_id)) return false;
    const double length = p->length();
    // The moved edge is as long as itself and so is left out here, along with longer ones.
    if (length >= moved_length) return false;
    if (drifted(p)) faces.push_back(p->face);
    if (drifted(p->twin)) faces.push_back(p->twin->face);
    return false;
  });
  // Faces are detached after the walk, so the mesh is not changed while its links are being
  // followed.
  for (DequeFace* face : faces) face->detach_to_free_form_surface(mesh);
  return true;
}

bool shares_rung_with(const DequeHalfedge& a, const DequeHalfedge& b) {
  const std::optional<bool> at_origin = rung_at(a.origin, b);
  // A connecting edge that is no rung and no connecting edge at all are treated alike: the other
  // end of a is tried.
  if (at_origin.value_or(false)) return true;
  return rung_at(a.target_vertex(), b).value_or(false);
}

bool move_origin_onto_surface(DequeMesh& mesh, DequeHalfedge& h, const Vec3& p,
                              const AnalyticalSurfaceData& surface) {
  if (h.origin == nullptr) return false;
  Vec3 q = p;
  if (surface.type == Cylinder) {
    const Vec3 foot = foot_on_line(surface.origin, surface.axis, p);
    const Vec3 radial = p - foot;
    const double distance = radial.length();
    // A point on the axis has no radial direction, and the division below would blow up.
    if (distance < 1e-12) return false;
    // Scales the radial offset to the radius: a point 5.002 from the axis of a cylinder of radius
    // 5 is pulled in by 0.002. Surfaces that are neither cylinder nor plane leave p unchanged.
    q = foot + radial * (surface.radius / distance);
  } else if (surface.type == Plane) {
    q = p - surface.axis * Vec3::dot(p - surface.origin, surface.axis);
  }
  // Both refusals come before the move, so false leaves the mesh as it was.
  if (q.distance(h.origin->position) > h.length()) return false;
  if (!mesh.can_move_vertex_to(*h.origin, q, 0.00001)) return false;
  mesh.move_vertex(*h.origin, q);
  return true;
}

// --- the merger ---

CoaxialFanMerger::CoaxialFanMerger(const AngularEdgeFan& first, const AngularEdgeFan& second,
                                   DequeMesh& mesh, ContactSurfaceContext* context)
    : m_mesh(&mesh), m_frame(first.frame()), m_context(context) {
  m_fans.reserve(2);
  m_fans.push_back(first);
  m_fans.push_back(second);
  if (first.surface() != nullptr) m_axis = first.surface()->axis;
  // The 0.001 slack lets regions that merely touch count as overlapping: ranges 0..10 and
  // 10.0005..20 are valid, while a second range starting at 10.002 is not.
  m_valid = !first.entries().empty() && !second.entries().empty() &&
            first.min_axial() < second.max_axial() + 0.001 &&
            first.max_axial() > second.min_axial() - 0.001;
  // Without both surfaces the scale stays 0 and the angle differences scaled by it vanish.
  if (first.surface() != nullptr && second.surface() != nullptr) {
    m_arc_scale = first.surface()->radius + 0.5 * second.surface()->radius;
  }
}

// Compares the face's surface index with that of fan k, so a half-edge without a face gives false.
bool CoaxialFanMerger::on_fan_surface(const DequeHalfedge* h, int k) {
  const BrepSurfaceData* surface = fan(k).surface();
  return h != nullptr && h->face != nullptr && surface != nullptr &&
         h->face->surface == surface->index;
}

// A corner side needs the half-edges entering and leaving the vertex, an edge side just the one.
// The entry's half-edge must not be null.
void CoaxialFanMerger::set_side(ImprintSegment& segment, const AngularEdgeFan::Entry& entry,
                                int side) {
  DequeHalfedge* h = entry.halfedge();
  if (entry.is_corner()) {
    segment.set_side_from_corner(h->prev, h, side);
  } else {
    segment.set_side_from_edge(h, side);
  }
}

CoaxialFanMerger::StepKind CoaxialFanMerger::classify_step(Node p, Node q) {
  const DequeHalfedge* hp = p->halfedge();
  const DequeHalfedge* hq = q->halfedge();
  if (hp == nullptr || hq == nullptr) return StepKind::None;
  const auto is_end_of = [](const DequeVertex* v, const DequeHalfedge* e) {
    return v == e->origin || v == e->target_vertex();
  };
  // Shared vertices are tested before angles, so entries that meet in the mesh coincide however
  // far apart their angles are.
  bool same = false;
  if (p->is_corner() && q->is_corner()) {
    same = hp->origin == hq->origin;
  } else if (p->is_corner()) {
    same = is_end_of(hp->origin, hq);
  } else if (q->is_corner()) {
    same = is_end_of(hq->origin, hp);
  } else {
    same = hp->shares_endpoint(*hq);
  }
  if (same) return StepKind::Coincident;
  const double d = p->angle();
  const double c = q->angle();
  const double s = m_arc_scale;
  // Compares arc lengths, not bare angles: with a scale of 15, angles 1.0002 and 1.0 lie 0.003
  // apart, so the first is ahead and its fan lacks an entry at q's angle.
  if ((d - c) * s > 0.001) return StepKind::FirstAhead;
  if ((c - d) * s > 0.001) return StepKind::SecondAhead;
  // Within the tolerance q may still belong to the entry after p. With p at 1.0, q at 1.00005 and
  // the next entry at 1.00006, q is nearer to that one, so the second counts as ahead.
  if (d < c) {
    const double n = next_angle(fan(0), p);
    if (n >= 0.0 && c - d > std::fabs(n - c)) return StepKind::SecondAhead;
  }
  if (c < d) {
    const double n = next_angle(fan(1), q);
    if (n >= 0.0 && d - c > std::fabs(n - d)) return StepKind::FirstAhead;
  }
  // Two edges joined by a rung are separate generators despite their close angles, so they must
  // not be taken as one.
  if (!p->is_corner() && !q->is_corner() && shares_rung_with(*hp, *hq)) return StepKind::None;
  return StepKind::Coincident;
}

std::optional<CoaxialFanMerger::Node> CoaxialFanMerger::entry_at_angle(Node p, int k) {
  AngularEdgeFan& target = fan(k);
  const int other = 1 - k;
  AngularEdgeFan::List& list = target.entries();
  if (list.empty()) return std::nullopt;
  const double angle = p->angle();
  Node x = std::find_if(list.begin(), list.end(),
                        [angle](const AngularEdgeFan::Entry& e) { return e.raw_angle() >= angle; });
  // Every entry lies below the angle: the next entry in circular order is the first, and the
  // new entry closes the list after the last.
  const bool wrapped = x == list.end();
  if (wrapped) x = list.begin();
  // w is the circular predecessor of x. With entries at 0.5, 2 and 4, angle 3 gives x = 4 and w =
  // 2; angle 5 gives x = 0.5 and w = 4, with the new entry going to the end.
  const Node w = x == list.begin() ? std::prev(list.end()) : std::prev(x);
  const Node before = wrapped ? list.end() : x;
  DequeHalfedge* h = x->halfedge();
  if (h == nullptr) return std::nullopt;
  // Crossing the face of x leads straight to w, so no edge lies between them yet and one has to be
  // cut.
  if (w->halfedge() != nullptr && two_on_twin(h) == w->halfedge()) {
    DequeHalfedge* g = insert_fan_generator_edge(*m_mesh, m_frame, *x, *p, *target.surface(),
                                                 m_touched_faces, m_context,
                                                 fan(other).surface()->index, m_insert_switch);
    if (g == nullptr) return std::nullopt;
    return list.insert(before, AngularEdgeFan::Entry(g, p->raw_angle(),
                                                     g->face != nullptr ? g->face->surface : -1,
                                                     false));
  }
  // Otherwise an edge not listed in the fan already lies next to x; it is used if its angle fits,
  // and nothing is cut.
  DequeHalfedge* g = two_on_twin(h);
  if (g == nullptr) return std::nullopt;
  const double first = angle_interval(target, *g).first;
  double gap = std::fabs(first - p->raw_angle());
  // Takes the shorter way round, so angles just above 0 and just below a full turn count as close.
  gap = std::min(gap, kTwoPi - gap);
  if (gap > 1e-5) return std::nullopt;
  return list.insert(
      before, AngularEdgeFan::Entry(g, first, g->face != nullptr ? g->face->surface : -1, false));
}

std::pair<CoaxialFanMerger::Node, int> CoaxialFanMerger::find_parallel_new_generator(
    DequeHalfedge* h, int first_index) {
  if (h == nullptr || !h->generator) return {fan(0).entries().end(), -1};
  const Vec3 d = h->direction();
  const DequeFace* own = h->face;
  const DequeFace* across = h->face_across();
  // The end is fixed before the loop; with first_index set to the count before a cut, the scan
  // covers just the half-edges made by that cut.
  const int count = static_cast<int>(m_mesh->m_halfedges.size());
  for (int i = std::max(first_index, 0); i < count; ++i) {
    DequeHalfedge* g = &m_mesh->m_halfedges[static_cast<std::size_t>(i)];
    if (m_mesh->is_halfedge_deleted(g) || g->face == nullptr) continue;
    if (g->face == own || g->face == across) continue;
    // No absolute value here: a half-edge running the opposite way, such as a twin, is passed
    // over.
    if (Vec3::dot(g->direction(), d) <= 0.999) continue;
    for (int k = 0; k < 2; ++k) {
      if (!on_fan_surface(g, k)) continue;
      // A successful search has already changed fan k, since the entry is inserted here. A
      // half-edge without a matching neighbour in the fan inserts nothing and the search goes on.
      const Node n = insert_entry_for_halfedge(fan(k), g);
      if (n != fan(k).entries().end()) return {n, k};
    }
  }
  return {fan(0).entries().end(), -1};
}

void CoaxialFanMerger::emit_coincident(std::vector<ImprintSegment>& segments, Node p, Node q) {
  if (!on_fan_surface(p->halfedge(), 0) || !on_fan_surface(q->halfedge(), 1)) return;
  double a = q->angle();
  double b = p->angle();
  // Turns both angles by half a circle when zero lies between them: 0.0001 and 6.2831 become about
  // 3.1417 and 3.1415, which pass the test below.
  if (std::fabs(b - a) > kPi) {
    a += kPi;
    b += kPi;
    if (a >= kTwoPi) a -= kTwoPi;
    if (b >= kTwoPi) b -= kTwoPi;
  }
  if (std::fabs(a - b) > 0.001) return;
  ImprintSegment segment(*m_mesh, m_frame, m_axis);
  set_side(segment, *p, 0);
  set_side(segment, *q, 1);
  segments.push_back(segment);
}

bool CoaxialFanMerger::project_entry(int k, Node p, Node q, std::vector<ImprintSegment>& segments,
                                     bool first) {
  AngularEdgeFan& target = fan(k);
  // Must be read before the insertion, because it marks where the new half-edges begin.
  const int count = static_cast<int>(m_mesh->m_halfedges.size());
  DequeHalfedge* g = insert_fan_generator_edge(*m_mesh, m_frame, *p, *q, *target.surface(),
                                               m_touched_faces, m_context,
                                               fan(1 - k).surface()->index, m_insert_switch);
  if (g == nullptr) return false;
  AngularEdgeFan::List& list = target.entries();
  // When p is the first entry but lies below q, the walk has passed the end of the list: with p at
  // 0.1 and q at 6.0 the new entry belongs after the last one.
  const bool to_end = p == list.begin() && p->angle() < q->angle();
  const AngularEdgeFan::Entry entry(g, q->raw_angle(), g->face != nullptr ? g->face->surface : -1,
                                    false);
  list.insert(to_end ? list.end() : p, entry);
  if (g->face != nullptr) target.surface()->faces.insert(g->face->id);
  // The cut may have made a second parallel generator in another face. A segment already emitted
  // over that face then has to be split there, or it would run across the new edge.
  const auto [found, j] = find_parallel_new_generator(g, count);
  if (j >= 0 && !split_segment_at(found, j, segments)) return false;
  // The cut and its fan entry remain in these cases; just the segment is left out.
  if (q->is_marked() || first) return true;
  ImprintSegment segment(*m_mesh, m_frame, m_axis);
  segment.set_side_from_edge(g, k);
  set_side(segment, *q, 1 - k);
  segments.push_back(segment);
  return true;
}

bool CoaxialFanMerger::split_segment_at(Node e, int k, std::vector<ImprintSegment>& segments) {
  DequeHalfedge* h = e->halfedge();
  auto hit = std::find_if(segments.begin(), segments.end(), [&](const ImprintSegment& s) {
    return s.side_touches_face(k, h);
  });
  // No segment touches the face yet, so there is nothing to split, which counts as success.
  if (hit == segments.end()) return true;
  const auto index = static_cast<std::size_t>(std::distance(segments.begin(), hit));
  // Obtained before a segment is altered, so a failure leaves the segments as they were.
  const std::optional<Node> counterpart = entry_at_angle(e, 1 - k);
  if (!counterpart) return false;
  DequeHalfedge* c = (*counterpart)->halfedge();
  segments[index].set_side_spans(k, h);
  segments[index].set_side_spans(1 - k, c);
  ImprintSegment after(*m_mesh, m_frame, m_axis);
  after.set_side_from_edge(h, k);
  after.set_side_from_edge(c, 1 - k);
  // The new part goes directly behind the one it was split from, which keeps the segments in
  // walking order.
  segments.insert(segments.begin() + static_cast<std::ptrdiff_t>(index) + 1, after);
  return true;
}

bool CoaxialFanMerger::handle_step(Node p, Node q, std::vector<ImprintSegment>& segments) {
  const StepKind kind = classify_step(p, q);
  const bool both_wrapped = p->is_wrapped() && q->is_wrapped();
  if (kind == StepKind::FirstAhead && !p->is_marked()) {
    if (!project_entry(0, p, q, segments, false)) return false;
    // The new entry has taken care of q, so p is tried against the entry after q; emit_coincident
    // adds nothing unless their angles agree. The is_last test keeps the list's end from being
    // dereferenced.
    if (both_wrapped && !is_last(1, q)) emit_coincident(segments, p, std::next(q));
  } else if (kind == StepKind::SecondAhead && !q->is_marked()) {
    if (!project_entry(1, q, p, segments, false)) return false;
    if (both_wrapped && !is_last(0, p)) emit_coincident(segments, std::next(p), q);
  }
  return true;
}

bool CoaxialFanMerger::handle_first_step(Node p, Node q, std::vector<ImprintSegment>& segments,
                                         bool& first) {
  const StepKind kind = classify_step(p, q);
  const bool both_wrapped = p->is_wrapped() && q->is_wrapped();
  if (kind == StepKind::FirstAhead && !p->is_marked()) {
    if (!project_entry(0, p, q, segments, first)) return false;
    if (both_wrapped && !is_last(1, q) && !std::next(q)->is_marked()) {
      emit_coincident(segments, p, std::next(q));
    }
    // Cleared only after a projection, so steps that cut nothing leave the next one still counting
    // as the first.
    first = false;
    return true;
  }
  if (kind == StepKind::SecondAhead && !q->is_marked()) {
    if (!project_entry(1, q, p, segments, first)) return false;
    if (both_wrapped && !is_last(0, p) && !std::next(p)->is_marked()) {
      emit_coincident(segments, std::next(p), q);
    }
    first = false;
    return true;
  }
  if (both_wrapped && !p->is_marked() && !q->is_marked()) emit_coincident(segments, p, q);
  return true;
}

bool CoaxialFanMerger::resolve_near_coincident() {
  AngularEdgeFan& fan0 = fan(0);
  AngularEdgeFan& fan1 = fan(1);
  if (fan0.entries().empty() || fan1.entries().empty()) return true;
  for (Node x = fan0.entries().begin(); x != fan0.entries().end(); ++x) {
    const Node y = fan1.nearest_entry(x->angle());
    const Node back = fan0.nearest_entry(y->angle());
    // Pairs must be nearest to each other both ways: with 0.10 and 0.13 in the first fan and 0.12
    // in the second, 0.12 goes with 0.13 and 0.10 is skipped.
    if (back->halfedge() != x->halfedge()) continue;
    if (x->halfedge() == nullptr || y->halfedge() == nullptr) continue;
    if (shares_rung_with(*x->halfedge(), *y->halfedge())) continue;
    double l = y->angle();
    double m = x->angle();
    // Lifts the smaller angle by a full turn when zero lies between them, so 0.1 against 6.2 is
    // compared as 6.383 and counts as ahead.
    if (std::fabs(m - l) > kPi) (m < l ? m : l) += kTwoPi;
    const int order = (m - l) * m_arc_scale > 1e-10 ? 1 : ((l - m) * m_arc_scale > 1e-10 ? 2 : 0);
    if (order == 0) continue;
    if (order == 1 && x->is_marked() && fan1.next_entry(y)->is_marked()) continue;
    if (order == 2 && y->is_marked() && fan0.next_entry(x)->is_marked()) continue;
    const PairOutcome outcome = pair_coincident_generators(x, y);
    if (!outcome.ok) return false;
    if (outcome.handled) continue;
    const double gap = std::fabs(x->angle() - y->angle());
    // The fallback needs two edges within 0.01 of each other in angle; the upper bound is a full
    // turn less 0.01, for pairs on both sides of zero.
    if (x->is_corner() || y->is_corner() || (gap > 0.01 && gap < 6.2731853071795864)) continue;
    DequeHalfedge* h = x->halfedge();
    DequeHalfedge* i = y->halfedge();
    // After the swap h has the smaller arc length, so the other edge is moved onto its line first;
    // the reverse is tried only when that move was undone.
    if (m_mesh->edge_arc_length_on_cylinder(*i) < m_mesh->edge_arc_length_on_cylinder(*h)) {
      std::swap(h, i);
    }
    if (!align_to(*m_mesh, *h, *i)) align_to(*m_mesh, *i, *h);
  }
  return true;
}

CoaxialFanMerger::PairOutcome CoaxialFanMerger::pair_coincident_generators(Node x, Node y) {
  DequeHalfedge* r = parallel_generator(*x, m_axis);
  DequeHalfedge* s = parallel_generator(*y, m_axis);
  DequeHalfedge* hx = x->halfedge();
  DequeHalfedge* hy = y->halfedge();
  if (r != nullptr && s != nullptr) {
    const DequeVertex* rt = r->target_vertex();
    const DequeVertex* st = s->target_vertex();
    // Head meets tail at both ends, so the two half-edges run in opposite directions along the
    // same stretch.
    const bool same_edge = rt != nullptr && st != nullptr &&
                           rt->position.distance(s->origin->position) <= 1e-10 &&
                           r->origin->position.distance(st->position) <= 1e-10;
    if (same_edge || r->shares_endpoint(*s)) {
      // Pairs that already meet are noted without moving a vertex; those brought together by a
      // move below are not added.
      m_pairs.emplace_back(x, y);
      return {true, true};
    }
    // One generator line onto the other: the second's onto the first's, else the reverse.
    if (move_line_through(*m_mesh, r->origin->position, s)) return {true, true};
    // The first value is whether the pair was handled, so a refused move passes it on to the
    // caller's align_to fallback.
    return {move_line_through(*m_mesh, s->origin->position, r), true};
  }
  if (hx == nullptr || hy == nullptr || hx->origin == nullptr || hy->origin == nullptr) {
    return {false, true};
  }
  // Only x has a generator: the vertex of y is moved first, and the line of x only when that is
  // refused.
  if (r != nullptr) {
    if (move_origin_onto_surface(*m_mesh, *hy, hx->origin->position, *fan(1).surface())) {
      return {true, true};
    }
    return {move_line_through(*m_mesh, hy->origin->position, r), true};
  }
  // x has no generator here, so its vertex is the first choice to move; the line of y, or else the
  // vertex of y, follows.
  if (move_origin_onto_surface(*m_mesh, *hx, hy->origin->position, *fan(0).surface())) {
    return {true, true};
  }
  if (s != nullptr) {
    return {move_line_through(*m_mesh, hx->origin->position, s), true};
  }
  return {move_origin_onto_surface(*m_mesh, *hy, hx->origin->position, *fan(1).surface()), true};
}

}  // namespace KestGeometry
