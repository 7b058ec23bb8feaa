// Generators drawn across a cylinder region from its fixed boundary vertices, then from the
// free ones still unconnected, each ending on an existing vertex moved onto it or on a new
// vertex in the boundary edge it meets.

#include <cmath>

#include "KestGeometry/src/BodyContact/GeneratorLineMoves.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"
#include "KestGeometry/src/Repairing/CylinderOptimizer.h"
#include "KestGeometry/src/Repairing/CylinderOptimizerSupport.h"
#include "foundation/math/Geometry.h"

namespace KestGeometry {
namespace {

// Divides a cylinder region into strips by adding edges parallel to its axis. insert_generators
// empties the fixed set first and the free set second, and both phases share one Insertion. For
// each vertex the boundary is searched for crossings, crossing_target places the landing point,
// and connect joins the vertex to an existing or newly inserted one. Later searches read the same
// loops list, so a split edge has to be added to it. Nonzero codes stop the run and go back to the
// caller; neighbouring cylinder faces met on the way are processed last.
constexpr double kPi = 3.14159265358979323846;
constexpr std::size_t kRingCap = 10000;

using Crossing = CylinderOptimizer::GeneratorCrossing;

// State shared by both phases. The sets and loops are references to the caller's containers, so
// erasures and insertions made while connecting are seen by the draining loops in
// insert_generators.
struct Insertion {
  SurfaceFrame& frame;
  DequeMesh& mesh;
  int sid;
  std::set<int>& free;
  std::set<int>& fixed;
  std::vector<DequeHalfedge*>& loops;
  std::set<int> faces_to_process;
  bool free_phase = false;
  double spacing = 0.0;  // one hundredth of the circumference
};

Vec3 n_at(const Insertion& in, const Vec3& p) {
  return CylinderOptimizer::surface_normal(in.frame, p);
}

// Absolute cosine of the angle between the segment and the axis: 1 for a segment along a generator
// in either direction, 0 for one square to it.
double axial_dot(const Insertion& in, const Vec3& from, const Vec3& to) {
  return std::fabs(Vec3::dot(in.frame.surface->axis, (to - from).normalized()));
}

// Where the generator through e meets the crossing, placed on the surface across it.
Vec3 crossing_target(const Insertion& in, const DequeVertex& e, const Crossing& c) {
  const SurfaceFrame& f = in.frame;
  const Vec3& axis = f.surface->axis;
  const double r = f.surface->radius;
  // Starts from the ideal point at e's angle and the crossing's height. The neighbouring surface
  // can then only shift it along the axis direction, so the landing point stays on a generator.
  Vec3 Q = f.origin + f.x_axis * (r * std::cos(e.u)) + f.y_axis * (r * std::sin(e.u)) +
           axis * c.axial;
  const BrepSurfaceData* S = in.mesh.surface_of(c.edge->face_across());
  if (S == nullptr) return Q;
  // A plane almost parallel to the axis would be hit far away or not at all, so it is used only
  // when its normal has an axial part above 0.2.
  if (S->type == Plane && std::fabs(Vec3::dot(axis, S->axis)) > 0.2) {
    Vec3 hit;
    double t = 0.0;
    if (KestMath::ray_plane_intersection(Q, axis, S->origin, S->axis, hit, t)) Q = hit;
  } else if (S->type == Cylinder &&
             (!in.free_phase || std::fabs(Vec3::dot(axis, S->axis)) < 0.95)) {
    CylinderOptimizer::project_along_onto_cylinder(e, *S, axis, Q);
  }
  return Q;
}

// A live outgoing edge of e ending at V with its face or its twin's face on the surface.
DequeHalfedge* edge_on_surface(const Insertion& in, DequeVertex& e, const DequeVertex& V) {
  // The walk callback returns false to stop at the first match. Null means that e and V are not
  // yet joined along this surface, and connect then has to build an edge.
  DequeHalfedge* found = nullptr;
  walk_ring(e.halfedge, kRingCap, [&](DequeHalfedge& h) {
    if (!in.mesh.is_halfedge_deleted(&h) && h.target_vertex() == &V &&
        ((h.face != nullptr && h.face->surface == in.sid) || surface_across(&h) == in.sid)) {
      found = &h;
      return false;
    }
    return true;
  });
  return found;
}

// Code 0 means success. turned_left tells the caller's loop on which side of the new edge the
// incoming boundary edge lay, which decides the corner of e that a second crossing starts from.
struct Connection {
  int code = 0;
  bool turned_left = false;
};

// Joins e to V by a generator.
Connection connect(Insertion& in, DequeVertex& e, DequeVertex& V, bool V_is_new) {
  DequeMesh& mesh = in.mesh;
  Connection result;
  if (DequeHalfedge* g = edge_on_surface(in, e, V)) {
    const BrepSurfaceData& cylinder = *in.frame.surface;
    if (!in.free_phase) {
      // The sideways offset is measured as arc length, not angle. With radius 50, an angle
      // difference of 1e-7 gives 5e-6, below 1e-5, so the edge is already straight enough to be
      // flagged as it is.
      const double arc = std::fabs(cylinder_angle_difference(e.u, V.u)) * cylinder.radius;
      if (arc < 1e-5) {
        g->generator = true;
      } else {
        straighten_edge_chain(mesh, g);
      }
    } else {
      const bool on = (g->face != nullptr && g->face->surface == in.sid) ||
                      surface_across(g) == in.sid;
      if (!on) {
        result.code = CylinderOptimizer::kEdgeOffSurface;
        return result;
      }
      if (!straighten_edge_chain(mesh, g)) {
        result.code = CylinderOptimizer::kFailed;
        return result;
      }
    }
  } else {
    // The bridge goes into the corner between q and e.halfedge and arrives at V.halfedge, so both
    // vertices must already point at their outgoing half-edge on the region's loop. A wrong anchor
    // would join the wrong corners.
    DequeHalfedge* q = e.halfedge->prev;
    DequeHalfedge* added = mesh.add_bridge_edge(&e, q, &V, V.halfedge);
    if (added == nullptr) {
      result.code = CylinderOptimizer::kFailed;
      return result;
    }
    // The new edge has the region on both sides, so both half-edges carry the flag.
    added->generator = true;
    added->twin->generator = true;
    V.update_cylinder_coordinates(in.frame.transform);
    // Normal cross edge direction points to the left of the new edge. A positive product with q
    // means the incoming boundary edge heads to that side.
    result.turned_left =
        Vec3::dot(Vec3::cross(n_at(in, e.position), added->direction()), q->direction()) > 0.0;
    if (V_is_new) {
      // The face across the split edge has a corner at V now: cut it from V to its far
      // corner.
      DequeHalfedge* into_V = V.halfedge->twin;
      const DequeFace* across = into_V != nullptr ? into_V->face : nullptr;
      if (across != nullptr && across->surface_type >= 3) {
        const bool split = in.free_phase
                               ? mesh.split_quad(into_V) == 0
                               : mesh.add_diagonal(&V, into_V, into_V->prev->origin,
                                                   into_V->prev) != nullptr;
        if (!split) {
          result.code = CylinderOptimizer::kFailed;
          return result;
        }
      }
      // A cosine below 0.9999 is a tilt of more than about 0.8 degrees from the axis; only then is
      // the chain straightened.
      if (std::fabs(Vec3::dot(added->direction(), in.frame.surface->axis)) < 0.9999) {
        straighten_edge_chain(mesh, added);
      }
      // A neighbouring cylinder that already has a frame has gained a vertex on its boundary. Its
      // face is queued by id and handled after both phases, when the region's connections are
      // finished.
      const DequeFace* beyond = V.halfedge->face_across();
      if (beyond != nullptr && beyond->surface_type == Cylinder &&
          mesh.find_surface_frame(beyond->surface)) {
        in.faces_to_process.insert(beyond->id);
      }
    }
  }
  // V stays a candidate only where the loop turns back about the cylinder at V.
  DequeHalfedge* out = V.halfedge;
  const DequeVertex& before = *out->prev->origin;
  const DequeVertex& after = *out->target_vertex();
  const double a =
      Vec3::dot(Vec3::cross(n_at(in, V.position), out->direction()), out->prev->direction());
  // Two tests must hold: the loop turns to the positive side about the normal at V, and
  // angular_side is nonzero for V between its two loop neighbours. Otherwise V needs no further
  // generator and leaves both sets.
  if (a > 0.0 && in.frame.angular_side(V.u, before.u, after.u) != 0) {
    // Compares the axial run of V's neighbours with the axial run from e to V. With before.v 2 and
    // after.v 5 the first is -3; with V.v 10 and e.v 4 the second is 6. The signs differ, so V is
    // anchored at the adjoining corner, through the twin of the incoming half-edge. Equal signs,
    // or level neighbours, keep the present anchor.
    const double neighbours = before.v - after.v;
    const double against = V.v - e.v;
    if (!(neighbours == 0.0 || (neighbours > 0.0) == (against > 0.0))) {
      V.halfedge = out->prev->twin;
    }
    // Only the free phase puts V back in the queue. In the fixed phase V keeps whatever set
    // membership it has at this point.
    if (in.free_phase) in.free.insert(V.id);
  } else {
    in.fixed.erase(V.id);
    in.free.erase(V.id);
  }
  return result;
}

// A new vertex at Q on the crossing edge, connected to e.
Connection insert_and_connect(Insertion& in, DequeVertex& e, const Crossing& c, const Vec3& Q,
                              int too_close_code) {
  // A split this close to an end would make an edge of almost no length. The caller supplies the
  // code, so each phase can report the refusal in its own way.
  if (c.t < 1e-10 || c.t > 1.0 - 1e-10) return {too_close_code, false};
  DequeVertex* V = in.mesh.add_vertex(Q.x, Q.y, Q.z);
  in.mesh.insert_vertex_on_edge(c.edge, V);
  // After the split, c.edge ends at V and its next half-edge starts there. V must be anchored on
  // that one before connect reads V.halfedge, and the same half-edge joins loops so that later
  // searches see both halves.
  V->halfedge = c.edge->next;
  V->update_cylinder_coordinates(in.frame.transform);
  in.loops.push_back(c.edge->next);
  return connect(in, e, *V, true);
}

void place(Insertion& in, DequeVertex& v, const Vec3& Q) {
  in.mesh.move_vertex(v, Q);
  // The cached angle and height belong to the old position, and later angle comparisons read them,
  // so they are renewed with every move.
  v.update_cylinder_coordinates(in.frame.transform);
}

// Connects e to the chosen free vertex moved to Q, or, without one, to a new vertex at Q on
// the crossing edge.
Connection connect_chosen_or_insert(Insertion& in, DequeVertex& e, DequeVertex* chosen,
                                    const Crossing& c, const Vec3& Q, int too_close_code) {
  if (chosen == nullptr) return insert_and_connect(in, e, c, Q, too_close_code);
  place(in, *chosen, Q);
  // Erased before connecting, because connect may put the vertex back in the free set and a later
  // erase would lose that.
  in.free.erase(chosen->id);
  return connect(in, e, *chosen, false);
}

// How far v would have to leave its surfaces to stand on the line through `point` along
// `direction`.
double generator_slide_measure(const DequeMesh& mesh, const DequeVertex& v, const Vec3& point,
                               const Vec3& direction) {
  Vec3 foot;
  // Drops v perpendicularly onto the line, then sums the distances of that foot from v's surfaces.
  // A sum near zero means v can slide onto the line without leaving them.
  KestMath::point_line_closest_point(point, direction, v.position, foot);
  return mesh.point_surface_distance_sum(v, foot);
}

// Draws the generators that start at one fixed vertex. Returns 0 when the vertex is finished,
// dropped or already gone, and an error code otherwise. Each crossing tries, in order, a nearby
// end of the crossed edge, a free end closer in angle than e's own neighbour, and a new vertex in
// the edge.
int fixed_phase_vertex(Insertion& in, DequeVertex& e) {
  DequeMesh& mesh = in.mesh;
  if (e.halfedge == nullptr || mesh.is_halfedge_deleted(e.halfedge)) return 0;
  const Vec3& axis = in.frame.surface->axis;
  std::vector<Crossing> crossings;
  const int found = CylinderOptimizer::find_generator_crossings(in.frame, e, in.loops, crossings);
  DequeHalfedge* out = e.halfedge;
  DequeHalfedge* before = out->prev;
  // With nothing to cross, a short edge at e that runs roughly along the axis is collapsed into
  // the neighbour's vertex, so e itself disappears. The outgoing edge is tried before the incoming
  // one.
  if (found == CylinderOptimizer::kNoCrossing) {
    if (out->length() < 0.0099999999 && std::fabs(Vec3::dot(out->direction(), axis)) > 0.9) {
      return mesh.collapse_edge(out, out->target_vertex(), true) ? 0 : CylinderOptimizer::kFailed;
    }
    if (before->length() < 0.0099999999 &&
        std::fabs(Vec3::dot(before->direction(), axis)) > 0.9) {
      return mesh.collapse_edge(before, before->origin, true) ? 0 : CylinderOptimizer::kFailed;
    }
  }
  // When two crossings are found and one already lies on a generator, e is merged into the next
  // vertex and the visit ends without drawing anything.
  if (crossings.size() == 2 && (crossings[0].edge->generator || crossings[1].edge->generator)) {
    mesh.collapse_edge(out, out->target_vertex(), true);
    return 0;
  }
  bool turned_left = false;
  for (std::size_t k = 0; k < crossings.size(); ++k) {
    Crossing c = crossings[k];
    const Vec3 search = c.upward ? axis : -axis;
    // Read again for each crossing, since connecting the previous one changes the links around e.
    out = e.halfedge;
    before = out->prev;
    // An edge that covers real arc length on the cylinder is not a generator, so its flag is
    // cleared and it can be split like an ordinary boundary edge.
    if (c.edge->generator && in.mesh.edge_arc_length_on_cylinder(*c.edge) > 1e-5) {
      c.edge->generator = false;
    }
    if (c.edge->generator) {
      // A generator cannot be met by a parallel one, so the landing moves along the loop to the
      // first edge beyond the run of generators. W is a boundary direction at e, and its side
      // relative to the search direction decides whether to walk backward or forward.
      const Vec3 W = out->generator ? before->direction() : out->direction();
      const bool back = Vec3::dot(Vec3::cross(n_at(in, e.position), W), search) < 0.0;
      DequeHalfedge* X = back ? c.edge->prev : c.edge->next;
      for (std::size_t steps = 0; X != nullptr && X->generator; ++steps) {
        // More steps than the mesh has half-edges means the walk is circling a loop made up
        // entirely of generators.
        if (steps > mesh.m_halfedges.size()) return CylinderOptimizer::kFailed;
        X = back ? X->prev : X->next;
      }
      if (X == nullptr || !(X->length() > 0.00399999996) ||
          !(Vec3::dot(out->direction(), X->direction()) < 0.0)) {
        return CylinderOptimizer::kFailed;
      }
      // Lands 0.002 from the end of X that adjoins the generator run. For a length of 0.1 that is
      // t = 0.02 going forward and 0.98 going back. The length test above, more than 0.004, keeps
      // the point in the nearer half of X.
      const double f = back ? 1.0 - 0.00199999998 / X->length() : 0.00199999998 / X->length();
      Crossing moved = c;
      moved.edge = X;
      moved.t = f;
      const Connection done =
          insert_and_connect(in, e, moved, X->point_at(f), CylinderOptimizer::kFailed);
      if (done.code != 0) return done.code;
      turned_left = done.turned_left;
      continue;
    }
    // The first generator has split the corner at e. If the incoming edge lay to its left, the
    // second one must start from the corner on the other side, reached through the twin of the
    // previous half-edge.
    if (k == 1 && turned_left) e.halfedge = e.halfedge->prev->twin;
    out = e.halfedge;
    before = out->prev;
    const Vec3 Q = crossing_target(in, e, c);
    DequeVertex& V0 = *c.edge->origin;
    DequeVertex& V1 = *c.edge->target_vertex();
    const double d0 = KestMath::point_line_distance(Q, axis, V0.position);
    const double d1 = KestMath::point_line_distance(Q, axis, V1.position);
    const double g0 = axial_dot(in, e.position, V0.position);
    const double g1 = axial_dot(in, e.position, V1.position);
    DequeVertex* V = nullptr;
    double at_vertex = 0.0;
    // An end qualifies when it is within one spacing of the generator line, when the crossing is
    // marked to snap, or when e sees it almost exactly along the axis. With radius 50 the spacing
    // is about 3.14; for d0 = 1.2 and d1 = 0.5 both ends qualify, but d0 < d1 fails and V1 is
    // taken.
    if ((d0 < in.spacing || c.snap != 0 || g0 > 0.9999) && d0 < d1) {
      V = &V0;
      at_vertex = c.from_origin;
    } else if (d1 < in.spacing || c.snap != 0 || g1 > 0.9999) {
      V = &V1;
      at_vertex = c.from_end;
    }
    bool handled = false;
    if (V != nullptr) {
      // A free vertex may be moved, so it is placed exactly on the generator and joined. A vertex
      // outside the free set is left where it is here and must pass the tests below.
      if (in.free.count(V->id) != 0) {
        place(in, *V, Q);
        in.free.erase(V->id);
        const Connection done = connect(in, e, *V, false);
        if (done.code != 0) return done.code;
        turned_left = done.turned_left;
        handled = true;
      } else if ((out->target_vertex() == V || before->origin == V)) {
        DequeHalfedge* side = out->target_vertex() == V ? out : before;
        // V is already a loop neighbour of e. If their edge runs along the axis and V is within
        // 0.01 of the line through e, flagging that edge is enough and no new one is built.
        if (std::fabs(Vec3::dot(side->direction(), axis)) > 0.999 &&
            KestMath::point_line_distance(e.position, axis, V->position) < 0.0099999999) {
          side->generator = true;
          handled = true;
        }
      }
      // Joins a vertex that is not free only if e looks at it more axially than both loop
      // neighbours of e do; otherwise one of them would be the better partner.
      if (!handled && CylinderOptimizer::on_common_generator(in.frame, e.position, V->position) &&
          axial_dot(in, e.position, V->position) >
              std::max(axial_dot(in, before->origin->position, V->position),
                       axial_dot(in, out->target_vertex()->position, V->position))) {
        if (axial_dot(in, e.position, V->position) < 0.999999) {
          // Compares what it costs to slide V onto e's line with sliding e onto V's line, and
          // aligns the one that strays less from its own surfaces.
          const double at_V = generator_slide_measure(mesh, *V, e.position, axis);
          const double at_e = generator_slide_measure(mesh, e, V->position, axis);
          const bool ok = at_V < at_e ? align_seam_vertex(mesh, out, *V)
                                      : align_seam_vertex(mesh, c.edge, e);
          if (!ok) return CylinderOptimizer::kFailed;
        }
        const Connection done = connect(in, e, *V, false);
        if (done.code != 0) return done.code;
        turned_left = done.turned_left;
        handled = true;
      }
      // The crossing practically coincides with V, yet no join was possible. If the loop runs
      // nearly straight through e, or e has an edge shorter than 0.1, e is given up by collapsing
      // the shorter edge into its far vertex, and any remaining crossing is dropped with it.
      if (!handled && at_vertex < 0.00099999999 &&
          (Vec3::dot(before->direction(), out->direction()) > 0.7 ||
           std::min(before->length(), out->length()) < 0.099999999)) {
        DequeHalfedge* shorter = out->length() < before->length() ? out : before;
        DequeVertex* keep = shorter == out ? out->target_vertex() : before->origin;
        return mesh.collapse_edge_with_strip(shorter, keep) ? 0 : CylinderOptimizer::kFailed;
      }
      if (!handled && at_vertex < 0.00099999999) {
        // A generator beside V on the crossing edge's loop that runs towards e gives way.
        DequeHalfedge* beside = V == &V0 ? c.edge->prev : c.edge->next;
        // The previous half-edge ends at V0 and the next one starts at V1. The sign change makes
        // the vector point away from V in both cases.
        const Vec3 away = V == &V0 ? -beside->direction() : beside->direction();
        if (beside->generator && Vec3::dot(away, e.position - V->position) > 0.0) {
          beside->generator = false;
          const Connection done = connect(in, e, *V, false);
          if (done.code != 0) return done.code;
          turned_left = done.turned_left;
          handled = true;
        }
      }
    }
    if (handled) continue;
    // Angular distances from e to its own loop neighbours. A far vertex is worth moving only if it
    // is closer in angle than the neighbour it is compared with.
    const double own_out = std::fabs(cylinder_angle_difference(out->target_vertex()->u, e.u));
    const double own_before = std::fabs(cylinder_angle_difference(before->origin->u, e.u));
    const bool free0 = in.free.count(V0.id) != 0;
    const bool free1 = in.free.count(V1.id) != 0;
    DequeVertex* chosen = nullptr;
    // With both ends free, only the one nearer the crossing is considered. For from_origin 0.3 and
    // from_end 0.8 that is V0; if V0 then fails the angle test, V1 is not tried and a new vertex
    // is inserted.
    if (free0 && (!free1 || c.from_end > c.from_origin) &&
        std::fabs(cylinder_angle_difference(V0.u, e.u)) < own_out) {
      chosen = &V0;
    } else if (free1 && (!free0 || c.from_origin > c.from_end) &&
               std::fabs(cylinder_angle_difference(V1.u, e.u)) < own_before) {
      chosen = &V1;
    }
    const Connection done = connect_chosen_or_insert(in, e, chosen, c, Q, CylinderOptimizer::kFailed);
    if (done.code != 0) return done.code;
    turned_left = done.turned_left;
  }
  return 0;
}

// Handles one free vertex. Unlike a fixed vertex it may be given up, so when no usable landing
// exists it is usually merged into a loop neighbour. Returns 0 when it was connected, merged or
// already gone.
int free_phase_vertex(Insertion& in, DequeVertex& e) {
  DequeMesh& mesh = in.mesh;
  if (e.halfedge == nullptr || mesh.is_halfedge_deleted(e.halfedge)) return 0;
  const Vec3& axis = in.frame.surface->axis;
  std::vector<Crossing> crossings;
  const int found = CylinderOptimizer::find_generator_crossings(in.frame, e, in.loops, crossings);
  if (found == CylinderOptimizer::kNoCrossing) {
    DequeHalfedge* out = e.halfedge;
    // In a triangular loop a collapse would leave only two edges, so that case is reported as a
    // failure instead.
    if (out == out->next->next->next ||
        !CylinderOptimizer::collapse_shorter_neighbour_edge(in.frame, e)) {
      return CylinderOptimizer::kFailed;
    }
    return 0;
  }
  const double limit = 2.0 * in.spacing;
  bool turned_left = false;
  for (std::size_t k = 0; k < crossings.size(); ++k) {
    const Crossing& c = crossings[k];
    // A generator already stands in the way, so e is merged into a neighbour rather than drawing
    // an edge across it.
    if (c.edge->generator) {
      return CylinderOptimizer::collapse_shorter_neighbour_edge(in.frame, e)
                 ? 0
                 : CylinderOptimizer::kFailed;
    }
    if (k == 1 && turned_left) e.halfedge = e.halfedge->prev->twin;
    const Vec3 Q = crossing_target(in, e, c);
    DequeHalfedge* out = e.halfedge;
    DequeHalfedge* before = out->prev;
    const BrepSurfaceData* S = mesh.surface_of(c.edge->face_across());
    if (crossings.size() == 1 && S != nullptr && S->type == Cylinder &&
        mesh.find_surface_frame(c.edge->face_across()->surface) &&
        std::fabs(Vec3::dot(axis, S->axis)) < 0.95) {
      DequeHalfedge* shorter = out->length() < before->length() ? out : before;
      bool near = false;
      walk_loop(c.edge->twin->next, mesh.m_halfedges.size(), [&](const DequeHalfedge& x) {
        // Distance from Q to each edge of the neighbouring loop, limited to the segment. For an
        // edge from (0,0,0) to (4,0,0) and Q at (5,1,0), t is 5, beyond the length 4, so the
        // distance to the end is used, about 1.41. A value below 0.001 stops the walk.
        const double t = Vec3::dot(Q - x.origin->position, x.direction());
        const double d = (t <= 0.0)           ? (Q - x.origin->position).length()
                         : (t >= x.length()) ? (Q - x.target_vertex()->position).length()
                                             : (Q - x.point_at(t / x.length())).length();
        near = near || d < 0.00099999999;
        return !near;
      });
      // Q would touch the neighbour's boundary, so e is removed instead, unless its shorter edge
      // is a generator that has to stay.
      if (near && !shorter->generator) {
        if (!CylinderOptimizer::collapse_shorter_neighbour_edge(in.frame, e)) {
          return CylinderOptimizer::kFailed;
        }
        return 0;
      }
    }
    DequeVertex& V0 = *c.edge->origin;
    DequeVertex& V1 = *c.edge->target_vertex();
    const double d0 = KestMath::point_line_distance(Q, axis, V0.position);
    const double d1 = KestMath::point_line_distance(Q, axis, V1.position);
    DequeVertex* chosen = nullptr;
    const bool remove_e_at_origin = c.from_origin < 0.00099999999;
    const bool remove_e_at_end = c.from_end < 0.00099999999;
    // The limit is two spacings, 2% of the circumference. A free V0 is reused; one that is not
    // free but within 0.001 of the crossing leaves no room for a split, so e is merged away. In
    // other cases the search goes on to V1 and then to insertion.
    if ((limit > c.from_origin || c.snap != 0 || limit > d0) && c.from_origin < c.from_end) {
      if (in.free.count(V0.id) != 0) {
        chosen = &V0;
      } else if (remove_e_at_origin) {
        return CylinderOptimizer::collapse_shorter_neighbour_edge(in.frame, e)
                   ? 0
                   : CylinderOptimizer::kFallbackRemovalFailed;
      }
    }
    // If the edge after the crossed one leads back to e, V1 is already e's loop neighbour, and
    // joining them would only double an existing edge.
    if (chosen == nullptr && (limit > c.from_end || c.snap != 0 || d1 < limit) &&
        &e != c.edge->next->target_vertex()) {
      if (in.free.count(V1.id) != 0) {
        chosen = &V1;
      } else if (remove_e_at_end) {
        return CylinderOptimizer::collapse_shorter_neighbour_edge(in.frame, e)
                   ? 0
                   : CylinderOptimizer::kFallbackRemovalFailed;
      }
    }
    const Connection done = connect_chosen_or_insert(in, e, chosen, c, Q, CylinderOptimizer::kInsertionTooCloseToEnd);
    if (done.code != 0) return done.code;
    turned_left = done.turned_left;
  }
  return 0;
}

}  // namespace

// Removes e by collapsing the shorter of its two loop edges into the vertex at the far end; on
// equal lengths the incoming edge goes. Returns false if the mesh refuses the collapse.
bool CylinderOptimizer::collapse_shorter_neighbour_edge(SurfaceFrame& frame, DequeVertex& e) {
  DequeMesh& mesh = *frame.mesh;
  DequeHalfedge* o = e.halfedge;
  DequeHalfedge* p = o->prev;
  // Read before the collapse, which may delete o and its links.
  const int surface = o->face != nullptr ? o->face->surface : -1;
  DequeVertex* k = nullptr;
  if (o->length() < p->length()) {
    k = o->target_vertex();
    if (!mesh.collapse_edge(o, k, true)) return false;
  } else {
    k = p->origin;
    if (!mesh.collapse_edge(p, k, true)) return false;
  }
  DequeHalfedge* f = k->halfedge;
  // The kept vertex may now be anchored on a deleted half-edge or on another surface. This turns
  // around it to a live half-edge of the same surface, since later steps start from v.halfedge. If
  // none is found the anchor is unchanged.
  for (std::size_t steps = 0; f != nullptr && steps < kRingCap; ++steps) {
    if (f->face != nullptr && f->face->surface == surface && !mesh.is_halfedge_deleted(f)) {
      k->halfedge = f;
      break;
    }
    f = f->twin != nullptr ? f->twin->next : nullptr;
    if (f == k->halfedge) break;
  }
  return true;
}

void CylinderOptimizer::project_along_onto_cylinder(const DequeVertex& e, const BrepSurfaceData& S,
                                                    const Vec3& a, Vec3& P) {
  // P is left alone when the line is within about 6 degrees of square to the direction from P to
  // S's axis: it then grazes S, and a tiny change would shift the intersection a long way.
  if (!(std::fabs(Vec3::dot(KestMath::DirectionToLine(P, S), a)) > 0.1)) return;
  nearest_line_cylinder_intersection(e.position, a, S.origin, S.axis, S.radius, P);
}

// Runs both phases and then the queued neighbour faces. Returns 0, or the first nonzero code, in
// which case the mesh keeps the connections made so far.
int CylinderOptimizer::insert_generators(SurfaceFrame& frame, std::set<int>& free,
                                         std::set<int>& fixed, std::vector<DequeHalfedge*>& loops,
                                         std::set<int>& touched) {
  DequeMesh& mesh = *frame.mesh;
  Insertion in{frame, mesh, surface_index_of(mesh, *frame.surface), free, fixed, loops, {}};
  in.spacing = 2.0 * kPi * frame.surface->radius / 100.0;
  while (!fixed.empty()) {
    const int id = *fixed.begin();
    // Taken out before the visit, because connecting erases and inserts ids in the same sets. An
    // id may also name a vertex that an earlier collapse removed, hence the check that follows.
    fixed.erase(fixed.begin());
    if (mesh.is_vertex_id_deleted(id)) continue;
    const int code = fixed_phase_vertex(in, mesh.m_vertices[static_cast<std::size_t>(id)]);
    if (code != 0) return code;
  }
  in.free_phase = true;
  // A connection may hand its far vertex back to the free set; every round adds an edge, so
  // more rounds than the mesh has half-edges mean the phase does not settle.
  const std::size_t limit = 4 * mesh.m_halfedges.size() + 16;
  for (std::size_t round = 0; !free.empty(); ++round) {
    if (round > limit) return kFailed;
    const int id = *free.begin();
    free.erase(free.begin());
    if (mesh.is_vertex_id_deleted(id)) continue;
    const int code = free_phase_vertex(in, mesh.m_vertices[static_cast<std::size_t>(id)]);
    if (code != 0) return code;
  }
  for (int face_id : in.faces_to_process) {
    // If the neighbour's face could not be processed in place, its surface is reported in touched
    // and its frame status goes back to 0, because optimize skips a frame with a nonzero status.
    if (mesh.process_connected_faces(face_id, false)) continue;
    const int s = mesh.m_faces[static_cast<std::size_t>(face_id)].surface;
    touched.insert(s);
    mesh.add_surface_frame(s);
    frame_lookup(mesh, s).set_status(0);
  }
  return 0;
}

}  // namespace KestGeometry
