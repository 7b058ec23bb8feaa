// Strip walks across cylinder faces and the collapse of narrow strips.

#include "KestGeometry/src/BodyContact/CylinderStripWalker.h"

#include <algorithm>
#include <cmath>

#include "KestGeometry/src/BodyContact/CylinderServices.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"
#include "foundation/math/IndexRange.h"

namespace KestGeometry {

using KestUtil::in_range;

namespace {

bool is_cylinder_triangle(const DequeFace* face) {
  return is_cylinder_face(face) && face->is_triangle();
}

// Outgoing half-edges of v (prev-twin from its outgoing half-edge), in ring order; a ring
// that does not close gives what was met.
std::vector<DequeHalfedge*> ring_of(const DequeVertex& v) {
  std::vector<DequeHalfedge*> ring;
  walk_ring(v.halfedge, kLoneRingStepCap, [&](DequeHalfedge& p) { ring.push_back(&p); });
  return ring;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Free functions

std::pair<DequeHalfedge*, bool> opposite_strip_edge(DequeHalfedge* h) {
  // A null edge with true means the strip ends here normally; a null edge with false means the
  // face cannot be crossed, and the walk that asked becomes invalid.
  if (h == nullptr || !is_cylinder_face(h->face) || h->generator) return {nullptr, true};
  if (h->next == nullptr || h->prev == nullptr) return {nullptr, false};
  const int count = h->face->loop_length();
  // In a triangle one of the other two edges must be a generator, and the remaining one is the far
  // rung: with h->next a generator the answer is h->prev. Without a generator the strip ends.
  if (count == 3) {
    if (h->next->generator) return {h->prev, true};
    if (h->prev->generator) return {h->next, true};
    return {nullptr, true};
  }
  // Going two steps forward and two steps back must reach the same edge, which confirms a loop of
  // four. A generator opposite h, or a longer loop, is a failure.
  if (count >= 1 && count <= 4) {
    DequeHalfedge* across = h->next->next;
    if (across != nullptr && !across->generator && h->prev->prev == across) return {across, true};
  }
  return {nullptr, false};
}

// Largest gap between the chord from a to b and the arc it replaces, measured from the angle
// between the radial directions, so an axial offset does not count. An end point more than about
// 0.001 off the cylinder makes the larger offset the answer instead.
double cylinder_chord_sagitta(const Vec3& a, const Vec3& b, const AnalyticalSurfaceData& surface) {
  if (surface.type != Cylinder) return 0.0;
  const auto [ra, off_a] = radial_offset(a, surface);
  const auto [rb, off_b] = radial_offset(b, surface);
  if (off_a > 0.00099999999 || off_b > 0.00099999999) return std::max(off_a, off_b);
  // Rounding can push the dot product past 1 or below -1, and the latter would put a negative
  // number under the root. At 90 degrees and radius 10, c is 0, the half-angle cosine is 0.7071
  // and the result is about 2.93.
  const double c = std::clamp(Vec3::dot(ra, rb), -1.0, 1.0);
  return (1.0 - std::sqrt((c + 1.0) * 0.5)) * surface.radius;
}

// ---------------------------------------------------------------------------------------
// Walk

CylinderStripWalker::CylinderStripWalker(DequeHalfedge* start, DequeMesh* mesh, std::uint8_t mode)
    : m_mesh(mesh), m_mode(mode) {
  if (mesh == nullptr || start == nullptr || start->generator || !is_cylinder_face(start->face)) {
    m_valid = 0;
    return;
  }
  m_first = append(start);
  if (!walk_from(m_first)) {
    m_valid = 0;
    return;
  }
  // Partner strips are followed breadth first. A rung can be queued more than once before it is
  // held, so a held one only gets the neighbour links, and just a new one starts another walk.
  while (!m_pending.empty()) {
    const PendingLink link = m_pending.front();
    m_pending.pop();
    if (Element* x = held(link.partner)) {
      x->neighbours.push_back(link.element);
      link.element->neighbours.push_back(x);
      continue;
    }
    Element* n = append(link.partner);
    n->neighbours.push_back(link.element);
    link.element->neighbours.push_back(n);
    if (!walk_from(n)) {
      m_valid = 0;
      return;
    }
  }
  // Sides are judged last because the tests need the elements and generator ids of all the strips.
  validate_sides();
}

std::pair<CylinderStripWalker::Element*, bool> CylinderStripWalker::first_element_if_valid() const {
  Element* e = is_valid() ? m_first : nullptr;
  return {e, e != nullptr && e->forward != nullptr};
}

bool CylinderStripWalker::side_allowed(int side) const {
  if (side == 0) return m_side0_allowed != 0;
  if (side == 1) return m_side1_allowed != 0;
  return false;
}

// Any other value gives 2, which side_allowed refuses, so an unknown side leads to no collapse.
int CylinderStripWalker::other_side(int side) {
  if (side == 0) return 1;
  if (side == 1) return 0;
  return 2;
}

void CylinderStripWalker::mark_elements_in(const std::unordered_set<int>& halfedge_ids) {
  for (Element& e : m_elements) {
    if (halfedge_ids.count(e.halfedge->id) != 0) e.visited = 1;
  }
}

CylinderStripWalker::Element* CylinderStripWalker::append(DequeHalfedge* h) {
  // Elements point at each other and m_first points at one, so the container must keep addresses
  // valid while it grows.
  m_elements.emplace_back();
  m_elements.back().halfedge = h;
  return &m_elements.back();
}

CylinderStripWalker::Element* CylinderStripWalker::held(const DequeHalfedge* h) {
  if (h == nullptr) return nullptr;
  for (Element& e : m_elements) {
    // Only this half of the edge counts as held, not its twin; walk_backward therefore asks for
    // the twin explicitly.
    if (e.halfedge->id == h->id) return &e;
  }
  return nullptr;
}

bool CylinderStripWalker::face_in_strip(const DequeHalfedge* x) const {
  if (x == nullptr || x->face == nullptr || x->face->first == nullptr) return false;
  std::set<int> loop;
  x->face->first->collect_loop_ids(loop);
  for (const Element& e : m_elements) {
    if (loop.count(e.halfedge->id) != 0) return true;
  }
  return false;
}

// Moves h across its face to the far rung, seen from the face beyond. A null h with true is a
// normal end; false means the face could not be crossed.
bool CylinderStripWalker::step_across(DequeHalfedge*& h) {
  const auto [o, ok] = opposite_strip_edge(h);
  if (!ok) return false;
  if (o == nullptr || o->twin == nullptr) {
    h = nullptr;
    return true;
  }
  DequeHalfedge* r = o->twin;
  h = r;
  // Returning a held rung lets walk_forward recognise a closed ring.
  if (held(r) != nullptr) return true;
  DequeHalfedge* s = r->next;
  // The face beyond is refused when one of its side edges is an already collected generator and
  // the face across that edge is not in the strip. Collected ids include twins on adjoining
  // cylinder faces, so the walk does not run into a neighbouring column.
  const auto leaves = [&](const DequeHalfedge* x) {
    return x == nullptr || m_generator_ids.count(x->id) == 0 || face_in_strip(x->twin);
  };
  if (leaves(s) && leaves(r->prev)) return true;
  h = nullptr;
  return true;
}

// Returns 0 at an open end, 1 when the strip closes on itself and 2 on failure. At an open end the
// last element is a rung whose half-edge looks away from the strip: two quads entered from their
// near end give three elements. Other methods recognise that element by its missing forward link.
int CylinderStripWalker::walk_forward(Element* e) {
  Element* last = e;
  DequeHalfedge* h = e->halfedge;
  // Every step appends an element or ends; the half-edge count bounds the walk.
  for (std::size_t n = 0; n <= m_mesh->m_halfedges.size(); ++n) {
    if (!step_across(h)) return 2;
    if (h == nullptr) return 0;
    if (held(h) != nullptr) {
      last->forward = e;
      e->backward = last;
      return 1;
    }
    Element* next = append(h);
    collect_generators(h);
    last->forward = next;
    next->backward = last;
    link_partners(next);
    last = next;
  }
  return 2;
}

// Extends an open strip the other way, starting in the face across e.
bool CylinderStripWalker::walk_backward(Element* e) {
  collect_generators(e->halfedge);
  collect_generators(e->halfedge->twin);
  Element* current = e;
  DequeHalfedge* h = e->halfedge->twin;
  if (h == nullptr) return true;
  for (std::size_t n = 0; n <= m_mesh->m_halfedges.size(); ++n) {
    if (!step_across(h)) return false;
    if (h == nullptr || h->twin == nullptr || held(h->twin) != nullptr) return true;
    // The twin is stored, not h, so that all elements point the same way and `origin` means the
    // same side of the strip on each of them.
    Element* before = append(h->twin);
    before->forward = current;
    current->backward = before;
    collect_generators(h);
    link_partners(before);
    current = before;
  }
  return false;
}

bool CylinderStripWalker::walk_from(Element* e) {
  collect_generators(e->halfedge);
  const int forward = walk_forward(e);
  if (forward == 2) return false;
  // This has to follow the forward walk because link_partners reads e->forward. A closed ring
  // already holds all its rungs, so it needs no backward walk.
  link_partners(e);
  if (forward == 1) return true;
  return walk_backward(e);
}

void CylinderStripWalker::collect(const DequeHalfedge* x) {
  if (x == nullptr || !x->generator) return;
  m_generator_ids.insert(x->id);
  const DequeHalfedge* t = x->twin;
  // When the twin is a generator too and the edge is not sharp, both halves are recorded, so later
  // tests by id find the edge from either face.
  if (t != nullptr && t->is_cylinder_generator() && !x->is_sharp_edge(-0.9999)) {
    m_generator_ids.insert(t->id);
  }
}

void CylinderStripWalker::collect_generators(const DequeHalfedge* g) {
  if (g == nullptr || !is_cylinder_face(g->face)) return;
  collect(g->next);
  collect(g->prev);
}

bool CylinderStripWalker::queueable_partner_rung(const DequeHalfedge* x) {
  return x != nullptr && is_cylinder_face(x->face) && !x->generator && held(x) == nullptr;
}

// Queues the rungs of partner strips by several routes, then notes whether foreign generators meet
// the ends of this rung.
void CylinderStripWalker::link_partners(Element* e) {
  DequeHalfedge* h = e->halfedge;
  if (is_cylinder_face(h->face) && !h->generator) {
    // The partner of a rung inside the strip is crossed once, and the rung on the far side of its
    // face is queued.
    if (DequeHalfedge* q = m_mesh->partner_halfedge(*h)) {
      const auto [o, ok] = opposite_strip_edge(q);
      if (ok && o != nullptr && held(o) == nullptr) m_pending.push({e, o, 2});
    }
  }
  if (is_cylinder_face(h->face)) {
    // At an end of the strip the partner is looked up from the half-edge outside the cylinder, so
    // it is that partner's twin which may lie on the other cylinder; queueable_partner_rung checks
    // this.
    if (h->twin != nullptr && !is_cylinder_face(h->twin->face)) {
      DequeHalfedge* x = m_mesh->partner_halfedge(*h->twin);
      if (x != nullptr && queueable_partner_rung(x->twin)) m_pending.push({e, x->twin, 2});
    }
  } else if (h->related.size() == 1) {
    const int id = *h->related.begin();
    if (in_range(id, m_mesh->m_halfedges.size())) {
      DequeHalfedge* x = &m_mesh->m_halfedges[static_cast<std::size_t>(id)];
      if (queueable_partner_rung(x->twin)) m_pending.push({e, x->twin, 2});
    }
  }
  if (Element* f = e->forward; f != nullptr && !is_cylinder_face(f->halfedge->face)) {
    DequeHalfedge* x = m_mesh->partner_halfedge(*f->halfedge);
    if (x != nullptr && queueable_partner_rung(x->twin)) m_pending.push({f, x->twin, 2});
  }
  if (is_cylinder_triangle(h->face)) return;
  const auto generator_around = [](const DequeHalfedge* own) {
    if (own == nullptr || own->origin == nullptr) return false;
    // These two are the outgoing edges right beside the rung at its origin, where the strip's own
    // generators run. Any other generator meeting the vertex counts.
    const DequeHalfedge* left = own->prev != nullptr ? own->prev->twin : nullptr;
    const DequeHalfedge* right = own->twin != nullptr ? own->twin->next : nullptr;
    for (const DequeHalfedge* p : ring_of(*own->origin)) {
      if (p == own || p == left || p == right) continue;
      if (p->is_cylinder_generator()) return true;
      if (p->twin != nullptr && p->twin->is_cylinder_generator()) return true;
    }
    return false;
  };
  // The flags hold for the whole strip: one such vertex makes validate_sides bar that side for all
  // rungs.
  if (generator_around(h)) m_origin_side_generator = 1;
  if (generator_around(h->twin)) m_target_side_generator = 1;
}

// ---------------------------------------------------------------------------------------
// Side validation

bool CylinderStripWalker::next_to_strip(const DequeHalfedge* p) const {
  if (p == nullptr) return false;
  for (const Element& e : m_elements) {
    if (e.halfedge == p->prev || e.halfedge == p->next) return true;
  }
  return false;
}

// Whether v can move along the unit direction d to `kept` without pulling an outside generator or
// tilting the faces around it too far.
bool CylinderStripWalker::ring_test(const DequeVertex& v, const Vec3& d, const Vec3& kept) const {
  for (const DequeHalfedge* p : ring_of(v)) {
    const DequeHalfedge* t = p->twin;
    if (is_cylinder_face(p->face) && p->generator && (t == nullptr || !t->generator) &&
        !next_to_strip(p)) {
      return false;
    }
    if (!p->generator && t != nullptr && t->is_cylinder_generator() && !next_to_strip(t)) {
      return false;
    }
    if (p->face == nullptr) continue;
    const Vec3 n = p->surface_normal_at_origin(*m_mesh);
    const double along = std::fabs(Vec3::dot(n, d));
    const int type = p->face->surface_type;
    // The dot product is the sine of the angle between the move and the face: 0.5 allows 30
    // degrees on a plane, 0.9 about 64 on a cylinder.
    const double limit = type == Plane ? 0.5 : (type == Cylinder ? 0.9 : 0.8);
    if (along > limit) return false;
    // The new position may leave the tangent plane by 0.02 at most. On a plane with a dot product
    // of 0.4, a rung of 0.03 shifts by 0.012 and passes, while one of 0.1 shifts by 0.04 and
    // fails. Degenerate faces are exempt, as their normal says little.
    if (!p->face->is_degenerate(0.02) && std::fabs(Vec3::dot(kept - v.position, n)) > 0.02) {
      return false;
    }
  }
  return true;
}

// Looks around v and its partner vertices for an edge flagged as generator on one half only;
// outgoing halves in m_generator_ids are passed over.
bool CylinderStripWalker::blocked_by_generators(DequeVertex& v) const {
  std::vector<const DequeVertex*> group{&v};
  for (int id : m_mesh->partner_vertices(v)) {
    if (in_range(id, m_mesh->m_vertices.size())) {
      group.push_back(&m_mesh->m_vertices[static_cast<std::size_t>(id)]);
    }
  }
  for (const DequeVertex* member : group) {
    for (const DequeHalfedge* p : ring_of(*member)) {
      if (m_generator_ids.count(p->id) != 0) continue;
      const DequeHalfedge* t = p->twin;
      if (p->is_cylinder_generator() && t != nullptr && !t->generator) return true;
      if (t != nullptr && t->is_cylinder_generator() && !p->generator) return true;
    }
  }
  return false;
}

// Moving v reshapes the faces around it, so one that already has a partner face blocks the move.
// The two faces beside h are exempt because they lose that edge in the collapse.
bool CylinderStripWalker::partner_face_around(const DequeVertex& v, const DequeHalfedge& h) const {
  const DequeFace* beside_a = h.face;
  const DequeFace* beside_b = h.face_across();
  for (const DequeHalfedge* p : ring_of(v)) {
    if (p->face == nullptr || p->face == beside_a || p->face == beside_b) continue;
    if (p->face->partner >= 0) return true;
  }
  return false;
}

bool CylinderStripWalker::seam_test(int side) const {
  for (const Element& e : m_elements) {
    const DequeHalfedge* h = e.halfedge;
    const DequeHalfedge* x = nullptr;
    if (side == 0) {
      // Picks the strip's side edge at the rung's origin. An element without a forward link looks
      // away from the strip, so the edge is taken from the face of its twin; side 1 does the same
      // at the target.
      x = e.forward != nullptr ? h->prev : (h->twin != nullptr ? h->twin->next : nullptr);
    } else {
      x = e.forward != nullptr ? h->next : (h->twin != nullptr ? h->twin->prev : nullptr);
    }
    if (x == nullptr || x->face == nullptr || x->twin == nullptr || x->twin->face == nullptr) {
      continue;
    }
    const int a = x->face->surface;
    const int b = x->twin->face->surface;
    // A side edge between different surfaces is a border that the collapse would shift. That is
    // accepted only when both are the same cylinder.
    if (a == b) continue;
    const BrepSurfaceData* sa = m_mesh->surface_at(a);
    const BrepSurfaceData* sb = m_mesh->surface_at(b);
    if (sa == nullptr || sb == nullptr || !sa->is_same_cylinder(*sb)) return false;
  }
  return true;
}

bool CylinderStripWalker::foreign_generators(DequeVertex& v, const Vec3& d) const {
  std::vector<const DequeVertex*> group{&v};
  for (int id : m_mesh->partner_vertices(v)) {
    if (in_range(id, m_mesh->m_vertices.size())) {
      group.push_back(&m_mesh->m_vertices[static_cast<std::size_t>(id)]);
    }
  }
  std::set<int> foreign;
  for (const DequeVertex* member : group) {
    for (const DequeHalfedge* p : ring_of(*member)) {
      // A generator parallel to the move stays on its own line and is no obstacle.
      if (std::fabs(Vec3::dot(p->direction(), d)) >= 0.99999) continue;
      if (p->is_cylinder_generator()) foreign.insert(p->id);
      if (p->twin != nullptr && p->twin->is_cylinder_generator()) foreign.insert(p->twin->id);
    }
  }
  // The strip's own generators are removed afterwards; whatever remains would be bent by the move.
  for (const Element& e : m_elements) {
    for (const DequeHalfedge* x : {e.halfedge->prev, e.halfedge->next}) {
      if (x == nullptr) continue;
      foreign.erase(x->id);
      if (x->twin != nullptr) foreign.erase(x->twin->id);
    }
  }
  return !foreign.empty();
}

// Bars the sides that must not be removed: side 0 stands for moving the origins onto the targets,
// side 1 for the reverse. A single failing rung bars its side for the whole strip, because the
// collapse takes all rungs together.
void CylinderStripWalker::validate_sides() {
  for (const Element& e : m_elements) {
    DequeHalfedge* h = e.halfedge;
    DequeVertex* origin = h->origin;
    DequeVertex* target = h->target_vertex();
    if (origin == nullptr || target == nullptr || h->twin == nullptr) {
      m_side0_allowed = m_side1_allowed = 0;
      continue;
    }
    const Vec3 d = h->direction();
    if (is_cylinder_face(h->face)) {
      const BrepSurfaceData* s = m_mesh->surface_at(h->face->surface);
      // A rung almost parallel to the axis runs along the cylinder instead of across it, so
      // neither side can go.
      if (s != nullptr && std::fabs(Vec3::dot(d, s->axis)) > 0.99999) {
        m_side0_allowed = m_side1_allowed = 0;
      }
    }
    if (!ring_test(*origin, d, target->position) || blocked_by_generators(*origin) ||
        partner_face_around(*origin, *h) || h->has_duplicate_in_ring()) {
      m_side0_allowed = 0;
    }
    if (!ring_test(*target, d * -1.0, origin->position) || blocked_by_generators(*target) ||
        partner_face_around(*target, *h) || h->twin->has_duplicate_in_ring()) {
      m_side1_allowed = 0;
    }
    // The vertices of the partner group are tested too, since a fold at one of them is as bad as
    // at the vertex itself.
    const auto folds = [&](DequeVertex& removed, const Vec3& to) {
      for (DequeVertex* w : m_mesh->partner_group_vertices(removed)) {
        if (m_mesh->move_would_fold(*w, to)) return true;
      }
      return false;
    };
    if (!seam_test(0) || foreign_generators(*origin, d) || folds(*origin, target->position) ||
        m_origin_side_generator != 0) {
      m_side0_allowed = 0;
    }
    if (!seam_test(1) || foreign_generators(*target, d) || folds(*target, origin->position) ||
        m_target_side_generator != 0) {
      m_side1_allowed = 0;
    }
    // Triangles are crossed by the walk, but a strip containing one is never collapsed.
    if (is_cylinder_triangle(h->face) || is_cylinder_triangle(h->twin->face)) {
      m_side0_allowed = m_side1_allowed = 0;
    }
  }
}

// `side` names the removed side, as in side_allowed. Each remaining edge of a removed vertex is
// imagined running from the kept vertex instead, and the result is the largest gap that such a
// chord would leave to its cylinder.
double CylinderStripWalker::side_deviation(int side) const {
  if (side != 0 && side != 1) return 0.0;
  double largest = 0.0;
  for (const Element& e : m_elements) {
    const DequeHalfedge* h = e.halfedge;
    DequeVertex* removed = side == 0 ? h->origin : h->target_vertex();
    DequeVertex* kept = side == 0 ? h->target_vertex() : h->origin;
    if (removed == nullptr || kept == nullptr) continue;
    for (const DequeHalfedge* p : ring_of(*removed)) {
      if (p == h || p == h->twin || p->generator) continue;
      const DequeVertex* far = p->target_vertex();
      if (far == nullptr || p->face == nullptr) continue;
      if (is_cylinder_face(p->face) && kept->touches_surface(p->face->surface)) {
        if (const BrepSurfaceData* s = m_mesh->surface_at(p->face->surface)) {
          largest = std::max(largest, cylinder_chord_sagitta(kept->position, far->position, *s));
        }
      }
      // An edge between two cylinder surfaces is measured against both.
      const DequeFace* across = p->face_across();
      if (is_cylinder_face(across) && across->surface != p->face->surface &&
          kept->touches_surface(across->surface)) {
        if (const BrepSurfaceData* s = m_mesh->surface_at(across->surface)) {
          largest = std::max(largest, cylinder_chord_sagitta(kept->position, far->position, *s));
        }
      }
    }
  }
  return largest;
}

// ---------------------------------------------------------------------------------------
// Narrow strip collapse

bool collapse_short_edges_at(DequeMesh& mesh, DequeVertex& v, const DequeHalfedge& p) {
  // p is the rung that collapse_strip_side has just collapsed, so its face and twin links must
  // still be readable. Edges beside its cylinder faces are left alone.
  const DequeFace* strip_a = is_cylinder_face(p.face) ? p.face : nullptr;
  const DequeFace* strip_b =
      p.twin != nullptr && is_cylinder_face(p.twin->face) ? p.twin->face : nullptr;
  for (DequeHalfedge* q : ring_of(v)) {
    if (q->length() >= 0.00099999999) continue;
    const DequeFace* across = q->face_across();
    const bool border = !is_cylinder_face(q->face) || (across != nullptr && q->face != nullptr &&
                                                       across->surface != q->face->surface);
    if (!border) continue;
    const auto touches = [&](const DequeFace* f) {
      return f != nullptr && (f == q->face || f == across);
    };
    if (touches(strip_a) || touches(strip_b)) continue;
    if (!mesh.is_collapse_allowed(*q, v)) continue;
    // One edge at most is collapsed per call: the ring was gathered beforehand and no longer
    // describes the mesh afterwards. Finding no candidate is a success.
    return mesh.collapse_edge(q, &v, true);
  }
  return true;
}

// Here `side` names the side that is kept, the opposite of its meaning in side_allowed and
// side_deviation. A failure returns at once and leaves the rungs done so far collapsed.
bool collapse_strip_side(const CylinderStripWalker& strip, DequeMesh& mesh, int side) {
  if (side != 0 && side != 1) return true;
  std::vector<DequeVertex*> touched;
  for (const CylinderStripWalker::Element& e : strip.elements()) {
    DequeHalfedge* h = e.halfedge;
    // An earlier collapse may already have taken this rung along.
    if (mesh.is_halfedge_deleted(h)) continue;
    DequeVertex* origin = h->origin;
    DequeVertex* target = h->target_vertex();
    if (origin == nullptr || target == nullptr) return false;
    touched.push_back(origin);
    touched.push_back(target);
    DequeVertex* kept = side == 0 ? origin : target;
    if (!mesh.collapse_edge(h, kept, true)) return false;
    if (!collapse_short_edges_at(mesh, *kept, *h)) return false;
  }
  // Normals are refreshed once all rungs are gone, and only for vertices that survived.
  for (DequeVertex* v : touched) {
    if (!mesh.is_vertex_id_deleted(v->id)) v->update_nonplanar_face_normals();
  }
  return true;
}

StripCollapseResult collapse_narrow_strip(DequeHalfedge* h, DequeMesh& mesh, int preferred_side,
                                          std::uint8_t mode) {
  const CylinderStripWalker strip(h, &mesh, mode);
  if (!strip.is_valid()) return {2, false};
  if (strip.is_empty()) return {2, true};
  // With preferred side 0, o is 1: if the targets may be removed with a deviation below 0.03, the
  // origins are kept. Otherwise the roles are swapped. At radius 10 a new chord over 8 degrees
  // deviates by 0.024 and passes, one over 10 degrees by 0.038 and does not. The returned side is
  // set even when the collapse itself failed, so `ok` must be read too.
  const int a = preferred_side;
  const int o = CylinderStripWalker::other_side(a);
  if (strip.side_allowed(o) && strip.side_deviation(o) < 0.03) {
    return {a, collapse_strip_side(strip, mesh, a)};
  }
  if (strip.side_allowed(a) && strip.side_deviation(a) < 0.03) {
    return {o, collapse_strip_side(strip, mesh, o)};
  }
  return {2, true};
}

}  // namespace KestGeometry
