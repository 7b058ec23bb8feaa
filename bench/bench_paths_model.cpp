// The results tab's path table: PathsModel::refresh over 10^4 and 10^5 listed paths (texts and
// keys of every row), and the proxy's sort of the same rows by the violation column.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <memory>

#include "QuorlitexCore/src/Results/PathRecords.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathsListView.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathsModel.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Requirements/Context.h"

namespace {

using namespace quorlitex;

// 50 nets make 50 * 49 / 2 = 1225 pairs, each of which gets a value in the context.
constexpr int kNets = 50;

// Nets 0..49, one clearance context over all pairs, `count` listed clearance paths.
std::unique_ptr<QuorlitexCore::ActiveSession> session_with_paths(int count) {
  auto active = std::make_unique<QuorlitexCore::ActiveSession>(QuorlitexCore::create_session(),
                                                               std::make_unique<QuorlitexCore::OptionsAccess>());
  auto& s = const_cast<QuorlitexCore::Session&>(active->read());
  s.reset_domains();
  auto& domain = s.current_domain();
  auto& nets = domain.electric_nets();
  for (int i = 0; i < kNets; ++i) {
    nets.nets().emplace_back(KestElectrics::ConductiveElementList{});
    nets.nets().back().set_name(L"Net " + std::to_wstring(i));
  }
  // Comes after the last net is added and before entity(i) is read for the context.
  nets.rebuild_entities();
  std::vector<KestElectrics::Context::EntityRef> all;
  for (int i = 0; i < kNets; ++i) all.emplace_back(nets.entity(i));
  KestElectrics::Context context(L"Context", KestElectrics::Context::StandardTable);
  context.set_entities(all, {});
  // Visits each unordered pair once, with a < b. The values run from 1.01 for nets 0 and 1 to 1.97
  // for nets 48 and 49.
  for (int a = 0; a < kNets; ++a) {
    for (int b = a + 1; b < kNets; ++b) context.set_value(1, a, b, 1.0 + 0.01 * (a + b));
  }
  // Read before the context is moved into the configuration; both the selection and every path's
  // details need it afterwards.
  const auto uid = context.uid();
  auto& config = domain.configs().emplace_back(L"Configuration");
  config.add_context(std::move(context));
  s.m_session_view.select_domain(domain.uid());
  s.m_session_view.select_config(config.uid());
  s.m_session_view.select_context(uid);
  auto& results = s.m_computation_results[{domain.uid(), config.uid()}];
  // `list` keeps the address of each element as it is added. Reserving the full count keeps the
  // vector from reallocating and invalidating those addresses.
  results.paths.reserve(static_cast<std::size_t>(count));
  std::vector<QuorlitexCore::EvaluatedPathResult> list;
  for (int i = 0; i < count; ++i) {
    QuorlitexCore::PathResult p;
    p.first_entity = i % kNets;
    // Steps through the nets at a different pace from the first entity and moves on by one if both
    // would be the same net. For i = 3 the pair is 3 and 22.
    p.second_entity = (i * 7 + 1) % kNets == p.first_entity ? (p.first_entity + 1) % kNets : (i * 7 + 1) % kNets;
    p.evaluation_ids = {p.first_entity, p.second_entity};
    // Lengths go from 0.5 to 10.46 in steps of 0.01 and repeat after 997 paths, so larger counts
    // contain ties.
    p.path.length = 0.5 + (i % 997) * 0.01;
    p.path.groove_width = std::numeric_limits<double>::infinity();
    p.details.context = QuorlitexCore::kPathClearance;
    p.details.value = static_cast<std::int32_t>(uid);
    // A third net between the two ends gives each row a chain of conductors: for i = 3 it is 3, 6,
    // 22.
    p.details.conductors = {{p.first_entity, std::nullopt}, {(i + 3) % kNets, std::nullopt}, {p.second_entity, std::nullopt}};
    p.path_id = static_cast<std::uint32_t>(i);
    // Violations cycle through three values, so a sort by that column has long runs of equal keys.
    list.push_back({&results.paths.emplace_back(std::move(p)), (i % 3 == 0) ? 1 : (i % 3 == 1 ? 2 : 16)});
  }
  s.m_session_view.set_paths(std::move(list));
  return active;
}

// Times a complete refresh of a model whose session does not change between iterations.
void BM_PathsModelRefresh(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  auto active = session_with_paths(count);
  auto resources = make_qt_resources();
  PathsModel model(*resources, *active);
  model.refresh();  // warm-up: caches sized
  // Guards the figures: if the model does not list every path, the run is reported as an error and
  // the timed loop is skipped.
  if (model.rowCount() != count) state.SkipWithError("wrong row count");
  for (auto _ : state) {
    model.refresh();
    benchmark::DoNotOptimize(model.rowCount());
  }
  // Counts rows, so the library reports rows per second. In the ratio below, a refresh of 20 ms
  // comes out as 0.2.
  state.SetItemsProcessed(state.iterations() * count);
  // Ceiling: 100 ms per refresh, the delay a user still takes as immediate after a change.
  state.counters["ratio_to_ceiling"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 0.1, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// With real time chosen, the rates and the ratio use elapsed time, which is what a user waits for.
BENCHMARK(BM_PathsModelRefresh)->Arg(10000)->Arg(100000)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PathsProxySort(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  auto active = session_with_paths(count);
  auto resources = make_qt_resources();
  // The proxy takes ownership of the model, which in turn refers to `resources` and `active`;
  // these are declared first and so are destroyed after it.
  PathsProxyModel proxy(std::make_unique<PathsModel>(*resources, *active));
  proxy.sort(PathsModel::kViolationColumn, Qt::DescendingOrder);  // warm-up
  int column = 0;
  for (auto _ : state) {
    // Alternate two columns so every iteration sorts anew.
    column = column == PathsModel::kViolationColumn ? PathsModel::kLengthColumn : PathsModel::kViolationColumn;
    proxy.sort(column, Qt::DescendingOrder);
    benchmark::DoNotOptimize(proxy.rowCount());
  }
  state.SetItemsProcessed(state.iterations() * count);
  // Ceiling: 100 ms per sort, as above.
  state.counters["ratio_to_ceiling"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 0.1, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PathsProxySort)->Arg(10000)->Arg(100000)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

// The application object has to exist before the benchmarks create Qt resources.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
