// Creepage engine on insulating boards with growing numbers of conductive patches and slots
// between them: one run from every patch to its neighbour per iteration (engine built
// inside the timed region, the board outside). After the benchmarks, the growth of the time
// per doubling of the board is printed.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "electrics/src/Creepage/Engine/CreepageImpl.h"
#include "electrics/tests/support/BoardFixtures.h"

namespace {

using namespace KestElectrics;
using KestElectricsTest::BoardRun;
using KestElectricsTest::BoardSpec;

// n cells of 6 mm: a patch [6k + 1, 6k + 3] and, with slots, a slot [6k + 4, 6k + 4.5].
BoardSpec board(int n, bool slots) {
  BoardSpec s;
  s.width = 6.0 * n;
  s.depth = 10.0;
  for (int k = 0; k < n; ++k) {
    s.patches.push_back({6.0 * k + 1.0, 6.0 * k + 3.0, 3.0, 7.0});
    if (slots && k + 1 < n) s.slots.push_back({6.0 * k + 4.0, 6.0 * k + 4.5, 0.5});
  }
  return s;
}

// Every patch to its right-hand neighbour: one source group per patch.
std::vector<ComputationRequest> neighbour_requests(int n, double limit) {
  std::vector<ComputationRequest> out;
  for (int k = 0; k + 1 < n; ++k) {
    ComputationRequest r;
    r.pair = {k, k + 1};
    r.groove_width = 0.0;
    r.limit = limit;
    r.required = limit;
    out.push_back(r);
  }
  return out;
}

void run_board(benchmark::State& state, bool slots) {
  const int n = static_cast<int>(state.range(0));
  BoardRun b(board(n, slots));
  const std::vector<ComputationRequest> requests = neighbour_requests(n, 8.0);
  std::size_t paths = 0;
  for (auto _ : state) {
    ComputationPtr engine = create_creepage(b.mesh, b.scene, *b.domain, nullptr, *b.nets, b.options,
                                            b.progress, nullptr, b.classes);
    const ComputationResult r = engine->run(requests, DistanceFactors{1, 1, 1, 1, 1, 1});
    paths = r.paths.size();
    benchmark::DoNotOptimize(paths);
  }
  state.counters["patches"] = n;
  state.counters["paths"] = static_cast<double>(paths);
  state.SetComplexityN(n);
}

void BM_CreepagePatches(benchmark::State& state) { run_board(state, false); }
void BM_CreepagePatchesAndSlots(benchmark::State& state) { run_board(state, true); }

BENCHMARK(BM_CreepagePatches)
    ->RangeMultiplier(2)
    ->Range(2, 32)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_CreepagePatchesAndSlots)
    ->RangeMultiplier(2)
    ->Range(2, 32)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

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
        std::printf("%s: %lld -> %lld patches, time x %.2f per doubling\n", name.c_str(),
                    static_cast<long long>(n / 2), static_cast<long long>(n), t / half->second);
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
