// Minimum-weight triangulation of boundary polygons (cubic time, quadratic tables) and the
// filling of one hole of a part mesh. Peak memory is the largest heap size above the start of
// one iteration, counted by this program's operator new.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "KestGeometry/src/NewRepairing/BoundaryLoops.h"
#include "KestGeometry/src/NewRepairing/PolygonTriangulation.h"
#include "KestGeometry/src/NewRepairing/RepairModules.h"
#include "KestGeometry/tests/support/RepairFixtures.h"

namespace {

std::atomic<long long> g_heap_bytes{0};
std::atomic<long long> g_heap_peak{0};

void note_allocation(long long bytes) {
  const long long now = g_heap_bytes.fetch_add(bytes) + bytes;
  long long peak = g_heap_peak.load();
  while (now > peak && !g_heap_peak.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

// Each block carries its size in front so that the frees can be counted.
void* operator new(std::size_t size) {
  void* block = std::malloc(size + 16);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  note_allocation(static_cast<long long>(size));
  return static_cast<char*>(block) + 16;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  char* block = static_cast<char*>(p) - 16;
  g_heap_bytes.fetch_sub(static_cast<long long>(*reinterpret_cast<std::size_t*>(block)));
  std::free(block);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using namespace KestGeometry;

// A wavy closed loop of n points around the z axis; the faces across face outwards and up.
void wavy_loop(int n, std::vector<Vec3>& points, std::vector<Vec3>& normals) {
  points.clear();
  normals.clear();
  for (int i = 0; i < n; ++i) {
    const double a = 2.0 * M_PI * i / n;
    points.emplace_back(std::cos(a), std::sin(a), 0.1 * std::sin(3.0 * a));
    const double b = 2.0 * M_PI * (i + 0.5) / n;
    normals.push_back(Vec3(std::cos(b), std::sin(b), 1.0).normalized());
  }
}

void BM_TriangulateBoundaryPolygon(benchmark::State& state) {
  std::vector<Vec3> points;
  std::vector<Vec3> normals;
  wavy_loop(static_cast<int>(state.range(0)), points, normals);
  long long peak = 0;
  for (auto _ : state) {
    const long long base = g_heap_bytes.load();
    g_heap_peak = base;
    std::vector<PolygonTriangle> triangles;
    const bool closed = triangulate_boundary_polygon(points, normals, triangles);
    benchmark::DoNotOptimize(closed);
    peak = std::max(peak, g_heap_peak.load() - base);
  }
  state.counters["peak_heap_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
}
BENCHMARK(BM_TriangulateBoundaryPolygon)
    ->Arg(100)
    ->Arg(200)
    ->Arg(400)
    ->Arg(800)
    ->Unit(benchmark::kMillisecond);

void BM_FillHole(benchmark::State& state) {
  DequeMesh disc;
  KestGeometryTest::build_deque_mesh(
      KestGeometryTest::make_fan_disc(static_cast<int>(state.range(0))), disc);
  long long peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    DequeMesh mesh(disc);
    MeshRepairContext context(mesh);
    const BoundaryAnalysis analysis = BoundaryAnalysis::analyse_boundary(mesh);
    std::vector<DequeHalfedge*> halfedges;
    for (int id : analysis.closed_loops.at(0)) {
      halfedges.push_back(&mesh.m_halfedges[static_cast<std::size_t>(id)]);
    }
    BoundaryLoop loop(halfedges, context, 0);
    BoundaryLoopRepairHoleFilling filling;
    const long long base = g_heap_bytes.load();
    g_heap_peak = base;
    state.ResumeTiming();
    const bool filled = filling.repair_loop(context, loop);
    benchmark::DoNotOptimize(filled);
    state.PauseTiming();
    peak = std::max(peak, g_heap_peak.load() - base);
    if (!filled) state.SkipWithError("the hole was not filled");
    state.ResumeTiming();
  }
  state.counters["peak_heap_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
}
BENCHMARK(BM_FillHole)->Arg(400)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
