// The polygon operator's merge, fed with small convex polygons on a coarse grid so that
// corners touch and edges overlap often.
//
// Input: byte 0 picks the grid (bit 0) and the first polygon's tags; then per polygon one
// header byte (bit 0 subtracted, bit 1 a cut-out of source kind 2, bits 2-4 corner count - 3) and one
// byte per corner (low nibble x, high nibble y, in steps of 0.5). The corners' convex hull is
// the polygon; hulls of fewer than three corners are skipped.
//
// Checks: every merge ends with 0 or -1. After every merge that succeeded, every region and
// hole loop closes with consistent links. When only positive polygons were merged, no two
// region edges cross, every outer loop runs counter-clockwise, and the united area is at
// least each input's area and at most their sum.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <vector>

#include "KestGeometry/src/Planar/PolygonOperator.h"
#include "fuzz/FuzzSupport.h"

using KestECAD::ContourRecord;
using KestECAD::PolygonOperator;
using KestECAD::PolygonRecord;
using QuorlitexFuzz::require;
using Vec2 = KestMath::Vec2d;
using Edge = PolygonOperator::Edge;

namespace {

constexpr std::size_t kMaxPolygons = 12;

// Convex hull, counter-clockwise, without collinear corners.
std::vector<Vec2> hull(std::vector<Vec2> p) {
  std::sort(p.begin(), p.end(), [](const Vec2& a, const Vec2& b) {
    return a.x < b.x || (a.x == b.x && a.y < b.y);
  });
  p.erase(std::unique(p.begin(), p.end(),
                      [](const Vec2& a, const Vec2& b) { return a.x == b.x && a.y == b.y; }),
          p.end());
  if (p.size() < 3) return {};
  std::vector<Vec2> h(2 * p.size());
  std::size_t k = 0;
  const auto turn = [](const Vec2& o, const Vec2& a, const Vec2& b) {
    return Vec2::cross(a - o, b - o);
  };
  for (std::size_t i = 0; i < p.size(); ++i) {
    while (k >= 2 && turn(h[k - 2], h[k - 1], p[i]) <= 0.0) --k;
    h[k++] = p[i];
  }
  for (std::size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
    while (k >= t && turn(h[k - 2], h[k - 1], p[i - 1]) <= 0.0) --k;
    h[k++] = p[i - 1];
  }
  h.resize(k - 1);
  return h.size() >= 3 ? h : std::vector<Vec2>{};
}

double area(const std::vector<Vec2>& ccw) {
  double a = 0.0;
  for (std::size_t i = 0; i < ccw.size(); ++i)
    a += Vec2::cross(ccw[i], ccw[(i + 1) % ccw.size()]);
  return 0.5 * a;
}

// Walks a loop, checking its links; returns its edges.
std::vector<const Edge*> checked_loop(const Edge* first, std::size_t cap) {
  std::vector<const Edge*> loop;
  const Edge* e = first;
  do {
    require(e->next && e->prev && e->origin, "a loop edge without links");
    require(e->next->prev == e, "next and prev of a loop edge do not match");
    loop.push_back(e);
    require(loop.size() <= cap, "a loop does not close");
    e = e->next;
  } while (e != first);
  return loop;
}

double loop_area(const std::vector<const Edge*>& loop) {
  double a = 0.0;
  for (const Edge* e : loop) a += Vec2::cross(e->start_point(), e->end_point());
  return 0.5 * a;
}

bool cross_properly(const Edge* a, const Edge* b) {
  const Vec2 p = a->start_point(), q = a->end_point(), r = b->start_point(), s = b->end_point();
  const double d1 = Vec2::cross(q - p, r - p), d2 = Vec2::cross(q - p, s - p);
  const double d3 = Vec2::cross(s - r, p - r), d4 = Vec2::cross(s - r, q - r);
  const double eps = 1e-9;
  return ((d1 > eps && d2 < -eps) || (d1 < -eps && d2 > eps)) &&
         ((d3 > eps && d4 < -eps) || (d3 < -eps && d4 > eps));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool grid = data[0] & 1;
  std::size_t pos = 1;
  std::deque<ContourRecord> contours;
  std::vector<PolygonRecord> polygons;
  std::vector<std::int16_t> kinds;
  std::vector<double> areas;
  bool all_positive = true;
  while (pos < size && polygons.size() < kMaxPolygons) {
    const std::uint8_t header = data[pos++];
    const std::size_t count = 3 + ((header >> 2) & 7);
    std::vector<Vec2> corners;
    for (std::size_t i = 0; i < count && pos < size; ++i, ++pos)
      corners.push_back({0.5 * (data[pos] & 15), 0.5 * (data[pos] >> 4)});
    std::vector<Vec2> ccw = hull(corners);
    if (ccw.empty()) continue;
    const bool negative = header & 1;
    const std::int16_t kind = negative && (header & 2) ? 2 : 0;  // kind 2 is for cut-outs
    // Islands arrive clockwise; kind-2 cut-outs counter-clockwise.
    std::vector<Vec2> pts = ccw;
    if (!(negative && kind == 2)) std::reverse(pts.begin(), pts.end());
    pts.push_back(pts.front());
    ContourRecord& c = contours.emplace_back();
    c.points = pts;
    c.segment_tags.assign(pts.size(), {static_cast<int>(polygons.size()), 0});
    c.tag = data[0] >> 1;
    PolygonRecord p;
    p.outer = &c;
    p.negative = negative;
    polygons.push_back(p);
    kinds.push_back(kind);
    areas.push_back(area(ccw));
    all_positive = all_positive && !negative;
  }
  if (polygons.empty()) return 0;

  PolygonOperator op =
      grid ? PolygonOperator(KestMath::BoundingBox2D{0.0, 0.0, 7.5, 7.5}) : PolygonOperator();
  bool all_merged = true;
  for (std::size_t i = 0; i < polygons.size(); ++i) {
    PolygonOperator::LoopSource source;
    source.kind = kinds[i];
    source.index = static_cast<int>(i);
    const int rc = kinds[i] == 2 ? op.add_polygons({polygons[i]}, 0, 2)
                                 : op.add_polygon(polygons[i], source);
    require(rc == 0 || rc == -1, "a merge ended with a result other than 0 or -1");
    if (rc != 0) {
      all_merged = false;
      break;
    }
    for (const auto& r : op.regions) {
      checked_loop(r.outer, op.edges.size() + 1);
      for (const auto& h : r.holes) checked_loop(h.loop, op.edges.size() + 1);
    }
  }
  if (!all_merged) return 0;

  const std::size_t cap = op.edges.size() + 1;
  std::vector<const Edge*> all;
  double united = 0.0;
  for (const auto& r : op.regions) {
    require(r.outer != nullptr, "a region without outer loop");
    const auto outer = checked_loop(r.outer, cap);
    for (const Edge* e : outer) require(!e->consumed, "a region edge is still marked consumed");
    united += loop_area(outer);
    all.insert(all.end(), outer.begin(), outer.end());
    for (const auto& h : r.holes) {
      const auto loop = checked_loop(h.loop, cap);
      united += loop_area(loop);
      all.insert(all.end(), loop.begin(), loop.end());
    }
    if (all_positive) require(loop_area(outer) > 0.0, "an outer loop runs clockwise");
  }
  if (!all_positive) return 0;
  for (std::size_t i = 0; i < all.size(); ++i)
    for (std::size_t j = i + 1; j < all.size(); ++j)
      require(!cross_properly(all[i], all[j]), "two region edges cross");
  double sum = 0.0;
  for (const double a : areas) {
    require(united >= a - 1e-6, "the union is smaller than one of its polygons");
    sum += a;
  }
  require(united <= sum + 1e-6, "the union is larger than its polygons together");
  return 0;
}
