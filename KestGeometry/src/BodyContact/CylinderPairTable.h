#pragma once
// The cylindrical surfaces of a combined mesh that coincide with a cylinder of another body
// and face it (a shaft and the bore around it): same axis line and radius, opposite
// orientation, overlapping axial ranges. The cylinder passes keep the table current through
// its ContactSurfaceContext side while faces move between surfaces.

#include <map>
#include <optional>
#include <set>
#include <utility>

#include "KestGeometry/src/BodyContact/CylinderServices.h"
#include "KestGeometry/src/BodyContact/NonContactPairs.h"
#include "foundation/math/Matrix.h"

namespace KestGeometry {

class DequeMesh;

class CylinderPairTable : public ContactSurfaceContext {
 public:
  struct Entry {
    BrepSurfaceData* surface = nullptr;
    // Rows (R, A x R, A) with the offset -origin; the frame of the group's first entry.
    KestMath::Matrix4x4 frame;
    double axial_min = 1.7976931348623157e308;   // none while the surface has no live face
    double axial_max = -1.7976931348623157e308;
    DequeMesh* mesh = nullptr;
    std::set<int> partners;  // surface ids paired with this one

    // (p - origin) . axis in this entry's frame.
    double axial_coordinate(const Vec3& p) const;
    // The axial ranges overlap within 0.001.
    bool overlaps(const Entry& other) const {
      return axial_min < other.axial_max + 0.001 && axial_max > other.axial_min - 0.001;
    }
  };

  // Pairs the opposed coinciding cylinders of `mesh`; every entry left has a partner.
  explicit CylinderPairTable(DequeMesh& mesh);

  // Gives every group of paired surfaces the radius, origin and axis written with the fewest
  // digits and brings the changed surfaces' faces into line. Always true.
  bool unify_groups();
  bool has_entries() const { return !m_entries.empty(); }
  // The first entry (ascending id) with partners and its smallest partner; entries without
  // partners met on the way are erased. None when no pair is left.
  std::optional<std::pair<int, int>> pop_pair();
  // Each side's partner set loses the other, where the entry exists.
  void erase_pair(int a, int b);
  Entry* find_entry(int surface_id);
  const Entry* find_entry(int surface_id) const;
  // The surface's entry with `frame`, its axial range and no partners; an existing entry is
  // returned unchanged.
  Entry& add_entry_with_frame(BrepSurfaceData& surface, const KestMath::Matrix4x4& frame);
  // Faces of `existing_id` moved to `surface`: the new surface takes the existing entry's
  // frame and pairs with its partners whose ranges it overlaps.
  void add_sibling_surface(const AnalyticalSurfaceData& surface, int existing_id) override;
  // The surface leaves its partners' sets (partners without an entry leave its own).
  void detach_surface(const AnalyticalSurfaceData& surface);
  // Recomputes the surface's range and drops partners it no longer overlaps; entries left
  // without partners are erased.
  void refresh_surface(const AnalyticalSurfaceData& surface) override;

  static bool cylinders_coincide(const AnalyticalSurfaceData& x, const AnalyticalSurfaceData& y);
  // Two cylinders of different components, both with faces whose first face has no partner
  // face, not recorded as a failed pair and not separated (`separated`: the component pairs
  // that need no contact test).
  static bool cylinders_may_touch(const AnalyticalSurfaceData& a, const AnalyticalSurfaceData& b,
                                  const DequeMesh& mesh,
                                  const NonContactPairs& separated);
  // The frame whose angle 0 lies along the x axis (the y axis when |A.x| > 0.9) projected
  // off the axis.
  static KestMath::Matrix4x4 frame_from_axis(const AnalyticalSurfaceData& surface);
  // Multiplications by 10 (1..15) until the fractional part is no longer above 1e-7; a
  // negative value counts 1. A point sums its coordinates.
  static int digit_count(double x);
  static int digit_count(const Vec3& p);

  const std::map<int, Entry>& entries() const { return m_entries; }

 private:
  void compute_axial_range(Entry& entry) const;
  // Members of the group reached from `id` through partners, with the group's parameters.
  void collect_group(int id, std::set<int>& group, Vec3& origin, Vec3& axis,
                     double& radius) const;

  DequeMesh* m_mesh = nullptr;
  std::map<int, Entry> m_entries;  // ascending surface id: a reproducible order
};

}  // namespace KestGeometry
