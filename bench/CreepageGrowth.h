#pragma once
// Shared parts of the creepage growth benchmarks: requests from every net to its neighbour,
// the timed run over a prepared fixture, and the growth reporter.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "GrowthReporter.h"
#include "electrics/src/Clearance/Computation.h"
#include "electrics/tests/support/MeshRun.h"

namespace CreepageGrowth {

// Net k to net k + 1 for k + 1 < n.
inline std::vector<KestElectrics::ComputationRequest> neighbour_requests(int n, double groove,
                                                                         double limit) {
  std::vector<KestElectrics::ComputationRequest> out;
  for (int k = 0; k + 1 < n; ++k) {
    KestElectrics::ComputationRequest r;
    r.pair = {k, k + 1};
    r.groove_width = groove;
    r.limit = limit;
    r.required = limit;
    out.push_back(r);
  }
  return out;
}

// Builds the engine and runs the requests once per iteration; counts n under `counter` and
// the paths of the last run.
inline void run_requests(benchmark::State& state, KestElectricsTest::MeshRun& fixture,
                         const std::vector<KestElectrics::ComputationRequest>& requests,
                         const char* counter, int n) {
  std::size_t paths = 0;
  for (auto _ : state) {
    KestElectrics::ComputationPtr engine = fixture.engine();
    const KestElectrics::ComputationResult r =
        engine->run(requests, KestElectrics::DistanceFactors{1, 1, 1, 1, 1, 1});
    paths = r.paths.size();
    benchmark::DoNotOptimize(paths);
  }
  state.counters[counter] = n;
  state.counters["paths"] = static_cast<double>(paths);
  state.SetComplexityN(n);
}

using GrowthReporter = BenchGrowth::GrowthReporter;

// The benchmarks' main with the growth reporter.
inline int run_all(int argc, char** argv, GrowthReporter& reporter) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace CreepageGrowth
