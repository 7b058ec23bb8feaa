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

struct PanelFixture : testing::VisibilitySession {
  QTemporaryDir dir;
  QSettings settings{dir.path() + "/settings.ini", QSettings::IniFormat};
  QtMemoryCheckerDebug checker;
  std::unique_ptr<QtResources> resources = make_qt_resources();
  QMainWindow window;
  Ui::Window form;
  QtFactory factory{&window, *resources, checker};
  FileDialog files{&window, settings, dir.path()};
  std::shared_ptr<UndoManager> undo = std::make_shared<UndoManager>([](bool, bool) {});
  Picking picking{nullptr, undo, active.get()};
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
  QStringList top_rows() const {
    QStringList out;
    for (int r = 0; r < tree().model()->rowCount(); ++r) out << tree().model()->index(r, 0).data().toString();
    return out;
  }
};

TEST(ComponentVisibilityPanel, ComboIndicesGiveFilterModes) {
  const std::pair<int, int> cases[] = {{-1, 1}, {0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 1}, {99, 1}};
  for (const auto& [index, mode] : cases) EXPECT_EQ(ComponentVisibilityUI::FilterModeOfIndex(index), mode) << index;
  PanelFixture f;
  f.form.checkHierarchy->setChecked(false);
  f.panel->ApplyVisibility();
  {
    auto w = f.active->write();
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
  QTest::keyClicks(f.form.searchLineEditVisibility, "nu");
  EXPECT_EQ(f.top_rows().size(), 6);
  QTest::keyClicks(f.form.searchLineEditVisibility, "t");
  EXPECT_EQ(f.top_rows(), QStringList({"M3 Nut"}));
  f.form.checkHierarchy->setChecked(true);
  EXPECT_EQ(f.top_rows(), QStringList({"R"}));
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
    state.set_component_visible(1, false);
    state.cutting_planes.planes.emplace_back();
    KestGeometry::KestComponent& added = w->m_model.m_components.emplace_back();
    added.part_index = 1;
  }
  const int before = f.notifications;
  f.panel->ApplyVisibility();
  EXPECT_EQ(f.notifications, before + 1);
  EXPECT_EQ(f.shown(), (std::vector<bool>{true, false, true, true, true}));
  EXPECT_EQ(f.state().name, L"Mine");
  EXPECT_EQ(f.state().type, 0);
  EXPECT_EQ(f.state().cutting_planes.planes.size(), 1u);
  // The new component has a row.
  EXPECT_EQ(f.tree().Proxy()->GetComponentIndices({4}, 0).size(), 1u);
}

TEST(ComponentVisibilityPanel, EnabledStateFollowsTheStepTheCheckBoxAndCuttingPlanes) {
  PanelFixture f;
  struct Case {
    int step;
    bool hide_assigned;
    bool cutting;
    bool enabled;
  };
  for (const Case& c : {Case{1, false, false, false}, Case{2, false, false, true}, Case{2, true, false, false},
                        Case{3, true, false, true}, Case{3, false, true, false}, Case{5, false, true, false}}) {
    SCOPED_TRACE(::testing::Message() << c.step << c.hide_assigned << c.cutting);
    f.step = c.step;
    f.cutting = c.cutting;
    f.form.hideAssignedParts->setChecked(c.hide_assigned);
    {
      auto w = f.active->write();  // the notification posts the update
    }
    QTest::qWait(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.form.groupVisibility->isEnabled(), c.enabled);
    EXPECT_EQ(f.form.visibilityStateGroup->isEnabled(), c.enabled);
  }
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
    QMenu menu;
    f.panel->ShowTreeContextMenu(menu);
    EXPECT_EQ(!menu.isEmpty(), c.entries);
  }
}

TEST(ComponentVisibilityPanel, SignalsRelayTheSelectionQuestionAndStateSwitch) {
  PanelFixture f;
  f.panel->ApplyVisibility();
  bool answer = false;
  KestEventSystem::Slot<bool()> question{[&] { return answer; }};
  f.panel->show_undefined_parts_only.connect(question);
  std::vector<bool> involved;
  f.panel->show_involved_only.connect([&](bool on) { involved.push_back(on); });
  f.panel->selection_changed.emit(SelectionMode::Component, {1});
  EXPECT_EQ(f.tree().Proxy()->GetSelectedComponents(f.tree().Selection()->selectedIndexes()), (std::set<int>{1}));
  answer = true;
  f.panel->selection_changed.emit(SelectionMode::Component, {0});
  EXPECT_EQ(f.tree().Proxy()->GetSelectedComponents(f.tree().Selection()->selectedIndexes()), (std::set<int>{1}));
  f.panel->StateMenu().DefaultAction().trigger();
  EXPECT_EQ(involved, std::vector<bool>({false}));
}

}  // namespace
}  // namespace quorlitex
