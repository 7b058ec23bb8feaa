// The window on a 1366 x 768 screen (the CTest road gives the X server that size): the window
// fits the screen, the 3D view keeps most of the width and the results table lists its rows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTabBar>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <utility>
#include <vector>

#include "QuorlitexTestPaths.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathsListView.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"
#include "QuorlitexGUI/tests/ShownController.h"
#include "ui_Window.h"

namespace quorlitex {
namespace {

const QString kPlateResults =
    QString::fromStdString(quorlitex_source_dir() + "/QuorlitexGUI/tests/fixtures/two_boxes_plate_results.qxs3");

// The usable part of the screen, at most 1366 x 768 (so that a run on a larger screen still
// shows the small window).
QSize small_screen() {
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  return available.size().boundedTo(QSize(1366, 768));
}

// The geometry of every visible widget, to tell when the layout has come to rest.
std::vector<QRect> visible_geometries() {
  std::vector<QRect> out;
  for (QWidget* w : QApplication::allWidgets()) {
    if (w->isVisible()) out.push_back(QRect(w->mapToGlobal(QPoint(0, 0)), w->size()));
  }
  return out;
}

// Events handled until no visible widget has moved or changed size for five rounds of 20 ms
// (a loaded machine may lay the docks out late), at most 10 s.
void settle() {
  std::vector<QRect> last;
  int still = 0;
  for (int i = 0; i < 500 && still < 5; ++i) {
    QApplication::processEvents();
    QTest::qWait(20);
    std::vector<QRect> now = visible_geometries();
    still = now == last ? still + 1 : 0;
    last = std::move(now);
  }
}

class SmallScreen : public ShownController {
 protected:
  static void SetUpTestSuite() { start_controller({}, small_screen()); }

  static PathsListView* paths_view() {
    for (QWidget* w : f().tabResults->findChildren<QWidget*>())
      if (auto* view = dynamic_cast<PathsListView*>(w)) return view;
    return nullptr;
  }
  // Pixels of the grabbed 3D view that differ from its corner (the background).
  static int drawn_pixels(const QImage& frame) {
    const QRgb background = frame.pixel(2, 2);
    int drawn = 0;
    for (int y = 0; y < frame.height(); y += 2)
      for (int x = 0; x < frame.width(); x += 2)
        if (frame.pixel(x, y) != background) ++drawn;
    return drawn;
  }
};

// On the small screen the computed plate session, its Results tab clicked: a user calls the
// layout usable when the 3D view is the widest part of the window (at least 45 % of it: the
// docks at their minimum widths, the Navigation column's 240 px and the Workflow dock's 420 px
// with the results tab's side tabs, leave 46 %) and the table shows five rows or more without
// scrolling; the window and its minimum size fit the screen. Folding the left dock gives its
// width to the 3D view.
TEST_F(SmallScreen, The3DViewAndTheResultsTableStayUsable) {
  QWidget& window = *services->main_window;
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_LE(window.width(), 1366);
  ASSERT_TRUE(app->do_reset_and_import(kPlateResults));
  settle();
  QTabBar* tabs = f().tabWidget->tabBar();
  ASSERT_TRUE(tabs->isTabEnabled(3));
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(3).center());
  settle();
  ASSERT_EQ(f().tabWidget->currentIndex(), 3);

  // The window stays on the screen; its minimum too.
  EXPECT_LE(window.frameGeometry().width(), available.width());
  EXPECT_LE(window.height(), available.height());
  const QSize minimum = window.minimumSizeHint().expandedTo(window.minimumSize());
  EXPECT_LE(minimum.width(), available.width());
  EXPECT_LE(minimum.height(), available.height());

  // The 3D view: wider than either dock, at least 45 % of the window, and drawn.
  Widget* view3d = f().openGLWidget;
  EXPECT_GE(view3d->width() * 100, window.width() * 45)
      << view3d->width() << " of " << window.width() << "; docks " << f().leftDock->width() << " (at least "
      << f().leftDock->minimumSizeHint().width() << ") and " << f().rightDock->width() << " (at least "
      << f().rightDock->minimumSizeHint().width() << ")";
  EXPECT_GT(view3d->width(), f().rightDock->width());
  EXPECT_GT(view3d->width(), f().leftDock->width());
  EXPECT_GE(view3d->height(), 400);
  const QImage frame = view3d->grabFramebuffer();
  EXPECT_GT(drawn_pixels(frame), frame.width() * frame.height() / 4 / 20) << "the plate and its boxes are drawn";

  // The results table: room for five rows, every row of the session inside the viewport.
  PathsListView* table = paths_view();
  ASSERT_NE(table, nullptr);
  ASSERT_TRUE(table->isVisible());
  const int rows = table->model()->rowCount();
  ASSERT_GT(rows, 0);
  const int row_height = table->visualRect(table->model()->index(0, 0)).height();
  ASSERT_GT(row_height, 0);
  EXPECT_GE(table->viewport()->height() / row_height, PathsListView::kMinimumRows)
      << table->viewport()->height() << " px for rows of " << row_height;
  for (int r = 0; r < rows; ++r) {
    const QRect row = table->visualRect(table->model()->index(r, 2));
    EXPECT_TRUE(table->viewport()->rect().contains(row)) << "row " << r << " is cut off";
  }
  // A click on a visible row selects it, as the user sees it.
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(rows - 1, 2)).center());
  settle();
  EXPECT_EQ(table->selectionModel()->selectedRows().size(), 1);

  // The left dock folds away and the 3D view takes its width.
  const int before = view3d->width();
  QTest::mouseClick(f().foldLeft, Qt::LeftButton);
  settle();
  EXPECT_TRUE(f().leftDock->isHidden());
  EXPECT_GE(view3d->width(), before + f().leftDockContents->minimumWidth());
  QTest::mouseClick(f().foldLeft, Qt::LeftButton);
  settle();
  EXPECT_FALSE(f().leftDock->isHidden());
  EXPECT_GE(view3d->width() * 100, window.width() * 45);
}

}  // namespace
}  // namespace quorlitex
