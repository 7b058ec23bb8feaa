// The results tab's path filter: one toggle of a target entry, as a click in its box gives it,
// over 10^3, 10^4 and 10^5 stored paths between 1,000 nets: the filter state written, the path
// list recomputed, and the session notification that refreshes the filter lists and the paths
// table. The tab is built once by its factory outside the timed region.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDockWidget>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>

#include <limits>
#include <memory>
#include <set>
#include <string>

#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FileDialog.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtMemoryChecker.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/ComputationUI.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/ComputationUIFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathFilterFrame.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathsListView.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Requirements/Context.h"

namespace {

using namespace quorlitex;

constexpr int kNets = 1000;

// Nets 0..999, one clearance context with the first 20 nets as sources and every net a target,
// `count` stored clearance paths that all violate their pair's value.
void fill(QuorlitexCore::Session& s, int count) {
  s.reset_domains();
  auto& domain = s.current_domain();
  auto& nets = domain.electric_nets();
  nets.nets().reserve(kNets);
  for (int i = 0; i < kNets; ++i) {
    nets.nets().emplace_back(KestElectrics::ConductiveElementList{});
    nets.nets().back().set_name(L"Net " + std::to_wstring(i));
    nets.nets().back().set_kind_grounded();
  }
  nets.rebuild_entities();
  std::vector<KestElectrics::Context::EntityRef> sources, targets;
  for (int i = 0; i < kNets; ++i) (i < 20 ? sources : targets).emplace_back(nets.nets()[std::size_t(i)]);
  KestElectrics::Context context(L"Context", KestElectrics::Context::StandardTable);
  context.set_entities(sources, targets);
  const auto uid = context.uid();
  const auto first = [](int i) { return i % 20; };
  const auto second = [](int i) { return 20 + (i * 7) % (kNets - 20); };
  std::set<std::pair<int, int>> pairs;
  for (int i = 0; i < count; ++i)
    if (pairs.insert({first(i), second(i)}).second) context.set_value(1, first(i), second(i), 5.0);
  auto& config = domain.configs().emplace_back(L"Configuration");
  config.add_context(std::move(context));
  s.m_session_view.select_domain(domain.uid());
  s.m_session_view.select_config(config.uid());
  auto& results = s.m_computation_results[{domain.uid(), config.uid()}];
  results.paths.reserve(std::size_t(count));
  for (int i = 0; i < count; ++i) {
    QuorlitexCore::PathResult p;
    p.first_entity = first(i);
    p.second_entity = second(i);
    p.evaluation_ids = {p.first_entity, p.second_entity};
    p.path.length = 0.5 + (i % 997) * 0.004;
    p.path.groove_width = std::numeric_limits<double>::infinity();
    p.details.context = QuorlitexCore::kPathClearance;
    p.details.value = static_cast<std::int32_t>(uid);
    p.details.conductors = {{p.first_entity, std::nullopt}, {p.second_entity, std::nullopt}};
    p.path_id = static_cast<std::uint32_t>(i);
    results.paths.push_back(std::move(p));
  }
}

void BM_PathFilterToggle(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  QuorlitexCore::ActiveSession active(QuorlitexCore::create_session(),
                                      std::make_unique<QuorlitexCore::OptionsAccess>());
  fill(const_cast<QuorlitexCore::Session&>(active.read()), count);
  QtMemoryCheckerDebug checker;
  auto resources = make_qt_resources();
  QTemporaryDir dir;
  QSettings settings(dir.path() + "/s.ini", QSettings::IniFormat);
  QDockWidget dock;
  auto* tabs = new QTabWidget;
  auto* page = new QWidget;
  for (int i = 0; i < 3; ++i) tabs->addTab(new QWidget, QString::number(i));
  tabs->addTab(page, "Results");
  tabs->setCurrentIndex(PathFilterFrame::kResultsTab);
  dock.setWidget(tabs);
  QtFactory factory(page, *resources, checker);
  FileDialog dialog(page, settings, dir.path());
  ComputationUIFactory tab_factory({page, tabs, &dock}, factory, *resources, active, nullptr, dialog);
  std::unique_ptr<ComputationUI> hub = tab_factory.create();
  active.notify();

  PathFilterFrame* frame = nullptr;
  PathsListView* table = nullptr;
  for (QWidget* w : page->findChildren<QWidget*>()) {
    if (!frame) frame = dynamic_cast<PathFilterFrame*>(w);
    if (!table) table = dynamic_cast<PathsListView*>(w);
  }
  if (!frame || !table || table->model()->rowCount() != count) {
    state.SkipWithError("the tab was not built as expected");
    return;
  }
  auto& targets = *frame->proxies().targets;
  // The lists rebuild their rows on every change: an index is asked for anew each time.
  const auto toggle = [&targets] { targets.setData(targets.index(0, 0), QVariant(), kFilterToggleRole); };
  toggle();  // warm-up: on and off once
  const int filtered_rows = table->model()->rowCount();
  toggle();
  for (auto _ : state) {
    toggle();
    benchmark::DoNotOptimize(table->model()->rowCount());
  }
  state.counters["rows_filtered"] = filtered_rows;
  state.SetItemsProcessed(state.iterations() * count);
  // Ceiling: 100 ms per toggle, the delay a user still takes as immediate after a click.
  state.counters["ratio_to_ceiling"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 0.1, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  hub.reset();
}
BENCHMARK(BM_PathFilterToggle)->Arg(1000)->Arg(10000)->Arg(100000)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
