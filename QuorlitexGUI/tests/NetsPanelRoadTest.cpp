// The electric nets panel in the shown program on the two-boxes fixture: the potential tree,
// a voltage typed into a cell, a row selecting its net in the grabbed 3D view, the content of
// a net and a group renamed in the groups dialog listed in group mode.
#include <gtest/gtest.h>

#include <QAction>
#include <QContextMenuEvent>
#include <QTabBar>
#include <QTimer>
#include <QApplication>
#include <QDialog>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>
#include <QVector4D>

#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/preparation/Preparation.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/preparation/NetContentDialog.h"
#include "QuorlitexGUI/src/Standalone/GUI/preparation/NetGroupsManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/preparation/UiNets.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/camera/Camera.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"
#include "QuorlitexGUI/src/Standalone/Tools/Undo.h"
#include "QuorlitexGUI/tests/ModalSteps.h"
#include "QuorlitexGUI/tests/ShownController.h"
#include "QuorlitexTestPaths.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/Entities/ElectricNet.h"
#include "foundation/tests/QtTestChecks.h"

namespace quorlitex {
namespace {

const QString kNetsRoadPlate =
    QString::fromStdString(quorlitex_source_dir() + "/QuorlitexGUI/tests/fixtures/two_boxes_plate.qxs3");
// The same plate with its parts initialised: the view draws the parts (no face ids), where a
// single net's content is offered.
const QString kNetsRoadPlateParts =
    QString::fromStdString(quorlitex_source_dir() + "/QuorlitexGUI/tests/fixtures/two_boxes_plate_parts.qxs3");

class NetsPanelRoad : public ShownController {
 protected:
  static QImage grab() {
    QApplication::processEvents();
    return f().openGLWidget->grabFramebuffer();
  }
  static QColor at(const QImage& frame, QVector3D p) {
    const QVector4D clip = f().openGLWidget->GetCamera().GetViewProjection() * QVector4D(p, 1.0f);
    return frame.pixelColor(QPoint(int((clip.x() / clip.w() + 1) / 2 * frame.width()),
                                   int((1 - clip.y() / clip.w()) / 2 * frame.height())));
  }
  static QStandardItem* row(const QStandardItemModel& m, const QString& name, int column = 0) {
    for (int r = 0; r < m.rowCount(); ++r) {
      if (m.item(r, 0)->text() == name) return m.item(r, column);
    }
    return nullptr;
  }
  // The tops of the two boxes.
  static constexpr QVector3D kBoxA{15.5f, 10.0f, 7.0f}, kBoxB{24.5f, 10.0f, 7.0f};
};

// The program's own Electric Nets tab (before the test below puts a panel of its own on the
// form's trees): "Show Content" of a row's context menu lists the net's
// elements in the content dialog (the row clicked, the menu opened on it), and "Show Net
// Groups" of the groups button's menu opens the groups dialog.
TEST_F(NetsPanelRoad, ShowContentAndShowNetGroupsOpenTheirDialogs) {
  ASSERT_TRUE(app->do_reset_and_import(kNetsRoadPlateParts));
  QTest::qWait(20);
  QTabBar* tabs = f().tabWidget->tabBar();
  ASSERT_TRUE(tabs->isTabEnabled(1));
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
  QTest::qWait(20);
  ASSERT_EQ(f().tabWidget->currentIndex(), 1);
  QTreeView* tree = f().treeNetsPotential;
  ASSERT_TRUE(tree->isVisible());
  QModelIndex box_a;
  for (int r = 0; r < tree->model()->rowCount(); ++r)
    if (tree->model()->index(r, 0).data().toString() == "Box A") box_a = tree->model()->index(r, 0);
  ASSERT_TRUE(box_a.isValid());
  const QPoint at_row = tree->visualRect(box_a).center();
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at_row);
  ASSERT_EQ(app->picking().GetSelectedNets(), (std::set<int>{0}));

  QStringList listed;
  QString dialog_title;
  testing::ModalSteps steps({[&](QWidget& dialog) {
    dialog_title = dialog.windowTitle();
    if (auto* view = dialog.findChild<QTreeView*>())
      for (int r = 0; r < view->model()->rowCount(); ++r) listed << view->model()->index(r, 0).data().toString();
    QMetaObject::invokeMethod(&dialog, "reject", Qt::QueuedConnection);
  }});
  bool offered = false;
  QTimer::singleShot(100, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    for (QAction* a : menu->actions())
      if (a->text() == "Show Content") {
        offered = true;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
        return;
      }
    menu->close();
  });
  QContextMenuEvent context(QContextMenuEvent::Mouse, at_row, tree->viewport()->mapToGlobal(at_row));
  QApplication::sendEvent(tree->viewport(), &context);
  QTRY_VERIFY_WITH_TIMEOUT(steps.done() == 1, 3000);
  EXPECT_TRUE(offered);
  ASSERT_EQ(listed.size(), 1);
  EXPECT_TRUE(listed.front().endsWith("box A")) << listed.front().toStdString();

  // "Show Net Groups" of the groups button's menu (the button shows once there are groups)
  // opens the groups dialog.
  QAction* show_groups = nullptr;
  for (QAction* a : app->preparation().GetUiNets().NetGroupsMenu()->actions())
    if (a->text() == "Show Net Groups") show_groups = a;
  ASSERT_NE(show_groups, nullptr);
  QStringList groups;
  testing::ModalSteps group_steps({[&](QWidget& dialog) {
    dialog_title = dialog.windowTitle();
    if (auto* manager = dynamic_cast<NetGroupsManager*>(&dialog))
      for (int r = 0; r < manager->Model()->rowCount(); ++r) groups << manager->Model()->item(r, 0)->text();
    QMetaObject::invokeMethod(&dialog, "reject", Qt::QueuedConnection);
  }});
  show_groups->trigger();
  QTRY_VERIFY_WITH_TIMEOUT(group_steps.done() == 1, 3000);
  EXPECT_EQ(dialog_title, "Net Groups");
  EXPECT_TRUE(groups.isEmpty());
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
}

TEST_F(NetsPanelRoad, TreesCellsSelectionContentAndGroups) {
  ASSERT_TRUE(app->do_reset_and_import(kNetsRoadPlate));
  QTest::qWait(20);
  std::unique_ptr<QtResources> resources = make_qt_resources();
  NetGroupsManager groups_dialog(services->main_window.get(), app->session());
  groups_dialog.FillGroupsModel();
  UiNets panel(&f(), app->undo_manager(), app->session(), *resources);
  QStringList content;
  UiNets::Hooks hooks;
  hooks.picking = &app->picking();
  hooks.domains = app->domain_manager();
  hooks.main_window = services->main_window.get();
  hooks.update_workflow_ui = [] { app->update_workflow_ui(); };
  hooks.run_net_groups = [&] { return groups_dialog.RunEditable(); };
  hooks.show_content = [&](bool editable, bool is_group, int index) {
    NetContentServices s;
    s.session = &app->session();
    s.resources = resources.get();
    s.picking = &app->picking();
    s.run = [&](QDialog& d) {
      auto* view = d.findChild<QTreeView*>();
      for (int r = 0; view && r < view->model()->rowCount(); ++r) content << view->model()->index(r, 0).data().toString();
    };
    ShowNetContent(s, editable, is_group, index);
  };
  panel.SetHooks(std::move(hooks));
  panel.initialize();
  panel.refresh();

  // Both nets in the potential tree with 230 V.
  QStandardItemModel& potential = *panel.Model(1);
  ASSERT_EQ(potential.rowCount(), 2);
  EXPECT_EQ(row(potential, "Box A", 2)->text(), "230 V");
  EXPECT_EQ(row(potential, "Box B", 2)->text(), "230 V");

  // 400 typed into box A's maximum.
  row(potential, "Box A", 2)->setText("400");
  EXPECT_EQ(app->session().read().current_domain().electric_nets_const().nets()[0].rated_voltage_raw(), 40000);
  EXPECT_EQ(row(potential, "Box A", 2)->text(), "400 V");

  // The selection colour of box A, as the 3D view's own pick shows it.
  app->picking().SetSelection(SelectionMode::None, {}, 3);
  const QImage plain = grab();
  app->picking().SetSelection(SelectionMode::ElectricNet, {0}, 3);
  const QColor selected = at(grab(), kBoxA);
  app->picking().SetSelection(SelectionMode::None, {}, 3);
  ASSERT_NE(selected, at(plain, kBoxA));
  // Selecting the row selects the net: the frame shows that colour on box A only.
  panel.Tree(1)->selectionModel()->select(row(potential, "Box A")->index(),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_EQ(app->picking().GetSelectedNets(), (std::set<int>{0}));
  const QImage picked = grab();
  EXPECT_EQ(at(picked, kBoxA), selected);
  EXPECT_EQ(at(picked, kBoxB), at(plain, kBoxB));

  // "Show Content" of box A lists its element.
  QMenu menu;
  panel.addShowContentAction(menu);
  QAction* show = nullptr;
  for (QAction* a : menu.actions()) {
    if (a->text() == "Show Content") show = a;
  }
  ASSERT_NE(show, nullptr);
  show->trigger();
  ASSERT_EQ(content.size(), 1);
  EXPECT_TRUE(content.front().endsWith("box A")) << content.front().toStdString();

  // A group of both nets, renamed in the groups dialog, listed in group mode.
  {
    auto w = app->session().write();
    auto& dn = w->current_domain().electric_nets();
    dn.net_groups().emplace_back(L"Mains");
    for (auto& n : dn.nets()) n.set_group_index(0);
    dn.rebuild_group_members();
  }
  groups_dialog.SetRunner([&](QDialog&) {
    groups_dialog.Model()->item(0, 0)->setText("Mains L1");
    groups_dialog.Form().buttonSave->click();
  });
  panel.NetGroupsMenu()->actions()[1]->trigger();
  EXPECT_EQ(potential.rowCount(), 1);
  EXPECT_EQ(potential.item(0, 0)->text(), "Group: Mains L1");
  EXPECT_FALSE(f().toolNetGroups->isHidden());
}

}  // namespace
}  // namespace quorlitex
