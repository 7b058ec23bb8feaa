#pragma once
// Ids of axis-aligned boxes in uniform 3D buckets: a point query gives, in ascending id
// order, every id whose box holds the point (and possibly a few more), a box query every id
// whose box meets the query box (and possibly a few more). Boxes that would span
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
    // The segment's box lies wholly to one side of this box on some axis (faces touching do
    // not count): the segment misses the box.
    bool besideSegment(const KestMath::Vec3d& a, const KestMath::Vec3d& b) const {
      return (a.x < lo.x && b.x < lo.x) || (a.y < lo.y && b.y < lo.y) || (a.z < lo.z && b.z < lo.z) ||
             (a.x > hi.x && b.x > hi.x) || (a.y > hi.y && b.y > hi.y) || (a.z > hi.z && b.z > hi.z);
    }
  };
  // Each id once, in any order; boxes with NaN or inverted corners are left out.
  // A bucket's side is the median of the boxes' longest sides divided by `perSide`: finer
  // buckets answer fewer boxes per query and hold more entries.
  void build(const std::vector<Box>& boxes, int perSide = 1);
  void clear();
  bool empty() const { return m_count == 0; }
  // The boxes held: those given less the ones left out.
  std::size_t size() const { return m_count; }

  // Ascending ids of the boxes that may hold p, into `out` (cleared first).
  void candidates(const KestMath::Vec3d& p, std::vector<std::uint32_t>& out) const;
  // Ascending ids of exactly the boxes that hold p (faces included), into `out` (cleared first).
  void holding(const KestMath::Vec3d& p, std::vector<std::uint32_t>& out) const;
  // Ascending ids of the boxes that may meet the box [lo, hi] (faces touching count), each
  // once, into `out` (cleared first): every box that meets it is among them. Nothing for an
  // inverted or NaN query box.
  void overlapping(const KestMath::Vec3d& lo, const KestMath::Vec3d& hi, std::vector<std::uint32_t>& out) const;
  // f(id) for the ids `overlapping` would give, the shared list's first, some possibly more
  // than once, until f answers true; whether one did. Nothing for an inverted or NaN query box.
  template <class F>
  bool anyOverlapping(const KestMath::Vec3d& lo, const KestMath::Vec3d& hi, F&& f) const {
    if (m_count == 0) return false;
    if (!(lo.x <= hi.x) || !(lo.y <= hi.y) || !(lo.z <= hi.z)) return false;
    for (const std::uint32_t id : m_large) {
      if (f(id)) return true;
    }
    return anyInBuckets(lo, hi, f);
  }

 private:
  // f(id) for the ids of the buckets the box (not inverted, not NaN) meets, bucket by bucket,
  // until f answers true; whether one did. Clamping is monotone: a box meeting the query shares
  // a point with it, whose bucket lies in both ranges.
  template <class F>
  bool anyInBuckets(const KestMath::Vec3d& lo, const KestMath::Vec3d& hi, F&& f) const {
    const int x0 = cellOf(lo.x, 0), x1 = cellOf(hi.x, 0);
    const int y0 = cellOf(lo.y, 1), y1 = cellOf(hi.y, 1);
    const int z0 = cellOf(lo.z, 2), z1 = cellOf(hi.z, 2);
    for (int x = x0; x <= x1; ++x)
      for (int y = y0; y <= y1; ++y)
        for (int z = z0; z <= z1; ++z) {
          const std::size_t b = bucketOf(x, y, z);
          for (std::uint32_t k = m_start[b]; k < m_start[b + 1]; ++k) {
            if (f(m_ids[k])) return true;
          }
        }
    return false;
  }

  int cellOf(double x, int axis) const;
  std::size_t bucketOf(int x, int y, int z) const {
    return (std::size_t(x) * std::size_t(m_n[1]) + std::size_t(y)) * std::size_t(m_n[2]) + std::size_t(z);
  }

  KestMath::Vec3d m_lo{0, 0, 0};
  double m_cell = 1.0;
  int m_n[3] = {0, 0, 0};
  std::size_t m_count = 0;
  // Bucket b's ids, ascending: m_ids[m_start[b] .. m_start[b + 1]); buckets x-major.
  std::vector<std::uint32_t> m_start;
  std::vector<std::uint32_t> m_ids;
  std::vector<std::uint32_t> m_large;
  // The kept boxes' corners by id (lo x, y, z, hi x, y, z); unused ids stay unset.
  std::vector<std::array<double, 6>> m_corners;
};

}  // namespace KestElectrics
