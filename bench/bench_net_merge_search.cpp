// The "Auto Merge Nets" search over 500 nets of 10 conductive elements each (5,000 elements)
// with 50,000 stored element-pair distances (each element to its ten successors), in both
// modes. The data are built outside the timed region. Ceiling: one plain pass over the stored
// distances (summing them); the ratio is printed as ratio_to_ceiling.

#include <benchmark/benchmark.h>

#include <chrono>
#include <set>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexCore/src/Meta/ConductiveElementData.h"
#include "QuorlitexCore/src/Meta/NetMergeSearch.h"
#include "electrics/src/Entities/DomainElectricNets.h"

namespace {

using namespace QuorlitexCore::Meta;

constexpr int kNets = 500;
constexpr int kPerNet = 10;
constexpr int kElements = kNets * kPerNet;
constexpr int kNeighbours = 10;

struct Model {
  KestGeometry::KestMesh mesh{80};
  ConductiveElementData data;
  KestElectrics::DomainElectricNets nets{mesh};

  Model() {
    data.elements.resize(kElements);
    // Elements are spread over the nets in turn, so neighbours belong to different nets.
    for (int n = 0; n < kNets; ++n) {
      KestElectrics::ConductiveElementList refs;
      for (int k = 0; k < kPerNet; ++k) refs.push_back(std::cref(data.elements[std::size_t(k * kNets + n)]));
      nets.nets().emplace_back(std::move(refs));
    }
    unsigned seed = 12345;
    for (int a = 0; a < kElements; ++a) {
      for (int d = 1; d <= kNeighbours && a + d < kElements; ++d) {
        seed = seed * 1103515245u + 12345u;
        data.pair_distances[{a, a + d}] = {0.5 + double(seed % 10000) / 1000.0};
      }
    }
  }
};

double distance_sum(const ConductiveElementData& data) {
  double sum = 0.0;
  for (const auto& [pair, distance] : data.pair_distances) sum += distance.value;
  return sum;
}

double ceiling_seconds(const ConductiveElementData& data) {
  double best = 1e9;
  for (int run = 0; run < 50; ++run) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(distance_sum(data));
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    best = std::min(best, elapsed.count());
  }
  return best;
}

void BM_FindNetsToMerge(benchmark::State& state) {
  const bool all_inside = state.range(0) != 0;
  Model model;
  std::vector<std::set<int>> groups;
  find_nets_to_merge(model.data, groups, model.nets, false, {}, 0.6, all_inside);  // warm the memory
  const double ceiling = ceiling_seconds(model.data);
  for (auto _ : state) {
    find_nets_to_merge(model.data, groups, model.nets, false, {}, 0.6, all_inside);
    benchmark::DoNotOptimize(groups.data());
  }
  state.counters["groups"] = double(groups.size());
  state.counters["ceiling_us"] = ceiling * 1e6;
  state.counters["ratio_to_ceiling"] = benchmark::Counter(double(state.iterations()) * ceiling,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_FindNetsToMerge)->ArgName("all_inside")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.2);

BENCHMARK_MAIN();
