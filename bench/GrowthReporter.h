#pragma once
// A console reporter that also prints, per benchmark and pair of neighbouring sizes (the
// benchmark's complexity n), the time growth per doubling of the size:
// "<name>: <n1> -> <n2> <unit>, time x <growth> per doubling<note>".

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace BenchGrowth {

class GrowthReporter : public benchmark::ConsoleReporter {
 public:
  GrowthReporter(std::string unit, std::string note) : m_unit(std::move(unit)), m_note(std::move(note)) {}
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
      for (auto it = by_n.begin(); it != by_n.end(); ++it) {
        const auto next = std::next(it);
        if (next == by_n.end() || !(it->second > 0.0) || it->first <= 0) continue;
        const double doublings = std::log2(static_cast<double>(next->first) / static_cast<double>(it->first));
        const double growth = std::pow(next->second / it->second, 1.0 / doublings);
        std::printf("%s: %lld -> %lld %s, time x %.2f per doubling%s\n", name.c_str(),
                    static_cast<long long>(it->first), static_cast<long long>(next->first), m_unit.c_str(), growth,
                    m_note.c_str());
      }
    }
  }

 private:
  std::string m_unit;
  std::string m_note;
  std::map<std::string, std::map<std::int64_t, double>> m_times;
};

}  // namespace BenchGrowth
