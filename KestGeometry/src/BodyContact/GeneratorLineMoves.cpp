/*
 * Moves cylinder generators and single vertices onto lines parallel to a cylinder axis.
 * move_generator_line gathers targets in a VertexMoveMap while it follows partner faces and, on
 * request, generators of other cylinders, and writes positions once the whole plan holds. The
 * shared core is plan_vertex_move, which reads the surface borders around a vertex, picks a plane,
 * cuts the line with it and checks the point against targets already planned. The vertex and chain
 * routines plan and apply one vertex at a time, so later steps see earlier results. A failed plan
 * drops its targets, but an edge collapsed during planning stays collapsed.
 */
#include "KestGeometry/src/BodyContact/GeneratorLineMoves.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"
#include "foundation/math/Geometry.h"

namespace KestGeometry {
namespace {

constexpr std::size_t kRingCap = 10000;

// One generator to put onto the line through `target` along the axis of `surface`.
struct GeneratorRecord {
  DequeHalfedge* halfedge = nullptr;
  Vec3 target;
  // Read for records on the work list; follow_generator_chains takes the surface from the
  // half-edge's own face instead.
  int surface = -1;
};

bool on_cylinder_face(const DequeFace* f) { return f != nullptr && f->surface_type == Cylinder; }
bool on_plane_face(const DequeFace* f) { return f != nullptr && f->surface_type == Plane; }
int surface_of_face(const DequeFace* f) { return f != nullptr ? f->surface : -1; }

// Planning reads neighbours through this, so a vertex with a planned target counts at its new
// place while the mesh still holds the old one.
Vec3 current_target(const VertexMoveMap& moves, const DequeVertex& v) {
  const auto it = moves.find(v.id);
  return it != moves.end() ? it->second : v.position;
}

// Gives v the target P unless it has one already.
void record_move(VertexMoveMap& moves, const DequeVertex& v, const Vec3& P) {
  moves.emplace(v.id, P);
}

void apply_moves(DequeMesh& mesh, const VertexMoveMap& moves) {
  for (const auto& [id, position] : moves) {
    DequeVertex* v = KestUtil::element_at(mesh.m_vertices, id);
    if (v != nullptr) mesh.move_vertex(*v, position);
  }
}

Vec3 surface_axis(const DequeMesh& mesh, int s) {
  const BrepSurfaceData* surface = mesh.surface_at(s);
  return surface != nullptr ? surface->axis : Vec3();
}

// The first outgoing generator of v whose two faces are cylinder faces off `excluded`.
DequeHalfedge* next_chain_generator(DequeVertex& v, int excluded) {
  DequeHalfedge* found = nullptr;
  walk_ring(v.halfedge, kRingCap, [&](DequeHalfedge& g) {
    if (g.generator && on_cylinder_face(g.face) && on_cylinder_face(g.face_across()) &&
        g.face->surface != excluded && g.face_across()->surface != excluded) {
      found = &g;
      return false;
    }
    return true;
  });
  return found;
}

// Plans V first, then collects the generators of other cylinders at V, which have to follow it to
// stay parallel to their own axes.
bool move_line_vertex(DequeMesh& mesh, DequeHalfedge& p, DequeVertex& V, int s, const Vec3& T,
                      const Vec3& A, VertexMoveMap& moves, std::vector<GeneratorRecord>& out) {
  if (!plan_vertex_move(mesh, moves, V, s, T, A, p.id)) return false;
  std::optional<std::vector<DequeHalfedge*>> generators = foreign_cylinder_generators(V, s);
  if (!generators) return false;
  // Sorting by id makes the order independent of where the ring around V starts.
  std::sort(generators->begin(), generators->end(),
            [](const DequeHalfedge* a, const DequeHalfedge* b) { return a->id < b->id; });
  for (DequeHalfedge* g : *generators) {
    if (g->target_vertex() == p.origin && g->origin == p.target_vertex()) continue;
    // The target is read from the map, not taken from T: if V had one before, that first one stays
    // in force.
    out.push_back({g, current_target(moves, V), s});
  }
  return true;
}

// Depth-first over generators that hang on one another: the target vertex of each goes onto the
// line through the point handed down, along the axis of its own cylinder. Partners on unvisited
// faces go to the work list.
bool follow_generator_chains(DequeMesh& mesh, const GeneratorRecord& start, VertexMoveMap& moves,
                             std::set<int>& visited_faces, std::deque<GeneratorRecord>& work) {
  std::vector<GeneratorRecord> stack{start};
  std::set<int> visited;
  while (!stack.empty()) {
    const GeneratorRecord d = stack.back();
    stack.pop_back();
    if (!visited.insert(d.halfedge->id).second) continue;
    // The set is shared with move_generator_line, which skips records whose face is in it.
    visited_faces.insert(d.halfedge->face->id);
    const int s = d.halfedge->face->surface;
    std::vector<GeneratorRecord> found;
    if (!move_line_vertex(mesh, *start.halfedge, *d.halfedge->target_vertex(), s, d.target,
                          surface_axis(mesh, s), moves, found)) {
      return false;
    }
    stack.insert(stack.end(), found.begin(), found.end());
    DequeHalfedge* partner = mesh.nearest_partner_halfedge(*d.halfedge);
    if (partner != nullptr && partner->face != nullptr &&
        visited_faces.count(partner->face->id) == 0) {
      work.push_back({partner, d.halfedge->origin->position, partner->face->surface});
    }
  }
  return true;
}

bool align_generator_record(DequeMesh& mesh, const Vec3& A, const GeneratorRecord& record,
                            std::set<int>& visited_faces, std::deque<GeneratorRecord>& work,
                            VertexMoveMap& moves, bool follow) {
  DequeHalfedge& r = *record.halfedge;
  // For unit vectors 0.9 is about 26 degrees. An edge further off the axis makes the whole move
  // fail.
  if (std::fabs(Vec3::dot(r.direction(), A)) < 0.9) return false;
  const int partner = r.face->partner;
  if (partner >= 0 && partner < static_cast<int>(mesh.m_faces.size()) &&
      visited_faces.count(partner) == 0) {
    DequeHalfedge* across = mesh.nearest_partner_halfedge(r);
    if (across != nullptr && across->face != nullptr) {
      work.push_back({across, record.target, across->face->surface});
    }
  }
  std::vector<GeneratorRecord> found;
  if (!move_line_vertex(mesh, r, *r.target_vertex(), record.surface, record.target, A, moves,
                        found) ||
      !move_line_vertex(mesh, r, *r.origin, record.surface, record.target, A, moves, found)) {
    return false;
  }
  // Without follow, the generators found at both ends are dropped and their far ends stay
  // unplanned.
  if (follow) {
    for (const GeneratorRecord& g : found) {
      if (!follow_generator_chains(mesh, g, moves, visited_faces, work)) return false;
    }
  }
  return true;
}

}  // namespace

bool move_generator_line(DequeMesh& mesh, const Vec3& T, DequeHalfedge* p, int s, bool follow) {
  if (p == nullptr || p->face == nullptr) return false;
  VertexMoveMap moves;
  std::set<int> visited_faces;
  std::deque<GeneratorRecord> work{{p, T, s}};
  while (!work.empty()) {
    const GeneratorRecord record = work.back();
    work.pop_back();
    if (record.halfedge->face == nullptr) continue;
    // A face is aligned at most once, which also ends the loop when partner faces refer to each
    // other.
    if (!visited_faces.insert(record.halfedge->face->id).second) continue;
    if (!align_generator_record(mesh, surface_axis(mesh, record.surface), record, visited_faces,
                                work, moves, follow)) {
      return false;
    }
  }
  // Until here the targets exist only in the map, so a return above leaves the positions
  // unwritten.
  apply_moves(mesh, moves);
  // When the faces beyond p's end on both sides belong to the same cylinder, that end is slid
  // along p onto it. The second block does the same at p's origin.
  if (p->generator && p->twin != nullptr) {
    const Vec3 d = p->direction();
    DequeHalfedge* n = p->next;
    const DequeHalfedge* back = p->twin->prev != nullptr ? p->twin->prev->twin : nullptr;
    if (n != nullptr && on_cylinder_face(n->face_across()) && back != nullptr &&
        n->face_across()->surface == surface_of_face(back->face)) {
      snap_to_crossing_cylinder(mesh, *n, *n->origin, d);
    }
    DequeHalfedge* q = p->prev;
    const DequeHalfedge* ahead = p->twin->next != nullptr ? p->twin->next->twin : nullptr;
    if (q != nullptr && on_cylinder_face(q->face_across()) && ahead != nullptr &&
        q->face_across()->surface == surface_of_face(ahead->face)) {
      snap_to_crossing_cylinder(mesh, *q, *p->origin, d);
    }
  }
  return true;
}

bool move_vertex_to_line(DequeMesh& mesh, DequeVertex& V, int s, const Vec3& T, const Vec3& A) {
  VertexMoveMap moves;
  if (!plan_vertex_move(mesh, moves, V, s, T, A, -1)) return false;
  apply_moves(mesh, moves);
  return true;
}

// After V, the generators leading away over other cylinders are realigned one by one. Each move is
// applied at once, so the next line passes through the origin just moved, and a failure leaves the
// earlier moves in place.
bool align_seam_vertex(DequeMesh& mesh, DequeHalfedge* h, DequeVertex& V) {
  if (h == nullptr || h->face == nullptr || h->origin == nullptr) return false;
  const int s = h->face->surface;
  if (!move_vertex_to_line(mesh, V, s, h->origin->position, surface_axis(mesh, s))) return false;
  std::set<int> met;
  DequeHalfedge* g = next_chain_generator(V, s);
  while (g != nullptr) {
    if (!met.insert(g->id).second) break;
    if (g->prev != nullptr && g->prev->id == h->id) break;
    const int gs = g->face->surface;
    if (!move_vertex_to_line(mesh, *g->target_vertex(), gs, g->origin->position,
                             surface_axis(mesh, gs))) {
      return false;
    }
    // Excluding the cylinder just handled makes the next generator lead on to a different one.
    g = next_chain_generator(*g->target_vertex(), gs);
  }
  return true;
}

bool straighten_edge_chain(DequeMesh& mesh, DequeHalfedge* h) {
  if (h == nullptr) return false;
  std::vector<DequeHalfedge*> stack{h};
  std::set<int> visited;
  while (!stack.empty()) {
    DequeHalfedge* e = stack.back();
    stack.pop_back();
    visited.insert(e->id);
    // An edge with a generator directly before or after it in its loop is left as it is, and the
    // chain ends there.
    if ((e->next != nullptr && e->next->generator) || (e->prev != nullptr && e->prev->generator)) {
      continue;
    }
    if (e->face == nullptr || e->target_vertex() == nullptr) return false;
    const int s = e->face->surface;
    DequeVertex& end = *e->target_vertex();
    if (!move_vertex_to_line(mesh, end, s, e->origin->position, surface_axis(mesh, s))) {
      return false;
    }
    DequeHalfedge* g = next_chain_generator(end, s);
    if (g != nullptr && visited.count(g->id) == 0) stack.push_back(g);
  }
  return true;
}

// On false the caller has to drop the map, since some partner vertices may already be recorded in
// it.
bool plan_vertex_move(DequeMesh& mesh, VertexMoveMap& moves, DequeVertex& V, int s,
                      const Vec3& T, const Vec3& A, int spare_id) {
  const SurfaceBoundaryStar star = surface_boundary_star(mesh, V, s);
  if (!star.valid) return false;
  const std::optional<Vec3> n = vertex_slide_normal(mesh, star, A, spare_id);
  if (!n) return false;
  const std::optional<Vec3> target = mesh.line_hit_near_edge(star.cylinder_side, T, A, *n, V);
  if (!target) return false;
  const Vec3 P = *target;
  const auto [ok, offending] = check_vertex_move(mesh, V, P, moves);
  if (!ok) {
    DequeHalfedge* e = mesh.halfedge_at(offending);
    if (e == nullptr || e->twin == nullptr) return false;
    DequeVertex* far = e->target_vertex();
    const Vec3 Q = current_target(moves, *far);
    // Squeezed means that the far end, at its planned place, lies within 0.001 of the target line,
    // or that the edge is a short fold seen from either side.
    const bool squeezed = KestMath::point_line_distance(T, A, Q) < 0.00099999999 ||
                          is_short_fold_edge(*e) || is_short_fold_edge(*e->twin);
    if (squeezed && surface_of_face(e->face) != s && surface_of_face(e->face_across()) != s) {
      // The end that would vanish must carry no cylinder generator, since the collapse would pull
      // that generator off its line.
      if (&V == e->origin && !has_cylinder_generator(*far)) {
        if (!mesh.collapse_edge(e, &V, true)) return false;
      } else if (&V != e->origin && !has_cylinder_generator(*e->origin)) {
        if (!mesh.collapse_edge(e, far, true)) return false;
      } else {
        return false;
      }
    } else {
      // An edge that is not collapsed must stay at least 1e-5 long and must not turn round. A
      // length of 2e-5 squares to 4e-10 and passes; 5e-6 squares to 2.5e-11 and fails. The negated
      // test also rejects NaN.
      const Vec3 QP = Q - P;
      if (!(Vec3::dot(QP, QP) >= 1.0000000000000002e-10 &&
            Vec3::dot(e->direction(), QP.normalized()) >= 0.0)) {
        return false;
      }
    }
  }
  // Partner vertices get exactly the same point, and a single one that cannot slide there rejects
  // the move.
  for (int id : star.partners) {
    DequeVertex* partner = KestUtil::element_at(mesh.m_vertices, id);
    if (partner == nullptr || !mesh.is_group_slide_valid(*partner, P, 1e-5)) return false;
    record_move(moves, *partner, P);
  }
  record_move(moves, V, P);
  return true;
}

// Gives whether V may go to P and the id of an edge in the way. The id is -1 on success, but also
// when P would leave a surface that V lies on.
std::pair<bool, int> check_vertex_move(const DequeMesh& mesh, const DequeVertex& V,
                                       const Vec3& P, const VertexMoveMap& moves) {
  const Vec3 step = P - V.position;
  const double m0 = step.length();
  if (m0 < 1e-5) return {true, -1};
  const Vec3 heading = step.normalized();
  // Later hits overwrite earlier ones, so the last offending edge of the ring is reported.
  int remembered = -1;
  bool left_surface = false;
  walk_ring(V.halfedge, mesh.m_halfedges.size(), [&](const DequeHalfedge& e) {
    const DequeVertex* far = e.target_vertex();
    if (far == nullptr) return true;
    const double L = e.length();
    const double m = (current_target(moves, *far) - P).length();
    // An edge offends when it shrinks from above 0.001 to below it, ends up under about 0.0001, or
    // is overrun: with L 0.5 and a step of 0.8 towards the far end, V would pass that end.
    if ((L > 0.00099999999 && m < 0.00099999999) || m < 9.999999900000001e-05 ||
        (m0 > L && Vec3::dot(e.edge_vector().normalized(), heading) > 0.0)) {
      remembered = e.id;
    }
    const BrepSurfaceData* surface = mesh.surface_of(e.face);
    // Only a surface that V lies on now can forbid the move, and this outranks an offending edge.
    if (surface != nullptr && distance_to_surface(P, *surface) > 0.00099999999 &&
        distance_to_surface(V.position, *surface) < 0.00099999999) {
      left_surface = true;
      return false;
    }
    return true;
  });
  if (left_surface) return {false, -1};
  if (remembered >= 0) return {false, remembered};
  return {true, -1};
}

// An edge at V is a border when exactly one of its two faces is on s, and it is stored as the
// half-edge on the s side. If several borders face a cylinder, the last one met becomes
// cylinder_side.
SurfaceBoundaryStar surface_boundary_star(const DequeMesh& mesh, const DequeVertex& V, int s) {
  SurfaceBoundaryStar star;
  const WalkEnd end = walk_ring(V.halfedge, mesh.m_halfedges.size(), [&](DequeHalfedge& e) {
    const bool here = surface_of_face(e.face) == s;
    const bool there = surface_of_face(e.face_across()) == s;
    DequeHalfedge* border = nullptr;
    if (here && !there) border = &e;
    if (there && !here) border = e.twin;
    if (border != nullptr) {
      star.boundary.push_back(border);
      if (on_cylinder_face(border->face_across())) star.cylinder_side = border;
    }
    if (e.face != nullptr && e.face->partner >= 0) {
      const DequeHalfedge* across = mesh.nearest_partner_halfedge(e);
      if (across != nullptr && across->target_vertex() != nullptr) {
        star.partners.insert(across->target_vertex()->id);
      }
    }
  });
  // Two borders mean that V lies on the rim of one patch of s, four that s meets V in two separate
  // sectors. A vertex inside s has none, and an open ring may miss some, so both are invalid.
  star.valid = end == WalkEnd::Closed &&
               (star.boundary.size() == 2 || star.boundary.size() == 4);
  return star;
}

// Picks the normal of the plane that the axis-parallel line is cut with to find V's new place.
std::optional<Vec3> vertex_slide_normal(const DequeMesh& mesh, const SurfaceBoundaryStar& star,
                                        const Vec3& A, int spare_id) {
  (void)mesh;
  if (star.boundary.size() == 4) {
    return Vec3::cross(star.boundary.back()->face->normal, A).normalized();
  }
  if (star.boundary.size() != 2) return std::nullopt;
  const DequeHalfedge* b0 = star.boundary[0];
  const DequeHalfedge* b1 = star.boundary[1];
  const DequeFace* across0 = b0->face_across();
  const DequeFace* across1 = b1->face_across();
  // Both borders run into the same plane surface, and its normal is within 60 degrees of the axis,
  // so the line crosses that plane clearly.
  if (on_plane_face(across0) && across1 != nullptr && across1->surface == across0->surface &&
      std::fabs(Vec3::dot(across1->normal, A)) > 0.5) {
    return across1->normal;
  }
  // The border lying more across the axis decides, because one along the axis does not fix a
  // position on the line.
  const DequeHalfedge* b =
      std::fabs(Vec3::dot(b0->direction(), A)) < std::fabs(Vec3::dot(b1->direction(), A)) ? b0
                                                                                           : b1;
  if (on_plane_face(b->face_across())) return b->face_across()->normal;
  const Vec3 d = b->direction();
  if (std::fabs(Vec3::dot(A, d)) > 0.99999) return std::nullopt;
  // The normal w is perpendicular to the border within the span of A and d. A = (0,0,1) with d =
  // (1,0,0) gives (0,0,-1), a plane square to the axis; a slanted border tilts the plane with it.
  const Vec3 w = Vec3::cross(Vec3::cross(A, d), d).normalized();
  // For unit vectors this product is the sine of the angle between A and d, so 0.01 catches
  // borders whose product with A is between about 0.99995 and 0.99999. Their plane would almost
  // contain the line, so a square cut replaces it, as it does for the spared edge.
  if (std::fabs(Vec3::dot(w, A)) < 0.01 || b->id == spare_id) return A;
  return w;
}

// Takes at most one half-edge for an edge at V, its twin only when the outgoing one does not
// qualify. An open ring gives no result, which callers must tell apart from an empty list.
std::optional<std::vector<DequeHalfedge*>> foreign_cylinder_generators(const DequeVertex& V,
                                                                       int s) {
  std::vector<DequeHalfedge*> found;
  auto qualifies = [s](const DequeHalfedge* e) {
    return e != nullptr && on_cylinder_face(e->face) && e->generator && e->face->surface != s;
  };
  const WalkEnd end = walk_ring(V.halfedge, kRingCap, [&](DequeHalfedge& e) {
    if (qualifies(&e)) {
      found.push_back(&e);
    } else if (qualifies(e.twin)) {
      found.push_back(e.twin);
    }
  });
  if (end != WalkEnd::Closed) return std::nullopt;
  return found;
}

// The fold can lie on either side: one neighbouring edge is sharp while the face beyond the other
// neighbour is on a different surface.
bool is_short_fold_edge(const DequeHalfedge& e) {
  if (e.length() > 0.0499999995) return false;
  if (!on_cylinder_face(e.face) && !e.generator) return false;
  if (e.next == nullptr || e.prev == nullptr) return false;
  const int own = surface_of_face(e.face);
  const DequeFace* across_prev = e.prev->face_across();
  const DequeFace* across_next = e.next->face_across();
  if (e.next->is_sharp_edge(-0.95) && across_prev != nullptr && across_prev->surface != own) {
    return true;
  }
  return e.prev->is_sharp_edge(-0.95) && across_next != nullptr && across_next->surface != own;
}

bool has_cylinder_generator(const DequeVertex& V) {
  bool found = false;
  walk_ring(V.halfedge, kRingCap, [&](const DequeHalfedge& e) {
    found = e.is_cylinder_generator() || (e.twin != nullptr && e.twin->is_cylinder_generator());
    return !found;
  });
  return found;
}

void snap_to_crossing_cylinder(DequeMesh& mesh, DequeHalfedge& e, DequeVertex& V, const Vec3& d) {
  const BrepSurfaceData* C = mesh.surface_of(e.face_across());
  // For unit vectors 0.7 is about 46 degrees. A line closer to the crossing cylinder's axis would
  // meet it at a long slant or not at all, so V stays put.
  if (C == nullptr || C->type != Cylinder || std::fabs(Vec3::dot(C->axis, d)) >= 0.7) return;
  const std::optional<Vec3> hit =
      KestMath::line_cylinder_intersection(V.position, d, C->origin, C->axis, C->radius);
  // Runs after the planned moves were applied, so it writes the position directly; without a hit V
  // keeps its place.
  if (hit) V.position = *hit;
}

}  // namespace KestGeometry
