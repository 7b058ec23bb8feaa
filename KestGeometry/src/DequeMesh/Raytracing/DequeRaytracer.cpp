/*
 * Triangulates a face or a whole mesh into an Embree scene and answers two ray questions about it:
 * whether a point lies on a given face, and whether anything blocks a ray. A build opens device,
 * scene and geometry, gathers three positions and one face id per triangle, then uploads and
 * commits them. Queries return false until a build has completed. The object owns the Embree
 * handles and releases them on destruction, before a new build and when a single face cannot be
 * triangulated.
 */
#include "KestGeometry/src/DequeMesh/Raytracing/DequeRaytracer.h"

#include <embree3/rtcore.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <stdexcept>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include "KestGeometry/src/DequeMesh/DequeMesh.h"

namespace KestGeometry {

using KestMath::Vec3f;

namespace {

RTCDevice as_device(void* p) { return static_cast<RTCDevice>(p); }
RTCScene as_scene(void* p) { return static_cast<RTCScene>(p); }

// Embree reports through this as well as through the device's error code.
void print_device_error(void*, RTCError code, const char* message) {
  std::printf(" Embree error %d: %s\n", static_cast<int>(code), message != nullptr ? message : "");
}

// The device's pending error as an exception.
void check_device_error(RTCDevice device, const char* location, int line) {
  // Reading the error also resets it in Embree, so it is fetched once and kept.
  const RTCError code = rtcGetDeviceError(device);
  if (code == RTC_ERROR_NONE) return;
  throw std::runtime_error(
      DequeRaytracer::device_error_message(static_cast<int>(code), location, line));
}

Vec3f to_float(const Vec3& p) {
  return {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
}

}  // namespace

DequeRaytracer::~DequeRaytracer() { free_scene(); }

std::unique_ptr<DequeRaytracer> DequeRaytracer::create() {
  return std::unique_ptr<DequeRaytracer>(new DequeRaytracer());
}

void DequeRaytracer::release(std::unique_ptr<DequeRaytracer>& handle) { handle.reset(); }

// The members are set to null so that a second call, for example from the destructor after a
// failed build, does nothing. geometry_ is non-null only while a build is unfinished, since
// finish_build hands the geometry over to the scene.
void DequeRaytracer::free_scene() {
  if (geometry_ != nullptr) rtcReleaseGeometry(static_cast<RTCGeometry>(geometry_));
  if (scene_ != nullptr) rtcReleaseScene(as_scene(scene_));
  if (device_ != nullptr) rtcReleaseDevice(as_device(device_));
  geometry_ = nullptr;
  scene_ = nullptr;
  device_ = nullptr;
  built_ = false;
}

std::string DequeRaytracer::device_error_message(int code, const std::string& location, int line) {
  const char* text = nullptr;
  switch (code) {
    case 1:
      text = "RTC_ERROR_UNKNOWN: An unknown error has occured (";
      break;
    case 2:
      text = "RTC_ERROR_INVALID_ARGUMENT: An invalid argument is specified (";
      break;
    case 3:
      text = "RTC_ERROR_INVALID_OPERATION: The operation is not allowed for the specified object (";
      break;
    case 4:
      text = "RTC_ERROR_OUT_OF_MEMORY: There is not enough memory left to execute the command (";
      break;
    case 5:
      text = "RTC_ERROR_UNSUPPORTED_CPU: The CPU is not supported as it does not support SSE2 (";
      break;
    case 6:
      text =
          "RTC_ERROR_CANCELLED: The operation got cancelled by a memory monitor callback or "
          "progress monitor callback function. (";
      break;
    default:
      text = "Embree: undefined error (";
      break;
  }
  return std::string(" ") + text + location + " : " + std::to_string(line) + ")\n";
}

void DequeRaytracer::start_build() {
#if defined(__x86_64__) || defined(__i386__)
  // The control register belongs to the thread, so this affects later SSE arithmetic on the
  // building thread only.
  _mm_setcsr(_mm_getcsr() | 0x8040u);  // flush to zero, denormals are zero; left set
#endif
  free_scene();
  RTCDevice device = rtcNewDevice(nullptr);
  if (device == nullptr) {
    // Without a device the error is read with a null handle, which is how Embree reports a failed
    // device creation.
    throw std::runtime_error(
        device_error_message(static_cast<int>(rtcGetDeviceError(nullptr)), __FILE__, __LINE__));
  }
  device_ = device;
  rtcSetDeviceErrorFunction(device, &print_device_error, nullptr);
  RTCScene scene = rtcNewScene(device);
  scene_ = scene;
  if (scene != nullptr) {
    // Robust traversal avoids missing hits along edges shared by triangles, and compact trades
    // some speed for memory. High build quality spends longer on the build to make tracing faster.
    rtcSetSceneFlags(scene,
                     static_cast<RTCSceneFlags>(RTC_SCENE_FLAG_COMPACT | RTC_SCENE_FLAG_ROBUST));
    rtcSetSceneBuildQuality(scene, RTC_BUILD_QUALITY_HIGH);
  }
  geometry_ = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
}

// Expects three consecutive positions per triangle. The line is the caller's and appears in the
// error message.
void DequeRaytracer::finish_build(const std::vector<Vec3f>& positions, int line) {
  RTCDevice device = as_device(device_);
  RTCScene scene = as_scene(scene_);
  auto geometry = static_cast<RTCGeometry>(geometry_);
  const std::size_t triangle_count = positions.size() / 3;
  if (geometry != nullptr && scene != nullptr) {
    // Embree refuses zero-sized buffers; an empty scene has no geometry to fill.
    if (triangle_count != 0) {
      // The stride of 16 bytes leaves a fourth float after each vertex, because Embree may read 16
      // bytes from the last one.
      auto* vb = static_cast<float*>(rtcSetNewGeometryBuffer(
          geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 16, positions.size()));
      auto* ib = static_cast<std::uint32_t*>(rtcSetNewGeometryBuffer(
          geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 12, triangle_count));
      if (vb != nullptr && ib != nullptr) {
        for (std::size_t k = 0; k < positions.size(); ++k) {
          vb[4 * k] = positions[k].x;
          vb[4 * k + 1] = positions[k].y;
          vb[4 * k + 2] = positions[k].z;
          vb[4 * k + 3] = 0.0f;
        }
        // Vertices are not shared: triangle k uses positions 3k to 3k + 2, so the index buffer
        // simply counts up.
        for (std::size_t k = 0; k < 3 * triangle_count; ++k) ib[k] = static_cast<std::uint32_t>(k);
        // Changes to a geometry's buffers take effect only when it is committed, so this comes
        // before the scene's commit.
        rtcCommitGeometry(geometry);
        rtcAttachGeometry(scene, geometry);
      }
    }
    // An attached geometry is kept alive by the scene, so the reference held here can go.
    rtcReleaseGeometry(geometry);
    geometry_ = nullptr;
    rtcCommitScene(scene);
  }
  // Throws before built_ is set, so after an error the queries keep returning false.
  check_device_error(device, __FILE__, line);
  built_ = true;
}

bool DequeRaytracer::build_scene(const DequeFace& face,
                                 const KestUtil::BlockDeque<DequeVertex>& vertices) {
  start_build();
  std::vector<std::array<int, 3>> triangles;
  // A nonzero result means the face could not be triangulated; the handles opened by start_build
  // are released again.
  if (face.triangulate(triangles, 0) != 0) {
    free_scene();
    return false;
  }
  std::vector<Vec3f> positions;
  positions.reserve(3 * triangles.size());
  for (const std::array<int, 3>& t : triangles) {
    for (int id : t) {
      const DequeVertex* v = KestUtil::element_at(vertices, id);
      // A missing vertex still takes a place, at a default position, so that the later corners
      // stay in groups of three.
      positions.push_back(v != nullptr ? to_float(v->position) : Vec3f());
    }
    triangle_face_ids_.push_back(face.id);
  }
  finish_build(positions, __LINE__);
  return true;
}

void DequeRaytracer::build_scene_from_mesh(const DequeMesh& mesh) {
  start_build();
  std::vector<Vec3f> positions;
  std::vector<std::array<int, 3>> triangles;
  for (std::size_t i = 0; i < mesh.m_faces.size(); ++i) {
    triangles.clear();
    // A face that cannot be triangulated is left out and the rest of the mesh is still built,
    // unlike build_scene, which gives up.
    if (mesh.triangulate_cylinder_face(static_cast<int>(i), triangles) != 0) continue;
    for (const std::array<int, 3>& t : triangles) {
      for (int id : t) {
        const DequeVertex* v = KestUtil::element_at(mesh.m_vertices, id);
        positions.push_back(v != nullptr ? to_float(v->position) : Vec3f());
      }
      // Records the index in m_faces, which is_point_on_face compares with face.id, so that test
      // relies on the two being equal here.
      triangle_face_ids_.push_back(static_cast<int>(i));
    }
  }
  finish_build(positions, __LINE__);
}

bool DequeRaytracer::is_point_on_face(const Vec3& point, const DequeFace& face) const {
  if (!built_) return false;
  // The ray starts 0.01 normals behind the point and runs for 0.02, so it covers both sides
  // equally. For a point at z = 5 and normal (0, 0, 1) it spans z from 4.99 to 5.01. The normal
  // should have unit length, as the reach scales with it.
  const Vec3 start = point - face.normal * 0.01;
  RTCRayHit rh{};
  rh.ray.org_x = static_cast<float>(start.x);
  rh.ray.org_y = static_cast<float>(start.y);
  rh.ray.org_z = static_cast<float>(start.z);
  rh.ray.dir_x = static_cast<float>(face.normal.x);
  rh.ray.dir_y = static_cast<float>(face.normal.y);
  rh.ray.dir_z = static_cast<float>(face.normal.z);
  rh.ray.tnear = 0.0f;
  rh.ray.tfar = 0.02f;
  rh.ray.time = 0.0f;
  rh.ray.mask = 0xFFFFFFFFu;
  rh.ray.flags = 0;
  // Embree leaves the hit untouched on a miss, so the invalid id set here is what the test after
  // the call recognises.
  rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
  rh.hit.primID = RTC_INVALID_GEOMETRY_ID;
  rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
  RTCIntersectContext context;
  rtcInitIntersectContext(&context);
  rtcIntersect1(as_scene(scene_), &context, &rh);
  if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID) return false;
  if (rh.hit.primID >= triangle_face_ids_.size()) return false;
  // Only the nearest triangle counts: if another face is met first within the short ray, the
  // answer is false.
  return triangle_face_ids_[rh.hit.primID] == face.id;
}

// Any hit is enough, so no nearest one is searched for. tfar counts in lengths of direction and is
// a distance only when that has unit length.
bool DequeRaytracer::is_occluded(const Vec3& origin, const Vec3& direction, double tfar) const {
  if (!built_) return false;
  RTCRay ray{};
  ray.org_x = static_cast<float>(origin.x);
  ray.org_y = static_cast<float>(origin.y);
  ray.org_z = static_cast<float>(origin.z);
  ray.dir_x = static_cast<float>(direction.x);
  ray.dir_y = static_cast<float>(direction.y);
  ray.dir_z = static_cast<float>(direction.z);
  ray.tnear = 0.0f;
  ray.tfar = static_cast<float>(tfar);
  ray.time = 0.0f;
  ray.mask = 0xFFFFFFFFu;
  ray.flags = 0;
  RTCIntersectContext context;
  rtcInitIntersectContext(&context);
  rtcOccluded1(as_scene(scene_), &context, &ray);
  // Embree sets tfar to minus infinity when something is hit and leaves it alone otherwise, so a
  // large negative value means blocked.
  return ray.tfar < -1e10f;
}

}  // namespace KestGeometry
