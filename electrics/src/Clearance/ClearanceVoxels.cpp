#include "electrics/src/Clearance/ClearanceVoxels.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Clearance/ClearanceGraph.h"
#include "electrics/src/Clearance/SpareStorage.h"
#include "electrics/src/Kernels/DistanceKernels.h"
#include "electrics/src/RayScene/MeshRayScene.h"
#include "foundation/math/IndexRange.h"
#include "foundation/math/Vector.h"
#include "foundation/text/TextUtils.h"
#include "foundation/threads/ParallelFor.h"
#include "foundation/threads/SideBySide.h"

namespace KestElectrics {

using KestGeometry::kest_Face;
using KestGeometry::kest_Halfedge;
using KestGeometry::Vec3;

namespace {

// Below these the cell indexes are built on the calling thread alone: conductors, face keys
// (for their cell boxes) and numbered elements.
constexpr int kParallelConductors = 16;
constexpr std::size_t kParallelEntries = 1024;
constexpr std::size_t kParallelKeys = 256;
constexpr std::size_t kParallelCells = 1024;
// Insulator edges are added into the cells side by side from this many on, found in blocks.
constexpr std::size_t kParallelInsulatorEdges = 1024;
constexpr std::size_t kInsulatorEdgeBlock = 512;
// Parts of the cells per thread when the conductors' keys go into the cells side by side.
constexpr int kEntryPartsPerThread = 4;
// At most this many per-part counts (one per key and part) in the cell indices.
constexpr std::size_t kPartCountEntries = std::size_t(1) << 22;

// Parts for a walk over the cells that keeps a count per item in each part: one unless both
// the items and the cells are many, and never so many that the counts outgrow their bound.
int cell_parts(std::size_t items, bool many_items, std::size_t cells) {
  if (!many_items || cells < kParallelCells) return 1;
  return int(std::clamp<std::size_t>(kPartCountEntries / items, 1,
                                     std::size_t(std::max(1, omp_get_max_threads()))));
}

// Turns each part's count per key into where that part writes the key's next entry (a key's
// entries from part t after those of the parts before it), and sets start[key + 1] to the end
// of the key's entries; start[0] is where the first key begins.
void counts_to_places(std::vector<std::vector<std::uint32_t>>& counts, std::vector<std::uint32_t>& start,
                      std::size_t keys) {
  for (std::size_t g = 0; g < keys; ++g) {
    std::uint32_t place = start[g];
    for (std::vector<std::uint32_t>& count : counts) {
      const std::uint32_t n = count[g];
      count[g] = place;
      place += n;
    }
    start[g + 1] = place;
  }
}

double& at(Vec3& v, int a) { return a == 0 ? v.x : (a == 1 ? v.y : v.z); }
double at(const Vec3& v, int a) { return a == 0 ? v.x : (a == 1 ? v.y : v.z); }

Vec3 mul(const Vec3& a, const Vec3& b) { return Vec3(a.x * b.x, a.y * b.y, a.z * b.z); }

// int(std::floor(x)) for a finite x within the int range, without the library call.
int floorToInt(double x) {
  const int t = int(x);
  return double(t) > x ? t - 1 : t;
}

const Vec3& twin_origin(const kest_Halfedge& h) { return end_vertex(h).position; }

// Calls f with the first half-edge of the outer loop, then of every inner loop.
template <class F>
void for_each_loop(const KestGeometry::KestMesh& mesh, const kest_Face& face, F&& f) {
  if (face.halfedge != nullptr) f(*face.halfedge);
  if (!face.has_inner_loops()) return;
  const auto it = mesh.m_related_halfedges_2.find(face.id);
  if (it == mesh.m_related_halfedges_2.end()) return;
  for (const kest_Halfedge* h : it->second) {
    if (h != nullptr) f(*h);
  }
}

// Calls f with every half-edge of the loop starting at `first`; f returning true stops.
template <class F>
bool any_in_loop(const kest_Halfedge& first, F&& f) {
  const kest_Halfedge* h = &first;
  for (int step = 0; step < KestGeometry::kCompactLoopStepLimit && h != nullptr; ++step) {
    if (f(*h)) return true;
    h = h->next;
    if (h == &first) break;
  }
  return false;
}

// Sorted, each element once: what a std::set of the same elements iterates.
void sort_unique_elements(std::vector<ConductorElement>& out) {
  // Conductor, then element: one 64-bit comparison instead of two branches.
  const auto packed = [](const ConductorElement& e) {
    return (std::uint64_t(e.conductor) << 32) | e.element;
  };
  std::sort(out.begin(), out.end(),
            [&](const ConductorElement& a, const ConductorElement& b) { return packed(a) < packed(b); });
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

// Drops the keys from `from` on whose conductor is not in `among` (ascending).
void keep_conductors(std::vector<ConductorElement>& out, std::size_t from,
                     const std::vector<std::uint32_t>& among) {
  const auto listed = [&](const ConductorElement& e) {
    return std::binary_search(among.begin(), among.end(), e.conductor);
  };
  out.erase(std::remove_if(out.begin() + std::ptrdiff_t(from), out.end(),
                           [&](const ConductorElement& e) { return !listed(e); }),
            out.end());
}

// Per thread: a mark per numbered key, set to the search's generation once the key is taken.
struct SeenMarks {
  std::vector<std::uint32_t> mark;
  std::uint32_t generation = 0;
};

SeenMarks& next_search(SeenMarks& m, std::size_t size) {
  if (m.mark.size() < size) m.mark.resize(size, 0);
  if (++m.generation == 0) {
    std::fill(m.mark.begin(), m.mark.end(), 0);
    m.generation = 1;
  }
  return m;
}

SeenMarks& seen_marks(std::size_t size) {
  thread_local SeenMarks m;
  return next_search(m, size);
}

// Per thread, apart from the key marks: a mark per cell handed over in this search.
SeenMarks& cell_marks(std::size_t size) {
  thread_local SeenMarks m;
  return next_search(m, size);
}

// Per thread: a mark per cell, the search's generation when the cell was judged inside its
// region, the generation + 1 when judged outside; any other value, not judged yet.
struct CellJudgements {
  std::vector<std::uint32_t> mark;
  std::uint32_t generation = 0;
};

CellJudgements& cell_judgements(std::size_t size) {
  thread_local CellJudgements m;
  if (m.mark.size() < size) m.mark.resize(size, 0);
  m.generation += 2;
  if (m.generation < 2) {
    std::fill(m.mark.begin(), m.mark.end(), 0);
    m.generation = 2;
  }
  return m;
}

// Appends the keys of [from, to) not taken yet in this search. A key outside the numbering
// is appended every time; the caller's sort removes its copies.
template <class It>
void take_unseen(It from, It to, const std::vector<std::uint32_t>& offset, SeenMarks& seen,
                 std::vector<ConductorElement>& out) {
  const std::uint32_t g = seen.generation;
  // The keys come conductor by conductor: its numbering is looked up once per run.
  std::size_t run = std::size_t(-1);
  std::uint32_t base = 0, count = 0;
  for (It it = from; it != to; ++it) {
    const std::size_t c = it->conductor;
    if (c != run) {
      run = c;
      const bool numbered = c + 1 < offset.size();
      base = numbered ? offset[c] : 0;
      count = numbered ? offset[c + 1] - offset[c] : 0;
    }
    if (it->element < count) {
      std::uint32_t& m = seen.mark[base + it->element];
      if (m == g) continue;
      m = g;
    }
    out.push_back(*it);
  }
}

}  // namespace

// --- cells ---

void ClearanceVoxel::addEdgeElement(const VoxelData& base) {
  const auto& data = static_cast<const ClearanceVoxelData&>(base);
  if (data.conductor == -1) {
    insulatorEdges.insert(data.element);
  } else if (data.virtualNet == -1) {
    conductorEdges.insert({std::uint32_t(data.element), std::uint32_t(data.conductor)});
  } else {
    virtualNetEdges.insert({std::uint32_t(data.element), std::uint32_t(data.conductor),
                            std::uint32_t(data.virtualNet)});
  }
}

void ClearanceVoxel::addFaceElement(const VoxelData& base) {
  const auto& data = static_cast<const ClearanceVoxelData&>(base);
  if (data.virtualNet == -1) {
    conductorFaces.insert({std::uint32_t(data.element), std::uint32_t(data.conductor)});
  } else {
    virtualNetFaces.insert({std::uint32_t(data.element), std::uint32_t(data.conductor),
                            std::uint32_t(data.virtualNet)});
  }
}

std::optional<int> ClearanceVoxel::findElement(int kind, int conductor) const {
  if (kind == 0 || kind == 1) {
    const SortedKeys<ConductorElement>& s = kind == 0 ? conductorEdges : conductorFaces;
    if (s.empty()) return std::nullopt;
    if (conductor == -1) return int(s.begin()->conductor);
    for (const ConductorElement& e : s) {
      if (e.conductor == std::uint32_t(conductor)) return conductor;
    }
    return std::nullopt;
  }
  if (kind == 2) {
    if (insulatorEdges.empty()) return std::nullopt;
    if (conductor == -1) return *insulatorEdges.begin();
    if (insulatorEdges.count(conductor) != 0) return conductor;
  }
  return std::nullopt;
}

// --- grid ---

Voxelization::Voxelization(const Voxelization& o)
    : m_origin(o.m_origin),
      m_extent(o.m_extent),
      m_voxelSize(o.m_voxelSize),
      m_counts(o.m_counts),
      m_worldToGrid(o.m_worldToGrid),
      m_gridToWorld(o.m_gridToWorld) {}

void Voxelization::initialize(const KestMath::BoundingBox& box, std::uint32_t n) {
  Vec3 origin(box.xmin, box.ymin, box.zmin);
  Vec3 extent(box.xmax - box.xmin, box.ymax - box.ymin, box.zmax - box.zmin);
  if (!std::isfinite(extent.x) || !std::isfinite(extent.y) || !std::isfinite(extent.z) ||
      extent.x < 0.0 || extent.y < 0.0 || extent.z < 0.0 || n == 0) {
    return;
  }
  // A box without volume would give a cell size of 0 and endless counts: widen each flat
  // axis about its middle to a thousandth of the largest extent (1 mm for a point).
  const double largest = std::max({extent.x, extent.y, extent.z});
  const double minimum = largest > 0.0 ? largest * 1e-3 : 1.0;
  for (int a = 0; a < 3; ++a) {
    if (at(extent, a) < minimum) {
      at(origin, a) -= (minimum - at(extent, a)) * 0.5;
      at(extent, a) = minimum;
    }
  }

  const double cells = double(n * n * n);
  m_voxelSize = std::pow(extent.z * (extent.y * extent.x) / cells, 1.0 / 3.0);
  m_origin = origin - Vec3(m_voxelSize / 2, m_voxelSize / 2, m_voxelSize / 2);
  m_extent = extent + Vec3(m_voxelSize, m_voxelSize, m_voxelSize);
  for (int a = 0; a < 3; ++a) {
    m_counts[std::size_t(a)] = std::uint32_t(std::trunc(at(m_extent, a) / m_voxelSize)) + 1u;
    at(m_extent, a) = double(m_counts[std::size_t(a)]) * m_voxelSize;
    at(m_worldToGrid, a) = double(m_counts[std::size_t(a)]) / at(m_extent, a);
    at(m_gridToWorld, a) = at(m_extent, a) / double(m_counts[std::size_t(a)]);
  }
  const std::uint32_t total = m_counts[0] * m_counts[1] * m_counts[2];
  if (total == 0) return;
  appendVoxels(total);
}

void Voxelization::appendVoxels(std::size_t count) {
  voxels.reserve(voxels.size() + count);
  m_singleVoxels.reserve(m_singleVoxels.size() + count);
  for (std::size_t v = 0; v < count; ++v) {
    m_singleVoxels.push_back(createVoxel());
    voxels.push_back(m_singleVoxels.back().get());
  }
}

void Voxelization::reset() {
  std::vector<Voxel*>().swap(voxels);
  std::vector<std::unique_ptr<Voxel>>().swap(m_singleVoxels);
  m_origin = m_extent = m_worldToGrid = m_gridToWorld = Vec3(0, 0, 0);
  m_voxelSize = 0.0;
  m_counts = {0, 0, 0};
}

Voxel& Voxelization::voxel(int i, int j, int k) { return *voxels.at(linearIndex(i, j, k)); }

const Voxel& Voxelization::voxel(int i, int j, int k) const {
  return *voxels.at(linearIndex(i, j, k));
}

Vec3 Voxelization::toGrid(const Vec3& p) const { return mul(p - m_origin, m_worldToGrid); }

void Voxelization::indexRange(Vec3& minCorner, Vec3& maxCorner, IndexTriple& lo,
                              IndexTriple& hi) const {
  // As toGrid does.
  minCorner = mul(minCorner - m_origin, m_worldToGrid);
  maxCorner = mul(maxCorner - m_origin, m_worldToGrid);
  const double low[3] = {minCorner.x, minCorner.y, minCorner.z};
  const double high[3] = {maxCorner.x, maxCorner.y, maxCorner.z};
  for (std::size_t a = 0; a < 3; ++a) {
    const int count = int(m_counts[a]);
    // Far beyond the grid the floor is clamped before the conversion to int.
    // A NaN corner gives no range; it is never converted.
    const double big = double(count) + 1.0;
    int l = 0;
    int h = -1;
    if (!std::isnan(low[a]) && !std::isnan(high[a])) {
      l = floorToInt(std::clamp(low[a], -big, big));
      h = floorToInt(std::clamp(high[a], -big, big));
    }
    lo[a] = std::max(l, 0);
    hi[a] = h >= count ? count - 1 : h;
  }
}

void Voxelization::indexRangeAroundPoint(const Vec3& centre, double r, IndexTriple& lo,
                                         IndexTriple& hi) const {
  Vec3 a = centre - Vec3(r, r, r);
  Vec3 b = centre + Vec3(r, r, r);
  indexRange(a, b, lo, hi);
}

namespace {

// One axis of a slab test with what the cells share: the corners nearest and farthest along it.
struct SlabAxis {
  SlabAxis(const Vec3& a, double l, double h)
      : axis(a), lo(l), hi(h),
        below{a.x < 0.0 ? 1 : 0, a.y < 0.0 ? 1 : 0, a.z < 0.0 ? 1 : 0},
        above{a.x > 0.0 ? 1 : 0, a.y > 0.0 ? 1 : 0, a.z > 0.0 ? 1 : 0},
        finite(std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z)) {}
  Vec3 axis;
  double lo, hi;
  int below[3], above[3];
  bool finite;
};

inline bool cube_outside_slab(int i, int j, int k, const SlabAxis& a) {
  const double s = Vec3::dot(a.axis, Vec3(i, j, k));
  if (a.lo <= s && s <= a.hi) return false;
  const double f = s < a.lo ? a.lo : a.hi;
  const bool first = s - f >= 0.0;
  if (a.finite) {
    // The rounded dot product grows with each coordinate whose factor is positive, so the
    // corner farthest along the axis (or against it) decides for all eight.
    const int* d = first ? a.below : a.above;
    return (Vec3::dot(a.axis, Vec3(i + d[0], j + d[1], k + d[2])) - f > 0.0) == first;
  }
  for (int c = 1; c < 8; ++c) {
    const Vec3 corner(i + (c & 1), j + ((c >> 1) & 1), k + ((c >> 2) & 1));
    if ((Vec3::dot(a.axis, corner) - f > 0.0) != first) return false;
  }
  return true;
}

// The cells a search in front of one face side visits: the index box of the search box, less
// the cells wholly outside one of its three slabs.
struct FrontRegion {
  IndexTriple lo, hi;
  SlabAxis slabs[3];
  bool outsideSlabs(int i, int j, int k) const {
    for (int a = 0; a < 3; ++a) {
      if (cube_outside_slab(i, j, k, slabs[a])) return true;
    }
    return false;
  }
  bool contains(int i, int j, int k) const {
    return i >= lo[0] && i <= hi[0] && j >= lo[1] && j <= hi[1] && k >= lo[2] && k <= hi[2] &&
           !outsideSlabs(i, j, k);
  }
};

// In front of the face side with normal n along h: along h from r before its start to r past
// its end, r to either side, 0.001 behind to r in front.
FrontRegion front_region(const Voxelization& grid, const kest_Halfedge& h, const Vec3& n, double r) {
  const Vec3 s = h.origin->position;
  const Vec3 t = twin_origin(h);
  const Vec3 e = h.direction();
  const Vec3 b = Vec3::cross(e, n).normalized();
  const Vec3 start = s - r * e;
  const Vec3 end = t + r * e;
  KestMath::BoundingBox box;
  for (const Vec3& along : {start, end}) {
    for (const Vec3& side : {-r * b, r * b}) {
      for (const Vec3& front : {-0.001 * n, r * n}) box.extend(along + side + front);
    }
  }
  Vec3 lowCorner(box.xmin, box.ymin, box.zmin);
  Vec3 highCorner(box.xmax, box.ymax, box.zmax);
  IndexTriple lo, hi;
  grid.indexRange(lowCorner, highCorner, lo, hi);

  const Vec3 c1 = grid.toGrid(start - r * b - 0.001 * n);
  const Vec3 c2 = grid.toGrid(end + r * b + r * n);
  const auto slab = [&](const Vec3& axis) {
    const double u = Vec3::dot(axis, c1);
    const double w = Vec3::dot(axis, c2);
    return SlabAxis(axis, std::min(u, w), std::max(u, w));
  };
  return FrontRegion{lo, hi, {slab(n), slab(e), slab(b)}};
}

}  // namespace

bool Voxelization::cubeOutsideSlab(int i, int j, int k, const Vec3& axis, double lo, double hi) {
  return cube_outside_slab(i, j, k, SlabAxis(axis, lo, hi));
}

// --- clearance grid ---

namespace {

SpareStorage<ClearanceVoxels::Indices>& keptIndices() {
  static auto* const kept = new SpareStorage<ClearanceVoxels::Indices>;  // never destroyed
  return *kept;
}

}  // namespace

ClearanceVoxels::ClearanceVoxels(const KestGeometry::KestMesh& mesh, const MeshRayScene& scene)
    : m_mesh(&mesh), m_scene(&scene) {
  Indices kept = keptIndices().take();
  swapIndices(kept);
  clearIndices();
}

ClearanceVoxels::ClearanceVoxels(const ClearanceVoxels& other)
    : Voxelization(other), m_mesh(other.m_mesh), m_scene(other.m_scene) {
  ClearanceVoxels::appendVoxels(other.voxels.size());
  for (std::size_t i = 0; i < voxels.size(); ++i) {
    static_cast<ClearanceVoxel&>(*voxels[i]) = static_cast<const ClearanceVoxel&>(*other.voxels[i]);
  }
}

namespace {

// Cell blocks handed on from one grid to the next: a computation may run on other threads than
// the last, and a fresh block faults in its pages on the thread that sets the grid up while the
// others wait.
SpareStorage<ClearanceVoxels::Block>& keptBlocks() {
  static auto* const kept = new SpareStorage<ClearanceVoxels::Block>;  // never destroyed
  return *kept;
}

}  // namespace

ClearanceVoxels::~ClearanceVoxels() {
  keepBlocks();
  Indices kept;
  swapIndices(kept);
  keptIndices().give(std::move(kept));
}

void ClearanceVoxels::swapIndices(Indices& kept) {
  m_edgeOffset.swap(kept.edgeOffset);
  m_faceOffset.swap(kept.faceOffset);
  m_conductorCellStart.swap(kept.conductorCellStart);
  m_conductorCells.swap(kept.conductorCells);
  m_conductorCellRange.swap(kept.conductorCellRange);
  m_conductorFaceStart.swap(kept.conductorFaceStart);
  m_conductorEdgeStart.swap(kept.conductorEdgeStart);
  m_conductorFaces.swap(kept.conductorFaces);
  m_conductorEdges.swap(kept.conductorEdges);
  m_edgeCellStart.swap(kept.edgeCellStart);
  m_faceCellStart.swap(kept.faceCellStart);
  m_edgeCells.swap(kept.edgeCells);
  m_edgeCellLinear.swap(kept.edgeCellLinear);
  m_faceCells.swap(kept.faceCells);
  m_faceCellBox.swap(kept.faceCellBox);
}

void ClearanceVoxels::clearIndices() {
  m_edgeOffset.clear();
  m_faceOffset.clear();
  m_conductorCellStart.clear();
  m_conductorCells.clear();
  m_conductorCellRange.clear();
  m_conductorFaceStart.clear();
  m_conductorEdgeStart.clear();
  m_conductorFaces.clear();
  m_conductorEdges.clear();
  m_edgeCellStart.clear();
  m_faceCellStart.clear();
  m_edgeCells.clear();
  m_edgeCellLinear.clear();
  m_faceCells.clear();
  m_faceCellBox.clear();
}

void ClearanceVoxels::keepBlocks() {
  for (Block& block : m_blocks) keptBlocks().give(std::move(block));
  m_blocks.clear();
}

void ClearanceVoxels::appendVoxels(std::size_t count) {
  if (count == 0) return;
  Block block = keptBlocks().take();
  const bool kept = block.size >= count;
  if (!kept) {
    block.cells = std::make_unique<ClearanceVoxel[]>(count);
    block.size = count;
  }
  // Kept cells are emptied as new ones, their key storage staying; each cell on its own.
  const std::size_t first = voxels.size();
  voxels.resize(first + count);
  ClearanceVoxel* cells = block.cells.get();
  KestUtil::dynamic_for(std::ptrdiff_t(count), 1024, count >= kParallelCells, [&](std::ptrdiff_t i) {
    ClearanceVoxel& c = cells[i];
    if (kept) {
      c.conductorEdges.clear();
      c.conductorFaces.clear();
      c.virtualNetEdges.clear();
      c.virtualNetFaces.clear();
      c.insulatorEdges.clear();
    }
    voxels[first + std::size_t(i)] = &c;
  });
  m_blocks.push_back(std::move(block));
}

std::unique_ptr<Voxelization> ClearanceVoxels::clone() const {
  return std::make_unique<ClearanceVoxels>(*this);
}

std::unique_ptr<Voxel> ClearanceVoxels::createVoxel() const {
  return std::make_unique<ClearanceVoxel>();
}

void ClearanceVoxels::initialize(const KestMath::BoundingBox& box, std::uint32_t voxelsPerAxis) {
  m_cellsIndexed = false;
  m_elementCellsIndexed = false;
  Voxelization::initialize(box, voxelsPerAxis);
}

void ClearanceVoxels::reset() {
  m_cellsIndexed = false;
  m_elementCellsIndexed = false;
  clearIndices();
  Voxelization::reset();
  keepBlocks();
}

bool ClearanceVoxels::indexConductorElementCells() {
  m_elementCellsIndexed = false;
  const int ni = int(m_counts[0]), nj = int(m_counts[1]), nk = int(m_counts[2]);
  // start[g + 1] counts the cells of key g, then becomes the prefix sum; false for a key
  // outside the numbering. The cells are shared out in runs of the visiting order (ascending
  // linear index): each part counts its keys on its own, and a key's cells from part t come
  // after those from the parts before it, so the lists keep the visiting order.
  const std::size_t cellCount = std::size_t(ni) * std::size_t(nj) * std::size_t(nk);
  const auto index = [&](auto member, const std::vector<std::uint32_t>& offset,
                         std::vector<std::uint32_t>& start, std::vector<IndexTriple>& cells) {
    start.assign(offset.empty() ? 1 : std::size_t(offset.back()) + 1, 0);
    cells.clear();
    const auto number = [&](const ConductorElement& key, std::uint32_t& g) {
      if (std::size_t(key.conductor) + 1 >= offset.size()) return false;
      if (key.element >= offset[key.conductor + 1] - offset[key.conductor]) return false;
      g = offset[key.conductor] + key.element;
      return true;
    };
    const std::size_t keys = start.size() - 1;
    // Each part holds a count per key: their number is bounded so the counts stay small.
    const int parts = cell_parts(keys, keys >= kParallelKeys, cellCount);
    const auto walk = [&](int t, auto&& f) {
      const auto [from, to] = KestUtil::chunk_range(cellCount, std::size_t(parts), std::size_t(t));
      for (std::size_t l = from; l < to; ++l) {
        const int i = int(l % std::size_t(ni));
        const int j = int((l / std::size_t(ni)) % std::size_t(nj));
        const int k = int(l / std::size_t(ni) / std::size_t(nj));
        for (const ConductorElement& key : cellAt(i, j, k).*member) {
          if (!f(key, i, j, k)) return false;
        }
      }
      return true;
    };
    // counts[t][g]: the cells of key g in part t; then where part t writes key g's next cell.
    std::vector<std::vector<std::uint32_t>> counts(static_cast<std::size_t>(parts));
    std::atomic<bool> numbered{true};
#pragma omp parallel for schedule(static, 1) num_threads(parts) if (parts > 1)
    for (int t = 0; t < parts; ++t) {
      std::vector<std::uint32_t>& count = counts[std::size_t(t)];
      count.assign(keys, 0);
      const bool ok = walk(t, [&](const ConductorElement& key, int, int, int) {
        std::uint32_t g = 0;
        if (!number(key, g)) return false;
        ++count[g];
        return true;
      });
      if (!ok) numbered.store(false, std::memory_order_relaxed);
    }
    if (!numbered.load()) return false;
    counts_to_places(counts, start, keys);
    cells.resize(start.back());
#pragma omp parallel for schedule(static, 1) num_threads(parts) if (parts > 1)
    for (int t = 0; t < parts; ++t) {
      std::vector<std::uint32_t>& fill = counts[std::size_t(t)];
      walk(t, [&](const ConductorElement& key, int i, int j, int k) {
        std::uint32_t g = 0;
        number(key, g);
        cells[fill[g]++] = {i, j, k};
        return true;
      });
    }
    return true;
  };
  if (voxels.empty()) return false;
  if (!index(&ClearanceVoxel::conductorEdges, m_edgeOffset, m_edgeCellStart, m_edgeCells) ||
      !index(&ClearanceVoxel::conductorFaces, m_faceOffset, m_faceCellStart, m_faceCells)) {
    m_edgeCellStart.clear();
    m_edgeCells.clear();
    m_edgeCellLinear.clear();
    m_faceCellStart.clear();
    m_faceCells.clear();
    m_faceCellBox.clear();
    return false;
  }
  m_edgeCellLinear.resize(m_edgeCells.size());
  for (std::size_t q = 0; q < m_edgeCells.size(); ++q) {
    const IndexTriple& x = m_edgeCells[q];
    m_edgeCellLinear[q] = std::uint32_t(linearIndex(x[0], x[1], x[2]));
  }
  // A key lists a cell once (the keys of a cell are distinct): as many cells as the span
  // holds fill it.
  m_faceCellBox.assign(m_faceCellStart.size() - 1, {0, 0, 0, -1, -1, -1});
  const std::ptrdiff_t faceKeys = std::ptrdiff_t(m_faceCellStart.size() - 1);
#pragma omp parallel for schedule(dynamic, 256) if (faceKeys >= std::ptrdiff_t(kParallelEntries))
  for (std::ptrdiff_t gi = 0; gi < faceKeys; ++gi) {
    const std::size_t g = std::size_t(gi);
    const std::uint32_t from = m_faceCellStart[g], to = m_faceCellStart[g + 1];
    if (from == to) continue;
    std::array<int, 6> box{ni, nj, nk, -1, -1, -1};
    for (std::uint32_t q = from; q < to; ++q) {
      for (std::size_t a = 0; a < 3; ++a) {
        box[a] = std::min(box[a], m_faceCells[q][a]);
        box[a + 3] = std::max(box[a + 3], m_faceCells[q][a]);
      }
    }
    const std::uint64_t volume = std::uint64_t(box[3] - box[0] + 1) * std::uint64_t(box[4] - box[1] + 1) *
                                 std::uint64_t(box[5] - box[2] + 1);
    if (volume == to - from) m_faceCellBox[g] = box;
  }
  m_elementCellsIndexed = true;
  return true;
}

void ClearanceVoxels::indexConductorCells() {
  m_cellsIndexed = false;
  m_conductorCellStart.clear();
  m_conductorCells.clear();
  std::uint32_t conductors = 0;
  for (const auto& v : voxels) {
    const auto& c = static_cast<const ClearanceVoxel&>(*v);
    if (!c.conductorEdges.empty()) conductors = std::max(conductors, c.conductorEdges.back().conductor + 1);
    if (!c.conductorFaces.empty()) conductors = std::max(conductors, c.conductorFaces.back().conductor + 1);
  }
  if (conductors == 0 || conductors == 0xFFFFFFFFu) return;
  const int ni = int(m_counts[0]), nj = int(m_counts[1]), nk = int(m_counts[2]);
  // Calls f(conductor, linear index) once per conductor with keys in a cell, for the cells of
  // part t of `parts` (equal runs of the visiting order: i, then j, then k innermost).
  const std::size_t cellCount = std::size_t(ni) * std::size_t(nj) * std::size_t(nk);
  const int parts = cell_parts(conductors, conductors >= std::uint32_t(kParallelConductors), cellCount);
  const auto each = [&](int t, auto&& f) {
    const auto [from, to] = KestUtil::chunk_range(cellCount, std::size_t(parts), std::size_t(t));
    for (std::size_t n = from; n < to; ++n) {
      const int k = int(n % std::size_t(nk));
      const int j = int((n / std::size_t(nk)) % std::size_t(nj));
      const int i = int(n / std::size_t(nk) / std::size_t(nj));
      const std::size_t l = linearIndex(i, j, k);
      const ClearanceVoxel& c = cellAt(i, j, k);
      auto e = c.conductorEdges.begin();
      auto g = c.conductorFaces.begin();
      // Both runs are ordered by conductor: merge them, each conductor once.
      while (e != c.conductorEdges.end() || g != c.conductorFaces.end()) {
        std::uint32_t next = 0xFFFFFFFFu;
        if (e != c.conductorEdges.end()) next = e->conductor;
        if (g != c.conductorFaces.end()) next = std::min(next, g->conductor);
        f(next, std::uint32_t(l));
        while (e != c.conductorEdges.end() && e->conductor == next) ++e;
        while (g != c.conductorFaces.end() && g->conductor == next) ++g;
      }
    }
  };
  // counts[t][c]: the cells of conductor c in part t; then where part t writes c's next cell.
  // A conductor's cells from part t come after those from the parts before it, in visiting order.
  std::vector<std::vector<std::uint32_t>> counts(static_cast<std::size_t>(parts));
#pragma omp parallel for schedule(static, 1) num_threads(parts) if (parts > 1)
  for (int t = 0; t < parts; ++t) {
    std::vector<std::uint32_t>& count = counts[std::size_t(t)];
    count.assign(conductors, 0);
    each(t, [&](std::uint32_t c, std::uint32_t) { ++count[c]; });
  }
  m_conductorCellStart.assign(std::size_t(conductors) + 1, 0);
  counts_to_places(counts, m_conductorCellStart, conductors);
  m_conductorCells.resize(m_conductorCellStart.back());
#pragma omp parallel for schedule(static, 1) num_threads(parts) if (parts > 1)
  for (int t = 0; t < parts; ++t) {
    std::vector<std::uint32_t>& fill = counts[std::size_t(t)];
    each(t, [&](std::uint32_t c, std::uint32_t l) { m_conductorCells[fill[c]++] = l; });
  }

  // Each conductor's span of cells and its distinct elements over all of them, each conductor
  // on its own, then laid out one after the other.
  m_conductorCellRange.assign(conductors, {ni, nj, nk, -1, -1, -1});
  m_conductorFaceStart.assign(std::size_t(conductors) + 1, 0);
  m_conductorEdgeStart.assign(std::size_t(conductors) + 1, 0);
  m_conductorFaces.clear();
  m_conductorEdges.clear();
  std::vector<std::vector<int>> facesOf(conductors), edgesOf(conductors);
#pragma omp parallel for schedule(dynamic, 16) if (conductors >= std::uint32_t(kParallelConductors))
  for (std::uint32_t c = 0; c < conductors; ++c) {
    std::vector<int>& faces = facesOf[c];
    std::vector<int>& edges = edgesOf[c];
    std::array<int, 6>& range = m_conductorCellRange[c];
    const ConductorElement first{0, c};
    for (std::uint32_t n = m_conductorCellStart[c]; n < m_conductorCellStart[std::size_t(c) + 1]; ++n) {
      const std::uint32_t l = m_conductorCells[n];
      const int at[3] = {int(l % m_counts[0]), int((l / m_counts[0]) % m_counts[1]),
                         int(l / m_counts[0] / m_counts[1])};
      for (int a = 0; a < 3; ++a) {
        range[std::size_t(a)] = std::min(range[std::size_t(a)], at[a]);
        range[std::size_t(a) + 3] = std::max(range[std::size_t(a) + 3], at[a]);
      }
      const ClearanceVoxel& v = cellAt(at[0], at[1], at[2]);
      for (auto it = v.conductorFaces.lower_bound(first); it != v.conductorFaces.end() && it->conductor == c; ++it) {
        faces.push_back(int(it->element));
      }
      for (auto it = v.conductorEdges.lower_bound(first); it != v.conductorEdges.end() && it->conductor == c; ++it) {
        edges.push_back(int(it->element));
      }
    }
    for (std::vector<int>* list : {&faces, &edges}) {
      std::sort(list->begin(), list->end());
      list->erase(std::unique(list->begin(), list->end()), list->end());
    }
  }
  for (std::uint32_t c = 0; c < conductors; ++c) {
    m_conductorFaceStart[std::size_t(c) + 1] = m_conductorFaceStart[c] + std::uint32_t(facesOf[c].size());
    m_conductorEdgeStart[std::size_t(c) + 1] = m_conductorEdgeStart[c] + std::uint32_t(edgesOf[c].size());
  }
  m_conductorFaces.resize(m_conductorFaceStart.back());
  m_conductorEdges.resize(m_conductorEdgeStart.back());
  for (std::uint32_t c = 0; c < conductors; ++c) {
    std::copy(facesOf[c].begin(), facesOf[c].end(), m_conductorFaces.begin() + m_conductorFaceStart[c]);
    std::copy(edgesOf[c].begin(), edgesOf[c].end(), m_conductorEdges.begin() + m_conductorEdgeStart[c]);
  }
  m_cellsIndexed = true;
}

void ClearanceVoxels::addFace(const kest_Face& face, const ClearanceVoxelData& data) {
  m_cellsIndexed = false;
  m_elementCellsIndexed = false;
  visitFaceCells(face, [&](int i, int j, int k) { voxel(i, j, k).addFaceElement(data); });
}

template <class F>
void ClearanceVoxels::visitFaceCells(const kest_Face& face, F&& f) const {
  if (face.halfedge == nullptr || voxels.empty()) return;
  KestMath::BoundingBox box;
  any_in_loop(*face.halfedge, [&](const kest_Halfedge& h) {
    box.extend(h.origin->position);
    return false;
  });
  Vec3 lowCorner(box.xmin, box.ymin, box.zmin);
  Vec3 highCorner(box.xmax, box.ymax, box.zmax);
  IndexTriple lo, hi;
  indexRange(lowCorner, highCorner, lo, hi);

  const Vec3& n = face.normal;
  const Vec3& w0 = face.halfedge->origin->position;
  const double d = Vec3::dot(n, toGrid(w0));
  const auto plane = [&](double x, double y, double z) { return Vec3::dot(n, Vec3(x, y, z)) - d; };

  // The cells of the loop vertices, gathered when a cell first needs them, for a face without
  // inner loops and with at most kGathered vertices; other faces walk their loops per cell.
  constexpr int kGathered = 8;
  int vertexCells[kGathered][3];
  int gathered = -1;  // -1 not yet, -2 walk the loops
  const auto gather = [&] {
    gathered = 0;
    if (face.has_inner_loops()) {
      gathered = -2;
      return;
    }
    any_in_loop(*face.halfedge, [&](const kest_Halfedge& h) {
      if (gathered == kGathered) {
        gathered = -2;
        return true;
      }
      const Vec3 g = toGrid(h.origin->position);
      int* const c = vertexCells[gathered++];
      c[0] = int(std::floor(g.x));
      c[1] = int(std::floor(g.y));
      c[2] = int(std::floor(g.z));
      return false;
    });
  };

  for (int i = lo[0]; i <= hi[0]; ++i) {
    for (int j = lo[1]; j <= hi[1]; ++j) {
      for (int k = lo[2]; k <= hi[2]; ++k) {
        // a. the plane misses the cube
        const bool first = plane(i, j, k) >= 0.0;
        bool crosses = false;
        for (int c = 1; c < 8 && !crosses; ++c) {
          crosses = (plane(i + (c & 1), j + ((c >> 1) & 1), k + ((c >> 2) & 1)) > 0.0) != first;
        }
        if (!crosses) continue;

        bool enter = false;
        // b. a loop vertex in the cell
        if (gathered == -1) gather();
        if (gathered >= 0) {
          for (int v = 0; v < gathered && !enter; ++v) {
            enter = vertexCells[v][0] == i && vertexCells[v][1] == j && vertexCells[v][2] == k;
          }
        } else {
          for_each_loop(*m_mesh, face, [&](const kest_Halfedge& start) {
            if (enter) return;
            enter = any_in_loop(start, [&](const kest_Halfedge& h) {
              const Vec3 g = toGrid(h.origin->position);
              return int(std::floor(g.x)) == i && int(std::floor(g.y)) == j &&
                     int(std::floor(g.z)) == k;
            });
          });
        }
        // c. a loop edge through the cell's box
        const Vec3 cmin = m_origin + mul(Vec3(i, j, k), m_gridToWorld);
        if (!enter) {
          KestMath::BoundingBox cellBox;
          const Vec3 cmax = m_origin + mul(Vec3(i + 1, j + 1, k + 1), m_gridToWorld);
          cellBox.extend(cmin);
          cellBox.extend(cmax);
          for_each_loop(*m_mesh, face, [&](const kest_Halfedge& start) {
            if (enter) return;
            enter = any_in_loop(start, [&](const kest_Halfedge& h) {
              return h.next != nullptr &&
                     cellBox.intersects_segment(h.origin->position, h.next->origin->position, 1e-4);
            });
          });
        }
        // d. a cell edge pierces the face
        for (int m = 0; m < 3 && !enter; ++m) {
          const int a1 = m == 0 ? 1 : 0;
          const int a2 = m == 2 ? 1 : 2;
          const double nm = at(n, m);
          if (std::fabs(nm) < 1e-4) continue;
          for (int q = 0; q < 4 && !enter; ++q) {
            Vec3 s = cmin;
            if (q & 1) at(s, a1) += at(m_gridToWorld, a1);
            if (q & 2) at(s, a2) += at(m_gridToWorld, a2);
            const double t = Vec3::dot(w0 - s, n) / nm;
            if (t < 0.0 || t > at(m_gridToWorld, m)) continue;
            Vec3 p = s;
            at(p, m) += t;
            enter = m_scene->is_on_surface(p, face, 0.01);
          }
        }
        if (enter) f(i, j, k);
      }
    }
  }
}

void ClearanceVoxels::addEdge(const kest_Halfedge& h, const ClearanceVoxelData& data) {
  addSegment(h.origin->position, twin_origin(h), data);
}

void ClearanceVoxels::addSegment(const Vec3& a, const Vec3& b, const ClearanceVoxelData& data) {
  m_cellsIndexed = false;
  m_elementCellsIndexed = false;
  visitSegmentCells(a, b, [&](int i, int j, int k) { voxel(i, j, k).addEdgeElement(data); });
}

template <class F>
void ClearanceVoxels::visitSegmentCells(const Vec3& a, const Vec3& b, F&& f) const {
  if (voxels.empty()) return;
  const Vec3 p0 = toGrid(a);
  const Vec3 p1 = toGrid(b);
  Vec3 dir = p1 - p0;
  const double len = dir.length();
  for (int ax = 0; ax < 3; ++ax) {
    double& c = at(dir, ax);
    if (std::fabs(c) < 1e-20) c = c < 0.0 ? -1e-20 : 1e-20;
  }
  dir.normalize();

  double tmin[3], tmax[3];
  for (int ax = 0; ax < 3; ++ax) {
    const double t0 = (0.0 - at(p0, ax)) / at(dir, ax);
    const double t1 = (double(m_counts[std::size_t(ax)]) - at(p0, ax)) / at(dir, ax);
    tmin[ax] = std::min(t0, t1);
    tmax[ax] = std::max(t0, t1);
  }
  const double tEnter = std::max({0.0, tmin[0], tmin[1], tmin[2]});
  const double tExit = std::min({len, tmax[0], tmax[1], tmax[2]});
  if (!(tExit > tEnter)) return;

  Vec3 p = p0 + tEnter * dir;
  int entry;
  if (tmin[0] <= tmin[1]) {
    entry = tmin[1] <= tmin[2] ? 2 : 1;
  } else {
    entry = tmin[0] <= tmin[2] ? 2 : 0;
  }
  if (tmin[entry] < 0.0) entry = -1;

  int v[3];
  for (int ax = 0; ax < 3; ++ax) {
    if (ax == entry) {
      const long idx = std::lround(at(p, ax));
      if (at(dir, ax) >= 0.0) {
        v[ax] = int(idx);
        if (at(p, ax) < double(idx)) at(p, ax) = double(idx) + 1e-20;
      } else {
        v[ax] = int(idx) - 1;
        if (!(at(p, ax) < double(idx))) at(p, ax) = double(idx) - 1e-20;
      }
    } else {
      v[ax] = int(std::floor(at(p, ax)));
    }
    // A start on the grid's upper face (or a rounding step past either face) stays inside.
    v[ax] = std::clamp(v[ax], 0, int(m_counts[std::size_t(ax)]) - 1);
  }

  int step[3];
  double tMax[3], tDelta[3];
  for (int ax = 0; ax < 3; ++ax) {
    const double da = at(dir, ax);
    step[ax] = da > 0.0 ? 1 : -1;
    tMax[ax] = std::max((v[ax] - at(p, ax)) / da, (v[ax] + 1 - at(p, ax)) / da);
    tDelta[ax] = std::fabs(1.0 / da);
  }
  const double remaining = tExit - tEnter;
  for (;;) {
    f(v[0], v[1], v[2]);
    int ax;
    if (tMax[1] <= tMax[0] && tMax[1] < tMax[2]) {
      ax = 1;
    } else if (tMax[0] < tMax[1] && tMax[0] < tMax[2]) {
      ax = 0;
    } else {
      ax = 2;
    }
    if (remaining < tMax[ax]) break;
    v[ax] += step[ax];
    if (v[ax] == -1 || v[ax] == int(m_counts[std::size_t(ax)])) break;
    tMax[ax] += tDelta[ax];
  }
}

void ClearanceVoxels::initializeConductors(const std::vector<ConductorNode>& nodes,
                                           const std::vector<bool>& selected) {
  m_cellsIndexed = false;
  m_elementCellsIndexed = false;
  m_edgeOffset.assign(nodes.size() + 1, 0);
  m_faceOffset.assign(nodes.size() + 1, 0);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    m_edgeOffset[i + 1] = m_edgeOffset[i] + std::uint32_t(nodes[i].edges.size());
    m_faceOffset[i + 1] = m_faceOffset[i] + std::uint32_t(nodes[i].faces.size());
  }
  if (voxels.empty()) return;
  // The cells of each conductor's elements are found side by side (a failure, such as running
  // out of memory, leaves after the loop); the keys then go into the cells conductor after
  // conductor, faces before edges, as one walk over them would put them.
  const int count = int(std::min(nodes.size(), selected.size()));
  std::vector<std::vector<CellEntry>>& entries = m_conductorEntries;
  if (entries.size() < std::size_t(count)) entries.resize(std::size_t(count));
  KestUtil::dynamic_for_rethrowing(count, 4, count >= kParallelConductors, [&](int i) {
    std::vector<CellEntry>& list = entries[std::size_t(i)];
    list.clear();
    if (!selected[std::size_t(i)]) return;
    const ConductorNode& node = nodes[std::size_t(i)];
    // Virtual-net faces are flat triangles whatever surface they cover: all of them join now,
    // so that the virtual-net stages, which run before the finalisation, find them.
    const bool virtualNets = !node.element_ranges.empty();
    for (std::uint32_t j = 0; j < node.faces.size(); ++j) {
      const kest_Face& f = *node.faces[j];
      if (f.type != KestGeometry::Plane && !virtualNets) continue;
      const std::int32_t net = node.virtualNetOfFace(j);
      visitFaceCells(f, [&](int x, int y, int z) {
        list.push_back({std::uint32_t(linearIndex(x, y, z)), j, net, true});
      });
    }
    for (std::uint32_t j = 0; j < node.edges.size(); ++j) {
      const kest_Halfedge& h = *node.edges[j].halfedge;
      const std::int32_t net = node.virtualNetOfEdge(j);
      visitSegmentCells(h.origin->position, twin_origin(h), [&](int x, int y, int z) {
        list.push_back({std::uint32_t(linearIndex(x, y, z)), j, net, false});
      });
    }
  });
  // Each part of the cells takes its keys from the whole walk in turn: a cell gets its keys in
  // the walk's order, whichever thread fills it.
  std::size_t total = 0;
  for (int i = 0; i < count; ++i) total += entries[std::size_t(i)].size();
  const int threads = count >= kParallelConductors && total >= kParallelEntries && KestUtil::parallel_region_has_team()
                          ? omp_get_max_threads()
                          : 1;
  const int parts = threads > 1 ? kEntryPartsPerThread * threads : 1;
  const std::size_t cells = voxels.size();
  KestUtil::dynamic_for_rethrowing(parts, 1, parts > 1, [&](int t) {
    const auto [from, to] = KestUtil::chunk_range(cells, std::size_t(parts), std::size_t(t));
    for (int i = 0; i < count; ++i) {
      for (const CellEntry& e : entries[std::size_t(i)]) {
        if (e.cell < from || e.cell >= to) continue;
        auto& cell = static_cast<ClearanceVoxel&>(*voxels[e.cell]);
        const ClearanceVoxelData data(int(e.element), i, e.virtualNet);
        if (e.face) {
          cell.addFaceElement(data);
        } else {
          cell.addEdgeElement(data);
        }
      }
    }
  });
}

void ClearanceVoxels::finalizeConductors(const std::vector<bool>& withVirtualNets,
                                         const std::vector<ConductorNode>& nodes) {
  m_cellsIndexed = false;
  m_elementCellsIndexed = false;
  // The keys of the conductors left out: those with virtual nets leave the virtual-net keys,
  // the others the conductor keys. The cells hold sorted sets, so one pass per cell over all
  // of them leaves what one pass per conductor would, and the cells go side by side.
  constexpr char kKeep = 0, kConductorKeys = 1, kVirtualNetKeys = 2;
  std::vector<char> leaving(nodes.size(), kKeep);
  bool any = false;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].generation != 0) continue;
    leaving[i] = i < withVirtualNets.size() && withVirtualNets[i] ? kVirtualNetKeys : kConductorKeys;
    any = true;
  }
  if (any) {
    const auto drop = [&leaving](auto& keys, char kind) {
      keys.remove_if([&leaving, kind](const auto& key) {
        return key.conductor < leaving.size() && leaving[key.conductor] == kind;
      });
    };
    const std::int64_t cells = std::int64_t(voxels.size());
    KestUtil::dynamic_for(cells, 256, cells >= 4096, [&](std::int64_t l) {
      auto& cell = static_cast<ClearanceVoxel&>(*voxels[std::size_t(l)]);
      drop(cell.conductorEdges, kConductorKeys);
      drop(cell.conductorFaces, kConductorKeys);
      drop(cell.virtualNetEdges, kVirtualNetKeys);
      drop(cell.virtualNetFaces, kVirtualNetKeys);
    });
  }
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const ConductorNode& node = nodes[i];
    if (node.generation == 0) continue;
    for (std::uint32_t j = 0; j < node.faces.size(); ++j) {
      const kest_Face& f = *node.faces[j];
      if (f.type == KestGeometry::Plane) continue;
      addFace(f, ClearanceVoxelData(int(j), int(i), node.virtualNetOfFace(j)));
    }
  }
}

void ClearanceVoxels::addInsulatorEdges(const std::vector<EdgeGroup>& edgeGroups) {
  const std::size_t count = edgeGroups.size();
  if (voxels.empty() || count < kParallelInsulatorEdges || !KestUtil::parallel_region_has_team()) {
    for (std::size_t i = 0; i < count; ++i) {
      if (edgeGroups[i].edge == nullptr) continue;
      addEdge(*edgeGroups[i].edge, ClearanceVoxelData(int(i), -1, -1));
    }
    return;
  }
  m_cellsIndexed = false;
  m_elementCellsIndexed = false;
  // The cells of each block of groups are found side by side; each part of the cells then takes
  // its keys from the blocks in turn, so that a cell gets its groups in order, whichever thread
  // fills it.
  const std::size_t blocks = (count + kInsulatorEdgeBlock - 1) / kInsulatorEdgeBlock;
  std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> entries(blocks);  // cell, group
  KestUtil::dynamic_for_rethrowing(std::ptrdiff_t(blocks), 1, true, [&](std::ptrdiff_t b) {
    auto& list = entries[std::size_t(b)];
    const std::size_t end = std::min(count, (std::size_t(b) + 1) * kInsulatorEdgeBlock);
    for (std::size_t g = std::size_t(b) * kInsulatorEdgeBlock; g < end; ++g) {
      const kest_Halfedge* h = edgeGroups[g].edge;
      if (h == nullptr) continue;
      visitSegmentCells(h->origin->position, twin_origin(*h), [&](int i, int j, int k) {
        list.emplace_back(std::uint32_t(linearIndex(i, j, k)), std::uint32_t(g));
      });
    }
  });
  const int parts = kEntryPartsPerThread * omp_get_max_threads();
  const std::size_t cells = voxels.size();
  KestUtil::dynamic_for_rethrowing(parts, 1, true, [&](int t) {
    const auto [from, to] = KestUtil::chunk_range(cells, std::size_t(parts), std::size_t(t));
    for (const auto& list : entries) {
      for (const auto& [cell, g] : list) {
        if (cell < from || cell >= to) continue;
        static_cast<ClearanceVoxel&>(*voxels[cell]).addEdgeElement(ClearanceVoxelData(int(g), -1, -1));
      }
    }
  });
}

// --- neighbourhoods ---

template <class Want, class F>
void ClearanceVoxels::visitInFrontOfFace(const kest_Halfedge& h, const Vec3& n, double r, Want&& want,
                                         F&& f) const {
  if (voxels.empty()) return;
  const FrontRegion region = front_region(*this, h, n, r);
  const IndexTriple& lo = region.lo;
  const IndexTriple& hi = region.hi;
  for (int i = lo[0]; i <= hi[0]; ++i) {
    for (int j = lo[1]; j <= hi[1]; ++j) {
      for (int k = lo[2]; k <= hi[2]; ++k) {
        const std::size_t l = linearIndex(i, j, k);
        const ClearanceVoxel& v = static_cast<const ClearanceVoxel&>(*voxels[l]);
        // A cell without the keys the caller reads is passed over before the slab tests.
        if constexpr (std::is_invocable_v<Want&, const ClearanceVoxel&, std::size_t>) {
          if (!want(v, l)) continue;
        } else {
          if (!want(v)) continue;
        }
        if (region.outsideSlabs(i, j, k)) continue;
        if constexpr (std::is_invocable_v<F&, const ClearanceVoxel&, std::size_t>) {
          f(v, l);
        } else {
          f(v);
        }
      }
    }
  }
}

template <class Want, class F>
void ClearanceVoxels::visitAroundEdge(const kest_Halfedge& h, double r, Want&& want, F&& f) const {
  visitInFrontOfFace(h, h.face->normal, r, want, f);
  const kest_Face& other = *h.twin->face;
  if (h.face->net_index() == other.net_index()) {
    visitInFrontOfFace(h, other.normal, r, want, f);
  } else {
    visitInFrontOfFace(h, -h.face->normal, r, want, f);
  }
}

template <class Want, class F>
void ClearanceVoxels::visitAroundEdgeOnce(const kest_Halfedge& h, double r, Want&& want, F&& f) const {
  const Vec3& n = h.face->normal;
  const kest_Face& other = *h.twin->face;
  const Vec3 second = h.face->net_index() == other.net_index() ? other.normal : -n;
  // The same normal gives the same box (two faces of one plane).
  if (second.x == n.x && second.y == n.y && second.z == n.z) {
    visitInFrontOfFace(h, n, r, want, f);
    return;
  }
  SeenMarks& cells = cell_marks(voxels.size());
  const std::uint32_t g = cells.generation;
  visitInFrontOfFace(h, n, r, want, [&](const ClearanceVoxel& v, std::size_t l) {
    cells.mark[l] = g;
    f(v);
  });
  visitInFrontOfFace(
      h, second, r, [&](const ClearanceVoxel& v, std::size_t l) { return cells.mark[l] != g && want(v); },
      f);
}

namespace {
constexpr auto kEveryCell = [](const ClearanceVoxel&) { return true; };
}  // namespace

void ClearanceVoxels::visitVoxelsInFrontOfFace(const kest_Halfedge& h, const Vec3& n, double r,
                                               const Visitor& visitor) const {
  visitInFrontOfFace(h, n, r, kEveryCell, visitor);
}

void ClearanceVoxels::visitVoxelsAroundEdge(const kest_Halfedge& h, double r,
                                            const Visitor& visitor) const {
  visitAroundEdge(h, r, kEveryCell, visitor);
}

void ClearanceVoxels::collectConductorEdgesAroundConductorEdge(std::set<ConductorElement>& out,
                                                               const kest_Halfedge& h,
                                                               std::uint32_t c, double r) const {
  const auto above = [c](const ClearanceVoxel& v) {
    return !v.conductorEdges.empty() && v.conductorEdges.back().conductor > c;
  };
  visitAroundEdgeOnce(h, r, above, [&](const ClearanceVoxel& v) {
    for (const ConductorElement& e : v.conductorEdges) {
      if (e.conductor > c) out.insert(e);
    }
  });
}

void ClearanceVoxels::collectConductorEdgesAroundConductorEdge(std::vector<ConductorElement>& out,
                                                               const kest_Halfedge& h,
                                                               std::uint32_t c, double r) const {
  // Ordered by conductor first: the keys above c are the tail from (0, c + 1); no key lies
  // above the largest conductor number.
  const ConductorElement above{0, c + 1};
  const auto any = [c](const ClearanceVoxel& v) {
    return !v.conductorEdges.empty() && v.conductorEdges.back().conductor > c;
  };
  SeenMarks& seen = seen_marks(m_edgeOffset.empty() ? 0 : m_edgeOffset.back());
  visitAroundEdgeOnce(h, r, any, [&](const ClearanceVoxel& v) {
    take_unseen(v.conductorEdges.lower_bound(above), v.conductorEdges.end(), m_edgeOffset, seen, out);
  });
  sort_unique_elements(out);
}

void ClearanceVoxels::collectConductorEdgesAroundConductorEdge(std::vector<ConductorElement>& out,
                                                               const kest_Halfedge& h,
                                                               std::uint32_t c, double r,
                                                               const std::vector<std::uint32_t>& among,
                                                               KeyTest passedOver) const {
  if (!m_elementCellsIndexed) {
    const std::size_t from = out.size();
    collectConductorEdgesAroundConductorEdge(out, h, c, r);
    keep_conductors(out, from, among);
    return;
  }
  if (voxels.empty()) return;
  // The cells visitAroundEdgeOnce hands over: in front of h's face, or of the second side. A
  // cell that holds a key above c is never passed over for want of keys.
  const Vec3& n = h.face->normal;
  const kest_Face& other = *h.twin->face;
  const Vec3 second = h.face->net_index() == other.net_index() ? other.normal : -n;
  const bool once = second.x == n.x && second.y == n.y && second.z == n.z;
  const FrontRegion first = front_region(*this, h, n, r);
  const FrontRegion then = once ? first : front_region(*this, h, second, r);
  // Neighbouring keys share cells: each cell met is judged once per search and marked.
  IndexTriple lo = first.lo, hi = first.hi;
  for (int a = 0; a < 3; ++a) {
    lo[std::size_t(a)] = std::min(lo[std::size_t(a)], then.lo[std::size_t(a)]);
    hi[std::size_t(a)] = std::max(hi[std::size_t(a)], then.hi[std::size_t(a)]);
  }
  if (lo[0] > hi[0] || lo[1] > hi[1] || lo[2] > hi[2]) return;
  CellJudgements& judgements = cell_judgements(voxels.size());
  std::uint32_t* const mark = judgements.mark.data();
  const std::uint32_t inside = judgements.generation;
  const IndexTriple* const cells = m_edgeCells.data();
  const std::uint32_t* const linear = m_edgeCellLinear.data();
  const std::uint32_t* const cellStart = m_edgeCellStart.data();
  const std::uint32_t* const offset = m_edgeOffset.data();
  const std::size_t conductors = m_edgeOffset.size();
  // Whether a cell of edge key g lies in front, each cell judged once.
  const auto inFront = [&](std::uint32_t g) {
    const std::uint32_t last = cellStart[g + 1];
    for (std::uint32_t q = cellStart[g]; q < last; ++q) {
      std::uint32_t& m = mark[linear[q]];
      // Neither inside nor inside + 1: judged first now, a cell off both index boxes at once.
      if (m - inside > 1) {
        const IndexTriple& x = cells[q];
        const bool in = x[0] >= lo[0] && x[0] <= hi[0] && x[1] >= lo[1] && x[1] <= hi[1] && x[2] >= lo[2] &&
                        x[2] <= hi[2] &&
                        (first.contains(x[0], x[1], x[2]) || (!once && then.contains(x[0], x[1], x[2])));
        m = in ? inside : inside + 1;
      }
      if (m == inside) return true;
    }
    return false;
  };
  for (const std::uint32_t b : among) {
    if (b <= c || std::size_t(b) + 1 >= conductors) continue;
    const std::uint32_t base = offset[b], end = offset[b + 1];
    if (passedOver.next != nullptr) {
      const std::uint32_t count = end - base;
      std::uint32_t from = 0;
      while (from < count) {
        const KeptRun run = passedOver.next(passedOver.context, b, from);
        if (run.first >= count) break;
        for (std::uint64_t bits = run.mask; bits != 0; bits &= bits - 1) {
          const std::uint32_t g = base + run.first + std::uint32_t(std::countr_zero(bits));
          if (inFront(g)) out.push_back({g - base, b});
        }
        from = run.resume;
      }
      continue;
    }
    for (std::uint32_t g = base; g < end; ++g) {
      if (passedOver.passed != nullptr && passedOver.passed(passedOver.context, b, g - base)) continue;
      if (inFront(g)) out.push_back({g - base, b});
    }
  }
}

void ClearanceVoxels::collectConductorFacesAroundConductorEdge(std::set<ConductorElement>& out,
                                                               const kest_Halfedge& h,
                                                               std::uint32_t c, double r) const {
  const auto any = [](const ClearanceVoxel& v) { return !v.conductorFaces.empty(); };
  visitAroundEdgeOnce(h, r, any, [&](const ClearanceVoxel& v) {
    for (const ConductorElement& e : v.conductorFaces) {
      if (e.conductor != c) out.insert(e);
    }
  });
}

void ClearanceVoxels::collectConductorFacesAroundConductorEdge(std::vector<ConductorElement>& out,
                                                               const kest_Halfedge& h,
                                                               std::uint32_t c, double r) const {
  // Ordered by conductor first: every key but the run of c.
  const ConductorElement run{0, c};
  const auto any = [](const ClearanceVoxel& v) { return !v.conductorFaces.empty(); };
  SeenMarks& seen = seen_marks(m_faceOffset.empty() ? 0 : m_faceOffset.back());
  visitAroundEdgeOnce(h, r, any, [&](const ClearanceVoxel& v) {
    const auto from = v.conductorFaces.lower_bound(run);
    take_unseen(v.conductorFaces.begin(), from, m_faceOffset, seen, out);
    auto to = from;
    while (to != v.conductorFaces.end() && to->conductor == c) ++to;
    take_unseen(to, v.conductorFaces.end(), m_faceOffset, seen, out);
  });
  sort_unique_elements(out);
}

void ClearanceVoxels::collect_virtual_net_edges_around_conductor_edge(
    std::set<ConductorVirtualNetElement>& out, const kest_Halfedge& h, std::uint32_t c,
    double r) const {
  const auto any = [](const ClearanceVoxel& v) { return !v.virtualNetEdges.empty(); };
  visitAroundEdgeOnce(h, r, any, [&](const ClearanceVoxel& v) {
    for (const ConductorVirtualNetElement& e : v.virtualNetEdges) {
      if (e.conductor != c) out.insert(e);
    }
  });
}

void ClearanceVoxels::collect_virtual_net_faces_around_conductor_edge(
    std::set<ConductorVirtualNetElement>& out, const kest_Halfedge& h, std::uint32_t c,
    double r) const {
  const auto any = [](const ClearanceVoxel& v) { return !v.virtualNetFaces.empty(); };
  visitAroundEdgeOnce(h, r, any, [&](const ClearanceVoxel& v) {
    for (const ConductorVirtualNetElement& e : v.virtualNetFaces) {
      if (e.conductor != c) out.insert(e);
    }
  });
}

void ClearanceVoxels::collectInsulatorEdgesAroundEdge(std::vector<int>& out, const kest_Halfedge& h,
                                                      double r) const {
  out.clear();
  const auto any = [](const ClearanceVoxel& v) { return !v.insulatorEdges.empty(); };
  const auto take = [&](const ClearanceVoxel& v) {
    out.insert(out.end(), v.insulatorEdges.begin(), v.insulatorEdges.end());
  };
  visitInFrontOfFace(h, h.face->normal, r, any, take);
  visitInFrontOfFace(h, h.twin->face->normal, r, any, take);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

template <class F>
void ClearanceVoxels::visitAroundPoint(const Vec3& centre, double r, F&& f) const {
  if (voxels.empty()) return;
  IndexTriple lo, hi;
  indexRangeAroundPoint(centre, r, lo, hi);
  for (int i = lo[0]; i <= hi[0]; ++i) {
    for (int j = lo[1]; j <= hi[1]; ++j) {
      for (int k = lo[2]; k <= hi[2]; ++k) f(cellAt(i, j, k));
    }
  }
}

void ClearanceVoxels::collectConductorEdgesAroundPoint(std::set<ConductorElement>& out,
                                                       const Vec3& centre, std::uint32_t key,
                                                       double r) const {
  visitAroundPoint(centre, r, [&](const ClearanceVoxel& v) {
    for (const ConductorElement& e : v.conductorEdges) {
      if (e.conductor != key) out.insert(e);
    }
  });
}

void ClearanceVoxels::collectConductorFacesAroundConductorEdge(std::vector<ConductorElement>& out,
                                                               const kest_Halfedge& h,
                                                               std::uint32_t c, double r,
                                                               const std::vector<std::uint32_t>& among) const {
  const auto any = [](const ClearanceVoxel& v) { return !v.conductorFaces.empty(); };
  SeenMarks& seen = seen_marks(m_faceOffset.empty() ? 0 : m_faceOffset.back());
  visitAroundEdgeOnce(h, r, any, [&](const ClearanceVoxel& v) {
    // Ordered by conductor first: each listed conductor's keys are one run.
    for (const std::uint32_t b : among) {
      if (b == c) continue;
      const auto from = v.conductorFaces.lower_bound(ConductorElement{0, b});
      auto to = from;
      while (to != v.conductorFaces.end() && to->conductor == b) ++to;
      take_unseen(from, to, m_faceOffset, seen, out);
    }
  });
  sort_unique_elements(out);
}

void ClearanceVoxels::collectConductorFacesAroundPoint(std::set<ConductorElement>& out,
                                                       const Vec3& centre, std::uint32_t key,
                                                       double r) const {
  visitAroundPoint(centre, r, [&](const ClearanceVoxel& v) {
    for (const ConductorElement& e : v.conductorFaces) {
      if (e.conductor != key) out.insert(e);
    }
  });
}

void ClearanceVoxels::collectConductorFacesAroundPoint(std::vector<ConductorElement>& out,
                                                       const Vec3& centre, std::uint32_t key,
                                                       double r) const {
  // Ordered by conductor first: every key but the run of `key`.
  const ConductorElement run{0, key};
  SeenMarks& seen = seen_marks(m_faceOffset.empty() ? 0 : m_faceOffset.back());
  visitAroundPoint(centre, r, [&](const ClearanceVoxel& v) {
    if (v.conductorFaces.empty()) return;
    const auto from = v.conductorFaces.lower_bound(run);
    take_unseen(v.conductorFaces.begin(), from, m_faceOffset, seen, out);
    auto to = from;
    while (to != v.conductorFaces.end() && to->conductor == key) ++to;
    take_unseen(to, v.conductorFaces.end(), m_faceOffset, seen, out);
  });
  sort_unique_elements(out);
}

void ClearanceVoxels::collectConductorFacesAroundPoint(std::vector<ConductorElement>& out,
                                                       const Vec3& centre, std::uint32_t key, double r,
                                                       const std::vector<std::uint32_t>& among) const {
  if (!m_elementCellsIndexed) {
    const std::size_t from = out.size();
    collectConductorFacesAroundPoint(out, centre, key, r);
    keep_conductors(out, from, among);
    return;
  }
  if (voxels.empty()) return;
  IndexTriple lo, hi;
  indexRangeAroundPoint(centre, r, lo, hi);
  for (const std::uint32_t b : among) {
    if (b == key || std::size_t(b) + 1 >= m_faceOffset.size()) continue;
    for (std::uint32_t g = m_faceOffset[b]; g < m_faceOffset[b + 1]; ++g) {
      const std::array<int, 6>& box = m_faceCellBox[g];
      if (box[0] <= box[3]) {
        // Its cells fill the box: one lies in the range when the box meets it.
        if (box[0] <= hi[0] && lo[0] <= box[3] && box[1] <= hi[1] && lo[1] <= box[4] && box[2] <= hi[2] &&
            lo[2] <= box[5])
          out.push_back({g - m_faceOffset[b], b});
        continue;
      }
      for (std::uint32_t q = m_faceCellStart[g]; q < m_faceCellStart[g + 1]; ++q) {
        const IndexTriple& x = m_faceCells[q];
        if (x[0] >= lo[0] && x[0] <= hi[0] && x[1] >= lo[1] && x[1] <= hi[1] && x[2] >= lo[2] &&
            x[2] <= hi[2]) {
          out.push_back({g - m_faceOffset[b], b});
          break;
        }
      }
    }
  }
}

void ClearanceVoxels::collect_virtual_net_faces_around_point(
    std::set<ConductorVirtualNetElement>& out, const Vec3& centre, std::uint32_t key,
    double r) const {
  visitAroundPoint(centre, r, [&](const ClearanceVoxel& v) {
    for (const ConductorVirtualNetElement& e : v.virtualNetFaces) {
      if (e.conductor != key) out.insert(e);
    }
  });
}

template <class F>
void ClearanceVoxels::visitConductorCellsAroundPoint(const Vec3& centre, double r, std::uint32_t key,
                                                     F&& f) const {
  if (!m_cellsIndexed) {
    visitAroundPoint(centre, r, f);
    return;
  }
  if (voxels.empty()) return;
  IndexTriple lo, hi;
  indexRangeAroundPoint(centre, r, lo, hi);
  visitConductorCellsInRange(lo, hi, key, f);
}

template <class F>
void ClearanceVoxels::visitConductorCellsInRange(const IndexTriple& lo, const IndexTriple& hi, std::uint32_t key,
                                                 F&& f) const {
  // Only the conductor's own cells within the range, in the order of the full visit; the
  // other cells hold none of its keys.
  if (std::size_t(key) + 1 >= m_conductorCellStart.size()) return;
  const std::uint32_t ni = m_counts[0], nj = m_counts[1];
  for (std::uint32_t n = m_conductorCellStart[key]; n < m_conductorCellStart[std::size_t(key) + 1]; ++n) {
    const std::uint32_t l = m_conductorCells[n];
    const int i = int(l % ni);
    const int j = int((l / ni) % nj);
    const int k = int(l / ni / nj);
    if (i < lo[0] || i > hi[0] || j < lo[1] || j > hi[1] || k < lo[2] || k > hi[2]) continue;
    f(cellAt(i, j, k));
  }
}

void ClearanceVoxels::collectConductorElementsOfConductorAroundPoint(std::vector<int>& faces,
                                                                     std::vector<int>& edges,
                                                                     const Vec3& centre,
                                                                     std::uint32_t key,
                                                                     double r) const {
  // The keys are ordered by conductor first: the conductor's keys are one run.
  const ConductorElement first{0, key};
  visitConductorCellsAroundPoint(centre, r, key, [&](const ClearanceVoxel& v) {
    for (auto it = v.conductorFaces.lower_bound(first);
         it != v.conductorFaces.end() && it->conductor == key; ++it) {
      faces.push_back(int(it->element));
    }
    for (auto it = v.conductorEdges.lower_bound(first);
         it != v.conductorEdges.end() && it->conductor == key; ++it) {
      edges.push_back(int(it->element));
    }
  });
}

void ClearanceVoxels::collectDistinctConductorElementsAroundPoint(std::vector<int>& faces,
                                                                  std::vector<int>& edges,
                                                                  const Vec3& centre,
                                                                  std::uint32_t key,
                                                                  double r, bool ascending) const {
  faces.clear();
  edges.clear();
  // The range around the point, once it is needed: for the indexed cells.
  IndexTriple lo, hi;
  const bool ranged = m_cellsIndexed && !voxels.empty();
  if (ranged) indexRangeAroundPoint(centre, r, lo, hi);
  if (ranged && std::size_t(key) < m_conductorCellRange.size()) {
    // A range over all of the conductor's cells finds all of its elements.
    const std::array<int, 6>& span = m_conductorCellRange[key];
    if (lo[0] <= span[0] && lo[1] <= span[1] && lo[2] <= span[2] && span[3] <= hi[0] &&
        span[4] <= hi[1] && span[5] <= hi[2]) {
      faces.assign(m_conductorFaces.begin() + m_conductorFaceStart[key],
                   m_conductorFaces.begin() + m_conductorFaceStart[std::size_t(key) + 1]);
      edges.assign(m_conductorEdges.begin() + m_conductorEdgeStart[key],
                   m_conductorEdges.begin() + m_conductorEdgeStart[std::size_t(key) + 1]);
      return;
    }
  }
  const ConductorElement first{0, key};
  // Faces numbered first, then edges; an element outside the numbering is listed every time.
  const std::size_t c = key;
  const bool faceNumbers = c + 1 < m_faceOffset.size();
  const bool edgeNumbers = c + 1 < m_edgeOffset.size();
  const std::uint32_t faceCount = faceNumbers ? m_faceOffset[c + 1] - m_faceOffset[c] : 0;
  const std::uint32_t edgeCount = edgeNumbers ? m_edgeOffset[c + 1] - m_edgeOffset[c] : 0;
  const std::size_t edgeBase = m_faceOffset.empty() ? 0 : m_faceOffset.back();
  SeenMarks& seen = seen_marks(edgeBase + (m_edgeOffset.empty() ? 0 : m_edgeOffset.back()));
  const std::uint32_t g = seen.generation;
  bool repeats = false;  // an element outside the numbering may come more than once
  const auto take = [&](std::vector<int>& out, std::uint32_t element, bool numbered, std::uint32_t count,
                        std::size_t base) {
    if (numbered && element < count) {
      std::uint32_t& m = seen.mark[base + element];
      if (m == g) return;
      m = g;
    } else {
      repeats = true;
    }
    out.push_back(int(element));
  };
  const auto visit = [&](const ClearanceVoxel& v) {
    for (auto it = v.conductorFaces.lower_bound(first);
         it != v.conductorFaces.end() && it->conductor == key; ++it) {
      take(faces, it->element, faceNumbers, faceCount, faceNumbers ? m_faceOffset[c] : 0);
    }
    for (auto it = v.conductorEdges.lower_bound(first);
         it != v.conductorEdges.end() && it->conductor == key; ++it) {
      take(edges, it->element, edgeNumbers, edgeCount, edgeNumbers ? edgeBase + m_edgeOffset[c] : 0);
    }
  };
  if (ranged) {
    visitConductorCellsInRange(lo, hi, key, visit);
  } else {
    visitConductorCellsAroundPoint(centre, r, key, visit);
  }
  // Numbered elements are marked once: without an order asked for, they stand as found.
  if (!ascending && !repeats) return;
  for (std::vector<int>* list : {&faces, &edges}) {
    std::sort(list->begin(), list->end());
    list->erase(std::unique(list->begin(), list->end()), list->end());
  }
}

void ClearanceVoxels::collect_virtual_net_elements_of_conductor_around_point(
    std::vector<int>& faces, std::vector<int>& edges, const Vec3& centre, std::uint32_t key,
    std::uint32_t virtualNet, double r) const {
  const ConductorVirtualNetElement first{0, key, 0};
  visitAroundPoint(centre, r, [&](const ClearanceVoxel& v) {
    for (auto it = v.virtualNetFaces.lower_bound(first);
         it != v.virtualNetFaces.end() && it->conductor == key; ++it) {
      faces.push_back(int(it->element));
    }
    for (auto it = v.virtualNetEdges.lower_bound(first);
         it != v.virtualNetEdges.end() && it->conductor == key; ++it) {
      if (it->virtualNet == virtualNet) edges.push_back(int(it->element));
    }
  });
}

// --- description ---

void ClearanceVoxels::debug(std::unique_ptr<ClearanceStatisticOutput> output) const {
  if (!output) return;
  output->write([this] { return describe(); });
}

std::wstring ClearanceVoxels::describe() const {
  std::uint64_t bytes = 168;
  for (std::uint32_t i = 0; i < m_counts[0]; ++i) {
    for (std::uint32_t j = 0; j < m_counts[1]; ++j) {
      for (std::uint32_t k = 0; k < m_counts[2]; ++k) {
        const ClearanceVoxel& v = cell(int(i), int(j), int(k));
        bytes += 4 * (3 * (v.virtualNetEdges.size() + v.virtualNetFaces.size()) +
                      2 * (v.conductorEdges.size() + v.conductorFaces.size()) +
                      v.insulatorEdges.size() + 20);
      }
    }
  }
  std::wostringstream out;
  out << L"Voxel Size: " << m_voxelSize << L", Grid: (" << m_counts[0] << L", " << m_counts[1]
      << L", " << m_counts[2] << L"), Memory: " << KestUtil::format_byte_size(bytes) << L"\n";
  out << L"Grid Origin: ";
  KestMath::write_vec3(out, m_origin) << L", Grid Size: ";
  KestMath::write_vec3(out, m_extent) << L", World To Grid: ";
  KestMath::write_vec3(out, m_worldToGrid) << L", Grid To World: ";
  KestMath::write_vec3(out, m_gridToWorld) << L"\n";
  return out.str();
}

}  // namespace KestElectrics
