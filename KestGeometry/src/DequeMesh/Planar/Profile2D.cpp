/*
 * Lays a uniform grid over a rectangle of a plane and records in each cell the half-edges whose
 * planar segment crosses it, so a neighbourhood search reads only a few cells.
 * init_uniform_grid_2d must run first; until then has_grid is false and adding, removing and
 * searching do nothing. Entering and removing share one cell walk, so an edge is found again only
 * if its ends are where they were when it was entered. Searches instead read the whole block of
 * cells around a widened segment. Cells reach their sets through an index in which 0 means the
 * shared empty set.
 */
#include "KestGeometry/src/DequeMesh/Planar/Profile2D.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "KestGeometry/src/DequeMesh/Elements/DequeElements.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"

namespace KestGeometry {

using KestMath::Vec2d;

namespace {

// Value that marks the doubles of a cleared profile. A cleared margin is finite, so it is has_grid
// that keeps searches off a cleared profile.
constexpr double kLargest = std::numeric_limits<double>::max();
constexpr std::uint32_t kNoCount = 0xFFFFFFFFu;

// The vertex a half-edge ends at: its twin's origin, else its next's origin.
const DequeVertex* end_vertex(const DequeHalfedge* h) {
  if (h->twin != nullptr && h->twin->origin != nullptr) return h->twin->origin;
  if (h->next != nullptr && h->next->origin != nullptr) return h->next->origin;
  return nullptr;
}

bool finite(const Vec2d& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Truncated grid coordinate clamped to [0, count - 1]; -1 for a value that is not a number.
long clamped_cell(double grid_coordinate, std::uint32_t count) {
  // Tested first because a NaN would pass through the clamp unpredictably and cannot be converted
  // to an integer. Other values land on a real cell: with a count of 10, -3.7 gives 0, 4.9 gives 4
  // and 12.0 gives 9, so a search beyond the grid reads its border cells.
  if (std::isnan(grid_coordinate)) return -1;
  double c = std::trunc(grid_coordinate);
  c = std::max(0.0, std::min(c, static_cast<double>(count) - 1.0));
  return static_cast<long>(c);
}

}  // namespace

// The order reads the id through the pointer, so an entry's half-edge must be non-null, alive and
// keep its id for as long as the entry is in a set.
bool Profile2D::EntryLess::operator()(const EdgeEntry& a, const EdgeEntry& b) const {
  return a.halfedge->id < b.halfedge->id;
}
bool Profile2D::EntryLess::operator()(const EdgeEntry& a, int id) const {
  return a.halfedge->id < id;
}
bool Profile2D::EntryLess::operator()(int id, const EdgeEntry& b) const {
  return id < b.halfedge->id;
}

void Profile2D::clear() {
  origin = Vec2d(kLargest, kLargest);
  cells_per_unit = Vec2d(kLargest, kLargest);
  cell_size = Vec2d(kLargest, kLargest);
  cell_count_x = kNoCount;
  cell_count_y = kNoCount;
  margin = kLargest;
  // Clearing keeps the vectors' capacity, so a profile that is laid again can reuse it; destroy
  // gives it back.
  cell_sets.clear();
  cell_index.clear();
}

void Profile2D::destroy() {
  clear();
  // Swapping with an empty temporary releases the storage, which clear alone would hold on to.
  std::vector<EntrySet>().swap(cell_sets);
  std::vector<std::uint32_t>().swap(cell_index);
}

bool Profile2D::has_grid() const {
  // The size check is what lets cell_set and visit_segment_entries index cell_index without a
  // further test, once column and row are below their counts.
  return !cell_index.empty() && !cell_sets.empty() && cell_count_x != kNoCount &&
         cell_count_y != kNoCount &&
         static_cast<std::size_t>(cell_count_x) * cell_count_y == cell_index.size();
}

// The returned pointer refers to an element of cell_sets, so a later call that makes a new set may
// invalidate it. The visitors here finish with one cell before asking for the next.
Profile2D::EntrySet* Profile2D::cell_set(std::uint32_t ix, std::uint32_t iy) {
  if (!has_grid() || ix >= cell_count_x || iy >= cell_count_y) return nullptr;
  std::uint32_t& slot = cell_index[iy + static_cast<std::size_t>(ix) * cell_count_y];
  // Slot 0 is shared by the cells without entries and must stay empty, so a cell gets a set of its
  // own before anyone can write to it.
  if (slot == 0) {
    cell_sets.emplace_back();
    slot = static_cast<std::uint32_t>(cell_sets.size() - 1);
  }
  return &cell_sets[slot];
}

// Visits the cells crossed by the half-edge's planar segment in ray order (a 2D DDA walk
// over the grid coordinates). The walk ends where the segment ends or leaves the grid, and
// after at most one visit per column and row.
template <class Visit>
void Profile2D::walk_edge_cells(const DequeHalfedge* h, Visit&& visit) {
  if (!has_grid() || h == nullptr || h->origin == nullptr) return;
  const DequeVertex* end = end_vertex(h);
  if (end == nullptr) return;
  walk_segment_cells(Vec2d(h->origin->u, h->origin->v), Vec2d(end->u, end->v), visit);
}

template <class Visit>
void Profile2D::walk_segment_cells(const Vec2d& start, const Vec2d& end, Visit&& visit) {
  if (!has_grid()) return;
  const double count_x = static_cast<double>(cell_count_x);
  const double count_y = static_cast<double>(cell_count_y);

  // In grid coordinates a cell is one unit wide and its index is the floor of the coordinate. With
  // origin.x -1 and 2 cells per unit, x = 3 becomes 8, the left border of column 8.
  const Vec2d s((start.x - origin.x) * cells_per_unit.x, (start.y - origin.y) * cells_per_unit.y);
  const Vec2d e((end.x - origin.x) * cells_per_unit.x, (end.y - origin.y) * cells_per_unit.y);
  if (!finite(s) || !finite(e)) return;
  Vec2d d = e - s;
  // Measured before the direction is adjusted and normalised, so it is the segment's own length in
  // grid units, the same unit as the ray parameters below.
  const double len = d.length();
  // An axis-parallel segment would otherwise divide by zero; the tiny component puts the crossings
  // of that axis extremely far away instead.
  if (std::fabs(d.x) < 1e-20) d.x = d.x >= 0.0 ? 1e-20 : -1e-20;
  if (std::fabs(d.y) < 1e-20) d.y = d.y >= 0.0 ? 1e-20 : -1e-20;
  d.normalize();
  const Vec2d inv(1.0 / d.x, 1.0 / d.y);

  // Clip the ray to the grid box [0, count_x] x [0, count_y].
  double tx_min = -s.x * inv.x;
  double tx_max = (count_x - s.x) * inv.x;
  if (tx_min > tx_max) std::swap(tx_min, tx_max);
  double ty_min = -s.y * inv.y;
  double ty_max = (count_y - s.y) * inv.y;
  if (ty_min > ty_max) std::swap(ty_min, ty_max);
  // The ray is inside the box from the later of the two axis entries to the earlier of the two
  // exits, limited to the segment itself.
  const double t_enter = std::max(0.0, std::max(tx_min, ty_min));
  const double t_exit = std::min(len, std::min(tx_max, ty_max));
  // Also ends the walk for a zero-length segment, whose exit is at most 0, and for one that misses
  // the box. Neither visits a cell.
  if (!(t_exit > t_enter)) return;

  enum class Side { None, X, Y };
  Side side = Side::None;
  // The axis entered last is the border the ray comes in through. When both entries are negative
  // the segment starts inside the grid and no side is set.
  if (tx_min > ty_min && tx_min >= 0.0) {
    side = Side::X;
  } else if (ty_min >= tx_min && ty_min >= 0.0) {
    side = Side::Y;
  }

  Vec2d p = s + d * t_enter;
  double fx = 0.0;
  double fy = 0.0;
  if (side == Side::X) {
    // The entry point lies on a grid line, give or take rounding, so it is rounded rather than
    // floored. Moving left, the cell is the one before that line: entering 10 columns from the
    // right, x rounds to 10 and the walk starts in column 9.
    fx = std::round(p.x);
    if (d.x < 0.0) {
      if (p.x >= fx) p.x = fx - 1e-20;
      fx -= 1.0;
    } else if (p.x < fx) {
      p.x = fx + 1e-20;
    }
    fy = std::floor(p.y);
  } else if (side == Side::Y) {
    fy = std::round(p.y);
    if (d.y < 0.0) {
      if (p.y >= fy) p.y = fy - 1e-20;
      fy -= 1.0;
    } else if (p.y < fy) {
      p.y = fy + 1e-20;
    }
    fx = std::floor(p.x);
  } else {
    fx = std::floor(p.x);
    fy = std::floor(p.y);
  }
  // A rounding error at the box boundary must not lead outside the grid.
  long ix = static_cast<long>(std::max(0.0, std::min(fx, count_x - 1.0)));
  long iy = static_cast<long>(std::max(0.0, std::min(fy, count_y - 1.0)));
  const long step_x = d.x > 0.0 ? 1 : -1;
  const long step_y = d.y > 0.0 ? 1 : -1;

  // Parameter at which the ray leaves the current column; the larger candidate is the border
  // ahead. With p.x = 2.25 in column 2, a direction of 0.5 gives 1.5 and -0.5, so 1.5, while -0.5
  // gives -1.5 and 0.5, so 0.5.
  double t_max_x = t_enter + std::max((ix + 1 - p.x) * inv.x, (ix - p.x) * inv.x);
  double t_max_y = t_enter + std::max((iy + 1 - p.y) * inv.y, (iy - p.y) * inv.y);
  // Each step moves one column or row and never back, so the bound is above the longest possible
  // walk and only guarantees an end.
  const std::size_t max_visits = static_cast<std::size_t>(cell_count_x) + cell_count_y + 2;
  for (std::size_t visits = 0; visits < max_visits; ++visits) {
    visit(static_cast<std::uint32_t>(ix), static_cast<std::uint32_t>(iy));
    // On a tie, where the ray passes through a cell corner, the row is stepped first, so the cell
    // beside the corner is visited as well.
    if (t_max_x < t_max_y) {
      // A segment that ends exactly on the border still goes on into the next cell, because only a
      // smaller exit stops here.
      if (t_exit < t_max_x) return;
      ix += step_x;
      if (ix == -1 || ix == static_cast<long>(cell_count_x)) return;
      t_max_x += std::fabs(inv.x);
    } else {
      if (t_exit < t_max_y) return;
      iy += step_y;
      if (iy == -1 || iy == static_cast<long>(cell_count_y)) return;
      t_max_y += std::fabs(inv.y);
    }
  }
}

void Profile2D::edge_cells(const DequeHalfedge* h, std::vector<std::uint32_t>& out) {
  walk_edge_cells(h, [&](std::uint32_t ix, std::uint32_t iy) {
    // With 10 rows, column 2 and row 5 give 25.
    out.push_back(static_cast<std::uint32_t>(iy + static_cast<std::size_t>(ix) * cell_count_y));
  });
}

void Profile2D::add_edge(DequeHalfedge* h, DequeHalfedge* loop, std::int32_t tag) {
  walk_edge_cells(h, [&](std::uint32_t ix, std::uint32_t iy) {
    // Dereferenced without a test because the walk yields only cells inside the grid, for which
    // cell_set returns a set.
    cell_set(ix, iy)->insert(EdgeEntry{h, loop, tag});
  });
}

bool Profile2D::add_loop(DequeHalfedge* loop, std::int32_t tag) {
  const WalkEnd end =
      walk_loop(loop, kMaxLoopSteps, [&](DequeHalfedge& h) { add_edge(&h, loop, tag); });
  return end == WalkEnd::Closed;
}

std::vector<DequeHalfedge*> Profile2D::add_edge_and_collect_neighbours(DequeHalfedge* h,
                                                                       DequeHalfedge* loop,
                                                                       std::int32_t tag) {
  std::vector<DequeHalfedge*> neighbours;
  walk_edge_cells(h, [&](std::uint32_t ix, std::uint32_t iy) {
    EntrySet* set = cell_set(ix, iy);
    // The cell is read before h is put in. The links are only compared as pointers, so a null next
    // or prev excludes nothing.
    for (const EdgeEntry& entry : *set) {
      if (entry.halfedge != h && entry.halfedge != h->next && entry.halfedge != h->prev) {
        neighbours.push_back(entry.halfedge);
      }
    }
    set->insert(EdgeEntry{h, loop, tag});
  });
  return neighbours;
}

// Follows the ends the half-edge has now. If a vertex has moved since, entries in cells off the
// new path stay behind; remove_entered_edge takes the old ends for that case.
bool Profile2D::remove_edge(DequeHalfedge* h) {
  bool removed = false;
  walk_edge_cells(h, [&](std::uint32_t ix, std::uint32_t iy) {
    EntrySet* set = cell_set(ix, iy);
    const auto found = set->find(h->id);
    if (found != set->end()) {
      set->erase(found);
      removed = true;
    }
  });
  return removed;
}

bool Profile2D::remove_entered_edge(int id, const Vec2d& start, const Vec2d& end) {
  bool removed = false;
  walk_segment_cells(start, end, [&](std::uint32_t ix, std::uint32_t iy) {
    EntrySet* set = cell_set(ix, iy);
    // Looks up by id alone, but the comparison still reads the ids of the half-edges stored in the
    // cell, so those must be alive.
    const auto found = set->find(id);
    if (found != set->end()) {
      set->erase(found);
      removed = true;
    }
  });
  return removed;
}

// Half-edges removed before an early stop are not entered again.
bool Profile2D::remove_loop_edges(DequeHalfedge* loop) {
  const WalkEnd end =
      walk_loop(loop, kMaxLoopSteps, [&](DequeHalfedge& h) { return remove_edge(&h); });
  return end == WalkEnd::Closed;
}

template <class Visit>
void Profile2D::visit_segment_entries(const Vec2d& p0, const Vec2d& p1, Visit&& visit) const {
  if (!has_grid() || !finite(p0) || !finite(p1) || !std::isfinite(margin)) return;
  const Vec2d along = p1 - p0;
  const double len = along.length();
  // A segment without a usable length gets the x axis as its direction, which makes the search
  // rectangle a square around the point.
  const Vec2d u = len > 0.0 && std::isfinite(len) ? along / len : Vec2d(1.0, 0.0);
  const Vec2d w(-u.y, u.x);
  const double m = margin;
  const Vec2d corners[4] = {p1 + u * m + w * m, p1 + u * m - w * m, p0 - u * m + w * m,
                            p0 - u * m - w * m};
  // The rectangle is replaced by its axis-parallel bounding box, so a slanted segment also yields
  // entries well away from it and callers get candidates, not exact neighbours. From (0, 0) to
  // (10, 0) with margin 1, the box runs from -1 to 11 in x and -1 to 1 in y.
  double xmin = corners[0].x, xmax = corners[0].x, ymin = corners[0].y, ymax = corners[0].y;
  for (const Vec2d& c : corners) {
    xmin = std::min(xmin, c.x);
    xmax = std::max(xmax, c.x);
    ymin = std::min(ymin, c.y);
    ymax = std::max(ymax, c.y);
  }
  const long col_lo = clamped_cell((xmin - origin.x) * cells_per_unit.x, cell_count_x);
  const long col_hi = clamped_cell((xmax - origin.x) * cells_per_unit.x, cell_count_x);
  const long row_lo = clamped_cell((ymin - origin.y) * cells_per_unit.y, cell_count_y);
  const long row_hi = clamped_cell((ymax - origin.y) * cells_per_unit.y, cell_count_y);
  if (col_lo < 0 || col_hi < 0 || row_lo < 0 || row_hi < 0) return;
  for (long ix = col_lo; ix <= col_hi; ++ix) {
    for (long iy = row_lo; iy <= row_hi; ++iy) {
      // A cell without a set reads the shared empty one, so a search never has to create sets and
      // can be const.
      const std::uint32_t slot =
          cell_index[static_cast<std::size_t>(iy) + static_cast<std::size_t>(ix) * cell_count_y];
      for (const EdgeEntry& entry : cell_sets[slot]) visit(entry);
    }
  }
}

Profile2D::EntrySet Profile2D::query_segment(const Vec2d& p0, const Vec2d& p1) const {
  EntrySet result;
  // The set refuses a second entry with the same id, so the first one met is kept.
  visit_segment_entries(p0, p1, [&](const EdgeEntry& entry) { result.insert(entry); });
  return result;
}

Profile2D::EntrySet Profile2D::query_halfedge(const DequeHalfedge* h) const {
  if (h == nullptr || h->origin == nullptr) return {};
  const DequeVertex* end = end_vertex(h);
  if (end == nullptr) return {};
  return query_segment(Vec2d(h->origin->position.x, h->origin->position.y),
                       Vec2d(end->position.x, end->position.y));
}

void Profile2D::collect_halfedge(const DequeHalfedge* h, std::vector<EdgeEntry>& out) const {
  out.clear();
  if (h == nullptr || h->origin == nullptr) return;
  const DequeVertex* end = end_vertex(h);
  if (end == nullptr) return;
  visit_segment_entries(Vec2d(h->origin->position.x, h->origin->position.y),
                        Vec2d(end->position.x, end->position.y),
                        [&](const EdgeEntry& entry) { out.push_back(entry); });
  // By id, the first entry met of each id kept: what query_halfedge's set holds, in its order.
  if (out.size() > 32) {
    std::stable_sort(out.begin(), out.end(), EntryLess{});
  } else {
    // Few entries: an insertion sort, stable, without stable_sort's buffer.
    for (std::size_t i = 1; i < out.size(); ++i) {
      const EdgeEntry entry = out[i];
      std::size_t j = i;
      // Moving only past strictly greater ids keeps equal ids in the order they were met.
      for (; j > 0 && EntryLess{}(entry, out[j - 1]); --j) out[j] = out[j - 1];
      out[j] = entry;
    }
  }
  const auto same_id = [](const EdgeEntry& a, const EdgeEntry& b) {
    return a.halfedge->id == b.halfedge->id;
  };
  // unique drops only adjacent repeats, hence the sort: ids 7, 3, 7, 3 become 3, 3, 7, 7 and then
  // 3, 7.
  out.erase(std::unique(out.begin(), out.end(), same_id), out.end());
}

bool init_uniform_grid_2d(Profile2D& profile, const Vec2d& min_corner, const Vec2d& max_corner,
                          double margin) {
  // A grid none of whose cells got a set since it was laid has an index of zeros only (a
  // cell's slot is written when its set is made): laid again, the index is only resized.
  const bool index_zero = profile.cell_sets.size() <= 1;
  std::vector<std::uint32_t> index;
  // Has to be taken out before clear, which would empty it and lose the zeros already written.
  if (index_zero) index.swap(profile.cell_index);
  profile.clear();
  if (!finite(min_corner) || !finite(max_corner) || !std::isfinite(margin)) return false;
  const double xmin = min_corner.x;
  const double ymin = min_corner.y;
  double xmax = max_corner.x;
  double ymax = max_corner.y;
  const double wx = xmax - xmin;
  const double wy = ymax - ymin;
  // Written as negated comparisons so that NaN fails too; the difference of two finite corners can
  // still overflow to infinity.
  if (!(wx >= 0.0) || !(wy >= 0.0) || !std::isfinite(wx) || !std::isfinite(wy)) return false;
  const double widest = std::max(wx, wy);
  if (widest == 0.0) {
    xmax = xmin + 1.0;
    ymax = ymin + 1.0;
  } else {
    if (wx < widest / 16384.0) xmax = xmin + widest / 16384.0;
    if (wy < widest / 16384.0) ymax = ymin + widest / 16384.0;
  }

  // A border of one percent on each side keeps edges on the rectangle's outline inside the grid.
  const double ex = (xmax - xmin) * 0.01;
  const double ey = (ymax - ymin) * 0.01;
  const Vec2d origin(xmin - ex, ymin - ey);
  const double width = (xmax + ex) - origin.x;
  const double height = (ymax + ey) - origin.y;
  // Side of a square cell when the area is split into 16384 of them. A 100 by 100 rectangle grows
  // to 102 by 102, the side is 0.796875, and 128 + 1 gives 129 columns and rows.
  const double cell = std::sqrt(width * height / 16384.0);
  if (!(cell > 0.0) || !std::isfinite(cell) || !(width > 0.0) || !(height > 0.0)) return false;
  const double nx = std::trunc(width / cell);
  const double ny = std::trunc(height / cell);
  if (!(nx < 1e6) || !(ny < 1e6)) return false;

  profile.origin = origin;
  profile.cell_count_x = static_cast<std::uint32_t>(nx) + 1;
  profile.cell_count_y = static_cast<std::uint32_t>(ny) + 1;
  // The counts were rounded, so the scale is derived from them and not from the square side; the
  // cells then fill the extents exactly.
  profile.cells_per_unit = Vec2d(profile.cell_count_x / width, profile.cell_count_y / height);
  profile.cell_size = Vec2d(width / profile.cell_count_x, height / profile.cell_count_y);
  profile.margin = margin;
  const std::size_t cells = static_cast<std::size_t>(profile.cell_count_x * profile.cell_count_y);
  if (index_zero) {
    // Cells beyond the old ones are added as zeros.
    index.resize(cells, 0u);
    profile.cell_index.swap(index);
  } else {
    profile.cell_index.assign(cells, 0u);
  }
  // Element 0 has to exist before any lookup, since every slot now points to it.
  profile.cell_sets.assign(1, Profile2D::EntrySet());
  return true;
}

// Both loops must be set; a default-constructed reference has a null loop and cannot be compared.
bool ProfileLoopRef::operator<(const ProfileLoopRef& other) const {
  return loop->id < other.loop->id;
}

}  // namespace KestGeometry
