// Special parts: the rotation-axis search on 10k and 100k vertices over 1..N OpenMP threads,
// the voxel distance field build, raytracer create + build + release per thread, and the
// raytracer's occlusion queries against Embree's own rtcOccluded1 loop over the same triangles
// (printed as the ratio raytracer / Embree; the ceiling is 1). Meshes are made outside the
// timed regions; every query measurement follows an untimed warm pass.

#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>
#include <omp.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "KestGeometry/src/BodyContact/SpecialPartStages.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Raytracing/DequeRaytracer.h"
#include "KestGeometry/tests/support/RevolvedSolids.h"

namespace {

using KestGeometry::DequeMesh;
using KestGeometry::DequeRaytracer;
using KestMath::Vec2d;
using KestMath::Vec3d;

// A screw with four rings of `segments` vertices each and free-form bands (so the finder
// must search).
std::unique_ptr<DequeMesh> make_screw(int vertices) {
  auto mesh = std::make_unique<DequeMesh>();
  KestGeometryTest::build_deque_mesh(KestGeometryTest::make_headed_screw(vertices / 4, false),
                                     *mesh);
  return mesh;
}

const DequeMesh& screw(int vertices) {
  static std::unique_ptr<DequeMesh> small = make_screw(10000);
  static std::unique_ptr<DequeMesh> large = make_screw(100000);
  return vertices <= 10000 ? *small : *large;
}

void BM_AxisSearch(benchmark::State& state) {
  const DequeMesh& mesh = screw(static_cast<int>(state.range(0)));
  const int threads = static_cast<int>(state.range(1));
  const KestGeometry::DistanceField2D field(mesh);
  const Vec3d half = field.size() * 0.5;
  omp_set_num_threads(threads);
  for (auto _ : state) {
    benchmark::DoNotOptimize(KestGeometry::search_axis(mesh, field.origin() + half, half, field));
  }
  omp_set_num_threads(omp_get_num_procs());
  // 121 x 81 candidates, 11 rotations, one lookup per vertex.
  state.counters["lookups/s"] =
      benchmark::Counter(121.0 * 81.0 * 11.0 * static_cast<double>(mesh.m_vertices.size()) *
                             static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

void axis_search_args(benchmark::internal::Benchmark* b) {
  for (int vertices : {10000, 100000}) {
    for (int threads = 1; threads <= omp_get_num_procs(); threads *= 2)
      b->Args({vertices, threads});
  }
}
BENCHMARK(BM_AxisSearch)
    ->Apply(axis_search_args)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

void BM_DistanceFieldBuild(benchmark::State& state) {
  const DequeMesh& mesh = screw(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const KestGeometry::DistanceField2D field(mesh);
    benchmark::DoNotOptimize(field.value(0, 0, 0));
  }
}
BENCHMARK(BM_DistanceFieldBuild)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Create, build over one face and release, once per thread of a parallel loop (as the
// measuring tools do per candidate face).
void BM_RaytracerPerThread(benchmark::State& state) {
  const DequeMesh& mesh = screw(10000);
  const int faces = static_cast<int>(mesh.m_faces.size());
  for (auto _ : state) {
    int built = 0;
#pragma omp parallel for schedule(dynamic) reduction(+ : built)
    for (int f = 0; f < 256; ++f) {
      std::unique_ptr<DequeRaytracer> tracer = DequeRaytracer::create();
      built +=
          tracer->build_scene(mesh.m_faces[static_cast<std::size_t>(f % faces)], mesh.m_vertices)
              ? 1
              : 0;
      DequeRaytracer::release(tracer);
    }
    benchmark::DoNotOptimize(built);
  }
  state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_RaytracerPerThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// Occlusion queries of the raytracer against rtcOccluded1 on a scene of the same triangles.
void BM_RaytracerOccludedVsEmbree(benchmark::State& state) {
  const DequeMesh& mesh = screw(10000);
  std::unique_ptr<DequeRaytracer> tracer = DequeRaytracer::create();
  tracer->build_scene_from_mesh(mesh);

  RTCDevice device = rtcNewDevice(nullptr);
  RTCScene scene = rtcNewScene(device);
  RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
  std::vector<std::array<int, 3>> triangles;
  std::vector<float> vertices;
  for (std::size_t f = 0; f < mesh.m_faces.size(); ++f) {
    std::vector<std::array<int, 3>> t;
    if (mesh.triangulate_cylinder_face(static_cast<int>(f), t) != 0) continue;
    for (const auto& tri : t) {
      for (int id : tri) {
        const Vec3d& p = mesh.m_vertices[static_cast<std::size_t>(id)].position;
        vertices.insert(vertices.end(), {static_cast<float>(p.x), static_cast<float>(p.y),
                                         static_cast<float>(p.z), 0.0f});
      }
    }
  }
  const std::size_t count = vertices.size() / 4;
  auto* vb = static_cast<float*>(
      rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 16, count));
  auto* ib = static_cast<unsigned*>(
      rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 12, count / 3));
  std::copy(vertices.begin(), vertices.end(), vb);
  for (std::size_t k = 0; k < count; ++k) ib[k] = static_cast<unsigned>(k);
  rtcCommitGeometry(geometry);
  rtcAttachGeometry(scene, geometry);
  rtcReleaseGeometry(geometry);
  rtcSetSceneFlags(scene,
                   static_cast<RTCSceneFlags>(RTC_SCENE_FLAG_COMPACT | RTC_SCENE_FLAG_ROBUST));
  rtcSetSceneBuildQuality(scene, RTC_BUILD_QUALITY_HIGH);
  rtcCommitScene(scene);

  // Rays across a grid of starts, each a short segment as the voxelisation casts.
  std::vector<Vec3d> starts;
  for (int i = 0; i < 64; ++i) {
    for (int j = 0; j < 64; ++j) {
      for (int k = 0; k < 32; ++k)
        starts.emplace_back(-1.2 + i * 0.0375, -1.2 + j * 0.0375, -0.5 + k * 0.19);
    }
  }
  const Vec3d direction(0.3, 0.2, 1.0);
  const double tfar = 0.05;
  auto ours = [&] {
    int hits = 0;
    for (const Vec3d& s : starts) hits += tracer->is_occluded(s, direction, tfar) ? 1 : 0;
    return hits;
  };
  auto embree = [&] {
    int hits = 0;
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    for (const Vec3d& s : starts) {
      RTCRay ray{};
      ray.org_x = static_cast<float>(s.x);
      ray.org_y = static_cast<float>(s.y);
      ray.org_z = static_cast<float>(s.z);
      ray.dir_x = static_cast<float>(direction.x);
      ray.dir_y = static_cast<float>(direction.y);
      ray.dir_z = static_cast<float>(direction.z);
      ray.tfar = static_cast<float>(tfar);
      ray.mask = 0xFFFFFFFFu;
      rtcOccluded1(scene, &context, &ray);
      hits += ray.tfar < 0 ? 1 : 0;
    }
    return hits;
  };
  benchmark::DoNotOptimize(ours());
  benchmark::DoNotOptimize(embree());
  double ours_seconds = 0.0;
  double embree_seconds = 0.0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ours());
    auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(embree());
    auto t2 = std::chrono::steady_clock::now();
    ours_seconds += std::chrono::duration<double>(t1 - t0).count();
    embree_seconds += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["ratio_to_embree"] = ours_seconds > 0 ? embree_seconds / ours_seconds : 0.0;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(starts.size()));
  rtcReleaseScene(scene);
  rtcReleaseDevice(device);
  DequeRaytracer::release(tracer);
}
BENCHMARK(BM_RaytracerOccludedVsEmbree)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
