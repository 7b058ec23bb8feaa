// Planar face builder: merging n layer polygons (1 x 1 pads on a 3 mm pitch, every second pad
// joined to its right neighbour by a track that touches both) into one board side seeded with
// the board outline face. Reports the time per merged polygon and, as the ceiling, a plain
// walk over the same polygons' loops (each edge's length summed); `ratio` is merge time /
// ceiling time. `growth_per_doubling` is the merge time over that of half as many pads, and
// `growth_to_ceiling` its ratio to the ceiling of 2.5 per doubling. The mesh is built outside
// the timed region for every iteration; every size runs for at least 2 s, so the figures are
// those of warm iterations.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <map>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/Planar/LayerFaceMerge.h"
#include "KestGeometry/tests/support/PlanarFaceFixtures.h"

namespace {

using namespace KestGeometry;
using KestGeometryTest::add_sheet;
using KestGeometryTest::rect;
using KestGeometryTest::Sheet;

struct Side {
  DequeMesh mesh;
  Sheet outline;
  std::vector<DequeFace*> polygons;
};

void build_side(Side& side, int pads) {
  const int per_row = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(pads))));
  const double extent = 3.0 * per_row + 2.0;
  side.outline = add_sheet(side.mesh, rect(-2.0, -2.0, extent, extent), {}, 7);
  for (int k = 0; k < pads; ++k) {
    const double x = 3.0 * (k % per_row);
    const double y = 3.0 * (k / per_row);
    Sheet pad = add_sheet(side.mesh, rect(x, y, x + 1.0, y + 1.0), {}, 9);
    pad.bottom->attribute = 9;
    side.polygons.push_back(pad.top);
    if (k % 2 == 1 && k % per_row != 0) {
      Sheet track = add_sheet(side.mesh, rect(x - 2.0, y + 0.3, x, y + 0.7), {}, 9);
      track.bottom->attribute = 9;
      side.polygons.push_back(track.top);
    }
  }
}

// Seconds for one walk over every polygon loop.
double ceiling_seconds(const Side& side) {
  const int reps = 50;
  double sink = 0.0;
  const auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < reps; ++r) {
    for (const DequeFace* f : side.polygons) {
      const DequeHalfedge* h = f->first;
      do {
        sink += h->origin->position.distance(h->next->origin->position);
        h = h->next;
      } while (h != f->first);
    }
    benchmark::DoNotOptimize(sink);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / reps;
}

void BM_MergeLayerIntoSide(benchmark::State& state) {
  const int pads = static_cast<int>(state.range(0));
  double seconds = 0.0;
  double ceiling = 0.0;
  std::size_t polygons = 0;
  int failed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Side side;
    build_side(side, pads);
    polygons = side.polygons.size();
    ceiling = ceiling_seconds(side);
    PlanarFaceBuilder builder(side.mesh);
    builder.options.layer_key = 9;
    builder.seed_from_faces({side.outline.top->id});
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    failed = 0;
    for (DequeFace* polygon : side.polygons) {
      if (!merge_polygon_into_side(builder, *polygon)) ++failed;
    }
    builder.revive_used_vertices();
    builder.flush_holes();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(builder.faces());
  }
  const double per_merge = seconds / static_cast<double>(state.iterations());
  state.counters["polygons"] = static_cast<double>(polygons);
  state.counters["failed"] = failed;
  state.counters["us_per_polygon"] = 1e6 * per_merge / static_cast<double>(polygons);
  state.counters["ratio"] = per_merge / ceiling;
  static std::map<int, double> merge_seconds;  // by pad count, of the runs so far
  merge_seconds[pads] = per_merge;
  const auto half = merge_seconds.find(pads / 2);
  if (half != merge_seconds.end() && half->second > 0.0) {
    const double growth = per_merge / half->second;
    state.counters["growth_per_doubling"] = growth;
    state.counters["growth_to_ceiling"] = growth / 2.5;
  }
  state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(BM_MergeLayerIntoSide)
    ->RangeMultiplier(2)
    ->Range(1024, 16384)
    // Several iterations at every size: a single cold one measures page faults.
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

BENCHMARK_MAIN();
