// Creepage engine on an insulating plate with growing numbers of round pins in a row and a
// conductive box hovering above every second gap, with a groove width: one run from every
// pin to its neighbour per iteration (engine built inside the timed region, the plate
// outside). After the benchmarks, the growth of the time per doubling of the pins is
// printed; the ceiling is linear growth (x 2.00 per doubling).

#include <benchmark/benchmark.h>

#include "bench/CreepageGrowth.h"
#include "electrics/tests/support/PlateFixtures.h"

namespace {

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

void run_plate(benchmark::State& state, bool boxes) {
  const int n = static_cast<int>(state.range(0));
  PlateRun p(plate(n, boxes));
  CreepageGrowth::run_requests(state, p, CreepageGrowth::neighbour_requests(n, 1.0, 6.0), "pins",
                               n);
}

void BM_CreepagePins(benchmark::State& state) { run_plate(state, false); }
void BM_CreepagePinsAndHoveringBoxes(benchmark::State& state) { run_plate(state, true); }

BENCHMARK(BM_CreepagePins)->RangeMultiplier(2)->Range(2, 16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreepagePinsAndHoveringBoxes)
    ->RangeMultiplier(2)
    ->Range(2, 16)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  CreepageGrowth::GrowthReporter reporter("pins", " (linear: x 2.00)");
  return CreepageGrowth::run_all(argc, argv, reporter);
}
