// Links between elements, ring and loop walks, corner tests and the marking of a face with
// its loop as deleted.

#include <algorithm>
#include <cmath>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopNormal.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"
#include "KestGeometry/src/DequeMesh/Elements/VertexGroupRings.h"
#include "foundation/math/IndexRange.h"

namespace KestGeometry {

using KestUtil::in_range;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

// Walks the ring of `vertex` from its outgoing half-edge; true when `wanted` is met.
bool ring_has(const DequeVertex* vertex, const DequeHalfedge* wanted, std::size_t max_steps) {
  if (vertex == nullptr) return false;
  // The visitor refuses only the wanted half-edge, so Stopped means it was found; a ring that
  // breaks off or reaches the cap counts as not found.
  return walk_ring(vertex->halfedge, max_steps,
                   [&](const DequeHalfedge& q) { return &q != wanted; }) == WalkEnd::Stopped;
}

// Walks the ring of `vertex`; true when the id of a half-edge met, or of its twin, is `id`.
bool ring_names(const DequeVertex* vertex, int id) {
  if (vertex == nullptr) return false;
  return walk_ring(vertex->halfedge, kLoneRingStepCap, [&](const DequeHalfedge& q) {
           return !(q.id == id || (q.twin != nullptr && q.twin->id == id));
         }) == WalkEnd::Stopped;
}

}  // namespace

// ----- links -----

void DequeHalfedge::link_twin(DequeHalfedge& a, DequeHalfedge& b) {
  // Only these two pointers change. A former twin of either one still points here until it is
  // linked elsewhere.
  a.twin = &b;
  b.twin = &a;
}

// The old successor of a and the old predecessor of b keep their pointers, so splicing a loop
// takes one call for each joint.
void DequeHalfedge::link_next(DequeHalfedge& a, DequeHalfedge& b) {
  a.next = &b;
  b.prev = &a;
}

// The relation is kept on both sides by id, so both half-edges need their final ids before they
// are linked.
void DequeHalfedge::link_related(DequeHalfedge& a, DequeHalfedge& b) {
  a.related.insert(b.id);
  b.related.insert(a.id);
}

void DequeHalfedge::unlink_related(DequeHalfedge& a, DequeHalfedge& b) {
  a.related.erase(b.id);
  b.related.erase(a.id);
}

void DequeVertex::link_related(DequeVertex& a, DequeVertex& b) {
  a.partners.insert(b.id);
  b.partners.insert(a.id);
}

void DequeVertex::unlink_related(DequeVertex& a, DequeVertex& b) {
  a.partners.erase(b.id);
  b.partners.erase(a.id);
}

// Keeps the face lists of both surfaces in step with the face's own index. Erasing before
// inserting leaves the face listed even when both arguments are the same surface.
void DequeFace::move_to_surface(AnalyticalSurfaceData& from, AnalyticalSurfaceData& to) {
  from.faces.erase(id);
  to.faces.insert(id);
  surface = to.index;
}

// ----- ring and loop queries -----

bool DequeHalfedge::origin_ring_contains(const DequeHalfedge& g) const {
  // Looks around both ends of this half-edge, and a match on the twin's id counts as well.
  return ring_names(origin, g.id) || ring_names(target_vertex(), g.id);
}

// False when the walk from the origin's stored half-edge does not reach this one, as when the
// faces around the vertex form separate fans.
bool DequeHalfedge::is_in_origin_ring() const {
  return origin != nullptr && ring_has(origin, this, 10000);
}

// The same walk as is_in_origin_ring, with a cap one step higher.
bool DequeHalfedge::in_origin_ring_prev_walk() const {
  return origin != nullptr && ring_has(origin, this, 10001);
}

bool DequeHalfedge::has_duplicate_in_ring() const {
  const DequeVertex* target = target_vertex();
  if (prev == nullptr || target == nullptr) return false;
  // The twin of prev is the next half-edge leaving the same origin, so the search starts one step
  // past this half-edge and ends on coming back to it. A missing twin or prev ends it with false.
  const DequeHalfedge* q = prev->twin;
  for (std::size_t steps = 0; q != nullptr && steps < kLoneRingStepCap; ++steps) {
    if (q == this) return false;
    if (q->target_vertex() == target) return true;
    if (q->prev == nullptr) return false;
    q = q->prev->twin;
  }
  return false;
}

DequeHalfedge* DequeHalfedge::longest_in_loop() {
  DequeHalfedge* best = this;
  double best_length = -1.0;
  walk_loop(this, kLoneLoopStepCap, [&](DequeHalfedge& q) {
    if (q.next == nullptr) return;
    const double l = q.length();
    // On equal lengths the first one met stays, counting from this half-edge. Starting from -1
    // lets a zero-length half-edge be taken too.
    if (l > best_length) {
      best_length = l;
      best = &q;
    }
  });
  return best;
}

bool DequeHalfedge::shares_endpoint(const DequeHalfedge& g) const {
  const DequeVertex* a = origin;
  const DequeVertex* b = target_vertex();
  const DequeVertex* c = g.origin;
  const DequeVertex* d = g.target_vertex();
  // Compares vertex pointers, so separate vertices at one position do not count as shared. The
  // check on b keeps two missing targets from matching each other.
  return a == c || a == d || (b != nullptr && (b == c || b == d));
}

bool DequeHalfedge::is_straight_chain_to(const DequeHalfedge& g) const {
  if (next == nullptr || g.origin == nullptr) return false;
  const DequeVertex* a = next->origin;
  const DequeVertex* b = g.origin;
  // With no half-edge between the two, or just one, the chain is straight by definition.
  if (a == b || next == g.prev) return true;
  const Vec3 ab = b->position - a->position;
  const Vec3 d = ab.squared_length() < 1e-20 ? Vec3() : ab.normalized();
  const DequeHalfedge* q = next;
  for (std::size_t steps = 0; steps < kLoneLoopStepCap; ++steps) {
    if (q == &g) return true;
    // Each half-edge between must keep within about 2.56 degrees of the chord from this target to
    // g's origin. For a chord shorter than 1e-10 d is zero, so the first half-edge tested fails.
    if (q->next == nullptr || Vec3::dot(q->direction(), d) < 0.999) return false;
    q = q->next;
  }
  return false;
}

// Measures to the two end points, not to the segment: for an edge from (0, 0) to (10, 0), the
// point (5, 1) gives about 5.1, not 1. Both ends must exist.
double DequeHalfedge::nearest_endpoint_distance(const Vec3& p) const {
  return std::min((origin->position - p).length(), (target_vertex()->position - p).length());
}

Vec3 loop_normal(const DequeHalfedge& start) {
  Vec3 n;
  const WalkEnd end = walk_loop(&start, kLoneLoopStepCap, [&](const DequeHalfedge& e) {
    if (!has_ends(&e)) return false;
    add_newell_terms(n, e.origin->position, e.next->origin->position);
    return true;
  });
  // A partial sum would describe no polygon, so an open or capped loop gets the fixed z direction.
  if (end != WalkEnd::Closed) return Vec3(0, 0, 1);
  return finish_loop_normal(start, n);
}

Vec3 finish_loop_normal(const DequeHalfedge& start, Vec3 n) {
  // The Newell sum grows with the enclosed area and can cancel out, as for a figure of eight with
  // equal lobes. The first three vertices may still span a plane, so their cross product is tried
  // next.
  if (n.length() < 1e-10) {
    const Vec3& s = start.origin->position;
    const Vec3& t1 = start.next->origin->position;
    const Vec3& t2 = start.next->next->origin->position;
    n = Vec3::cross(t1 - s, t2 - s);
  }
  // NaN passes the length test above, because comparisons with it are false, and must be caught
  // here before normalising.
  if (std::isnan(n.x) || std::isnan(n.y) || std::isnan(n.z) || n.squared_length() < 1e-20) {
    return Vec3(0, 0, 1);
  }
  return n.normalized();
}

std::vector<DequeHalfedge*> DequeVertex::surface_boundary_halfedges(int surface) const {
  std::vector<DequeHalfedge*> found;
  const WalkEnd end = walk_ring(halfedge, kLoneRingStepCap, [&](DequeHalfedge& q) {
    const bool here = q.face != nullptr && q.face->surface == surface;
    const bool there =
        q.twin != nullptr && q.twin->face != nullptr && q.twin->face->surface == surface;
    // Takes the half-edges with the surface on exactly one side; a missing face or twin counts as
    // not on the surface.
    if (here != there) found.push_back(&q);
  });
  // A ring that does not close could have shown only part of the boundary, so nothing is returned
  // rather than an incomplete list.
  if (end != WalkEnd::Closed) found.clear();
  return found;
}

// ----- corner tests -----

double corner_angle(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& normal) {
  // Angle at a between the path coming from p and going on to b, measured on the side that normal
  // x w points to. With normal z, p = (0, 0), a = (1, 0) and b = (1, 1) the result is pi / 2; with
  // b = (1, -1) it is 3 pi / 2. Coinciding points give 0.
  if ((p - a).length() < 1e-10 || (a - b).length() < 1e-10) return 0.0;
  const Vec3 u = (a - p).normalized();
  const Vec3 w = (b - a).normalized();
  const double c = Vec3::dot(u, w);
  // A straight corner gives pi. One that folds back gives -pi, below the range of the other
  // results.
  if (c >= 0.99999999) return kPi;
  if (c <= -0.99999999) return -kPi;
  const double theta = std::acos(c);
  const double s = Vec3::dot(Vec3::cross(normal, w), p - a);
  return s >= 0.0 ? kPi - theta : kPi + theta;
}

// The side that normal x d points to is 1. The tolerance is a distance only when normal x d has
// unit length.
int point_side_of_line(const Vec3& x, const Vec3& a, const Vec3& d, const Vec3& normal,
                       double tolerance) {
  const double side = Vec3::dot(Vec3::cross(normal, d), x - a);
  if (side > tolerance) return 1;
  if (side < -tolerance) return -1;
  return 0;
}

// Compares the corner at e's origin as seen from this origin (alpha) with the same corner seen
// from x (beta). A smaller beta puts x inside the corner, giving 1, and a larger one outside,
// giving -1. For a square corner of 90 degrees, an x seen at 45 degrees gives 1 and one at 135
// degrees gives -1.
int DequeHalfedge::point_side_at_corner(const DequeHalfedge& e, const Vec3& x) const {
  if (origin == nullptr || e.origin == nullptr || e.next == nullptr || e.face == nullptr) {
    return 0;
  }
  const Vec3& p = origin->position;
  const Vec3& a = e.origin->position;
  const Vec3& b = e.next->origin->position;
  const Vec3& n = e.face->normal;
  const double alpha = corner_angle(p, a, b, n);
  const double beta = corner_angle(x, a, b, n);
  const DequeHalfedge* along = &e;
  // When x lies along e, or its corner folds back, the angle cannot tell the side, so x is tested
  // against the line of e. When beta matches alpha, x lies along this half-edge, whose line is
  // used instead.
  if (!(beta < 0.001 || beta > kTwoPi - 0.001)) {
    if (beta - alpha > 0.001) return -1;
    if (beta - alpha < -0.001) return 1;
    along = this;
  }
  return point_side_of_line(x, a, along->direction(), n, 1e-5);
}

// ----- changes -----

bool DequeHalfedge::detach_inner_loop() {
  if (face == nullptr) return false;
  // The face stores one start per inner loop, which need not be this half-edge, so the ids of the
  // whole loop are matched. Only the list entry goes; the loop's links stay as they are.
  std::set<int> ids;
  collect_loop_ids(ids);
  std::vector<DequeHalfedge*>& starts = face->inner_loops;
  const auto it = std::find_if(starts.begin(), starts.end(), [&](const DequeHalfedge* s) {
    return s != nullptr && ids.count(s->id) != 0;
  });
  if (it == starts.end()) return false;
  starts.erase(it);
  return true;
}

bool DequeHalfedge::duplicate_origin(DequeMesh& mesh) {
  if (origin == nullptr) return false;
  // The old vertex is kept in hand because its id is still needed for the outgoing lists after
  // origin has changed.
  DequeVertex* old = origin;
  DequeVertex* w = mesh.add_vertex(old->position.x, old->position.y, old->position.z);
  origin = w;
  w->halfedge = this;
  const bool closed = mesh.set_ring_origin(w, this);
  if (mesh.m_state <= 0) {
    // The outgoing lists follow the half-edges to their new origin.
    auto& lists = mesh.m_vertex_outgoing;
    walk_ring(this, mesh.m_halfedges.size() + 1, [&](DequeHalfedge& q) {
      // Only half-edges that already carry the new origin may change lists, so the walk ends at
      // the first that does not.
      if (q.origin != w) return false;
      if (in_range(old->id, lists.size())) {
        lists[static_cast<std::size_t>(old->id)].erase(q.id);
      }
      if (static_cast<std::size_t>(w->id) < lists.size()) {
        lists[static_cast<std::size_t>(w->id)].insert(q.id);
      }
      return true;
    });
  }
  return closed;
}

KestMath::BoundingBox DequeMesh::bounding_box() const {
  KestMath::BoundingBox box;
  // Stored vertices count whether or not a face uses them.
  for (const DequeVertex& v : m_vertices) box.extend(v.position);
  return box;
}

KestMath::BoundingBox DequeMesh::surface_bounding_box(const BrepSurfaceData& surface) const {
  KestMath::BoundingBox box;
  for (const int face_id : surface.faces) {
    if (!in_range(face_id, m_faces.size())) continue;
    const DequeFace& face = m_faces[static_cast<std::size_t>(face_id)];
    // Only the loop from face.first is walked, so the box spans its corner points; inner loops are
    // not visited.
    walk_loop(face.first, m_halfedges.size(),
              [&](const DequeHalfedge& h) { box.extend(h.origin->position); });
  }
  return box;
}

// Only ids are recorded: the elements and their links stay in place and can still be walked. Inner
// loops are not marked.
void DequeMesh::mark_face_and_loop_deleted(DequeFace& face) {
  m_deleted_faces.insert(face.id);
  walk_loop(face.first, m_halfedges.size(),
            [&](const DequeHalfedge& h) { m_deleted_halfedges.insert(h.id); });
}

// ----- vertex groups -----

bool group_rings_touch_face(const std::vector<DequeVertex*>& group, int face_id,
                            std::size_t max_steps) {
  for (const DequeVertex* v : group) {
    if (v == nullptr) continue;
    const WalkEnd end = walk_ring(v->halfedge, max_steps, [&](const DequeHalfedge& q) {
      return !(q.face != nullptr && q.face->id == face_id);
    });
    // A ring that breaks off simply passes the search on to the next vertex, but a match met
    // before the break counts.
    if (end == WalkEnd::Stopped) return true;
  }
  return false;
}

bool vertex_groups_share(const std::vector<DequeVertex*>& a, const std::vector<DequeVertex*>& b) {
  for (const DequeVertex* v : a) {
    // Null entries are skipped, so a null in both groups is not a shared vertex.
    if (v != nullptr && std::find(b.begin(), b.end(), v) != b.end()) return true;
  }
  return false;
}

std::vector<DequeHalfedge*> halfedges_from_group_to_group(const std::vector<DequeVertex*>& from,
                                                          const std::vector<DequeVertex*>& to,
                                                          std::size_t max_steps) {
  std::vector<DequeHalfedge*> found;
  std::vector<DequeHalfedge*> ring;
  for (const DequeVertex* v : from) {
    if (v == nullptr) continue;
    ring.clear();
    const WalkEnd end = walk_ring(v->halfedge, max_steps, [&](DequeHalfedge& q) {
      const DequeVertex* target = q.target_vertex();
      if (target != nullptr && std::find(to.begin(), to.end(), target) != to.end()) {
        ring.push_back(&q);
      }
    });
    // Matches wait in ring until the walk is known to have closed, so a vertex with an open or
    // capped ring contributes none of its half-edges.
    if (end == WalkEnd::Closed) found.insert(found.end(), ring.begin(), ring.end());
  }
  return found;
}

}  // namespace KestGeometry
