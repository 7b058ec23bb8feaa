// The preparation road in the shown program: an assembly of a plate and two cubes imported,
// CTI and conductive parts assigned in the parts panel, meta data applied under the progress
// dialog, the nets given their voltages and applied, the rules typed, every source computed
// and the paths listed; then the meta data modified again. The preparation controls stay
// hidden in this build and are driven through their objects. Beside it, the tabs and tools the
// workflow steps give in the running program.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAbstractProxyModel>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QIcon>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <cmath>
#include <functional>
#include <utility>
#include <memory>

#include "KestGeometry/src/Core/QxtFile.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "QuorlitexCore/src/Results/PathRecords.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ComputeFrame.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextDistanceRulesModel.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextDistanceRulesView.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ElectricEntityFormat.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/preparation/Preparation.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/ProgressObserverQt.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/ResultTexts.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/SceneObjectRenderer.h"
#include "QuorlitexGUI/src/Standalone/Tools/Undo.h"
#include "QuorlitexGUI/tests/InlineObserver.h"
#include "QuorlitexGUI/tests/ShownController.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/Entities/ElectricNet.h"
#include "foundation/text/QtText.h"
#include "QuorlitexTestPaths.h"

namespace quorlitex {
namespace {

using KestGeometry::Vec3;

// The road's assembly: a 40 x 20 x 2 mm plate and two 5 mm cubes standing on it, 4.0 mm
// apart; no CTI values.
void write_two_boxes_plate(const std::string& path) {
  using namespace KestGeometryTest;
  const KestGeometry::CAD_Assembly assembly = to_assembly(
      "two_boxes_plate",
      {to_single_part("Plate", {make_box(Vec3(0, 0, 0), Vec3(40, 20, 2))}),
       to_single_part("Box A", {make_box(Vec3(13, 7.5, 2), Vec3(18, 12.5, 7))}),
       to_single_part("Box B", {make_box(Vec3(22, 7.5, 2), Vec3(27, 12.5, 7))})},
      {{"Plate"}, {"Box A"}, {"Box B"}});
  KestGeometry::ExportQXT(assembly, path);
}

// Runs `act` on the dialog of the type once it is shown, caught as it is shown: the dialog of a
// short job can close again before a polling timer would fire.
template <class T>
class ShownOnce : public QObject {
 public:
  explicit ShownOnce(std::function<void(T&)> act) : m_act(std::move(act)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show || m_act == nullptr) return false;
    auto* dialog = qobject_cast<T*>(watched);
    if (dialog == nullptr) return false;
    qApp->removeEventFilter(this);
    deleteLater();
    std::exchange(m_act, nullptr)(*dialog);
    return false;
  }

 private:
  std::function<void(T&)> m_act;
};

template <class T>
void on_shown(std::function<void(T&)> act) {
  qApp->installEventFilter(new ShownOnce<T>(std::move(act)));
}

void answer_yes() {
  auto* poll = new QTimer();
  poll->setInterval(20);
  QObject::connect(poll, &QTimer::timeout, [poll] {
    auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    for (QAbstractButton* b : box->findChildren<QAbstractButton*>())
      if (b->text().contains("Yes", Qt::CaseInsensitive)) {
        b->click();
        return;
      }
  });
  poll->start();
}

template <class T>
T* find_widget(QWidget* root) {
  for (QWidget* w : root->findChildren<QWidget*>())
    if (auto* t = dynamic_cast<T*>(w)) return t;
  return nullptr;
}

class PreparationRoad : public ShownController {
 protected:
  static QStandardItem* part_row(const QString& name) {
    auto* model = app->preparation().GetUiParts().Model();
    for (int r = 0; r < model->rowCount(); ++r)
      if (model->item(r, 0)->text() == name) return model->item(r, 0);
    return nullptr;
  }
  static void select_part_rows(const QStringList& names) {
    QTreeView* view = app->preparation().GetUiParts().View();
    view->selectionModel()->clearSelection();
    for (const QString& name : names) {
      QStandardItem* row = part_row(name);
      ASSERT_NE(row, nullptr) << name.toStdString();
      view->selectionModel()->select(row->index(), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }
};

TEST_F(PreparationRoad, FromAnAssemblyToComputedPathsAndBack) {
  // The window as started shows none of the preparation controls.
  for (QWidget* w : std::initializer_list<QWidget*>{f().hideAssignedParts, f().spinCTI, f().buttonInsulatorCTI,
                                                    f().buttonConductorCTI, f().buttonCemented,
                                                    f().buttonCementedDelete, f().buttonMetaApply,
                                                    f().buttonMetaModify, f().buttonNetsApply, f().buttonNetsModify,
                                                    f().buttonResetNets})
    EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();

  QTemporaryDir dir;
  const std::string file = (dir.path() + "/two_boxes_plate.qxt").toStdString();
  write_two_boxes_plate(file);
  ASSERT_TRUE(app->do_reset_and_import(QString::fromStdString(file)));
  EXPECT_EQ(app->workflow_step(), 2);
  ASSERT_NE(part_row("Plate"), nullptr);

  // Without CTI values nothing is applied.
  PaneMark mark;
  f().buttonMetaApply->click();
  EXPECT_TRUE(mark.since().contains("Not all volumes have a CTI value assigned.")) << mark.since().toStdString();
  EXPECT_EQ(app->workflow_step(), 2);

  // The plate gets CTI 600, both cubes become conductive.
  select_part_rows({"Plate"});
  f().spinCTI->setValue(600);
  ASSERT_TRUE(f().buttonInsulatorCTI->isEnabled());
  f().buttonInsulatorCTI->click();
  select_part_rows({"Box A", "Box B"});
  ASSERT_TRUE(f().buttonConductorCTI->isEnabled());
  f().buttonConductorCTI->click();
  const auto& parts = app->session().read().m_model.m_parts;
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].tag, 600);
  EXPECT_EQ(parts[1].tag, 0);
  EXPECT_EQ(parts[2].tag, 0);

  // Apply under the progress dialog; the nets tab with two nets follows.
  QString title;
  on_shown<ProgressObserverQt>([&](ProgressObserverQt& dialog) { title = dialog.form().title->text(); });
  mark = PaneMark();
  f().buttonMetaApply->click();
  EXPECT_EQ(title, "Applying Meta Data");
  EXPECT_TRUE(mark.since().contains("Apply Meta Data finished after ")) << mark.since().toStdString();
  EXPECT_EQ(f().tabWidget->currentIndex(), 1);
  EXPECT_EQ(app->workflow_step(), 3);
  EXPECT_FALSE(app->session().notifications_blocked());
  // The CTI steps went with the application: undoing what is left keeps the values.
  while (!app->undo_manager()->GetHistory().IsUndoEmpty()) app->undo_manager()->Undo();
  EXPECT_EQ(app->session().read().m_model.m_parts[0].tag, 600);
  EXPECT_EQ(app->session().read().m_model.m_parts[1].tag, 0);
  f().tabWidget->setCurrentIndex(1);
  const auto& nets = app->session().read().current_domain().electric_nets_const().nets();
  ASSERT_EQ(nets.size(), 2u);

  // 230 V typed into the nets; with one live net there is no pair to compute.
  UiNets& panel = app->preparation().GetUiNets();
  // The net is made a potential net (the type menu's choice), then 230 is typed into its
  // voltage cell in the potential tree.
  auto type_voltage = [&](int net) {
    {
      auto w = app->session().write();
      w->current_domain().electric_nets().nets()[std::size_t(net)].set_kind_potential();
    }
    panel.refresh();
    const QString name =
        EntityNameToQString(app->session().read().current_domain().electric_nets_const().nets()[std::size_t(net)]);
    QStandardItemModel* model = panel.Model(1);
    for (int r = 0; model && r < model->rowCount(); ++r) {
      if (!model->item(r, 0) || model->item(r, 0)->text() != name || !model->item(r, 2)) continue;
      model->item(r, 2)->setText("230");
      return true;
    }
    return false;
  };
  ASSERT_TRUE(type_voltage(0));
  boxes.clear();
  mark = PaneMark();
  f().buttonNetsApply->click();
  EXPECT_TRUE(mark.since().contains("No source-target-pair available!")) << mark.since().toStdString();
  EXPECT_EQ(f().tabWidget->currentIndex(), 1);
  ASSERT_TRUE(type_voltage(1));
  for (const auto& net : app->session().read().current_domain().electric_nets_const().nets())
    EXPECT_EQ(net.rated_voltage_raw(), 23000);
  f().buttonNetsApply->click();
  EXPECT_EQ(f().tabWidget->currentIndex(), 2);
  EXPECT_EQ(app->workflow_step(), 4);

  // Clearance and every creepage group 5.0 mm in the rules view.
  auto* rules = find_widget<ContextDistanceRulesTreeView>(f().tabAnalysis);
  ASSERT_NE(rules, nullptr);
  auto* proxy = qobject_cast<QAbstractProxyModel*>(rules->model());
  auto* source = proxy ? dynamic_cast<ContextDistanceRulesModel*>(proxy->sourceModel()) : nullptr;
  ASSERT_NE(source, nullptr);
  auto* delegate = rules->itemDelegate();
  int typed_columns = 0;
  for (RuleColumnKind kind : {RuleColumnKind::Clearance, RuleColumnKind::CreepageI, RuleColumnKind::CreepageII,
                              RuleColumnKind::CreepageIIIa, RuleColumnKind::CreepageIIIb}) {
    int column = -1;
    for (int c = 0; c < source->columnCount(); ++c)
      if (source->column_kind(c) == kind) column = c;
    if (column < 0) continue;  // a kind the context does not show
    ++typed_columns;
    for (int r = 0; r < rules->model()->rowCount(); ++r) {
      const QModelIndex cell = rules->model()->index(r, proxy->mapFromSource(source->index(0, column)).column());
      std::unique_ptr<QWidget> editor(delegate->createEditor(rules->viewport(), {}, cell));
      auto* box = qobject_cast<QDoubleSpinBox*>(editor.get());
      ASSERT_NE(box, nullptr);
      box->setValue(5.0);
      delegate->setModelData(editor.get(), rules->model(), cell);
    }
  }

  EXPECT_GE(typed_columns, 2);

  // Every source computed through the hidden frame's button.
  ComputeFrame* frame = find_widget<ComputeFrame>(f().tabAnalysis);
  ASSERT_NE(frame, nullptr);
  frame->options_box()->clearance_box->setChecked(true);
  frame->options_box()->creepage_box->setChecked(true);
  mark = PaneMark();
  frame->buttons_frame()->all_button->click();
  EXPECT_TRUE(mark.since().contains("Computed creepage and clearance in ")) << mark.since().toStdString();
  EXPECT_EQ(f().tabWidget->currentIndex(), 3);
  const auto& paths = app->session().read().m_session_view.get_paths();
  ASSERT_FALSE(paths.empty());
  int clearance = 0, creepage = 0;
  for (const QuorlitexCore::EvaluatedPathResult& entry : paths) {
    ASSERT_NE(entry.path, nullptr);
    EXPECT_NEAR(entry.path->path.length, 4.0, 0.05);
    EXPECT_EQ(violation_icon_name(violation_icon_code(entry.evaluation)), "violation_major");
    ++(std::isinf(entry.path->path.groove_width) ? clearance : creepage);
  }
  EXPECT_GT(clearance, 0);
  EXPECT_GT(creepage, 0);

  // "Modify Meta Data" answered Yes returns to the meta-data step.
  answer_yes();
  mark = PaneMark();
  f().buttonMetaModify->click();
  EXPECT_EQ(app->workflow_step(), 2);
  EXPECT_TRUE(mark.since().contains("Computations successfully removed.")) << mark.since().toStdString();
}

}  // namespace
}  // namespace quorlitex

namespace quorlitex {
namespace {

TEST_F(PreparationRoad, CancelledApplyIsRemovedAgain) {
  QTemporaryDir dir;
  const std::string file = (dir.path() + "/two_boxes_plate.qxt").toStdString();
  write_two_boxes_plate(file);
  ASSERT_TRUE(app->do_reset_and_import(QString::fromStdString(file)));
  {
    auto w = app->session().write();
    w->m_model.m_parts[0].tag = 600;
    w->m_model.m_parts[1].tag = 0;
    w->m_model.m_parts[2].tag = 0;
  }
  testing::InlineObserverFactory factory;
  factory.cancel = true;
  const Preparation::Services saved = app->preparation().GetServices();
  Preparation::Services s = saved;
  s.progress_factory = &factory;
  app->preparation().SetServices(s);
  const PaneMark mark;
  f().buttonMetaApply->click();
  app->preparation().SetServices(saved);
  ASSERT_EQ(factory.titles, std::vector<std::wstring>({L"Applying Meta Data"}));
  const QString lines = mark.since();
  const int removed = lines.indexOf("Computations successfully removed.");
  const int cancelled = lines.indexOf("Apply Meta Data canceled after ");
  EXPECT_GE(removed, 0) << lines.toStdString();
  EXPECT_GT(cancelled, removed) << lines.toStdString();
  EXPECT_EQ(app->workflow_step(), 2);
  EXPECT_EQ(f().tabWidget->currentIndex(), 0);
  EXPECT_EQ(app->undo_manager()->GetHistory().UndoSize(), 0u);
  EXPECT_FALSE(app->session().notifications_blocked());
}

}  // namespace
}  // namespace quorlitex

// The side panel's tabs, the docks, the menu bar and the tools of the running program after
// each workflow step: no session, validated parts, applied meta data with nets still to be
// made valid, valid nets, stored results. The results tab of a loaded session stays usable
// while it is current, also when a configuration without results is chosen.
namespace quorlitex {
namespace {

const QString kStepFixtures = QString::fromStdString(quorlitex_source_dir() + "/QuorlitexGUI/tests/fixtures/");

class WorkflowTabs : public ShownController {
 protected:
  static bool icon_is(int tab, const char* name) {
    return f().tabWidget->tabIcon(tab).cacheKey() == app->resources().icon(name).cacheKey();
  }
  static QAction* entry(QToolButton* button, int index) { return button->menu()->actions()[index]; }
};

TEST_F(WorkflowTabs, TabsDocksAndToolsAfterEachStep) {
  struct Case {
    const char* name;
    std::function<void()> reach;
    int step;
    int current;
    const char* icons[4];
    bool enabled[4];
    bool tab_widget, top_dock, measure, net_entry, computational;
  };
  const auto load = [](const char* file) {
    return [file] { ASSERT_TRUE(app->do_reset_and_import(kStepFixtures + file)); };
  };
  const Case cases[] = {
      {"no session", [] { app->close_session(false); }, -1, 0,
       {"empty", "empty", "empty", "empty"}, {true, false, false, false}, false, false, false, false, false},
      {"validated parts", load("two_cubes.qxs3"), 2, 0,
       {"tab_edit", "empty", "empty", "empty"}, {true, false, false, false}, true, true, true, false, false},
      {"nets not valid yet",
       [] {
         ASSERT_TRUE(app->do_reset_and_import(kStepFixtures + "two_boxes_plate.qxs3"));
         app->session().write()->current_domain().set_has_valid_nets(false);
         f().tabWidget->setCurrentIndex(1);
       },
       3, 1, {"check", "tab_edit", "empty", "empty"}, {true, true, false, false}, true, true, true, true, true},
      {"valid nets", load("two_boxes_plate.qxs3"), 4, 2,
       {"check", "check", "tab_edit", "empty"}, {true, true, true, false}, true, true, true, true, true},
      {"stored results", load("two_boxes_plate_results.qxs3"), 5, 3,
       {"check", "check", "check", "tab_edit"}, {true, true, true, true}, true, true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.reach();
    ASSERT_EQ(app->workflow_step(), c.step);
    EXPECT_EQ(f().tabWidget->currentIndex(), c.current);
    for (int t = 0; t < 4; ++t) {
      EXPECT_TRUE(icon_is(t, c.icons[t])) << "tab " << t;
      EXPECT_EQ(f().tabWidget->isTabEnabled(t), c.enabled[t]) << "tab " << t;
    }
    EXPECT_EQ(f().tabWidget->isEnabled(), c.tab_widget);
    EXPECT_EQ(f().topDock->isEnabled(), c.top_dock);
    EXPECT_TRUE(f().leftDock->isEnabled());
    EXPECT_TRUE(f().menu->isEnabled());
    EXPECT_EQ(f().toolMeasureDistance->isEnabled(), c.measure);
    EXPECT_EQ(entry(f().toolSelection, 4)->isEnabled(), c.net_entry);
    EXPECT_EQ(entry(f().toolDisplayMode, 3)->isEnabled(), c.computational);
    // The plate sessions hold one assembly: no "Assembly" selection.
    EXPECT_FALSE(entry(f().toolSelection, 0)->isEnabled());
  }
}

// Measuring locks the tabs and the menu bar and shows the distance panel; ending it frees them.
TEST_F(WorkflowTabs, MeasuringLocksTheTabsAndTheMenuBar) {
  ASSERT_TRUE(app->do_reset_and_import(kStepFixtures + "two_boxes_plate.qxs3"));
  f().toolMeasureDistance->click();
  EXPECT_FALSE(f().tabWidget->isEnabled());
  EXPECT_FALSE(f().menu->isEnabled());
  EXPECT_FALSE(f().widgetDistance->isHidden());
  EXPECT_TRUE(f().toolMeasureDistance->isChecked());
  f().toolMeasureDistance->click();
  EXPECT_TRUE(f().tabWidget->isEnabled());
  EXPECT_TRUE(f().menu->isEnabled());
  EXPECT_TRUE(f().widgetDistance->isHidden());
}

// The results tab stays current and usable while a configuration without results is chosen on
// it; once another tab is current it is disabled, and results make it usable again.
TEST_F(WorkflowTabs, TheCurrentResultsTabStaysUsable) {
  ASSERT_TRUE(app->do_reset_and_import(kStepFixtures + "two_boxes_plate_results.qxs3"));
  ASSERT_EQ(f().tabWidget->currentIndex(), 3);
  const KestElectrics::ConfigUid with_results = *app->session().read().m_session_view.get_selected_config();
  app->session().write()->m_session_view.select_config(with_results + 1000);
  app->update_workflow_ui();
  ASSERT_EQ(app->workflow_step(), 4);
  EXPECT_EQ(f().tabWidget->currentIndex(), 3);
  EXPECT_TRUE(f().tabWidget->isTabEnabled(3));
  EXPECT_TRUE(icon_is(3, "tab_edit"));

  f().tabWidget->setCurrentIndex(2);
  EXPECT_FALSE(f().tabWidget->isTabEnabled(3));
  EXPECT_TRUE(icon_is(3, "empty"));

  app->session().write()->m_session_view.select_config(with_results);
  EXPECT_TRUE(f().tabWidget->isTabEnabled(3));
  EXPECT_TRUE(icon_is(3, "tab_edit"));
}

}  // namespace
}  // namespace quorlitex
