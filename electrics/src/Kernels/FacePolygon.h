#pragma once
// The fan of faces around one mesh vertex, for telling whether a direction leaving the
// vertex runs in front of the surface, behind it or along it; and the tangent of a curved
// edge where a plane meets a cylinder.

#include <algorithm>
#include <cmath>
#include <vector>

#include "KestGeometry/src/Core/CompactMesh.h"

namespace KestElectrics {

// The directions (q - p) / |q - p| from the points p of the box [from_low, from_high] to the
// points q of the box [to_low, to_high], bounded through linear forms m . x over them.
class BoxDirections {
 public:
  BoxDirections(const KestGeometry::Vec3& from_low, const KestGeometry::Vec3& from_high,
                const KestGeometry::Vec3& to_low, const KestGeometry::Vec3& to_high);
  // At most the least distance between a point of one box and one of the other (0 when they
  // meet or a corner is not finite).
  double nearest() const { return m_nearest; }
  // m . x < t for every direction x, with a margin far above rounding; false when the boxes
  // meet or that is not sure (NaN included).
  [[gnu::always_inline]] bool below(const KestGeometry::Vec3& m, double t) const {
    if (!(m_nearest > 0.0)) return false;
    return below_top(top(m), t);
  }
  // The largest m . (q - p) over the boxes with its margin: below(m, t) for any t reads only it.
  [[gnu::always_inline]] double top(const KestGeometry::Vec3& m) const {
    // Taken at the boxes' corners, axis by axis.
    double most = 0.0, size = 0.0;
    const auto axis = [&](double c, double high, double low) {
      const double x = c * high, y = c * low;
      most += std::max(x, y);
      size += std::max(std::fabs(x), std::fabs(y));
    };
    axis(m.x, m_high.x, m_low.x);
    axis(m.y, m_high.y, m_low.y);
    axis(m.z, m_high.z, m_low.z);
    return most + 1e-9 * (size + 1.0);
  }
  // below(m, t) given top(m).
  [[gnu::always_inline]] bool below_top(double top, double t) const {
    if (!(m_nearest > 0.0)) return false;
    // m . x = m . (q - p) / |q - p|: under a positive t the shortest connection is the worst
    // one, under a negative t the longest.
    if (t > 0.0) return top <= 0.0 || top < t * m_nearest * (1.0 - 1e-6);
    return top < t * m_farthest * (1.0 + 1e-6);
  }
  // m . x > t for every direction x, as below.
  bool above(const KestGeometry::Vec3& m, double t) const { return below(-m, -t); }
  // 1 where above(m, t), otherwise -1 where below(m, -t), otherwise 0, for t > 0: the same
  // sums as theirs, in one pass.
  int side(const KestGeometry::Vec3& m, double t) const {
    if (!(m_nearest > 0.0)) return 0;
    double up = 0.0, down = 0.0, size = 0.0;
    const auto axis = [&](double c, double high, double low) {
      const double x = c * high, y = c * low;
      up += std::max(-c * high, -c * low);
      down += std::max(x, y);
      size += std::max(std::fabs(x), std::fabs(y));
    };
    axis(m.x, m_high.x, m_low.x);
    axis(m.y, m_high.y, m_low.y);
    axis(m.z, m_high.z, m_low.z);
    const double margin = 1e-9 * (size + 1.0);
    const double limit = -t * m_farthest * (1.0 + 1e-6);
    if (up + margin < limit) return 1;
    return down + margin < limit ? -1 : 0;
  }
  // The connection between the boxes' centres, one of the differences q - p (not unit).
  KestGeometry::Vec3 middle() const { return (m_high + m_low) * 0.5; }

 private:
  // Per axis, to_high - from_low and to_low - from_high: the largest and least q - p.
  KestGeometry::Vec3 m_high, m_low;
  double m_nearest = 0.0;
  double m_farthest = 0.0;
};

class FacePolygon {
 public:
  // Sector k lies between corner k and corner k + 1 (corner 0 after the last).
  struct Sector {
    KestGeometry::Vec3 inner;   // unit, in the face plane, into the sector
    KestGeometry::Vec3 normal;  // the face's normal
  };

  // Corner k and sector k side by side: the sweep reads them together from one block.
  struct Entry {
    KestGeometry::Vec3 corner;
    Sector sector;
  };
  // One member of every entry, read as a list.
  template <class T, T Entry::*Member>
  class Column {
   public:
    class Iterator {
     public:
      explicit Iterator(const Entry* at) : m_at(at) {}
      const T& operator*() const { return m_at->*Member; }
      Iterator& operator++() {
        ++m_at;
        return *this;
      }
      bool operator==(const Iterator& other) const { return m_at == other.m_at; }
      bool operator!=(const Iterator& other) const { return m_at != other.m_at; }

     private:
      const Entry* m_at;
    };
    explicit Column(const std::vector<Entry>& entries) : m_entries(entries) {}
    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    const T& operator[](std::size_t i) const { return m_entries[i].*Member; }
    Iterator begin() const { return Iterator(m_entries.data()); }
    Iterator end() const { return Iterator(m_entries.data() + m_entries.size()); }

   private:
    const std::vector<Entry>& m_entries;
  };

  static constexpr int kBehind = 0;
  static constexpr int kInFront = 1;
  static constexpr int kAlong = 2;

  // Walks the faces around v (each step to the twin of the previous half-edge). A sector
  // wider than 180 degrees is split in two. A vertex whose walk leaves the mesh (a missing
  // twin) or does not come back gives an empty fan, which holds every direction in front.
  explicit FacePolygon(const KestGeometry::kest_Vertex& v);
  // An empty fan (every direction in front), to be assigned.
  FacePolygon() = default;

  // kInFront (free space), kBehind (into the body) or kAlong (within `tolerance` of the face
  // plane of the sector the direction passes).
  int contains_direction(const KestGeometry::Vec3& x, double tolerance) const;
  // contains_direction(x, tolerance) answers other than kInFront for every direction x of
  // `directions` (their unit vectors as computed, to rounding). False when that is not sure.
  bool none_in_front(const BoxDirections& directions, double tolerance) const;

  Column<KestGeometry::Vec3, &Entry::corner> corners() const { return Column<KestGeometry::Vec3, &Entry::corner>(m_entries); }
  Column<Sector, &Entry::sector> sectors() const { return Column<Sector, &Entry::sector>(m_entries); }
  // Mean outward normal of the fan.
  const KestGeometry::Vec3& axis() const { return m_axis; }
  bool is_closed() const { return m_closed; }

 private:
  std::vector<Entry> m_entries;
  KestGeometry::Vec3 m_axis;
  bool m_closed = false;
};

// At an edge between a plane face and a cylinder face whose intersection is curved (|axis .
// normal| >= 0.1), turns `direction` into the tangent of that circle section at `point`,
// keeping its sense. False, with `direction` unchanged, for any other pair of faces.
bool plane_cylinder_edge_tangent(KestGeometry::Vec3& direction, const KestGeometry::KestMesh& mesh,
                                 const KestGeometry::kest_Halfedge& h,
                                 const KestGeometry::Vec3& point);

}  // namespace KestElectrics
