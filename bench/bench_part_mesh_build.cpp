// Building a part mesh from its source triangles, validating it and consolidating it: a closed
// torus of about a million triangles on one free-form surface.
//
// Warm figures: the allocator keeps freed memory (no trimming, large blocks from the heap),
// so that repeated runs measure the code and not the first touch of fresh pages. The same
// is had for another build of this program with
//   GLIBC_TUNABLES=glibc.malloc.trim_threshold=2147483647:glibc.malloc.mmap_threshold=33554432

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cmath>
#include <cstddef>

#include "KestGeometry/src/Core/PartSourceMesh.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/Repairing/MeshDoctor.h"

namespace {

using KestGeometry::DequeMesh;
using KestGeometry::MeshDoctor;
using KestGeometry::PartSourceMesh;
using KestGeometry::SourceTriangle;
using KestGeometry::Vec3;

PartSourceMesh make_torus_source(int rings, int segments) {
  const double two_pi = 6.283185307179586;
  PartSourceMesh source;
  KestGeometry::AnalyticalSurfaceData surface;
  surface.type = KestGeometry::Freeform;
  surface.index = 0;
  source.surfaces.push_back(surface);
  for (int i = 0; i < rings; ++i) {
    const double u = two_pi * i / rings;
    for (int j = 0; j < segments; ++j) {
      const double v = two_pi * j / segments;
      source.points.emplace_back((10.0 + 3.0 * std::cos(v)) * std::cos(u),
                                 (10.0 + 3.0 * std::cos(v)) * std::sin(u), 3.0 * std::sin(v));
    }
  }
  auto at = [&](int i, int j) { return (i % rings) * segments + (j % segments); };
  auto add = [&](int a, int b, int c) {
    SourceTriangle t;
    t.vertices = {a, b, c};
    t.part = 0;
    t.surface = 0;
    t.type = KestGeometry::Freeform;
    const Vec3& p = source.points[static_cast<std::size_t>(a)];
    const Vec3 n = Vec3::cross(source.points[static_cast<std::size_t>(b)] - p,
                               source.points[static_cast<std::size_t>(c)] - p);
    t.normal = n.normalized();
    source.surfaces[0].faces.insert(static_cast<int>(source.triangles.size()));
    source.triangles.push_back(t);
  };
  for (int i = 0; i < rings; ++i) {
    for (int j = 0; j < segments; ++j) {
      add(at(i, j), at(i + 1, j), at(i + 1, j + 1));
      add(at(i, j), at(i + 1, j + 1), at(i, j + 1));
    }
  }
  return source;
}

void BM_BuildPartMeshFromSource(benchmark::State& state) {
  const PartSourceMesh source = make_torus_source(1000, 500);
  for (auto _ : state) {
    DequeMesh mesh;
    MeshDoctor doctor;
    benchmark::DoNotOptimize(mesh.initialize_from_body(source, doctor, -1));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(source.triangles.size()));
}
BENCHMARK(BM_BuildPartMeshFromSource)->Unit(benchmark::kMillisecond)->MinTime(5.0);

// The build alone: the mesh of the previous run is released outside the timed region.
void BM_BuildPartMeshOnly(benchmark::State& state) {
  const PartSourceMesh source = make_torus_source(1000, 500);
  for (auto _ : state) {
    state.PauseTiming();
    {
      DequeMesh mesh;
      MeshDoctor doctor;
      state.ResumeTiming();
      benchmark::DoNotOptimize(mesh.initialize_from_body(source, doctor, -1));
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(source.triangles.size()));
}
BENCHMARK(BM_BuildPartMeshOnly)->Unit(benchmark::kMillisecond)->MinTime(5.0);

void BM_ValidateAndConsolidatePartMesh(benchmark::State& state) {
  const PartSourceMesh source = make_torus_source(1000, 500);
  DequeMesh built;
  MeshDoctor doctor;
  built.initialize_from_body(source, doctor, -1);
  for (auto _ : state) {
    state.PauseTiming();
    DequeMesh mesh = built;
    state.ResumeTiming();
    benchmark::DoNotOptimize(mesh.validate());
    benchmark::DoNotOptimize(mesh.internal_consolidation(1, 0));
  }
}
BENCHMARK(BM_ValidateAndConsolidatePartMesh)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  mallopt(M_TRIM_THRESHOLD, 2147483647);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
