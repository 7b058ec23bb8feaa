// Polygon operator: merging a layer of n pads (1 x 1 squares on a 3 mm pitch), every second
// pad joined to its right neighbour by a track that overlaps both, with the region grid and
// without it (region boxes only), for n = 10^3, 10^4 and 10^5 (without the grid only up to
// 10^4: it scans every region per merge). Reports the time per merged polygon; as the
// ceiling, a plain pass over the same input edges (each segment's length summed), `ratio`
// being merge time / ceiling time; and `growth_per_doubling`, the time of one merge of 2n
// pads over that of n pads (2 for linear growth, 4 for quadratic), in processor time.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <deque>
#include <limits>
#include <vector>

#include "KestGeometry/src/Planar/PolygonOperator.h"

namespace {

using KestECAD::ContourRecord;
using KestECAD::PolygonOperator;
using KestECAD::PolygonRecord;
using Vec2 = KestMath::Vec2d;

struct Layer {
  std::deque<ContourRecord> contours;
  std::vector<PolygonRecord> polygons;
  KestMath::BoundingBox2D box;

  void add_rect(double x0, double y0, double x1, double y1) {
    ContourRecord& c = contours.emplace_back();
    c.points = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}};  // clockwise
    c.segment_tags.assign(c.points.size(), {0, 0});
    box.extend({x0, y0});
    box.extend({x1, y1});
    PolygonRecord p;
    p.outer = &c;
    polygons.push_back(p);
  }
};

Layer make_layer(int pads) {
  Layer layer;
  const int per_row = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(pads))));
  for (int k = 0; k < pads; ++k) {
    const double x = 3.0 * (k % per_row);
    const double y = 3.0 * (k / per_row);
    layer.add_rect(x, y, x + 1.0, y + 1.0);
    if (k % 2 == 1 && k % per_row != 0) layer.add_rect(x - 2.5, y + 0.3, x + 0.5, y + 0.7);
  }
  return layer;
}

// Seconds for one plain pass over every input segment.
double ceiling_seconds(const Layer& layer) {
  const int reps = 50;
  double sink = 0.0;
  const auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < reps; ++r) {
    for (const PolygonRecord& p : layer.polygons) {
      const auto& pts = p.outer->points;
      for (std::size_t i = 0; i + 1 < pts.size(); ++i) sink += (pts[i + 1] - pts[i]).length();
    }
    benchmark::DoNotOptimize(sink);
  }
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(t1 - t0).count() / reps;
}

// Processor seconds of one merge of the layer, the least of three: on a shared machine the
// wall time of a single run says little about growth.
double merge_seconds_once(const Layer& layer, bool grid) {
  double best = std::numeric_limits<double>::max();
  for (int run = 0; run < 3; ++run) {
    const std::clock_t t0 = std::clock();
    {
      PolygonOperator op = grid ? PolygonOperator(layer.box) : PolygonOperator();
      op.add_polygons(layer.polygons, 0, 0);
      benchmark::DoNotOptimize(op.regions);
    }
    best = std::min(best, static_cast<double>(std::clock() - t0) / CLOCKS_PER_SEC);
  }
  return best;
}

void merge_layer(benchmark::State& state, bool grid) {
  const int pads = static_cast<int>(state.range(0));
  const Layer layer = make_layer(pads);
  int regions = 0;
  double merge_seconds = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    PolygonOperator op = grid ? PolygonOperator(layer.box) : PolygonOperator();
    if (op.add_polygons(layer.polygons, 0, 0) != 0) state.SkipWithError("a merge failed");
    regions = static_cast<int>(op.regions.size());
    merge_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(op.regions);
  }
  const double polygons = static_cast<double>(layer.polygons.size());
  const double per_merge = merge_seconds / static_cast<double>(state.iterations());
  state.counters["polygons"] = polygons;
  state.counters["regions"] = regions;
  state.counters["us_per_polygon"] = 1e6 * per_merge / polygons;
  state.counters["ratio"] = per_merge / ceiling_seconds(layer);
  // One merge of twice the pads against one of n, timed alike.
  const double once = merge_seconds_once(layer, grid);
  const double twice = merge_seconds_once(make_layer(2 * pads), grid);
  state.counters["growth_per_doubling"] = once > 0.0 ? twice / once : 0.0;
  state.SetComplexityN(state.range(0));
}

void BM_MergePadsWithGrid(benchmark::State& state) { merge_layer(state, true); }
void BM_MergePadsWithoutGrid(benchmark::State& state) { merge_layer(state, false); }

}  // namespace

BENCHMARK(BM_MergePadsWithGrid)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_MergePadsWithoutGrid)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

BENCHMARK_MAIN();
