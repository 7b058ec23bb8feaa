#pragma once
// Elements of the editable part mesh. They live in the deques of a DequeMesh, so their
// addresses stay fixed while the mesh grows; links between them are raw pointers and an
// element's id is its position in its deque.
//
// Half-edge conventions: a half-edge runs from `origin` to `next->origin`; `next`/`prev`
// link one loop; `twin` is the opposite half-edge of the neighbouring loop (null on an open
// boundary, possibly stale during editing); `related` (half-edges) and `partners`
// (vertices) link coincident elements of other bodies and are kept mutual.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "KestGeometry/src/DequeMesh/Surfaces/AnalyticalSurfaceData.h"
#include "foundation/containers/BlockDeque.h"
#include "foundation/math/Matrix.h"

namespace KestGeometry {

class DequeMesh;
class ContactSurfaceContext;
class MonotoneTriangulator;
struct DequeHalfedge;
struct DequeFace;

// Plane surfaces around one vertex that lie in one plane: origin and normal of the first.
struct CoplanarGroup {
  Vec3 origin;
  Vec3 normal;
  std::vector<const BrepSurfaceData*> planes;
};

struct DequeVertex {
  int id = -1;
  int mark = -1;  // scratch mark of the algorithms
  Vec3 position;
  std::set<int> partners;             // coincident vertices of other bodies
  DequeHalfedge* halfedge = nullptr;  // one outgoing half-edge
  double u = 0.0;                     // planar coordinate, or polar angle around a cylinder axis
  double v = 0.0;  // planar coordinate, or axial coordinate along a cylinder axis

  DequeVertex() = default;
  DequeVertex(const Vec3& position_, int id_) : id(id_), position(position_) {}

  // --- vertex queries ---
  // Largest distance of `p` from the plane and cylinder surfaces of the faces around the
  // vertex; the largest double when the ring walk fails.
  double max_adjacent_surface_distance(const Vec3& p, const DequeMesh& mesh) const;
  // --- end of vertex queries ---

  // --- vertex links ---
  // Partner links on both sides (the vertices' related sets).
  static void link_related(DequeVertex& a, DequeVertex& b);
  static void unlink_related(DequeVertex& a, DequeVertex& b);
  // Half-edges of the ring (in ring order) with exactly one of their face and their twin's
  // face on `surface`; none when the ring does not close.
  std::vector<DequeHalfedge*> surface_boundary_halfedges(int surface) const;
  // --- end of vertex links ---

  // --- surface tests and projection ---
  // Moves `p` onto the plane and cylinder surfaces of the faces around the vertex, farthest
  // surface first, until it lies within 1e-5 of all of them, stops improving (1e-10) or 101
  // projections were made; the remaining largest distance.
  double project_onto_adjacent_surfaces(Vec3& p, const DequeMesh& mesh) const;
  // --- end of surface tests and projection ---

  // --- coplanar plane unification ---
  // The plane surfaces around the vertex (ascending index) grouped by plane: a plane joins the
  // first group whose normal it matches (|dot| >= 0.99999999) and whose plane holds its origin
  // within 1e-5. Empty when the ring walk fails.
  std::vector<CoplanarGroup> coplanar_plane_groups(const DequeMesh& mesh) const;
  // --- end of coplanar plane unification ---

  // --- vertex placement on plane and cylinder intersections ---
  // Prev-twin ring from `halfedge`, in ring order: the half-edges on cylinder faces that carry
  // the generator flag. None when the ring does not close.
  std::vector<DequeHalfedge*> cylinder_generator_halfedges() const;
  // Prev-twin ring: the faces met, by surface index (a face met twice is listed twice). None
  // when the ring does not close.
  std::map<int, std::vector<DequeFace*>> ring_faces_by_surface() const;
  // --- end of vertex placement on plane and cylinder intersections ---

  // ---------------------------------------------------------------------------------------
  // --- vertex ring queries ---
  // Ring walks start at `halfedge`: "prev-twin" steps h -> h.prev.twin, "twin-next" steps
  // h -> h.twin.next. Every walk stops at a missing link and after a step cap; walks without
  // a cap of their own stop after kLoneRingStepCap steps (RingWalk.h).

  // Twin-next, at most 1001 half-edges examined: true when one has the id.
  bool ring_contains_halfedge(int halfedge_id) const;
  // Prev-twin, at most 10001 faces: surfaces of the faces around the vertex; empty when the
  // cap is reached or the ring is broken.
  std::optional<std::set<int>> adjacent_surface_ids() const;
  // Prev-twin, at most 10001 faces: number of distinct surfaces; -1234 when the cap is
  // reached or the ring is broken.
  int adjacent_surface_count() const;
  // Surfaces of the faces around the vertex whose surface type is 2 or less.
  std::set<int> adjacent_simple_surface_ids() const;
  bool touches_surface(int surface_index) const;
  // True as soon as a face lies on another surface than the face of `halfedge`.
  bool touches_several_surfaces() const;
  // Twin-next, at most 10001 faces: false only when the ring closes and no face around has
  // a partner; true on a partnered face, a missing twin or the cap.
  bool touches_partnered_face() const;
  std::set<int> outgoing_halfedge_ids() const;
  // Prev-twin, at most 10001 steps: the outgoing half-edge ending at `target` whose face lies
  // on `surface_index`; null if none.
  DequeHalfedge* find_outgoing_to(const DequeVertex& target, int surface_index) const;
  // Twin-next, at most 10001 steps: the outgoing half-edge on face `face_id`; null if none.
  DequeHalfedge* find_outgoing_on_face(int face_id) const;
  // Number of outgoing half-edges; -1 when the ring is broken or does not close.
  int valence() const;
  // True when the prev-twin ring closes after at most count + 1 steps.
  bool ring_closes_within(int count) const;
  // Upper median of the lengths of at most 10000 outgoing edges; 0 without any.
  double median_edge_length() const;
  // True when another outgoing edge, met prev-twin from h.prev.twin, is shorter than h plus
  // 0.00199999998 and points forward (positive dot product of the unit directions).
  bool has_shorter_edge_ahead(const DequeHalfedge& h) const;
  void project_onto_surface(const AnalyticalSurfaceData& surface);
  // Recomputes the normal of every face around the vertex that is not planar.
  void update_nonplanar_face_normals();
  // `frame` maps p to R (p + t): u becomes the polar angle of (x, y), v the z of the result.
  // Returns the new u.
  double update_cylinder_coordinates(const KestMath::Matrix4x4& frame);
  // --- end of vertex ring queries ---

  // ---------------------------------------------------------------------------------------
  // --- move and collapse tests ---
  // Moving the vertex to P would reach over its neighbourhood: P near an edge's far end (see
  // DequeHalfedge::point_near_end), across a loop edge, or, along a cylinder's axis, level
  // with the far end of a generator run. False for P within 1e-5; true at an open ring.
  bool move_crosses_neighbourhood(const Vec3& P, const DequeMesh& mesh, double x) const;
  // P lies farther than `tolerance` from a plane or cylinder around the vertex that the
  // vertex itself lies within `tolerance` of; false when the ring walk fails.
  bool move_leaves_surface(const Vec3& P, const DequeMesh& mesh, double tolerance) const;
  // From a generator edge at the vertex, P lies within 0.00099999999 of the line of the
  // next generator of the loop that is not in its run (the opposite side of the strip).
  bool point_on_opposite_generator(const Vec3& P) const;
  // The first outgoing edge (prev-twin ring) between two faces of kind cone or beyond that a
  // move to P would leave too short (DequeHalfedge::point_near_end) is collapsed onto this
  // vertex, from either side as allowed; true when one was collapsed.
  bool collapse_short_edge_before_move(const Vec3& P, DequeMesh& mesh, double tolerance);
  // --- end of move and collapse tests ---

  // --- cylinder surface regions ---
  // Resolves, through the contact services, every flagged generator of the ring (or the twin
  // of a consistent half-edge) that contradicts its arc length; false when one fails.
  bool resolve_generators_around(DequeMesh& mesh, ContactSurfaceContext* context,
                                 std::uint8_t mode = 0);
  // --- end of cylinder surface regions ---
};

struct DequeHalfedge {
  int id = -1;
  bool generator = false;  // straight generator line of a cylinder
  DequeVertex* origin = nullptr;
  DequeHalfedge* twin = nullptr;
  DequeHalfedge* next = nullptr;
  DequeHalfedge* prev = nullptr;
  std::set<int> related;  // coincident antiparallel half-edges of other loops
  DequeFace* face = nullptr;

  DequeHalfedge() = default;
  explicit DequeHalfedge(int id_) : id(id_) {}

  // --- half-edge geometry queries ---
  // Loop walks from a single half-edge stop at a missing link or after kLoneLoopStepCap
  // steps (RingWalk.h).
  // The tests across an edge answer false when the twin or a face is missing.
  // The vertex the half-edge ends at (next's origin); null without next.
  DequeVertex* target_vertex() const { return next != nullptr ? next->origin : nullptr; }
  // The face on the other side of the edge (the twin's face); null without twin.
  DequeFace* face_across() const { return twin != nullptr ? twin->face : nullptr; }
  Vec3 edge_vector() const;
  double length() const;
  // Unit vector from origin to target; zero below a squared length of 1e-20.
  Vec3 direction() const;
  // Zero below a squared length of 1e-20, `length_out` then untouched; otherwise the safe
  // normalisation (zero vector and length 0 below a length of 1e-5) with the length written.
  Vec3 direction_with_length(double& length_out) const;
  // origin + (target - origin) * t.
  Vec3 point_at(double t) const;
  // |p - origin| / length; not guarded against a zero-length edge.
  double relative_distance_from_origin(const Vec3& p) const;
  // |direction . v|.
  double abs_direction_dot(const Vec3& v) const;
  // Strictly longer than both next and prev.
  bool is_longest_in_loop_neighbourhood() const;
  // Planar (u, v) direction, normalised; zero below a squared length of 1e-20.
  KestMath::Vec2d planar_direction() const;
  double planar_length() const;
  // Planar distance of `p` from the edge: to the nearer end beyond either end (the parameter
  // along the edge is measured against the 3D length), else to the line. A degenerate planar
  // edge gives the distance to its origin.
  double planar_distance(const KestMath::Vec2d& p) const;
  // `a` and `b` lie strictly on opposite sides of the planar line, each farther than
  // `tolerance` from it.
  bool separates_planar_points(const KestMath::Vec2d& a, const KestMath::Vec2d& b,
                               double tolerance) const;
  // No origin of the loop's other half-edges lies closer than `distance` to `p` (planar);
  // false when the loop does not close.
  bool loop_clear_of_point(const KestMath::Vec2d& p, double distance) const;
  // Cross product of (origin - prev origin) and (target - prev origin), planar or on x, y.
  double planar_corner_cross() const;
  double xy_corner_cross() const;
  bool is_cylinder_generator() const;
  // Face normals across the edge with a dot product below 0.5 / below `limit`.
  bool is_feature_edge() const;
  bool is_sharp_edge(double limit) const;
  bool is_surface_border() const;
  // (n x e) . n' < 0 with n, n' the normals of this face and the twin's face.
  bool is_convex_edge() const;
  // The vertex between this half-edge and next is a plain collinear vertex that may go.
  bool can_merge_with_next(double tolerance) const;
  // Inserts the ids of the loop from this half-edge; true when the loop closed.
  bool collect_loop_ids(std::set<int>& ids) const;
  void replace_in_face_loops(DequeHalfedge* other);
  void set_links(DequeVertex* origin_, DequeHalfedge* twin_, DequeHalfedge* next_,
                 DequeHalfedge* prev_, DequeFace* face_, bool generator_);
  // --- end of half-edge geometry queries ---

  // --- half-edge links, rings and corner tests ---
  // Rings are walked by q -> q.prev.twin; a walk stops at a missing link, and walks without
  // a cap of their own stop after kLoneRingStepCap steps; either way they answer false.
  static void link_twin(DequeHalfedge& a, DequeHalfedge& b);
  static void link_next(DequeHalfedge& a, DequeHalfedge& b);
  static void link_related(DequeHalfedge& a, DequeHalfedge& b);
  static void unlink_related(DequeHalfedge& a, DequeHalfedge& b);
  // `g` or its twin is met in the ring of the origin or, failing that, of the target.
  bool origin_ring_contains(const DequeHalfedge& g) const;
  // Met in the ring of its own origin within 10000 steps.
  bool is_in_origin_ring() const;
  // Another half-edge of the origin's ring ends at this half-edge's target.
  bool has_duplicate_in_ring() const;
  // Walks the origin's ring by q -> q.prev.twin from the origin's outgoing half-edge, at
  // most 10001 steps; true when this half-edge is met.
  bool in_origin_ring_prev_walk() const;
  // True when this half-edge's loop is one of the inner loops of its face.
  bool is_on_inner_loop() const;
  // Longest half-edge of the loop, the first met on ties (of those visited when the loop
  // does not close).
  DequeHalfedge* longest_in_loop();
  bool shares_endpoint(const DequeHalfedge& g) const;
  // The loop runs straight (direction dot >= 0.999) from this half-edge's target to g's
  // origin; false when g is not reached along next.
  bool is_straight_chain_to(const DequeHalfedge& g) const;
  double nearest_endpoint_distance(const Vec3& p) const;
  // Side of `x` at the corner where this half-edge arrives and `e` leaves: 1 inside the
  // face's wedge, -1 outside, 0 on its border (within 1e-5); 0 when a link is missing.
  int point_side_at_corner(const DequeHalfedge& e, const Vec3& x) const;
  // Erases from the face's inner-loop list the first entry on this half-edge's loop; true
  // when one was erased.
  bool detach_inner_loop();
  // Gives the prev-twin ring of this half-edge a vertex of its own, appended to `mesh` at the
  // origin's position, with this half-edge as its outgoing one; false when the ring does not
  // close (the half-edges met so far have the new origin) or there is no origin.
  bool duplicate_origin(DequeMesh& mesh);
  // Cuts the spike formed by this half-edge and next (out and back): both are deleted and
  // their twins joined (the tip goes when next is this half-edge's twin); a loop of these
  // two alone goes with its face. A ring that came apart from its vertex gets a vertex of its
  // own at the same place. Always true.
  bool cut_spike(DequeMesh& mesh);
  // Removes this half-edge's triangle, whose only edge on another surface this is: with the
  // mirrored triangle beside it, or by merging it into the face across its longest edge.
  // False when that merge would cross the neighbouring edges or a link is missing.
  bool remove_flipped_boundary_triangle(DequeMesh& mesh);
  // --- end of half-edge links, rings and corner tests ---

  // --- planar tests ---
  // The segments of a and b, projected along `direction`, meet (end parameters included);
  // false when they share an end vertex or are parallel (|den| < 1e-10).
  static bool crosses_in_projection(const DequeHalfedge& a, const DequeHalfedge& b,
                                    const Vec3& direction);
  // x <= planar distance of prev's origin from p; false without prev.
  bool prev_origin_at_least(const KestMath::Vec2d& p, double x) const;
  // Planar lines of h and g: parameters s on h and t on g of their crossing, not range
  // checked; false when they are parallel (|den| < 1e-10) or an end is missing.
  static bool planar_intersection(const DequeHalfedge& h, const DequeHalfedge& g, double& s,
                                  double& t);
  // --- end of planar tests ---

  // --- cylinder queries ---
  bool shares_generator_run(const DequeHalfedge& other) const;
  // Walks from this half-edge's twin across a strip of cylinder faces (quadrilaterals across
  // their opposite edge, triangles across a non-generator side) until `target` is met: false
  // at a generator, a non-cylinder face, a loop of other than three or four half-edges, or
  // when a face is met again.
  bool reaches_across_strip(const DequeHalfedge& target) const;
  // For the half-edges related to this one and to its twin: sorts the half-edge when its face
  // is a cylinder face, else its twin (see DequeMesh::collect_cylinder_surroundings).
  void collect_related_cylinder_neighbours(std::pair<std::set<int>, std::set<int>>& marks,
                                           const DequeMesh& mesh) const;
  // --- end of cylinder queries ---

  // --- cylinder region merging ---
  // The loop of this half-edge runs along a chain of edges and back, enclosing nothing: its
  // half-edges and their twins are the same set. False at a missing link and for a loop that
  // does not close.
  bool loop_is_self_twinned() const;
  // --- end of cylinder region merging ---

  // --- cylinder level cuts ---
  // From this half-edge along next, the first with |direction . axis| >= 1e-5; null when the
  // loop comes back without one.
  DequeHalfedge* first_axial_edge(const Vec3& axis);
  // Collapses the edge onto its origin when the mesh allows it, else onto its end when that
  // is allowed; false when neither is.
  bool collapse_if_allowed(DequeMesh& mesh);
  // --- end of cylinder level cuts ---

  // --- surface tests and projection ---
  // Outward normal of the face's surface at the origin: a plane's normal, a cylinder's radial
  // direction (towards the axis unless the cylinder is reversed), otherwise the face normal.
  Vec3 surface_normal_at_origin(const DequeMesh& mesh) const;
  // Both faces of the edge are cylinder faces and their axes have a dot product below x - 1.
  bool cylinder_axes_dot_below(const DequeMesh& mesh, double x) const;
  // --- end of surface tests and projection ---

  // --- cylinder surface regions ---
  // True without a flag or when consistent; otherwise the contact services try to make the
  // edge consistent: false when they fail, and when the edge no longer bounds its face on the
  // cylinder the generator is given up.
  bool resolve_generator(DequeMesh& mesh, ContactSurfaceContext* context, std::uint8_t mode = 0);
  // Detaches the face (and, for a short edge or one next to another generator, the face
  // across, splitting off the region beyond it when that stayed on the cylinder).
  void give_up_generator(DequeMesh& mesh, ContactSurfaceContext* context);
  // Every half-edge of the loop carries the generator flag and is at least 1e-5 long.
  bool loop_all_long_generators() const;
  // --- end of cylinder surface regions ---

  // ---------------------------------------------------------------------------------------
  // --- half-edge element checks ---
  // True when `other` runs the opposite way between the same points: its target within
  // 0.00099999999 of this origin and its origin within 0.00099999999 of this target.
  bool is_opposite_coincident(const DequeHalfedge& other) const;
  // --- end of half-edge element checks ---

  // ---------------------------------------------------------------------------------------
  // --- face and loop geometry queries ---
  // Position of `point` against the loop that starts at this half-edge, tested in the plane
  // of its face along rays in the direction of this half-edge: 1 inside, -1 outside, 0 at a
  // vertex, -2 undecided (after the frame was turned 1000 times by 2.2 degrees, or at once
  // when the loop does not close or has no face).
  int locate_point_in_loop(const Vec3& point) const;
  // For a half-edge of a triangle: 1 when `p` lies beyond (or less than 0.001 inside) the
  // previous edge and projects onto it, 2 likewise for the next edge, else -1.
  int triangle_edge_of_point(const Vec3& p) const;
  // The half-edge of this face that a line from `p` across the face, perpendicular to this
  // half-edge, meets first; null when `p` lies outside beyond this half-edge or none is met.
  DequeHalfedge* opposite_edge_across_face(const Vec3& p) const;
  // Walks from this half-edge along next until `stop`: the first half-edge whose ends lie on
  // both sides of (or on) the line through `point` along `direction`, and whose line lies
  // ahead of `foot` along `direction`; null when none. `passed` tells whether the walk met a
  // half-edge with id `watched_id`.
  DequeHalfedge* find_crossed_edge(const DequeHalfedge* stop, const Vec3& point,
                                   const Vec3& foot, const Vec3& direction, int watched_id,
                                   bool& passed) const;
  // --- end of face and loop geometry queries ---

  // ---------------------------------------------------------------------------------------
  // --- face partitioning ---
  // The half-edge of face `face_id` that starts where this one starts and runs the other
  // way round that face: the twin's next when the twin lies in the face, else the next of
  // the first related half-edge (ascending id) that does; null when none does.
  DequeHalfedge* partner_next(const DequeMesh& mesh, int face_id) const;
  // --- end of face partitioning ---

  // ---------------------------------------------------------------------------------------
  // --- clean-up ---
  // Relates the loop of this half-edge to the loop of `partner` that runs the other way over
  // the same points, pair by pair, and makes their vertices partners; false when no edge of
  // `partner` matches this one, the loops part, or a link is missing.
  bool link_loop_to_partner(DequeFace& partner);
  // --- end of clean-up ---

  // ---------------------------------------------------------------------------------------
  // --- move and collapse tests ---
  // P lies near the far end: within x of it on an edge longer than x (length by the safe
  // normalisation), or within x / 10 of it.
  bool point_near_end(const Vec3& P, double x) const;
  // In the face's plane frame, the first edge of the loop after this one (up to the edge
  // before prev) that the segment from the origin to P meets, ends included; null if none.
  DequeHalfedge* first_crossed_loop_edge(const Vec3& P) const;
  // --- end of move and collapse tests ---
};

// h is set and both its ends are linked (origin and target), as lengths and directions need.
inline bool has_ends(const DequeHalfedge* h) {
  return h != nullptr && h->origin != nullptr && h->target_vertex() != nullptr;
}

struct DequeFace {
  int id = -1;
  DequeHalfedge* first = nullptr;           // a half-edge of the outer loop
  std::vector<DequeHalfedge*> inner_loops;  // one half-edge per hole
  Vec3 normal;                              // unit, pointing out of the body
  int surface = -1;                         // index into the mesh's surfaces
  int attribute = -1;                       // -1: the part's own attribute
  int component = 0;
  int part = 0;
  int surface_type = -1;  // copy of its surface's type
  int partner = -1;       // coincident face of a touching body

  DequeFace() = default;

  // --- face queries ---
  // The loop is the outer loop from `first` along `next`. Loop walks stop at a missing link
  // and after kLoopWalkCap steps.
  static constexpr std::size_t kLoopWalkCap = 1000000;

  // Number of half-edges of the loop; -1 when it does not close within 1000000 steps.
  int loop_length() const;
  int generator_edge_count() const;
  // No inner loops and `first` comes back after exactly three steps.
  bool is_triangle() const;
  bool is_planar() const;
  // A cylinder face with more than two loop half-edges that are not generators.
  bool has_many_curved_edges() const;
  // A cylinder face without two generators in a row, with four half-edges and two generators
  // or three half-edges and one generator.
  bool is_simple_cylinder_patch() const;
  // normal . position of the origin of `first`.
  double plane_distance() const;
  // The longest loop half-edge; the first one met wins ties.
  DequeHalfedge* longest_edge() const;
  // The half-edge with the id in the outer loop, then in the inner loops; null if none.
  DequeHalfedge* find_halfedge(int id) const;
  // (d x n, d, n) with n the normal and d the direction of the first loop half-edge longer
  // than 1e-10; the identity frame when there is none.
  std::array<Vec3, 3> local_frame() const;
  // Newell normal of the loop.
  void update_normal();
  // Sets this face on every half-edge of its loops and collects their ids; false when a
  // loop does not close within its step cap.
  bool assign_loops_and_collect(std::set<int>& ids);
  // A triangle with an edge or a corner height below the tolerance, or longest edge /
  // shortest edge or longest edge / smallest height above 20. False for longer loops.
  bool is_bad_triangle(double tolerance) const;
  // A loop of at most four half-edges with an edge or a corner height below the tolerance.
  bool is_degenerate(double tolerance) const;
  // Four nearly right corners (|cos| < 0.1) and no edge longer than `size`; no inner loops.
  bool is_small_rectangle(double size) const;
  // True when the projected box of an inner loop reaches more than 0.1 beyond the projected
  // box of the outer loop on some side (projection on the local frame).
  bool inner_loop_outside_outer_box() const;
  // Every face across the loop is planar, and they are more than one face.
  bool has_several_planar_neighbours() const;
  // Every face across the loop is planar and is the face across `first`.
  bool is_enclosed_by_one_planar_face() const;
  // The half-edge whose end points match (a, b) in either direction within a squared
  // distance of 1e-5, searching the outer loop first and then each inner loop; null if none.
  DequeHalfedge* closest_edge_to_segment(const Vec3& a, const Vec3& b) const;
  // Replaces the loop start with the id of `old_start` (`first`, else the first inner-loop
  // entry) by `new_start`.
  void replace_loop_start(const DequeHalfedge* old_start, DequeHalfedge* new_start);
  // u = position . e1, v = position . e2 and mark = 0 for every vertex of the loops.
  void project_to_plane_axes(const Vec3& e1, const Vec3& e2);
  void project_to_local_frame();
  // --- end of face queries ---

  // --- cylinder face regularisation ---
  // Start of the two rims of a cylinder face: the first non-generator half-edge after the
  // last generator run (forward) and the last one before it (backward), or the two
  // half-edges at a vertex where the loop turns round the axis. True with both left as given
  // for a regular quadrilateral or a triangle with a generator; false when the loop is not a
  // two-rim band.
  bool find_band_start(const AnalyticalSurfaceData& surface, DequeHalfedge*& forward,
                       DequeHalfedge*& backward) const;
  // --- end of cylinder face regularisation ---

  // --- face surface changes ---
  // Clears the partner links on both sides; a face with inner loops stays on its surface.
  // Otherwise the face goes to a new free-form surface built from its own, or its surface
  // becomes free-form when the face is alone on it.
  void detach_to_free_form_surface(DequeMesh& mesh);
  // Outer-loop half-edges whose face across lies on another surface, or that have no face
  // across at all.
  std::vector<DequeHalfedge*> foreign_boundary_halfedges() const;
  // New normal and type plane: the surface becomes that plane when the face is alone on it,
  // else the face goes to a new plane surface built from its own.
  void move_to_new_plane(DequeMesh& mesh);
  // Removes this triangle, a hole in one planar face: its outer-loop half-edges, their twins
  // and its corners are deleted and the hole's entry leaves the surrounding face's inner
  // loops.
  void remove_island_triangle(DequeMesh& mesh);
  // --- end of face surface changes ---

  // --- face triangulation ---
  // Triangles of three vertex ids oriented like the face: 0 triangulated, 1 every attempt
  // failed, 2 the face could not be set up.
  int triangulate(std::vector<std::array<int, 3>>& triangles, int warning_level) const;
  // The same on `triangulator` and without the log line; `failed_attempts` receives the
  // failed attempts before the result. Reads the face only, so faces may be triangulated side
  // by side, one triangulator per thread.
  int triangulate_quietly(MonotoneTriangulator& triangulator,
                          std::vector<std::array<int, 3>>& triangles, int& failed_attempts) const;
  // The log line of triangulate for that result.
  void log_triangulation(int result, int failed_attempts, int warning_level) const;
  // --- end of face triangulation ---

  // --- face links ---
  // Takes the face's id out of `from`'s face set, puts it into `to`'s and sets the surface
  // index to `to`'s; nothing else changes.
  void move_to_surface(AnalyticalSurfaceData& from, AnalyticalSurfaceData& to);
  // --- end of face links ---

  // --- surface tests and projection ---
  // The face whose loop starts at `loop_start` leaves `cylinder`: a generator corner lies
  // farther than the radius from it, or one lies on it while another is more than a tenth of
  // the radius off and fewer than two edges of the loop border the face's own surface.
  static bool deviates_from_cylinder(const DequeHalfedge* loop_start,
                                     const AnalyticalSurfaceData& cylinder);
  // Mean outward radial direction of `cylinder` at the outer loop's corners; none when a
  // corner turns against it or the loop does not close.
  std::optional<Vec3> mean_radial_direction(const AnalyticalSurfaceData& cylinder) const;
  // The face normal agrees with the surface: planes by their normal (dot > 0.99), cylinders
  // by the mean radial direction (dot > 0.7); faces of other kinds always agree.
  bool is_oriented_like_surface(const AnalyticalSurfaceData& surface) const;
  // --- end of surface tests and projection ---

  // --- repair triangle queries ---
  // Of the first three half-edges of the outer loop (f = first): f.prev when it is longer
  // than both others, else f.next when f is shorter than f.next, else f. Only f when the
  // loop is not linked that far; null without a first half-edge.
  DequeHalfedge* longest_triangle_edge() const;
  // --- end of repair triangle queries ---
};

// f is set and lies on a cylinder surface (by its own type copy).
inline bool is_cylinder_face(const DequeFace* f) {
  return f != nullptr && f->surface_type == Cylinder;
}

// --- free kernel functions on loops and surfaces ---
// Unit Newell normal of the loop that starts at `start`.
Vec3 loop_normal(const DequeHalfedge& start);
double arc_length_on_cylinder(const Vec3& a, const Vec3& b, const AnalyticalSurfaceData& surface);
// --- end of free kernel functions ---

// --- cylinder angles ---
// b - a, taken the short way across the wrap at 0 when they lie more than pi apart.
double cylinder_angle_difference(double a, double b);
// Polar angle in [0, 2 pi) of `p` around the axis of a CylinderAngleFrame; -1 on the axis
// (closer than 1e-5 in the frame's plane).
double cylinder_point_angle(const Vec3& p, const KestMath::Matrix4x4& frame);
// --- end of cylinder angles ---

// --- corner tests ---
// Angle at `a` from the direction towards `b` round to the direction towards `p`,
// counter-clockwise about `normal`, in [0, 2 pi); pi when the edges run straight on, -pi when
// they fold back, 0 when two points coincide within 1e-10.
double corner_angle(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& normal);
// 1 when `x` lies left of the line through `a` along `d` (seen against `normal`) by more than
// `tolerance`, -1 when right, else 0.
int point_side_of_line(const Vec3& x, const Vec3& a, const Vec3& d, const Vec3& normal,
                       double tolerance);
// --- end of corner tests ---

// --- loop checks and loop faces ---
// Walks `next` from h: every half-edge must lie on face `face_id` and have an id not yet in
// `ids` (it is inserted). True when h comes back; false at another face, a repeated id, a
// missing link or after kLoneLoopStepCap half-edges.
bool loop_closes_on_face(DequeHalfedge* h, int face_id, std::set<int>& ids);
// Sets `face` on h and on every following half-edge until h comes back (at most
// kLoneLoopStepCap steps).
void assign_face_to_loop(DequeHalfedge* h, DequeFace* face);
// --- end of loop checks and loop faces ---

}  // namespace KestGeometry
