// The component list with 10,000 components under 100 assemblies: a rebuild of the model with
// a full repaint, and a search with a repaint, each against a 100 ms panel refresh.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>
#include <QSignalBlocker>

#include <memory>
#include <string>

#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/View/VisibilityStates.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/ComponentVisibilityTree.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/VisibilityModel.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/VisibilityProxy.h"
#include "QuorlitexGUI/src/Standalone/Tools/Undo.h"

namespace {

using namespace quorlitex;

constexpr int kAssemblies = 100;
constexpr int kPerAssembly = 100;

// Builds a three-level model: a root assembly at index 0, 100 assemblies below it and 100
// components in each, all sharing part 0. Parents refer to children by index, so every index must
// match the position in its list.
std::unique_ptr<QuorlitexCore::ActiveSession> session_with_components() {
  auto session = QuorlitexCore::create_session();
  session->reset_domains();
  KestGeometry::KestMesh& mesh = session->m_model;
  KestGeometry::KestPart& part = mesh.m_parts.emplace_back();
  part.id = 0;
  part.name = "Part";
  KestGeometry::KestAssembly& root = mesh.m_assemblies.emplace_back();
  root.set_index(0);
  root.set_root(true);
  root.set_name("Root");
  for (int a = 0; a < kAssemblies; ++a) {
    // The size before the append is the index the new assembly will get: 1 for the first, as the
    // root holds 0.
    const int index = int(mesh.m_assemblies.size());
    // The root is looked up by index on each round, since appending assemblies may move the
    // elements and leave the earlier reference dangling. The flag is true for a child assembly and
    // false for a component, whose indices count separately.
    mesh.m_assemblies[0].add_child(index, true);
    KestGeometry::KestAssembly& sub = mesh.m_assemblies.emplace_back();
    sub.set_index(index);
    sub.set_name("Assembly " + std::to_string(a));
    for (int c = 0; c < kPerAssembly; ++c) {
      const int component = int(mesh.m_components.size());
      KestGeometry::KestComponent& added = mesh.m_components.emplace_back();
      added.part_index = 0;
      added.name = "Component " + std::to_string(component);
      added.parent_assembly = index;
      mesh.m_assemblies[std::size_t(index)].add_child(component, false);
    }
  }
  // Runs once the model is complete, and before the session is moved into the ActiveSession.
  QuorlitexCore::refresh_visibility_state(*session);
  return std::make_unique<QuorlitexCore::ActiveSession>(std::move(session),
                                                        std::make_unique<QuorlitexCore::OptionsAccess>());
}

// The models and the delegate are handed the session, undo manager and resources declared above
// the tree. Members are destroyed in reverse order, so the tree goes first; keep it last. A
// QApplication must exist before a Panel is made.
struct Panel {
  std::unique_ptr<QuorlitexCore::ActiveSession> active = session_with_components();
  std::unique_ptr<QtResources> resources = make_qt_resources();
  UndoManager undo{[](bool, bool) {}};
  ComponentVisibilityTree tree;
  Panel() {
    auto proxy =
        std::make_unique<VisibilitySortFilterProxyModel>(std::make_unique<VisibilityModel>(*active, undo, *resources));
    // Takes the raw proxy pointer before the proxy is moved into the tree; after the move,
    // proxy.get() would be null.
    auto selection = std::make_unique<VisibilitySelectionModel>(proxy.get());
    tree.SetModels(std::move(proxy), std::move(selection));
    tree.AddGlobalEntries(*resources);
    // setItemDelegate does not take ownership, so the tree is also passed to the delegate's
    // constructor.
    tree.setItemDelegate(new VisibilityItemDelegate(*active, &tree));
    tree.resize(400, 900);
    tree.show();
    // Handles the events queued by show() here, so that they do not fall into a timed iteration.
    QApplication::processEvents();
  }
};

// Reports the time per iteration divided by 0.1 s: 10 iterations in 0.25 s give 10 * 0.1 / 0.25 =
// 4, inverted to 0.25. Values below 1 are within the ceiling. It must be called after the timed
// loop, when the iteration count is final.
void ratio_to_ceiling(benchmark::State& state) {
  // Ceiling: 100 ms, a panel refresh the user still takes as immediate.
  state.counters["ratio_to_ceiling"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 0.1, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_VisibilityRebuildAndRepaint(benchmark::State& state) {
  Panel panel;
  panel.tree.RebuildModel(true);
  QPixmap frame = panel.tree.grab();  // warm-up
  // The first top-level row must have one child row per assembly; otherwise the benchmark reports
  // an error and the loop below does not run.
  if (panel.tree.model()->rowCount(panel.tree.model()->index(0, 0)) != kAssemblies)
    state.SkipWithError("wrong row count");
  for (auto _ : state) {
    panel.tree.RebuildModel(true);
    frame = panel.tree.grab();
    benchmark::DoNotOptimize(frame);
  }
  ratio_to_ceiling(state);
}
BENCHMARK(BM_VisibilityRebuildAndRepaint)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_VisibilitySearchAndRepaint(benchmark::State& state) {
  Panel panel;
  panel.tree.RebuildModel(true);
  QPixmap frame = panel.tree.grab();
  int i = 0;
  for (auto _ : state) {
    // Alternates between two searches so that every iteration filters anew; as the panel
    // does, the proxy's signals are blocked and the expanded tree is laid out again.
    {
      const QSignalBlocker blocker(panel.tree.Proxy());
      // The first round searches "component 4", the next "component 77". By the names given above,
      // 1,111 components have a number starting with 4 and 111 one starting with 77, so the two
      // rounds differ in the rows to lay out.
      panel.tree.Proxy()->SetSearchText(i++ % 2 ? "component 77" : "component 4");
    }
    panel.tree.expandAll();
    frame = panel.tree.grab();
    benchmark::DoNotOptimize(frame);
  }
  ratio_to_ceiling(state);
}
BENCHMARK(BM_VisibilitySearchAndRepaint)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Created before any benchmark runs, because the panels are widgets. It also removes the
  // arguments Qt recognises before the benchmark library parses the rest.
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
