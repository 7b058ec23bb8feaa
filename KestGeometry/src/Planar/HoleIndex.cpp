// The hole index of a region with many holes: the holes by where their loops reach.

#include <algorithm>
#include <cmath>
#include <limits>

#include "KestGeometry/src/Planar/PolygonOperator.h"

namespace KestECAD {

namespace {

using Edge = PolygonOperator::Edge;
using Box = KestMath::BoundingBox2D;

// Bounds the walk in measure: a loop that never comes back to the id of its first edge is given up
// after 1000001 edges, and the sums gathered so far stand.
constexpr long kMeasureCap = 1000001;
constexpr std::int64_t kLargeCells = 64;  // reaches over more cells are kept in one list
// Cell numbers are held to this range on both sides, so they fit the 32-bit halves of cell_key,
// and the largest cell count, about (2 * 10^9)^2 = 4 * 10^18, still fits in a signed 64-bit
// integer.
constexpr std::int64_t kCellLimit = 1000000000;

std::int64_t cell_number(double v, double cell) {
  // Rounds down rather than towards zero: with cell 1, v = -0.5 lands in cell -1, so cell 0 is no
  // wider than the others.
  const double c = std::floor(v / cell);
  if (!(c > -static_cast<double>(kCellLimit))) return -kCellLimit;  // also NaN
  if (c > static_cast<double>(kCellLimit)) return kCellLimit;
  return static_cast<std::int64_t>(c);
}

// x fills the high half and y the low half. Without the cast to 32 bits a negative y would be
// sign-extended and overwrite the bits of x.
std::uint64_t cell_key(std::int64_t x, std::int64_t y) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32) |
         static_cast<std::uint32_t>(y);
}

bool meets(const Box& a, const Box& b) { return PolygonOperator::RegionIndex::meets(a, b); }

// The parameter range [t0, t1] (t >= 0) of the ray p + t d inside the box; false when none.
bool ray_in_box(const PolygonOperator::Vec2& p, const PolygonOperator::Vec2& d, const Box& b,
                double& t0, double& t1) {
  // Each axis narrows the range in turn. From (0, 0) along (1, 0), a box with x in [2, 4] and y in
  // [-1, 1] gives t0 = 2 and t1 = 4.
  t0 = 0.0;
  t1 = std::numeric_limits<double>::infinity();
  const double o[2] = {p.x, p.y}, v[2] = {d.x, d.y};
  const double lo[2] = {b.xmin, b.ymin}, hi[2] = {b.xmax, b.ymax};
  for (int k = 0; k < 2; ++k) {
    // The ray runs parallel to these two sides, so dividing is no use: the start lies between them
    // or the box is missed.
    if (std::fabs(v[k]) < 1e-300) {
      if (o[k] < lo[k] || o[k] > hi[k]) return false;
      continue;
    }
    double a = (lo[k] - o[k]) / v[k], c = (hi[k] - o[k]) / v[k];
    if (a > c) std::swap(a, c);
    t0 = std::max(t0, a);
    t1 = std::min(t1, c);
  }
  return t0 <= t1;
}

}  // namespace

PolygonOperator::HoleIndex::HoleIndex(Region& region) {
  Box all;
  for (const HoleRef& h : region.holes) all.merge(h.box);
  // About one hole per cell.
  const double w = all.xmax - all.xmin, h = all.ymax - all.ymin;
  const double n = static_cast<double>(std::max<std::size_t>(1, region.holes.size()));
  // 100 holes over an extent of 40 by 10 give cells of sqrt(400 / 100) = 2. Without holes, or with
  // an extent of no area, the size falls back to 1. It must be set before the first add, since
  // place and unplace have to compute the same cells.
  const double cell = std::sqrt(std::max(w, 0.0) * std::max(h, 0.0) / n);
  cell_ = std::isfinite(cell) && cell > 0.0 ? cell : 1.0;
  entries_.reserve(region.holes.size() * 2);
  for (auto it = region.holes.begin(); it != region.holes.end(); ++it) add(it);
}

void PolygonOperator::HoleIndex::measure(Entry& e) {
  // As measure_loop of the merge: signed area and length, and the loop's box.
  double area = 0.0, length = 0.0;
  long count = 0;
  Box box = e.hole->box;  // the box the merge tests stays inside the reach
  const Edge* first = e.hole->loop;
  const Edge* edge = first;
  long steps = 0;
  do {
    // Half the cross products summed round the loop give its area, with a sign that follows the
    // loop's direction.
    area += 0.5 * KestMath::Vec2d::cross(edge->start_point(), edge->end_point());
    length += edge->length();
    box.extend(edge->start_point());
    ++count;
    edge = edge->next;
  } while (edge->id != first->id && ++steps < kMeasureCap);
  e.area = area;
  e.length = length;
  e.edges = count;
  e.reach = box;
}

void PolygonOperator::HoleIndex::cells_of(const Box& box, std::int64_t c[4]) const {
  c[0] = cell_number(box.xmin, cell_);
  c[1] = cell_number(box.ymin, cell_);
  c[2] = cell_number(box.xmax, cell_);
  c[3] = cell_number(box.ymax, cell_);
}

// A reach over 8 by 8 cells goes into the grid, one over 9 by 8 = 72 cells into large_. The extent
// only grows here, and unplace does not shrink it, so it can be wider than the live holes need.
void PolygonOperator::HoleIndex::place(std::uint32_t i) {
  const Entry& e = entries_[i];
  extent_.merge(e.reach);
  std::int64_t c[4];
  cells_of(e.reach, c);
  if ((c[2] - c[0] + 1) * (c[3] - c[1] + 1) > kLargeCells) {
    large_.push_back(i);
    return;
  }
  for (std::int64_t x = c[0]; x <= c[2]; ++x)
    for (std::int64_t y = c[1]; y <= c[3]; ++y) cells_[cell_key(x, y)].push_back(i);
}

// The cells are found from the stored reach, so this has to run before the reach is measured
// again. Dropping moves the last number into the gap; the order within a list carries no meaning,
// as the queries sort.
void PolygonOperator::HoleIndex::unplace(std::uint32_t i) {
  const auto drop = [i](std::vector<std::uint32_t>& list) {
    const auto at = std::find(list.begin(), list.end(), i);
    if (at == list.end()) return;
    *at = list.back();
    list.pop_back();
  };
  std::int64_t c[4];
  cells_of(entries_[i].reach, c);
  if ((c[2] - c[0] + 1) * (c[3] - c[1] + 1) > kLargeCells) {
    drop(large_);
    return;
  }
  for (std::int64_t x = c[0]; x <= c[2]; ++x) {
    for (std::int64_t y = c[1]; y <= c[3]; ++y) {
      const auto it = cells_.find(cell_key(x, y));
      if (it == cells_.end()) continue;
      drop(it->second);
      if (it->second.empty()) cells_.erase(it);
    }
  }
}

void PolygonOperator::HoleIndex::add(HoleIt hole) {
  // Entries are never erased, only marked dead, so a number handed out here keeps naming the same
  // hole.
  const auto i = static_cast<std::uint32_t>(entries_.size());
  Entry& e = entries_.emplace_back();
  e.hole = hole;
  e.alive = true;
  measure(e);
  area_sum_ += e.area;
  length_sum_ += e.length;
  by_loop_[hole->loop] = i;
  place(i);
}

bool PolygonOperator::HoleIndex::remove(const Edge* loop) {
  const auto it = by_loop_.find(loop);
  if (it == by_loop_.end()) return false;
  Entry& e = entries_[it->second];
  unplace(it->second);
  area_sum_ -= e.area;
  length_sum_ -= e.length;
  e.alive = false;
  by_loop_.erase(it);
  return true;
}

// The old reach leaves the grid and the old area and length leave the sums before measure
// overwrites them; afterwards the new values go in.
void PolygonOperator::HoleIndex::refresh(std::uint32_t i) {
  Entry& e = entries_[i];
  if (!e.alive) return;
  unplace(i);
  area_sum_ -= e.area;
  length_sum_ -= e.length;
  measure(e);
  area_sum_ += e.area;
  length_sum_ += e.length;
  place(i);
}

void PolygonOperator::HoleIndex::gather_cell(std::int64_t x, std::int64_t y,
                                             std::vector<std::uint32_t>& out) const {
  const auto it = cells_.find(cell_key(x, y));
  if (it != cells_.end()) out.insert(out.end(), it->second.begin(), it->second.end());
}

void PolygonOperator::HoleIndex::near(const Box& box, std::vector<std::uint32_t>& out) const {
  out.clear();
  if (!meets(box, extent_)) return;
  // Clipping to the extent keeps a huge query box from asking for cells where no hole was ever
  // placed.
  Box clipped = box;
  clipped.xmin = std::max(clipped.xmin, extent_.xmin);
  clipped.ymin = std::max(clipped.ymin, extent_.ymin);
  clipped.xmax = std::min(clipped.xmax, extent_.xmax);
  clipped.ymax = std::min(clipped.ymax, extent_.ymax);
  std::int64_t c[4];
  cells_of(clipped, c);
  // When the box spans more cells than are occupied, going through the occupied ones is the
  // shorter way; the filter at the end removes those that lie elsewhere.
  if ((c[2] - c[0] + 1) * (c[3] - c[1] + 1) > static_cast<std::int64_t>(cells_.size())) {
    for (const auto& [key, list] : cells_) out.insert(out.end(), list.begin(), list.end());
  } else {
    for (std::int64_t x = c[0]; x <= c[2]; ++x)
      for (std::int64_t y = c[1]; y <= c[3]; ++y) gather_cell(x, y, out);
  }
  out.insert(out.end(), large_.begin(), large_.end());
  std::sort(out.begin(), out.end());
  // A hole is listed in each cell it reaches, so it can turn up several times.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  std::erase_if(out, [&](std::uint32_t i) {
    return !entries_[i].alive || !meets(entries_[i].reach, box);
  });
}

void PolygonOperator::HoleIndex::along_ray(const Vec2& p, const Vec2& d, double margin,
                                           std::vector<std::uint32_t>& out) const {
  out.clear();
  Box reach = extent_;
  reach.grow(margin);
  double t0 = 0.0, t1 = 0.0;
  if (ray_in_box(p, d, reach, t0, t1)) {
    // The cells of the stretch inside the extent, column by column, widened by the margin.
    const Vec2 a = p + d * t0, b = p + d * t1;
    const std::int64_t x0 = cell_number(std::min(a.x, b.x) - margin, cell_);
    const std::int64_t x1 = cell_number(std::max(a.x, b.x) + margin, cell_);
    const bool steep = std::fabs(d.x) < 1e-12;
    // With cells of 1, margin 0 and a ray from (0, 0) along (1, 1), column 2 is crossed for t from
    // 2 to 3, so only rows 2 and 3 are read. A steep ray skips this narrowing and takes the full y
    // range in its few columns.
    for (std::int64_t x = x0; x <= x1; ++x) {
      double ylo = std::min(a.y, b.y), yhi = std::max(a.y, b.y);
      if (!steep) {
        // The ray's y where it crosses the column's widened sides.
        const double cx0 = static_cast<double>(x) * cell_ - margin;
        const double cx1 = static_cast<double>(x + 1) * cell_ + margin;
        double s0 = (cx0 - p.x) / d.x, s1 = (cx1 - p.x) / d.x;
        if (s0 > s1) std::swap(s0, s1);
        s0 = std::max(s0, t0);
        s1 = std::min(s1, t1);
        if (s0 > s1) continue;
        const double y0 = p.y + d.y * s0, y1 = p.y + d.y * s1;
        ylo = std::min(y0, y1);
        yhi = std::max(y0, y1);
      }
      const std::int64_t r0 = cell_number(ylo - margin, cell_);
      const std::int64_t r1 = cell_number(yhi + margin, cell_);
      for (std::int64_t y = r0; y <= r1; ++y) gather_cell(x, y, out);
    }
  }
  out.insert(out.end(), large_.begin(), large_.end());
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  std::erase_if(out, [&](std::uint32_t i) {
    const Entry& e = entries_[i];
    if (!e.alive) return true;
    if (e.edges >= kStepLimit) return false;  // a loop the cast gives up on is never skipped
    Box grown = e.reach;
    grown.grow(margin);
    double s0 = 0.0, s1 = 0.0;
    return !ray_in_box(p, d, grown, s0, s1);
  });
}

}  // namespace KestECAD
