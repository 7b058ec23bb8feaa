/*
 * Sorts point and vertex ids into a uniform grid over a planar box, so that a lookup by position
 * reads one short list. Cells are stored sparsely: a table maps a cell key to an index in the
 * bucket list, and bucket 0 stays empty to answer for cells without entries. Insertion and lookup
 * clamp positions to the grid in the same way, so a point outside the box is found again in a
 * border cell.
 */
#include "KestGeometry/src/BodyContact/CellGrid2D.h"

#include <climits>
#include <cmath>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"

namespace KestGeometry {

namespace {

// An integral double as int; NaN, infinities and values outside the int range give the
// smallest int.
int to_int_or_min(double x) {
  // Written as a negated range test so that NaN fails it too; casting such values to int would be
  // undefined.
  if (!(x >= static_cast<double>(INT_MIN) && x <= static_cast<double>(INT_MAX))) return INT_MIN;
  return static_cast<int>(x);
}

// An extent of 10 with cell size 3 gives 4 cells, and a zero extent still gives one.
int cell_count(double extent, double cell_size) {
  const int n = to_int_or_min(std::ceil(extent / cell_size));
  if (n > CellGrid2D::kMaxCells) return CellGrid2D::kMaxCells;
  return n <= 0 ? 1 : n;
}

}  // namespace

CellGrid2D::CellGrid2D(const PlanarBox& box, double cell_size)
    : m_origin_u(box.min_u), m_origin_v(box.min_v) {
  const double eu = box.max_u - box.min_u;
  const double ev = box.max_v - box.min_v;
  m_nx = cell_count(eu, cell_size);
  m_ny = cell_count(ev, cell_size);
  // The cell size is derived again from the rounded count so the cells fill the box exactly: 10
  // over 4 cells is 2.5, not 3.
  m_cell_w = eu / m_nx;
  m_cell_h = ev / m_ny;
  m_buckets.emplace_back();
}

int CellGrid2D::cell_number(double x, double origin, double cell) {
  return to_int_or_min(std::floor((x - origin) / cell));
}

// A point on the far edge computes column m_nx and is pulled back into the last one.
int CellGrid2D::clamped_column(double u) const {
  int ix = cell_number(u, m_origin_u, m_cell_w);
  if (ix > m_nx - 1) ix = m_nx - 1;
  return ix < 0 ? 0 : ix;
}

int CellGrid2D::clamped_row(double v) const {
  int iy = cell_number(v, m_origin_v, m_cell_h);
  if (iy > m_ny - 1) iy = m_ny - 1;
  return iy < 0 ? 0 : iy;
}

std::vector<int>& CellGrid2D::cell(int ix, int iy) {
  // With m_ny = 4, cell (2, 1) has key 9. The index stored is that of the bucket appended just
  // below.
  const auto [slot, fresh] = m_table.try_emplace(
      static_cast<std::size_t>(iy) + static_cast<std::size_t>(ix) * static_cast<std::size_t>(m_ny),
      static_cast<unsigned>(m_buckets.size()));
  if (fresh) m_buckets.emplace_back();
  return m_buckets[slot->second];
}

const std::vector<int>& CellGrid2D::bucket(int ix, int iy) const {
  const auto slot = m_table.find(static_cast<std::size_t>(iy) +
                                 static_cast<std::size_t>(ix) * static_cast<std::size_t>(m_ny));
  return m_buckets[slot == m_table.end() ? 0 : slot->second];
}

const std::vector<int>& CellGrid2D::bucket_at(const KestMath::Vec2d& p) const {
  return bucket(clamped_column(p.x), clamped_row(p.y));
}

// A margin also enters the id in side neighbours closer than it, but not in diagonal ones. With
// cells 2.5 wide, a point at 5.2 lies 0.2 into column 2, so a margin of 0.3 adds column 1.
void CellGrid2D::insert_point(int id, const KestMath::Vec2d& p, double margin) {
  const int ix = clamped_column(p.x);
  const int iy = clamped_row(p.y);
  cell(ix, iy).push_back(id);
  if (!(margin > 1e-20)) return;
  const double fu = std::fmod(p.x - m_origin_u, m_cell_w);
  const double fv = std::fmod(p.y - m_origin_v, m_cell_h);
  if (ix > 0 && margin > fu) cell(ix - 1, iy).push_back(id);
  if (ix < m_nx - 1 && margin > m_cell_w - fu) cell(ix + 1, iy).push_back(id);
  if (iy > 0 && margin > fv) cell(ix, iy - 1).push_back(id);
  if (iy < m_ny - 1 && margin > m_cell_h - fv) cell(ix, iy + 1).push_back(id);
}

// The vertices' u and v must already be set in the box's frame.
void CellGrid2D::insert_face_vertices(const DequeFace& face) {
  walk_loop(face.first, DequeFace::kLoopWalkCap, [&](DequeHalfedge& h) {
    if (h.origin == nullptr) return;
    cell(clamped_column(h.origin->u), clamped_row(h.origin->v)).push_back(h.origin->id);
  });
  for (DequeHalfedge* inner : face.inner_loops) {
    walk_loop(inner, DequeFace::kLoopWalkCap, [&](DequeHalfedge& h) {
      if (h.origin != nullptr) insert_point(h.origin->id, {h.origin->u, h.origin->v}, 0.0);
    });
  }
}

}  // namespace KestGeometry
