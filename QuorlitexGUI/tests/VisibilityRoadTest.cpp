// The visibility tools in the shown program: a session written by the session writer with root
// assembly R (c0, c1) and sub-assembly S (c2), driven through the component list, its state
// menu and the domain editor's buttons, checked in the grabbed 3D view.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVector4D>

#include <cmath>

#include "QuorlitexCore/src/IO/SessionFile.h"
#include "QuorlitexGUI/src/Standalone/GUI/options/Options.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/ComponentVisibilityTree.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/ComponentVisibilityUI.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/VisibilityStateMenu.h"
#include "QuorlitexGUI/src/Standalone/GUI/camera/Camera.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"
#include "QuorlitexGUI/src/Standalone/Tools/Undo.h"
#include "QuorlitexGUI/tests/SceneFixtures.h"
#include "QuorlitexGUI/tests/ShownController.h"
#include "electrics/src/Domains/Domain.h"

namespace quorlitex {
namespace {

// c0 at x = 0, c1 at x = 2, c2 at x = 4: unit cubes of one part.
QString write_session(const QTemporaryDir& dir) {
  auto session = QuorlitexCore::create_session();
  session->reset_domains();
  KestGeometry::KestMesh& mesh = session->m_model;
  testing::add_scene_part(mesh, KestGeometryTest::make_cube(1.0, KestGeometryTest::FaceStyle::Polygons), "cube", -1,
                          {testing::translation(0, 0, 0), testing::translation(2, 0, 0), testing::translation(4, 0, 0)});
  testing::finish_scene_mesh(mesh, {});
  for (KestGeometry::KestComponent& component : mesh.m_components) component.surface_ids.clear();
  for (int c = 0; c < 3; ++c) mesh.m_components[std::size_t(c)].name = "c" + std::to_string(c);
  // R holds c0, c1 and S; S holds c2.
  KestGeometry::KestAssembly& r = mesh.m_assemblies[0];
  r.set_name("R");
  r.children_mutable() = {{0, false}, {1, false}, {1, true}};
  KestGeometry::KestAssembly& s = mesh.m_assemblies.emplace_back();
  s.set_index(1);
  s.set_name("S");
  s.add_child(2, false);
  s.insert_component_index(2);
  s.insert_part_index(0);
  mesh.m_components[2].parent_assembly = 1;
  mesh.recompute_bounding_box();
  const QString path = dir.filePath("visibility.qxs3");
  QuorlitexCore::IO::save_qxs3({path.toStdString()}, *session);
  return path;
}

class VisibilityRoad : public ShownController {
 protected:
  static void SetUpTestSuite() { start_controller(); }

  static ComponentVisibilityTree& tree() { return *f().treeVisibility; }
  static QAbstractItemModel& rows() { return *tree().model(); }
  static QStringList names(const QModelIndex& parent) {
    QStringList out;
    for (int r = 0; r < rows().rowCount(parent); ++r) out << rows().index(r, 0, parent).data().toString();
    return out;
  }
  static QModelIndex row_of(const QString& name, const QModelIndex& parent = {}) {
    for (int r = 0; r < rows().rowCount(parent); ++r) {
      const QModelIndex i = rows().index(r, 0, parent);
      if (i.data().toString() == name) return i;
      const QModelIndex below = row_of(name, i);
      if (below.isValid()) return below;
    }
    return {};
  }
  // Clicks the check box of a cell as a user does.
  static void click_box(const QModelIndex& name, int column) {
    const QModelIndex cell = name.sibling(name.row(), column);
    tree().scrollTo(cell);
    QStyleOptionViewItem option;
    option.initFrom(tree().viewport());
    option.rect = tree().visualRect(cell);
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    option.state |= QStyle::State_Enabled;
    const QRect box = tree().style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, &tree());
    QTest::mouseClick(tree().viewport(), Qt::LeftButton, {}, box.center());
  }
  static QPoint projected(const QImage& frame, QVector3D centre) {
    const QVector4D clip = f().openGLWidget->GetCamera().GetViewProjection() * QVector4D(centre, 1.0f);
    return QPoint(int((clip.x() / clip.w() + 1) / 2 * frame.width()),
                  int((1 - clip.y() / clip.w()) / 2 * frame.height()));
  }
  static QColor at(const QImage& frame, QVector3D centre) { return frame.pixelColor(projected(frame, centre)); }
  static bool white(const QColor& c) { return c.red() > 250 && c.green() > 250 && c.blue() > 250; }
  static QImage grab() {
    QApplication::processEvents();
    return f().openGLWidget->grabFramebuffer();
  }
  static constexpr QVector3D c0{0.5f, 0.5f, 0.5f}, c1{2.5f, 0.5f, 0.5f}, c2{4.5f, 0.5f, 0.5f};
  static void answer_name_dialog(const QString& text) {
    QTimer::singleShot(0, [text] {
      auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(d, nullptr);
      d->findChild<QLineEdit*>()->setText(text);
      for (auto* b : d->findChildren<QPushButton*>())
        if (b->text() == "OK") b->click();
      if (d->isVisible()) d->reject();
    });
  }

  QTemporaryDir dir;
};

TEST_F(VisibilityRoad, ListHidingUndoStatesSelectionAndDomains) {
  ASSERT_TRUE(app->do_reset_and_import(write_session(dir)));
  QTest::qWait(20);
  // The list shows the hierarchy.
  ASSERT_TRUE(f().checkHierarchy->isChecked());
  EXPECT_EQ(names({}), QStringList({"R"}));
  const QModelIndex r = row_of("R");
  EXPECT_EQ(names(r), QStringList({"c0", "c1", "S"}));
  EXPECT_EQ(names(row_of("S")), QStringList({"c2"}));

  // Hiding c1 with its box clears its pixels; undo brings them back.
  const QImage before = grab();
  const QColor c1_colour = at(before, c1);
  ASSERT_FALSE(white(c1_colour));
  click_box(row_of("c1"), 1);
  EXPECT_FALSE(app->session().read().m_session_view.get_visibility_state().is_component_visible(1));
  const QImage hidden = grab();
  EXPECT_TRUE(white(at(hidden, c1)));
  EXPECT_FALSE(white(at(hidden, c0)));
  app->undo_manager()->Undo();
  EXPECT_EQ(at(grab(), c1), c1_colour);

  // "Show Component(s) Only" on c2.
  app->picking().SetSelection(SelectionMode::Component, {2}, 3);
  {
    QMenu menu;
    tree().ShowContextMenu(menu);
    QAction* only = nullptr;
    for (QAction* a : menu.actions())
      if (a->text() == "Show Component(s) Only") only = a;
    ASSERT_NE(only, nullptr);
    only->trigger();
  }
  const QImage only_c2 = grab();
  EXPECT_TRUE(white(at(only_c2, c0)));
  EXPECT_TRUE(white(at(only_c2, c1)));
  EXPECT_FALSE(white(at(only_c2, c2)));
  app->undo_manager()->Undo();
  app->undo_manager()->Undo();
  app->undo_manager()->Undo();
  EXPECT_FALSE(white(at(grab(), c0)));

  // A stored state "S1" is current and unmodified until c0 is toggled.
  QLabel* state_name = f().visibilityStateLabel;
  VisibilityStateMenu& states = app->visibility_panel()->StateMenu();
  answer_name_dialog("S1");
  states.CreateAction().trigger();
  QTest::qWait(20);
  QStringList custom;
  for (QAction* a : states.CustomStates().actions()) custom << a->text();
  EXPECT_EQ(custom, QStringList({"S1"}));
  EXPECT_EQ(state_name->text(), "S1");
  EXPECT_TRUE(state_name->isEnabled());
  EXPECT_FALSE(states.OverwriteAction().isEnabled());
  click_box(row_of("c0"), 1);
  QTest::qWait(20);
  EXPECT_FALSE(state_name->isEnabled());
  EXPECT_FALSE(f().visibilityStateIcon->isEnabled());
  EXPECT_TRUE(states.OverwriteAction().isEnabled());
  click_box(row_of("c0"), 1);

  // Selecting c2 in the view selects its row.
  app->picking().SetSelection(SelectionMode::Component, {2}, -1);
  QTest::qWait(10);
  const QModelIndexList selected = tree().selectionModel()->selectedRows();
  ASSERT_EQ(selected.size(), 1);
  EXPECT_EQ(selected.front().data().toString(), "c2");

  // The domain editor through its (hidden) buttons: a box around c0.
  EXPECT_TRUE(f().domainAdd->isHidden());
  const QColor shaded = at(grab(), c1);
  // The domain group waits for applied meta data (step 3); this road edits a domain over the
  // parts of a step-2 session, so the group is opened for each click of its hidden buttons.
  auto domain_click = [](QAbstractButton* button) {
    f().groupDomain->setEnabled(true);
    button->click();
  };
  domain_click(f().domainAdd);
  f().domainType->setCurrentText("Box");
  // While it is edited, the box's grey centre marker is drawn over c1 (the model's centre).
  const QColor marker = at(grab(), c1);
  EXPECT_NE(marker, shaded);
  EXPECT_NEAR(marker.red(), marker.green(), 3);
  EXPECT_NEAR(marker.green(), marker.blue(), 3);
  {
    auto w = app->session().write();
    w->current_domain().box_min() = {-0.25, -0.25, -0.25};
    w->current_domain().box_max() = {1.25, 1.25, 1.25};
  }
  EXPECT_FALSE(f().domainExclude->isChecked());
  domain_click(f().domainApply);
  QTest::qWait(20);
  EXPECT_EQ(f().domainSelection->count(), 2);
  const QImage boxed = grab();
  const double g = app->options().getGammaCorrection();
  auto washed = [g](int channel) {
    const double linear = std::pow(channel / 255.0, g);
    return 255.0 * std::pow(linear * 0.2 + 0.8, 1.0 / g);
  };
  const QColor outside = at(boxed, c1);
  EXPECT_NEAR(outside.red(), washed(shaded.red()), 2.0);
  EXPECT_NEAR(outside.green(), washed(shaded.green()), 2.0);
  EXPECT_NEAR(outside.blue(), washed(shaded.blue()), 2.0);
  EXPECT_EQ(at(boxed, c0), at(before, c0));  // inside the box: unchanged
}

}  // namespace
}  // namespace quorlitex
