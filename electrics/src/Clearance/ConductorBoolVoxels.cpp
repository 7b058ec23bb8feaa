/*
 * Marks the space near each conductor node in a coarse grid of cells and answers whether points or
 * mesh edges come near it. The EntityVoxels constructor picks a cell size from the reach, marks
 * the cells its geometry touches and widens the marks by n cells along each axis.
 * ConductorBoolVoxels::initialize builds a grid per usable node, then a list ordered by size and
 * buckets of boxes that let queries pass over distant grids. Queries read what initialize built,
 * so it has to run first.
 */
#include "electrics/src/Clearance/ConductorBoolVoxels.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <sstream>

#include "electrics/src/Clearance/ClearanceGraph.h"
#include "electrics/src/Clearance/ClearanceVoxels.h"
#include "electrics/src/Kernels/DistanceKernels.h"
#include "foundation/threads/ParallelFor.h"

namespace KestElectrics {

using KestGeometry::kest_Halfedge;
using KestGeometry::Vec3;

namespace {

// Above this many cells a grid gets larger ones; it steers the cell size and is not an exact bound
// on the final count.
constexpr double kCellCap = 750000.0;

double at(const Vec3& v, int a) { return a == 0 ? v.x : (a == 1 ? v.y : v.z); }

// True if an axis, a pair of axes or the whole grid would exceed kCellCap. Counts are at least 1,
// so the logarithms are defined. With 65536 cells on each of two axes the 32-bit product wraps to
// 0, but the logarithms add up to about 9.6, over the limit of about 5.9.
bool tooManyCells(const std::array<int, 3>& c) {
  const double limit = std::log10(kCellCap);
  for (const int v : c) {
    if (v > int(kCellCap)) return true;
  }
  const std::uint32_t x = std::uint32_t(c[0]), y = std::uint32_t(c[1]), z = std::uint32_t(c[2]);
  // 32-bit products as the counts would wrap, and logarithms to catch the wrapped ones.
  if (y * z > kCellCap || x * z > kCellCap || x * y > kCellCap || x * y * z > kCellCap) return true;
  const double lx = std::log10(double(c[0])), ly = std::log10(double(c[1])),
               lz = std::log10(double(c[2]));
  return ly + lz > limit || lx + lz > limit || lx + ly > limit || lx + ly + lz > limit;
}

// A one-dimensional running maximum over +-n cells along the axis with the given stride.
void dilateAxis(std::vector<unsigned char>& buffer, const std::array<int, 3>& counts, int axis,
                int n) {
  // z varies fastest and x slowest; index() has to follow the same layout, as the marks are
  // written through it.
  const std::array<std::size_t, 3> stride = {
      std::size_t(counts[1]) * std::size_t(counts[2]), std::size_t(counts[2]), 1};
  // The two other axes number the lines, so each iteration writes lines of its own and threads do
  // not share cells.
  const int a1 = axis == 0 ? 1 : 0;
  const int a2 = axis == 2 ? 1 : 2;
  const int length = counts[axis];
  KestUtil::dynamic_for(counts[a1], 1, true, [&](int i) {
    const std::size_t cells = static_cast<std::size_t>(length);
    // Every cell of the line is written before it is read: the thread's buffers serve all lines.
    thread_local std::vector<unsigned char> line;
    thread_local std::vector<int> before;
    if (line.size() < cells) {
      line.resize(cells);
      before.resize(cells);
    }
    const std::size_t step = stride[axis];
    for (int j = 0; j < counts[a2]; ++j) {
      const std::size_t base = std::size_t(i) * stride[a1] + std::size_t(j) * stride[a2];
      // Nearest set cell before each cell (the buffer holds 0 and 1 only).
      int previous = -1 - n;
      // The starting value lies n + 1 cells before cell 0, too far to count as near. With n = 2
      // and only cell 3 of 8 set, before is -3 for cells 0 to 2 and 3 from there on.
      for (int k = 0; k < length; ++k) {
        const unsigned char c = buffer[base + std::size_t(k) * step];
        line[std::size_t(k)] = c;
        if (c != 0) previous = k;
        before[std::size_t(k)] = previous;
      }
      // A line without a set cell stays as it is, all 0.
      if (previous < 0) continue;
      // Then the nearest after it, from the end.
      int following = length + n;
      // In the same example following is 3 for cells 3 down to 0, so cells 1 to 5 end as 1. Two
      // sweeps suffice whatever n is.
      for (int k = length - 1; k >= 0; --k) {
        if (line[std::size_t(k)] != 0) following = k;
        const bool near = k - before[std::size_t(k)] <= n || following - k <= n;
        buffer[base + std::size_t(k) * step] = near ? 1 : 0;
      }
    }
  });
}

}  // namespace

// Lays cells over the box with half a cell to spare at each end. For a side from 0 to 10 and cells
// of 2, the origin is -1, the extent 12 and the count 12 / 2 + 1 = 7.
void EntityVoxels::size(const Vec3& lo, const Vec3& hi, double voxelSize) {
  m_voxelSize = voxelSize;
  m_origin = lo - Vec3(voxelSize / 2, voxelSize / 2, voxelSize / 2);
  m_extent = hi - lo + Vec3(voxelSize, voxelSize, voxelSize);
  for (int a = 0; a < 3; ++a) m_counts[std::size_t(a)] = int(at(m_extent, a) / voxelSize) + 1;
  m_xStride = m_counts[1] * m_counts[2];
}

// n is the widening in cells and must be above 0, as it divides the reach. It is also an output:
// when the cell size is changed, n is set anew so that n cells still cover 1.1 times the reach.
EntityVoxels::EntityVoxels(const ConductorNode& node, const KestMath::BoundingBoxF& box,
                           double reach, int& n) {
  const Vec3 lo(double(box.xmin) - reach, double(box.ymin) - reach, double(box.zmin) - reach);
  const Vec3 hi(double(box.xmax) + reach, double(box.ymax) + reach, double(box.zmax) + reach);
  KestMath::BoundingBoxF padded;
  padded.extend(lo);
  padded.extend(hi);

  // A reach of 10 with n = 4 gives cells of 2.75. A reach of 2 would give 0.55, so cells become 1
  // and n becomes 1 + 2 = 3, which covers the 2.2 wanted.
  double voxelSize = reach * 1.1 / n;
  if (voxelSize < 1.0) {
    voxelSize = 1.0;
    n = 1 - int(std::trunc(-1.1 * reach));
  }
  size(lo, hi, voxelSize);
  if (tooManyCells(m_counts)) {
    // Spreads the padded volume over about kCellCap cells. A padded box of 300 by 200 by 100 with
    // reach 5 has too many cells of 1.375; 6,000,000 / 750,000 = 8 gives cells of 2, and n = 1 + 2
    // = 3 covers the 5.5 wanted.
    const float volume = (padded.xmax - padded.xmin) * (padded.ymax - padded.ymin) *
                         (padded.zmax - padded.zmin);
    voxelSize = std::cbrt(double(volume) / kCellCap);
    if (voxelSize < 1.0) voxelSize = 1.0;
    size(lo, hi, voxelSize);
    n = 1 - int(std::trunc(-1.1 * reach / voxelSize));
  }
  for (int a = 0; a < 3; ++a) {
    // The count is one more than the whole cells that fit, so the extent is stretched to match (7
    // cells of 2 give 14). Otherwise the last cells would stick out of the box that
    // segmentMeetsGrid tests.
    const double e = m_counts[std::size_t(a)] * voxelSize;
    (a == 0 ? m_extent.x : a == 1 ? m_extent.y : m_extent.z) = e;
    (a == 0 ? m_worldToGrid.x : a == 1 ? m_worldToGrid.y : m_worldToGrid.z) = m_counts[std::size_t(a)] / e;
    (a == 0 ? m_gridToWorld.x : a == 1 ? m_gridToWorld.y : m_gridToWorld.z) = e / m_counts[std::size_t(a)];
  }
  m_valid = true;
  const std::size_t cells =
      std::size_t(m_counts[0]) * std::size_t(m_counts[1]) * std::size_t(m_counts[2]);

  // Several faces may mark one cell at once: the marks are atomic byte stores.
  std::vector<unsigned char> surface(cells, 0);
  // Returns false because forSegmentCells stops at the first true, and an edge needs all its cells
  // marked.
  const auto mark = [&](int x, int y, int z) {
    std::atomic_ref<unsigned char>(surface[index(x, y, z)]).store(1, std::memory_order_relaxed);
    return false;
  };
  const auto markBox = [&](const KestMath::BoundingBox& b,
                           const std::function<bool(int, int, int)>& keep) {
    const std::array<int, 3> c0 = cellOf(Vec3(b.xmin, b.ymin, b.zmin));
    const std::array<int, 3> c1 = cellOf(Vec3(b.xmax, b.ymax, b.zmax));
    for (int x = c0[0]; x <= c1[0]; ++x)
      for (int y = c0[1]; y <= c1[1]; ++y)
        for (int z = c0[2]; z <= c1[2]; ++z)
          if (keep(x, y, z)) mark(x, y, z);
  };

  if (!node.element_ranges.empty()) {
    // Virtual nets: their whole box counts as near.
    KestMath::BoundingBox b;
    b.extend(Vec3(box.xmin, box.ymin, box.zmin));
    b.extend(Vec3(box.xmax, box.ymax, box.zmax));
    markBox(b, [](int, int, int) { return true; });
  } else {
    const int faceCount = int(node.faces.size());
    KestUtil::dynamic_for(faceCount, 1, true, [&](int f) {
      const KestGeometry::kest_Face& face = *node.faces[std::size_t(f)];
      if (face.halfedge == nullptr) return;
      KestMath::BoundingBox b;
      const kest_Halfedge* h = face.halfedge;
      // The step limit ends the walk on a loop that does not come back to its first halfedge.
      for (int step = 0; h != nullptr && step < KestGeometry::kCompactLoopStepLimit; ++step) {
        b.extend(h->origin->position);
        h = h->next;
        if (h == face.halfedge) break;
      }
      // Every cell of the face's box that its plane crosses (cells are cubes).
      const Vec3& nrm = face.normal;
      // The plane is taken in grid units; with one scale on all axes the world normal still fits
      // the face there.
      const double d = Vec3::dot(nrm, toGrid(face.halfedge->origin->position));
      markBox(b, [&](int x, int y, int z) {
        const auto side = [&](int c) {
          return Vec3::dot(nrm, Vec3(x + (c & 1), y + ((c >> 1) & 1), z + ((c >> 2) & 1))) - d;
        };
        // Corner 0 is tested with >= and the others with >, so a face lying flat in the low side
        // of a cell marks it: corner 0 gives true, the other corners at distance 0 give false.
        // With > throughout, a normal pointing out of the cell would put all eight on one side.
        const bool first = side(0) >= 0.0;
        for (int c = 1; c < 8; ++c) {
          if ((side(c) > 0.0) != first) return true;
        }
        return false;
      });
    });
    for (const ConductorEdge& e : node.edges) {
      if (e.halfedge == nullptr || e.halfedge->twin == nullptr) continue;
      forSegmentCells(e.halfedge->origin->position, end_vertex(*e.halfedge).position, mark);
    }
    for (const KestGeometry::kest_Vertex* v : node.vertices) {
      const std::array<int, 3> c = cellOf(v->position);
      mark(c[0], c[1], c[2]);
    }
  }

  // Each pass widens the result of the one before, so a marked cell grows into a cube of 2n + 1
  // cells a side, cut off at the grid's border. The cube's corners lie farther away than n cells,
  // so the grid errs towards near.
  for (int axis = 0; axis < 3; ++axis) dilateAxis(surface, m_counts, axis, n);
  m_bits.assign(cells, false);
  for (std::size_t j = 0; j < cells; ++j) m_bits[j] = surface[j] == 1;
}

Vec3 EntityVoxels::toGrid(const Vec3& p) const {
  const Vec3 q = p - m_origin;
  return Vec3(q.x * m_worldToGrid.x, q.y * m_worldToGrid.y, q.z * m_worldToGrid.z);
}

// Gives the cell of p, moving points outside to the nearest border cell: with 7 cells, a grid
// coordinate of 7.2 gives 6 and -0.3 gives 0. Comparing before the cast keeps values too large for
// an int out of it.
std::array<int, 3> EntityVoxels::cellOf(const Vec3& p) const {
  const Vec3 q = p - m_origin;
  const double g[3] = {q.x * m_worldToGrid.x, q.y * m_worldToGrid.y, q.z * m_worldToGrid.z};
  std::array<int, 3> c{};
  for (std::size_t a = 0; a < 3; ++a) {
    // The floor clamped to [0, limit]: from 0 on the floor passes limit where the value
    // reaches limit + 1, and below it is the truncation; a NaN goes the library's way.
    const double v = g[a];
    const int limit = m_counts[a] - 1;
    if (v >= 0) {
      c[a] = v >= double(limit) + 1.0 ? limit : int(v);
    } else if (std::isnan(v)) {
      c[a] = int(std::floor(v));
    } else {
      c[a] = 0;
    }
  }
  return c;
}

bool EntityVoxels::containsPoint(const Vec3& p) const {
  if (!m_valid) return false;
  // As toGrid maps it.
  const Vec3 q = p - m_origin;
  const double g[3] = {q.x * m_worldToGrid.x, q.y * m_worldToGrid.y, q.z * m_worldToGrid.z};
  int c[3];
  for (std::size_t a = 0; a < 3; ++a) {
    // In [0, count) the cell is the truncation (the floor of a non-negative value).
    const double v = g[a];
    // Points outside are refused, not clamped as in cellOf, because a border cell's mark says
    // nothing about them. The negated >= refuses a NaN too.
    if (!(v >= 0) || v >= m_counts[std::size_t(a)]) return false;
    c[a] = int(v);
  }
  return m_bits[index(c[0], c[1], c[2])];
}

// Calls f for cells along the segment until it returns true. Neighbouring stretches can visit the
// same cell, so f must bear repeats.
void EntityVoxels::forSegmentCells(const Vec3& a, const Vec3& b,
                                   const std::function<bool(int, int, int)>& f) const {
  // Stretches of at most half a cell; each stretch visits the cells of its box, a superset of
  // the cells the segment passes. Indices are clamped, so ends on the upper faces stay in.
  const double length = (b - a).length();
  // A length of 3 with cells of 2 gives ceil(3) = 3 stretches; a segment of no length still gets
  // one.
  const int stretches = std::max(1, int(std::ceil(2.0 * length / m_voxelSize)));
  for (int i = 0; i < stretches; ++i) {
    const Vec3 p = a + (b - a) * (double(i) / stretches);
    const Vec3 q = a + (b - a) * (double(i + 1) / stretches);
    const std::array<int, 3> c0 = cellOf(Vec3(std::min(p.x, q.x), std::min(p.y, q.y), std::min(p.z, q.z)));
    const std::array<int, 3> c1 = cellOf(Vec3(std::max(p.x, q.x), std::max(p.y, q.y), std::max(p.z, q.z)));
    for (int x = c0[0]; x <= c1[0]; ++x)
      for (int y = c0[1]; y <= c1[1]; ++y)
        for (int z = c0[2]; z <= c1[2]; ++z)
          if (f(x, y, z)) return;
  }
}

bool EntityVoxels::segmentMeetsGrid(const Vec3& a, const Vec3& b) const {
  if (!m_valid) return false;
  // Only the part of the segment inside the grid counts.
  KestMath::BoundingBoxF grid;
  grid.xmin = float(m_origin.x), grid.ymin = float(m_origin.y), grid.zmin = float(m_origin.z);
  grid.xmax = float(m_origin.x + m_extent.x), grid.ymax = float(m_origin.y + m_extent.y),
  grid.zmax = float(m_origin.z + m_extent.z);
  // cellOf clamps, so without this test a segment passing wholly outside would be checked against
  // border cells and could count as a hit.
  if (!grid.intersects_segment(a, b, 0.0)) return false;
  bool found = false;
  forSegmentCells(a, b, [&](int x, int y, int z) {
    found = m_bits[index(x, y, z)];
    return found;
  });
  return found;
}

bool EntityVoxels::intersectsSegment(const kest_Halfedge& h) const {
  if (h.twin == nullptr) return false;
  return segmentMeetsGrid(h.origin->position, end_vertex(h).position);
}

std::size_t EntityVoxels::setBitCount() const {
  return std::size_t(std::count(m_bits.begin(), m_bits.end(), true));
}

void EntityVoxels::debug(ClearanceStatisticOutput& output, const std::wstring& name) const {
  output.write([&] {
    std::wostringstream s;
    s << L"EntityVoxels Source Debug:\n\t" << name << L" " << (m_valid ? L"valid" : L"invalid")
      << L"\n\tsize: ";
    KestMath::write_vec3(s, m_origin) << L" ";
    KestMath::write_vec3(s, m_extent) << L"\n\tgrid: ";
    KestMath::write_vec3i(s, KestMath::Vec3i(m_counts[0], m_counts[1], m_counts[2]))
        << L" " << m_voxelSize << L" " << m_xStride << L" ";
    KestMath::write_vec3(s, m_worldToGrid) << L" ";
    KestMath::write_vec3(s, m_gridToWorld) << L"\n\tcontent: " << m_bits.size() << L" "
                                            << setBitCount() << L" "
                                            << m_bits.size() - setBitCount() << L"\n";
    return s.str();
  });
}

// Appends a slot for each node in order, so the grid of nodes[i] stands at first + i. Nodes of
// generation 0 or without geometry keep their slot but get no grid, and the valid() tests leave
// them out of sorted and boxes.
void ConductorBoolVoxels::initialize(const std::vector<ConductorNode>& nodes) {
  const std::size_t first = entities.size();
  entities.resize(first + nodes.size());
  // One grid per iteration; a grid's own loops then run on its thread.
  const int count = int(nodes.size());
#pragma omp parallel for schedule(dynamic, 1) if (count > 1)
  for (int i = 0; i < count; ++i) {
    const ConductorNode& node = nodes[std::size_t(i)];
    if (node.generation == 0 || !node.hasGeometry()) continue;
    int n = 4;
    entities[first + std::size_t(i)] = EntityVoxels(node, node.box, node.reach, n);
  }
  for (std::size_t i = first; i < entities.size(); ++i) {
    if (entities[i].valid()) sorted.push_back(&entities[i]);
  }
  // Largest grids first: anyIntersectsSegment goes through them in this order and stops at the
  // first hit.
  std::stable_sort(sorted.begin(), sorted.end(), [](const EntityVoxels* a, const EntityVoxels* b) {
    return a->extent().squared_length() > b->extent().squared_length();
  });
  // sortedBoxes[g] belongs to sorted[g], so it is rebuilt after each sort.
  sortedBoxes.clear();
  sortedBoxes.reserve(sorted.size());
  for (const EntityVoxels* e : sorted) {
    const double v = e->voxelSize();
    const Vec3 lo = e->origin() - Vec3(v, v, v), hi = e->origin() + e->extent() + Vec3(v, v, v);
    sortedBoxes.push_back({lo.x, lo.y, lo.z, hi.x, hi.y, hi.z});
  }
  std::vector<BoxBuckets::Box> grids;
  grids.reserve(sorted.size());
  for (std::size_t i = 0; i < entities.size(); ++i) {
    const EntityVoxels& e = entities[i];
    if (!e.valid()) continue;
    const double v = e.voxelSize();
    // Keyed by the place in entities, not in sorted, because the point queries use the result to
    // index entities.
    grids.push_back({std::uint32_t(i), e.origin() - Vec3(v, v, v), e.origin() + e.extent() + Vec3(v, v, v)});
  }
  // Buckets half a typical grid wide: a point query tests fewer grids' boxes.
  boxes.build(grids, 2);
}

// sorted points into entities, so the pointers are dropped before the grids.
void ConductorBoolVoxels::clear() {
  boxes.clear();
  sortedBoxes.clear();
  sorted.clear();
  entities.clear();
}

// An index past the end answers false, as does a slot without a valid grid.
bool ConductorBoolVoxels::entityIntersectsSegment(const kest_Halfedge& h, std::size_t i) const {
  return i < entities.size() && entities[i].intersectsSegment(h);
}

bool ConductorBoolVoxels::entityContainsPoint(const Vec3& p, std::size_t i) const {
  return i < entities.size() && entities[i].containsPoint(p);
}

bool ConductorBoolVoxels::anyIntersectsSegment(const kest_Halfedge& h) const {
  if (h.twin == nullptr) return false;
  const Vec3& a = h.origin->position;
  const Vec3& b = end_vertex(h).position;
  const Vec3 lo(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
  const Vec3 hi(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
  for (std::size_t g = 0; g < sorted.size(); ++g) {
    // A segment whose box misses the grid's box (a cell wider) does not meet the grid.
    const std::array<double, 6>& c = sortedBoxes[g];
    if (hi.x < c[0] || hi.y < c[1] || hi.z < c[2] || lo.x > c[3] || lo.y > c[4] || lo.z > c[5]) continue;
    if (sorted[g]->intersectsSegment(h)) return true;
  }
  return false;
}

bool ConductorBoolVoxels::anyContainsPoint(const Vec3& p) const {
  // One list per thread, so concurrent queries do not share it and its memory is reused.
  thread_local std::vector<std::uint32_t> near;
  boxes.holding(p, near);
  for (const std::uint32_t i : near) {
    if (entities[i].containsPoint(p)) return true;
  }
  return false;
}

void ConductorBoolVoxels::entitiesContainingPoint(const Vec3& p, std::vector<std::uint32_t>& out) const {
  // A grid holds only points of its box (the box is a cell wider): the others are not asked.
  boxes.holding(p, out);
  out.erase(std::remove_if(out.begin(), out.end(), [&](std::uint32_t i) { return !entities[i].containsPoint(p); }),
            out.end());
}

// Writes nothing without an output. An index of 0xFFFFFFFF or past the end gives the summary
// alone.
void ConductorBoolVoxels::debug(std::unique_ptr<ClearanceStatisticOutput> output, unsigned index,
                                const std::function<std::wstring(unsigned)>& nameOf) const {
  if (!output) return;
  output->write([&] {
    std::wostringstream s;
    s << L"EntityVoxels Debug: " << entities.size() << L"entities, " << sorted.size()
      << L" sorted";
    return s.str();
  });
  if (index != 0xFFFFFFFFu && index < entities.size()) entities[index].debug(*output, nameOf(index));
}

}  // namespace KestElectrics
