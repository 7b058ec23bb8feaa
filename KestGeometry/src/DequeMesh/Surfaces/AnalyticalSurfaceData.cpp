/*
 * Fills, copies, flips and compares surface records. Copying goes through two layers, assign
 * adding the source ids to what assign_shape copies, while same_surface picks between an exact and
 * a plane-only comparison.
 */
#include "KestGeometry/src/DequeMesh/Surfaces/AnalyticalSurfaceData.h"

#include <cmath>

namespace KestGeometry {

AnalyticalSurfaceData::AnalyticalSurfaceData(int index_, int part_, int component_, int net_,
                                             int attribute_, const Vec3& reference_)
    : index(index_),
      attribute(attribute_),
      component(component_),
      part(part_),
      local_index(0),
      net(net_),
      reference(reference_) {}

AnalyticalSurfaceData::AnalyticalSurfaceData(int index_, const AnalyticalSurfaceData& source,
                                             SurfaceType type_)
    : type(type_),
      index(index_),
      attribute(source.attribute),
      component(source.component),
      part(source.part),
      local_index(source.local_index),
      net(source.net),
      reference(0.0, 0.0, 0.0),
      source_ids(source.source_ids) {}

void AnalyticalSurfaceData::assign(const AnalyticalSurfaceData& other) {
  if (&other == this) return;
  assign_shape(other);
  source_ids = other.source_ids;
}

// The index and face set stay because they describe this record's own place in its mesh, which
// prune_face_set relies on.
void AnalyticalSurfaceData::assign_shape(const AnalyticalSurfaceData& other) {
  if (&other == this) return;
  type = other.type;
  origin = other.origin;
  axis = other.axis;
  radius = other.radius;
  second_radius = other.second_radius;
  reversed = other.reversed;
  attribute = other.attribute;
  component = other.component;
  part = other.part;
  local_index = other.local_index;
  net = other.net;
  reference = other.reference;
}

// The normal is stored as given, so callers pass unit length; the radii and orientation flag keep
// their old values.
void AnalyticalSurfaceData::set_plane(const Vec3& origin_, const Vec3& normal) {
  type = Plane;
  axis = normal;
  origin = origin_;
}

void AnalyticalSurfaceData::flip_orientation() {
  if (type == Plane) {
    // Negating the normal leaves the plane's points unchanged.
    axis = -axis;
  } else if (type < Freeform) {
    reversed = !reversed;
  }
}

bool AnalyticalSurfaceData::same_surface(const AnalyticalSurfaceData& other, bool net_aware) const {
  if (!net_aware) return equals_exact(other);
  // A negative net matches any other: 3 and -1 go on to the plane test, 3 and 5 fail.
  if (net >= 0 && other.net >= 0 && net != other.net) return false;
  return is_coplanar_with(other);
}

bool AnalyticalSurfaceData::equals_exact(const AnalyticalSurfaceData& other) const {
  return type == other.type && (origin - other.origin).length() <= 1e-10 &&
         (axis - other.axis).length() <= 1e-10 && std::fabs(radius - other.radius) <= 1e-10;
}

bool AnalyticalSurfaceData::is_coplanar_with(const AnalyticalSurfaceData& other) const {
  if (type != Plane || other.type != Plane) return false;
  // The dot product is signed, so opposite normals fail; the limit is about 0.08 degrees.
  if (Vec3::dot(axis, other.axis) < 0.999999) return false;
  // Only the offset along this normal counts: with axis (0,0,1), origins (0,0,0) and (5,3,0) give
  // 0 and match.
  return std::fabs(Vec3::dot(other.origin - origin, axis)) <= 1e-10;
}

}  // namespace KestGeometry
