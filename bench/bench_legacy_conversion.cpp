// Converting an old session into a current one: 500 nets over 10^4 conductive elements (one
// face of a box each, 1,667 boxes beside a plate) and one configuration with 10^4 stored
// paths spread over its 124,750 net pairs, half clearance, half creepage. Timed: the whole
// conversion (mesh copy, nets, the configuration's contexts, the results stored and
// classified). Ceiling: one pass over the written records (every element's faces, every net's
// elements, every pair cell and every path's segments); the counter "vs_one_pass" is the
// conversion's time divided by that pass's.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>

#include "QuorlitexCore/src/IO/LegacySessionConversion.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/tests/support/PlateFixtures.h"

using namespace QuorlitexCore;

namespace {

// With 10,000 elements, each net gets 20.
constexpr int kNets = 500;
constexpr int kElements = 10000;
constexpr int kPaths = 10000;

// Builds the old session in dependency order: mesh, elements, nets, then the configuration with
// its cells and paths.
std::unique_ptr<IO::QXS2_Session> bench_legacy_session() {
  KestElectricsTest::PlateSpec spec;
  spec.width = 500.0;
  spec.depth = 500.0;
  // Rounds up: 10,005 / 6 gives 1,667 boxes with 10,002 faces, and the cap in the face loop below
  // drops the surplus two.
  for (int k = 0; k < (kElements + 5) / 6; ++k) {
    // Rows of 200 unit boxes at a pitch of 2, leaving gaps of 1: box 201 starts at (2, 2).
    const double x = 2.0 * (k % 200), y = 2.0 * (k / 200);
    spec.boxes.push_back({{x, y, 3.0}, {x + 1.0, y + 1.0, 4.0}, true});
  }
  auto legacy = std::make_unique<IO::QXS2_Session>(create_session());
  Session& s = *legacy->session;
  s.m_model = KestElectricsTest::make_plate_with_bosses(spec);
  const KestGeometry::KestMesh& mesh = s.m_model;
  std::vector<int> faces;
  // Only faces with a net index qualify, taken in mesh order, so neighbouring entries tend to
  // belong to the same box.
  for (const KestGeometry::kest_Face& f : mesh.m_faces)
    if (f.net_index() >= 0 && static_cast<int>(faces.size()) < kElements) faces.push_back(f.id);
  // Filled completely before the nets are made, because their lists reach these elements through
  // get() and a growing vector would move them.
  for (int f : faces) s.m_conductive_element_data.elements.emplace_back(std::set<int>{f}, std::set<int>{});

  KestElectrics::Domain& domain = s.domains()[0];
  domain.set_has_valid_nets(true);
  auto& nets = domain.electric_nets();
  // Integer division: a remainder would leave the last elements in no net.
  const int per_net = static_cast<int>(faces.size()) / kNets;
  for (int n = 0; n < kNets; ++n) {
    KestElectrics::ConductiveElementList list;
    // Consecutive blocks without overlap: net 3 takes elements 60 to 79.
    for (int e = n * per_net; e < (n + 1) * per_net; ++e)
      list.emplace_back(s.m_conductive_element_data.elements[static_cast<std::size_t>(e)]);
    KestElectrics::ElectricNet& net = nets.nets().emplace_back(std::move(list));
    net.set_name(L"Net " + std::to_wstring(n));
    net.set_kind_potential();
    net.set_rated_voltage_raw(23000);
  }
  // Copied after the loop so that the base nets carry the same names, kinds and voltages.
  nets.base_nets() = nets.nets();
  nets.rebuild_entities();

  IO::QXS2_Configuration& c = legacy->domain_configurations[0].configurations.emplace_back(L"Bench", domain);
  c.has_results = true;
  // The diagonal keeps -1, as a net has no cell with itself.
  c.cell_index.assign(kNets, std::vector<int>(kNets, -1));
  int k = 0;
  // Numbers the pairs row by row and mirrors them: (0, 1) is 0, (0, 499) is 498, (1, 2) is 499.
  // Afterwards k equals the number of pairs and sizes the three arrays below, which share this
  // index.
  for (int i = 0; i < kNets; ++i)
    for (int j = i + 1; j < kNets; ++j, ++k) c.cell_index[i][j] = c.cell_index[j][i] = k;
  c.cells.assign(static_cast<std::size_t>(k), KestElectrics::deprecated::PairCell{1.0, 0, 2.0, 0.5, 0, 0, ""});
  c.clearance_results.assign(static_cast<std::size_t>(k), {});
  c.creepage_results.assign(static_cast<std::size_t>(k), {});
  for (int p = 0; p < kPaths; ++p) {
    const int l = p % kNets;
    // The offset from l grows by 7 every 500 paths, from 1 to 134. It never reaches a multiple of
    // 500, so the two nets always differ, and it stays below 250, so no pair repeats. Path 1203
    // has l = 203 and m = 203 + 1 + 14 = 218; path 499 wraps round to net 0.
    const int m = (l + 1 + 7 * (p / kNets)) % kNets;
    const int a = std::min(l, m), b = std::max(l, m);
    // The first face of each net's block stands for the net: net 3 uses faces[60].
    const int fa = faces[static_cast<std::size_t>(a * per_net)], fb = faces[static_cast<std::size_t>(b * per_net)];
    IO::QXS2_PairResult r;
    r.distance = 2.0;
    r.state = p % 4;
    r.comments.emplace_back(L"Bench", KestUtil::Date{2012, 1, 1, 0, 0, 0}, L"path " + std::to_wstring(p));
    // One segment per path, so the comparison pass computes one length for each of the 10,000
    // paths.
    r.segments.emplace_back(KestGeometry::Vec3(2.0 * a, 0, 3), KestGeometry::Vec3(2.0 * b, 0, 3),
                            KestElectrics::face_primitive(mesh, fa), KestElectrics::face_primitive(mesh, fb));
    auto& lists = p % 2 == 0 ? c.clearance_results : c.creepage_results;
    lists[static_cast<std::size_t>(c.cell_index[a][b])].push_back(std::move(r));
  }
  return legacy;
}

// One pass over the written records.
double one_pass(const IO::QXS2_Session& legacy) {
  double sum = 0.0;
  const Session& s = *legacy.session;
  // Dereferencing begin() needs a non-empty face set; every element above was given one face.
  for (const auto& e : s.m_conductive_element_data.elements) sum += static_cast<double>(*e.faces().begin());
  for (const auto& net : s.get_domains()[0].electric_nets_const().nets())
    for (const auto& e : net.conductive_elements()) sum += static_cast<double>(e.get().faces().size());
  const auto& c = legacy.domain_configurations[0].configurations[0];
  for (const auto& cell : c.cells) sum += cell.clearance;
  // Iterates over pointers, since a braced list of the vectors themselves would copy every stored
  // path inside the measured pass.
  for (const auto* lists : {&c.clearance_results, &c.creepage_results})
    for (const auto& list : *lists)
      for (const auto& path : list)
        for (const auto& seg : path.segments) sum += std::hypot(seg.end.x - seg.start.x, seg.end.y - seg.start.y);
  return sum;
}

// The ratio rests on the clock readings taken here, not on the library's iteration time, which
// also covers the comparison pass and the path count.
void BM_LegacyConversionRatio(benchmark::State& state) {
  const std::unique_ptr<IO::QXS2_Session> legacy = bench_legacy_session();
  double convert_seconds = 0.0, pass_seconds = 0.0;
  std::size_t stored = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Every iteration converts the same old session into a fresh target, so no results carry over
    // from the run before.
    auto target = create_session();
    target->reset_domains();
    KestUtil::ProgressObserver::CancelState cancel;
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    IO::convert_qxs2_session(*legacy, *target, nullptr, cancel);
    const auto t1 = std::chrono::steady_clock::now();
    // Runs once per conversion, so both sums cover equally many runs and their quotient needs no
    // division by the iteration count.
    benchmark::DoNotOptimize(one_pass(*legacy));
    const auto t2 = std::chrono::steady_clock::now();
    convert_seconds += std::chrono::duration<double>(t1 - t0).count();
    pass_seconds += std::chrono::duration<double>(t2 - t1).count();
    // Reset each time, so the counter shows the last conversion's paths rather than a sum over the
    // runs.
    stored = 0;
    for (const auto& [key, results] : target->m_computation_results) stored += results.paths.size();
    // Keeps the target's destruction out of the library's time.
    state.PauseTiming();
    target.reset();
    state.ResumeTiming();
  }
  // A conversion that stored nothing would give a meaningless ratio, so the run is marked as
  // failed.
  if (stored == 0) state.SkipWithError("no path was stored");
  const double ratio = convert_seconds / pass_seconds;
  state.counters["paths_stored"] = static_cast<double>(stored);
  state.counters["vs_one_pass"] = ratio;
  std::printf("conversion / one pass over the records: %.1f\n", ratio);
}

}  // namespace

BENCHMARK(BM_LegacyConversionRatio)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
