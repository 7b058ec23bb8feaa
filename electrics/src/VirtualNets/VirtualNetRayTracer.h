#pragma once
// Embree scene over the triangles of a virtual-net mesh. Once built it is read-only and
// answers `intersect` from any number of threads; build and release must not overlap queries.

#include <vector>

#include "KestGeometry/src/Core/CompactMesh.h"

struct RTCDeviceTy;
struct RTCSceneTy;

namespace KestElectrics {

struct VirtualNetMesh;

class VirtualNetRayTracer {
 public:
  VirtualNetRayTracer() = default;
  VirtualNetRayTracer(const VirtualNetRayTracer&) = delete;
  VirtualNetRayTracer& operator=(const VirtualNetRayTracer&) = delete;
  ~VirtualNetRayTracer();

  // Scene over the triangle lists of the mesh's faces (a built tracer is released first).
  // Sets flush-to-zero and denormals-are-zero on the calling thread.
  void build(const VirtualNetMesh& mesh);
  // The ray along the face's normal from point - h * n to point + h * n hits the mesh and its
  // first hit lies on `face` (compared by id). False when not built or the normal is zero.
  bool intersect(const KestGeometry::Vec3& point, const KestGeometry::kest_Face& face,
                 double half_length) const;
  void release();

  bool is_built() const { return m_built; }
  // Entry k: index of the mesh face owning Embree primitive k.
  const std::vector<int>& triangle_map() const { return m_triangle_map; }

 private:
  bool m_built = false;
  RTCDeviceTy* m_device = nullptr;
  RTCSceneTy* m_scene = nullptr;
  std::vector<int> m_triangle_map;
};

}  // namespace KestElectrics
