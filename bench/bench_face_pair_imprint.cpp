// The face-pair imprint of two stacked toothed plates whose outlines cross, for outlines of
// 64, 256 and 1,024 edges at sizes 1, 10 and 100. Reports the time and the bytes allocated
// per pair; the ceiling is memcpy of the combined mesh's element bytes (copying the elements
// the imprint has to visit at least once), printed as `ratio` = imprint time / memcpy time.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <vector>

#include "bench/MemcpyCeiling.h"
#include "KestGeometry/src/BodyContact/FacePairImprint.h"
#include "KestGeometry/src/BodyContact/SeamStitching.h"
#include "KestGeometry/tests/support/ContactFixtures.h"

namespace {
std::atomic<long long> g_allocated{0};
}  // namespace

void* operator new(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  g_allocated.fetch_add(static_cast<long long>(size), std::memory_order_relaxed);
  return block;
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

void BM_ImprintFacePair(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const double size = static_cast<double>(state.range(1));
  DequeMesh model;
  build_contact_mesh({{make_polygon_prism(n, size, 0, 0, 0, size, 0.0, 0.97)},
                      {make_polygon_prism(n, size, 0.5 * size, 0, size, 2 * size, 0.37, 0.97)}},
                     model);
  const int top_of_lower = 1;
  const int bottom_of_upper = n + 2;
  const std::size_t element_bytes = model.m_vertices.size() * sizeof(DequeVertex) +
                                    model.m_halfedges.size() * sizeof(DequeHalfedge) +
                                    model.m_faces.size() * sizeof(DequeFace);
  double seconds = 0.0;
  long long allocated = 0;
  bool touching = true;
  for (auto _ : state) {
    state.PauseTiming();
    DequeMesh mesh(model);
    std::set<int> rejected;
    SeamEdgeSet seams(mesh);
    const long long before = g_allocated.load();
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    const FacePairAnswer answer = imprint_face_pair(
        mesh.m_faces[top_of_lower], mesh.m_faces[bottom_of_upper], true, mesh, seams, rejected);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    allocated += g_allocated.load() - before;
    touching = touching && answer.ok && answer.touching;
    state.ResumeTiming();
  }
  if (!touching) state.SkipWithError("the plates were not imprinted");
  const double iterations = static_cast<double>(state.iterations());
  state.counters["bytes_per_pair"] = static_cast<double>(allocated) / iterations;
  state.counters["ratio"] = (seconds / iterations) / memcpy_seconds(element_bytes, 20);
}

BENCHMARK(BM_ImprintFacePair)
    ->ArgsProduct({{64, 256, 1024}, {1, 10, 100}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
