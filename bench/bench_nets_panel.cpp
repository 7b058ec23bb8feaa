// The electric nets panel: a refresh with 1,000 potential nets in 100 groups (group rows, and
// the flat list of every net), and the default net groups over 10,000 ECAD nets in 100 net
// classes; each against a 100 ms panel refresh.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QStandardItemModel>

#include <memory>
#include <string>

#include "KestECAD/src/Board/EdaMeshData.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/Core/KestPart.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/preparation/UiNets.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/Tools/Undo.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/Entities/ElectricNet.h"
#include "ui_Window.h"

namespace {

using namespace quorlitex;

// Two builders prepare sessions without any file: one with nets already spread over groups, one
// with a board whose ECAD nets each cover one surface. The refresh benchmark builds its panel once
// and repeats the refresh on it, while the default groups benchmark needs a new session and panel
// in each iteration because the call under test changes the session. Both compare a row or group
// count with the constants here, so a run that did the wrong work is reported as an error, and
// both end in the same ratio counter. The widgets need a QApplication, which is why main is
// written out by hand.
constexpr int kNets = 1000;
constexpr int kGroups = 100;
constexpr int kEcadNets = 10000;
constexpr int kClasses = 100;

std::unique_ptr<QuorlitexCore::ActiveSession> grouped_nets() {
  auto session = QuorlitexCore::create_session();
  session->reset_domains();
  auto& dn = session->current_domain().electric_nets();
  for (int g = 0; g < kGroups; ++g) dn.net_groups().emplace_back(L"Group " + std::to_wstring(g));
  for (int k = 0; k < kNets; ++k) {
    auto& n = dn.nets().emplace_back(KestElectrics::ConductiveElementList{});
    n.set_name(L"Net " + std::to_wstring(k));
    n.set_kind_potential();
    // Each net gets a different voltage, from 100 for net 0 to 100000 for net 999.
    n.set_rated_voltage_raw(100 * (k + 1));
    // The remainder deals the nets out evenly: net 257 goes to group 57, and each of the 100
    // groups ends up with 10 nets.
    n.set_group_index(k % kGroups);
  }
  // This comes after the loop so that it sees the group index of every net.
  dn.rebuild_group_members();
  return std::make_unique<QuorlitexCore::ActiveSession>(std::move(session),
                                                        std::make_unique<QuorlitexCore::OptionsAccess>());
}

// One board assembly whose board part has one surface per ECAD net; net k of the domain holds
// surface k, ECAD net k covers it, in class k mod 100.
std::unique_ptr<QuorlitexCore::Session> board_session() {
  auto session = QuorlitexCore::create_session();
  session->reset_domains();
  KestGeometry::KestMesh& mesh = session->m_model;
  KestGeometry::KestPart& part = mesh.m_parts.emplace_back();
  part.id = 0;
  part.type = KestGeometry::KestPartType::Ecad;
  // The records refer to each other by position: component 0 uses part 0, the assembly has child
  // 0, and the component points back to assembly 0. All of them must agree if another part or
  // component is added.
  mesh.m_components.emplace_back().part_index = 0;
  KestGeometry::KestAssembly& board = mesh.m_assemblies.emplace_back();
  board.set_index(0);
  board.set_second_name("PCB1");
  board.add_child(0, false);
  mesh.m_components[0].parent_assembly = 0;
  auto& eda = session->m_eda_mesh_data;
  for (int c = 0; c < kClasses; ++c) eda.net_classes.push_back({L"Class " + std::to_wstring(c)});
  auto& dn = session->current_domain().electric_nets();
  for (int k = 0; k < kEcadNets; ++k) {
    // The pair (0, k) here must match the pair in the ECAD net's surface set below. For k = 257
    // that gives surface 257, ECAD net E257 in class 57, and a domain net holding brep 257.
    mesh.m_global_surfaces.emplace_back(0, k);
    eda.nets.emplace_back(L"E" + std::to_wstring(k), k % kClasses, KestECAD::ComponentSurfaceSet{{0, k}});
    auto& n = dn.nets().emplace_back(KestElectrics::ConductiveElementList{});
    n.add_global_brep(k);
  }
  return session;
}

// A rate divides the value by the measured time and kInvert turns the result over, which leaves
// the mean time of an iteration divided by 0.1 s. An iteration of 20 ms gives 0.2, and values
// below 1 are within the ceiling. Both benchmarks use real time, so this is wall time.
void ratio_to_ceiling(benchmark::State& state) {
  // Ceiling: 100 ms, a panel refresh the user still takes as immediate.
  state.counters["ratio_to_ceiling"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 0.1, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_NetsPanelRefresh(benchmark::State& state) {
  const bool flat = state.range(0) != 0;
  auto active = grouped_nets();
  auto resources = make_qt_resources();
  auto undo = std::make_shared<UndoManager>([](bool, bool) {});
  QMainWindow window;
  Ui::Window form;
  form.setupUi(&window);
  // The panel is declared last and so destroyed first, before the form, session and resources it
  // was given.
  UiNets panel(&form, undo, *active, *resources);
  panel.initialize();
  // The first action of the menu switches the grouping. It is unchecked before the first refresh,
  // and the row count check below fails if the order of the actions changes.
  if (flat) panel.NetGroupsMenu()->actions().front()->setChecked(false);
  window.resize(1200, 900);
  window.show();
  // One refresh and its events run before the loop, so showing the window for the first time is
  // not timed.
  panel.refresh();
  QApplication::processEvents();
  const int expected = flat ? kNets : kGroups;
  if (panel.Model(1)->rowCount() != expected) state.SkipWithError("wrong row count");
  for (auto _ : state) {
    panel.refresh();
    // Events queued by the refresh are handled inside the timed region, so their cost counts too.
    QApplication::processEvents();
  }
  ratio_to_ceiling(state);
}
BENCHMARK(BM_NetsPanelRefresh)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_DefaultNetGroups(benchmark::State& state) {
  auto resources = make_qt_resources();
  for (auto _ : state) {
    state.PauseTiming();
    QuorlitexCore::ActiveSession active(board_session(), std::make_unique<QuorlitexCore::OptionsAccess>());
    UiNets panel(nullptr, nullptr, active, *resources);
    state.ResumeTiming();
    {
      // The write handle lives only in this block, so it is gone before the session is read for
      // the check.
      auto w = active.write();
      panel.createDefaultNetGroups(*w);
    }
    state.PauseTiming();
    if (active.read().current_domain().electric_nets_const().net_groups().size() != std::size_t(kClasses)) {
      state.SkipWithError("wrong group count");
    }
    state.ResumeTiming();
  }
  ratio_to_ceiling(state);
}
BENCHMARK(BM_DefaultNetGroups)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // QApplication comes first: it takes the Qt options out of argv before the benchmark library
  // parses the rest.
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
