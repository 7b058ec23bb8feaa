// The distance rules editor with one source and 500 targets under a standard table: a model
// reset (rows, header model, section sizing) and the repaint of the visible table.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMenu>
#include <QPixmap>

#include <memory>
#include <string>

#include "QuorlitexCore/src/Config/ContextStandardTables.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextDistanceRulesHelpers.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextDistanceRulesMenu.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextDistanceRulesModel.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextDistanceRulesPromptQT.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextDistanceRulesView.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/HierarchicalHeaderView.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtMemoryChecker.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Requirements/Context.h"

namespace {

using namespace quorlitex;

// Builds a session in memory, puts the whole distance rules editor on top of it and times a model
// reset followed by a grab of the view. The data flows one way: a made-up table and a list of nets
// go into the session, the model reads the session, and the view draws through proxy, delegate and
// header. The selection in the session and the table have to be in place before the model is
// created. The Qt objects need the application object that main creates first.
QuorlitexCore::IO::StandardTables::V2::File table() {
  QuorlitexCore::IO::StandardTables::V2::File f;
  f.name = L"Bench";
  for (int n = 1; n <= 10; ++n) {
    const float v = float(n);
    f.clearance.rows[100.0f * v] = {v};
    // For n = 3 this is the row at 300 with clearance 3 and creepage 3, 4, 5, 6, 1.5 and 1.8, so
    // values grow with the row key.
    f.creepage.rows[100.0f * v] = {v, v + 1, v + 2, v + 3, 0.5f * v, 0.6f * v};
  }
  return f;
}

// Net 0 at 400 V is the source; nets 1..targets have voltages from 0 to 990 V.
std::unique_ptr<QuorlitexCore::ActiveSession> session_with_targets(int targets) {
  auto active = std::make_unique<QuorlitexCore::ActiveSession>(QuorlitexCore::create_session(),
                                                               std::make_unique<QuorlitexCore::OptionsAccess>());
  auto& s = const_cast<QuorlitexCore::Session&>(active->read());
  s.reset_domains();
  auto& domain = s.current_domain();
  auto& nets = domain.electric_nets();
  // The bound is inclusive: one source plus the targets, so 501 nets for 500 targets.
  for (int i = 0; i <= targets; ++i) {
    nets.nets().emplace_back(KestElectrics::ConductiveElementList{});
    nets.nets().back().set_name(L"Net " + std::to_wstring(i));
    nets.nets().back().set_kind_potential();
    // Raw values are hundredths of a volt: 40000 is 400 V, net 1 gets 199 or 1.99 V, and net 498
    // wraps round to 102 or 1.02 V. The spread keeps the rows from all showing the same voltage.
    nets.nets().back().set_rated_voltage_raw(i == 0 ? 40000 : (i * 199) % 99000);
  }
  // Runs after the last net is added and before entity(i) is asked for below.
  nets.rebuild_entities();
  std::vector<KestElectrics::Context::EntityRef> others;
  for (int i = 1; i <= targets; ++i) others.emplace_back(nets.entity(i));
  KestElectrics::Context context(L"Context", KestElectrics::Context::StandardTable);
  context.set_entities({nets.entity(0)}, others);
  context.set_cti_classes({KestElectrics::I, KestElectrics::II, KestElectrics::IIIa, KestElectrics::IIIb});
  // Read before the context is moved into the configuration; the selection and the table below
  // find the stored context by this uid.
  const auto uid = context.uid();
  auto& config = domain.configs().emplace_back(L"Configuration");
  config.add_context(std::move(context));
  s.m_session_view.select_domain(domain.uid());
  s.m_session_view.select_config(config.uid());
  s.m_session_view.select_context(uid);
  s.m_session_view.select_source_id(0);
  QuorlitexCore::apply_standard_table(s, active->get_standard_tables(), uid, table());
  return active;
}

void BM_RulesModelResetAndRepaint(benchmark::State& state) {
  const int targets = static_cast<int>(state.range(0));
  auto active = session_with_targets(targets);
  auto resources = make_qt_resources();
  QtMemoryCheckerDebug checker;
  QWidget main;
  QtFactory factory(&main, *resources, checker);
  auto rules = std::make_unique<ContextDistanceRulesModel>(*active, *resources);
  // Taken before the unique_ptr moves into the view. The object itself stays where it is, so the
  // reference remains good for the proxy, the menu and the loop below.
  ContextDistanceRulesModel& model = *rules;
  auto proxy = std::make_unique<ContextDistanceRulesProxyModel>(model);
  auto delegate = std::make_unique<ContextDistanceRulesItemDelegate>(
      *resources, std::make_unique<ContextDistanceRulesSpinBoxFactory>(model, factory));
  auto menu = std::make_unique<ContextDistanceRulesMenuImpl>(std::make_unique<QMenu>(), model,
                                                             std::make_unique<ContextDistanceRulesPromptQT>(factory));
  // Declared after the factory, resources and session it relies on, so it is destroyed before
  // them.
  ContextDistanceRulesTreeView view(std::move(rules), std::move(proxy), std::move(delegate),
                                    std::make_unique<HierarchicalHeaderViewFactory>(), std::move(menu),
                                    std::uint64_t(-2));
  view.resize(800, 600);
  view.show();
  QApplication::processEvents();
  // A session set up wrongly would time an empty or short table. After SkipWithError the timed
  // loop runs no iterations.
  if (model.rowCount() != targets) state.SkipWithError("wrong row count");
  QPixmap frame = view.grab();  // warm-up
  for (auto _ : state) {
    model.reset();
    // grab() paints into a pixmap at once, so the repaint falls inside the iteration without a
    // turn of the event loop.
    frame = view.grab();
    benchmark::DoNotOptimize(frame);
  }
  // Ceiling: 100 ms for a reset and repaint, the delay a user still takes as immediate.
  state.counters["ratio_to_ceiling"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 0.1, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// UseRealTime also makes the ratio counter use wall time: a mean of 50 ms gives 0.5.
BENCHMARK(BM_RulesModelResetAndRepaint)->Arg(500)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Must exist before any widget or pixmap and outlive the benchmark runs.
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
