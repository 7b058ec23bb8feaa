// Body contact detection over a stack of 10, 100 and 1,000 insulating boxes, each standing on
// the one below (one touching face pair per neighbour). Reports the time per touching pair
// and the growth of that time per doubling of the stack; the ceiling is memcpy of the
// combined mesh's element bytes (visiting every element once), printed as `ratio` =
// detection time / memcpy time.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <map>
#include <vector>

#include "bench/MemcpyCeiling.h"
#include "KestGeometry/src/BodyContact/BodyContact.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/ContactFixtures.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

// Seconds per pair by stack height, for the growth figure.
std::map<int, double> g_per_pair;

void BM_DetectStackedBoxes(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<ContactBody> bodies;
  for (int i = 0; i < n; ++i) {
    // Each box a little smaller than the one below, so that every contact leaves a rim.
    const double half = 1.0 - 0.0002 * i;
    bodies.push_back({make_polygon_box(Vec3(-half, -half, i), Vec3(half, half, i + 1)), 100});
  }
  DequeMesh model;
  build_contact_mesh(bodies, model);
  KestMesh session(80);
  session.m_components.resize(static_cast<std::size_t>(n));
  const std::size_t element_bytes = model.m_vertices.size() * sizeof(DequeVertex) +
                                    model.m_halfedges.size() * sizeof(DequeHalfedge) +
                                    model.m_faces.size() * sizeof(DequeFace);
  double seconds = 0.0;
  bool done = true;
  for (auto _ : state) {
    state.PauseTiming();
    DequeMesh mesh(model);
    std::vector<KestComponent> components(static_cast<std::size_t>(n));
    const ContactPairTable table(mesh, session);
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = detect_body_contacts(nullptr, mesh, table, {}, &components);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    done = done && rc == 0 && components.back().related_components.size() == 1;
    state.ResumeTiming();
  }
  if (!done) state.SkipWithError("the stack was not imprinted");
  const double per_call = seconds / static_cast<double>(state.iterations());
  const double per_pair = per_call / (n - 1);
  g_per_pair[n] = per_pair;
  state.counters["us_per_pair"] = per_pair * 1e6;
  // Stack heights grow tenfold: the growth per doubling is the tenfold growth to log2(10).
  if (auto lower = g_per_pair.find(n / 10); lower != g_per_pair.end() && lower->second > 0.0) {
    state.counters["growth_per_doubling"] =
        std::pow(per_pair / lower->second, 1.0 / std::log2(10.0));
  }
  state.counters["ratio"] = per_call / memcpy_seconds(element_bytes, 20);
}

BENCHMARK(BM_DetectStackedBoxes)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
