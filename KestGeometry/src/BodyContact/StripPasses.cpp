// The strip passes that carry a new generator line through the faces of a strip, and the
// detaching of faces where the line cannot be carried.

#include <cmath>
#include <set>
#include <unordered_set>

#include "KestGeometry/src/BodyContact/CylinderServices.h"
#include "KestGeometry/src/BodyContact/CylinderStripWalker.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"

namespace KestGeometry {

namespace {

using Element = CylinderStripWalker::Element;

constexpr double kBentGeneratorArc = 0.001;
constexpr double kSamePoint = 1e-5;
// Cosine of about 0.26 degrees: an edge closer to the axis direction than that counts as axial.
constexpr double kAxial = 0.99999;

// The face goes to a free-form surface; the cylinder region beyond its first generator is
// split off the surface it left.
void detach_face(DequeFace& face, DequeMesh& mesh, ContactSurfaceContext* context) {
  // The surface and the generator are read before the face is detached, since afterwards
  // face.surface no longer names the cylinder it left.
  const int surface = face.surface;
  DequeHalfedge* generator = nullptr;
  walk_loop(face.first, kLoneLoopStepCap, [&](DequeHalfedge& h) {
    if (!h.generator) return true;
    generator = &h;
    return false;
  });
  face.detach_to_free_form_surface(mesh);
  if (generator != nullptr && generator->twin != nullptr) {
    mesh.split_cylinder_region(generator->twin, surface, context);
  }
}

// |direction . axis of its face's surface|; 0 for a generator.
double axial_part(const DequeHalfedge& x, const DequeMesh& mesh) {
  // A real generator runs along the axis and would score close to 1. Scoring it 0 keeps it from
  // stopping the second pass, which is meant to stop at axial edges that are not generators.
  if (x.generator) return 0.0;
  const BrepSurfaceData* s = mesh.surface_of(x.face);
  return s != nullptr ? std::fabs(Vec3::dot(x.direction(), s->axis)) : 0.0;
}

bool meets_at(const Vec3& p, const DequeVertex& v) {
  return (p - v.position).length() < kSamePoint;
}

bool on_loop(const DequeHalfedge& start, const DequeHalfedge& x) {
  bool found = false;
  walk_loop(&start, kLoneLoopStepCap, [&](const DequeHalfedge& h) {
    found = &h == &x;
    return !found;
  });
  return found;
}

}  // namespace

// Detaches h's face and that face's partner, then goes on across the partner's edge closest to h,
// into the face of that edge's twin. The chain ends where there is no live cylinder partner, where
// the face across is no cylinder face, or at a half-edge already visited. The ids of h and its
// twin are both noted, so the chain cannot turn back over the same edge.
void detach_partner_chain(DequeHalfedge* h, DequeMesh& mesh, ContactSurfaceContext* context) {
  if (h == nullptr) return;
  std::set<int> visited{h->id};
  if (h->twin != nullptr) visited.insert(h->twin->id);
  // Every round detaches a face for good; the face count bounds the chain.
  for (std::size_t round = 0; h != nullptr && round <= mesh.m_faces.size(); ++round) {
    DequeHalfedge* next = nullptr;
    DequeFace* face = h->face;
    if (face == nullptr) break;
    DequeFace* partner = mesh.face_at(face->partner);
    if (partner != nullptr && partner != face && is_cylinder_face(partner) &&
        !mesh.is_face_deleted(partner) && has_ends(h)) {
      DequeHalfedge* copy =
          partner->closest_edge_to_segment(h->origin->position, h->target_vertex()->position);
      detach_face(*partner, mesh, context);
      if (copy != nullptr && copy->twin != nullptr && is_cylinder_face(copy->twin->face) &&
          visited.count(copy->twin->id) == 0) {
        next = copy->twin;
      }
    }
    // h's own face is detached in each round, also when it has no usable partner and the chain
    // ends here.
    detach_face(*face, mesh, context);
    visited.insert(h->id);
    if (h->twin != nullptr) visited.insert(h->twin->id);
    h = next;
  }
}

// ---------------------------------------------------------------------------------------
// Element passes

bool Element::face_is_cut() const {
  // The first edge after halfedge that is no generator decides. A loop of halfedge, generator,
  // rung shared with forward is cut; with an arc between halfedge and the generator it is not.
  if (forward == nullptr || halfedge == nullptr) return false;
  const DequeHalfedge* x = halfedge->next;
  for (std::size_t steps = 0; x != nullptr && x != halfedge && steps < kLoneLoopStepCap;
       ++steps, x = x->next) {
    if (!x->generator) return x->twin == forward->halfedge;
  }
  return false;
}

void Element::mark_done() {
  visited = 1;
  if (forward != nullptr) forward->visited = 1;
  for (Element* c : neighbours) {
    c->visited = 1;
    if (c->forward != nullptr) c->forward->visited = 1;
  }
}

// Finds where the line through x meets forward's rung and puts a vertex there. False means that
// the line cannot be carried through this face, and try_extend then detaches it.
bool Element::insert_partner_point(const Vec3& x, DequeMesh& mesh) {
  if (forward == nullptr || !has_ends(forward->halfedge)) return false;
  // A visited forward counts as settled: its rung is neither tested nor split again.
  if (forward->visited != 0) return true;
  const DequeFace* face = halfedge->face;
  if (is_cylinder_face(face)) {
    bool bent = false;
    walk_loop(face->first, kLoneLoopStepCap, [&](const DequeHalfedge& g) {
      bent = g.generator && mesh.edge_arc_length_on_cylinder(g) > kBentGeneratorArc;
      return !bent;
    });
    if (bent) return false;
  }
  const BrepSurfaceData* surface = mesh.surface_of(face);
  if (surface == nullptr) return false;
  DequeHalfedge* rung = forward->halfedge;
  const std::optional<Vec3> p = seam_point_along_edge(*rung, x, *surface, mesh);
  // A point that falls on x itself would give a generator without length.
  if (!p || (*p - x).length() < kSamePoint) return false;
  // A line that meets the rung at its start crosses the face diagonally: it is not carried.
  if (meets_at(*p, *rung->origin)) return false;
  // The neighbours are settled before the vertex exists, so that a refusal leaves no vertex
  // without edges behind.
  for (Element* c : forward->neighbours) {
    if (c->forward == nullptr) return false;
    c->forward->visited = 1;
  }
  // At the rung's end the line already has its vertex.
  if (!meets_at(*p, *rung->target_vertex())) {
    mesh.insert_vertex_on_edge(rung, mesh.add_vertex(p->x, p->y, p->z));
  }
  return true;
}

// A refused point detaches the chain of faces from halfedge on. A failure of insert_generator_edge
// is just passed back, without detaching. has_ends is tested first because the target vertex is
// read right after it.
bool Element::try_extend(DequeMesh& mesh, ContactSurfaceContext* context, std::uint8_t mode) {
  if (!has_ends(halfedge) || !insert_partner_point(halfedge->target_vertex()->position, mesh)) {
    detach_partner_chain(halfedge, mesh, context);
    return false;
  }
  return insert_generator_edge(mesh, halfedge, forward->halfedge->twin, context, mode);
}

bool Element::imprint_first_pass(DequeMesh& mesh, std::deque<Element*>& queue,
                                 ContactSurfaceContext* context, std::uint8_t mode) {
  if (forward == nullptr || mesh.is_halfedge_deleted(forward->halfedge)) return true;
  // A generator that already follows halfedge means the line is in this face, so just the walk
  // beyond it remains to be done.
  if (halfedge->next != nullptr && !halfedge->next->generator) {
    if (!try_extend(mesh, context, mode)) return true;
    mark_done();
  }
  for (Element* c : forward->neighbours) {
    if (c->forward == nullptr) continue;
    if (c->visited != 0 && c->face_is_cut()) continue;
    queue.push_back(c);
  }
  // Every step moves on to an element not visited before and marks it.
  Element* p = forward;
  for (std::size_t steps = 0; p->forward != nullptr && steps <= mesh.m_halfedges.size();
       ++steps) {
    // Being visited does not stop the walk by itself: mark_done also marks the element ahead, so p
    // is usually visited before its own face is cut.
    if (p->visited != 0 && p->face_is_cut()) break;
    if (!is_cylinder_face(p->halfedge->face)) break;
    if (!p->try_extend(mesh, context, mode)) break;
    // The line has joined an element settled earlier, and the walk must not run through that part
    // again.
    if (p->forward->visited != 0) break;
    p->mark_done();
    p = p->forward;
    for (Element* c : p->neighbours) queue.push_back(c);
  }
  return true;
}

// Carries the line against the forward direction, from n to its backward element m. The face
// between them holds both n's twin t and m's half-edge; on_loop confirms this, since earlier edits
// may have separated them.
bool Element::imprint_second_pass(DequeMesh& mesh, std::deque<Element*>& queue,
                                  ContactSurfaceContext* context, std::uint8_t mode) {
  if (mesh.is_halfedge_deleted(halfedge)) return true;
  Element* n = this;
  for (std::size_t steps = 0; steps <= mesh.m_halfedges.size(); ++steps) {
    Element* m = n->backward;
    if (m == nullptr || m->forward == nullptr) break;
    if (m->visited != 0 && m->face_is_cut()) break;
    DequeHalfedge* t = n->halfedge->twin;
    if (t == nullptr || t->prev == nullptr || !is_cylinder_face(t->face) ||
        !has_ends(m->halfedge) || !on_loop(*t, *m->halfedge)) {
      break;
    }
    // Queued before the tests below, so the neighbours get their turn even when the walk ends at
    // m.
    for (Element* c : m->neighbours) queue.push_back(c);
    if (axial_part(*t, mesh) > kAxial || axial_part(*t->prev, mesh) > kAxial) {
      detach_partner_chain(m->halfedge, mesh, context);
      break;
    }
    if (m->visited == 0) {
      const DequeVertex* end = n->halfedge->target_vertex();
      const BrepSurfaceData* surface = mesh.surface_of(t->face);
      std::optional<Vec3> p;
      if (end != nullptr && surface != nullptr) {
        p = seam_point_along_edge(*m->halfedge, end->position, *surface, mesh);
      }
      // Without an end vertex p stays empty, so the first test also guards the use of end in the
      // second. The distance tests refuse the same cases as insert_partner_point.
      if (!p || (*p - end->position).length() < kSamePoint ||
          meets_at(*p, *m->halfedge->origin)) {
        detach_partner_chain(m->halfedge, mesh, context);
        break;
      }
      // At the rung's end the line already has its vertex.
      if (!meets_at(*p, *m->halfedge->target_vertex())) {
        mesh.insert_vertex_on_edge(m->halfedge, mesh.add_vertex(p->x, p->y, p->z));
      }
    }
    // t starts at the target of n's half-edge, so t->prev ends there: the new generator begins
    // where the line has arrived.
    if (!insert_generator_edge(mesh, t->prev, m->halfedge->next, context, mode)) break;
    // A visited m had its point before. The generator just inserted closes the gap to it, and the
    // walk is complete.
    if (m->visited != 0) break;
    m->mark_done();
    n = m;
  }
  return true;
}

void process_strip_breadth_first(Element* first, DequeMesh& mesh, ContactSurfaceContext* context,
                                 std::uint8_t mode) {
  if (first == nullptr) return;
  std::deque<Element*> queue{first};
  for (Element* c : first->neighbours) {
    if (c != nullptr) queue.push_back(c);
  }
  // Two neighbours that the passes leave unvisited would queue each other for ever.
  std::unordered_set<const Element*> handled;
  while (!queue.empty()) {
    Element* x = queue.front();
    queue.pop_front();
    // An element may be queued several times but is handled once, at its first turn.
    if (x == nullptr || !handled.insert(x).second) continue;
    if (x->forward == nullptr || !is_cylinder_face(x->halfedge->face)) continue;
    // The line already runs through this face. Marking forward as well keeps insert_partner_point
    // from placing a second point on its rung.
    if (x->halfedge->next != nullptr && x->halfedge->next->generator) {
      x->visited = 1;
      x->forward->visited = 1;
    }
    x->imprint_first_pass(mesh, queue, context, mode);
    x->imprint_second_pass(mesh, queue, context, mode);
    for (Element* c : x->neighbours) {
      if (c != nullptr && c->visited == 0) queue.push_back(c);
    }
  }
}

}  // namespace KestGeometry
