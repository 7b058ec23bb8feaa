// The cylinder optimisation of one faceted mantle (triangles, as imported) of 48, 192 and 768
// facets. Every boundary vertex scans the region's boundary edges for its generator's
// crossings, so the work grows with the square of the facet count: the ceiling is a growth of
// 4.0 per doubling, and the ratio printed is the measured growth per doubling over it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/Repairing/CylinderOptimizer.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;

constexpr double kCeilingPerDoubling = 4.0;

struct Mantle {
  DequeMesh mesh;
  int surface = -1;
};

Mantle make_mantle(int facets) {
  Mantle m;
  KestGeometryTest::build_deque_mesh(
      KestGeometryTest::make_cylinder(5.0, 10.0, facets, KestGeometryTest::FaceStyle::Triangles),
      m.mesh);
  for (std::size_t i = 0; i < m.mesh.m_surfaces.size(); ++i) {
    if (m.mesh.m_surfaces[i].type == Cylinder) m.surface = static_cast<int>(i);
  }
  m.mesh.add_surface_frame(m.surface);
  return m;
}

int optimize(Mantle& m) {
  std::set<int> touched;
  return CylinderOptimizer::optimize(m.mesh.m_surface_frames.at(m.surface), touched, true);
}

void BM_OptimizeCylinder(benchmark::State& state) {
  const Mantle base = make_mantle(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    Mantle m = base;  // the copy re-points the frame at its own mesh
    state.ResumeTiming();
    benchmark::DoNotOptimize(optimize(m));
  }
  state.counters["facets"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_OptimizeCylinder)->Arg(48)->Arg(192)->Arg(768)->Unit(benchmark::kMicrosecond);

// Median of warm runs, in seconds.
double median_seconds(int facets, int runs) {
  const Mantle base = make_mantle(facets);
  std::vector<double> times;
  for (int r = 0; r < runs + 1; ++r) {
    Mantle m = base;
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(optimize(m));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (r > 0) times.push_back(took.count());  // the first run warms the caches
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void report_growth() {
  const double t48 = median_seconds(48, 9);
  const double t192 = median_seconds(192, 7);
  const double t768 = median_seconds(768, 3);
  const double growth = std::sqrt(std::sqrt(t768 / t48));  // four doublings from 48 to 768
  std::printf("optimize: 48 facets %.3f ms, 192 facets %.3f ms, 768 facets %.3f ms; growth per "
              "doubling %.2f, ceiling %.1f, ratio %.3f\n",
              t48 * 1e3, t192 * 1e3, t768 * 1e3, growth, kCeilingPerDoubling,
              growth / kCeilingPerDoubling);
}

}  // namespace

int main(int argc, char** argv) {
  report_growth();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
