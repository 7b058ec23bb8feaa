#pragma once
// Uniform voxel grid over the region a propagation can reach. Each voxel lists the mesh edges
// and faces that pass through it; queries return candidate ids and leave the exact tests to
// the caller.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "KestGeometry/src/Core/CadAssembly.h"
#include "foundation/math/BoundingBox.h"

namespace KestGeometry {
class KestMesh;
}

namespace KestElectrics {

class MeshRayScene;

// Candidate ids of a query, each list sorted ascending without repeats.
struct VoxelQueryResult {
  std::vector<std::int32_t> conductive_edges;  // half-edge ids
  std::vector<std::int32_t> other_edges;
  std::vector<std::int32_t> conductive_faces;  // face ids
  std::vector<std::int32_t> other_faces;

  bool empty() const {
    return conductive_edges.empty() && other_edges.empty() && conductive_faces.empty() &&
           other_faces.empty();
  }
};

// Voxel size and counts for a region; `usable` is false when no grid should be built.
struct VoxelGridSizing {
  bool usable = false;
  double voxel_size = 0.0;
  std::array<std::int32_t, 3> counts{0, 0, 0};
};

class PrimitiveVoxelGrid {
 public:
  static constexpr std::uint32_t kEmptyCell = 0xFFFFFFFFu;
  static constexpr double kVoxelLimit = 200000000.0;

  // Voxel size for a requested size: at least 0.01, enlarged so that the grid keeps near the
  // voxel limit. A region that is thin on some axis is capped at the limit as well.
  static VoxelGridSizing size_for(const KestMath::BoundingBox& region, double requested_size);

  // Drops the data of a built grid (a catalog stays).
  void reset();
  // Lists, once for the mesh, the edges and faces that a build would encode, with their codes
  // and boxes, so that each build encodes only those near its region: the same grid as a
  // build over the whole mesh. Ids that cannot be encoded leave the catalog unused. The mesh
  // must stay unchanged while the catalog is used; `forget_catalog` drops it.
  void catalog(const KestGeometry::KestMesh& mesh);
  void forget_catalog();
  bool has_catalog() const { return m_catalog != nullptr; }
  // Sizes the grid over the region and encodes the mesh's edges and faces. Leaves the grid
  // not built for a requested size below 1e-10 or an empty region. Throws
  // std::runtime_error for ids that do not fit a code.
  void build(const KestGeometry::KestMesh& mesh, const KestMath::BoundingBox& region,
             double requested_size, const MeshRayScene& scene);

  VoxelQueryResult query_point(const KestGeometry::Vec3& point, double radius) const;
  VoxelQueryResult query_box(const KestMath::BoundingBox& box, double radius) const;
  // Voxels meeting the two bands beside the half-edge (one on each of its faces).
  VoxelQueryResult query_edge_band(const KestGeometry::KestMesh& mesh, int halfedge,
                                   double radius) const;
  // Voxels meeting the box swept by a front of the given width.
  VoxelQueryResult query_sweep(const KestGeometry::Vec3& origin,
                               const KestGeometry::Vec3& direction, double length,
                               const KestGeometry::Vec3& normal, double width) const;

  bool built() const { return m_built; }
  double voxel_size() const { return m_voxel_size; }
  const std::array<std::int32_t, 3>& counts() const { return m_counts; }
  const KestGeometry::Vec3& origin() const { return m_origin; }
  const KestGeometry::Vec3& extent() const { return m_extent; }
  std::size_t cell_count() const { return m_cells.size(); }
  std::size_t bucket_count() const { return m_buckets.size(); }

  // Codes: id in bits 0..29, bit 30 for an edge, bit 31 for a conductive element.
  static std::uint32_t encode_edge(std::int32_t halfedge, bool conductive);
  static std::uint32_t encode_face(std::int32_t face, bool conductive);

 private:
  struct OrientedBox {
    KestGeometry::Vec3 anchor;
    std::array<KestGeometry::Vec3, 3> axes;  // unit
    std::array<double, 3> low{};
    std::array<double, 3> high{};
  };

  struct Catalog;
  void fill(const KestGeometry::KestMesh& mesh, const MeshRayScene& scene);
  void fill_from_catalog(const KestGeometry::KestMesh& mesh, const MeshRayScene& scene);
  void append(std::size_t cell, std::uint32_t code);
  void encode_segment(const KestGeometry::Vec3& a, const KestGeometry::Vec3& b, std::uint32_t code);
  void encode_face_cells(const KestGeometry::KestMesh& mesh, int face, std::uint32_t code,
                         const MeshRayScene& scene);
  KestGeometry::Vec3 grid_coordinate(const KestGeometry::Vec3& p) const;
  std::size_t cell_index(int i, int j, int k) const;
  // Clamped index range of grid coordinates [lo, hi] on one axis; false when empty.
  bool index_range(double lo, double hi, int axis, int& first, int& last) const;
  VoxelQueryResult query_range(const KestGeometry::Vec3& low, const KestGeometry::Vec3& high) const;
  VoxelQueryResult query_oriented(const std::vector<OrientedBox>& boxes) const;
  static bool separates(const OrientedBox& box, int axis,
                        const std::array<KestGeometry::Vec3, 8>& corners,
                        const PrimitiveVoxelGrid& grid);
  void decode_cell(std::size_t cell, VoxelQueryResult& out) const;

  bool m_built = false;
  std::vector<std::uint32_t> m_cells;
  std::vector<std::vector<std::uint32_t>> m_buckets;
  KestGeometry::Vec3 m_origin;
  KestGeometry::Vec3 m_extent;
  double m_voxel_size = 0.0;
  std::array<std::int32_t, 3> m_counts{0, 0, 0};
  KestGeometry::Vec3 m_inverse_voxel;
  KestGeometry::Vec3 m_voxel_edge;
  std::shared_ptr<const Catalog> m_catalog;
};

}  // namespace KestElectrics
