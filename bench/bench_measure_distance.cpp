// Measuring tool distances between two finely meshed cubes (about 10^3, 10^4 and 10^5
// triangles each), separated by 1 or touching face to face, as components and as electric
// nets (all faces of each cube), on 1, 2 and all threads. Every run prints its speed-up over
// one thread and its ratio to the ceiling: one plain sequential pass over all edge pairs
// (the exhaustive edge search the computation does when the cubes are apart).

#include <benchmark/benchmark.h>
#include <omp.h>

#include <array>
#include <chrono>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/GridCube.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "QuorlitexCore/src/Measure/MeasureKernels.h"
#include "electrics/src/Kernels/DistanceKernels.h"

namespace {

using KestGeometry::Vec3;

struct MeasureBenchModel {
  MeasureBenchModel(int k, bool touching) {
    const auto cube = KestGeometryTest::make_grid_cube(k);
    KestGeometryTest::add_test_part(mesh, cube, "a");
    KestMath::Transformation t;
    t(0, 3) = touching ? 10.0 : 11.0;
    KestGeometryTest::add_test_part(mesh, cube, "b", t);
    for (int c = 0; c < 2; ++c)
      for (int s = 0; s < 6; ++s) {
        net_breps[c].insert(static_cast<int>(mesh.m_global_surfaces.size()));
        mesh.m_global_surfaces.emplace_back(c, s);
      }
  }
  KestGeometry::KestMesh mesh{-1};
  std::array<std::set<int>, 2> net_breps;
};

// One sequential segment-segment call per pair of undirected edges.
double measure_bench_edge_pass(const QuorlitexCore::SelectionMesh& a, const QuorlitexCore::SelectionMesh& b) {
  auto edges = [](const QuorlitexCore::SelectionMesh& m) {
    std::vector<std::pair<Vec3, Vec3>> out;
    for (const auto& h : m.halfedges)
      if (h.twin != nullptr && h.origin != nullptr && h.twin->origin != nullptr && h.twin->id >= h.id)
        out.emplace_back(h.origin->position, h.twin->origin->position);
    return out;
  };
  const auto ea = edges(a);
  const auto eb = edges(b);
  const auto t0 = std::chrono::steady_clock::now();
  double best = 1e300;
  for (const auto& [p0, p1] : ea)
    for (const auto& [q0, q1] : eb) {
      Vec3 x, y;
      best = std::min(best, KestElectrics::segment_segment_closest_points(p0, p1, q0, q1, x, y));
    }
  benchmark::DoNotOptimize(best);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Arguments: grid k, touching (0/1), nets (0/1), threads (0: all).
void BM_MeasureDistance(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  const bool touching = state.range(1) != 0;
  const bool nets = state.range(2) != 0;
  const int threads = state.range(3) > 0 ? static_cast<int>(state.range(3)) : omp_get_num_procs();
  MeasureBenchModel model(k, touching);
  auto build = [&](int c) {
    return nets ? QuorlitexCore::electric_net_mesh(model.mesh, model.net_breps[static_cast<std::size_t>(c)])
                : QuorlitexCore::component_mesh(model.mesh, c);
  };
  const auto run = [&](int team) {
    omp_set_num_threads(team);
    const auto t0 = std::chrono::steady_clock::now();
    const auto a = build(0);
    const auto b = build(1);
    QuorlitexCore::MeasureSearchControl control;
    const auto r = QuorlitexCore::distance_mesh_mesh(a, b, control);
    benchmark::DoNotOptimize(r);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  const double one = run(1);
  double total = 0.0;
  for (auto _ : state) {
    const double s = run(threads);
    state.SetIterationTime(s);
    total += s;
  }
  const double mean = total / static_cast<double>(state.iterations());
  const auto a = build(0);
  const auto b = build(1);
  const double ceiling = measure_bench_edge_pass(a, b);
  state.counters["faces_each"] = static_cast<double>(a.faces.size());
  state.counters["threads"] = threads;
  state.counters["speedup_vs_1_thread"] = one / mean;
  state.counters["ratio_to_edge_pass"] = mean / ceiling;
}

void measure_bench_args(benchmark::internal::Benchmark* b) {
  for (int k : {9, 29, 91})
    for (int touching : {0, 1})
      for (int nets : {0, 1})
        for (int threads : {1, 2, 0}) b->Args({k, touching, nets, threads});
}

BENCHMARK(BM_MeasureDistance)->Apply(measure_bench_args)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
