// Importing assemblies of 10 to 500 tessellated boxes and cylinders (half each) through
// KestMesh::add_assembly with both repairs allowed. Reported: time per part, bytes held by the
// imported mesh per source triangle, the time over that of half as many parts
// (x_per_doubling; 2 is linear) and the fitted complexity. Ceiling: memcpy of the assembly's vertex and triangle records, the least
// any import has to do with its input; x_memcpy is the import time over that copy time.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstring>
#include <map>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

CAD_Assembly make_assembly(int parts, std::size_t& triangles) {
  std::vector<SinglePart> singles;
  std::vector<TestPlacement> placements;
  triangles = 0;
  for (int i = 0; i < parts; ++i) {
    const Vec3 at(3.0 * (i % 20), 3.0 * (i / 20), 0.0);
    const TestSolid solid = i % 2 == 0 ? make_cube(1.0).translated(at)
                                       : make_cylinder(1.0, 2.0, 32).translated(at);
    triangles += solid.triangle_count();
    const std::string name = "P" + std::to_string(i);
    singles.push_back(to_single_part(name, {solid}));
    placements.push_back({name});
  }
  return to_assembly("Bench", singles, placements);
}

double memcpy_seconds(const CAD_Assembly& assembly) {
  std::vector<char> buffer;
  for (const SinglePart& p : assembly.parts) {
    for (const SolidBody& b : p.bodies) {
      buffer.resize(buffer.size() + b.vertices.size() * sizeof(Vec3) +
                    b.triangles.size() * sizeof(BodyTriangle));
    }
  }
  std::vector<char> target(buffer.size());
  const auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < 100; ++r) {
    std::size_t offset = 0;
    for (const SinglePart& p : assembly.parts) {
      for (const SolidBody& b : p.bodies) {
        const std::size_t v = b.vertices.size() * sizeof(Vec3);
        std::memcpy(target.data() + offset, b.vertices.data(), v);
        offset += v;
        const std::size_t t = b.triangles.size() * sizeof(BodyTriangle);
        std::memcpy(target.data() + offset, b.triangles.data(), t);
        offset += t;
      }
    }
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 100.0;
}

void BM_AssemblyImport(benchmark::State& state) {
  const int parts = static_cast<int>(state.range(0));
  std::size_t triangles = 0;
  const CAD_Assembly assembly = make_assembly(parts, triangles);
  {
    KestMesh warm(80);  // first touch of the pages outside the timed runs
    warm.add_assembly(nullptr, assembly, false, true, true);
  }
  double held = 0.0;
  double seconds = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    KestMesh* mesh = new KestMesh(80);
    const std::size_t before = mallinfo2().uordblks;
    const auto start = std::chrono::steady_clock::now();
    state.ResumeTiming();
    benchmark::DoNotOptimize(mesh->add_assembly(nullptr, assembly, false, true, true));
    state.PauseTiming();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    held = static_cast<double>(mallinfo2().uordblks - before);
    delete mesh;
    state.ResumeTiming();
  }
  const double per_run = seconds / static_cast<double>(state.iterations());
  state.counters["us_per_part"] = per_run * 1e6 / parts;
  state.counters["bytes_per_triangle"] = held / static_cast<double>(triangles);
  state.counters["x_memcpy"] = per_run / memcpy_seconds(assembly);
  // Time of this size over the time of half of it (sizes run in ascending order).
  static std::map<int, double> by_size;
  by_size[parts] = per_run;
  if (const auto half = by_size.find(parts / 2); half != by_size.end()) {
    state.counters["x_per_doubling"] = per_run / half->second;
  }
  state.SetComplexityN(parts);
}
BENCHMARK(BM_AssemblyImport)
    ->Arg(10)
    ->Arg(20)
    ->Arg(40)
    ->Arg(80)
    ->Arg(160)
    ->Arg(320)
    ->Arg(500)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Complexity(benchmark::oAuto);

}  // namespace

int main(int argc, char** argv) {
  mallopt(M_TRIM_THRESHOLD, 2147483647);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
