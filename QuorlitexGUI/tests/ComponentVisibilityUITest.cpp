// The component visibility panel: filter combo, search field and hierarchy box driving the
// tree, the current state kept in step with the components, and the enabled state.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <stdexcept>

#include "QuorlitexCore/src/View/VisibilityStates.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FileDialog.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtMemoryChecker.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/ComponentVisibilityTree.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/ComponentVisibilityUI.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/VisibilityStateMenu.h"
#include "QuorlitexGUI/tests/VisibilityFixture.h"
#include "ui_Window.h"

namespace quorlitex {
namespace {

// Runs the visibility panel on a real form and checks that the filter combo, search field and
// hierarchy box reshape the tree, that the visibility state keeps step with the components, and
// that the panel enables and relays as the workflow asks. Tests act on the form's widgets or on
// the session, then read the rows through the tree's proxy or its source model. The form has to be
// set up before the panel is created over it, and updates that a notification posts arrive only
// once the event loop has run. The fixture's step and cutting fields answer the panel's callbacks.
struct PanelFixture : testing::VisibilitySession {
  QTemporaryDir dir;
  // Keeps the ini file in the temporary folder, so a run does not touch the user's own settings.
  // dir must stay declared above, since its path is used here.
  QSettings settings{dir.path() + "/settings.ini", QSettings::IniFormat};
  QtMemoryCheckerDebug checker;
  std::unique_ptr<QtResources> resources = make_qt_resources();
  QMainWindow window;
  Ui::Window form;
  QtFactory factory{&window, *resources, checker};
  FileDialog files{&window, settings, dir.path()};
  std::shared_ptr<UndoManager> undo = std::make_shared<UndoManager>([](bool, bool) {});
  Picking picking{nullptr, undo, active.get()};
  // Created in the constructor body because it needs the form after setupUi. Its place after the
  // objects it is built from means it is destroyed before them.
  std::unique_ptr<ComponentVisibilityUI> panel;
  int step = 3;
  bool cutting = false;

  PanelFixture() {
    form.setupUi(&window);
    panel = std::make_unique<ComponentVisibilityUI>(&form, *active, *undo, *resources, factory, files);
    panel->SetPicking(&picking);
    panel->SetWorkflowStep([this] { return step; });
    panel->SetCuttingPlaneInteraction([this] { return cutting; });
  }
  ComponentVisibilityTree& tree() const { return panel->Tree(); }
  // Reads through the tree's own model, so filter and search are already applied to the rows
  // returned.
  QStringList top_rows() const {
    QStringList out;
    for (int r = 0; r < tree().model()->rowCount(); ++r) out << tree().model()->index(r, 0).data().toString();
    return out;
  }
};

TEST(ComponentVisibilityPanel, ComboIndicesGiveFilterModes) {
  // Indices 0 to 4 give the index plus one, for instance 2 gives 3. Values outside that range,
  // such as the -1 of a combo without a current entry, fall back to mode 1, which filters nothing
  // out.
  const std::pair<int, int> cases[] = {{-1, 1}, {0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 1}, {99, 1}};
  for (const auto& [index, mode] : cases) EXPECT_EQ(ComponentVisibilityUI::FilterModeOfIndex(index), mode) << index;
  PanelFixture f;
  f.form.checkHierarchy->setChecked(false);
  f.panel->ApplyVisibility();
  {
    auto w = f.active->write();
    // Leaves component 1 as the one hidden component, so the hidden filter has a single row to
    // show.
    w->m_session_view.get_visibility_state().set_component_visible(1, false);
  }
  f.form.comboVisibility->setCurrentIndex(2);  // hidden only
  EXPECT_EQ(f.tree().Proxy()->FilterMode(), 3);
  EXPECT_EQ(f.top_rows(), QStringList({"M3 Nut"}));
  f.form.comboVisibility->setCurrentIndex(0);
  EXPECT_EQ(f.tree().Proxy()->FilterMode(), 1);
  EXPECT_EQ(f.top_rows().size(), 6);
}

TEST(ComponentVisibilityPanel, SearchNeedsThreeCharactersAndHierarchyBoxRebuilds) {
  PanelFixture f;
  f.form.checkHierarchy->setChecked(true);
  f.panel->ApplyVisibility();
  EXPECT_EQ(f.top_rows(), QStringList({"R", "Virtual Nets"}));
  f.form.checkHierarchy->setChecked(false);
  EXPECT_EQ(f.top_rows().size(), 6);
  // Types key by key, so the field passes through one and two characters. Both are too short to
  // filter, and all six rows stay until the third key.
  QTest::keyClicks(f.form.searchLineEditVisibility, "nu");
  EXPECT_EQ(f.top_rows().size(), 6);
  QTest::keyClicks(f.form.searchLineEditVisibility, "t");
  EXPECT_EQ(f.top_rows(), QStringList({"M3 Nut"}));
  f.form.checkHierarchy->setChecked(true);
  // The search text is still "nut". In the hierarchy the root R stays because the match lies
  // beneath it, while Virtual Nets has no match and disappears.
  EXPECT_EQ(f.top_rows(), QStringList({"R"}));
  // The root must be open, or the match found beneath it would be out of sight.
  EXPECT_TRUE(f.tree().isExpanded(f.tree().model()->index(0, 0)));
  f.form.searchLineEditVisibility->clear();
  EXPECT_EQ(f.top_rows(), QStringList({"R", "Virtual Nets"}));
}

TEST(ComponentVisibilityPanel, ApplyVisibilityGivesNewComponentsDefaultFlagsAndKeepsTheRest) {
  PanelFixture f;
  f.form.checkHierarchy->setChecked(false);  // flat: the added component has a row
  {
    auto w = f.active->write();
    auto& state = w->m_session_view.get_visibility_state();
    state.name = L"Mine";
    state.type = 0;
    // Differs from the default on purpose: a rebuild that reset all the flags would show component
    // 1 again and be caught below.
    state.set_component_visible(1, false);
    state.cutting_planes.planes.emplace_back();
    KestGeometry::KestComponent& added = w->m_model.m_components.emplace_back();
    added.part_index = 1;
  }
  // Taken after the write block has closed, so the notification of that write is not counted and
  // ApplyVisibility has to account for exactly one.
  const int before = f.notifications;
  f.panel->ApplyVisibility();
  EXPECT_EQ(f.notifications, before + 1);
  // The four old flags are kept, with component 1 still hidden, and the added component 4 starts
  // visible.
  EXPECT_EQ(f.shown(), (std::vector<bool>{true, false, true, true, true}));
  EXPECT_EQ(f.state().name, L"Mine");
  EXPECT_EQ(f.state().type, 0);
  EXPECT_EQ(f.state().cutting_planes.planes.size(), 1u);
  // The new component has a row.
  EXPECT_EQ(f.tree().Proxy()->GetComponentIndices({4}, 0).size(), 1u);
}

// The tree keeps its rows between rebuilds and reads every cell anew. After each kind of
// change, whether or not it passes the notifier, the panel's list answers as a list built anew
// over the session in the same form: the same rows under the same parents, and in every
// column the same text, check state, tool tip, row type, enabled state and flags.
TEST(ComponentVisibilityPanel, ListAnswersAsAListBuiltAnewAfterEveryChange) {
  PanelFixture f;
  f.form.checkHierarchy->setChecked(true);
  f.panel->ApplyVisibility();
  // The source model beneath the proxy, so filtering and sorting cannot blur the comparison. The
  // reference is taken once for the whole test, so ticking the hierarchy box must rebuild rows
  // inside this same object.
  VisibilityModel& kept = f.tree().Proxy()->Model();
  // Casts const away to change the session without a write handle. Such a change sends no
  // notification, which is the case some of the entries below are after.
  const auto session = [&]() -> QuorlitexCore::Session& { return const_cast<QuorlitexCore::Session&>(f.s()); };

  // Every answer of the model, row by row in walk order.
  const auto answers = [](const VisibilityModel& m) {
    QStringList out;
    // A std::function, because the lambda has to call itself by name for the child rows.
    const std::function<void(const QModelIndex&, const QString&)> walk = [&](const QModelIndex& parent,
                                                                              const QString& path) {
      // Writes the row count before any cell, so a parent without children also leaves a line to
      // compare.
      out << path + QString(" rows %1").arg(m.rowCount(parent));
      for (int row = 0; row < m.rowCount(parent); ++row) {
        for (int column = 0; column < m.columnCount(parent); ++column) {
          const QModelIndex i = m.index(row, column, parent);
          QString cell = path + QString("/%1.%2 flags %3").arg(row).arg(column).arg(int(m.flags(i)));
          for (int role : {int(Qt::DisplayRole), int(Qt::CheckStateRole), int(Qt::ToolTipRole), int(Qt::UserRole),
                           int(Qt::UserRole) + 1}) {
            try {
              const QVariant v = m.data(i, role);
              cell += v.isValid() ? QString(" %1").arg(v.toString()) : QString(" -");
            } catch (const std::exception& error) {
              // An exception becomes part of the text. A cell that throws in one list must throw
              // with the same message in the other, and the walk goes on to the next role.
              cell += QString(" throws %1").arg(error.what());
            }
          }
          out << cell;
        }
        walk(m.index(row, 0, parent), path + QString("/%1").arg(row));
      }
    };
    walk(QModelIndex(), "");
    return out;
  };
  const auto top_rows = [](const VisibilityModel& m) {
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r) out << m.index(r, 0).data().toString();
    return out;
  };
  // Adds a component of part 1 and links it from both sides: the part lists its index, and an
  // assembly, if given, gets the child while the component names its parent. A negative assembly
  // means none. The index is the size after adding minus one, so with four components the new one
  // is 4. The visibility state is refreshed last, when the component is in place.
  const auto add_component = [](QuorlitexCore::Session& s, const char* name, int assembly) {
    KestGeometry::KestMesh& mesh = s.m_model;
    KestGeometry::KestComponent& c = mesh.m_components.emplace_back();
    c.part_index = 1;
    c.name = std::string(name);
    const int index = int(mesh.m_components.size()) - 1;
    mesh.m_parts[1].component_indices.push_back(index);
    if (assembly >= 0) {
      mesh.m_assemblies[std::size_t(assembly)].add_child(index, false);
      c.parent_assembly = assembly;
    }
    QuorlitexCore::refresh_visibility_state(s);
  };
  // A session opened over the current one: two components under one root assembly, no nets.
  const auto other_session = [] {
    // Differs from the fixture's session in its number of components, its root name and its lack
    // of nets, so any row left over from the old session shows up in the comparison.
    auto s = QuorlitexCore::create_session();
    s->reset_domains();
    KestGeometry::KestPart& part = s->m_model.m_parts.emplace_back();
    part.id = 0;
    part.name = "Plate";
    for (int i = 0; i < 2; ++i) {
      s->m_model.m_components.emplace_back().part_index = 0;
      part.component_indices.push_back(i);
    }
    KestGeometry::KestAssembly& root = s->m_model.m_assemblies.emplace_back();
    root.set_index(0);
    root.set_root(true);
    root.set_name("Board Ω");
    root.add_child(0, false);
    root.add_child(1, false);
    // Needed here because the session is filled directly; its visibility state has to match the
    // two components before the session is handed over.
    QuorlitexCore::refresh_visibility_state(*s);
    return s;
  };

  struct Change {
    const char* name;
    std::function<void()> apply;
    QStringList top;  // the top rows after it; empty: not checked
  };
  // The changes build on one another, so their order matters. The virtual nets are removed while
  // the list is flat, which is why ticking the box again gives R alone. Replacing the session
  // comes last, as the earlier entries rely on the original components and assemblies.
  const std::vector<Change> changes = {
      {"flags written in a write",
       [&] { f.active->write()->m_session_view.get_visibility_state().set_component_visible(1, false); },
       {"R", "Virtual Nets"}},
      {"flags changed beside the handle, told to no one",
       [&] { session().m_session_view.get_visibility_state().set_component_transparent(0, true); }, {}},
      {"a component renamed through the list",
       [&] { kept.setData(kept.index(0, 0, kept.index(0, 0)), QString("Bolt <b>ü</b>"), Qt::EditRole); }, {}},
      {"a component added to an assembly in a write", [&] { add_component(*f.active->write(), "Washer", 1); }, {}},
      {"a virtual net given to a plain net in a write",
       [&] {
         auto w = f.active->write();
         w->current_domain().electric_nets().nets()[0].virtual_net_list().emplace_back();
         QuorlitexCore::refresh_visibility_state(*w);
       },
       {}},
      {"a component excluded through the list", [&] { kept.SetComponentsExcluded({2}, true); }, {}},
      {"the hierarchy box unticked", [&] { f.form.checkHierarchy->setChecked(false); }, {}},
      {"a component added with notifications blocked, then their end",
       [&] {
         {
           // The inner braces end the blocker before notify() is called, so the list first hears
           // of the new component from that call and not from the write.
           QuorlitexCore::NotificationBlocker blocker(*f.active);
           add_component(*f.active->write(), "Spacer", -1);
         }
         f.active->notify();
       },
       {}},
      {"the virtual nets removed beside the handle, then a notification",
       [&] {
         for (auto& net : session().current_domain().electric_nets().nets()) net.virtual_net_list().clear();
         f.active->notify();
       },
       {}},
      {"the hierarchy box ticked again", [&] { f.form.checkHierarchy->setChecked(true); }, {"R"}},
      {"a component moved under another assembly in a write",
       [&] {
         auto w = f.active->write();
         w->m_model.m_assemblies[1].add_child(3, false);
         // The parent link is set along with the child entry, so that the assembly and the
         // component name each other.
         w->m_model.m_components[3].parent_assembly = 1;
       },
       {"R"}},
      {"the session replaced and then told, as an open ends",
       [&] {
         f.active->replace_session(other_session());
         // Replacing and telling are two separate steps, and the list is compared after the
         // second.
         f.active->notify();
       },
       {"Board Ω"}},
  };
  for (const Change& c : changes) {
    c.apply();
    // Delivers the updates that a notification has queued; without it the kept list could still be
    // waiting for them when it is compared.
    QCoreApplication::sendPostedEvents();
    VisibilityModel fresh(*f.active, *f.undo, *f.resources);
    // Takes its form from the kept list, so the two can be compared row by row. The next check is
    // needed for that very reason: if the kept list ignored the box, both would agree in the wrong
    // form.
    fresh.Rebuild(!kept.IsFlat());
    EXPECT_EQ(kept.IsFlat(), !f.form.checkHierarchy->isChecked()) << c.name;
    EXPECT_EQ(answers(kept), answers(fresh)) << c.name;
    if (!c.top.isEmpty()) EXPECT_EQ(top_rows(kept), c.top) << c.name;
    EXPECT_TRUE(kept.RowsFollowSession()) << c.name;
  }
}

TEST(ComponentVisibilityPanel, EnabledStateFollowsTheStepTheCheckBoxAndCuttingPlanes) {
  PanelFixture f;
  struct Case {
    int step;
    bool hide_assigned;
    bool cutting;
    bool enabled;
  };
  // The check box matters at step 2 and no longer at step 3, while an active cutting plane
  // interaction disables the panel at steps 3 and 5. Step 1 is disabled even with neither set.
  for (const Case& c : {Case{1, false, false, false}, Case{2, false, false, true}, Case{2, true, false, false},
                        Case{3, true, false, true}, Case{3, false, true, false}, Case{5, false, true, false}}) {
    // The leading colons pick gtest's namespace; plain testing in here is the one that holds
    // VisibilitySession.
    SCOPED_TRACE(::testing::Message() << c.step << c.hide_assigned << c.cutting);
    f.step = c.step;
    f.cutting = c.cutting;
    f.form.hideAssignedParts->setChecked(c.hide_assigned);
    {
      auto w = f.active->write();  // the notification posts the update
    }
    // The update is queued, not run inside the write, so the event loop has to turn before the
    // groups show the new state.
    QTest::qWait(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.form.groupVisibility->isEnabled(), c.enabled);
    EXPECT_EQ(f.form.visibilityStateGroup->isEnabled(), c.enabled);
  }
  // The window is never shown in this test, so isVisible() would be false for every widget.
  // isHidden() tells whether the button itself was hidden.
  EXPECT_TRUE(f.form.attributeAdd->isHidden());
  EXPECT_TRUE(f.form.attributeRemove->isHidden());
}

TEST(ComponentVisibilityPanel, ContextEntriesOnlyForPartsComponentsAndNets) {
  PanelFixture f;
  f.panel->ApplyVisibility();
  struct Case {
    SelectionMode mode;
    bool entries;
  };
  for (const Case& c : {Case{SelectionMode::Assembly, false}, Case{SelectionMode::Surface, false},
                        Case{SelectionMode::Part, true}, Case{SelectionMode::Component, true},
                        Case{SelectionMode::ElectricNet, true}}) {
    SCOPED_TRACE(int(c.mode));
    f.picking.SetSelection(c.mode, {0}, 3);
    // A new menu per case, so entries from the mode before cannot make an empty result look
    // filled.
    QMenu menu;
    f.panel->ShowTreeContextMenu(menu);
    EXPECT_EQ(!menu.isEmpty(), c.entries);
  }
}

TEST(ComponentVisibilityPanel, SignalsRelayTheSelectionQuestionAndStateSwitch) {
  PanelFixture f;
  f.panel->ApplyVisibility();
  bool answer = false;
  // Captures answer by reference, so changing it later alters the reply without connecting again.
  KestEventSystem::Slot<bool()> question{[&] { return answer; }};
  f.panel->show_undefined_parts_only.connect(question);
  std::vector<bool> involved;
  f.panel->show_involved_only.connect([&](bool on) { involved.push_back(on); });
  f.panel->selection_changed.emit(SelectionMode::Component, {1});
  EXPECT_EQ(f.tree().Proxy()->GetSelectedComponents(f.tree().Selection()->selectedIndexes()), (std::set<int>{1}));
  answer = true;
  f.panel->selection_changed.emit(SelectionMode::Component, {0});
  // With the question now answered by true, the tree ignores the emitted component 0 and keeps
  // component 1 from the first emit.
  EXPECT_EQ(f.tree().Proxy()->GetSelectedComponents(f.tree().Selection()->selectedIndexes()), (std::set<int>{1}));
  f.panel->StateMenu().DefaultAction().trigger();
  // Triggering the default state's action reports false, and exactly once; a second emit would
  // make the vector longer.
  EXPECT_EQ(involved, std::vector<bool>({false}));
}

}  // namespace
}  // namespace quorlitex
