#pragma once
// Ray queries on an editable mesh: a small Embree scene over the triangles of one face or of
// every face of a DequeMesh. Each instance owns its own device and scene. Order of use:
// create, one build, any number of queries, release. Queries run in single precision.

#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/BlockDeque.h"
#include "foundation/math/Vector.h"

namespace KestGeometry {

class DequeMesh;
struct DequeFace;
struct DequeVertex;

class DequeRaytracer {
 public:
  ~DequeRaytracer();
  DequeRaytracer(const DequeRaytracer&) = delete;
  DequeRaytracer& operator=(const DequeRaytracer&) = delete;

  // An empty raytracer (not built, no device, no scene).
  static std::unique_ptr<DequeRaytracer> create();
  // Destroys the raytracer (scene and device whenever they exist); a null handle is ignored.
  static void release(std::unique_ptr<DequeRaytracer>& handle);

  // Scene over the triangles of `face`. False (not built, nothing logged) when the face
  // cannot be triangulated. Throws std::runtime_error when Embree reports an error.
  bool build_scene(const DequeFace& face, const KestUtil::BlockDeque<DequeVertex>& vertices);
  // Scene over every face of the mesh; faces that cannot be triangulated (and deleted ones)
  // add no triangles. Throws std::runtime_error when Embree reports an error.
  void build_scene_from_mesh(const DequeMesh& mesh);

  // The nearest triangle that a ray from point - 0.01 n to point + 0.01 n (n the face's
  // stored normal) hits belongs to `face`. False when not built.
  bool is_point_on_face(const KestMath::Vec3d& point, const DequeFace& face) const;
  // Something lies on the ray origin + t direction, 0 <= t <= tfar (direction not
  // normalised). Only on a built raytracer.
  bool is_occluded(const KestMath::Vec3d& origin, const KestMath::Vec3d& direction,
                   double tfar) const;

  bool built() const { return built_; }
  // Face id per primitive id of the scene.
  const std::vector<int>& triangle_face_ids() const { return triangle_face_ids_; }

  // The text thrown for Embree error `code` found at `location`, `line`.
  static std::string device_error_message(int code, const std::string& location, int line);

 private:
  DequeRaytracer() = default;
  // Flush-to-zero and denormals-are-zero on this thread; new device, scene and geometry.
  void start_build();
  // Fills the buffers from `positions` (three per triangle), commits geometry and scene and
  // checks the device error.
  void finish_build(const std::vector<KestMath::Vec3f>& positions, int line);
  void free_scene();

  bool built_ = false;
  void* device_ = nullptr;    // RTCDevice
  void* scene_ = nullptr;     // RTCScene
  void* geometry_ = nullptr;  // RTCGeometry until attached
  std::vector<int> triangle_face_ids_;
};

}  // namespace KestGeometry
