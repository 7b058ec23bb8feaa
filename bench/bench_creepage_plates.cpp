// Creepage engine on an insulating plate with growing numbers of round pins in a row and a
// conductive box hovering above every second gap, with a groove width: one run from every
// pin to its neighbour per iteration (engine built inside the timed region, the plate
// outside). After the benchmarks, the growth of the time per doubling of the pins is
// printed; the ceiling is linear growth (x 2.00 per doubling).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "electrics/src/Creepage/Engine/CreepageImpl.h"
#include "electrics/tests/support/PlateFixtures.h"

namespace {

using namespace KestElectrics;
using KestElectricsTest::PlateRun;
using KestElectricsTest::PlateSpec;
using KestGeometry::Vec3;

// n pins 4 mm apart; boxes 0.5 above the plate between pin 2k and 2k + 1.
PlateSpec plate(int n, bool boxes) {
  PlateSpec s;
  s.width = 4.0 * n + 4.0;
  s.depth = 10.0;
  for (int k = 0; k < n; ++k) s.pins.push_back({4.0 * k + 4.0, 5.0, 0.5, 2.0, 16});
  if (boxes) {
    for (int k = 0; k + 1 < n; k += 2) {
      s.boxes.push_back({Vec3(4.0 * k + 5.0, 4.0, 2.1), Vec3(4.0 * k + 7.0, 6.0, 3.1)});
    }
  }
  return s;
}

std::vector<ComputationRequest> neighbour_requests(int n, double groove, double limit) {
  std::vector<ComputationRequest> out;
  for (int k = 0; k + 1 < n; ++k) {
    ComputationRequest r;
    r.pair = {k, k + 1};
    r.groove_width = groove;
    r.limit = limit;
    r.required = limit;
    out.push_back(r);
  }
  return out;
}

void run_plate(benchmark::State& state, bool boxes) {
  const int n = static_cast<int>(state.range(0));
  PlateRun p(plate(n, boxes));
  const std::vector<ComputationRequest> requests = neighbour_requests(n, 1.0, 6.0);
  std::size_t paths = 0;
  for (auto _ : state) {
    ComputationPtr engine = create_creepage(p.mesh, p.scene, *p.domain, nullptr, *p.nets, p.options,
                                            p.progress, nullptr, p.classes);
    const ComputationResult r = engine->run(requests, DistanceFactors{1, 1, 1, 1, 1, 1});
    paths = r.paths.size();
    benchmark::DoNotOptimize(paths);
  }
  state.counters["pins"] = n;
  state.counters["paths"] = static_cast<double>(paths);
  state.SetComplexityN(n);
}

void BM_CreepagePins(benchmark::State& state) { run_plate(state, false); }
void BM_CreepagePinsAndHoveringBoxes(benchmark::State& state) { run_plate(state, true); }

BENCHMARK(BM_CreepagePins)->RangeMultiplier(2)->Range(2, 16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreepagePinsAndHoveringBoxes)
    ->RangeMultiplier(2)
    ->Range(2, 16)
    ->Unit(benchmark::kMillisecond);

// Console output plus, per benchmark, the time ratio of each size to the size half as large.
class GrowthReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.iterations == 0) continue;
      m_times[r.run_name.function_name][r.complexity_n] = r.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [name, by_n] : m_times) {
      for (const auto& [n, t] : by_n) {
        const auto half = by_n.find(n / 2);
        if (half == by_n.end() || !(half->second > 0.0)) continue;
        std::printf("%s: %lld -> %lld pins, time x %.2f per doubling (linear: x 2.00)\n",
                    name.c_str(), static_cast<long long>(n / 2), static_cast<long long>(n),
                    t / half->second);
      }
    }
  }

 private:
  std::map<std::string, std::map<std::int64_t, double>> m_times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  GrowthReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
