/*
 * Sorts the edges and faces of a mesh into a uniform grid of cubic voxels and answers which of
 * them lie near a point, box, edge or sweep. A build chooses the voxel size, allocates the cells
 * and fills them with packed codes, either straight from the mesh or from a catalogue prepared
 * beforehand for repeated builds over different regions. Each occupied cell holds the number of a
 * bucket of codes. Queries turn their shape into a range of cells, decode the buckets and return
 * sorted ids without duplicates. Before a successful build they return nothing.
 */
#include "electrics/src/Creepage/Grid/PrimitiveVoxelGrid.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/RayScene/MeshRayScene.h"

namespace KestElectrics {

namespace {

using KestGeometry::kest_Face;
using KestGeometry::kest_Halfedge;
using KestGeometry::Vec3;

// A code holds the id in its low 30 bits, the kind in bit 30 and conductivity in bit 31.
// Conductive edge 5 is 0xC0000005, and conductive face 5 is 0x80000005.
constexpr std::uint32_t kEdgeBit = 1u << 30;
constexpr std::uint32_t kConductiveBit = 1u << 31;
constexpr std::uint32_t kIdMask = kEdgeBit - 1u;

bool insulation_zero(const kest_Face* face) { return face != nullptr && face->attribute == 0; }

// Face or twin face conductive, also over the coincident half-edges and their twins.
bool edge_is_conductive(const KestGeometry::KestMesh& mesh, const kest_Halfedge& h) {
  // Reads the twin without a check, so callers pass only half-edges whose twin exists, as
  // for_each_encoded ensures.
  if (insulation_zero(h.face) || insulation_zero(h.twin->face)) return true;
  const auto related = mesh.m_related_halfedges.find(h.id);
  if (related == mesh.m_related_halfedges.end()) return false;
  for (const kest_Halfedge* k : related->second) {
    if (k == nullptr) continue;
    if (insulation_zero(k->face)) return true;
    if (k->twin != nullptr && insulation_zero(k->twin->face)) return true;
  }
  return false;
}

// Adds one voxel to the extent because the grid starts half a voxel before the region and must end
// at least half a voxel after it. Extent 10 with h = 3 gives ceil(13 / 3) = 5 voxels, reaching
// from -1.5 to 13.5. An extent of 0 still gives 1.
double axis_count(double low, double high, double h) { return std::ceil((high - low + h) / h); }

double total_count(const KestMath::BoundingBox& r, double h) {
  return axis_count(r.xmin, r.xmax, h) * axis_count(r.ymin, r.ymax, h) *
         axis_count(r.zmin, r.zmax, h);
}

// The rescaled size keeps the product of the counts near the limit, one voxel per axis of
// rounding aside. On a thin axis that rounding dominates (or the volume is 0): then the
// smallest size that keeps the total within the limit is searched.
bool within_limit_but_rounding(const KestMath::BoundingBox& r, double h) {
  // A count is below extent / h + 2, so taking 2 off leaves less than the unrounded quotient. With
  // h from the cube root, the product can therefore pass the limit only when a thin axis is raised
  // to 1.
  const auto inner = [h](double low, double high) {
    return std::max(1.0, axis_count(low, high, h) - 2.0);
  };
  const double product = inner(r.xmin, r.xmax) * inner(r.ymin, r.ymax) * inner(r.zmin, r.zmax);
  return product <= PrimitiveVoxelGrid::kVoxelLimit;
}

// Bisects between a size that gives too many voxels and one that is large enough. Only sizes
// within the limit are moved into high, so returning high keeps the total within it even if the
// loop stops early. A zero or non-finite h starts the search at 0.
double capped_size(const KestMath::BoundingBox& r, double h) {
  double low = (h > 0.0 && std::isfinite(h)) ? h : 0.0;
  double high = std::max({r.xmax - r.xmin, r.ymax - r.ymin, r.zmax - r.zmin, 0.01});
  // At the largest extent every axis has at most two voxels.
  for (int i = 0; i < 200 && high - low > high * 1e-12; ++i) {
    const double mid = 0.5 * (low + high);
    if (mid > 0.0 && total_count(r, mid) <= PrimitiveVoxelGrid::kVoxelLimit) {
      high = mid;
    } else {
      low = mid;
    }
  }
  return high;
}

// Guards the casts from double to int, which are undefined for values out of range. NaN and
// infinity fail as well.
bool fits_int32(double v) {
  return std::isfinite(v) && v >= static_cast<double>(std::numeric_limits<std::int32_t>::min()) &&
         v <= static_cast<double>(std::numeric_limits<std::int32_t>::max());
}

}  // namespace

// Ids above 2^30 - 1 would run into the flag bits and come back as another element or kind, so
// they throw instead of being cut.
std::uint32_t PrimitiveVoxelGrid::encode_edge(std::int32_t halfedge, bool conductive) {
  if (halfedge < 0 || static_cast<std::uint32_t>(halfedge) > kIdMask) {
    throw std::runtime_error("Cannot encode voxel. Too many edges.");
  }
  return static_cast<std::uint32_t>(halfedge) | kEdgeBit | (conductive ? kConductiveBit : 0u);
}

std::uint32_t PrimitiveVoxelGrid::encode_face(std::int32_t face, bool conductive) {
  if (face < 0 || static_cast<std::uint32_t>(face) > kIdMask) {
    throw std::runtime_error("Cannot encode voxel. Too many faces.");
  }
  return static_cast<std::uint32_t>(face) | (conductive ? kConductiveBit : 0u);
}

// Returns usable = false for anything that cannot give a grid, and callers must test that flag,
// because the counts may be partly filled by then. The usable flag is set last.
VoxelGridSizing PrimitiveVoxelGrid::size_for(const KestMath::BoundingBox& region,
                                             double requested_size) {
  VoxelGridSizing sizing;
  // The negated comparison also refuses a NaN size. Accepted sizes below 0.01 are raised to 0.01,
  // so a request for 0.001 is computed with 0.01.
  if (!(requested_size >= 1e-10) || region.xmin == std::numeric_limits<double>::max()) {
    return sizing;
  }
  double h = std::max(0.01, requested_size);
  const double nx = axis_count(region.xmin, region.xmax, h);
  const double ny = axis_count(region.ymin, region.ymax, h);
  const double nz = axis_count(region.zmin, region.zmax, h);
  if (!std::isfinite(nx * ny * nz)) return sizing;
  if (std::log10(nx) + std::log10(ny) + std::log10(nz) > 9.0 || nx * ny * nz > kVoxelLimit ||
      nx * ny > kVoxelLimit || nx * nz > kVoxelLimit || ny * nz > kVoxelLimit) {
    const double volume =
        (region.xmax - region.xmin) * (region.ymax - region.ymin) * (region.zmax - region.zmin);
    // With this size, volume / h^3 equals the limit. A flat region has volume 0 and so h = 0,
    // which sends it to the bisection, as does any thin axis whose rounding dominates.
    h = std::pow(volume / kVoxelLimit, 1.0 / 3.0);
    if (!(h > 0.0) || !std::isfinite(h) || !within_limit_but_rounding(region, h)) {
      h = capped_size(region, h);
    }
  }
  const double counts[3] = {axis_count(region.xmin, region.xmax, h),
                            axis_count(region.ymin, region.ymax, h),
                            axis_count(region.zmin, region.zmax, h)};
  for (int a = 0; a < 3; ++a) {
    if (!(counts[a] >= 1.0) || !fits_int32(counts[a])) return sizing;
    sizing.counts[static_cast<std::size_t>(a)] = static_cast<std::int32_t>(counts[a]);
  }
  sizing.voxel_size = h;
  sizing.usable = true;
  return sizing;
}

// Drops the cells and geometry but leaves the catalogue alone, so the next build can still use it.
// The voxel size and the vectors derived from it keep their old values and mean nothing until a
// build sets them again.
void PrimitiveVoxelGrid::reset() {
  if (!m_built) return;
  m_built = false;
  m_cells.clear();
  m_buckets.clear();
  m_origin = Vec3();
  m_extent = Vec3();
  m_counts = {0, 0, 0};
}

void PrimitiveVoxelGrid::build(const KestGeometry::KestMesh& mesh,
                               const KestMath::BoundingBox& region, double requested_size,
                               const MeshRayScene& scene) {
  // A failed earlier build leaves no data behind.
  m_built = true;
  // The flag is raised just before because reset returns at once when it is clear; this way
  // leftovers are cleared whatever the earlier build did.
  reset();
  const VoxelGridSizing sizing = size_for(region, requested_size);
  if (!sizing.usable) return;
  const double h = sizing.voxel_size;
  m_voxel_size = h;
  // Shifting by half a voxel puts the region's lower faces in the middle of the first voxels, so
  // elements lying exactly on the region's border do not sit on the grid's border.
  m_origin = Vec3(region.xmin - h / 2, region.ymin - h / 2, region.zmin - h / 2);
  m_counts = sizing.counts;
  for (std::size_t a = 0; a < 3; ++a) {
    const double n = m_counts[a];
    m_extent[a] = n * h;
    m_inverse_voxel[a] = n / (n * h);
    m_voxel_edge[a] = (n * h) / n;
  }
  m_cells.assign(static_cast<std::size_t>(m_counts[0]) * static_cast<std::size_t>(m_counts[1]) *
                     static_cast<std::size_t>(m_counts[2]),
                 kEmptyCell);
  try {
    // The built flag is still clear during the fill and is set only after it succeeds. If the fill
    // throws, the cells are emptied, the error passes on, and queries keep returning empty
    // results.
    fill(mesh, scene);
  } catch (...) {
    m_cells.clear();
    m_buckets.clear();
    throw;
  }
  m_built = true;
}

namespace {

// The edges and faces a fill encodes, with their codes, in mesh order.
template <class Edge, class Face>
void for_each_encoded(const KestGeometry::KestMesh& mesh, Edge&& edge, Face&& face) {
  for (std::size_t i = 0; i < mesh.m_halfedges.size(); ++i) {
    const kest_Halfedge& p = mesh.m_halfedges[i];
    if (p.twin == nullptr || p.face == nullptr || p.twin->face == nullptr) continue;
    // An edge appears as two half-edges; only the one with the lower id is encoded, so ids
    // returned by queries refer to that half.
    if (p.twin->id < p.id) continue;
    // Edges lying between two faces that both have a partner are left out, matching the faces
    // below, where a single partner is enough to skip.
    if (p.face->partner >= 0 && p.twin->face->partner >= 0) continue;
    const Vec3 d = p.twin->origin->position - p.origin->position;
    // The sign tells how the faces meet, scaled by the edge length, for loops running
    // counterclockwise about the normal. An outer cube edge of length 2 gives -2 and is kept; an
    // inner corner of the same length gives +2 and is dropped. Values within 0.01 of zero are flat
    // joints, kept only if the face's attribute is 0.
    const double a = Vec3::dot(Vec3::cross(p.face->normal, d), p.twin->face->normal);
    if (a > 0.01) continue;
    if (a >= -0.01 && !insulation_zero(p.face)) continue;
    edge(i, p);
  }
  for (std::size_t i = 0; i < mesh.m_faces.size(); ++i) {
    const kest_Face& f = mesh.m_faces[i];
    // The loop pointer is checked here because the box and cell code that follows reads it
    // straight away.
    if (f.partner >= 0 || f.halfedge == nullptr) continue;
    face(i, f);
  }
}

// Every bound finite and the box not empty.
bool finite_box(const KestMath::BoundingBox& b) {
  // The extent limit matters besides finiteness: two finite bounds near the ends of the double
  // range can differ by infinity, which would spoil the cell computations.
  return std::isfinite(b.xmin) && std::isfinite(b.xmax) && std::isfinite(b.ymin) &&
         std::isfinite(b.ymax) && std::isfinite(b.zmin) && std::isfinite(b.zmax) &&
         b.xmin <= b.xmax && b.ymin <= b.ymax && b.zmin <= b.zmax &&
         b.xmax - b.xmin < 1e300 && b.ymax - b.ymin < 1e300 && b.zmax - b.zmin < 1e300;
}

KestMath::BoundingBox outer_loop_box(const kest_Face& f) {
  KestMath::BoundingBox box;
  const kest_Halfedge* h = f.halfedge;
  int guard = 0;
  do {
    box.extend(h->origin->position);
    h = h->next;
  } while (h != nullptr && h != f.halfedge && ++guard < 1000000);
  return box;
}

}  // namespace

// Items in mesh order, each entered into every cell of a coarse uniform grid that its box
// meets.
struct PrimitiveVoxelGrid::Catalog {
  struct Item {
    std::size_t position = 0;  // in the mesh's half-edge or face vector
    std::uint32_t code = 0;
    KestMath::BoundingBox box;
  };
  // Not owned. It serves with the two counts below to recognise the mesh the catalogue was made
  // from.
  const KestGeometry::KestMesh* mesh = nullptr;
  std::size_t halfedge_count = 0;
  std::size_t face_count = 0;
  std::vector<Item> edges;
  std::vector<Item> faces;
  KestMath::BoundingBox bounds;
  double cell = 1.0;
  std::array<int, 3> counts{1, 1, 1};
  std::vector<std::vector<std::uint32_t>> cells;  // item numbers: edges, then faces after them

  // Gives the first and last cell per axis, clamped so that a box outside the bounds yields first
  // > last and loops over it do nothing. With 4 cells of size 1, a box from 5 to 6 gives first 4
  // and last 3. Clamping happens on doubles, before the cast to int could overflow.
  std::array<int, 6> cell_range(const KestMath::BoundingBox& b) const {
    const double low[3] = {b.xmin, b.ymin, b.zmin};
    const double high[3] = {b.xmax, b.ymax, b.zmax};
    const double origin[3] = {bounds.xmin, bounds.ymin, bounds.zmin};
    std::array<int, 6> r{};
    for (int a = 0; a < 3; ++a) {
      const double f = std::floor((low[a] - origin[a]) / cell);
      const double l = std::floor((high[a] - origin[a]) / cell);
      r[static_cast<std::size_t>(a)] = f < 0.0 ? 0 : f >= counts[a] ? counts[a] : int(f);
      r[static_cast<std::size_t>(a) + 3] = l < 0.0 ? -1 : l >= counts[a] ? counts[a] - 1 : int(l);
    }
    return r;
  }
  std::size_t cell_of(int i, int j, int k) const {
    return static_cast<std::size_t>(i) +
           static_cast<std::size_t>(counts[0]) *
               (static_cast<std::size_t>(j) + static_cast<std::size_t>(counts[1]) * k);
  }

  void enter(const KestMath::BoundingBox& box, std::uint32_t item) {
    const std::array<int, 6> r = cell_range(box);
    for (int k = r[2]; k <= r[5]; ++k)
      for (int j = r[1]; j <= r[4]; ++j)
        for (int i = r[0]; i <= r[3]; ++i) cells[cell_of(i, j, k)].push_back(item);
  }

  // Aims at about one cell per four items, with at most 2^18 cells as the target, by shrinking the
  // cell in steps of 0.8. For 1000 items in a cube of side 10 the target is 250; the size ends
  // near 1.68 with 6 * 6 * 6 = 216 cells, since the next step would give 512. When all extents are
  // 0 the total stays at 1, and only the lower bound on the cell size ends the loop.
  void size_cells() {
    const std::size_t items = edges.size() + faces.size();
    const double target = static_cast<double>(std::clamp<std::size_t>(items / 4, 1, 1u << 18));
    const double extent[3] = {bounds.xmax - bounds.xmin, bounds.ymax - bounds.ymin,
                              bounds.zmax - bounds.zmin};
    const double largest = std::max({extent[0], extent[1], extent[2], 1e-9});
    cell = largest;
    const auto total = [&](double c) {
      double t = 1.0;
      for (const double e : extent) t *= std::floor(e / c) + 1.0;
      return t;
    };
    while (total(cell * 0.8) <= target && cell > largest * 1e-6) cell *= 0.8;
    for (int a = 0; a < 3; ++a) counts[a] = static_cast<int>(std::floor(extent[a] / cell)) + 1;
    cells.assign(static_cast<std::size_t>(counts[0]) * counts[1] * counts[2], {});
  }
};

// Prepares codes and boxes once, so that later builds visit only elements near their region. If an
// id or box is unsuitable, or there are no items, no catalogue is kept and fill walks the mesh
// directly.
void PrimitiveVoxelGrid::catalog(const KestGeometry::KestMesh& mesh) {
  auto c = std::make_shared<Catalog>();
  c->mesh = &mesh;
  c->halfedge_count = mesh.m_halfedges.size();
  c->face_count = mesh.m_faces.size();
  bool encodable = true;
  for_each_encoded(
      mesh,
      [&](std::size_t i, const kest_Halfedge& p) {
        // Marks the catalogue as unusable instead of letting encode_edge throw here; the error
        // then arises in a build that takes the direct path.
        if (p.id < 0 || static_cast<std::uint32_t>(p.id) > kIdMask) {
          encodable = false;
          return;
        }
        Catalog::Item item{i, encode_edge(p.id, edge_is_conductive(mesh, p)), {}};
        item.box.extend(p.origin->position);
        item.box.extend(p.twin->origin->position);
        encodable = encodable && finite_box(item.box);
        c->bounds.merge(item.box);
        c->edges.push_back(item);
      },
      [&](std::size_t i, const kest_Face& f) {
        if (f.id < 0 || static_cast<std::uint32_t>(f.id) > kIdMask) {
          encodable = false;
          return;
        }
        Catalog::Item item{i, encode_face(f.id, insulation_zero(&f)), outer_loop_box(f)};
        encodable = encodable && finite_box(item.box);
        c->bounds.merge(item.box);
        c->faces.push_back(item);
      });
  // Item numbers are stored in 32 bits, with the faces numbered after the edges, so the sum of
  // both must fit.
  if (!encodable || c->edges.size() + c->faces.size() > 0xFFFFFFFFu ||
      c->edges.size() + c->faces.size() == 0) {
    m_catalog.reset();
    return;
  }
  c->size_cells();
  for (std::size_t e = 0; e < c->edges.size(); ++e) {
    c->enter(c->edges[e].box, static_cast<std::uint32_t>(e));
  }
  for (std::size_t f = 0; f < c->faces.size(); ++f) {
    c->enter(c->faces[f].box, static_cast<std::uint32_t>(c->edges.size() + f));
  }
  m_catalog = std::move(c);
}

// The match in fill compares only the mesh address and the element counts. After a change in
// place, such as moved vertices or altered attributes, the catalogue must be forgotten or made
// again, or the fill would use old boxes and codes.
void PrimitiveVoxelGrid::forget_catalog() { m_catalog.reset(); }

void PrimitiveVoxelGrid::fill(const KestGeometry::KestMesh& mesh, const MeshRayScene& scene) {
  if (m_catalog != nullptr && m_catalog->mesh == &mesh &&
      m_catalog->halfedge_count == mesh.m_halfedges.size() &&
      m_catalog->face_count == mesh.m_faces.size()) {
    fill_from_catalog(mesh, scene);
    return;
  }
  for_each_encoded(
      mesh,
      [&](std::size_t, const kest_Halfedge& p) {
        encode_segment(p.origin->position, p.twin->origin->position,
                       encode_edge(p.id, edge_is_conductive(mesh, p)));
      },
      [&](std::size_t, const kest_Face& f) {
        encode_face_cells(mesh, f.id, encode_face(f.id, insulation_zero(&f)), scene);
      });
}

// Elements whose box stays a voxel away from the grid add no code: an edge is clipped to
// the grid and a face's voxel range is its outer-loop box's, clamped to the grid.
void PrimitiveVoxelGrid::fill_from_catalog(const KestGeometry::KestMesh& mesh,
                                           const MeshRayScene& scene) {
  const Catalog& c = *m_catalog;
  // One voxel of margin plus a small share of the grid's extent, so that rounding in the box
  // comparison cannot drop an element touching the grid's border.
  const double margin = m_voxel_size + 1e-9 * (1.0 + m_extent.length());
  KestMath::BoundingBox reach;
  reach.extend(m_origin - Vec3(margin, margin, margin));
  reach.extend(m_origin + m_extent + Vec3(margin, margin, margin));
  std::vector<std::uint32_t> near;
  const std::array<int, 6> r = c.cell_range(reach);
  for (int k = r[2]; k <= r[5]; ++k)
    for (int j = r[1]; j <= r[4]; ++j)
      for (int i = r[0]; i <= r[3]; ++i) {
        const auto& cell = c.cells[c.cell_of(i, j, k)];
        near.insert(near.end(), cell.begin(), cell.end());
      }
  // An item spanning several coarse cells was collected once for each. Removing repeats keeps its
  // code from being appended several times, and sorting restores mesh order with edges before
  // faces.
  std::sort(near.begin(), near.end());
  near.erase(std::unique(near.begin(), near.end()), near.end());
  for (const std::uint32_t n : near) {
    const bool edge = n < c.edges.size();
    const Catalog::Item& item = edge ? c.edges[n] : c.faces[n - c.edges.size()];
    const KestMath::BoundingBox& b = item.box;
    // Coarse cells reach beyond the region, so each item's own box is tested before the costlier
    // encoding.
    if (b.xmax < reach.xmin || b.xmin > reach.xmax || b.ymax < reach.ymin ||
        b.ymin > reach.ymax || b.zmax < reach.zmin || b.zmin > reach.zmax) {
      continue;
    }
    if (edge) {
      const kest_Halfedge& p = mesh.m_halfedges[item.position];
      encode_segment(p.origin->position, p.twin->origin->position, item.code);
    } else {
      encode_face_cells(mesh, mesh.m_faces[item.position].id, item.code, scene);
    }
  }
}

// Creates a bucket only when a voxel gets its first code, so empty voxels cost one 32-bit slot
// each. The slot holds the bucket's number, and buckets are not removed singly, so these numbers
// stay valid.
void PrimitiveVoxelGrid::append(std::size_t cell, std::uint32_t code) {
  std::uint32_t& slot = m_cells[cell];
  if (slot == kEmptyCell) {
    slot = static_cast<std::uint32_t>(m_buckets.size());
    m_buckets.emplace_back();
  }
  m_buckets[slot].push_back(code);
}

// Converts to voxel units, where the integer part is the voxel index. With origin -1.5 and voxel
// size 3, x = 4 becomes 5.5 / 3 = 1.83, which is voxel 1. Points outside the grid give values
// below 0 or at least the count.
Vec3 PrimitiveVoxelGrid::grid_coordinate(const Vec3& p) const {
  return Vec3((p.x - m_origin.x) * m_inverse_voxel.x, (p.y - m_origin.y) * m_inverse_voxel.y,
              (p.z - m_origin.z) * m_inverse_voxel.z);
}

// The x index varies fastest. There is no range check, so callers must clamp or test the indices
// first.
std::size_t PrimitiveVoxelGrid::cell_index(int i, int j, int k) const {
  return static_cast<std::size_t>(i) +
         static_cast<std::size_t>(m_counts[0]) *
             (static_cast<std::size_t>(j) +
              static_cast<std::size_t>(m_counts[1]) * static_cast<std::size_t>(k));
}

// Clips the edge to the grid and then steps from voxel to voxel, crossing one boundary at a time,
// so every voxel along the line gets the code. Lengths and the parameter t are in voxel units. An
// edge of zero length, or one that misses the grid, adds nothing.
void PrimitiveVoxelGrid::encode_segment(const Vec3& a, const Vec3& b, std::uint32_t code) {
  const Vec3 s = grid_coordinate(a);
  Vec3 d = grid_coordinate(b) - s;
  const double length = d.length();
  for (std::size_t c = 0; c < 3; ++c) {
    // A zero component would lead to division by zero below. The tiny substitute keeps the sign
    // and pushes that axis's crossings so far away that they are not reached.
    if (std::fabs(d[c]) < 1e-20) d[c] = std::signbit(d[c]) ? -1e-20 : 1e-20;
  }
  d = d * (1.0 / d.length());

  double t_enter = 0.0;
  double t_exit = length;
  int entry_axis = -1;
  for (std::size_t c = 0; c < 3; ++c) {
    double t0 = (0.0 - s[c]) / d[c];
    double t1 = (m_counts[c] - s[c]) / d[c];
    if (t0 > t1) std::swap(t0, t1);
    // The latest entry over the three axes is where the line comes into the grid; the axis
    // responsible is remembered because the start point then lies on one of its boundary planes.
    if (t0 > t_enter) {
      t_enter = t0;
      entry_axis = static_cast<int>(c);
    }
    t_exit = std::min(t_exit, t1);
  }
  if (!(t_exit > t_enter)) return;

  int index[3] = {0, 0, 0};
  int step[3] = {1, 1, 1};
  double t_max[3] = {0.0, 0.0, 0.0};
  double t_delta[3] = {0.0, 0.0, 0.0};
  const Vec3 start = s + d * t_enter;
  for (std::size_t c = 0; c < 3; ++c) {
    if (static_cast<int>(c) == entry_axis) {
      // On that plane rounding could put the coordinate just to the wrong side of an integer, so
      // it is rounded instead of floored. Entering a 5-voxel axis from above gives 5 - 1 = 4, from
      // below 0.
      const double r = std::round(start[c]);
      index[c] = static_cast<int>(d[c] > 0.0 ? r : r - 1.0);
    } else {
      index[c] = static_cast<int>(std::floor(t_enter == 0.0 ? s[c] : start[c]));
    }
    index[c] = std::clamp(index[c], 0, m_counts[c] - 1);
    step[c] = d[c] > 0.0 ? 1 : -1;
    const double boundary = d[c] > 0.0 ? index[c] + 1.0 : static_cast<double>(index[c]);
    // t_max is the parameter at which the line reaches the next boundary of this axis, and t_delta
    // is the distance between two such boundaries.
    t_max[c] = t_enter + (boundary - start[c]) / d[c];
    t_delta[c] = std::fabs(1.0 / d[c]);
  }
  // Moves along the axis whose boundary comes first. From x = 0.5 to 2.5 along x, t_exit is 2 and
  // the crossings are at 0.5, 1.5 and 2.5: voxels 0, 1 and 2 are marked, and the third crossing
  // ends the walk.
  for (;;) {
    append(cell_index(index[0], index[1], index[2]), code);
    int axis = 2;
    if (t_max[0] < t_max[1] && t_max[0] < t_max[2]) {
      axis = 0;
    } else if (t_max[1] <= t_max[0] && t_max[1] < t_max[2]) {
      axis = 1;
    }
    if (t_max[axis] > t_exit) break;
    index[axis] += step[axis];
    if (index[axis] < 0 || index[axis] >= m_counts[static_cast<std::size_t>(axis)]) break;
    t_max[axis] += t_delta[axis];
  }
}

// Visits the voxels in the outer loop's range and discards those the face's plane misses. A
// remaining voxel is taken if a loop vertex lies in it, a loop edge passes through it, or one of
// its own edges meets the face. The tests run from cheap to costly and stop at the first success.
// The face id must equal its position in the mesh's face vector.
void PrimitiveVoxelGrid::encode_face_cells(const KestGeometry::KestMesh& mesh, int face_id,
                                           std::uint32_t code, const MeshRayScene& scene) {
  const kest_Face& face = mesh.m_faces[static_cast<std::size_t>(face_id)];
  // Loops as point lists: outer first, then the inner loops.
  std::vector<std::vector<Vec3>> loops;
  const auto add_loop = [&loops](const kest_Halfedge* start) {
    std::vector<Vec3> loop;
    const kest_Halfedge* h = start;
    int guard = 0;
    do {
      loop.push_back(h->origin->position);
      h = h->next;
    } while (h != nullptr && h != start && ++guard < 1000000);
    loops.push_back(std::move(loop));
  };
  add_loop(face.halfedge);
  if (face.has_inner_loops()) {
    const auto inner = mesh.m_related_halfedges_2.find(face.id);
    if (inner != mesh.m_related_halfedges_2.end()) {
      for (const kest_Halfedge* h : inner->second) {
        if (h != nullptr) add_loop(h);
      }
    }
  }
  KestMath::BoundingBox box;
  for (const Vec3& p : loops.front()) box.extend(p);
  int first[3];
  int last[3];
  const Vec3 low = grid_coordinate(Vec3(box.xmin, box.ymin, box.zmin));
  const Vec3 high = grid_coordinate(Vec3(box.xmax, box.ymax, box.zmax));
  for (int a = 0; a < 3; ++a) {
    if (!index_range(low[static_cast<std::size_t>(a)], high[static_cast<std::size_t>(a)], a,
                     first[a], last[a])) {
      return;
    }
  }
  const Vec3& n = face.normal;
  // The face's normal can be used unchanged in voxel units, because all axes are scaled by the
  // same voxel size.
  const double plane = Vec3::dot(n, grid_coordinate(loops.front().front()));
  std::vector<std::vector<Vec3>> grid_loops;
  for (const auto& loop : loops) {
    std::vector<Vec3> g;
    g.reserve(loop.size());
    for (const Vec3& p : loop) g.push_back(grid_coordinate(p));
    grid_loops.push_back(std::move(g));
  }

  for (int k = first[2]; k <= last[2]; ++k) {
    for (int j = first[1]; j <= last[1]; ++j) {
      for (int i = first[0]; i <= last[0]; ++i) {
        const auto s = [&](int di, int dj, int dk) {
          return Vec3::dot(n, Vec3(i + di, j + dj, k + dk)) - plane;
        };
        // The comparisons treat zero differently for the first corner and the rest, so a face
        // lying on a voxel boundary is not lost. With normal (0, 0, 1) and plane 3, voxel k = 3
        // has corner values 0 and 1; they are not all positive, so it goes on to the tests.
        const double s0 = s(0, 0, 0);
        bool above = s0 >= 0.0;
        bool below = s0 < 0.0;
        for (int c = 1; c < 8; ++c) {
          const double v = s(c & 1, (c >> 1) & 1, (c >> 2) & 1);
          above = above && v > 0.0;
          below = below && v <= 0.0;
        }
        if (above || below) continue;

        bool take = false;
        for (const auto& g : grid_loops) {
          for (const Vec3& q : g) {
            if (std::floor(q.x) == i && std::floor(q.y) == j && std::floor(q.z) == k) {
              take = true;
              break;
            }
          }
          if (take) break;
        }
        const Vec3 corner(m_origin.x + i * m_voxel_edge.x, m_origin.y + j * m_voxel_edge.y,
                          m_origin.z + k * m_voxel_edge.z);
        if (!take) {
          KestMath::BoundingBox cell;
          cell.extend(corner);
          cell.extend(corner + m_voxel_edge);
          for (const auto& loop : loops) {
            for (std::size_t v = 0; v < loop.size() && !take; ++v) {
              // The modulo joins the last vertex to the first and so closes the loop.
              take = cell.intersects_segment(loop[v], loop[(v + 1) % loop.size()], 0.01);
            }
            if (take) break;
          }
        }
        // This finds voxels in the middle of a large face, where neither a vertex nor a loop edge
        // comes near. Each axis has four parallel voxel edges, and the two bits of c choose which
        // one. Edges almost parallel to the face are skipped, as dividing by their tiny cosine
        // would give no useful crossing point.
        for (int axis = 0; axis < 3 && !take; ++axis) {
          Vec3 direction;
          direction[static_cast<std::size_t>(axis)] = 1.0;
          const double cosine = Vec3::dot(n, direction);
          if (std::fabs(cosine) < 1e-4) continue;
          const double edge_length = m_voxel_edge[static_cast<std::size_t>(axis)];
          const int u = (axis + 1) % 3;
          const int w = (axis + 2) % 3;
          for (int c = 0; c < 4 && !take; ++c) {
            Vec3 start = corner;
            start[static_cast<std::size_t>(u)] +=
                (c & 1) * m_voxel_edge[static_cast<std::size_t>(u)];
            start[static_cast<std::size_t>(w)] +=
                ((c >> 1) & 1) * m_voxel_edge[static_cast<std::size_t>(w)];
            // The distance from the voxel corner along the edge to the face's plane. It proves
            // only that the plane is met; the scene then decides whether that point belongs to the
            // face.
            const double t = Vec3::dot(n, face.halfedge->origin->position - start) / cosine;
            // A face on a cell boundary meets the cell's edges at their very ends: rounding
            // must not lose it.
            const double slack = 1e-9 * (1.0 + edge_length);
            if (t < -slack || t > edge_length + slack) continue;
            take = scene.is_on_surface(start + direction * t, face, 0.01);
          }
        }
        if (take) append(cell_index(i, j, k), code);
      }
    }
  }
}

// Turns a coordinate interval into voxel indices cut to the grid and returns false when none
// remain. On an axis of 5 voxels, -2.3 to 1.7 gives 0 to 1, while 5.2 to 6 gives first 5 and last
// 4, hence false. The outputs should be used only after true.
bool PrimitiveVoxelGrid::index_range(double lo, double hi, int axis, int& first, int& last) const {
  const int count = m_counts[static_cast<std::size_t>(axis)];
  const double f = std::floor(lo);
  const double l = std::floor(hi);
  first = fits_int32(f) ? static_cast<int>(f) : 0;
  if (!fits_int32(l)) return false;
  last = static_cast<int>(l);
  first = std::max(first, 0);
  last = std::min(last, count - 1);
  return first <= last;
}

// Appends without looking for repeats, so callers must run finish once all cells are decoded.
void PrimitiveVoxelGrid::decode_cell(std::size_t cell, VoxelQueryResult& out) const {
  const std::uint32_t slot = m_cells[cell];
  if (slot == kEmptyCell) return;
  for (const std::uint32_t code : m_buckets[slot]) {
    const auto id = static_cast<std::int32_t>(code & kIdMask);
    const bool edge = (code & kEdgeBit) != 0;
    const bool conductive = (code & kConductiveBit) != 0;
    if (edge) {
      (conductive ? out.conductive_edges : out.other_edges).push_back(id);
    } else {
      (conductive ? out.conductive_faces : out.other_faces).push_back(id);
    }
  }
}

namespace {
void sort_unique(std::vector<std::int32_t>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}
// An element is stored in each voxel it passes through and may be decoded many times in one query;
// this reduces it to one entry per list, in ascending order.
void finish(VoxelQueryResult& r) {
  sort_unique(r.conductive_edges);
  sort_unique(r.other_edges);
  sort_unique(r.conductive_faces);
  sort_unique(r.other_faces);
}
}  // namespace

// Works by whole voxels, so the result can include elements that lie outside the box but share a
// voxel with it. Callers needing exact distances must measure them. Low must not exceed high on
// any axis.
VoxelQueryResult PrimitiveVoxelGrid::query_range(const Vec3& low, const Vec3& high) const {
  VoxelQueryResult result;
  if (!m_built) return result;
  const Vec3 a = grid_coordinate(low);
  const Vec3 b = grid_coordinate(high);
  int first[3];
  int last[3];
  for (int c = 0; c < 3; ++c) {
    if (!index_range(a[static_cast<std::size_t>(c)], b[static_cast<std::size_t>(c)], c, first[c],
                     last[c])) {
      return result;
    }
  }
  for (int k = first[2]; k <= last[2]; ++k) {
    for (int j = first[1]; j <= last[1]; ++j) {
      for (int i = first[0]; i <= last[0]; ++i) decode_cell(cell_index(i, j, k), result);
    }
  }
  finish(result);
  return result;
}

// Searches the cube of half-width radius around the point, which also reaches beyond the sphere at
// its corners.
VoxelQueryResult PrimitiveVoxelGrid::query_point(const Vec3& point, double radius) const {
  const Vec3 r(radius, radius, radius);
  return query_range(point - r, point + r);
}

VoxelQueryResult PrimitiveVoxelGrid::query_box(const KestMath::BoundingBox& box,
                                               double radius) const {
  return query_range(Vec3(box.xmin - radius, box.ymin - radius, box.zmin - radius),
                     Vec3(box.xmax + radius, box.ymax + radius, box.zmax + radius));
}

// Tests for a gap along one axis of the box. The bounds are added straight to the anchor's
// projection, which is right only for unit axes perpendicular to each other. Contact is not a gap,
// since the comparisons are strict. Only the box's axes are tried, so a voxel near a corner may be
// kept without touching the box.
bool PrimitiveVoxelGrid::separates(const OrientedBox& box, int axis,
                                   const std::array<Vec3, 8>& corners, const PrimitiveVoxelGrid&) {
  const Vec3& a = box.axes[static_cast<std::size_t>(axis)];
  const double base = Vec3::dot(box.anchor, a);
  const double lo = base + box.low[static_cast<std::size_t>(axis)];
  const double hi = base + box.high[static_cast<std::size_t>(axis)];
  const double first = Vec3::dot(corners[0], a);
  if (first >= lo && first <= hi) return false;
  // The whole voxel must lie beyond the bound nearest to its first corner.
  if (first < lo) {
    return std::all_of(corners.begin(), corners.end(),
                       [&](const Vec3& c) { return Vec3::dot(c, a) < lo; });
  }
  return std::all_of(corners.begin(), corners.end(),
                     [&](const Vec3& c) { return Vec3::dot(c, a) > hi; });
}

// Collects the voxels of all boxes first and removes repeats before decoding, so overlapping boxes
// do not decode the same bucket twice. A box outside the grid is passed over and the others still
// count.
VoxelQueryResult PrimitiveVoxelGrid::query_oriented(const std::vector<OrientedBox>& boxes) const {
  VoxelQueryResult result;
  if (!m_built) return result;
  std::vector<std::size_t> cells;
  for (const OrientedBox& box : boxes) {
    KestMath::BoundingBox range;
    for (int c = 0; c < 8; ++c) {
      Vec3 p = box.anchor;
      for (std::size_t a = 0; a < 3; ++a) {
        // Bit a of c chooses the high or low bound on axis a, which runs through all eight
        // corners. Their upright box limits the voxels that need the separation test.
        p = p + box.axes[a] * (((c >> a) & 1) ? box.high[a] : box.low[a]);
      }
      range.extend(p);
    }
    const Vec3 lo = grid_coordinate(Vec3(range.xmin, range.ymin, range.zmin));
    const Vec3 hi = grid_coordinate(Vec3(range.xmax, range.ymax, range.zmax));
    int first[3];
    int last[3];
    bool empty = false;
    for (int c = 0; c < 3 && !empty; ++c) {
      empty = !index_range(lo[static_cast<std::size_t>(c)], hi[static_cast<std::size_t>(c)], c,
                           first[c], last[c]);
    }
    if (empty) continue;
    for (int k = first[2]; k <= last[2]; ++k) {
      for (int j = first[1]; j <= last[1]; ++j) {
        for (int i = first[0]; i <= last[0]; ++i) {
          std::array<Vec3, 8> corners;
          for (int c = 0; c < 8; ++c) {
            corners[static_cast<std::size_t>(c)] =
                Vec3(m_origin.x + (i + (c & 1)) * m_voxel_edge.x,
                     m_origin.y + (j + ((c >> 1) & 1)) * m_voxel_edge.y,
                     m_origin.z + (k + ((c >> 2) & 1)) * m_voxel_edge.z);
          }
          if (separates(box, 0, corners, *this) || separates(box, 1, corners, *this) ||
              separates(box, 2, corners, *this)) {
            continue;
          }
          cells.push_back(cell_index(i, j, k));
        }
      }
    }
  }
  std::sort(cells.begin(), cells.end());
  cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
  for (const std::size_t cell : cells) decode_cell(cell, result);
  finish(result);
  return result;
}

// Searches one box per adjacent face, each lying on the outer side of its face along the edge. The
// half-edge number is used as an index into the mesh's vector, and out-of-range numbers give an
// empty result.
VoxelQueryResult PrimitiveVoxelGrid::query_edge_band(const KestGeometry::KestMesh& mesh,
                                                     int halfedge, double radius) const {
  if (!m_built || halfedge < 0 || static_cast<std::size_t>(halfedge) >= mesh.m_halfedges.size()) {
    return {};
  }
  const kest_Halfedge& p = mesh.m_halfedges[static_cast<std::size_t>(halfedge)];
  const Vec3 edge = p.next->origin->position - p.origin->position;
  const double length = edge.length();
  // Without a length there is no direction to build the axes from, so a cube around the start
  // point is searched.
  if (!(length > 0.0)) return query_point(p.origin->position, radius);
  const Vec3 d = edge * (1.0 / length);
  std::vector<OrientedBox> boxes;
  for (const kest_Face* f : {p.face, p.twin != nullptr ? p.twin->face : nullptr}) {
    if (f == nullptr) continue;
    const Vec3 m = Vec3::cross(d, f->normal).normalized();
    OrientedBox box;
    box.anchor = p.origin->position;
    box.axes = {d, m, f->normal};
    // For length 10 and radius 2 the box runs from -2 to 12 along the edge, from -2 to 2 across it
    // and from -0.001 to 2 above the face. The small negative bound keeps elements lying in the
    // face's plane inside despite rounding.
    box.low = {-radius, -radius, -0.001};
    box.high = {length + radius, radius, radius};
    boxes.push_back(box);
  }
  return query_oriented(boxes);
}

// Searches the space above a surface along a straight path. With length 5 and width 2, the box
// runs from 0 to 7 along the direction, 2 to either side and up to 2 along the normal. Direction
// and normal must be unit vectors at right angles, as separates relies on that.
VoxelQueryResult PrimitiveVoxelGrid::query_sweep(const Vec3& origin, const Vec3& direction,
                                                 double length, const Vec3& normal,
                                                 double width) const {
  OrientedBox box;
  box.anchor = origin;
  box.axes = {normal, direction, Vec3::cross(direction, normal).normalized()};
  box.low = {-0.001, 0.0, -width};
  box.high = {width, length + width, width};
  return query_oriented({box});
}

}  // namespace KestElectrics
