#pragma once
// Analytic surface of a group of faces: plane, cylinder, cone, sphere, torus or free-form,
// with the bookkeeping that ties it to its part, component, electric net and attribute.

#include <set>

#include "KestGeometry/src/DequeMesh/Surfaces/SurfaceType.h"
#include "foundation/math/Vector.h"

namespace KestGeometry {

using Vec3 = KestMath::Vec3Prototype<double>;

class DequeMesh;

class AnalyticalSurfaceData {
 public:
  // Field order is the stored order.
  SurfaceType type = Unset;
  Vec3 origin;                 // plane: a point of the plane; curved kinds: a point on the axis
  Vec3 axis;                   // plane: unit normal; curved kinds: unit axis direction
  double radius = 0.0;         // cylinder, sphere, cone, torus: the (first) radius
  double second_radius = 0.0;  // per kind; compared only for tori
  bool reversed = false;       // orientation of a curved surface
  std::set<int> faces;         // ids of the faces on the surface in the holding mesh
  int index = -1;              // position in its container
  int attribute = -1;          // meta-data attribute; -1: the part's own
  int component = -1;
  int part = -1;
  int local_index = -1;  // index within its own part mesh
  int net = -1;
  Vec3 reference{-1.0, -1.0, -1.0};
  std::set<int> source_ids;

  AnalyticalSurfaceData() = default;
  // Bookkeeping only: kind unset, geometry zero, local index 0.
  AnalyticalSurfaceData(int index_, int part_, int component_, int net_, int attribute_,
                        const Vec3& reference_);
  // A new surface of `type_` that inherits the bookkeeping of `source`; geometry zero,
  // reference (0, 0, 0), no faces.
  AnalyticalSurfaceData(int index_, const AnalyticalSurfaceData& source, SurfaceType type_);

  // --- record operations ---
  // Every field of `other` except `index` and `faces`.
  void assign(const AnalyticalSurfaceData& other);
  // Every field of `other` except `index`, `faces` and `source_ids`.
  void assign_shape(const AnalyticalSurfaceData& other);
  void set_plane(const Vec3& origin_, const Vec3& normal);
  // Plane: negated normal; other analytic kinds: toggled orientation; free-form: unchanged.
  void flip_orientation();
  // net_aware false: exact equality; true: different non-negative nets never match,
  // otherwise coplanar planes match.
  bool same_surface(const AnalyticalSurfaceData& other, bool net_aware) const;
  // --- end of record operations ---

  // --- comparison predicates ---
  // Same kind; origin, axis and radius each within 1e-10.
  bool equals_exact(const AnalyticalSurfaceData& other) const;
  // Both planes, normals within a dot product of 0.999999, and the other origin within 1e-10
  // of this plane.
  bool is_coplanar_with(const AnalyticalSurfaceData& other) const;
  // Defined with the surface tests of the kernel. Tolerances are absolute; 0.00099999999 is
  // used as written, not 0.001.
  // The same plane (same normal sense), sphere, cylinder, cone or torus within 0.00099999999,
  // with the same orientation; never for free-form or unset records.
  bool equals(const AnalyticalSurfaceData& other) const;
  // The same curved surface seen from its other side: as equals, but the orientations differ;
  // never for planes.
  bool matches_within_tolerance(const AnalyticalSurfaceData& other) const;
  // Cylinders of opposite orientation on one axis (|dot| >= 0.99, other origin within 0.005
  // of this axis) with radii within 0.001: a shaft in a bore.
  bool is_coaxial_cylinder(const AnalyticalSurfaceData& other) const;
  // Cylinders of equal orientation on one axis (other origin within 0.00099999999 of this
  // axis) with radii less than 0.00099999999 apart.
  bool is_same_cylinder(const AnalyticalSurfaceData& other) const;
  // Planes with the same normal sense whose other origin lies within 1e-10 of the normal line
  // through this origin.
  bool plane_origins_aligned(const AnalyticalSurfaceData& other) const;
  // True when some entry of `list` (examined in order) is this surface: the same id, or the
  // same kind and, for planes, parallel normals (|dot| > 0.999), for cylinders parallel axes
  // (|dot| >= 0.999), radii within 0.01 and this origin less than 0.01 from the entry's axis.
  // Other kinds match by id only.
  template <class Records>
  bool is_listed(const Records& list) const {
    for (const AnalyticalSurfaceData& entry : list) {
      if (lists_as(entry)) return true;
    }
    return false;
  }
  // One entry of the is_listed test.
  bool lists_as(const AnalyticalSurfaceData& entry) const;
  // --- end of comparison predicates ---

  // --- projection and distances ---
  // Defined with the surface tests of the kernel. Plane: orthogonal projection; cylinder:
  // radially onto the mantle; sphere: radially from the centre; other kinds, and a point on a
  // cylinder axis or at a sphere centre (no direction to project along): `p` unchanged.
  Vec3 project_point(const Vec3& p) const;
  // --- end of projection and distances ---

  // --- face set upkeep ---
  // Drops ids of deleted faces and of faces now on another surface.
  void prune_face_set(const DequeMesh& mesh);
  // A cylinder with at least one face.
  bool is_nonempty_cylinder() const { return type == Cylinder && !faces.empty(); }
  // --- end of face set upkeep ---
};

// The record as the mesh containers hold it; stored exactly like its base.
class BrepSurfaceData : public AnalyticalSurfaceData {
 public:
  using AnalyticalSurfaceData::AnalyticalSurfaceData;
  BrepSurfaceData() = default;
  BrepSurfaceData(const AnalyticalSurfaceData& other) : AnalyticalSurfaceData(other) {}

  // --- mesh-aware surface operations ---
  // Defined with the surface tests of the kernel.
  // Plane surfaces: vertices all of whose faces are degenerate (1e-5) and on this surface
  // have those faces moved to free-form surfaces.
  void detach_degenerate_fans(DequeMesh& mesh);
  // Plane surfaces: triangles turned against the plane normal are removed where they border
  // one other surface only, else handed to the flip repair; the face set is pruned after.
  void repair_flipped_triangles(DequeMesh& mesh);
  // --- end of mesh-aware surface operations ---
};

}  // namespace KestGeometry
