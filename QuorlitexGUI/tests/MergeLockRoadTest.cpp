// The candidates dialog of "Auto Merge Nets" in the shown program on the two boxes on a plate
// (box A at x 13..18, box B at x 22..27, both y 7.5..12.5 and z 2..7): while it is open, clicks
// on the 3D view pick nothing and the Workflow tabs are locked; its own rows still select nets;
// once it is closed the same click picks. The button is hidden in this build: the panel's
// object opens the dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>
#include <QVector4D>

#include "QuorlitexCore/src/Meta/ConductiveElementData.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/preparation/Preparation.h"
#include "QuorlitexGUI/src/Standalone/GUI/preparation/UiNets.h"
#include "QuorlitexGUI/src/Standalone/GUI/camera/Camera.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"
#include "QuorlitexGUI/tests/ModalSteps.h"
#include "QuorlitexGUI/tests/ShownController.h"
#include "QuorlitexTestPaths.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/Entities/ElectricNet.h"

namespace quorlitex {
namespace {

const QString kMergePlate =
    QString::fromStdString(quorlitex_source_dir() + "/QuorlitexGUI/tests/fixtures/two_boxes_plate.qxs3");

void settle() {
  for (int i = 0; i < 5; ++i) {
    QApplication::processEvents();
    QTest::qWait(20);
  }
}

class MergeLockRoad : public ShownController {
 protected:
  static Widget& view() { return *f().openGLWidget; }
  static UiNets& nets_panel() { return app->preparation().GetUiNets(); }
  // The widget point of a world point.
  static QPoint widget_point(float x, float y, float z) {
    const QVector4D clip = view().GetCamera().GetViewProjection() * QVector4D(x, y, z, 1.0f);
    return QPoint(int((clip.x() / clip.w() + 1) / 2 * view().width()),
                  int((1 - clip.y() / clip.w()) / 2 * view().height()));
  }
  static int net_named(const std::wstring& name) {
    const auto& nets = app->session().read().current_domain().electric_nets_const().nets();
    for (std::size_t i = 0; i < nets.size(); ++i)
      if (nets[i].name() == name) return int(i);
    return -1;
  }
  // Stores that the first elements of the two nets touch (as "Apply Meta Data" stores it).
  static void store_touching(int a, int b) {
    QuorlitexCore::WritableSession session = app->session().write();
    auto& data = session->m_conductive_element_data;
    const auto& nets = session->current_domain().electric_nets_const().nets();
    const auto element = [&](int net) {
      const auto& list = nets[std::size_t(net)].conductive_elements();
      EXPECT_FALSE(list.empty());
      return int(&list.front().get() - data.elements.data());
    };
    const int ea = element(a), eb = element(b);
    ASSERT_TRUE(ea >= 0 && eb >= 0 && ea != eb);
    data.pair_distances[{std::min(ea, eb), std::max(ea, eb)}] = {0.0005};
  }
  static std::set<int> selected() { return app->picking().GetSelectedNets(); }
};

TEST_F(MergeLockRoad, WhileTheCandidatesDialogIsOpenTheViewTakesNoPicks) {
  ASSERT_TRUE(app->do_reset_and_import(kMergePlate));
  settle();
  const int box_a = net_named(L"Box A"), box_b = net_named(L"Box B");
  ASSERT_GE(box_a, 0);
  ASSERT_GE(box_b, 0);
  store_touching(box_a, box_b);
  const QPoint on_a = widget_point(15.5f, 10.0f, 7.0f), on_b = widget_point(24.5f, 10.0f, 7.0f);
  ASSERT_TRUE(view().rect().contains(on_a) && view().rect().contains(on_b));

  // The options answered as a user would: all nets, threshold 0, "Search".
  testing::ModalSteps steps({[](QWidget& options) {
    auto* all = options.findChild<QRadioButton*>("mergeAllNets");
    ASSERT_NE(all, nullptr);
    QTest::mouseClick(all, Qt::LeftButton);
    QTest::mouseClick(options.findChild<QPushButton*>("mergeSearch"), Qt::LeftButton);
  }});
  nets_panel().openAutoMergeDialog();
  settle();
  ASSERT_EQ(steps.done(), 1u);
  QDialog* dialog = nets_panel().MergeDialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(dialog->isVisible());
  ASSERT_TRUE(nets_panel().IsMergeDialogOpen());
  EXPECT_TRUE(app->picking().GetEnvironment().Tools().merge_dialog_open);
  auto* rows = dialog->findChild<QTreeView*>("mergeCandidates");
  ASSERT_NE(rows, nullptr);
  ASSERT_EQ(rows->model()->rowCount(), 2);
  EXPECT_FALSE(f().tabWidget->isEnabled()) << "the Workflow tabs wait for the dialog";
  EXPECT_TRUE(selected().empty());

  // Clicks on either box change nothing, nor does a shift-click.
  QTest::mouseClick(&view(), Qt::LeftButton, {}, on_a);
  settle();
  EXPECT_TRUE(selected().empty());
  QTest::mouseClick(&view(), Qt::LeftButton, Qt::ShiftModifier, on_b);
  settle();
  EXPECT_TRUE(selected().empty());

  // A candidate row selects its net; a click on the other box leaves that selection.
  QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(rows->model()->index(1, 1)).center());
  settle();
  const int row_net = rows->model()->index(1, 0).data(Qt::UserRole + 2).toInt();
  EXPECT_EQ(selected(), (std::set<int>{row_net}));
  QTest::mouseClick(&view(), Qt::LeftButton, {}, row_net == box_a ? on_b : on_a);
  settle();
  EXPECT_EQ(selected(), (std::set<int>{row_net}));

  // "Cancel": the lock goes, the nets stay apart and the same click picks box B's net.
  QTest::mouseClick(dialog->findChild<QPushButton*>("mergeCancelCandidates"), Qt::LeftButton);
  settle();
  EXPECT_FALSE(nets_panel().IsMergeDialogOpen());
  EXPECT_FALSE(app->picking().GetEnvironment().Tools().merge_dialog_open);
  EXPECT_TRUE(f().tabWidget->isEnabled());
  EXPECT_NE(net_named(L"Box A"), net_named(L"Box B"));
  QTest::mouseClick(&view(), Qt::LeftButton, {}, on_b);
  settle();
  EXPECT_EQ(selected(), (std::set<int>{box_b}));
}

}  // namespace
}  // namespace quorlitex
