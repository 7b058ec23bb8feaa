// Board builder: build_layers, the board layers and build_faces of a generated 4-layer
// 100 x 80 mm board with about 2,000 pads and tracks (500 per copper layer, in nets of 16),
// three dielectric layers and one drill list. Reports the time per board and the peak
// resident memory of the process; the ceiling is the polygon operator unions of the same
// copper contours alone (one operator per list and tag, as build_layers makes them), and
// `ratio` is the builder's time over the ceiling's. Builders and meshes are made outside the
// timed region.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <map>
#include <vector>

#include "KestECAD/src/Board/Builder/BoardBuilderImpl.h"
#include "KestECAD/src/Board/Builder/PcbBoardBuilder.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"

namespace {

using namespace KestECAD;
using KestMath::Vec2d;

ContourPolygon rectangle(double x0, double y0, double x1, double y1, int tag, int kind) {
  ContourPolygon c;
  if (kind == 0) {
    c.points = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}};  // island: clockwise
  } else {
    c.points = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
  }
  c.element_indices.assign(4, 0);
  c.tag = tag;
  c.kind = kind;
  return c;
}

struct BoardData {
  ContourLists outlines;
  ContourLists cutouts;
  ContourLists features;
  OutlineStack stack;
};

// Pads of 1.2 x 1.2 mm on a 3.5 mm grid; every second pad has a 0.3 mm track to its right
// neighbour. Each copper layer is shifted a little so the layers differ.
BoardData make_board(int pads_per_layer) {
  BoardData d;
  d.outlines = {{rectangle(0, 0, 100, 80, -1, 0)}};
  d.outlines[0][0].material = 600;
  ContourList drills;
  for (int k = 0; k < 40; ++k) {
    const double x = 4.0 + 2.3 * k;
    drills.push_back(rectangle(x, 77.0, x + 0.6, 77.6, -1, 3));
  }
  d.cutouts = {drills};
  const int per_row = 26;
  for (int layer = 0; layer < 4; ++layer) {
    ContourList list;
    const double shift = 0.2 * layer;
    for (int k = 0; k < pads_per_layer && list.size() < static_cast<std::size_t>(pads_per_layer);
         ++k) {
      const double x = 3.0 + 3.5 * (k % per_row) + shift;
      const double y = 3.0 + 3.5 * (k / per_row) + shift;
      const int net = k / 16;
      list.push_back(rectangle(x, y, x + 1.2, y + 1.2, net, 0));
      if (k % 2 == 0 && k % per_row != per_row - 1 &&
          list.size() < static_cast<std::size_t>(pads_per_layer))
        list.push_back(rectangle(x + 1.1, y + 0.45, x + 3.6, y + 0.75, net, 0));
    }
    d.features.push_back(std::move(list));
  }
  d.stack = {{0, {0}}};
  return d;
}

BoardPartRecord dielectric(int top, int bottom) {
  BoardPartRecord r;
  r.outline_index = 0;
  r.top_features = top;
  r.bottom_features = bottom;
  r.cutouts = {0};
  r.part_id = 1;
  r.component_index = 0;
  r.thickness = 0.5;
  set_body_and_copper_sides(r, 600, {0, 0.5, 0}, 0, {1, 0.5, 0});
  return r;
}

long peak_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

ElementLists straight(const ContourLists& lists) {
  return ElementLists(lists.size(), ElementList{ContourElement(1, 0)});
}

// Seconds of the polygon operator unions of the copper contours alone.
double unions_seconds(const BoardData& d) {
  KestMath::BoundingBox2D box;
  box.extend_points(d.outlines[0][0].points);
  std::vector<PlanarContourList> planar;
  for (const ContourList& list : d.features) planar.emplace_back(list);
  const int reps = 3;
  const auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < reps; ++r) {
    for (std::size_t i = 0; i < d.features.size(); ++i) {
      std::map<int, PolygonOperator> ops;
      const std::vector<ContourGroup> groups = group_contours(d.features[i], false);
      for (std::size_t k = 0; k < groups.size(); ++k) {
        auto it = ops.find(groups[k].tag);
        if (it == ops.end())
          it = ops.emplace(groups[k].tag,
                           PolygonOperator(box, static_cast<std::uint32_t>(groups[k].tag), 0))
                   .first;
        it->second.add_polygon(planar[i].polygon(groups[k]),
                               PolygonOperator::LoopSource(1, static_cast<int>(i),
                                                           static_cast<int>(k)));
      }
      benchmark::DoNotOptimize(ops);
    }
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / reps;
}

void BM_BoardBuilder(benchmark::State& state) {
  const int pads = static_cast<int>(state.range(0));
  const BoardData d = make_board(pads);
  const double ceiling = unions_seconds(d);
  std::size_t contours = 0;
  for (const ContourList& l : d.features) contours += l.size();
  double seconds = 0.0;
  int failed = 0;
  const long rss_before = peak_rss_kib();
  for (auto _ : state) {
    state.PauseTiming();
    KestGeometry::DequeMesh mesh;
    PcbBoardBuilder b = PcbBoardBuilder::create(mesh, d.outlines, straight(d.outlines), d.cutouts,
                                                straight(d.cutouts), d.features,
                                                straight(d.features), d.stack);
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    bool ok = b.build_layers({0, 1, 2, 3}, {0, 3}) == 0;
    ok = ok && b.add_part(dielectric(0, 1), 1.5);
    ok = ok && b.add_part(dielectric(1, 2), 1.0);
    ok = ok && b.add_part(dielectric(2, 3), 0.5);
    ok = ok && b.build_faces();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!ok) ++failed;
    benchmark::DoNotOptimize(mesh.m_faces.size());
  }
  const double per_board = seconds / static_cast<double>(state.iterations());
  state.counters["contours"] = static_cast<double>(contours);
  state.counters["failed"] = failed;
  state.counters["ms_per_board"] = 1e3 * per_board;
  state.counters["unions_ms"] = 1e3 * ceiling;
  state.counters["ratio"] = per_board / ceiling;
  state.counters["peak_rss_MiB"] = static_cast<double>(peak_rss_kib()) / 1024.0;
  state.counters["peak_rss_growth_MiB"] = static_cast<double>(peak_rss_kib() - rss_before) / 1024.0;
}

}  // namespace

BENCHMARK(BM_BoardBuilder)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
