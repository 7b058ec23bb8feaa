// The electric nets panel in the shown program on the two-boxes fixture: the potential tree,
// a voltage typed into a cell, a row selecting its net in the grabbed 3D view, the content of
// a net and a group renamed in the groups dialog listed in group mode.
#include <gtest/gtest.h>

#include <QAction>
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
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/preparation/NetContentDialog.h"
#include "QuorlitexGUI/src/Standalone/GUI/preparation/NetGroupsManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/preparation/UiNets.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Camera.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"
#include "QuorlitexGUI/src/Standalone/Tools/Undo.h"
#include "QuorlitexGUI/tests/ShownController.h"
#include "QuorlitexTestPaths.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/Entities/ElectricNet.h"

namespace quorlitex {
namespace {

const QString kNetsRoadPlate =
    QString::fromStdString(quorlitex_source_dir() + "/QuorlitexGUI/tests/fixtures/two_boxes_plate.qxs3");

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
