// The whole clearance engine on generated assemblies: n conductive boxes in a grid on an
// insulating plate, each box asked for its clearance to its right and rear neighbours. Reports
// the run time for growing n and 1 or all OpenMP threads, and Embree's single-ray occlusion
// rate on the same scene as the reference a ray-bound stage can reach. The engine keeps no
// ray count, so its own ray rate is not reported.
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

// Single-ray occlusion rate of Embree on the assembly's scene: random short segments.
double embree_rays_per_second(const Assembly& a) {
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
  const auto start = std::chrono::steady_clock::now();
  int hits = 0;
  for (RTCRay r : rays) {
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    rtcOccluded1(scene, &context, &r);
    hits += r.tfar < 0.0f ? 1 : 0;
  }
  benchmark::DoNotOptimize(hits);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return seconds > 0 ? kRays / seconds : 0.0;
}

double run_engine(Assembly& a, int threads, std::size_t& paths) {
  const int before = omp_get_max_threads();
  omp_set_num_threads(threads);
  KestElectricsTest::ClearanceObserver observer;
  ClearanceDebugModules debug;
  ClearanceOptions options;
  ComputationPtr engine =
      create_clearance(a.mesh, a.scene, *a.domain, true, *a.nets, options, observer, debug);
  const auto start = std::chrono::steady_clock::now();
  const ComputationResult result = engine->run(a.requests, DistanceFactors{});
  paths = result.paths.size();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  omp_set_num_threads(before);
  return seconds;
}

void BM_ClearanceEngine(benchmark::State& state) {
  const int n = int(state.range(0));
  Assembly& a = assembly(n);
  const int all = omp_get_max_threads();
  double one = 0.0, many = 0.0;
  std::size_t paths = 0;
  for (auto _ : state) {
    one = run_engine(a, 1, paths);
    many = run_engine(a, all, paths);
    state.SetIterationTime(many);
  }
  state.counters["conductors"] = n;
  state.counters["requests"] = double(a.requests.size());
  state.counters["paths"] = double(paths);
  state.counters["seconds_1_thread"] = one;
  state.counters["seconds_N_threads"] = many;
  state.counters["threads"] = all;
  state.counters["speedup"] = many > 0 ? one / many : 0.0;
  state.counters["embree_single_ray_per_s"] = embree_rays_per_second(a);
}

}  // namespace

BENCHMARK(BM_ClearanceEngine)->Arg(10)->Arg(100)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
