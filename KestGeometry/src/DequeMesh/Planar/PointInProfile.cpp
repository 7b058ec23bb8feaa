// Point-in-loop, point-in-polygon and edge intersection tests on planar loops.

#include "KestGeometry/src/DequeMesh/Planar/LoopRayIndex.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <iterator>
#include <memory>
#include <numbers>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"

namespace KestGeometry {

using KestMath::Vec2d;

namespace {

// Classifies points against loops in two ways. The ray tests work on the x, y of the vertex
// positions: ray_step keeps the nearest edge above the point, judge_hit reads the side from that
// edge's direction, and classify_robustly turns the ray while the answer is ambiguous; they return
// 1, -1, 0 near a vertex, -2 for ambiguous or -666 for failure. The polygon tests collect loop
// points and count windings, returning 0 inside, 1 outside and 2 on an edge, so the two sets of
// codes must not be mixed. LoopRayIndex narrows the edges a ray test visits, and LoopRayIndexCache
// decides when a loop gets one.
constexpr int kEndlessLoop = -666;
constexpr int kAmbiguous = -2;
constexpr long kRayStepLimit = 1000000;
constexpr double kOnSegment = 0.00099999999;

Vec2d planar(const DequeVertex& v) { return {v.u, v.v}; }
Vec2d xy(const DequeVertex& v) { return {v.position.x, v.position.y}; }

// The nearest crossing so far. The start value of a is larger than any expected height, so the
// first crossing replaces it.
struct RayHit {
  double a = 1e100;  // height above the point
  double b = 0.0;    // parameter along the edge
  double c = 1.0;    // horizontal extent of the edge
  double x0 = 0.0;   // side of the edge's start
  bool found = false;
};

// One edge of the upward ray test: keeps its crossing when it is nearer than the hit so far.
// False when an end lies within 1e-5 of the point.
bool ray_step(const DequeHalfedge& h, const Vec2d& p, double alpha, double ca, double sa,
              RayHit& hit) {
  double dx1 = h.origin->position.x - p.x;
  double dy1 = h.origin->position.y - p.y;
  double dx2 = h.next->origin->position.x - p.x;
  double dy2 = h.next->origin->position.y - p.y;
  // Turning the offsets by alpha instead of the ray keeps the ray pointing along plus y, so the
  // crossing test below is the same at each angle.
  if (alpha > 0.0) {
    const double rx1 = dx1 * ca - dy1 * sa;
    const double ry1 = dx1 * sa + dy1 * ca;
    const double rx2 = dx2 * ca - dy2 * sa;
    const double ry2 = dx2 * sa + dy2 * ca;
    dx1 = rx1;
    dy1 = ry1;
    dx2 = rx2;
    dy2 = ry2;
  }
  // Distance does not change with the rotation, so a point this near a vertex ends the test at any
  // angle that reaches the edge.
  if (std::sqrt(dx1 * dx1 + dy1 * dy1) < 1e-5 || std::sqrt(dx2 * dx2 + dy2 * dy2) < 1e-5)
    return false;
  // The product is at most 1e-10 when the ends lie on opposite sides or when one is within 1e-5 of
  // the ray's line. LoopRayIndex files edges by this same bound, so widening it here means
  // widening kReach as well.
  if ((dy1 > 0.0 || dy2 > 0.0) && dx1 * dx2 <= 1e-10) {
    const double w = std::fabs(dx1 - dx2);
    if (w < 1e-15) {
      // An upright edge has no single crossing, so its nearer end above the point is taken. b = 0
      // or 1 then makes judge_hit call the hit ambiguous, whatever c holds.
      if (dy1 > 0.0 && dy1 < hit.a) {
        hit.a = dy1;
        hit.b = 0.0;
        hit.found = true;
      }
      if (dy2 > 0.0 && dy2 < hit.a) {
        hit.a = dy2;
        hit.b = 1.0;
        hit.found = true;
      }
    }
    // The share of the edge before the ray's line: from dx1 = -1 to dx2 = 3, w is 4 and u is 0.25,
    // so heights 2 and 6 give y = 3.
    const double u = std::fabs(dx1) / w;
    const double y = (1.0 - u) * dy1 + u * dy2;
    // With w exactly 0, y is infinite or NaN and fails this test, so an end recorded above stands.
    if (y > 0.0 && y < hit.a) {
      hit = {y, u, w, dx1, true};
    }
  }
  return true;
}

// Walks every loop and keeps the nearest crossing of the upward ray. Returns 1 when a hit
// may be judged, otherwise the final code (0, -666).
int cast_upward_ray(const std::vector<DequeHalfedge*>& loops, const Vec2d& p, double alpha,
                    RayHit& hit) {
  const double ca = std::cos(alpha);
  const double sa = std::sin(alpha);
  for (const DequeHalfedge* start : loops) {
    if (start == nullptr) continue;
    const DequeHalfedge* h = start;
    long steps = 0;
    do {
      // A broken link gives the same code as a walk past the step limit. The LoopRayIndex
      // constructor refuses loops on the same conditions, so these cases still end here.
      if (steps > kRayStepLimit || h->next == nullptr || h->origin == nullptr ||
          h->next->origin == nullptr) {
        std::cout << " THERE IS PROBABLY an endless loop in polygon starting from " << start->id
                  << std::endl;
        return kEndlessLoop;
      }
      if (!ray_step(*h, p, alpha, ca, sa, hit)) return 0;
      h = h->next;
      ++steps;
    } while (h->id != start->id);
  }
  return 1;
}

// The same on the candidate edges of an indexed loop, in loop order.
int cast_upward_ray(const LoopRayIndex& index, const Vec2d& p, double alpha, RayHit& hit,
                    std::vector<std::uint32_t>& scratch) {
  const double ca = std::cos(alpha);
  const double sa = std::sin(alpha);
  index.candidates(p, alpha, scratch);
  for (const std::uint32_t k : scratch) {
    if (!ray_step(index.edge(k), p, alpha, ca, sa, hit)) return 0;
  }
  return 1;
}

// No edge above the point means -1. A hit within 1e-5 of an edge's end, or on an edge narrower
// than tolerance, cannot be trusted for its side. Otherwise the side of the edge's start decides:
// for the square (0,0), (4,0), (4,4), (0,4) and p = (1,2), the top edge starts at x0 = 3, giving
// -1, or 1 when reversed.
int judge_hit(const RayHit& hit, double tolerance, bool reversed) {
  if (!hit.found) return -1;
  if (hit.b < 1e-5 || hit.b > 0.99999 || hit.c < tolerance) return kAmbiguous;
  if (reversed) return hit.x0 < 0.0 ? -1 : 1;
  return hit.x0 > 0.0 ? -1 : 1;
}

// Codes 0 and -666 from the walk pass through unjudged.
int classify_with_ray(const std::vector<DequeHalfedge*>& loops, const Vec2d& p, double alpha,
                      double tolerance, bool reversed) {
  RayHit hit;
  const int walked = cast_upward_ray(loops, p, alpha, hit);
  if (walked != 1) return walked;
  return judge_hit(hit, tolerance, reversed);
}

// The rotations of the robust test: 0, then steps of 0.157 while the answer is ambiguous.
template <class Classify>
int classify_robustly(Classify classify) {
  // Angles run from 0 to 3.14, at most 21 rays. The sum is built the same way on each call, so
  // equal steps give bit-equal angles, which LoopRayIndex::layout compares exactly.
  double alpha = 0.0;
  int result = classify(alpha);
  while (result == kAmbiguous) {
    alpha += 0.157;
    if (alpha > std::numbers::pi) {
      std::cout << " WARNING! could not find a robust in-out-check from any profile vertex! "
                << std::endl;
      return kEndlessLoop;
    }
    result = classify(alpha);
  }
  return result;
}

// Loop points (planar or x, y), with an early 2 when p lies on an edge. `on_edge` is set
// then.
std::vector<Vec2d> loop_points(const Vec2d& p, const DequeHalfedge& loop, bool use_planar,
                               bool& on_edge) {
  // When on_edge is set the walk stopped early, so the returned points are incomplete and must not
  // be used as a polygon.
  std::vector<Vec2d> points;
  on_edge = false;
  auto coords = [use_planar](const DequeVertex& v) { return use_planar ? planar(v) : xy(v); };
  walk_loop(&loop, kLoneLoopStepCap, [&](const DequeHalfedge& h) {
    if (h.origin == nullptr) return true;
    const Vec2d a = coords(*h.origin);
    if (h.next != nullptr && h.next->origin != nullptr &&
        point_on_segment_2d(p, a, coords(*h.next->origin), kOnSegment)) {
      on_edge = true;
      return false;
    }
    points.push_back(a);
    return true;
  });
  return points;
}

// A loop that yields no points counts as outside, since point_in_polygon_2d is false for an empty
// polygon.
int classify_loop(const Vec2d& p, const DequeHalfedge& loop, bool use_planar) {
  bool on_edge = false;
  const std::vector<Vec2d> points = loop_points(p, loop, use_planar, on_edge);
  if (on_edge) return 2;
  return point_in_polygon_2d(p, points) ? 0 : 1;
}

}  // namespace

// Casts one ray at the given angle, so the ambiguous code -2 can reach the caller;
// point_in_loops_robust is the variant that retries.
int classify_point_in_loops(const std::vector<DequeHalfedge*>& loops, const Vec2d& p,
                            double alpha) {
  return classify_with_ray(loops, p, alpha, 1e-5, false);
}

// Besides swapping the sides, this asks for a wider edge, 0.001 instead of 1e-5, before it trusts
// a hit.
int classify_point_in_reversed_loops(const std::vector<DequeHalfedge*>& loops, const Vec2d& p,
                                     double alpha) {
  return classify_with_ray(loops, p, alpha, 0.001, true);
}

int point_in_loops_robust(const std::vector<DequeHalfedge*>& loops, const Vec2d& p,
                          bool reversed) {
  return classify_robustly([&](double alpha) {
    return reversed ? classify_point_in_reversed_loops(loops, p, alpha)
                    : classify_point_in_loops(loops, p, alpha);
  });
}

// The const_cast only fits the vector's element type; the walk reads the loop through const
// pointers.
int point_in_profile_robust(const DequeHalfedge& loop, const Vec2d& p, bool reversed) {
  const std::vector<DequeHalfedge*> loops{const_cast<DequeHalfedge*>(&loop)};
  return point_in_loops_robust(loops, p, reversed);
}

int point_in_profile_robust(const LoopRayIndex& index, const Vec2d& p, bool reversed) {
  if (!index.indexed()) return point_in_profile_robust(index.start(), p, reversed);
  std::vector<std::uint32_t> scratch;
  // Must match the tolerances of classify_point_in_loops and its reversed twin, or the indexed
  // answer would differ from the walked one.
  const double tolerance = reversed ? 0.001 : 1e-5;
  return classify_robustly([&](double alpha) {
    RayHit hit;
    const int walked = cast_upward_ray(index, p, alpha, hit, scratch);
    if (walked != 1) return walked;
    return judge_hit(hit, tolerance, reversed);
  });
}

// --- the loop's ray index ---

// Each bucket layout files the edges by their extent along the ray frame's x axis,
// s = x cos(alpha) - y sin(alpha): the x of an offset turned into the ray's frame. An edge
// that counts has an end, or a point, within 1e-5 of the ray's line; its extent grown by
// kReach holds the point's s, whatever the rounding of the two ways to compute it.
struct LoopRayIndex::Layout {
  static constexpr double kReach = 1e-4;
  // Edges over more buckets than this are kept aside and looked at by every test.
  static constexpr std::size_t kWideBuckets = 32;

  double alpha = 0.0;
  double ca = 1.0;
  double sa = 0.0;
  double lo = 0.0;
  double scale = 0.0;  // buckets per unit of s
  std::size_t buckets = 1;
  std::vector<std::uint32_t> first;    // bucket k holds entries[first[k], first[k + 1])
  std::vector<std::uint32_t> entries;  // edge numbers, ascending in each bucket
  std::vector<std::uint32_t> wide;     // ascending

  double along(const DequeVertex& v) const { return v.position.x * ca - v.position.y * sa; }
  // Edges and query points go through this one function, and it never decreases as s grows. So an
  // edge whose extent holds a point's s is filed in that point's bucket. Values outside the range
  // are clamped: with lo = 0, scale = 2 and 64 buckets, s = 3.7 gives 7, s = -1 gives 0 and s = 40
  // gives 63. The negated comparison also sends NaN to 0.
  std::size_t bucket(double s) const {
    const double b = std::floor((s - lo) * scale);
    if (!(b > 0.0)) return 0;
    if (b >= double(buckets - 1)) return buckets - 1;
    return std::size_t(b);
  }

  // Files the edges in two passes over the same visitor: the first counts the entries of each
  // bucket, the second writes them, so entries is sized once.
  Layout(const std::vector<const DequeHalfedge*>& edges, double alpha_) : alpha(alpha_) {
    if (alpha > 0.0) {
      ca = std::cos(alpha);
      sa = std::sin(alpha);
    }
    std::vector<double> s0(edges.size());
    std::vector<double> s1(edges.size());
    double hi = 0.0;
    for (std::size_t k = 0; k < edges.size(); ++k) {
      const double a = along(*edges[k]->origin);
      const double b = along(*edges[k]->next->origin);
      s0[k] = std::min(a, b) - kReach;
      s1[k] = std::max(a, b) + kReach;
      if (k == 0 || s0[k] < lo) lo = s0[k];
      if (k == 0 || s1[k] > hi) hi = s1[k];
    }
    buckets = std::max<std::size_t>(1, edges.size());
    scale = hi > lo ? double(buckets) / (hi - lo) : 0.0;
    // With scale 0 each s falls in bucket 0, and a test then looks at the whole loop: slower, but
    // with the same answers.
    if (!std::isfinite(scale)) {
      scale = 0.0;
      buckets = 1;
    }
    std::vector<std::uint32_t> count(buckets + 1, 0);
    auto each_bucket = [&](auto&& visit) {
      for (std::size_t k = 0; k < edges.size(); ++k) {
        const std::size_t from = bucket(s0[k]);
        const std::size_t to = bucket(s1[k]);
        // The value buckets stands for no bucket and marks a wide edge. A difference of 32 means
        // 33 buckets, the first count above the limit.
        if (to - from >= kWideBuckets) {
          visit(k, buckets);
          continue;
        }
        for (std::size_t b = from; b <= to; ++b) visit(k, b);
      }
    };
    each_bucket([&](std::size_t, std::size_t b) {
      if (b < buckets) ++count[b + 1];
    });
    first.assign(buckets + 1, 0);
    // Running sums turn counts into start offsets: counts 2, 0, 3 give first = 0, 2, 2, 5, where
    // the equal pair is an empty bucket.
    for (std::size_t b = 0; b < buckets; ++b) first[b + 1] = first[b] + count[b + 1];
    entries.resize(first[buckets]);
    // A separate write cursor for each bucket, so that first keeps the starts. Edges are visited
    // by rising k, which leaves each bucket and wide ascending.
    std::vector<std::uint32_t> fill(first.begin(), first.end() - 1);
    each_bucket([&](std::size_t k, std::size_t b) {
      if (b < buckets) {
        entries[fill[b]++] = std::uint32_t(k);
      } else {
        wide.push_back(std::uint32_t(k));
      }
    });
  }
};

// Any early return leaves edges_ empty, which is how indexed() reports a loop that must be walked.
// The stored pointers are not owned.
LoopRayIndex::LoopRayIndex(const DequeHalfedge& start) : start_(&start) {
  const DequeHalfedge* h = &start;
  long steps = 0;
  std::vector<const DequeHalfedge*> edges;
  do {
    if (steps > kRayStepLimit || h->next == nullptr || h->origin == nullptr ||
        h->next->origin == nullptr || !std::isfinite(h->origin->position.x) ||
        !std::isfinite(h->origin->position.y))
      return;
    edges.push_back(h);
    h = h->next;
    ++steps;
  } while (h->id != start.id);
  // edges_ is filled in one move at the end, so a loop that fails halfway never looks indexed.
  if (edges.size() >= kMinEdges) edges_ = std::move(edges);
}

// Defined here because destroying the unique_ptr members needs the complete Layout, which the
// header only declares.
LoopRayIndex::~LoopRayIndex() = default;

// Builds a missing layout inside a const call, so threads sharing one index need their own
// locking. The returned reference survives later additions, because layouts_ holds pointers and
// the Layout itself does not move.
const LoopRayIndex::Layout& LoopRayIndex::layout(double alpha) const {
  for (const std::unique_ptr<Layout>& l : layouts_) {
    if (l->alpha == alpha) return *l;
  }
  return *layouts_.emplace_back(std::make_unique<Layout>(edges_, alpha));
}

// Merges the point's bucket with the wide edges. Both lists ascend and share no edge, so the
// result is in loop order without duplicates. That order matters for ties: ray_step keeps the
// first of two equally near hits.
void LoopRayIndex::candidates(const Vec2d& p, double alpha, std::vector<std::uint32_t>& out) const {
  out.clear();
  const Layout& l = layout(alpha);
  const double s = p.x * l.ca - p.y * l.sa;
  const std::size_t b = l.bucket(s);
  const std::uint32_t* a = l.entries.data() + l.first[b];
  const std::uint32_t* a_end = l.entries.data() + l.first[b + 1];
  const std::uint32_t* w = l.wide.data();
  const std::uint32_t* w_end = w + l.wide.size();
  out.reserve(std::size_t(a_end - a) + l.wide.size());
  std::merge(a, a_end, w, w_end, std::back_inserter(out));
}

// Tests one and two walk the loop and the third builds the index. The key is the address of the
// start half-edge, so the same loop entered at another edge is counted separately.
int LoopRayIndexCache::point_in_profile_robust(const DequeHalfedge& loop, const Vec2d& p,
                                               bool reversed) {
  Entry& entry = entries_[&loop];
  if (entry.index == nullptr && entry.walks >= kWalksBeforeIndex) {
    entry.index = std::make_unique<LoopRayIndex>(loop);
  }
  // An index that refused its loop is kept too, which avoids building it again; the call then
  // falls back to the walk. The namespace is spelled out because the member of the same name hides
  // the free function.
  if (entry.index != nullptr) return KestGeometry::point_in_profile_robust(*entry.index, p, reversed);
  ++entry.walks;
  return KestGeometry::point_in_profile_robust(loop, p, reversed);
}

void LoopRayIndexCache::forget(const DequeHalfedge* loop) { entries_.erase(loop); }

void LoopRayIndexCache::clear() { entries_.clear(); }

// Counts twice the winding number along the ray to the right of p; a nonzero count is inside,
// whichever way the polygon runs.
bool point_in_polygon_2d(const Vec2d& p, const std::vector<Vec2d>& polygon) {
  const std::size_t n = polygon.size();
  if (n == 0) return false;
  int c = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Vec2d& P = polygon[i];
    const Vec2d& Q = polygon[(i + 1) % n];
    const double dy1 = P.y - p.y;
    const double dy2 = Q.y - p.y;
    const double dx1 = P.x - p.x;
    const double dx2 = Q.x - p.x;
    // True when the edge passes from one side of p's height to the other and meets it right of p.
    // Multiplying by dy1 - dy2 instead of dividing keeps the sign right for both directions.
    if (dy1 * dy2 < 0.0 && ((dx2 - dx1) * dy1 + (dy1 - dy2) * dx1) * (dy1 - dy2) > 0.0) {
      c += dy1 < 0.0 ? 2 : -2;
    } else if (dy1 == 0.0 && dx1 > 0.0) {
      if (dy2 > 0.0) ++c;
      if (dy2 < 0.0) --c;
    } else if (dy2 == 0.0 && dx2 > 0.0) {
      if (dy1 < 0.0) ++c;
      if (dy1 > 0.0) --c;
    }
  }
  return c != 0;
}

// The tolerance x applies across the segment and beyond both ends: from (0,0) to (10,0) with x =
// 0.001, (10.0005, 0) is on it and (5, 0.002) is not.
bool point_on_segment_2d(const Vec2d& p, const Vec2d& A, const Vec2d& B, double x) {
  Vec2d d = B - A;
  double L = d.length();
  if (L < 1e-5) {
    // A segment shorter than 1e-5 is not normalized; its tiny d keeps the projection next to A, so
    // it acts as a point.
    L = 0.0;
  } else {
    d = d / L;
  }
  if (d.length() < 1e-10) return (p - A).length() < x;
  const double t = Vec2d::dot(p - A, d);
  if (t < -x || t > L + x) return false;
  return (A + d * t - p).length() < x;
}

// Uses the vertices' u, v, which must be set beforehand; classify_point_in_chain_2d uses the x, y
// of their positions.
int classify_point_in_loop_2d(const Vec2d& p, const DequeHalfedge& loop) {
  return classify_loop(p, loop, true);
}

int classify_point_in_chain_2d(const Vec2d& p, const DequeHalfedge& loop) {
  return classify_loop(p, loop, false);
}

// Returns 2 on a boundary, 1 inside a hole or outside the outer loop, and 0 in the region between.
// Null holes are skipped.
int classify_point_in_region_2d(const Vec2d& p, const DequeHalfedge& outer,
                                const std::vector<DequeHalfedge*>& holes) {
  // Every hole boundary is looked at before any hole interior, so a point on one hole's
  // boundary is on the boundary even when another hole holds it.
  std::vector<std::vector<Vec2d>> hole_points;
  for (const DequeHalfedge* hole : holes) {
    if (hole == nullptr) continue;
    bool on_edge = false;
    hole_points.push_back(loop_points(p, *hole, true, on_edge));
    if (on_edge) return 2;
  }
  for (const std::vector<Vec2d>& points : hole_points) {
    if (point_in_polygon_2d(p, points)) return 1;
  }
  return classify_point_in_loop_2d(p, outer);
}

// Makes no edge test, so a point on the boundary gets whatever the winding count yields. Edges of
// length 1e-10 or less add no point.
bool point_in_loop_2d(const Vec2d& p, const DequeHalfedge& loop) {
  std::vector<Vec2d> points;
  walk_loop(&loop, kLoneLoopStepCap, [&](const DequeHalfedge& h) {
    if (has_ends(&h) && h.length() > 1e-10) points.push_back(planar(*h.origin));
  });
  return point_in_polygon_2d(p, points);
}

bool DequeHalfedge::prev_origin_at_least(const Vec2d& p, double x) const {
  if (prev == nullptr || prev->origin == nullptr) return false;
  return x <= (planar(*prev->origin) - p).length();
}

// Solves A + s(B - A) = C + t(D - C) for the infinite lines, so the caller must check that s and t
// lie in 0..1. For (0,0)-(4,0) and (1,-1)-(1,1), den is 8, s is 0.25 and t is 0.5. On false, s and
// t are left unchanged.
bool DequeHalfedge::planar_intersection(const DequeHalfedge& h, const DequeHalfedge& g,
                                        double& s, double& t) {
  if (h.origin == nullptr || g.origin == nullptr || h.next == nullptr || g.next == nullptr ||
      h.next->origin == nullptr || g.next->origin == nullptr)
    return false;
  const Vec2d A = planar(*h.origin);
  const Vec2d B = planar(*h.next->origin);
  const Vec2d C = planar(*g.origin);
  const Vec2d D = planar(*g.next->origin);
  const double den = (D.y - C.y) * (B.x - A.x) - (D.x - C.x) * (B.y - A.y);
  if (std::fabs(den) < 1e-10) return false;
  s = ((C.x - A.x) * (D.y - C.y) - (C.y - A.y) * (D.x - C.x)) / den;
  t = ((C.x - A.x) * (B.y - A.y) - (C.y - A.y) * (B.x - A.x)) / den;
  return true;
}

bool DequeHalfedge::crosses_in_projection(const DequeHalfedge& h, const DequeHalfedge& g,
                                          const Vec3& d) {
  if (h.origin == nullptr || g.origin == nullptr || h.next == nullptr || g.next == nullptr ||
      h.next->origin == nullptr || g.next->origin == nullptr)
    return false;
  const DequeVertex* q0 = h.origin;
  const DequeVertex* q1 = h.next->origin;
  const DequeVertex* r0 = g.origin;
  const DequeVertex* r1 = g.next->origin;
  // Edges that share a vertex always meet there, so they are not counted as crossing.
  if (q0 == r0 || q0 == r1 || q1 == r0 || q1 == r1) return false;
  // The helper axis must not be nearly parallel to d, or the cross product would be close to zero;
  // the 0.8 limit presumes a d of about unit length.
  const Vec3 k = std::fabs(d.x) > 0.8 ? Vec3(0, 1, 0) : Vec3(1, 0, 0);
  const Vec3 u = Vec3::cross(d, k).normalized();
  const Vec3 v = Vec3::cross(d, u).normalized();
  auto project = [&](const Vec3& x) { return Vec2d(Vec3::dot(u, x), Vec3::dot(v, x)); };
  const Vec2d dh = project(q1->position - q0->position);
  const Vec2d dg = project(r1->position - r0->position);
  const Vec2d w = project(r0->position - q0->position);
  const double den = dg.y * dh.x - dg.x * dh.y;
  // Edges parallel in the projection count as not crossing, even when they overlap.
  if (std::fabs(den) < 1e-10) return false;
  const double s = (dg.y * w.x - dg.x * w.y) / den;
  if (s < 0.0 || s > 1.0) return false;
  const double t = (dh.y * w.x - dh.x * w.y) / den;
  // Both ranges include their ends, so an edge that just touches the other counts as a crossing.
  return t >= 0.0 && t <= 1.0;
}

}  // namespace KestGeometry
