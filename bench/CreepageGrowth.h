#pragma once
// Shared parts of the creepage growth benchmarks: requests from every net to its neighbour,
// the timed run over a prepared fixture, and a reporter printing the time ratio of each size
// to the size half as large.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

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

// Console output plus, per benchmark, "<name>: <n/2> -> <n> <unit>, time x <ratio> per
// doubling" and the note.
class GrowthReporter : public benchmark::ConsoleReporter {
 public:
  GrowthReporter(std::string unit, std::string note)
      : m_unit(std::move(unit)), m_note(std::move(note)) {}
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
        std::printf("%s: %lld -> %lld %s, time x %.2f per doubling%s\n", name.c_str(),
                    static_cast<long long>(n / 2), static_cast<long long>(n), m_unit.c_str(),
                    t / half->second, m_note.c_str());
      }
    }
  }

 private:
  std::string m_unit;
  std::string m_note;
  std::map<std::string, std::map<std::int64_t, double>> m_times;
};

// The benchmarks' main with the growth reporter.
inline int run_all(int argc, char** argv, GrowthReporter& reporter) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace CreepageGrowth
