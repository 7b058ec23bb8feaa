#pragma once
// Per-conductor boolean proximity grids: a set cell lies within about 1.1 times the
// conductor's reach of its geometry. They answer cheaply whether a point or an edge can be
// near any conductor, or near one conductor, before exact distance tests run. Cell (x, y, z)
// has bit z + y * counts.z + x * xStride. The grids are read-only once built.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "KestGeometry/src/Core/CompactMesh.h"
#include "electrics/src/Clearance/BoxBuckets.h"
#include "foundation/math/BoundingBox.h"

namespace KestElectrics {

struct ConductorNode;
class ClearanceStatisticOutput;

class EntityVoxels {
 public:
  // A placeholder: invalid, answers false to every query.
  EntityVoxels() = default;
  // The grid of one conductor over `box` grown by `reach`; n (in) is the wished dilation in
  // cells, (out) the one used.
  EntityVoxels(const ConductorNode& node, const KestMath::BoundingBoxF& box, double reach, int& n);

  bool valid() const { return m_valid; }
  bool containsPoint(const KestGeometry::Vec3& p) const;
  bool intersectsSegment(const KestGeometry::kest_Halfedge& h) const;
  bool segmentMeetsGrid(const KestGeometry::Vec3& a, const KestGeometry::Vec3& b) const;

  double voxelSize() const { return m_voxelSize; }
  const std::array<int, 3>& counts() const { return m_counts; }
  const KestGeometry::Vec3& origin() const { return m_origin; }
  const KestGeometry::Vec3& extent() const { return m_extent; }
  std::size_t bitCount() const { return m_bits.size(); }
  std::size_t setBitCount() const;
  void debug(ClearanceStatisticOutput& output, const std::wstring& name) const;

 private:
  std::size_t index(int x, int y, int z) const {
    return std::size_t(z) + std::size_t(y) * std::size_t(m_counts[2]) +
           std::size_t(x) * std::size_t(m_xStride);
  }
  std::array<int, 3> cellOf(const KestGeometry::Vec3& p) const;  // clamped into the grid
  KestGeometry::Vec3 toGrid(const KestGeometry::Vec3& p) const;
  // Calls f(x, y, z) for a superset of the cells the segment passes (clamped into the grid).
  void forSegmentCells(const KestGeometry::Vec3& a, const KestGeometry::Vec3& b,
                       const std::function<bool(int, int, int)>& f) const;
  void size(const KestGeometry::Vec3& lo, const KestGeometry::Vec3& hi, double voxelSize);

  bool m_valid = false;
  std::vector<bool> m_bits;
  KestGeometry::Vec3 m_origin{0, 0, 0};
  KestGeometry::Vec3 m_extent{0, 0, 0};
  double m_voxelSize = 0.0;
  std::array<int, 3> m_counts{0, 0, 0};
  int m_xStride = 0;
  KestGeometry::Vec3 m_worldToGrid{0, 0, 0};
  KestGeometry::Vec3 m_gridToWorld{0, 0, 0};
};

class ConductorBoolVoxels {
 public:
  // One grid per node, placeholders for inactive nodes and nodes without geometry; appends.
  void initialize(const std::vector<ConductorNode>& nodes);
  void clear();

  std::size_t size() const { return entities.size(); }
  const EntityVoxels& entity(std::size_t i) const { return entities[i]; }
  bool entityIntersectsSegment(const KestGeometry::kest_Halfedge& h, std::size_t i) const;
  bool entityContainsPoint(const KestGeometry::Vec3& p, std::size_t i) const;
  bool anyIntersectsSegment(const KestGeometry::kest_Halfedge& h) const;
  bool anyContainsPoint(const KestGeometry::Vec3& p) const;
  // The indices of the grids that contain p, ascending, into `out` (cleared first).
  void entitiesContainingPoint(const KestGeometry::Vec3& p, std::vector<std::uint32_t>& out) const;
  // The summary line; with an index other than 0xFFFFFFFF also that grid's description.
  void debug(std::unique_ptr<ClearanceStatisticOutput> output, unsigned index,
             const std::function<std::wstring(unsigned)>& nameOf) const;

 private:
  std::deque<EntityVoxels> entities;
  std::deque<const EntityVoxels*> sorted;  // valid grids, largest extent first
  std::vector<std::array<double, 6>> sortedBoxes;  // their boxes (lo, hi), a cell wider
  BoxBuckets boxes;  // the valid grids' boxes, a cell wider on every side
};

}  // namespace KestElectrics
