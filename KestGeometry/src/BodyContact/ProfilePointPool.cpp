// Welding pool of 2D profile points over a uniform grid.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "KestGeometry/src/BodyContact/SpecialPartStages.h"
#include "foundation/math/IntConversion.h"

namespace KestGeometry {

using KestMath::Vec2d;

Point2DPool::~Point2DPool() = default;

namespace {

// trunc(extent / s) + 1 cells; one cell when that is not a finite count (a box of zero width
// and height, or coordinates that are not numbers).
uint32_t cells_over(double extent, double s) {
  const double q = extent / s;
  // The negated comparison also catches a NaN quotient such as 0 / 0, and the upper limit keeps
  // the int32 conversion in range.
  if (!(q >= 0.0) || q > 1073741824.0) return 1;
  return static_cast<uint32_t>(static_cast<int32_t>(q)) + 1u;
}

// Limits an index to first .. last in 64 bits (no overflow for the widest search windows).
int64_t clamp_index(int64_t i, int64_t last) { return std::max<int64_t>(std::min(i, last), 0); }

}  // namespace

GridAccelerator2D::GridAccelerator2D(const Vec2d& min_corner, const Vec2d& max_corner,
                                     double tolerance)
    : min_corner_(min_corner), tolerance_squared_(tolerance * tolerance) {
  const double w = max_corner.x - min_corner.x;
  const double h = max_corner.y - min_corner.y;
  // The larger of the two sizes bounds the grid for square and thin boxes alike. A 128 by 128 box
  // gives s = 1 and 129 cells each way; a 16384 by 0.01 box also gives s = 1, with 16385 columns
  // and a single row.
  const double s = std::max(std::max(w, h) * (1.0 / 16384.0), std::sqrt(w * h * (1.0 / 16384.0)));
  column_count_ = cells_over(w, s);
  row_count_ = cells_over(h, s);
  cells_per_unit_[0] = column_count_ / w;
  cells_per_unit_[1] = row_count_ / h;
  // The extra cell covers the truncation and a point's position inside its own cell, so the window
  // reaches every point within the tolerance.
  search_columns_ = KestMath::truncate_or_lowest(tolerance * cells_per_unit_[0]) + 1;
  search_rows_ = KestMath::truncate_or_lowest(tolerance * cells_per_unit_[1]) + 1;
  cells_.assign(column_count_, std::vector<std::set<uint32_t>>(row_count_));
}

// Points on the maximum corner or outside the box are clamped to the border cells, so they can
// still be stored and found.
std::pair<int32_t, int32_t> GridAccelerator2D::cell_of(const Vec2d& p) const {
  const int32_t ix = KestMath::truncate_or_lowest((p.x - min_corner_.x) * cells_per_unit_[0]);
  const int32_t iy = KestMath::truncate_or_lowest((p.y - min_corner_.y) * cells_per_unit_[1]);
  return {static_cast<int32_t>(clamp_index(ix, static_cast<int64_t>(column_count_) - 1)),
          static_cast<int32_t>(clamp_index(iy, static_cast<int64_t>(row_count_) - 1))};
}

// Returns the index of the nearest stored point closer than the tolerance, or stores p. Stored
// points never move, so the order of calls matters: with tolerance 1, adding 0, 0.8, 1.6 along a
// line gives two points, but starting with 0.8 gives one.
uint32_t GridAccelerator2D::add_point(const Vec2d& p) {
  const auto [ix, iy] = cell_of(p);
  const int64_t last_column = static_cast<int64_t>(column_count_) - 1;
  const int64_t last_row = static_cast<int64_t>(row_count_) - 1;
  const int64_t c0 = clamp_index(static_cast<int64_t>(ix) - search_columns_, last_column);
  const int64_t c1 = clamp_index(static_cast<int64_t>(ix) + search_columns_, last_column);
  const int64_t r0 = clamp_index(static_cast<int64_t>(iy) - search_rows_, last_row);
  const int64_t r1 = clamp_index(static_cast<int64_t>(iy) + search_rows_, last_row);
  // Starting at the squared tolerance with a strict comparison means that a point exactly at the
  // tolerance is not welded.
  double best = tolerance_squared_;
  int64_t best_index = -1;
  for (int64_t c = c0; c <= c1; ++c) {
    for (int64_t r = r0; r <= r1; ++r) {
      for (uint32_t j : cells_[static_cast<std::size_t>(c)][static_cast<std::size_t>(r)]) {
        const Vec2d& q = point_list_[j];
        const double d2 = (p.y - q.y) * (p.y - q.y) + (p.x - q.x) * (p.x - q.x);
        if (d2 < best) {
          best = d2;
          best_index = j;
        }
      }
    }
  }
  if (best_index >= 0) return static_cast<uint32_t>(best_index);
  const auto index = static_cast<uint32_t>(point_list_.size());
  cells_[static_cast<std::size_t>(ix)][static_cast<std::size_t>(iy)].insert(index);
  point_list_.push_back(p);
  return index;
}

}  // namespace KestGeometry
