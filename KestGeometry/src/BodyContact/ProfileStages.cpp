// The radial profile of a screw or spring: faces projected into the half-plane of (distance
// from the axis, position along it), segments cut at their intersections, outer outlines
// traced, and the chosen outline simplified.

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <mutex>
#include <numeric>

#include "KestGeometry/src/BodyContact/SpecialPartStages.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Planar/Segment2D.h"
#include "foundation/math/SpinLock.h"

namespace KestGeometry {

using KestMath::Vec2d;
using KestMath::Vec3d;

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kCos2Degrees = 0.999390827;

// Each corner appears once; the start is not repeated at the end. A broken link ends the walk
// early and the step cap stops a ring that never returns to its start, and in both cases the
// points so far are returned.
std::vector<Vec3d> loop_positions(const DequeHalfedge* start) {
  std::vector<Vec3d> points;
  const DequeHalfedge* h = start;
  std::size_t steps = 0;
  while (h != nullptr && h->origin != nullptr && steps++ < DequeFace::kLoopWalkCap) {
    points.push_back(h->origin->position);
    h = h->next;
    if (h == start) break;
  }
  return points;
}

// Gives x as the distance from the axis and y as the position along it; frame.axis must have unit
// length. With the axis along z through zero, (3, 4, 5) becomes (5, 5).
Vec2d profile_point(const Vec3d& p, const AxisFrame& frame) {
  const Vec3d d = p - frame.origin;
  const double h = Vec3d::dot(d, frame.axis);
  return {(d - frame.axis * h).length(), h};
}

// Drops the component along e[2]. The result is measured from the world origin, so it compares
// only with points projected through the same frame.
Vec2d in_face_frame(const Vec3d& p, const std::array<Vec3d, 3>& e) {
  return {Vec3d::dot(p, e[0]), Vec3d::dot(p, e[1])};
}

std::vector<Vec2d> in_face_frame(const std::vector<Vec3d>& points, const std::array<Vec3d, 3>& e) {
  std::vector<Vec2d> out;
  out.reserve(points.size());
  for (const Vec3d& p : points) out.push_back(in_face_frame(p, e));
  return out;
}

// Turns a face that crosses the axis squarely into a chain of segments at one height. Outer radii
// 4.9 to 5 and a hole of 1.9 to 2 give the chain 1.9, 2, 4.9, 5, running outward when along_axis
// is set and inward otherwise. Only a hole around the axis counts; other holes leave no mark on
// the profile.
void project_cap_face(const DequeFace& face, const std::array<Vec3d, 3>& e, const AxisFrame& frame,
                      Point2DPool& pool, const Vec2d& axis_point, bool along_axis,
                      std::vector<ProfileSegment>& segments) {
  const std::vector<Vec2d> outer = to_profile_points(loop_positions(face.first), frame);
  if (outer.empty()) return;
  std::vector<double> radii;
  double lo = outer[0].x;
  double hi = outer[0].x;
  for (const Vec2d& p : outer) {
    lo = std::min(lo, p.x);
    hi = std::max(hi, p.x);
  }
  radii.push_back(lo);
  radii.push_back(hi);
  // One height serves the whole face, since the caller sends only faces whose normal is within
  // about 2.6 degrees of the axis.
  const double h = outer[0].y;

  const std::vector<Vec3d>* hole = nullptr;
  std::vector<Vec3d> hole_points;
  for (const DequeHalfedge* inner : face.inner_loops) {
    std::vector<Vec3d> points = loop_positions(inner);
    if (point_in_polygon_2d(axis_point, in_face_frame(points, e))) {
      hole_points = std::move(points);
      hole = &hole_points;
      break;
    }
  }
  if (hole != nullptr) {
    // The hole's corners and, on each edge, the point nearest to the axis line.
    std::vector<Vec3d> list;
    const std::size_t n = hole_points.size();
    for (std::size_t k = 0; k < n; ++k) {
      const Vec3d& a = hole_points[k];
      const Vec3d& b = hole_points[(k + 1) % n];
      list.push_back(a);
      const Vec3d w = b - a;
      const double A = Vec3d::dot(frame.axis, frame.axis);
      const double B = Vec3d::dot(frame.axis, w);
      const double C = w.squared_length() * A - B * B;
      // C is zero for an edge parallel to the axis or without length; its distance from the axis
      // is constant then, and the corner already gives it.
      if (C == 0.0) continue;
      const Vec3d oa = frame.origin - a;
      const double t = (Vec3d::dot(oa, w) * A - Vec3d::dot(oa, frame.axis) * B) / C;
      // An edge can pass nearer to the axis than its corners: from (-3, 4, 0) to (3, 4, 0) about
      // the z axis both corners lie at 5, but t = 0.5 adds (0, 4, 0) at distance 4.
      if (t > 0.0 && t < 1.0) list.push_back(a + w * t);
    }
    const std::vector<Vec2d> profile = to_profile_points(list, frame);
    double hole_lo = profile.empty() ? 0.0 : profile[0].x;
    double hole_hi = hole_lo;
    for (const Vec2d& p : profile) {
      hole_lo = std::min(hole_lo, p.x);
      hole_hi = std::max(hole_hi, p.x);
    }
    radii.push_back(hole_lo);
    radii.push_back(hole_hi);
  } else {
    // Without a hole around the axis the material reaches it, so the chain starts at radius 0.
    radii.push_back(0.0);
  }
  std::sort(radii.begin(), radii.end());
  std::vector<uint32_t> indices;
  for (double r : radii) indices.push_back(pool.add_point(Vec2d(r, h)));
  const std::size_t count = indices.size();
  if (along_axis) {
    for (std::size_t k = 0; k + 1 < count; ++k) {
      if (indices[k] != indices[k + 1]) segments.emplace_back(indices[k], indices[k + 1]);
    }
  } else {
    // There are at least three radii here, so the unsigned count - 1 cannot wrap. Radii welded to
    // the same pool point give no segment.
    for (std::size_t k = count - 1; k >= 1; --k) {
      if (indices[k] != indices[k - 1]) segments.emplace_back(indices[k], indices[k - 1]);
    }
  }
}

// Projects each piece of the outline as a closed ring of segments and orients them by height:
// upward for a face looking toward the axis, downward for one looking away, whatever way the loop
// ran.
void project_side_face(const DequeFace& face, const AxisFrame& frame, Point2DPool& pool,
                       bool toward_axis, std::vector<ProfileSegment>& segments) {
  const std::vector<std::vector<Vec3d>> pieces =
      split_at_meridian_plane(loop_positions(face.first), face.normal, frame);
  for (const std::vector<Vec3d>& piece : pieces) {
    std::vector<uint32_t> indices;
    for (const Vec2d& p : to_profile_points(piece, frame)) indices.push_back(pool.add_point(p));
    const std::size_t count = indices.size();
    for (std::size_t k = 0; k < count; ++k) {
      const uint32_t b = indices[k];
      const uint32_t c = indices[(k + 1) % count];
      // Corners welded together have no direction to normalize.
      if (b == c) continue;
      const Vec2d d = (pool.point(c) - pool.point(b)).normalized();
      // A nearly level segment, within about 0.6 degrees, has no reliable up or down, so it is
      // entered both ways.
      if (std::fabs(d.y) < 0.01) {
        segments.emplace_back(b, c);
        segments.emplace_back(c, b);
      } else if (toward_axis) {
        segments.push_back(d.y < 0 ? ProfileSegment(c, b) : ProfileSegment(b, c));
      } else {
        segments.push_back(d.y > 0 ? ProfileSegment(c, b) : ProfileSegment(b, c));
      }
    }
  }
}

// Removes exact repeats only: (a, b) and (b, a) both survive.
void sort_unique(std::vector<ProfileSegment>& segments) {
  std::sort(segments.begin(), segments.end());
  segments.erase(std::unique(segments.begin(), segments.end()), segments.end());
}

}  // namespace

std::vector<Vec2d> to_profile_points(const std::vector<Vec3d>& points, const AxisFrame& frame) {
  std::vector<Vec2d> out;
  out.reserve(points.size());
  for (const Vec3d& p : points) out.push_back(profile_point(p, frame));
  return out;
}

// Takes the average corner and drops the axial part of the way to the axis, so only the radial
// direction decides. For a corner average of (5, 0, 0) about the z axis, w is (-5, 0, 0) and a
// normal of (-1, 0, 0) gives true. A face without corners gives false.
bool faces_axis(const DequeFace& face, const AxisFrame& frame) {
  const std::vector<Vec3d> points = loop_positions(face.first);
  if (points.empty()) return false;
  Vec3d c;
  for (const Vec3d& p : points) c += p;
  c = c / static_cast<double>(points.size());
  const Vec3d oc = frame.origin - c;
  const Vec3d w = oc - frame.axis * Vec3d::dot(oc, frame.axis);
  // On the axis the direction is not a number and the answer false.
  return Vec3d::dot(face.normal, w.normalized()) > 0;
}

// Cuts a loop at the plane through the axis that contains the face normal. A flat face parallel to
// the axis comes nearest to it there: one at y = 4 from x = -3 to 3 has its corners at radius 5
// but reaches 4 at the cut, which its corners alone would miss. The first piece gathers the
// negative side, and every stretch on the positive side becomes a piece of its own.
std::vector<std::vector<Vec3d>> split_at_meridian_plane(const std::vector<Vec3d>& loop,
                                                        const Vec3d& normal,
                                                        const AxisFrame& frame) {
  Vec3d mu = Vec3d::cross(frame.axis, normal);
  // With the normal along the axis mu stays zero, every corner counts as on the plane and the loop
  // comes back whole.
  if (mu.length() > 0) mu = mu.normalized();
  struct Recorded {
    Vec3d point;
    int side;
  };
  std::vector<Recorded> recorded;
  bool crossed = false;
  const std::size_t n = loop.size();
  for (std::size_t k = 0; k < n; ++k) {
    const Vec3d& a = loop[k];
    const Vec3d& b = loop[(k + 1) % n];
    const double da = Vec3d::dot(a - frame.origin, mu);
    const double db = Vec3d::dot(b - frame.origin, mu);
    recorded.push_back({a, da < 0 ? -1 : (da > 0 ? 1 : 0)});
    // Only a strict change of sign adds a point; a corner lying on the plane is already recorded
    // with side 0.
    if (da * db < 0) {
      // Weights each end by the other's distance: da = -1 and db = 3 give (3a + b) / 4, a quarter
      // of the way from a.
      recorded.push_back({(a * db - b * da) / (db - da), 0});
      crossed = true;
    }
  }
  std::vector<std::vector<Vec3d>> pieces;
  if (!crossed) {
    std::vector<Vec3d>& piece = pieces.emplace_back();
    for (const Recorded& r : recorded) piece.push_back(r.point);
    return pieces;
  }
  const std::size_t m = recorded.size();
  std::size_t start = 0;
  // Starts the walk where the loop leaves the negative side or enters the positive one, so that no
  // positive stretch is torn across the ends of the list. A crossed loop must come back from its
  // negative side, so such a place exists.
  for (std::size_t i = 0; i < m; ++i) {
    const int before = recorded[(i + m - 1) % m].side;
    const int here = recorded[i].side;
    if ((before == 0 && here == 1) || (before == -1 && here == 0)) {
      start = i;
      break;
    }
  }
  std::rotate(recorded.begin(), recorded.begin() + static_cast<std::ptrdiff_t>(start),
              recorded.end());
  // The last record seeds the first piece, which is why the walk below stops one short of the end.
  // Records a(-1), x(0), b(1), c(1), y(0), d(-1) are rotated to x, b, c, y, d, a and give the
  // pieces a, x, y, d and x, b, c, y.
  pieces.emplace_back().push_back(recorded.back().point);
  int mode = 0;
  for (std::size_t i = 0; i + 1 < m; ++i) {
    const Recorded& r = recorded[i];
    if (r.side == mode) {
      (mode == 1 ? pieces.back() : pieces[0]).push_back(r.point);
    } else if (r.side == 1) {
      const Vec3d last = pieces[0].back();
      std::vector<Vec3d>& piece = pieces.emplace_back();
      piece.push_back(last);
      piece.push_back(r.point);
      mode = 1;
    } else if (r.side == 0 && mode == 1) {
      // The point where the loop returns to the plane closes the positive piece and also continues
      // the first one, so both share the cut line.
      pieces.back().push_back(r.point);
      pieces[0].push_back(r.point);
      mode = 0;
    } else {
      pieces[0].push_back(r.point);
      mode = r.side;
    }
  }
  return pieces;
}

// Finds where the axis pierces the face's plane and picks the projection. A face nearly square to
// the axis with that point inside its outer loop becomes a radial chain; everything else,
// including level faces beside the axis, is projected by its outline.
void project_face_to_profile(const DequeFace& face, const AxisFrame& frame, Point2DPool& pool,
                             std::vector<ProfileSegment>& segments) {
  if (face.first == nullptr || face.first->origin == nullptr) return;
  const Vec3d& n = face.normal;
  const Vec3d p0 = face.first->origin->position;
  const double f = Vec3d::dot(frame.axis, n);
  const double m = Vec3d::dot(frame.origin - p0, n);
  const double threshold = static_cast<double>(1e-5f);
  bool has_axis_point = true;
  Vec3d X;
  if (std::fabs(m) < threshold) {
    X = frame.origin;
  } else if (std::fabs(f) < threshold) {
    has_axis_point = false;
  } else {
    // m is the signed distance of the frame origin from the plane, f the rate at which it changes
    // along the axis. For a face at z = 7 with normal +z and the origin at zero, m = -7 and f = 1,
    // so X lies 7 up the axis.
    X = frame.origin - frame.axis * (m / f);
  }
  const std::array<Vec3d, 3> e = face.local_frame();
  if (std::fabs(f) > 0.999 && has_axis_point) {
    const Vec2d X2 = in_face_frame(X, e);
    if (point_in_polygon_2d(X2, in_face_frame(loop_positions(face.first), e))) {
      project_cap_face(face, e, frame, pool, X2, f > 0, segments);
      return;
    }
  }
  project_side_face(face, frame, pool, faces_axis(face, frame), segments);
}

// Sweeps by rising height and cuts every segment where it meets another. Intersection points go
// into the pool, so a hit near a known point reuses its index. Returns true when the pool grew or
// the list differs from its sorted, duplicate-free input; the final comparison relies on both
// lists being sorted.
bool split_profile_segments(Point2DPool& pool, std::vector<ProfileSegment>& segments) {
  sort_unique(segments);
  const std::size_t point_count = pool.points().size();

  struct SweepSegment {
    Vec2d start;
    Vec2d end;
    uint32_t index = 0;
  };
  struct SweepEvent {
    Vec2d point;
    bool is_start = false;
    uint32_t index = 0;
  };
  const std::size_t count = segments.size();
  std::vector<SweepSegment> records(count);
  std::vector<SweepEvent> events;
  events.reserve(2 * count);
  for (std::size_t i = 0; i < count; ++i) {
    const Vec2d a = pool.point(segments[i].first);
    const Vec2d b = pool.point(segments[i].second);
    const auto index = static_cast<uint32_t>(i);
    // The end with the smaller h starts (the smaller r at equal h); a point pair starts at
    // `second`.
    const bool first_starts = a.y < b.y || (a.y == b.y && a.x < b.x);
    records[i] = first_starts ? SweepSegment{a, b, index} : SweepSegment{b, a, index};
    events.push_back({a, first_starts, index});
    events.push_back({b, !first_starts, index});
  }
  std::stable_sort(events.begin(), events.end(), [](const SweepEvent& x, const SweepEvent& y) {
    if (x.point.y != y.point.y) return x.point.y < y.point.y;
    // Starts go before ends at the same height; otherwise a segment beginning exactly where
    // another ends would never be tested against it.
    return x.is_start && !y.is_start;
  });

  std::vector<std::vector<uint32_t>> splits(count);
  std::deque<SweepSegment> active;
  KestUtil::SpinLock lock;
  for (const SweepEvent& event : events) {
    if (!event.is_start) {
      // The active list holds only segments whose height range is still open. Each new segment is
      // tested against it before joining, so a pair is tested once and never with itself.
      active.erase(std::remove_if(active.begin(), active.end(),
                                  [&](const SweepSegment& s) { return s.index == event.index; }),
                   active.end());
      continue;
    }
    const SweepSegment s = records[event.index];
    const ProfileSegment pair = segments[event.index];
    const Segment2D line(s.start, s.end);
    const auto active_count = static_cast<int64_t>(active.size());
    // Threads only pay off over a long active list; waking them per event costs more.
#pragma omp parallel for schedule(dynamic, 1) if (active_count > 256)
    for (int64_t k = 0; k < active_count; ++k) {
      const SweepSegment& a = active[static_cast<std::size_t>(k)];
      const ProfileSegment other = segments[a.index];
      // Segments over the same two points coincide along their whole length and need no cut.
      if (other == pair || (other.first == pair.second && other.second == pair.first)) continue;
      const std::vector<SegmentHit> hits = line.intersect(Segment2D(a.start, a.end));
      for (const SegmentHit& hit : hits) {
        // The pool and the split lists are shared by the threads. Under threads the hits arrive in
        // no fixed order, so every list is sorted by distance before cutting.
        std::lock_guard<KestUtil::SpinLock> guard(lock);
        const uint32_t q = pool.add_point(hit.point);
        splits[event.index].push_back(q);
        splits[a.index].push_back(q);
      }
    }
    active.push_back(s);
  }

  std::vector<ProfileSegment> cut;
  for (std::size_t i = 0; i < count; ++i) {
    const auto [a, b] = segments[i];
    if (a == b) continue;
    std::vector<uint32_t>& list = splits[i];
    const Vec2d pa = pool.point(a);
    std::stable_sort(list.begin(), list.end(), [&](uint32_t x, uint32_t y) {
      const Vec2d dx = pool.point(x) - pa;
      const Vec2d dy = pool.point(y) - pa;
      return dx.x * dx.x + dx.y * dx.y < dy.x * dy.x + dy.y * dy.y;
    });
    // Chains from the first end through the sorted hits, keeping the segment's direction: (3, 8)
    // with hits 12 and then 10 becomes (3, 12), (12, 10), (10, 8). Hits welded to an end or
    // repeated produce nothing.
    uint32_t cur = a;
    for (uint32_t q : list) {
      if (q == cur) continue;
      cut.emplace_back(cur, q);
      cur = q;
    }
    if (b != cur) cut.emplace_back(cur, b);
  }
  sort_unique(cut);
  const bool changed = pool.points().size() != point_count || cut != segments;
  segments = std::move(cut);
  return changed;
}

namespace {

struct StepCandidate {
  int64_t index = -1;
  double angle = 0.0;
  Vec2d direction;
};

// Traces outlines over the profile points with neighbours taken both ways, so segment direction
// plays no part. A point's state is 1 untouched, 4 start of the current trace, 0 passed by the
// current trace, 2 discarded, 3 part of a stored loop. The point list is held by reference and
// must outlive the graph.
class ProfileLoopGraph {
 public:
  ProfileLoopGraph(const std::vector<Vec2d>& points, const std::vector<ProfileSegment>& segments)
      : state(points.size(), 1), graph_points(points), adjacency(points.size()) {
    for (const ProfileSegment& s : segments) {
      if (s.first >= points.size() || s.second >= points.size()) continue;
      adjacency[s.first].push_back(s.second);
      adjacency[s.second].push_back(s.first);
    }
  }

  // Picks the neighbour with the smallest turn from the way back, on the side given by the flag,
  // which keeps the trace on the outer rim. Discarded and stored points are passed over, and index
  // -1 means no step is left.
  StepCandidate choose_step(uint32_t point, const Vec2d& d, bool counter_clockwise) const {
    const Vec2d back = -d;
    StepCandidate best;
    best.angle = kTwoPi + 3.141592653589793 / 100.0;
    for (uint32_t j : adjacency[point]) {
      if (state[j] == 2 || state[j] == 3) continue;
      const Vec2d dir = (graph_points[j] - graph_points[point]).normalized();
      const double turn = counter_clockwise ? kTwoPi - back.angle_to(dir) : back.angle_to(dir);
      // Turns up to 0.05 rad would run straight back along the incoming edge. Written as a
      // negation, the test also rejects a direction that is not a number.
      if (!(turn <= best.angle && turn > 0.05 && turn <= kTwoPi)) continue;
      // Turns beyond 324 degrees are allowed only to an untouched point or to the start, not to
      // one the trace has already passed.
      if (turn > 5.654866776461628 && state[j] != 1 && state[j] != 4) continue;
      best.index = j;
      best.angle = turn;
      best.direction = dir;
    }
    return best;
  }

  // Extends a path of at least two points. True means the start was reached again, which leaves it
  // in the path at both ends; false means a dead end or a meeting with the path itself. Each
  // further step uses up an untouched point, so the walk ends.
  bool continue_trace(std::vector<uint32_t>& path, bool counter_clockwise) {
    uint32_t current = path.back();
    Vec2d incoming = (graph_points[current] - graph_points[path[path.size() - 2]]).normalized();
    for (;;) {
      const StepCandidate step = choose_step(current, incoming, counter_clockwise);
      if (step.index < 0) return false;
      const auto next = static_cast<uint32_t>(step.index);
      switch (state[next]) {
        case 4:
          path.push_back(next);
          return true;
        case 0:
          path.push_back(next);
          return false;
        case 1:
          state[next] = 0;
          path.push_back(next);
          for (uint32_t j : adjacency[next]) {
            // Remembers the side branches so that drain_work_stack can discard what hangs on the
            // traced outline.
            if (state[j] == 1) work_stack.push_back(j);
          }
          current = next;
          incoming = step.direction;
          break;
        default:
          return false;
      }
    }
  }

  bool trace_from(uint32_t s) {
    // The start has the largest radius among the points still open, so arriving leftward puts the
    // way back on the empty outer side, and the first edge met from there lies on the rim.
    const StepCandidate first = choose_step(s, Vec2d(-1.0, 0.1).normalized(), true);
    if (first.index < 0) {
      state[s] = 2;
      return false;
    }
    std::vector<uint32_t> path = {s, static_cast<uint32_t>(first.index)};
    const bool closed = continue_trace(path, true);
    // Reversing puts the start last, so an outline that did not close can be extended from its
    // other end with the opposite turn. Closed outlines are reversed too; open ones are stored as
    // far as they got.
    std::reverse(path.begin(), path.end());
    if (!closed) continue_trace(path, false);
    for (uint32_t p : path) state[p] = 3;
    loops.push_back(std::move(path));
    return true;
  }

  // Discards every untouched point reachable from the collected branches, so inner structure does
  // not turn up as a loop of its own.
  void drain_work_stack() {
    while (!work_stack.empty()) {
      const uint32_t p = work_stack.back();
      work_stack.pop_back();
      if (state[p] != 1) continue;
      state[p] = 2;
      for (uint32_t j : adjacency[p]) {
        if (state[j] == 1) work_stack.push_back(j);
      }
    }
  }

  std::vector<int> state;
  std::deque<uint32_t> work_stack;
  const std::vector<Vec2d>& graph_points;
  std::vector<std::vector<uint32_t>> adjacency;
  std::vector<std::vector<uint32_t>> loops;
};

}  // namespace

// Tries starts by falling radius, the lower height first on ties, so the first loop begins at the
// outermost usable point. The segment list is sorted in place and the loops come back as chains of
// index pairs.
std::vector<std::vector<ProfileSegment>> extract_profile_loops(
    const std::vector<Vec2d>& points, std::vector<ProfileSegment>& segments) {
  sort_unique(segments);
  ProfileLoopGraph graph(points, segments);
  std::vector<uint32_t> order(points.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    if (points[a].x != points[b].x) return points[a].x > points[b].x;
    return points[a].y < points[b].y;
  });
  for (uint32_t s : order) {
    if (graph.state[s] != 1 || graph.adjacency[s].empty()) continue;
    graph.state[s] = 4;
    // A point with a single neighbour is a dead end and cannot lie on a closed outline.
    if (graph.adjacency[s].size() == 1) {
      graph.state[s] = 2;
      continue;
    }
    if (graph.trace_from(s)) graph.drain_work_stack();
  }
  if (!graph.loops.empty()) {
    std::vector<uint32_t>& first = graph.loops[0];
    // If the first trace ran back into itself, the lead-in before the ring is cut off: 9, 4, 5, 6,
    // 7, 4 ends on 4, first found at position 1, and becomes 4, 5, 6, 7, 4. A closed loop has its
    // last point at position 0 and stays whole.
    const auto at = std::find(first.begin(), first.end(), first.back());
    const auto k = static_cast<std::size_t>(at - first.begin());
    if (k != 0 && k <= first.size() / 2) first.erase(first.begin(), at);
  }
  std::vector<std::vector<ProfileSegment>> result;
  for (const std::vector<uint32_t>& path : graph.loops) {
    std::vector<ProfileSegment>& loop = result.emplace_back();
    for (std::size_t i = 0; i + 1 < path.size(); ++i) loop.emplace_back(path[i], path[i + 1]);
  }
  return result;
}

namespace {

// Distance of p from the line through a and b, positive on the left of a -> b; not a number
// for a = b.
double side(const Vec2d& a, const Vec2d& p, const Vec2d& b) {
  const Vec2d n = Vec2d(-(b.y - a.y), b.x - a.x).normalized();
  return Vec2d::dot(p - a, n);
}

// Keeps the two ends and those inner points lying at least x to the right of the chord, which is
// the inside of a clockwise outline; shallower ones are bridged by the chord.
std::vector<Vec2d> filter_run(const std::vector<Vec2d>& run, double x) {
  const Vec2d& first = run.front();
  const Vec2d& last = run.back();
  const Vec2d chord = last - first;
  if (chord.x == 0.0 && chord.y == 0.0) return run;  // no direction: the run stays whole
  std::vector<Vec2d> kept = {first};
  for (std::size_t i = 1; i + 1 < run.size(); ++i) {
    if (side(first, run[i], last) <= -x) kept.push_back(run[i]);
  }
  kept.push_back(last);
  return kept;
}

}  // namespace

// Erases points where the outline turns by less than 2 degrees. The index stays after an erase, so
// the next point is judged from the last kept one and a gentle curve survives: with equal edges
// turning 1.5 degrees each, the first point goes, but the next then shows 2.25 degrees and stays.
void remove_collinear_points(std::vector<Vec2d>& P) {
  std::size_t i = 0;
  while (i < P.size()) {
    const std::size_t n = P.size();
    const Vec2d& pred = P[(i + n - 1) % n];
    const Vec2d& succ = P[(i + 1) % n];
    const double dot = Vec2d::dot((P[i] - pred).normalized(), (succ - P[i]).normalized());
    if (dot > kCos2Degrees) {
      P.erase(P.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

// Walks a clockwise outline once and bridges dents shallower than x. A point left of the line
// between its neighbours sticks out and is kept; consecutive others are gathered into a run with
// the point before and after and judged together. The result is built aside, so giving up leaves P
// as it was.
bool fill_notches(std::vector<Vec2d>& P, double x) {
  const std::size_t n = P.size();
  if (n < 3) return false;
  auto at = [&](std::size_t k) -> const Vec2d& { return P[k % n]; };
  std::vector<Vec2d> out;
  std::vector<std::size_t> source;  // position in P of each output point, not wrapped
  auto emit = [&](const Vec2d& p, std::size_t k) {
    out.push_back(p);
    source.push_back(k);
  };
  bool changed = false;
  Vec2d prev = P[n - 1];
  std::size_t i = 0;
  while (i < n) {
    Vec2d cur = at(i);
    double d = side(prev, cur, at(i + 1));
    if (d > 0) {
      emit(cur, i);
      prev = cur;
      ++i;
      continue;
    }
    const std::size_t run_start = i;
    std::vector<Vec2d> run = {prev};
    std::size_t steps = 0;
    double depth = 0.0;
    for (;;) {
      depth = d;
      run.push_back(cur);
      const Vec2d c = cur;
      ++i;
      cur = at(i);
      d = side(c, cur, at(i + 1));
      if (++steps > n) return false;  // no end of the run: the outline stays as it was
      if (!(d <= 0)) break;
    }
    run.push_back(cur);
    if (run.size() == 3) {
      // With x = 0.1 a single dent 0.05 deep has depth -0.05 and is dropped, while one 0.3 deep is
      // kept.
      if (depth >= -x || std::isnan(depth)) {
        changed = true;
      } else {
        emit(run[1], run_start);
      }
      emit(cur, i);
    } else {
      const std::vector<Vec2d> kept = filter_run(run, x);
      if (kept.size() < run.size()) changed = true;
      for (std::size_t k = 1; k < kept.size(); ++k)
        emit(kept[k], k + 1 == kept.size() ? i : run_start);
    }
    prev = cur;
    ++i;
  }
  // A run that went on past the last point into the first ones has decided those again:
  // its points replace what the pass emitted for them at its start.
  std::size_t drop = 0;
  // For ten points and a run from 8 to 11, the last source is 11, so outputs with sources 0 and 1
  // are dropped: the run has covered them as 10 and 11.
  const std::size_t last = source.empty() ? 0 : source.back();
  while (drop < out.size() && source[drop] < n && source[drop] + n <= last) ++drop;
  out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(drop));
  P = std::move(out);
  return changed;
}

// Cleans the outline in a fixed order: points closer than 0.001 to their predecessor, nearly
// straight corners, then dents up to the tolerance. At most pass_limit - 1 dent passes run, so a
// limit of 1 does none.
void simplify_profile(std::vector<Vec2d>& P, float tolerance, int pass_limit) {
  const double x = static_cast<double>(tolerance);
  std::size_t i = 0;
  while (i < P.size() && P.size() >= 2) {
    const Vec2d& pred = P[i == 0 ? P.size() - 1 : i - 1];
    const double dx = P[i].x - pred.x;
    const double dy = P[i].y - pred.y;
    if (dx * dx + dy * dy < 1e-6) {
      P.erase(P.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  remove_collinear_points(P);
  double S = 0.0;
  for (std::size_t k = 0; k < P.size(); ++k) {
    const Vec2d& a = P[k];
    const Vec2d& b = P[(k + 1) % P.size()];
    // The sum is minus twice the signed area, hence positive for a clockwise outline: (0, 0), (0,
    // 1), (1, 1), (1, 0) gives 2. The left and right tests in fill_notches rely on that direction,
    // so any other outline leaves here with only the first two cleanups done.
    S += a.y * b.x - b.y * a.x;
  }
  if (!(S > 0)) return;
  for (int pass = 0; pass < pass_limit - 1; ++pass) {
    if (!fill_notches(P, x)) break;
    // Bridging a dent joins new neighbours, which can leave corners that are now almost straight.
    remove_collinear_points(P);
  }
  if (P.size() >= 3 && std::fabs(P.back().x - P.front().x) <= 1e-6 &&
      std::fabs(P.back().y - P.front().y) <= 1e-6) {
    P.pop_back();
  }
}

}  // namespace KestGeometry
