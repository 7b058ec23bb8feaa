/*
 * Turns polygon contours into circular, doubly linked edge loops, finds where the loops of
 * different regions meet, and judges on which side of other loops a loop lies. Loops belong to
 * regions; an edge grid finds nearby edges and a region index finds nearby regions. The crossing
 * search notes passes and cuts in a CrossingMap and may snap vertices together, but leaves the
 * cutting to apply_splits, so loops keep their edges while they are walked. Classification reads
 * the nodes of that map, so it belongs after the search. Loop walks compare edge ids and carry
 * step limits in case a loop does not close.
 */
#include "KestGeometry/src/Planar/PolygonOperator.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <vector>

namespace KestECAD {

namespace {

using Vec2 = PolygonOperator::Vec2;
using Edge = PolygonOperator::Edge;

double distance(const Vec2& a, const Vec2& b) { return (a - b).length(); }

// Longest loop walked before a walk is taken to be endless.
constexpr long kWalkCap = 1000001;

}  // namespace

// ---- edge geometry ----

double PolygonOperator::Edge::distance_to(const Vec2& p) const {
  const Vec2 a = start_point();
  const Vec2 d = end_point() - a;
  const double len2 = Vec2::dot(d, d);
  // A zero-length edge has len2 = 0; t = 0 then makes the result the distance to the start point
  // instead of dividing by zero.
  const double t = len2 > 0.0 ? Vec2::dot(p - a, d) / len2 : 0.0;
  if (t < 0.0) return distance(p, a);
  if (t > 1.0) return distance(p, end_point());
  return distance(p, a + d * t);
}

// Twice the signed area of the triangle formed by the previous start, this start and this end:
// positive for a left turn, negative for a right turn, near zero when the three are almost in
// line.
double PolygonOperator::Edge::corner_cross() const {
  const Vec2 u = prev->start_point();
  const Vec2 v = start_point();
  const Vec2 w = end_point();
  return Vec2::cross(v - u, w - u);
}

// Tests every vertex of the loop, this edge's own start last. The comparison is strict, so a
// caller may pass the distance to one of these vertices as d, and that vertex does not fail its
// own test.
bool PolygonOperator::Edge::loop_clear_of(const Vec2& p, double d) const {
  const Edge* e = next;
  for (long steps = 0; steps < kWalkCap; ++steps, e = e->next) {
    if (distance(e->start_point(), p) < d) return false;
    if (e->id == id) break;
  }
  return true;
}

// ---- regions ----

PolygonOperator::Region::Region(Edge* loop) : outer(loop) {
  // Clears the marks left on the edges by earlier use while it measures the loop. The do-while
  // visits the entry edge before comparing ids, so a loop of one edge is counted too.
  Edge* e = loop;
  long steps = 0;
  do {
    box.extend(e->start_point());
    e->negative = false;
    e->consumed = false;
    ++edge_count;
    e = e->next;
  } while (e->id != loop->id && ++steps < kWalkCap);
}

// Measures and resets the loop as the constructor does for the outer one. The hole gets its own
// box; edge_count and the region's box stay as they are.
void PolygonOperator::Region::add_hole(Edge* loop) {
  HoleRef hole;
  hole.loop = loop;
  Edge* e = loop;
  long steps = 0;
  do {
    hole.box.extend(e->start_point());
    e->negative = false;
    e->consumed = false;
    e = e->next;
  } while (e->id != loop->id && ++steps < kWalkCap);
  holes.push_back(hole);
}

// A node holds at most one pass per incoming edge, and the first one recorded wins.
// intersect_edges relies on this, since neighbouring edge pairs can report the same pass again.
void PolygonOperator::CrossingMap::add_crossing(Vertex* node, const Crossing& c) {
  std::vector<Crossing>& list = nodes[node];
  for (const Crossing& k : list)
    if (k.in == c.in) return;
  list.push_back(c);
}

// ---- operator ----

PolygonOperator::PolygonOperator(const KestMath::BoundingBox2D& box) : use_grid(true) {
  // The margin of 1.0 on each side keeps width and height above zero even for a box that is a
  // single point or a flat line, which init needs for its divisions.
  grid.init({box.xmin - 1.0, box.ymin - 1.0}, {box.xmax + 1.0, box.ymax + 1.0}, 0.01);
  // Must follow grid.init, which sets cx and cy.
  region_index.choose_cell(box, 2.0 * std::max(grid.cx, grid.cy));
}

PolygonOperator::PolygonOperator(const KestMath::BoundingBox2D& box, std::uint32_t tag,
                                 std::uint32_t tag2)
    : PolygonOperator(box) {
  set_tags(tag, tag2);
}

void PolygonOperator::set_tags(std::uint32_t tag, std::uint32_t tag2) {
  tag_ = tag;
  tag2_ = tag2;
  has_content = true;
}

// Edges and crossing nodes keep the returned pointer, so the container must not move its elements
// when it grows. The id equals the index in vertices; the same holds for new_edge and edges.
PolygonOperator::Vertex* PolygonOperator::new_vertex(const Vec2& p) {
  Vertex& v = vertices.emplace_back();
  v.position = p;
  v.id = static_cast<int>(vertices.size()) - 1;
  return &v;
}

PolygonOperator::Edge* PolygonOperator::new_edge() {
  Edge& e = edges.emplace_back();
  e.id = static_cast<int>(edges.size()) - 1;
  return &e;
}

// Builds one linked loop from a closed contour, whose last point repeats the first: n + 1 points
// give n vertices and n edges. Edges are created first and linked by index afterwards, because
// each needs the address of both neighbours. Returns null for fewer than two points.
PolygonOperator::Edge* PolygonOperator::make_edges(const ContourRecord& contour,
                                                   const LoopSource& source, bool negative,
                                                   KestMath::BoundingBox2D* box) {
  if (contour.points.size() < 2) return nullptr;
  const std::size_t n = contour.points.size() - 1;
  const std::size_t v0 = vertices.size();
  const std::size_t e0 = edges.size();
  for (std::size_t j = 0; j < n; ++j) {
    new_vertex(contour.points[j]);
    if (box) box->extend(contour.points[j]);
  }
  for (std::size_t j = 0; j < n; ++j) new_edge();
  // Decides the direction of the loop. Edge j joins points j and j + 1 either way: forward it
  // starts at j and leads to edge j + 1, otherwise it starts at j + 1 and leads to edge j - 1.
  // With three points, reversed edge 1 runs from vertex 2 to vertex 1.
  const bool forward = negative && source.kind <= 1;
  for (std::size_t j = 0; j < n; ++j) {
    Edge& e = edges[e0 + j];
    e.contour_tag = contour.tag;
    e.contour_tag2 = contour.tag2;
    // The tag of a segment is stored with the point that ends it, hence j + 1; -1 marks a segment
    // without a tag.
    e.segment_tag = j + 1 < contour.segment_tags.size() ? contour.segment_tags[j + 1].first : -1;
    e.negative = negative;
    e.consumed = false;
    e.source = source;
    e.source.edge_index = static_cast<int>(j);
    const std::size_t jn = (j + 1) % n;
    const std::size_t jp = (j + n - 1) % n;
    if (forward) {
      e.origin = &vertices[v0 + j];
      e.next = &edges[e0 + jn];
      e.prev = &edges[e0 + jp];
    } else {
      e.origin = &vertices[v0 + jn];
      e.next = &edges[e0 + jp];
      e.prev = &edges[e0 + jn];
    }
    e.source.start = e.origin->position;
  }
  return &edges[e0];
}

// Joins neighbouring edges of outer loops that run in the same direction, giving up edges whose
// source.kind is 1. Two collinear edges of other kinds both stay. Holes are not treated.
void PolygonOperator::merge_collinear_edges() {
  const auto collinear = [](const Edge* s, const Edge* t) {
    // With unit directions this admits a turn of up to about 0.00014 radians. An edge that doubles
    // back gives a negative product and is not collinear.
    return Vec2::dot(s->direction(), t->direction()) > 0.99999999;
  };
  for (Region& region : regions) {
    if (!region.outer) continue;
    // Start at an edge whose successor turns; a loop that never turns is left alone.
    Edge* start = region.outer;
    long steps = 0;
    while (collinear(region.outer, region.outer->next)) {
      region.outer = region.outer->next;
      if (region.outer == start || ++steps >= kWalkCap) break;
    }
    if (collinear(region.outer, region.outer->next)) continue;
    Edge* s = region.outer;
    for (steps = 0; steps < kWalkCap; ++steps) {
      Edge* t = s->next;
      if (t != s && collinear(s, t)) {
        // s is unlinked and t takes over its origin, so t now covers both. The walk stays on t,
        // which may be collinear with its new successor as well.
        if (s->source.kind == 1) {
          s->prev->next = t;
          t->prev = s->prev;
          t->origin = s->origin;
          if (s == region.outer) region.outer = t;  // keep the entry on a linked edge
          s = t;
          if (s == region.outer) break;
          continue;
        }
        // Here s must stay, so it is t that is unlinked; s reaches further because its end is the
        // origin of its new next edge. s is then tested again.
        if (t->source.kind == 1) {
          t->next->prev = s;
          s->next = t->next;
          if (t == region.outer) {
            region.outer = s;  // keep the entry on a linked edge
            break;
          }
          continue;
        }
      }
      s = s->next;
      if (s == region.outer) break;
    }
  }
}

// Four points are the least for an area: a triangle plus its repeated first point. The outer loop
// is built first, because each hole is tested against it.
void PolygonOperator::insert_polygon(const PolygonRecord& polygon, const LoopSource& source,
                                     int region_tag) {
  if (!polygon.outer || polygon.outer->points.size() < 4) return;
  Region region;
  region.outer = make_edges(*polygon.outer, source, polygon.negative, &region.box);
  register_loop(region.outer);
  region.edge_count = static_cast<int>(polygon.outer->points.size()) - 1;
  for (const ContourRecord* hole : polygon.holes) {
    if (!hole || hole->points.size() < 4) continue;
    // Keeps a hole only when its first point is strictly inside: 0 (at a vertex of the outer loop)
    // and the failure code are refused as well.
    if (point_in_loop(region.outer, region.box, hole->points.front(), false, false) != 1) continue;
    HoleRef ref;
    ref.loop = make_edges(*hole, source, polygon.negative, &ref.box);
    region.holes.push_back(ref);
    register_loop(ref.loop);
  }
  drop_nested_holes(region);
  region.set_tag(region_tag);
  store_region(std::move(region));
}

// Enters the loop's edges under a group number of its own, which later lets remove_loop find all
// of them from a single edge. An outer loop and its holes get different groups.
void PolygonOperator::register_loop(Edge* first) {
  if (!use_grid || !first) return;
  Edge* e = first;
  long steps = 0;
  do {
    grid.insert(e, next_group);
    e = e->next;
  } while (e->id != first->id && ++steps < kWalkCap);
  ++next_group;
  // A layer of many features fills the fixed cells: candidate lists, and with them every
  // merge, would grow with the layer.
  while (grid.crowded()) grid.refine();
}

// ---- region index ----

namespace {

constexpr std::int32_t kLargeCells = 256;  // boxes over more cells are kept in one list

// The result is held within plus or minus 1e9, so the conversion to 32 bits cannot overflow and
// loops up to an inclusive upper cell can end.
std::int32_t cell_number(double v, double cell) {
  const double c = std::floor(v / cell);
  if (!(c > -1e9)) return -1000000000;  // also NaN
  if (c > 1e9) return 1000000000;
  return static_cast<std::int32_t>(c);
}

// Both halves pass through uint32 so that a negative y does not spread its sign bits over x: (-1,
// -2) becomes 0xFFFFFFFFFFFFFFFE.
std::uint64_t cell_key(std::int32_t x, std::int32_t y) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32) |
         static_cast<std::uint32_t>(y);
}

}  // namespace

// The cell size is kept, so regions entered again fall into cells of the same width.
void PolygonOperator::RegionIndex::clear() {
  cells_.clear();
  large_.clear();
  count_ = 0;
  next_serial_ = 1;
}

// The first size chosen stays, because the cell ranges saved in the regions depend on it. Without
// a usable size it takes four times the longer side of the box: 10 by 3 gives cells of 40. A point
// or a non-finite box gives 1.0.
void PolygonOperator::RegionIndex::choose_cell(const KestMath::BoundingBox2D& box, double cell) {
  if (cell_ > 0.0) return;
  if (!(cell > 0.0) || !std::isfinite(cell)) {
    const double w = std::max(box.xmax - box.xmin, box.ymax - box.ymin);
    cell = std::isfinite(w) && w > 0.0 ? 4.0 * w : 1.0;
  }
  cell_ = cell;
}

void PolygonOperator::RegionIndex::cover(const KestMath::BoundingBox2D& box,
                                         std::int32_t c[4]) const {
  c[0] = cell_number(box.xmin, cell_);
  c[1] = cell_number(box.ymin, cell_);
  c[2] = cell_number(box.xmax, cell_);
  c[3] = cell_number(box.ymax, cell_);
}

// Enters a region in every cell its box touches. With fresh it takes the next serial number;
// otherwise it keeps the one it has, and with it its place in query results.
void PolygonOperator::RegionIndex::insert(RegionIt r, bool fresh) {
  choose_cell(r->box, 0.0);
  if (fresh) r->serial_ = next_serial_++;
  // The range is saved in the region so that remove visits these same cells even if the box has
  // changed since.
  cover(r->box, r->cells_);
  const std::int64_t nx = std::int64_t{r->cells_[2]} - r->cells_[0] + 1;
  const std::int64_t ny = std::int64_t{r->cells_[3]} - r->cells_[1] + 1;
  // An inverted box, which covers no cells, goes to the large list too, so it is still held
  // somewhere. 16 by 16 cells are entered one by one; 17 by 16 make 272 and go to the list. The
  // 64-bit counts hold the product of the widest ranges.
  r->large_ = nx <= 0 || ny <= 0 || nx * ny > kLargeCells;
  ++count_;
  if (r->large_) {
    large_.push_back(r);
    return;
  }
  for (std::int32_t x = r->cells_[0]; x <= r->cells_[2]; ++x)
    for (std::int32_t y = r->cells_[1]; y <= r->cells_[3]; ++y) cells_[cell_key(x, y)].push_back(r);
}

void PolygonOperator::RegionIndex::remove(RegionIt r) {
  const auto drop = [&](std::vector<RegionIt>& list) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (list[i] != r) continue;
      // Moving the last entry into the gap disturbs the order of the list, which is allowed
      // because query sorts its result.
      list[i] = list.back();
      list.pop_back();
      return;
    }
  };
  --count_;
  if (r->large_) {
    drop(large_);
    return;
  }
  for (std::int32_t x = r->cells_[0]; x <= r->cells_[2]; ++x) {
    for (std::int32_t y = r->cells_[1]; y <= r->cells_[3]; ++y) {
      auto it = cells_.find(cell_key(x, y));
      if (it == cells_.end()) continue;
      drop(it->second);
      // Empty cells are erased so that cells_.size() stays the number of occupied cells, which
      // query compares against.
      if (it->second.empty()) cells_.erase(it);
    }
  }
}

// Replaces out with the regions whose boxes meet the given box, each once and in serial order.
// Sharing a cell is not enough, hence the box test on every candidate.
void PolygonOperator::RegionIndex::query(const KestMath::BoundingBox2D& box,
                                         std::vector<RegionIt>& out) const {
  out.clear();
  for (RegionIt r : large_)
    if (meets(r->box, box)) out.push_back(r);
  if (cell_ > 0.0 && !cells_.empty()) {
    std::int32_t c[4];
    cover(box, c);
    const std::int64_t nx = std::int64_t{c[2]} - c[0] + 1;
    const std::int64_t ny = std::int64_t{c[3]} - c[1] + 1;
    // Looks cells up one by one when that takes no more steps than walking all the occupied ones.
    // An inverted range takes the walk as well.
    if (nx > 0 && ny > 0 && nx * ny <= static_cast<std::int64_t>(cells_.size())) {
      for (std::int32_t x = c[0]; x <= c[2]; ++x) {
        for (std::int32_t y = c[1]; y <= c[3]; ++y) {
          auto it = cells_.find(cell_key(x, y));
          if (it == cells_.end()) continue;
          for (RegionIt r : it->second)
            if (meets(r->box, box)) out.push_back(r);
        }
      }
    } else {
      // A box over more cells than are occupied: walk the occupied ones.
      for (const auto& [key, list] : cells_)
        for (RegionIt r : list)
          if (meets(r->box, box)) out.push_back(r);
    }
  }
  const auto by_serial = [](RegionIt a, RegionIt b) { return a->serial_ < b->serial_; };
  // A region found in several cells appears several times. Serial numbers differ between regions,
  // so sorting puts the copies side by side for unique, and also frees the result from the order
  // of the hash map.
  std::sort(out.begin(), out.end(), by_serial);
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

PolygonOperator::RegionIt PolygonOperator::store_region(Region&& region) {
  // Differing sizes show that the list was changed without the index. This has to be checked
  // before push_back, which makes the sizes differ by itself.
  if (region_index.size() != regions.size()) reindex_regions();
  regions.push_back(std::move(region));
  const RegionIt r = std::prev(regions.end());
  region_index.insert(r);
  return r;
}

PolygonOperator::RegionIt PolygonOperator::drop_region(RegionIt r) {
  // Must come before the erase, since remove reads the cell range stored in the region and
  // compares iterators to it.
  if (region_index.size() == regions.size()) region_index.remove(r);
  // Hole indexes are keyed by the region's address, and a later region could be given the same
  // address.
  hole_indexes_.erase(&*r);
  return regions.erase(r);
}

// ---- hole indexes ----

PolygonOperator::HoleIndex* PolygonOperator::hole_index(Region& region) {
  // Indexes live only for the length of a batch. Inside one, an index is built at the first
  // request for a region with at least kIndexedHoles holes and is then reused; null means that
  // there is none.
  if (!batch_) return nullptr;
  if (HoleIndex* index = existing_hole_index(region)) return index;
  if (region.holes.size() < kIndexedHoles) return nullptr;
  auto made = std::make_unique<HoleIndex>(region);
  HoleIndex* index = made.get();
  hole_indexes_.emplace(&region, std::move(made));
  return index;
}

PolygonOperator::HoleIndex* PolygonOperator::existing_hole_index(const Region& region) {
  const auto it = hole_indexes_.find(&region);
  return it == hole_indexes_.end() ? nullptr : it->second.get();
}

// Within a batch, holes should be added through here: add_hole alone would leave an existing index
// without the new one. add_hole appends, so the last element is the hole just made.
void PolygonOperator::add_region_hole(Region& region, Edge* loop) {
  region.add_hole(loop);
  if (HoleIndex* index = existing_hole_index(region)) index->add(std::prev(region.holes.end()));
}

// Calls merge for 0 to n - 1 and stops at the first nonzero result, which it returns. The guard
// object drops the indexes on every way out, exceptions included.
int PolygonOperator::run_batch(std::size_t n, const std::function<int(std::size_t)>& merge) {
  // A batch inside a batch shares the outer one's indexes.
  struct End {
    PolygonOperator* op;
    bool outer;
    ~End() {
      if (!outer) return;
      op->batch_ = false;
      op->hole_indexes_.clear();
    }
  } end{this, !batch_};
  // The guard has already read batch_. Set any earlier, this flag would make the outermost batch
  // look nested, and the indexes would never be cleared.
  batch_ = true;
  int rc = 0;
  for (std::size_t i = 0; i < n && rc == 0; ++i) rc = merge(i);
  return rc;
}

void PolygonOperator::reindex_regions() {
  region_index.clear();
  for (RegionIt r = regions.begin(); r != regions.end(); ++r) region_index.insert(r);
}

// The result is a snapshot of iterators; those of regions that are dropped later must not be used
// any more.
std::vector<PolygonOperator::RegionIt> PolygonOperator::regions_near(
    const KestMath::BoundingBox2D& box) {
  if (region_index.size() != regions.size()) reindex_regions();
  std::vector<RegionIt> out;
  region_index.query(box, out);
  return out;
}

// ---- edge grid ----

void PolygonOperator::EdgeGrid::reset() {
  // The huge numbers only fill the fields. It is laid = false that makes walk, query, refine and
  // crowded do nothing until init is called.
  const double big = std::numeric_limits<double>::max();
  x0 = y0 = ix = iy = cx = cy = big;
  tolerance = big;
  nx = ny = 0xFFFFFFFFu;
  cells.clear();
  laid = false;
  group_cells.clear();
  entry_count = occupied_cells = 0;
}

// Lays an empty grid over the area plus one percent on each side. Width and height must both be
// positive, as g divides by their product's root.
void PolygonOperator::EdgeGrid::init(const Vec2& min, const Vec2& max, double tol) {
  const double w = max.x - min.x;
  const double h = max.y - min.y;
  x0 = min.x - 0.01 * w;
  y0 = min.y - 0.01 * h;
  const double W = 1.02 * w;
  const double H = 1.02 * h;
  // Side of a square cell if the area were shared among 16384 of them. An area of 200 by 50 grows
  // to 204 by 51, so g is about 0.797 and the grid has about 257 by 65 cells.
  const double g = std::sqrt(W * H / 16384.0);
  nx = static_cast<std::uint32_t>(W / g) + 1;
  ny = static_cast<std::uint32_t>(H / g) + 1;
  ix = nx / W;
  iy = ny / H;
  cx = W / nx;
  cy = H / ny;
  cells.clear();
  laid = true;
  group_cells.clear();
  entry_count = occupied_cells = 0;
  tolerance = tol;
}

namespace {

// A layer's grid is refined only once it holds this many entries, and never beyond
// kMaxGridCells cells.
constexpr std::size_t kRefineEntries = 65536;
constexpr std::size_t kCrowdedCell = 6;
constexpr double kMaxGridCells = 4194304.0;

}  // namespace

// True when the average occupied cell holds more than six entries. Occupied cells are counted
// rather than all cells, so that empty space does not hide crowding.
bool PolygonOperator::EdgeGrid::crowded() const {
  if (!laid || entry_count < kRefineEntries) return false;
  // The factor 4 is what the next doubling would do to the cell count. 257 by 65 cells can be
  // doubled three times, to 1069120; a fourth time would need 4276480. This limit also ends the
  // loop in register_loop.
  if (4.0 * static_cast<double>(nx) * static_cast<double>(ny) > kMaxGridCells) return false;
  return entry_count > kCrowdedCell * occupied_cells;
}

void PolygonOperator::EdgeGrid::refine() {
  if (!laid) return;
  // Every held edge once, with its group, in ascending id.
  std::vector<GridEntry> held;
  held.reserve(entry_count);
  for (const auto& [k, cell] : cells) held.insert(held.end(), cell.begin(), cell.end());
  std::sort(held.begin(), held.end(), EntryById{});
  held.erase(std::unique(held.begin(), held.end(),
                         [](const GridEntry& a, const GridEntry& b) {
                           return a.edge->id == b.edge->id;
                         }),
             held.end());
  // The extent is taken back from cell size times count, so the grid covers the same area with
  // cells half as wide and high.
  const double W = cx * nx, H = cy * ny;
  nx *= 2;
  ny *= 2;
  ix = nx / W;
  iy = ny / H;
  cx = W / nx;
  cy = H / ny;
  cells.clear();
  group_cells.clear();
  entry_count = occupied_cells = 0;
  for (const GridEntry& e : held) insert(e.edge, e.group);
}

// Lists the cells a segment passes through, in order from a to b. It works in cell units: the
// segment is clipped to the grid, then the walk steps over whichever column or row boundary comes
// next. From (0.5, 0.5) to (2.5, 0.6) it gives (0,0), (1,0) and (2,0).
std::vector<std::pair<std::uint32_t, std::uint32_t>> PolygonOperator::EdgeGrid::walk(
    const Vec2& a, const Vec2& b) const {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  if (!laid) return out;
  const double u0 = (a.x - x0) * ix, v0 = (a.y - y0) * iy;
  double dx = (b.x - x0) * ix - u0, dy = (b.y - y0) * iy - v0;
  const double L = std::sqrt(dx * dx + dy * dy);
  // Keeps the divisions below finite for vertical and horizontal segments. L was taken before
  // this, so the length walked is the true one.
  if (std::fabs(dx) < 1e-20) dx = dx < 0.0 ? -1e-20 : 1e-20;
  if (std::fabs(dy) < 1e-20) dy = dy < 0.0 ? -1e-20 : 1e-20;
  const double dn = std::sqrt(dx * dx + dy * dy);
  dx /= dn;
  dy /= dn;
  const double NX = nx, NY = ny;
  const double c_in = std::min((0.0 - u0) / dx, (NX - u0) / dx);
  const double c_out = std::max((0.0 - u0) / dx, (NX - u0) / dx);
  const double r_in = std::min((0.0 - v0) / dy, (NY - v0) / dy);
  const double r_out = std::max((0.0 - v0) / dy, (NY - v0) / dy);
  const double start = std::max({0.0, c_in, r_in});
  const double end = std::min({L, c_out, r_out});
  // Written so that NaN also ends here. Segments that miss the grid and zero-length ones yield no
  // cells.
  if (!(end > start)) return out;
  double su = u0 + start * dx, sv = v0 + start * dy;
  long col, row;
  if (start > 0.0 && start == c_in) {
    // The segment enters through a column boundary, where rounding could put su on either side of
    // the whole number, so it is rounded and corrected by direction. Entering a grid of 129
    // columns from the right gives 129 - 1 = 128, the last column.
    col = std::lround(su) - (dx < 0.0 ? 1 : 0);
    su += dx < 0.0 ? -1e-20 : 1e-20;
  } else {
    col = static_cast<long>(std::floor(su));
  }
  if (start > 0.0 && start == r_in) {
    row = std::lround(sv) - (dy < 0.0 ? 1 : 0);
    sv += dy < 0.0 ? -1e-20 : 1e-20;
  } else {
    row = static_cast<long>(std::floor(sv));
  }
  const long sx = dx < 0.0 ? -1 : 1, sy = dy < 0.0 ? -1 : 1;
  while (col >= 0 && col < static_cast<long>(nx) && row >= 0 && row < static_cast<long>(ny)) {
    out.emplace_back(static_cast<std::uint32_t>(col), static_cast<std::uint32_t>(row));
    // Parameters (from the origin) of the next column and row boundaries.
    const double tc = ((sx > 0 ? col + 1 : col) - u0) / dx;
    const double tr = ((sy > 0 ? row + 1 : row) - v0) / dy;
    if (tc < tr) {
      if (tc > end) break;
      col += sx;
    } else {
      if (tr > end) break;
      row += sy;
    }
  }
  return out;
}

// Enters the edge in each cell it crosses and records those cells for its group. entry_count
// counts edge and cell pairs, not edges.
void PolygonOperator::EdgeGrid::insert(Edge* edge, int group) {
  for (const auto& [c, r] : walk(edge->start_point(), edge->end_point())) {
    EntrySet& cell = cells[key(c, r)];
    if (cell.insert(GridEntry{edge, group}).second) {  // unique by edge id
      ++entry_count;
      if (cell.size() == 1) ++occupied_cells;
    }
    group_cells[group].emplace(c, r);
  }
}

// Removes the edge from the cells along its present end points and reports its group through the
// reference, which stays untouched when nothing is found.
bool PolygonOperator::EdgeGrid::take_out(Edge* edge, int& group) {
  bool removed = false;
  for (const auto& [c, r] : walk(edge->start_point(), edge->end_point())) {
    const auto cell = cells.find(key(c, r));
    if (cell == cells.end()) continue;
    // A probe with group -1 works because entries are matched by edge id alone.
    auto it = cell->second.find(GridEntry{edge, -1});
    if (it == cell->second.end()) continue;
    group = it->group;
    cell->second.erase(it);
    --entry_count;
    if (cell->second.empty()) {
      --occupied_cells;
      cells.erase(cell);
    }
    removed = true;
  }
  return removed;
}

// One edge identifies the whole loop: its stored group leads to all cells the group was entered
// in, and the rest of the group is swept from them. Returns false, changing nothing, when the edge
// is not held.
bool PolygonOperator::EdgeGrid::remove_loop(Edge* edge) {
  int group = -1;
  if (!take_out(edge, group)) return false;
  auto g = group_cells.find(group);
  if (g != group_cells.end()) {
    for (const auto& [c, r] : g->second) {
      const auto cell = cells.find(key(c, r));
      if (cell == cells.end()) continue;
      entry_count -= std::erase_if(cell->second, [group](const GridEntry& e) { return e.group == group; });
      if (cell->second.empty()) {
        --occupied_cells;
        cells.erase(cell);
      }
    }
    group_cells.erase(g);
  }
  return true;
}

// To be called once the new second half is linked as edge->next. Both halves go in under the old
// group, so remove_loop still takes the whole loop. An edge not held is not added, and neither is
// its second half.
bool PolygonOperator::EdgeGrid::resplit(Edge* edge) {
  int group = -1;
  const bool removed = take_out(edge, group);
  if (!removed) return false;
  insert(edge, group);
  insert(edge->next, group);
  return true;
}

void PolygonOperator::EdgeGrid::query(const Edge* edge, EntrySet& result) const {
  std::vector<GridEntry> found;
  query(edge, found);
  result.insert(found.begin(), found.end());
}

// Appends the entries of all cells under the upright box around the edge, widened by the
// tolerance. An edge lying in several cells comes up several times, and many candidates may be far
// from a slanting edge, so callers must remove duplicates and test exactly.
void PolygonOperator::EdgeGrid::query(const Edge* edge, std::vector<GridEntry>& result) const {
  if (!laid || cells.empty()) return;
  const Vec2 o = edge->start_point(), e = edge->end_point();
  const Vec2 t = edge->direction();
  const Vec2 n{-t.y, t.x};
  const double tau = tolerance;
  const Vec2 corners[4] = {o - t * tau + n * tau, o - t * tau - n * tau, e + t * tau + n * tau,
                           e + t * tau - n * tau};
  double xmin = corners[0].x, xmax = xmin, ymin = corners[0].y, ymax = ymin;
  for (const Vec2& c : corners) {
    xmin = std::min(xmin, c.x);
    xmax = std::max(xmax, c.x);
    ymin = std::min(ymin, c.y);
    ymax = std::max(ymax, c.y);
  }
  // Positions outside the grid are moved to its border cells; NaN gives 0. Without this, the
  // conversion to an index could go out of range.
  const auto clamp_cell = [](double v, std::uint32_t count) {
    if (!(v > 0.0)) return 0L;
    const double top = static_cast<double>(count) - 1.0;
    return static_cast<long>(std::min(std::trunc(v), top));
  };
  const long c0 = clamp_cell((xmin - x0) * ix, nx), c1 = clamp_cell((xmax - x0) * ix, nx);
  const long r0 = clamp_cell((ymin - y0) * iy, ny), r1 = clamp_cell((ymax - y0) * iy, ny);
  for (long c = c0; c <= c1; ++c) {
    for (long r = r0; r <= r1; ++r) {
      const auto it = cells.find(key(static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(r)));
      if (it != cells.end()) result.insert(result.end(), it->second.begin(), it->second.end());
    }
  }
}

// ---- crossings ----

std::pair<bool, double> PolygonOperator::touches(const Edge* e, const Edge* f, double tolerance) {
  // Tells whether the start of f lies on e, and where: t is the share of e's length at the foot of
  // the perpendicular. For e from (0,0) to (10,0) and the point (4,0.0001), t is 0.4 and dist
  // 0.0001. A true answer may come with t outside 0 to 1, so callers check t themselves.
  const Vec2 P = f->start_point();
  const Vec2 o = e->start_point();
  const Vec2 u = e->direction();
  const double t = Vec2::dot(P - o, u) / e->length();
  const double dist = std::fabs(Vec2::cross(u, P - o));
  // Beyond the tolerance from e's line no walk below can make it touch: the loops are walked
  // only for the few points that come that near.
  if (!(dist <= tolerance)) return {false, t};
  {
    const Edge* r = e;
    long steps = 0;
    do {
      // Neighbours that do not point back at each other mean a damaged loop, on which nothing is
      // reported as touching.
      if (r->next->prev != r) return {false, 0.0};
      r = r->next;
    } while (r->id != e->id && ++steps < kWalkCap);
  }
  if (t > 0.0 && t < 1.0) {
    const Vec2 X = e->point_at(t);
    // The point gives way when the vertex before it on its own loop is nearer to the foot X, and
    // below when another edge of e's loop is nearer to the point than e is.
    if (dist > distance(f->prev->start_point(), X)) return {false, t};
    const Edge* r = e->next;
    for (long steps = 0; r->id != e->id && steps < kWalkCap; ++steps, r = r->next)
      if (dist > r->distance_to(P)) return {false, t};
  }
  return {true, t};
}

// Compares edge p of the new region with edge q of an existing one and records at most what
// belongs to this pair. The flag in each pass and split is true for p's side. Returns true when it
// recorded something.
bool PolygonOperator::intersect_edges(Edge* p, Edge* q, CrossingMap& map) {
  const Vec2 P0 = p->start_point(), P1 = p->end_point();
  {
    // Every case below that changes anything needs an end within the snapping distance of an
    // end, an end within the on-edge distance of the other edge or the edges crossing: edges
    // whose boxes lie farther apart than that change nothing and answer false.
    const Vec2 A = q->start_point(), B = q->end_point();
    // Must not be smaller than any of the snapping and on-edge distances used below, or pairs that
    // ought to meet would be turned away here.
    constexpr double kApart = 0.01;
    if (std::min(A.x, B.x) - std::max(P0.x, P1.x) > kApart ||
        std::min(P0.x, P1.x) - std::max(A.x, B.x) > kApart ||
        std::min(A.y, B.y) - std::max(P0.y, P1.y) > kApart ||
        std::min(P0.y, P1.y) - std::max(A.y, B.y) > kApart) {
      return false;
    }
  }
  const Vec2 Pp = p->prev->start_point(), P2 = p->next->end_point();
  const Vec2 Q0 = q->start_point(), Q1 = q->end_point(), Qp = q->prev->start_point();
  const double a = distance(Q0, P0), b = distance(Q1, P0), c = distance(Q0, P1);
  const double d = distance(Q1, P1), e = distance(Q0, Pp), f = distance(Q0, P2);
  const double g = distance(Qp, P0);
  const double S = kSnapDistance;
  Vertex* q0 = q->origin;
  Vertex* p0 = p->origin;

  // 1. P0 snaps onto Q0.
  if (a < kHardSnapDistance || (a < S && a < c && q->loop_clear_of(P0, a) && a < e && a < f)) {
    // A snap beyond the hard distance needs Q0 to be the nearest choice: P0 has to be closer to it
    // than to the rest of q's loop, and Q0 closer to P0 than to p's neighbouring vertices.
    if (map.is_node(q0)) {
      map.add_crossing(q0, {q->prev, q, false});
      map.add_crossing(q0, {p->prev, p, true});
      return true;
    }
    if (map.is_node(p0)) {
      map.add_crossing(p0, {q->prev, q, false});
      map.add_crossing(q0, {p->prev, p, true});
    }
    // From here on both loops share one vertex object, so the node holds a pass of each.
    p->origin = q0;
    map.add_crossing(q0, {p->prev, p, true});
    map.add_crossing(q0, {q->prev, q, false});
    return true;
  }

  // 2. Cases left to a neighbouring edge pair.
  const bool p0_snaps_q1 = b < S && b < d && q->loop_clear_of(P0, b) && p->loop_clear_of(Q1, b);
  const bool p1_snaps_q0 = c < S && q->loop_clear_of(P1, c) && c < f;
  const bool far_close = d < S;

  bool result = false;
  bool touched = false;
  // 3. Q0 on p.
  if (!p1_snaps_q0) {
    const auto [on, t] = touches(p, q, kOnEdgeDistance);
    if (on) {
      touched = true;
      if (t > 0.0 && t < 1.0) {
        // The existing vertex becomes the cut point, so no new one is made. Only q's pass is
        // recorded now; p's pass needs both halves and is added by apply_splits.
        map.add_split(p, {q0, t, true});
        map.add_crossing(q0, {q->prev, q, false});
        result = true;
      }
    }
  }
  // 4. P0 on q.
  if (!p0_snaps_q1) {
    const auto [on, t] = touches(q, p, kOnEdgeDistance);
    if (on && g > S) {
      if (t > 0.0 && t < 1.0) {
        map.add_split(q, {p0, t, false});
        map.add_crossing(p0, {p->prev, p, true});
        return true;
      }
      return result;
    }
  }
  // 5. Proper crossing.
  if (p0_snaps_q1 || p1_snaps_q0 || far_close || touched) return result;
  // An end of q on p, or of p on q, is the start of the next edge and is handled as case 3 or 4
  // with that edge.
  if (touches(p, q->next, kOnEdgeDistance).first || touches(q, p->next, kOnEdgeDistance).first)
    return result;
  const Vec2 Dq = Q1 - Q0, Dp = P1 - P0;
  const double den = Vec2::cross(Dq, Dp);
  if (std::fabs(den) < kParallelCross) return result;
  // s is the position along q and t the one along p. With q from (0,0) to (10,0) and p from (4,-2)
  // to (4,2), den is 40, s is 16/40 = 0.4 and t is 20/40 = 0.5, so both give (4,0). Positions at
  // an end are excluded.
  const double s = Vec2::cross(P0 - Q0, Dp) / den;
  const double t = Vec2::cross(P0 - Q0, Dq) / den;
  if (s > 0.0 && s < 1.0 && t > 0.0 && t < 1.0) {
    Vertex* x = new_vertex(Q0 + Dq * s);
    map.add_split(q, {x, s, false});
    map.add_split(p, {x, t, true});
    return true;
  }
  return result;
}

// Tests each edge of the added region's loops against the grid edges near it. The step counter
// runs over all loops together; when it passes the limit, map.abandoned is set and the map is
// incomplete.
bool PolygonOperator::find_crossings_grid(const Region& added, CrossingMap& map) {
  bool found = false;
  long counter = 0;
  std::vector<GridEntry> candidates;
  const auto same_edge = [](const GridEntry& a, const GridEntry& b) {
    return a.edge->id == b.edge->id;
  };
  std::vector<Edge*> loops{added.outer};
  for (const HoleRef& h : added.holes) loops.push_back(h.loop);
  for (Edge* first : loops) {
    if (!first) continue;
    Edge* p = first;
    do {
      if (counter > kStepLimit) {
        std::cerr << " ENDLESS LOOP starting from edge " << (added.outer ? added.outer->id : -1)
                  << '\n';
        // A loop that never closes: give up instead of walking forever.
        map.abandoned = true;
        return found;
      }
      ++counter;
      // In ascending edge id, each edge once.
      candidates.clear();
      grid.query(p, candidates);
      std::sort(candidates.begin(), candidates.end(), EntryById{});
      candidates.erase(std::unique(candidates.begin(), candidates.end(), same_edge),
                       candidates.end());
      // The compound assignment calls intersect_edges for every candidate. A short-circuit form
      // would stop recording after the first hit.
      for (const GridEntry& c : candidates) found |= intersect_edges(p, c.edge, map);
      p = p->next;
    } while (p->id != first->id);
  }
  return found;
}

// Does the same against one region without the grid, pairing every edge of one with every edge of
// the other.
bool PolygonOperator::find_crossings_region(const Region& existing, const Region& added,
                                            CrossingMap& map) {
  const KestMath::BoundingBox2D& box = existing.box;
  const double m = 0.001;
  std::vector<Edge*> mine{added.outer};
  for (const HoleRef& h : added.holes) mine.push_back(h.loop);
  std::vector<Edge*> theirs{existing.outer};
  for (const HoleRef& h : existing.holes) theirs.push_back(h.loop);
  bool found = false;
  for (Edge* first : mine) {
    if (!first) continue;
    Edge* p = first;
    long steps = 0;
    do {
      const Vec2 a = p->start_point(), b = p->end_point();
      // Skips an edge when both its ends lie beyond the same side of the box, with a small margin
      // for edges that nearly touch it. An edge passing a corner diagonally is still tested.
      const bool outside = (a.x < box.xmin - m && b.x < box.xmin - m) ||
                           (a.x > box.xmax + m && b.x > box.xmax + m) ||
                           (a.y < box.ymin - m && b.y < box.ymin - m) ||
                           (a.y > box.ymax + m && b.y > box.ymax + m);
      if (!outside) {
        for (Edge* qfirst : theirs) {
          if (!qfirst) continue;
          Edge* q = qfirst;
          long qsteps = 0;
          do {
            found |= intersect_edges(p, q, map);
            q = q->next;
          } while (q->id != qfirst->id && ++qsteps < kWalkCap);
        }
      }
      p = p->next;
    } while (p->id != first->id && ++steps < kWalkCap);
  }
  return found;
}

void PolygonOperator::apply_splits(CrossingMap& map) {
  for (auto& [a, splits] : map.splits) {
    for (const Split& s : splits) {
      Edge* n = new_edge();
      n->negative = a->negative;
      n->contour_tag = a->contour_tag;
      n->segment_tag = a->segment_tag;
      n->source = a->source;
      n->contour_tag2 = a->contour_tag2;
      n->next = a->next;
      a->next->prev = n;
      n->prev = a;
      a->next = n;
      n->origin = s.vertex;
      // The grid needs the links and the origin of n in place, because it reads the end points of
      // both halves.
      if (use_grid) grid.resplit(a);
      map.add_crossing(s.vertex, {a, n, s.from_new});
      // The node at the far end may hold a pass that arrives by a, but the edge arriving there is
      // now n. In the example above, the second cut changes the pass at 0.8 from (a, last piece)
      // to (middle piece, last piece).
      auto node = map.nodes.find(n->next->origin);
      if (node != map.nodes.end()) {
        for (Crossing& c : node->second) {
          if (c.in == a) {
            c.in = n;
            break;
          }
        }
      }
    }
  }
}

}  // namespace KestECAD

// ---- classification ----

namespace KestECAD {

namespace {

constexpr double kSideTolerance = 1e-5;
// Retries turn the ray by this many radians up to 3.14, so there are at most 20 after the first
// cast. After that the answer is the failure code -666.
constexpr double kRetryStep = 0.157;
constexpr double kPi = 3.141592653589793;

// Casts at angle 0, then at growing angles while the answer stays ambiguous.
template <class Cast>
int cast_with_retries(Cast cast) {
  // Only -2 leads to another cast. The result is therefore never -2, which leaves classify_loop
  // free to give that value another meaning.
  int r = cast(0.0);
  for (int k = 1; r == -2; ++k) {
    const double angle = k * kRetryStep;
    if (angle > kPi) return -666;
    r = cast(angle);
  }
  return r;
}

}  // namespace

// Side of p at the corner formed by in and out: 1 on the left of the path, -1 on the right, 0 on a
// leg or at the corner. Legs count as endless rays, as only their directions are used.
int PolygonOperator::corner_side(const Edge* in, const Edge* out, const Vertex* p) {
  const Vertex* c = out->origin;
  if (p == c || p == in->origin || p == out->next->origin) return 0;
  const Vec2 v = p->position - c->position;
  if (v.length() < kSideTolerance) return 0;
  const Vec2 d1 = in->direction(), d2 = out->direction();
  const double f = Vec2::cross(d1, v), g = Vec2::cross(d2, v);
  const bool on1 = std::fabs(f) < kSideTolerance, on2 = std::fabs(g) < kSideTolerance;
  if (on1 && on2) return 0;
  // At a left turn the left side is the narrow wedge, so p must be left of both legs. Going east
  // and then north through (0,0), (-1,1) gives 1 and (1,1) gives -1. The right turn below mirrors
  // this.
  if (Vec2::cross(d1, d2) > 0.0) {
    if (on1 && g > 0.0) return 0;
    if (f > 0.0) return on2 ? 0 : (g > 0.0 ? 1 : -1);
    return -1;
  }
  if (on1 && g < 0.0) return 0;
  if (f < 0.0) return on2 ? 0 : (g < 0.0 ? -1 : 1);
  return 1;
}

// Finds the first pass that has p on its left or on a leg. The pointer leads into the given vector
// and lasts only as long as that is unchanged. Null means that p is right of every pass, or that
// there are none.
const PolygonOperator::Crossing* PolygonOperator::first_open_corner(
    const Vertex* p, const std::vector<Crossing>& crossings) {
  for (const Crossing& k : crossings)
    if (corner_side(k.in, k.out, p) != -1) return &k;
  return nullptr;
}

int PolygonOperator::cast_ray(const std::vector<Edge*>& loops, const Vec2& p, double angle,
                              bool outside_is_in, bool invert) {
  if (loops.empty()) return -1;
  return cast_ray_over(loops.data(), loops.size(), p, angle, outside_is_in, invert,
                       loops.back()->negative);
}

// Sends a ray from p along +y and judges by the direction of the nearest edge hit, not by counting
// hits. 1 means left of that edge, -1 right, 0 that p is at a vertex, -2 ambiguous and -666 too
// many steps. For the counterclockwise square 0 to 10 and p = (5,5), the top edge runs right to
// left at height 5, giving 1.
int PolygonOperator::cast_ray_over(const Edge* const* loops, std::size_t n, const Vec2& p,
                                   double angle, bool outside_is_in, bool invert,
                                   bool last_negative) {
  const double ca = std::cos(angle), sa = std::sin(angle);
  const auto offset = [&](const Vec2& v) {
    // Turning the loops around p instead of the ray lets the rest of the code always look along
    // +y.
    const Vec2 d = v - p;
    if (angle > 0.0) return Vec2{d.x * ca - d.y * sa, d.x * sa + d.y * ca};
    return d;
  };
  double best_y = 1e100, best_t = 0.0, best_w = 0.0;
  bool hit = false, best_right = false;
  for (std::size_t k = 0; k < n; ++k) {
    const Edge* first = loops[k];
    const Edge* e = first;
    long steps = 0;
    do {
      if (++steps > kStepLimit) return -666;
      const Vec2 o = offset(e->start_point()), z = offset(e->end_point());
      e = e->next;
      if (o.length() < kSideTolerance || z.length() < kSideTolerance) return 0;
      // Passes over edges wholly below p or wholly to one side of the ray. The slack in the
      // product admits edges that barely touch the ray, which end up as ambiguous rather than
      // missed.
      if (!(o.y > 0.0 || z.y > 0.0) || !(o.x * z.x <= 1e-10)) continue;
      const double w = std::fabs(o.x - z.x);
      const auto candidate = [&](double y, double t) {
        if (y > 0.0 && y < best_y) {
          best_y = y;
          best_t = t;
          best_w = w;
          best_right = o.x >= 0.0;
          hit = true;
        }
      };
      // The edge lies along the ray, so w cannot be divided by. Both ends are offered with t at 0
      // or 1, which the test below turns into -2 if one of them is the nearest hit.
      if (w < 1e-15) {
        candidate(o.y, 0.0);
        candidate(z.y, 1.0);
        continue;
      }
      const double a = std::fabs(o.x) / w;
      candidate((1.0 - a) * o.y + a * z.y, a);
    } while (e->id != first->id);
  }
  if (hit) {
    // A hit at the very end of an edge, or on an edge almost parallel to the ray, does not give a
    // reliable side.
    if (best_t < 1e-5 || best_t > 0.99999 || best_w < 0.001) return -2;
    const int side = best_right ? 1 : -1;
    return invert ? -side : side;
  }
  // Without a hit the sign of the last loop decides: a negative one counts p as inside unless
  // outside_is_in is set. invert has no effect here.
  return last_negative && !outside_is_in ? 1 : -1;
}

// The box settles points clearly outside without a cast, and outside_is_in applies to those alone.
// Points within the tolerance of the box go on to the casts.
int PolygonOperator::point_in_loop(Edge* loop, const KestMath::BoundingBox2D& box, const Vec2& p,
                                   bool outside_is_in, bool invert) {
  if (p.x < box.xmin - kSideTolerance || p.x > box.xmax + kSideTolerance ||
      p.y < box.ymin - kSideTolerance || p.y > box.ymax + kSideTolerance)
    return outside_is_in ? 1 : -1;
  const std::vector<Edge*> loops{loop};
  return cast_with_retries(
      [&](double angle) { return cast_ray(loops, p, angle, false, invert); });
}

namespace {

// e leaves its node as the outgoing edge of one pass and its end lies on no leg of any other
// pass there (with two passes: of the other one), so its midpoint is off the other loops.
bool leaves_clear_of_other_passes(const std::vector<PolygonOperator::Crossing>& ks,
                                  const PolygonOperator::Edge* e) {
  const PolygonOperator::Crossing* own = nullptr;
  for (const PolygonOperator::Crossing& k : ks)
    if (k.out == e) own = &k;
  if (!own) return false;
  const PolygonOperator::Vertex* end = e->next->origin;
  for (const PolygonOperator::Crossing& k : ks)
    if (&k != own && PolygonOperator::corner_side(k.in, k.out, end) == 0) return false;
  return true;
}

}  // namespace

int PolygonOperator::classify_loop(const CrossingMap& map, Edge* loop,
                                   const std::vector<Edge*>& loops, bool outside_is_in) {
  return classify_loop(map, loop, [&](const Vec2& p, double angle) {
    return cast_ray(loops, p, angle, outside_is_in, false);
  });
}

// Looks for one point of the loop that is off the other boundaries and lets it speak for the whole
// loop: first choice is a vertex that is not a crossing node, else the midpoint of an edge that
// leaves the other passes. When all edges are shared the result is -2 for the same direction and 2
// otherwise.
int PolygonOperator::classify_loop(const CrossingMap& map, Edge* loop,
                                   const std::function<int(const Vec2&, double)>& cast) {
  const Edge* e = loop;
  long steps = 0;
  do {
    auto node = map.nodes.find(e->origin);
    if (node == map.nodes.end()) {
      const Vec2 p = e->start_point();
      return cast_with_retries([&](double angle) { return cast(p, angle); });
    }
    const std::vector<Crossing>& ks = node->second;
    if (ks.size() >= 2 && leaves_clear_of_other_passes(ks, e)) {
      const Vec2 p = e->midpoint();
      return cast_with_retries([&](double angle) { return cast(p, angle); });
    }
    e = e->next;
  } while (e->id != loop->id && ++steps < kWalkCap);
  // Every vertex is a crossing node: the boundaries run together, in the loop's direction
  // when another pass at the node of its last edge comes from where the loop comes from.
  auto node = map.nodes.find(loop->prev->origin);
  if (node != map.nodes.end() && node->second.size() >= 2) {
    const Crossing* own = nullptr;
    for (const Crossing& k : node->second)
      if (k.out == loop->prev) own = &k;
    if (!own) own = &node->second[0];
    for (const Crossing& k : node->second)
      if (&k != own && k.in->origin == own->in->origin) return -2;
  }
  return 2;
}

// Removes holes that lie inside another hole of the region. Each erasure takes effect at once, so
// of two identical holes the first goes and the second, with nothing left to match it, stays.
void PolygonOperator::drop_nested_holes(Region& region) {
  for (auto h = region.holes.begin(); h != region.holes.end();) {
    bool nested = false;
    for (const HoleRef& k : region.holes) {
      if (k.loop == h->loop) continue;
      const KestMath::BoundingBox2D& kb = k.box;
      const bool within = h->box.xmin >= kb.xmin - kSideTolerance &&
                          h->box.xmax <= kb.xmax + kSideTolerance &&
                          h->box.ymin >= kb.ymin - kSideTolerance &&
                          h->box.ymax <= kb.ymax + kSideTolerance;
      // The box test alone would also match a hole lying in a notch of another one. invert is set
      // because hole loops are judged with the opposite direction to outer ones; a start point on
      // a vertex of the other hole, result 0, counts as nested.
      if (within && point_in_loop(k.loop, k.box, h->loop->start_point(), false, true) >= 0) {
        nested = true;
        break;
      }
    }
    h = nested ? region.holes.erase(h) : std::next(h);
  }
}

}  // namespace KestECAD
