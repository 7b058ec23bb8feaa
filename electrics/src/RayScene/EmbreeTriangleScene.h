#pragma once
// The Embree calls shared by the ray-query scene and the virtual-net ray tracer: one device
// and one scene holding one triangle geometry (COMPACT | ROBUST, build quality HIGH), and
// single-ray queries with every mask bit set. Only the electrics sources include this.

#include <embree3/rtcore.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "electrics/src/RayScene/RayCounter.h"
#include "foundation/math/Vector.h"

namespace KestElectrics::embree {

struct SceneHandles {
  RTCDevice device = nullptr;
  RTCScene scene = nullptr;
};

// Flush-to-zero and denormals-are-zero on the calling thread (they stay set).
void set_denormal_flags();

// Device (with an error callback logging on "KestElectrics") and a committed scene over the
// triangles: `vertices` holds x, y, z, pad per vertex, `indices` three vertex indices per
// triangle. No triangles give an empty scene. On failure the handles are null, a message is
// logged and false returned.
bool build_triangle_scene(const std::vector<float>& vertices,
                          const std::vector<std::uint32_t>& indices, SceneHandles& out);
// The same with the geometry's own buffers written in place: `fill` gets the vertex buffer
// (x, y, z, pad per vertex) and the index buffer (three per triangle) of the given sizes. It
// is not called when there are no triangles; should it throw, the handles are released first.
bool build_triangle_scene(std::size_t vertex_count, std::size_t triangle_count,
                          const std::function<void(float*, std::uint32_t*)>& fill,
                          SceneHandles& out);
// Releases the scene, then the device; both become null.
void release(SceneHandles& handles);

// A ray-with-hit record as every query fills it: time 0, id 0, flags 0, all mask bits, no hit.
inline void init_ray(RTCRayHit& r, const KestMath::Vec3d& origin, const KestMath::Vec3d& dir,
                     float tnear, float tfar) {
  r.ray.org_x = static_cast<float>(origin.x);
  r.ray.org_y = static_cast<float>(origin.y);
  r.ray.org_z = static_cast<float>(origin.z);
  r.ray.tnear = tnear;
  r.ray.dir_x = static_cast<float>(dir.x);
  r.ray.dir_y = static_cast<float>(dir.y);
  r.ray.dir_z = static_cast<float>(dir.z);
  r.ray.time = 0.0f;
  r.ray.tfar = tfar;
  r.ray.mask = 0xFFFFFFFFu;
  r.ray.id = 0;
  r.ray.flags = 0;
  r.hit.Ng_x = r.hit.Ng_y = r.hit.Ng_z = 0.0f;
  r.hit.u = r.hit.v = 0.0f;
  r.hit.primID = RTC_INVALID_GEOMETRY_ID;
  r.hit.geomID = RTC_INVALID_GEOMETRY_ID;
  r.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
}

// First hit along the ray; false without a scene or a hit. Each cast is counted.
inline bool intersect(RTCScene scene, RTCRayHit& r) {
  if (scene == nullptr) return false;
  count_ray();
  RTCIntersectContext context;
  rtcInitIntersectContext(&context);
  rtcIntersect1(scene, &context, &r);
  return r.hit.geomID != RTC_INVALID_GEOMETRY_ID;
}

// Some triangle between tnear and tfar; false without a scene. Each cast is counted.
inline bool occluded(RTCScene scene, const KestMath::Vec3d& origin, const KestMath::Vec3d& dir,
                     float tnear, float tfar) {
  if (scene == nullptr) return false;
  count_ray();
  RTCRayHit r;
  init_ray(r, origin, dir, tnear, tfar);
  RTCIntersectContext context;
  rtcInitIntersectContext(&context);
  rtcOccluded1(scene, &context, &r.ray);
  // Embree sets tfar to minus infinity on a hit.
  return r.ray.tfar < -1e10f;
}

// The smallest float above `t` that is at least t + step: the next ray start past a hit at
// distance t, even where adding `step` rounds back to t.
float next_start_after(float t, float step);

}  // namespace KestElectrics::embree
