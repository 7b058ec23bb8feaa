// The outline clean-up of the PCB import on one wavy closed outline of about 1,000, 10,000 and
// 50,000 points, with repeated points and points in the middle of straight edges for the passes
// to remove (they shorten it to about a hundred points), and on a star of as many points that
// the passes leave whole, so that its self-crossing test runs over every point. The outline is
// copied outside the timed region. After the runs the reporter prints, for each pair of sizes,
// the time growth per doubling of the point count against linear growth (x 2.00), and the ratio
// of the two (the ceiling: 1.00). For comparison, the self-crossing test over all pairs of edges
// runs on the two smaller sizes.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "GrowthReporter.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/OutlineCleanup.h"

namespace {

using KestECAD::Outline;
using KestECAD::OutlineList;
using quorlitex::Point2;

constexpr double kPi = 3.141592653589793;

// About `target` points: a wavy circle of radius 100 mm whose every fourth edge carries a
// middle point and whose every eighth corner repeats.
Outline wavy_outline(std::int64_t target) {
  const std::int64_t corners = target * 8 / 11;
  std::vector<Point2> base;
  base.reserve(static_cast<std::size_t>(corners));
  for (std::int64_t j = 0; j < corners; ++j) {
    const double a = 2.0 * kPi * static_cast<double>(j) / static_cast<double>(corners);
    const double r = 100.0 + 2.0 * std::sin(9.0 * a);
    base.push_back({r * std::cos(a), r * std::sin(a)});
  }
  Outline o;
  for (std::size_t j = 0; j < base.size(); ++j) {
    const Point2& p = base[j];
    const Point2& next = base[(j + 1) % base.size()];
    o.points.push_back(p);
    if (j % 8 == 5) o.points.push_back(p);
    if (j % 4 == 1) o.points.push_back((p + next) * 0.5);
  }
  o.points.push_back(base.front());
  o.element_indices.assign(o.points.size(), 0);
  o.element_indices.front() = -1;
  return o;
}

// `count` corners alternating between radius 90 and 100 mm: every turn is sharp.
Outline star_outline(std::int64_t count) {
  Outline o;
  for (std::int64_t j = 0; j < count; ++j) {
    const double a = 2.0 * kPi * static_cast<double>(j) / static_cast<double>(count);
    const double r = j % 2 ? 90.0 : 100.0;
    o.points.push_back({r * std::cos(a), r * std::sin(a)});
  }
  o.points.push_back(o.points.front());
  o.element_indices.assign(o.points.size(), 0);
  o.element_indices.front() = -1;
  return o;
}

void run_clean_up(benchmark::State& state, const Outline& outline) {
  const OutlineList source{outline};
  OutlineList work = source;
  std::size_t kept = 0;
  for (auto _ : state) {
    state.PauseTiming();
    work = source;
    state.ResumeTiming();
    std::uint32_t crossings = 0;
    quorlitex::clean_up_outlines({0.03, 0.0}, work, false, crossings);
    kept = work.empty() ? 0 : work.front().points.size();
    benchmark::DoNotOptimize(kept);
  }
  const auto points = static_cast<std::int64_t>(source.front().points.size());
  state.counters["points"] = static_cast<double>(points);
  state.counters["kept_points"] = static_cast<double>(kept);
  state.SetComplexityN(points);
}

void BM_OutlineCleanUp(benchmark::State& state) { run_clean_up(state, wavy_outline(state.range(0))); }
BENCHMARK(BM_OutlineCleanUp)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_OutlineCleanUpStar(benchmark::State& state) {
  run_clean_up(state, star_outline(state.range(0)));
}
BENCHMARK(BM_OutlineCleanUpStar)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_SelfCrossingAllPairs(benchmark::State& state) {
  const Outline o = wavy_outline(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(quorlitex::is_simple_outline_all_pairs(o));
  state.SetComplexityN(static_cast<std::int64_t>(o.points.size()));
}
BENCHMARK(BM_SelfCrossingAllPairs)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_SelfCrossingSweep(benchmark::State& state) {
  const Outline o = wavy_outline(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(quorlitex::is_simple_outline_sweep(o));
  state.SetComplexityN(static_cast<std::int64_t>(o.points.size()));
}
BENCHMARK(BM_SelfCrossingSweep)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  BenchGrowth::GrowthReporter reporter("points", " (linear: x 2.00)");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
