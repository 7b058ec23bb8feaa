// The whole combined mesh build (state 2 to 3) of two kinds of model:
// - rows of 10, 100, 1,000 and 4,000 touching boxes: one box part placed once per box, each box
//   standing against the next (one touching face pair per neighbour);
// - plates with square through holes: one plate part with 40 holes placed 10, 100 and 1,000
//   times apart, about 10^4, 10^5 and 10^6 half-edges in the combined mesh;
// - drilled blocks: one 6 x 6 x 1 block with a round bore of 64 facets on one cylinder
//   surface, placed 10, 100 and 1,000 times apart.
// Reports the time per build, the peak heap bytes held during a build per triangle of the
// compact mesh (counter `peak_bytes_per_triangle`), the growth of the build time per doubling
// of the model, and `ratio` = build time / memcpy of the combined mesh's half-edge records.
//
// The same model is built again in every iteration: the build works on copies of the part
// meshes and replaces the compact mesh, so every run does the same work. One build before
// the timed loop warms the allocator.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "bench/MemcpyCeiling.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/CylinderPairFixtures.h"
#include "KestGeometry/tests/support/PartitionFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {
// Heap bytes in use (as the allocator hands them out) and their peak since the last reset.
std::atomic<long long> g_in_use{0};
std::atomic<long long> g_peak{0};

void count_allocation(void* block) {
  const long long now =
      g_in_use.fetch_add(static_cast<long long>(malloc_usable_size(block)), std::memory_order_relaxed) +
      static_cast<long long>(malloc_usable_size(block));
  long long peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

void release(void* block) noexcept {
  if (block == nullptr) return;
  g_in_use.fetch_sub(static_cast<long long>(malloc_usable_size(block)), std::memory_order_relaxed);
  std::free(block);
}
}  // namespace

void* operator new(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  count_allocation(block);
  return block;
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

KestMath::Transformation shifted(double x, double y, double z) {
  KestMath::Transformation m;
  m(0, 3) = x;
  m(1, 3) = y;
  m(2, 3) = z;
  return m;
}

// A mesh of one part placed at every offset, in state 2.
KestMesh placed_part(const std::vector<Vec3>& offsets, void (*build)(DequeMesh&)) {
  KestMesh mesh(80);
  KestPart& part = mesh.m_parts.emplace_back();
  part.id = 0;
  part.name = "part";
  part.initialized = true;
  build(part.mesh);
  for (std::size_t k = 0; k < offsets.size(); ++k) {
    KestComponent& c = mesh.m_components.emplace_back();
    c.part_index = 0;
    c.transformation = shifted(offsets[k].x, offsets[k].y, offsets[k].z);
    part.component_indices.push_back(static_cast<int>(k));
  }
  mesh.set_current_state(2);
  return mesh;
}

void build_box(DequeMesh& m) {
  build_deque_mesh(make_box(Vec3(0, 0, 0), Vec3(1, 1, 1), FaceStyle::Polygons), m, {.state = 2});
}

void build_holed_plate(DequeMesh& m) {
  build_holed_mesh(make_holed_plate(16, 10, 1, hole_grid(16, 10, 40, 8, 0.8)), m, 2);
}

void build_drilled_block(DequeMesh& m) {
  build_loop_mesh(make_bored_block(64, 1.0, 0.0, 1.0), m, {.state = 2});
}

// Seconds per build by benchmark and model size, for the growth figure.
std::map<std::string, std::map<long, double>> g_seconds;

// `touching`: every placement touches its neighbours.
void run_builds(benchmark::State& state, KestMesh& mesh, const std::string& family,
                bool touching) {
  if (mesh.build_combined_mesh(nullptr, true) != 0) {
    state.SkipWithError("the model was not built");
    return;
  }
  std::size_t triangles = 0;
  for (const kest_Face& f : mesh.m_faces) triangles += f.triangles.size();
  const std::size_t halfedge_bytes = mesh.m_halfedges.size() * sizeof(DequeHalfedge);

  double seconds = 0.0;
  long long peak = 0;
  bool built = true;
  for (auto _ : state) {
    const long long before = g_in_use.load();
    g_peak.store(before);
    const auto t0 = std::chrono::steady_clock::now();
    built = built && mesh.build_combined_mesh(nullptr, true) == 0;
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    peak = std::max(peak, g_peak.load() - before);
    state.ResumeTiming();
  }
  if (!built || mesh.current_state() != 3) {
    state.SkipWithError("a build failed");
    return;
  }
  if (touching && mesh.m_components.back().related_components.size() != 1) {
    state.SkipWithError("the boxes were not found touching");
    return;
  }
  const long size = static_cast<long>(state.range(0));
  const double per_build = seconds / static_cast<double>(state.iterations());
  g_seconds[family][size] = per_build;
  state.counters["halfedges"] = static_cast<double>(mesh.m_halfedges.size());
  state.counters["peak_bytes_per_triangle"] =
      triangles == 0 ? 0.0 : static_cast<double>(peak) / static_cast<double>(triangles);
  // Growth per doubling against the next smaller size measured: the time ratio to the power
  // 1/log2(size ratio).
  const auto& times = g_seconds[family];
  if (const auto lower = times.lower_bound(size);
      lower != times.begin() && std::prev(lower)->second > 0.0) {
    const auto& [smaller, smaller_seconds] = *std::prev(lower);
    state.counters["growth_per_doubling"] =
        std::pow(per_build / smaller_seconds,
                 1.0 / std::log2(static_cast<double>(size) / static_cast<double>(smaller)));
  }
  state.counters["ratio"] = per_build / memcpy_seconds(halfedge_bytes, 20);
}

void BM_TouchingBoxes(benchmark::State& state) {
  std::vector<Vec3> offsets;
  for (long i = 0; i < state.range(0); ++i) offsets.emplace_back(static_cast<double>(i), 0, 0);
  KestMesh mesh = placed_part(offsets, &build_box);
  run_builds(state, mesh, "boxes", true);
}

void BM_HoledPlates(benchmark::State& state) {
  std::vector<Vec3> offsets;
  for (long i = 0; i < state.range(0); ++i) {
    offsets.emplace_back(static_cast<double>(i % 32) * 20.0, static_cast<double>(i / 32) * 20.0, 0);
  }
  KestMesh mesh = placed_part(offsets, &build_holed_plate);
  run_builds(state, mesh, "plates", false);
}

void BM_DrilledBlocks(benchmark::State& state) {
  std::vector<Vec3> offsets;
  for (long i = 0; i < state.range(0); ++i) {
    offsets.emplace_back(static_cast<double>(i % 32) * 10.0, static_cast<double>(i / 32) * 10.0, 0);
  }
  KestMesh mesh = placed_part(offsets, &build_drilled_block);
  run_builds(state, mesh, "drilled", false);
}

BENCHMARK(BM_TouchingBoxes)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
// The largest row runs once to keep the run short.
BENCHMARK(BM_TouchingBoxes)->Arg(4000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HoledPlates)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrilledBlocks)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
