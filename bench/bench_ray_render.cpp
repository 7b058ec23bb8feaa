// Ray-traced pictures of a bumpy sheet of 10^5 and 10^6 triangles, 320 x 180 pixels, one
// sample per pixel, on one thread and on all. The ceiling is Embree's own loop: one
// rtcIntersect1 per primary ray over the same triangles, with the same thread count,
// measured here; each benchmark prints its ratio to it.

#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>
#include <omp.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "KestRendering/src/raytracing/Renderer.h"

namespace {

using namespace KestRaytracing;

// Times the project's Renderer against a bare Embree loop over the same geometry and camera. A
// Sheet holds one triangle list twice: committed to a Raytracer for the renderer, and copied into
// a raw Embree scene for the ceiling. BM_Render fetches the cached Sheet, fixes the OpenMP thread
// count, measures the ceiling, then times whole pictures. Both sides must see the same picture
// size, camera and thread count, or the ratio loses its meaning.
constexpr int kWidth = 320;
constexpr int kHeight = 180;

// A sheet of n x n quads over [0, 100]^2 with a gentle height field.
Scene make_sheet(int triangles) {
  // Two triangles per quad give n = sqrt(triangles / 2), rounded down, so the sheet comes out
  // slightly below the request: 100000 gives n = 223 and 99458 triangles.
  const int n = static_cast<int>(std::sqrt(triangles / 2.0));
  Scene scene;
  const double step = 100.0 / n;
  const auto height = [](double x, double y) { return std::sin(x * 0.3) * std::cos(y * 0.2); };
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const double x0 = i * step, y0 = j * step, x1 = x0 + step, y1 = y0 + step;
      const Vec3d a(x0, y0, height(x0, y0)), b(x1, y0, height(x1, y0)), c(x1, y1, height(x1, y1)),
          d(x0, y1, height(x0, y1));
      const Vec3d up(0, 0, 1);
      scene.add_triangle(UserId(0), {a, up}, {b, up}, {c, up});
      scene.add_triangle(UserId(0), {a, up}, {c, up}, {d, up});
    }
  return scene;
}

Camera camera() {
  Camera c;
  c.origin = {50, 50, 120};
  c.forward = {0, 0, -1};
  c.up = {0, 1, 0};
  c.right = {1, 0, 0};
  c.field_of_view = 45.0f;
  // The cast comes before the division; in integers 320 / 180 would give 1 instead of 1.78.
  c.aspect_ratio = static_cast<float>(kWidth) / kHeight;
  return c;
}

struct Sheet {
  Scene scene;
  std::unique_ptr<Raytracer> tracer = make_raytracer();
  MaterialTable materials;
  // Members are initialised in declaration order, so the device must stay above the scene that is
  // created from it.
  RTCDevice device = rtcNewDevice(nullptr);
  RTCScene embree = rtcNewScene(device);

  explicit Sheet(int triangles) : scene(make_sheet(triangles)) {
    tracer->add_mesh(scene);
    tracer->commit();
    RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    // Four floats per vertex: the format reads three, the 16-byte stride skips the fourth, which
    // is padding.
    auto* v = static_cast<float*>(
        rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 16, scene.positions.size()));
    for (std::size_t i = 0; i < scene.positions.size(); ++i) {
      v[4 * i] = float(scene.positions[i].x);
      v[4 * i + 1] = float(scene.positions[i].y);
      v[4 * i + 2] = float(scene.positions[i].z);
      v[4 * i + 3] = 0;
    }
    auto* idx = static_cast<unsigned*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 12,
                                                                 static_cast<std::size_t>(scene.triangle_count)));
    // The identity index relies on positions holding three consecutive corners per triangle:
    // triangle 2 reads positions 6, 7 and 8.
    for (unsigned k = 0; k < static_cast<unsigned>(scene.triangle_count) * 3; ++k) idx[k] = k;
    rtcCommitGeometry(g);
    rtcAttachGeometry(embree, g);
    // The attached scene keeps its own reference, so the local one can be dropped here.
    rtcReleaseGeometry(g);
    rtcCommitScene(embree);
  }
  ~Sheet() {
    rtcReleaseScene(embree);
    rtcReleaseDevice(device);
  }
};

// Builds a Sheet on the first request for a size and keeps it until exit, so setup is paid once
// per size and the returned reference stays valid.
Sheet& sheet(int triangles) {
  static std::map<int, std::unique_ptr<Sheet>> sheets;
  auto& s = sheets[triangles];
  if (!s) s = std::make_unique<Sheet>(triangles);
  return *s;
}

// Seconds of Embree's loop over the primary rays of the picture, the best of five.
double embree_loop_seconds(Sheet& s) {
  const Camera c = camera();
  // Half the picture's height at distance 1: tan(22.5 degrees) = 0.414.
  const double h = std::tan(c.field_of_view * 0.5 * 3.14159265358979 / 180.0);
  double best = std::numeric_limits<double>::max();
  for (int round = 0; round < 5; ++round) {
    const auto start = std::chrono::steady_clock::now();
#pragma omp parallel for schedule(dynamic, 10)
    for (int i = 0; i < kHeight; ++i) {
      RTCIntersectContext context;
      rtcInitIntersectContext(&context);
      for (int k = 0; k < kWidth; ++k) {
        // One pixel spans 2 units here, so the added 0.5 moves the sample a quarter pixel off the
        // centre: k runs from -318.5 to 319.5 before scaling.
        const double x = h * c.aspect_ratio / kWidth * (2.0 * k + 1 - kWidth + 0.5);
        const double y = h / kHeight * (2.0 * i + 1 - kHeight + 0.5);
        const Vec3d d = (c.right * x + c.forward + c.up * y).normalized();
        RTCRayHit r{};
        r.ray.org_x = float(c.origin.x);
        r.ray.org_y = float(c.origin.y);
        r.ray.org_z = float(c.origin.z);
        r.ray.dir_x = float(d.x);
        r.ray.dir_y = float(d.y);
        r.ray.dir_z = float(d.z);
        r.ray.tnear = 0.001f;
        r.ray.tfar = std::numeric_limits<float>::max();
        r.ray.mask = 0xFFFFFFFFu;
        // Embree writes the hit only when it finds one, so the id must start as invalid for a miss
        // to be recognisable.
        r.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(s.embree, &context, &r);
        benchmark::DoNotOptimize(r.hit.geomID);
      }
    }
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

void BM_Render(benchmark::State& state) {
  const int triangles = static_cast<int>(state.range(0));
  const int threads = state.range(1) == 0 ? omp_get_num_procs() : static_cast<int>(state.range(1));
  Sheet& s = sheet(triangles);
  // The thread count outlives this function, so it is saved here and put back after the timed
  // loop.
  const int saved = omp_get_max_threads();
  omp_set_num_threads(threads);
  const double ceiling = embree_loop_seconds(s);
  Renderer renderer(*s.tracer, make_direct_lighting_integrator(*s.tracer, s.materials, camera().origin), camera());
  benchmark::DoNotOptimize(renderer.render(kWidth, kHeight, 1));  // warm
  for (auto _ : state) benchmark::DoNotOptimize(renderer.render(kWidth, kHeight, 1));
  omp_set_num_threads(saved);
  state.counters["threads"] = threads;
  state.counters["ceiling_ms"] = ceiling * 1e3;
  // An inverted rate is elapsed / (iterations * ceiling), the mean picture time over the ceiling:
  // 10 pictures in 0.2 s with a 0.01 s ceiling give 2.
  state.counters["ratio_to_embree_loop"] =
      benchmark::Counter(double(state.iterations()) * ceiling, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_Render)
    ->ArgNames({"triangles", "threads"})
    ->Args({100000, 1})
    ->Args({100000, 0})
    ->Args({1000000, 1})
    ->Args({1000000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
