// Conversion of a combined part mesh into the renumbered compact mesh: a closed torus of
// triangles on one free-form surface with about 10^4, 10^5 and 10^6 half-edges. The ceiling is
// memcpy of the part mesh's vertex, half-edge and face records (the least a conversion that
// visits every element once has to move); `ratio` = conversion time / memcpy time.
//
// The same part mesh is converted again in every iteration: a conversion only re-seats face
// starts and refreshes normals, so every run does the same work, and the compact arrays of the
// previous run are released inside the timed region as they are in the application. The
// allocator keeps freed memory, so that warm runs measure the code and not the first touch of
// fresh pages.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "bench/MemcpyCeiling.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;
using KestGeometryTest::TestSolid;

// Torus of rings x segments quads, two triangles each: 6 rings segments half-edges.
TestSolid make_torus(int rings, int segments) {
  const double two_pi = 6.283185307179586;
  TestSolid body;
  AnalyticalSurfaceData surface;
  surface.type = Freeform;
  surface.index = 0;
  surface.local_index = 0;
  body.surfaces.push_back(surface);
  for (int i = 0; i < rings; ++i) {
    const double u = two_pi * i / rings;
    for (int j = 0; j < segments; ++j) {
      const double v = two_pi * j / segments;
      body.points.emplace_back((10.0 + 3.0 * std::cos(v)) * std::cos(u),
                               (10.0 + 3.0 * std::cos(v)) * std::sin(u), 3.0 * std::sin(v));
    }
  }
  auto at = [&](int i, int j) { return (i % rings) * segments + (j % segments); };
  for (int i = 0; i < rings; ++i) {
    for (int j = 0; j < segments; ++j) {
      body.faces.push_back({{at(i, j), at(i + 1, j), at(i + 1, j + 1)}, 0});
      body.faces.push_back({{at(i, j), at(i + 1, j + 1), at(i, j + 1)}, 0});
    }
  }
  return body;
}

void BM_ConvertIntoCompactMesh(benchmark::State& state) {
  const long halfedges = state.range(0);
  const int segments = 100;
  const int rings = static_cast<int>(halfedges / (6 * segments));
  DequeMesh mesh;
  KestGeometryTest::build_deque_mesh(make_torus(rings, segments), mesh, {.state = 2});
  KestMesh target(80);
  target.m_components.emplace_back();
  if (mesh.convert_into_compact_mesh(target) != 0) {
    state.SkipWithError("the torus did not convert");
    return;
  }
  const std::size_t record_bytes = mesh.m_vertices.size() * sizeof(DequeVertex) +
                                   mesh.m_halfedges.size() * sizeof(DequeHalfedge) +
                                   mesh.m_faces.size() * sizeof(DequeFace);
  double seconds = 0.0;
  bool converted = true;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    converted = converted && mesh.convert_into_compact_mesh(target) == 0;
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(target.m_halfedges.data());
  }
  if (!converted) state.SkipWithError("a conversion failed");
  const double iterations = static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * static_cast<long>(mesh.m_halfedges.size()));
  state.counters["halfedges"] = static_cast<double>(mesh.m_halfedges.size());
  state.counters["ratio"] = (seconds / iterations) / memcpy_seconds(record_bytes);
}

BENCHMARK(BM_ConvertIntoCompactMesh)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
  mallopt(M_TRIM_THRESHOLD, 2147483647);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
