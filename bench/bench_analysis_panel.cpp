// The analysis tab's configuration panel over a domain of 200 nets (20 sources, every net a
// target) under a standard table: one session notification refreshes every row of the panel
// (configuration, source and table selectors, rules view, GALOP frame, adjustments, compute
// frame), then the page is repainted. The panel is built once outside the timed region.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>

#include <memory>
#include <string>

#include "QuorlitexCore/src/Config/ContextStandardTables.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ConfigUI.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FileDialog.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtMemoryChecker.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/tests/FakeAltitudeMediator.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Requirements/Context.h"

namespace {

using namespace quorlitex;

// Ten rows for each kind, with keys 100 to 1000. For n = 3, key 300 holds clearance 3 and creepage
// 3, 4, 5, 6, 1.5 and 1.8.
QuorlitexCore::IO::StandardTables::V2::File table() {
  QuorlitexCore::IO::StandardTables::V2::File f;
  f.name = L"Bench";
  for (int n = 1; n <= 10; ++n) {
    const float v = float(n);
    f.clearance.rows[100.0f * v] = {v};
    f.creepage.rows[100.0f * v] = {v, v + 1, v + 2, v + 3, 0.5f * v, 0.6f * v};
  }
  return f;
}

// Fills the session from the bottom up: nets, their entities, a context over the entities, a
// configuration holding the context, then the selection by uid. The first `sources` entities go
// into the context's first list and the rest into its second: with 200 and 20, these are 0 to 19
// and 20 to 199.
std::unique_ptr<QuorlitexCore::ActiveSession> session_with_nets(int count, int sources) {
  auto active = std::make_unique<QuorlitexCore::ActiveSession>(QuorlitexCore::create_session(),
                                                               std::make_unique<QuorlitexCore::OptionsAccess>());
  // The cast allows filling the session in place. No notification is sent from here; the benchmark
  // sends the first one once the panel exists.
  auto& s = const_cast<QuorlitexCore::Session&>(active->read());
  s.reset_domains();
  auto& domain = s.current_domain();
  auto& nets = domain.electric_nets();
  for (int i = 0; i < count; ++i) {
    nets.nets().emplace_back(KestElectrics::ConductiveElementList{});
    nets.nets().back().set_name(L"Net " + std::to_wstring(i));
    nets.nets().back().set_kind_potential();
    // Gives each net its own value: net 199 gets 39601, and the remainder first wraps at net 498,
    // which gets 102.
    nets.nets().back().set_rated_voltage_raw((i * 199) % 99000);
  }
  // Has to follow the last added net, because the context below takes its references from
  // entity(i).
  nets.rebuild_entities();
  domain.set_has_valid_nets(true);
  std::vector<KestElectrics::Context::EntityRef> source_refs, others;
  for (int i = 0; i < count; ++i) (i < sources ? source_refs : others).emplace_back(nets.entity(i));
  KestElectrics::Context context(L"MCAD", KestElectrics::Context::StandardTable);
  context.set_entities(source_refs, others);
  context.set_cti_classes({KestElectrics::I, KestElectrics::II, KestElectrics::IIIa, KestElectrics::IIIb});
  // Read before the context is moved into the configuration; the selection and the table both need
  // it afterwards.
  const auto uid = context.uid();
  auto& config = domain.configs().emplace_back(L"Default Configuration");
  config.add_context(std::move(context));
  s.m_session_view.select_domain(domain.uid());
  s.m_session_view.select_config(config.uid());
  s.m_session_view.select_context(uid);
  s.m_session_view.select_source_id(0);
  // Comes last because the table is applied to a context named by its uid, which must already be
  // in the session.
  QuorlitexCore::apply_standard_table(s, active->get_standard_tables(), uid, table());
  return active;
}

// A tenth of the nets are sources, so 200 gives 20. The panel is declared after the objects handed
// to its factory and is therefore destroyed before them.
void BM_AnalysisPanelRefresh(benchmark::State& state) {
  const int nets = static_cast<int>(state.range(0));
  auto active = session_with_nets(nets, nets / 10);
  auto resources = make_qt_resources();
  QtMemoryCheckerDebug checker;
  QWidget main;
  QtFactory factory(&main, *resources, checker);
  QTemporaryDir dir;
  QSettings settings(dir.filePath("settings.ini"), QSettings::IniFormat);
  FileDialog file_dialog(&main, settings, dir.path());
  quorlitex::testing::FakeAltitudeMediator mediator;
  QTabWidget tabs;
  auto* page = new QWidget;
  for (const char* title : {"Meta Data", "Electric Nets"}) tabs.addTab(new QWidget, title);
  tabs.addTab(page, "Analysis");
  tabs.addTab(new QWidget, "Results");
  // Index 2 is the page under test; a tab page that is not current stays hidden.
  tabs.setCurrentIndex(2);
  ConfigUIFactory ui_factory(tabs, *page, factory, *resources, mediator, *active, file_dialog);
  std::unique_ptr<ConfigUI> panel = ui_factory.create();
  tabs.resize(700, 1200);
  tabs.show();
  // Delivers the pending show and layout events, so that they do not fall into the timed loop.
  QApplication::processEvents();
  QPixmap frame = page->grab();  // warm-up: every row refreshed and painted once
  active->notify();
  frame = page->grab();
  // grab() renders the page before it returns, so painting is timed along with the refresh and not
  // left to a later event.
  for (auto _ : state) {
    active->notify();
    frame = page->grab();
    benchmark::DoNotOptimize(frame);
  }
  state.counters["nets"] = nets;
  // Ceiling: 100 ms for a refresh and repaint, the delay a user still takes as immediate.
  state.counters["ratio_to_ceiling"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 0.1, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// With real time, ratio_to_ceiling is the wall time per iteration divided by 0.1 s: 25 ms gives
// 0.25, and a value above 1 is over the ceiling.
BENCHMARK(BM_AnalysisPanelRefresh)->Arg(200)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

// The application object must exist before a benchmark creates widgets. It also takes Qt's own
// arguments out of argv before the benchmark library parses the rest.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
