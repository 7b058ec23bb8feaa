/*
 * Builds an Embree device and a committed triangle scene, frees them again, and supplies the
 * thread flags and ray-start step that queries need. The vector overload wraps its copying in a
 * fill callback and goes through the callback overload, so there is one build path. A build first
 * releases what the handles held, and its error exits after that leave them null. The caller owns
 * the handles of a successful build and gives them back through release.
 */
#include "electrics/src/RayScene/EmbreeTriangleScene.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include "foundation/logging/Logger.h"

namespace KestElectrics::embree {

namespace {

const std::wstring kChannel = L"KestElectrics";

std::wstring widen(const char* text) {
  std::wstring out;
  if (text == nullptr) return out;
  // Going through unsigned char keeps bytes above 127 from turning into negative, and so huge,
  // wide characters.
  for (const char* p = text; *p != '\0'; ++p) out.push_back(static_cast<unsigned char>(*p));
  return out;
}

void log_device_error(void*, RTCError code, const char* message) {
  KestUtil::get_logger()->log_error(
      kChannel,
      L"Embree error " + std::to_wstring(static_cast<int>(code)) + L": " + widen(message));
}

}  // namespace

void set_denormal_flags() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_setcsr(_mm_getcsr() | 0x8000u);  // flush to zero
  _mm_setcsr(_mm_getcsr() | 0x0040u);  // denormals are zero
#endif
}

bool build_triangle_scene(const std::vector<float>& vertices,
                          const std::vector<std::uint32_t>& indices, SceneHandles& out) {
  // Four floats make a vertex and an incomplete last group is dropped: 10 floats give 2 vertices,
  // and 8 floats are copied.
  const std::size_t vertex_count = vertices.size() / 4;
  const std::size_t triangle_count = indices.size() / 3;
  return build_triangle_scene(
      vertex_count, triangle_count,
      [&](float* vb, std::uint32_t* ib) {
        std::copy(vertices.begin(), vertices.begin() + static_cast<std::ptrdiff_t>(vertex_count * 4), vb);
        std::copy(indices.begin(), indices.begin() + static_cast<std::ptrdiff_t>(triangle_count * 3), ib);
      },
      out);
}

bool build_triangle_scene(std::size_t vertex_count, std::size_t triangle_count,
                          const std::function<void(float*, std::uint32_t*)>& fill,
                          SceneHandles& out) {
  release(out);
  out.device = rtcNewDevice(nullptr);
  if (out.device == nullptr) {
    // No device exists to ask, so the creation error is read through the null device.
    KestUtil::get_logger()->log_error(
        kChannel, L"Embree device could not be created (error " +
                      std::to_wstring(static_cast<int>(rtcGetDeviceError(nullptr))) + L")");
    return false;
  }
  rtcSetDeviceErrorFunction(out.device, &log_device_error, nullptr);
  out.scene = rtcNewScene(out.device);
  if (out.scene == nullptr) {
    release(out);
    return false;
  }
  rtcSetSceneFlags(out.scene,
                   static_cast<RTCSceneFlags>(RTC_SCENE_FLAG_COMPACT | RTC_SCENE_FLAG_ROBUST));
  rtcSetSceneBuildQuality(out.scene, RTC_BUILD_QUALITY_HIGH);
  if (triangle_count != 0 && vertex_count != 0) {
    RTCGeometry geometry = rtcNewGeometry(out.device, RTC_GEOMETRY_TYPE_TRIANGLE);
    if (geometry == nullptr) {
      release(out);
      return false;
    }
    auto* vb = static_cast<float*>(rtcSetNewGeometryBuffer(
        geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 4 * sizeof(float), vertex_count));
    auto* ib = static_cast<std::uint32_t*>(
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                3 * sizeof(std::uint32_t), triangle_count));
    if (vb == nullptr || ib == nullptr) {
      rtcReleaseGeometry(geometry);
      release(out);
      return false;
    }
    try {
      fill(vb, ib);
    } catch (...) {
      // The geometry is not attached yet, so releasing the scene would not free it; it needs its
      // own release before the exception goes on.
      rtcReleaseGeometry(geometry);
      release(out);
      throw;
    }
    rtcCommitGeometry(geometry);
    rtcAttachGeometry(out.scene, geometry);
    // The attached scene holds its own reference, so this gives up just the local one.
    rtcReleaseGeometry(geometry);
  }
  rtcCommitScene(out.scene);
  // Embree calls report failure through the device's stored error, so one read after the commit
  // covers the steps above.
  if (rtcGetDeviceError(out.device) != RTC_ERROR_NONE) {
    release(out);
    return false;
  }
  return true;
}

void release(SceneHandles& handles) {
  if (handles.scene != nullptr) rtcReleaseScene(handles.scene);
  if (handles.device != nullptr) rtcReleaseDevice(handles.device);
  handles.scene = nullptr;
  handles.device = nullptr;
}

float next_start_after(float t, float step) {
  const float next = t + step;
  // At t = 100000 neighbouring floats are about 0.0078 apart, so adding 0.001 rounds back to t and
  // the next float is taken instead.
  if (next > t) return next;
  return std::nextafter(t, std::numeric_limits<float>::infinity());
}

}  // namespace KestElectrics::embree
