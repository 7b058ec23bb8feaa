// The cylinder pair imprint of a pin in its bore, stitched into one body, for pins of 16, 64
// and 256 generators in bores of as many facets. The ceiling is memcpy of the combined mesh's
// half-edge records (the imprint walks every half-edge of both strips at least once),
// printed as `ratio` = imprint time / memcpy time.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>

#include "bench/MemcpyCeiling.h"
#include "KestGeometry/src/BodyContact/CylinderContactImprint.h"
#include "KestGeometry/src/BodyContact/CylinderPairTable.h"
#include "KestGeometry/src/BodyContact/SeamStitching.h"
#include "KestGeometry/tests/support/CylinderPairFixtures.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

void BM_ImprintCylinderPair(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  DequeMesh model;
  const PinInBore ids =
      build_pin_in_bore(make_pin(n, 1.0, 0.0, 10.0), make_bored_block(n, 1.0, 2.0, 8.0), model);
  const std::size_t halfedge_bytes = model.m_halfedges.size() * sizeof(DequeHalfedge);
  double seconds = 0.0;
  bool imprinted = true;
  for (auto _ : state) {
    state.PauseTiming();
    DequeMesh mesh(model);
    CylinderPairTable table(mesh);
    SeamEdgeSet seams(mesh);
    BrepSurfaceData& pin = mesh.m_surfaces[static_cast<std::size_t>(ids.pin_mantle)];
    BrepSurfaceData& bore = mesh.m_surfaces[static_cast<std::size_t>(ids.bore)];
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = imprint_cylinder_pair(pin, bore, false, mesh, seams, table);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    imprinted = imprinted && ok && !seams.empty();
    state.ResumeTiming();
  }
  if (!imprinted) state.SkipWithError("the pin was not imprinted into its bore");
  const double iterations = static_cast<double>(state.iterations());
  state.counters["halfedges"] = static_cast<double>(model.m_halfedges.size());
  state.counters["ratio"] = (seconds / iterations) / memcpy_seconds(halfedge_bytes, 20);
}

BENCHMARK(BM_ImprintCylinderPair)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
