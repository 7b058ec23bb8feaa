#pragma once
// Ids of axis-aligned boxes in uniform 3D buckets: a point query gives, in ascending id
// order, every id whose box holds the point (and possibly a few more). Boxes that would span
// many buckets are kept in one list that every query returns. Read-only once built.

#include <array>
#include <cstdint>
#include <vector>

#include "foundation/math/Vector.h"

namespace KestElectrics {

class BoxBuckets {
 public:
  struct Box {
    std::uint32_t id;
    KestMath::Vec3d lo, hi;
  };
  // Ids ascending in `boxes`; boxes with NaN or inverted corners are left out.
  void build(const std::vector<Box>& boxes);
  void clear();
  bool empty() const { return m_count == 0; }

  // Ascending ids of the boxes that may hold p, into `out` (cleared first).
  void candidates(const KestMath::Vec3d& p, std::vector<std::uint32_t>& out) const;
  // Ascending ids of exactly the boxes that hold p (faces included), into `out` (cleared first).
  void holding(const KestMath::Vec3d& p, std::vector<std::uint32_t>& out) const;

 private:
  int cellOf(double x, int axis) const;

  KestMath::Vec3d m_lo{0, 0, 0};
  double m_cell = 1.0;
  int m_n[3] = {0, 0, 0};
  std::size_t m_count = 0;
  std::vector<std::vector<std::uint32_t>> m_buckets;  // x-major
  std::vector<std::uint32_t> m_large;
  // The kept boxes' corners by id (lo x, y, z, hi x, y, z); unused ids stay unset.
  std::vector<std::array<double, 6>> m_corners;
};

}  // namespace KestElectrics
