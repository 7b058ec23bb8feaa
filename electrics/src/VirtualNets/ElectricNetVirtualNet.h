#pragma once
// Conductive geometry that is not part of the model but belongs to an electric net: a point,
// a convex polygon in a plane, a thin cover over a surface, or a placed object (the test
// finger). The two solid kinds (cover and object) keep a small half-edge mesh and a ray
// tracer over it, both derived from the stored points, triangles and surfaces.

#include <limits>
#include <memory>
#include <set>
#include <vector>

#include "KestGeometry/src/Core/CompactMesh.h"
#include "KestGeometry/src/DequeMesh/Surfaces/AnalyticalSurfaceData.h"

namespace KestElectrics {

using Vec3 = KestGeometry::Vec3;

// Stored as an int.
enum class VirtualNetType : int {
  Unset = 0,  // a freshly constructed record
  Point = 1,
  Plane = 2,
  SurfaceCover = 3,
  Object = 4,  // the test finger
};

struct VirtualNetMesh;
class VirtualNetRayTracer;

class ElectricNetVirtualNet {
 public:
  // Every component of an unset origin or direction.
  static constexpr double kUnsetCoordinate = std::numeric_limits<double>::max();
  static constexpr Vec3 unset_vector() {
    return Vec3(kUnsetCoordinate, kUnsetCoordinate, kUnsetCoordinate);
  }

  VirtualNetType type = VirtualNetType::Unset;
  Vec3 origin = unset_vector();  // the picked point
  int face = -1;                 // picked face of the combined mesh, -1 none
  // Stand-off direction of a point or object, normal of a plane; used as a unit vector.
  Vec3 direction = unset_vector();
  double offset = 0.0;              // position = origin + offset * direction
  std::set<int> boundary_surfaces;  // session mesh surfaces bounding a plane
  std::vector<Vec3> polygon;        // plane corners, convex, counter-clockwise about the normal
  // Solid kinds: vertices, triangles of vertex indices, per triangle an index into surfaces.
  std::vector<Vec3> points;
  std::vector<KestGeometry::kest_Triangle> triangles;
  std::vector<int> triangle_surfaces;
  std::vector<KestGeometry::BrepSurfaceData> surfaces;
  bool imported = false;  // keeps its stored polygon and cover geometry

  // Unset kind, no geometry, a new empty mesh and a new unbuilt tracer.
  ElectricNetVirtualNet();
  // A copy shares mesh and tracer with its source until either of them changes its own:
  // every operation below that changes the mesh or the tracer first gives this record its
  // own, so editing one copy never moves another.
  ElectricNetVirtualNet(const ElectricNetVirtualNet&) = default;
  ElectricNetVirtualNet& operator=(const ElectricNetVirtualNet&) = default;
  ElectricNetVirtualNet(ElectricNetVirtualNet&&) noexcept = default;
  ElectricNetVirtualNet& operator=(ElectricNetVirtualNet&&) noexcept = default;
  ~ElectricNetVirtualNet();

  // Cover or object: the kinds with a mesh and a tracer.
  bool is_solid_kind() const {
    return type == VirtualNetType::SurfaceCover || type == VirtualNetType::Object;
  }

  // Back to an unset point net: no geometry, empty mesh, unbuilt tracer.
  void make_point();
  // Mesh from points, triangles, triangle surfaces and surfaces (solid kinds with points only).
  void rebuild_mesh();
  // Tracer over the mesh (solid kinds with points only); a built tracer is released first.
  void rebuild_ray_tracer();
  // Releases this record's tracer (never one that a copy still uses).
  void release_ray_tracer();
  // Object with a face: turns the template (pointing along +X) to the direction and moves it
  // to origin + offset * direction. Mesh and tracer stay as they are.
  void place_object();

  const VirtualNetMesh& mesh() const;
  const VirtualNetRayTracer& ray_tracer() const;
  // True when both records use the same mesh object (a copy not yet changed).
  bool shares_mesh_with(const ElectricNetVirtualNet& other) const { return m_mesh == other.m_mesh; }
  bool shares_ray_tracer_with(const ElectricNetVirtualNet& other) const {
    return m_ray_tracer == other.m_ray_tracer;
  }

 private:
  // This record's own mesh / tracer, made fresh when shared (or missing after a move).
  VirtualNetMesh& own_mesh();
  VirtualNetRayTracer& own_ray_tracer();

  std::shared_ptr<VirtualNetRayTracer> m_ray_tracer;
  std::shared_ptr<VirtualNetMesh> m_mesh;
};

}  // namespace KestElectrics
