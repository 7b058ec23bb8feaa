// Creepage engine on insulating boards with growing numbers of conductive patches and slots
// between them: one run from every patch to its neighbour per iteration (engine built
// inside the timed region, the board outside). After the benchmarks, the growth of the time
// per doubling of the board is printed.

#include <benchmark/benchmark.h>

#include "bench/CreepageGrowth.h"
#include "electrics/tests/support/BoardFixtures.h"

namespace {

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

void run_board(benchmark::State& state, bool slots) {
  const int n = static_cast<int>(state.range(0));
  BoardRun b(board(n, slots));
  // Every patch to its right-hand neighbour: one source group per patch.
  CreepageGrowth::run_requests(state, b, CreepageGrowth::neighbour_requests(n, 0.0, 8.0),
                               "patches", n);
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

}  // namespace

int main(int argc, char** argv) {
  CreepageGrowth::GrowthReporter reporter("patches", "");
  return CreepageGrowth::run_all(argc, argv, reporter);
}
