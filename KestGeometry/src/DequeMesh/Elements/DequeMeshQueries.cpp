// Local queries on vertices, faces and half-edges of the part mesh: ring walks, face loops,
// normals, local frames, degeneracy tests and segment matching.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/EdgeHeight.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"
#include "foundation/math/IndexRange.h"
#include "foundation/math/BoundingBox.h"
#include "foundation/math/Geometry.h"
#include "foundation/memory/RecyclingAllocator.h"
#include "foundation/threads/ParallelFor.h"

namespace KestGeometry {

namespace {

// Meshes with fewer faces check their surfaces' face sets on the calling thread only.
constexpr std::size_t kParallelFaceSets = std::size_t{1} << 13;

}  // namespace

namespace {

// The walks below report why they ended, so a caller can tell a complete ring from a partial one.
// A null start counts as Broken without any visit. The visitor runs before the links of its
// half-edge are looked at, so a half-edge with a missing link has still been visited when Broken
// comes back.
enum class RingEnd {
  Closed,   // came back to the start
  Stopped,  // the visitor asked to stop
  Broken,   // a missing prev or twin
  Capped,   // the step cap was reached
};

// Reads both ids when by_id is set, so neither pointer may be null then.
bool same_halfedge(const DequeHalfedge* a, const DequeHalfedge* b, bool by_id) {
  return by_id ? a->id == b->id : a == b;
}

// Visits the ring h -> h.prev.twin from `start`, start first, at most `max_visits` half-edges.
// The visitor returns false to stop.
template <class Visit>
RingEnd walk_prev_twin(DequeHalfedge* start, std::size_t max_visits, bool by_id, Visit&& visit) {
  if (start == nullptr) return RingEnd::Broken;
  DequeHalfedge* h = start;
  // Closure is tested after the step and before the next visit, so the start is not visited twice
  // and a ring of exactly max_visits half-edges still closes. With max_visits 3, a ring of 3 gives
  // Closed and a ring of 4 gives Capped after three visits. Only the start is compared, so a walk
  // that falls into a cycle without the start runs on to the cap.
  for (std::size_t n = 0; n < max_visits; ++n) {
    if (!visit(*h)) return RingEnd::Stopped;
    if (h->prev == nullptr || h->prev->twin == nullptr) return RingEnd::Broken;
    h = h->prev->twin;
    if (same_halfedge(h, start, by_id)) return RingEnd::Closed;
  }
  return RingEnd::Capped;
}

// The same for the ring h -> h.twin.next.
template <class Visit>
RingEnd walk_twin_next(DequeHalfedge* start, std::size_t max_visits, bool by_id, Visit&& visit) {
  if (start == nullptr) return RingEnd::Broken;
  DequeHalfedge* h = start;
  for (std::size_t n = 0; n < max_visits; ++n) {
    if (!visit(*h)) return RingEnd::Stopped;
    if (h->twin == nullptr || h->twin->next == nullptr) return RingEnd::Broken;
    // With consistent links this step undoes h.prev.twin, so the two walks go round the vertex in
    // opposite directions. On an open ring they can therefore meet different half-edges before
    // they break off.
    h = h->twin->next;
    if (same_halfedge(h, start, by_id)) return RingEnd::Closed;
  }
  return RingEnd::Capped;
}

constexpr std::size_t kOpenCap = kLoneRingStepCap;

// Lengths and directions of half-edges whose end vertices may be missing on a broken mesh.
double safe_length(const DequeHalfedge& h) { return has_ends(&h) ? h.length() : 0.0; }
Vec3 safe_direction(const DequeHalfedge& h) { return has_ends(&h) ? h.direction() : Vec3(); }

// Walks the loop from `start` (at most `cap` half-edges); see walk_loop.
template <class Visit>
WalkEnd walk_face_loop(DequeHalfedge* start, Visit&& visit) {
  return walk_loop(start, DequeFace::kLoopWalkCap, std::forward<Visit>(visit));
}

// Shortest and longest edge and smallest corner height of a loop of at most `max_edges`
// half-edges; false when the loop is longer or broken.
struct LoopMeasures {
  double longest = 0.0;
  double shortest = 1e100;
  double smallest_height = 1e100;
};

// The contents of m mean something only when this returns true. Loops shorter than max_edges are
// accepted too, so a caller that needs an exact count has to test it separately.
bool measure_small_loop(DequeHalfedge* first, int max_edges, LoopMeasures& m) {
  if (first == nullptr) return false;
  int count = 0;
  bool valid = true;
  const WalkEnd end =
      walk_loop(first, static_cast<std::size_t>(max_edges) + 1, [&](DequeHalfedge& h) {
        // The extra step allowed by the cap lets the visitor see one half-edge too many and reject
        // the loop here. The end tests must come first, because the lines below read the origins
        // of h, of h.next and the direction of h.prev.
        if (++count > max_edges || !has_ends(&h) || !has_ends(h.prev)) {
          valid = false;
          return false;
        }
        const double length = h.length();
        // Height of the target over the line of the prev edge.
        const double height = KestMath::point_line_distance(h.origin->position, h.prev->direction(),
                                                            h.next->origin->position);
        m.longest = std::max(m.longest, length);
        m.shortest = std::min(m.shortest, length);
        m.smallest_height = std::min(m.smallest_height, height);
        return true;
      });
  return valid && end == WalkEnd::Closed;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Vertex ring queries

bool DequeVertex::ring_contains_halfedge(int halfedge_id) const {
  // A ring that breaks off or exceeds the cap before the id turns up gives false, the same answer
  // as a complete ring without it.
  bool found = false;
  walk_twin_next(halfedge, 1001, true, [&](DequeHalfedge& h) {
    found = h.id == halfedge_id;
    return !found;
  });
  return found;
}

std::optional<std::set<int>> DequeVertex::adjacent_surface_ids() const {
  std::set<int> surfaces;
  const RingEnd end = walk_prev_twin(halfedge, 10001, false, [&](DequeHalfedge& h) {
    if (h.face != nullptr) surfaces.insert(h.face->surface);
    return true;
  });
  // A set gathered from a partial ring is dropped, so a caller that gets a value knows the whole
  // ring was seen. Half-edges without a face add nothing but do not stop the walk.
  if (end != RingEnd::Closed) return std::nullopt;
  return surfaces;
}

int DequeVertex::adjacent_surface_count() const {
  std::set<int> surfaces;
  const RingEnd end = walk_prev_twin(halfedge, 10001, true, [&](DequeHalfedge& h) {
    if (h.face != nullptr) surfaces.insert(h.face->surface);
    return true;
  });
  // The negative value cannot be mistaken for a count; callers must test for it before using the
  // result as a number.
  if (end != RingEnd::Closed) return -1234;
  return static_cast<int>(surfaces.size());
}

// Unlike adjacent_surface_ids, this keeps whatever was gathered when the ring does not close, so
// the set may cover just part of the ring.
std::set<int> DequeVertex::adjacent_simple_surface_ids() const {
  std::set<int> surfaces;
  walk_prev_twin(halfedge, kOpenCap, false, [&](DequeHalfedge& h) {
    if (h.face != nullptr && h.face->surface_type <= 2) surfaces.insert(h.face->surface);
    return true;
  });
  return surfaces;
}

bool DequeVertex::touches_surface(int surface_index) const {
  bool found = false;
  walk_prev_twin(halfedge, kOpenCap, false, [&](DequeHalfedge& h) {
    found = h.face != nullptr && h.face->surface == surface_index;
    return !found;
  });
  return found;
}

bool DequeVertex::touches_several_surfaces() const {
  // The face of the starting half-edge supplies the surface the others are compared with, so
  // without it the answer is false whatever the rest of the ring holds.
  if (halfedge == nullptr || halfedge->face == nullptr) return false;
  const int first_surface = halfedge->face->surface;
  bool several = false;
  walk_prev_twin(halfedge, kOpenCap, true, [&](DequeHalfedge& h) {
    several = h.face != nullptr && h.face->surface != first_surface;
    return !several;
  });
  return several;
}

bool DequeVertex::touches_partnered_face() const {
  bool partnered = false;
  const RingEnd end = walk_twin_next(halfedge, 10001, true, [&](DequeHalfedge& h) {
    partnered = h.face != nullptr && h.face->partner >= 0;
    return !partnered;
  });
  // A ring that cannot be walked to its end counts as partnered, so false guarantees that the
  // whole ring was seen without a partnered face. A vertex without a half-edge gives true for the
  // same reason.
  return partnered || end != RingEnd::Closed;
}

std::set<int> DequeVertex::outgoing_halfedge_ids() const {
  std::set<int> ids;
  walk_twin_next(halfedge, kOpenCap, true, [&](DequeHalfedge& h) {
    ids.insert(h.id);
    return true;
  });
  return ids;
}

// Vertices are matched by id, and the surface is that of the face on the half-edge's own side, not
// of the face across its twin.
DequeHalfedge* DequeVertex::find_outgoing_to(const DequeVertex& target, int surface_index) const {
  DequeHalfedge* found = nullptr;
  walk_prev_twin(halfedge, 10001, true, [&](DequeHalfedge& h) {
    if (h.next != nullptr && h.next->origin != nullptr && h.next->origin->id == target.id &&
        h.face != nullptr && h.face->surface == surface_index) {
      found = &h;
    }
    return found == nullptr;
  });
  return found;
}

DequeHalfedge* DequeVertex::find_outgoing_on_face(int face_id) const {
  DequeHalfedge* found = nullptr;
  walk_twin_next(halfedge, 10001, true, [&](DequeHalfedge& h) {
    if (h.face != nullptr && h.face->id == face_id) found = &h;
    return found == nullptr;
  });
  return found;
}

int DequeVertex::valence() const {
  int count = 0;
  const RingEnd end = walk_prev_twin(halfedge, kOpenCap, true, [&](DequeHalfedge&) {
    ++count;
    return true;
  });
  // A partial count is never returned; -1 stands for a ring that is missing, broken or over the
  // cap.
  return end == RingEnd::Closed ? count : -1;
}

bool DequeVertex::ring_closes_within(int count) const {
  if (count < 0) return false;
  // One visit more than count is allowed, so count is the number of steps that may precede the
  // closing one. With count 5, a ring of six half-edges still closes and one of seven does not.
  const RingEnd end = walk_prev_twin(halfedge, static_cast<std::size_t>(count) + 1, true,
                                     [](DequeHalfedge&) { return true; });
  return end == RingEnd::Closed;
}

double DequeVertex::median_edge_length() const {
  std::vector<double> lengths;
  walk_prev_twin(halfedge, 10000, true, [&](DequeHalfedge& h) {
    lengths.push_back(safe_length(h));
    return true;
  });
  if (lengths.empty()) return 0.0;
  std::sort(lengths.begin(), lengths.end());
  // For an even number of lengths this takes the upper of the two middle ones: 1, 2, 3, 4 gives
  // index 2 and so 3. Half-edges with missing ends take part as zeros.
  return lengths[lengths.size() / 2];
}

bool DequeVertex::has_shorter_edge_ahead(const DequeHalfedge& h) const {
  if (h.prev == nullptr || h.prev->twin == nullptr || h.prev->twin->origin != this) return false;
  // The margin lets edges up to about 0.002 longer than h count as shorter. With h of length 1, a
  // neighbour of length 1.001 passes and one of 1.003 does not.
  const double limit = safe_length(h) + 0.00199999998;
  const Vec3 d = safe_direction(h);
  DequeHalfedge* c = h.prev->twin;
  // The walk begins at the ring neighbour of h and ends on reaching h, so h is never compared with
  // itself. The positive dot product restricts the match to edges less than 90 degrees away from
  // h.
  for (std::size_t n = 0; n < kOpenCap && c != &h; ++n) {
    if (safe_length(*c) < limit && Vec3::dot(safe_direction(*c), d) > 0) return true;
    if (c->prev == nullptr || c->prev->twin == nullptr) return false;
    c = c->prev->twin;
  }
  return false;
}

void DequeVertex::update_nonplanar_face_normals() {
  walk_prev_twin(halfedge, kOpenCap, false, [](DequeHalfedge& h) {
    // Faces of surface type 1 keep their stored normal, even when a vertex of theirs has moved.
    if (h.face != nullptr && h.face->surface_type != 1) h.face->update_normal();
    return true;
  });
}

double DequeVertex::update_cylinder_coordinates(const KestMath::Matrix4x4& frame) {
  // q = R (p + t): the translation is added before the rotation.
  const Vec3 p = position + Vec3(frame(0, 3), frame(1, 3), frame(2, 3));
  const Vec3 q(frame(0, 0) * p.x + frame(0, 1) * p.y + frame(0, 2) * p.z,
               frame(1, 0) * p.x + frame(1, 1) * p.y + frame(1, 2) * p.z,
               frame(2, 0) * p.x + frame(2, 1) * p.y + frame(2, 2) * p.z);
  u = KestMath::Vec2d(q.x, q.y).polar_angle();
  v = q.z;
  return u;
}

// ---------------------------------------------------------------------------------------
// Face queries

int DequeFace::loop_length() const {
  int count = 0;
  const WalkEnd end = walk_face_loop(first, [&](DequeHalfedge&) { ++count; });
  return end == WalkEnd::Closed ? count : -1;
}

int DequeFace::generator_edge_count() const {
  int count = 0;
  walk_face_loop(first, [&](DequeHalfedge& h) {
    if (h.generator) ++count;
  });
  return count;
}

bool DequeFace::is_triangle() const {
  if (!inner_loops.empty()) return false;
  int count = 0;
  // The cap of 3 ends the walk early on larger faces, and the count rejects a loop that closes
  // after one or two half-edges.
  const WalkEnd end = walk_loop(first, 3, [&](DequeHalfedge&) { ++count; });
  return end == WalkEnd::Closed && count == 3;
}

bool DequeFace::is_planar() const { return surface_type == 1; }

bool DequeFace::has_many_curved_edges() const {
  if (surface_type != 2) return false;
  int curved = 0;
  walk_face_loop(first, [&](DequeHalfedge& h) {
    if (!h.generator) ++curved;
  });
  return curved > 2;
}

bool DequeFace::is_simple_cylinder_patch() const {
  if (surface_type != 2) return false;
  int count = 0;
  int generators = 0;
  bool two_in_a_row = false;
  const WalkEnd end = walk_face_loop(first, [&](DequeHalfedge& h) {
    ++count;
    if (h.generator) {
      ++generators;
      // Looking back through prev also covers the pair formed by the last and the first half-edge.
      // With no two generators adjacent, a four-sided patch that passes must alternate generators
      // and curved edges.
      if (h.prev != nullptr && h.prev->generator) two_in_a_row = true;
    }
  });
  if (end != WalkEnd::Closed || two_in_a_row) return false;
  return (count == 4 && generators == 2) || (count == 3 && generators == 1);
}

double DequeFace::plane_distance() const {
  if (first == nullptr || first->origin == nullptr) return 0.0;
  // This is the signed offset of the plane along the normal, a true distance only for a unit
  // normal. It relies on the stored normal being current. The 0 returned for a missing start looks
  // the same as a plane through the coordinate origin.
  return Vec3::dot(normal, first->origin->position);
}

DequeHalfedge* DequeFace::longest_edge() const {
  DequeHalfedge* longest = nullptr;
  // Starting below zero lets an edge of length 0 be chosen, so a loop with at least one visited
  // half-edge yields a result. Among equal lengths the first one met wins.
  double longest_length = -1.0;
  walk_face_loop(first, [&](DequeHalfedge& h) {
    const double length = safe_length(h);
    if (length > longest_length) {
      longest_length = length;
      longest = &h;
    }
  });
  return longest;
}

DequeHalfedge* DequeFace::find_halfedge(int id) const {
  DequeHalfedge* found = nullptr;
  auto search = [&](DequeHalfedge* start) {
    walk_face_loop(start, [&](DequeHalfedge& h) {
      if (h.id == id) found = &h;
      return found == nullptr;
    });
  };
  search(first);
  for (std::size_t i = 0; found == nullptr && i < inner_loops.size(); ++i) search(inner_loops[i]);
  return found;
}

std::array<Vec3, 3> DequeFace::local_frame() const {
  DequeHalfedge* edge = nullptr;
  walk_face_loop(first, [&](DequeHalfedge& h) {
    // Very short edges are skipped because they give no dependable direction.
    if (safe_length(h) > 1e-10) edge = &h;
    return edge == nullptr;
  });
  if (edge == nullptr) return {Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)};
  const Vec3 d = edge->direction();
  // For a unit direction perpendicular to a unit normal, the three axes are right-handed: d =
  // (1,0,0) and normal (0,0,1) give the first axis (0,-1,0). The fallback above ignores the
  // normal, so a face without a usable edge is measured along the coordinate axes.
  return {Vec3::cross(d, normal), d, normal};
}

void DequeFace::update_normal() {
  if (first != nullptr) normal = loop_normal(*first);
}

// Half-edges are assigned and their ids added during the walk. When this returns false, those
// already visited keep their new face and their ids stay in the set, and the remaining loops are
// untouched. The set is not cleared first, so it can gather several faces.
bool DequeFace::assign_loops_and_collect(std::set<int>& ids) {
  // The outer loop may have 100001 half-edges, a hole 100000.
  auto claim = [&](DequeHalfedge* start, std::size_t cap) {
    return walk_loop(start, cap, [&](DequeHalfedge& h) {
             h.face = this;
             ids.insert(h.id);
           }) == WalkEnd::Closed;
  };
  if (!claim(first, 100001)) return false;
  for (DequeHalfedge* start : inner_loops) {
    if (!claim(start, 100000)) return false;
  }
  return true;
}

bool DequeFace::is_bad_triangle(double tolerance) const {
  LoopMeasures m;
  // A loop that cannot be measured, or has more than three edges, is reported as not bad.
  if (!measure_small_loop(first, 3, m)) return false;
  // The ratios catch slivers whose sizes all exceed the tolerance. With sides 10, 10 and 0.4 and
  // tolerance 0.1, the shortest side and the smallest height pass, but 10 / 0.4 = 25 is above 20.
  // For a positive tolerance, a zero length or height is caught before the division.
  return tolerance > m.shortest || tolerance > m.smallest_height || m.longest / m.shortest > 20 ||
         m.longest / m.smallest_height > 20;
}

bool DequeFace::is_degenerate(double tolerance) const {
  LoopMeasures m;
  // Quadrilaterals are measured as well; there each height is the distance of a corner from the
  // line of the edge two before it in the loop.
  if (!measure_small_loop(first, 4, m)) return false;
  return tolerance > m.shortest || tolerance > m.smallest_height;
}

bool DequeFace::is_small_rectangle(double size) const {
  if (!inner_loops.empty() || first == nullptr) return false;
  DequeHalfedge* h = first;
  for (int step = 1; step <= 4; ++step) {
    if (h->next == nullptr || !has_ends(h) || !has_ends(h->next)) return false;
    if (std::fabs(Vec3::dot(h->direction(), h->next->direction())) >= 0.1) return false;
    h = h->next;
    if (h->length() > size) return false;
    // Each round tests one corner and the length of the edge after it, so the fourth round covers
    // the corner back to the first edge and that edge's length. A triangle is back after three
    // rounds and fails here; a loop with more than four edges leaves the for loop without
    // returning.
    if (h == first) return step == 4;
  }
  return false;
}

bool DequeFace::inner_loop_outside_outer_box() const {
  // Outer loop and holes must be projected on the same axes for their boxes to be comparable.
  const std::array<Vec3, 3> frame = local_frame();
  const Vec3& e1 = frame[0];
  const Vec3& e2 = frame[1];
  auto box_of = [&](DequeHalfedge* start) {
    KestMath::BoundingBox2D box;
    walk_face_loop(start, [&](DequeHalfedge& h) {
      if (h.origin == nullptr) return false;
      box.extend(
          KestMath::Vec2d(Vec3::dot(h.origin->position, e1), Vec3::dot(h.origin->position, e2)));
      return true;
    });
    return box;
  };
  const KestMath::BoundingBox2D outer = box_of(first);
  for (DequeHalfedge* start : inner_loops) {
    const KestMath::BoundingBox2D inner = box_of(start);
    // Just the boxes are compared, with a margin of 0.1 on each side. For an outer box ending at x
    // = 10, a hole reaching 10.05 is accepted and one reaching 10.2 is reported. A hole inside the
    // box but outside the outline itself is not noticed.
    if (inner.xmax - outer.xmax > 0.1 || inner.ymax - outer.ymax > 0.1 ||
        outer.xmin - inner.xmin > 0.1 || outer.ymin - inner.ymin > 0.1) {
      return true;
    }
  }
  return false;
}

bool DequeFace::has_several_planar_neighbours() const {
  if (first == nullptr || first->next == nullptr) return false;
  std::set<int> neighbours;
  bool all_planar = true;
  const WalkEnd end = walk_face_loop(first->next, [&](DequeHalfedge& h) {
    if (h.twin == nullptr || h.twin->face == nullptr || !h.twin->face->is_planar()) {
      all_planar = false;
      return false;
    }
    neighbours.insert(h.twin->face->id);
    return true;
  });
  // The outer loop must border planar faces all the way round, and at least two different ones.
  // The neighbours of holes are not looked at.
  return end == WalkEnd::Closed && all_planar && neighbours.size() > 1;
}

bool DequeFace::is_enclosed_by_one_planar_face() const {
  if (first == nullptr || first->twin == nullptr || first->twin->face == nullptr) return false;
  // The face across the first edge sets the id that the other edges have to match, so a second
  // neighbour ends the walk at once.
  const int across_first = first->twin->face->id;
  bool enclosed = true;
  const WalkEnd end = walk_face_loop(first, [&](DequeHalfedge& h) {
    enclosed = h.twin != nullptr && h.twin->face != nullptr && h.twin->face->is_planar() &&
               h.twin->face->id == across_first;
    return enclosed;
  });
  return end == WalkEnd::Closed && enclosed;
}

DequeHalfedge* DequeFace::closest_edge_to_segment(const Vec3& a, const Vec3& b) const {
  double best = std::numeric_limits<double>::max();
  DequeHalfedge* candidate = nullptr;
  auto scan = [&](DequeHalfedge* start) {
    walk_face_loop(start, [&](DequeHalfedge& h) {
      // The far end is the twin's origin; without a twin, the loop's next origin.
      const DequeVertex* far =
          h.twin != nullptr ? h.twin->origin : (h.next != nullptr ? h.next->origin : nullptr);
      if (h.origin == nullptr || far == nullptr) return true;
      const Vec3& p = h.origin->position;
      const Vec3& q = far->position;
      // The worse of the two end distances counts, and the segment is tried in both directions, so
      // the orientation of a and b does not matter.
      const double same = std::max((a - p).squared_length(), (b - q).squared_length());
      const double reversed = std::max((a - q).squared_length(), (b - p).squared_length());
      const double distance = std::min(same, reversed);
      if (distance < best) {
        best = distance;
        candidate = &h;
      }
      return true;
    });
    // Distances are squared, so the limit is about 0.00316: an end off by 0.003 gives 9e-6 and
    // passes, one off by 0.004 gives 1.6e-5 and fails. The test follows a whole loop, so the best
    // edge of that loop is returned, but a match on the outer loop wins over a closer one on a
    // hole.
    return best < 1e-5;
  };
  if (scan(first)) return candidate;
  for (DequeHalfedge* start : inner_loops) {
    if (scan(start)) return candidate;
  }
  return nullptr;
}

void DequeFace::replace_loop_start(const DequeHalfedge* old_start, DequeHalfedge* new_start) {
  if (old_start == nullptr) return;
  // Loops are matched by id, so old_start is still read here and must not have been destroyed yet.
  // At most one loop start is changed, and the links of the half-edges are left alone.
  if (first != nullptr && first->id == old_start->id) {
    first = new_start;
    return;
  }
  for (DequeHalfedge*& start : inner_loops) {
    if (start != nullptr && start->id == old_start->id) {
      start = new_start;
      return;
    }
  }
}

void DequeFace::project_to_plane_axes(const Vec3& e1, const Vec3& e2) {
  auto project = [&](DequeHalfedge* start) {
    walk_face_loop(start, [&](DequeHalfedge& h) {
      if (h.origin == nullptr) return;
      // u, v and mark belong to the vertex, which neighbouring faces share. Projecting another
      // face, or update_cylinder_coordinates, overwrites them, so they have to be used before
      // that, and faces with common vertices must not be projected concurrently.
      h.origin->u = Vec3::dot(h.origin->position, e1);
      h.origin->v = Vec3::dot(h.origin->position, e2);
      h.origin->mark = 0;
    });
  };
  project(first);
  for (DequeHalfedge* start : inner_loops) project(start);
}

void DequeFace::project_to_local_frame() {
  const std::array<Vec3, 3> frame = local_frame();
  project_to_plane_axes(frame[0], frame[1]);
}

// ---------------------------------------------------------------------------------------
// Half-edge and mesh checks

bool DequeHalfedge::is_opposite_coincident(const DequeHalfedge& other) const {
  if (!has_ends(this) || !has_ends(&other)) return false;
  const Vec3& origin_position = origin->position;
  const Vec3& target_position = next->origin->position;
  // The ends are compared crosswise, as for two half-edges that should become twins: the target of
  // the other must lie at this origin and its origin at this target, each within just under 0.001.
  return (other.next->origin->position - origin_position).length() < 0.00099999999 &&
         (other.origin->position - target_position).length() < 0.00099999999;
}

bool DequeMesh::links_are_live(const DequeHalfedge& h) const {
  // A missing neighbour counts as a dead one. Whether h itself is deleted is not tested; the
  // caller has to know that.
  if (h.next == nullptr || h.prev == nullptr || h.twin == nullptr) return false;
  return !is_halfedge_deleted(h.next) && !is_halfedge_deleted(h.prev) &&
         !is_halfedge_deleted(h.twin);
}

bool DequeMesh::is_in_origin_ring(const DequeHalfedge& h) const {
  if (h.origin == nullptr || h.origin->halfedge == nullptr) return false;
  const DequeHalfedge* start = h.origin->halfedge;
  const DequeHalfedge* c = start;
  for (int steps = 0; steps <= 100000; ++steps) {
    if (c->id == h.id) return true;
    if (c->twin == nullptr || c->twin->next == nullptr) return false;
    c = c->twin->next;
    // Back at the start without meeting h means that h names an origin whose ring does not lead to
    // it. The comparison with the start comes after the id test, so h may be the start itself.
    if (c->id == start->id) return false;
  }
  return false;
}

bool loop_closes_on_face(DequeHalfedge* h, int face_id, std::set<int>& ids) {
  bool on_face = true;
  const WalkEnd end = walk_loop(h, kLoneLoopStepCap, [&](DequeHalfedge& c) {
    // An id already in the set fails the loop. Passing the same set for several loops therefore
    // also checks that they share no half-edge. Ids inserted before a failure stay in the set.
    on_face = c.face != nullptr && c.face->id == face_id && ids.insert(c.id).second;
    return on_face;
  });
  return on_face && end == WalkEnd::Closed;
}

bool DequeMesh::surface_face_sets_disjoint() const {
  // Ids of the face deque are marked in place; any other id goes into a set.
  KestUtil::RecycledVector<char> seen(m_faces.size(), 0);
  // The marks of a large mesh are set by all threads, a surface at a time: an id met twice
  // finds its mark set whichever surface came first, so the answer does not depend on the
  // order. Ids outside the deque, if any, are looked at afterwards on this thread.
  const auto count = static_cast<std::ptrdiff_t>(m_surfaces.size());
  bool disjoint = true;
  bool outside = false;
#pragma omp parallel for schedule(dynamic, 256) reduction(&& : disjoint) reduction(|| : outside) \
    if (m_faces.size() >= kParallelFaceSets && KestUtil::parallel_region_has_team())
  for (std::ptrdiff_t j = 0; j < count; ++j) {
    // An OpenMP loop cannot be left early, so the remaining rounds are skipped instead. Under the
    // reduction each thread has its own copy of the flag, so a thread that has found no duplicate
    // goes on with its surfaces.
    if (!disjoint) continue;
    for (const int face : m_surfaces[static_cast<std::size_t>(j)].faces) {
      if (is_face_id_deleted(face)) continue;
      if (!KestUtil::in_range(face, seen.size())) {
        outside = true;
        continue;
      }
      // The exchange sets the mark and returns the old one in a single step, so of two threads
      // meeting the same id exactly one sees 0. With surfaces {0, 1} and {1, 2}, the second
      // exchange on id 1 returns 1. Relaxed order is enough because no other data is passed
      // through the mark.
      if (std::atomic_ref<char>(seen[static_cast<std::size_t>(face)])
              .exchange(1, std::memory_order_relaxed) != 0) {
        disjoint = false;
        break;
      }
    }
  }
  if (!disjoint) return false;
  if (!outside) return true;
  std::set<int> seen_elsewhere;
  for (const BrepSurfaceData& surface : m_surfaces) {
    for (int face : surface.faces) {
      // Ids within the range were settled by the marks above, so the slower set holds just the
      // rest.
      if (is_face_id_deleted(face) || KestUtil::in_range(face, seen.size())) continue;
      if (!seen_elsewhere.insert(face).second) return false;
    }
  }
  return true;
}

// The record points at h without owning it, so h must outlive it. In a triangle the origin of
// h.prev is the corner opposite h. When an end or that corner is missing, apex_height keeps the
// default of EdgeHeight.
EdgeHeight make_edge_height(DequeHalfedge& h) {
  EdgeHeight record;
  record.halfedge = &h;
  if (has_ends(&h) && h.prev != nullptr && h.prev->origin != nullptr) {
    record.apex_height =
        KestMath::point_line_distance(h.origin->position, h.direction(), h.prev->origin->position);
  }
  return record;
}

}  // namespace KestGeometry
