/*
 * Manages a net record's geometry and the mesh and ray tracer derived from it, which copies may
 * share. Data flows from the stored points and triangles into the mesh and from there into the
 * tracer, so the mesh must be rebuilt before the tracer, and both again if they are to follow a
 * placement. Writers first obtain an unshared object, while readers accept a shared one.
 */
#include "electrics/src/VirtualNets/ElectricNetVirtualNet.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "electrics/src/VirtualNets/VirtualNetMesh.h"
#include "electrics/src/VirtualNets/VirtualNetRayTracer.h"
#include "foundation/math/Geometry.h"
#include "foundation/math/Matrix.h"

namespace KestElectrics {

ElectricNetVirtualNet::ElectricNetVirtualNet()
    : m_ray_tracer(std::make_shared<VirtualNetRayTracer>()),
      m_mesh(std::make_shared<VirtualNetMesh>()) {}

ElectricNetVirtualNet::~ElectricNetVirtualNet() = default;

VirtualNetMesh& ElectricNetVirtualNet::own_mesh() {
  // The replacement starts empty rather than as a duplicate, which is enough because the callers
  // clear or refill the whole mesh.
  if (!m_mesh || m_mesh.use_count() > 1) m_mesh = std::make_shared<VirtualNetMesh>();
  return *m_mesh;
}

VirtualNetRayTracer& ElectricNetVirtualNet::own_ray_tracer() {
  if (!m_ray_tracer || m_ray_tracer.use_count() > 1) {
    m_ray_tracer = std::make_shared<VirtualNetRayTracer>();
  }
  return *m_ray_tracer;
}

const VirtualNetMesh& ElectricNetVirtualNet::mesh() const {
  // A moved-from record holds a null pointer; the static empty mesh still gives its readers a
  // valid reference.
  static const VirtualNetMesh empty;
  return m_mesh ? *m_mesh : empty;
}

const VirtualNetRayTracer& ElectricNetVirtualNet::ray_tracer() const {
  static const VirtualNetRayTracer unbuilt;
  return m_ray_tracer ? *m_ray_tracer : unbuilt;
}

void ElectricNetVirtualNet::make_point() {
  type = VirtualNetType::Point;
  origin = unset_vector();
  face = -1;
  direction = unset_vector();
  offset = 0.0;
  imported = false;
  boundary_surfaces.clear();
  polygon.clear();
  points.clear();
  triangles.clear();
  triangle_surfaces.clear();
  surfaces.clear();
  release_ray_tracer();
  own_mesh().clear();
}

void ElectricNetVirtualNet::rebuild_mesh() {
  // Returning here leaves the previous mesh in place; it is not cleared.
  if (!is_solid_kind() || points.empty()) return;
  own_mesh().build(points, triangles, triangle_surfaces, surfaces);
}

void ElectricNetVirtualNet::rebuild_ray_tracer() {
  if (!is_solid_kind() || points.empty()) return;
  own_ray_tracer().build(mesh());
}

void ElectricNetVirtualNet::release_ray_tracer() { own_ray_tracer().release(); }

void ElectricNetVirtualNet::place_object() {
  if (type != VirtualNetType::Object || face == -1) return;
  if (origin == unset_vector() || direction == unset_vector()) return;
  const Vec3 d = direction;
  const Vec3 position = origin + offset * d;
  KestMath::Matrix3x3 rotation = KestMath::Matrix3x3::identity();
  // A direction of +X needs no turn, and two parallel vectors define no rotation axis, so the
  // identity stays.
  if (d.x < 1.0) {
    const Vec3 axis = KestMath::rotation_axis(Vec3(1.0, 0.0, 0.0), d);
    // Rounding can push d.x slightly below -1, where acos would give NaN. For d = (0, 1, 0) the
    // angle is acos(0), 90 degrees.
    const double angle = std::acos(std::clamp(d.x, -1.0, 1.0));
    rotation = KestMath::rotation_matrix_degrees(axis, angle * 180.0 / std::numbers::pi);
  }
  // The turn is about the coordinate origin, so it must precede the shift. Points are overwritten,
  // so each call expects template coordinates, not ones already placed.
  for (Vec3& p : points) p = rotation * p + position;
  for (KestGeometry::BrepSurfaceData& s : surfaces) {
    s.origin = rotation * s.origin + position;
    // The axis is a direction, so it is turned but not shifted.
    s.axis = rotation * s.axis;
  }
}

}  // namespace KestElectrics
