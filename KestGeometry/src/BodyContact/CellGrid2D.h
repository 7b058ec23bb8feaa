#pragma once
// Uniform 2D bucket grid of ids over a planar box, at most 2000 x 2000 cells. Buckets exist
// only for occupied cells; only occupied cells are kept, each with its bucket's index, so a
// grid costs what is put in it, not its cell count (any other cell reads bucket 0, empty).

#include <cstddef>
#include <unordered_map>
#include <vector>

#include "KestGeometry/src/BodyContact/PlanarBox.h"
#include "foundation/math/Vector.h"

namespace KestGeometry {

struct DequeFace;

class CellGrid2D {
 public:
  static constexpr int kMaxCells = 2000;

  // Counts ceil(extent / cell size), clamped to 1..2000 (1 also for a count outside the int
  // range or NaN); cell size = extent / count.
  CellGrid2D(const PlanarBox& box, double cell_size);

  int columns() const { return m_nx; }
  int rows() const { return m_ny; }
  double cell_width() const { return m_cell_w; }
  double cell_height() const { return m_cell_h; }
  double origin_u() const { return m_origin_u; }
  double origin_v() const { return m_origin_v; }

  // floor((x - origin) / cell) as int; NaN, infinities and values outside the int range
  // become the smallest int.
  static int cell_number(double x, double origin, double cell);
  // Column and row clamped into the grid.
  int clamped_column(double u) const;
  int clamped_row(double v) const;

  // The bucket of the cell, created on first use.
  std::vector<int>& cell(int ix, int iy);
  // The bucket of the cell; the empty bucket when it has none.
  const std::vector<int>& bucket(int ix, int iy) const;
  const std::vector<int>& bucket_at(const KestMath::Vec2d& p) const;
  // Appends id to the point's cell and, with a margin above 1e-20, to the direct neighbours
  // the point lies closer to than the margin.
  void insert_point(int id, const KestMath::Vec2d& p, double margin);
  // Outer-loop vertex ids by their planar point, then inner-loop ones without margin.
  void insert_face_vertices(const DequeFace& face);

  struct Match {
    int id = -1;
    double distance = 0.0;
  };
  // The id nearest to p (planar distance of the vertices of `mesh`) in p's cell and its
  // eight neighbours; none for a point more than a cell before the first column or row.
  template <class PointOf>
  Match nearest(const KestMath::Vec2d& p, PointOf&& point_of) const;

 private:
  double m_origin_u;
  double m_origin_v;
  int m_nx = 1;
  int m_ny = 1;
  double m_cell_w;
  double m_cell_h;
  std::unordered_map<std::size_t, unsigned> m_table;  // cell iy + ix * ny -> bucket
  std::vector<std::vector<int>> m_buckets;
};

template <class PointOf>
CellGrid2D::Match CellGrid2D::nearest(const KestMath::Vec2d& p, PointOf&& point_of) const {
  int ix = cell_number(p.x, m_origin_u, m_cell_w);
  int iy = cell_number(p.y, m_origin_v, m_cell_h);
  if (ix > m_nx) ix = m_nx;
  if (iy > m_ny) iy = m_ny;
  if (ix < -1 || iy < -1) return {-1, 0.0};
  if (ix == -1) ix = 0;
  if (ix == m_nx) ix = m_nx - 1;
  if (iy == -1) iy = 0;
  if (iy == m_ny) iy = m_ny - 1;
  static constexpr int kOrder[9][2] = {{0, 0},  {1, 0},   {1, 1},  {0, 1}, {-1, 1},
                                       {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
  Match best{-1, 1.7976931348623157e308};
  for (const auto& d : kOrder) {
    const int cx = ix + d[0];
    const int cy = iy + d[1];
    if (cx < 0 || cy < 0 || cx >= m_nx || cy >= m_ny) continue;
    for (int id : bucket(cx, cy)) {
      const double dist = (point_of(id) - p).length();
      if (dist < best.distance) best = {id, dist};
    }
  }
  if (best.id < 0) best.distance = 1.7976931348623157e308;
  return best;
}

}  // namespace KestGeometry
