// The features of one generated board layer turned into outlines by the import state:
// 10^5 pads (round, rectangular, rounded, oval and thermal symbols), 5 x 10^4 round lines and
// one surface with 1,000 square holes (the argument divides the counts). The lists are
// cleared outside the timed region and keep their capacity, so warm iterations measure the
// geometry, not page faults. Counters: features per second, points made, the process's peak
// resident memory. After the runs the ceiling, appending the same number of points to a
// reserved vector, is timed and the ratio of the two printed.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/odbimport/FeatureOutlines.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/ODBInternal.h"

namespace {

using KestECAD::ElementList;
using KestECAD::OutlineList;
using quorlitex::Point2;

struct Measured {
  double seconds = 0.0;  // per iteration, last run
  std::size_t points = 0;
  std::size_t features = 0;
};
Measured measured;

quorlitex::FeaturesFile generated_layer(int divisor) {
  quorlitex::FeaturesFile file;
  file.inch = false;
  const char* names[] = {"r400", "rect800x500", "rect800x500xr100", "oval900x400", "s600", "thr1200x800x45x4x150",
                         "r150"};
  for (int i = 0; i < 7; ++i) file.symbols[i] = quorlitex::SymbolReference{i + 1, i, names[i], false};
  const int pads = 100000 / divisor;
  const int lines = 50000 / divisor;
  const int holes = 1000 / divisor;
  file.features.reserve(static_cast<std::size_t>(pads + lines + 1));
  for (int i = 0; i < pads; ++i) {
    auto pad = std::make_shared<quorlitex::FeaturesPad>();
    pad->line = 100 + i;
    pad->positive = true;
    pad->symbol = i % 6;
    pad->center = {static_cast<double>(i % 400) * 2.0, static_cast<double>(i / 400) * 2.0};
    pad->rotation = (i % 4) * 0.5;
    pad->mirror = (i % 3) == 0;
    pad->net = i % 50;
    file.features.push_back(pad);
  }
  for (int i = 0; i < lines; ++i) {
    auto line = std::make_shared<quorlitex::FeaturesLine>();
    line->line = 200000 + i;
    line->positive = true;
    line->symbol = 6;
    line->start = {static_cast<double>(i % 300) * 2.0 + 1.0, static_cast<double>(i / 300) * 2.0};
    line->end = line->start + Point2(0.7, 1.3);
    file.features.push_back(line);
  }
  auto surface = std::make_shared<quorlitex::FeaturesSurface>();
  surface->line = 400000;
  surface->positive = true;
  const auto square = [](double x0, double y0, double s, bool island) {
    using P = quorlitex::SurfaceContourPoint;
    return std::vector<P>{{1, 0, {x0, y0}, island}, {2, 1, {x0, y0 + s}, false}, {3, 1, {x0 + s, y0 + s}, false},
                          {4, 1, {x0 + s, y0}, false}, {5, 1, {x0, y0}, false}};
  };
  surface->contours.push_back(square(0.0, 0.0, 400.0, true));
  for (int i = 0; i < holes; ++i) surface->contours.push_back(square(5.0 + (i % 32) * 12.0, 5.0 + (i / 32) * 12.0, 6.0, false));
  file.features.push_back(surface);
  return file;
}

double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_LayerFeaturesToOutlines(benchmark::State& state) {
  const quorlitex::FeaturesFile file = generated_layer(static_cast<int>(state.range(0)));
  quorlitex::ODBInternal import_state(nullptr, nullptr);
  OutlineList outlines;
  ElementList elements;
  // One untimed run sizes the lists.
  quorlitex::FeatureStatus status;
  import_state.add_features(status, file, outlines, elements);
  if (status.failed(false)) {
    state.SkipWithError("the generated layer did not convert");
    return;
  }
  std::size_t points = 0;
  for (auto _ : state) {
    state.PauseTiming();
    outlines.clear();
    elements.clear();
    state.ResumeTiming();
    import_state.add_features(status, file, outlines, elements);
    benchmark::DoNotOptimize(outlines.data());
  }
  for (const auto& o : outlines) points += o.points.size();
  state.counters["features_per_s"] =
      benchmark::Counter(static_cast<double>(file.features.size()), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["points"] = static_cast<double>(points);
  state.counters["peak_rss_mb"] = peak_rss_mb();
  measured.points = points;
  measured.features = file.features.size();
}
BENCHMARK(BM_LayerFeaturesToOutlines)->Arg(100)->Arg(1)->Unit(benchmark::kMillisecond);

// Captures the time per iteration of the last run.
class CeilingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration) measured.seconds = run.GetAdjustedRealTime() / 1e3;  // ms
    ConsoleReporter::ReportRuns(runs);
  }
};

// Seconds to append `count` points to a reserved vector, warm.
double ceiling_seconds(std::size_t count) {
  std::vector<Point2> points;
  points.reserve(count);
  for (std::size_t i = 0; i < count; ++i) points.emplace_back(static_cast<double>(i), 1.0);
  double best = 1e300;
  for (int round = 0; round < 10; ++round) {
    points.clear();
    const auto t0 = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < count; ++i) points.emplace_back(static_cast<double>(i), 1.0);
    benchmark::DoNotOptimize(points.data());
    benchmark::ClobberMemory();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  CeilingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (measured.points > 0 && measured.seconds > 0.0) {
    const double ceiling = ceiling_seconds(measured.points);
    std::printf("Ceiling: %zu points appended to a reserved vector in %.3f ms; %zu features into outlines in "
                "%.3f ms: ratio %.1f (ceiling 1.0)\n",
                measured.points, ceiling * 1e3, measured.features, measured.seconds * 1e3,
                measured.seconds / ceiling);
  }
  benchmark::Shutdown();
  return 0;
}
