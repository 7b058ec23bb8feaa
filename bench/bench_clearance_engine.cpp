// The whole clearance engine on generated assemblies: n conductive boxes in a grid on an
// insulating plate, each box asked for its clearance to its right and rear neighbours. Reports
// the run time for growing n with 1 and all OpenMP threads (and the speed-up), the engine's ray
// rate (every single-ray query it casts, counted per thread, over its whole run time) and, as
// the ceiling, Embree's own single-ray occlusion loop on the same scene with the same thread
// count; `ray_ratio_*` is engine rate / Embree rate. The engine's rate counts its other work
// as time too, so the ratio says how much of Embree's rate the engine turns into rays.
// On a machine shared with other loads, run with OMP_WAIT_POLICY=passive: spinning OpenMP
// workers on oversubscribed cores turn milliseconds into seconds there.

#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>
#include <omp.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/CompactFixtures.h"
#include "electrics/src/Clearance/ClearanceImpl.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/RayScene/MeshRayScene.h"
#include "electrics/src/RayScene/RayCounter.h"
#include "electrics/tests/support/SilentObserver.h"
#include "foundation/progress/ProgressObserver.h"

namespace {

using namespace KestElectrics;
using KestGeometry::Vec3;

// n boxes of 1 mm on a 3 mm grid, standing on a plate; the boxes are parts 0 .. n-1.
struct Assembly {
  KestGeometry::KestMesh mesh;
  std::vector<ConductiveElement> elements;
  std::unique_ptr<DomainElectricNets> nets;
  std::unique_ptr<Domain> domain;
  MeshRayScene scene;
  std::vector<ComputationRequest> requests;

  static int side_of(int n) { return int(std::ceil(std::sqrt(double(n)))); }
  static KestGeometry::KestMesh build(int n) {
    const int side = side_of(n);
    std::vector<KestGeometryTest::TestSolid> solids;
    for (int k = 0; k < n; ++k) {
      const double x = 3.0 * (k % side), y = 3.0 * (k / side);
      solids.push_back(KestGeometryTest::make_box(Vec3(x, y, 0), Vec3(x + 1, y + 1, 1)));
    }
    solids.push_back(KestGeometryTest::make_box(Vec3(-2, -2, -1), Vec3(3.0 * side + 1, 3.0 * side + 1, 0)));
    return KestGeometryTest::make_compact_mesh(solids);
  }

  explicit Assembly(int n) : mesh(build(n)) {
    const int side = side_of(n);
    for (auto& face : mesh.m_faces) face.attribute = face.part < n ? 0 : 1;
    nets = std::make_unique<DomainElectricNets>(mesh);
    domain = std::make_unique<Domain>(mesh);
    std::vector<std::set<int>> faces(static_cast<std::size_t>(n));
    for (const auto& face : mesh.m_faces) {
      if (face.part < n) faces[std::size_t(face.part)].insert(face.id);
    }
    elements.reserve(std::size_t(n));
    for (int k = 0; k < n; ++k) {
      for (const int f : faces[std::size_t(k)]) mesh.m_faces[std::size_t(f)].partner_key = k;
      elements.emplace_back(faces[std::size_t(k)], std::set<int>{});
      nets->nets().emplace_back(ConductiveElementList{elements.back()});
      nets->nets().back().set_type_flag(std::uint8_t(Potential));
    }
    nets->rebuild_entities();
    scene.build(mesh, true);
    const double inf = std::numeric_limits<double>::infinity();
    for (int k = 0; k < n; ++k) {
      if ((k + 1) % side != 0 && k + 1 < n) requests.push_back(ComputationRequest{{k, k + 1}, inf, 2.5, 0.0, 2.5});
      if (k + side < n) requests.push_back(ComputationRequest{{k, k + side}, inf, 2.5, 0.0, 2.5});
    }
  }
};

Assembly& assembly(int n) {
  static std::map<int, std::unique_ptr<Assembly>> cache;
  auto& slot = cache[n];
  if (!slot) slot = std::make_unique<Assembly>(n);
  return *slot;
}

// Embree's own single-ray occlusion loop on the assembly's scene with `threads` OpenMP
// threads: random short segments, made outside the timed region, one warm pass first.
double embree_rays_per_second(const Assembly& a, int threads) {
  RTCScene scene = reinterpret_cast<RTCScene>(a.scene.native_scene());
  if (scene == nullptr) return 0.0;
  std::mt19937 random(7);
  KestMath::BoundingBox box;
  for (const auto& v : a.mesh.m_vertices) box.extend(v.position);
  std::uniform_real_distribution<double> ux(box.xmin, box.xmax), uy(box.ymin, box.ymax),
      uz(-0.5, 2.0), ud(-1.0, 1.0);
  constexpr int kRays = 1 << 18;
  std::vector<RTCRay> rays(kRays);
  for (RTCRay& r : rays) {
    Vec3 d(ud(random), ud(random), ud(random));
    d = d.length() > 1e-6 ? d.normalized() : Vec3(1, 0, 0);
    r = RTCRay{};
    r.org_x = float(ux(random));
    r.org_y = float(uy(random));
    r.org_z = float(uz(random));
    r.dir_x = float(d.x);
    r.dir_y = float(d.y);
    r.dir_z = float(d.z);
    r.tnear = 0.0f;
    r.tfar = 3.0f;
    r.mask = 0xFFFFFFFFu;
  }
  const auto pass = [&]() {
    int hits = 0;
#pragma omp parallel for schedule(static) num_threads(threads) reduction(+ : hits)
    for (int k = 0; k < kRays; ++k) {
      RTCRay r = rays[std::size_t(k)];
      RTCIntersectContext context;
      rtcInitIntersectContext(&context);
      rtcOccluded1(scene, &context, &r);
      hits += r.tfar < 0.0f ? 1 : 0;
    }
    benchmark::DoNotOptimize(hits);
  };
  pass();
  const auto start = std::chrono::steady_clock::now();
  pass();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return seconds > 0 ? kRays / seconds : 0.0;
}

struct EngineRun {
  double seconds = 0.0;
  std::uint64_t rays = 0;
  std::size_t paths = 0;
  double rays_per_second() const { return seconds > 0 ? double(rays) / seconds : 0.0; }
};

EngineRun run_engine(Assembly& a, int threads) {
  const int before = omp_get_max_threads();
  omp_set_num_threads(threads);
  KestElectricsTest::ClearanceObserver observer;
  ClearanceDebugModules debug;
  ClearanceOptions options;
  ComputationPtr engine =
      create_clearance(a.mesh, a.scene, *a.domain, true, *a.nets, options, observer, debug);
  EngineRun out;
  reset_rays_cast();
  const auto start = std::chrono::steady_clock::now();
  const ComputationResult result = engine->run(a.requests, DistanceFactors{});
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  out.rays = rays_cast();
  out.paths = result.paths.size();
  omp_set_num_threads(before);
  return out;
}

void BM_ClearanceEngine(benchmark::State& state) {
  const int n = int(state.range(0));
  Assembly& a = assembly(n);
  const int all = omp_get_max_threads();
  EngineRun one, many;
  run_engine(a, 1);  // warm: first touch of the engine's memory
  for (auto _ : state) {
    one = run_engine(a, 1);
    many = run_engine(a, all);
    state.SetIterationTime(many.seconds);
  }
  const double embreeOne = embree_rays_per_second(a, 1);
  const double embreeMany = embree_rays_per_second(a, all);
  state.counters["conductors"] = n;
  state.counters["requests"] = double(a.requests.size());
  state.counters["paths"] = double(many.paths);
  state.counters["seconds_1_thread"] = one.seconds;
  state.counters["seconds_N_threads"] = many.seconds;
  state.counters["threads"] = all;
  state.counters["speedup"] = many.seconds > 0 ? one.seconds / many.seconds : 0.0;
  state.counters["rays"] = double(many.rays);
  state.counters["engine_rays_per_s_1"] = one.rays_per_second();
  state.counters["embree_rays_per_s_1"] = embreeOne;
  state.counters["ray_ratio_1"] = embreeOne > 0 ? one.rays_per_second() / embreeOne : 0.0;
  state.counters["engine_rays_per_s_N"] = many.rays_per_second();
  state.counters["embree_rays_per_s_N"] = embreeMany;
  state.counters["ray_ratio_N"] = embreeMany > 0 ? many.rays_per_second() / embreeMany : 0.0;
}

}  // namespace

BENCHMARK(BM_ClearanceEngine)->Arg(10)->Arg(100)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
